// Model expressions to bytecode: the result discipline (a value, or a
// reference with its shape), operators, leaves, builtins, conditionals,
// bounded quantifiers and clock constraints, and the rule of each node kind
// that decides which of them compiles a node.

#include "compiler/program.h"
#include "compiler/symbol.h"
#include "compiler/system_compiler.h"
#include "runtime/errors.h"
#include "compiler/program_internal.h"
#include "runtime/location.h"
#include "runtime/system.h"
#include "runtime/variable.h"

#include <array>
#include <cassert>
#include <cstdint>
#include <vector>

using namespace ZOLT::Constants;
using ZOLT::expression_t;
using ZOLT::position_t;
using ZOLT::type_t;

namespace {

bool integralLike(const type_t& t) { return t.is_integral(); }

/// Guards and invariants; those that are not also integral compare clocks.
bool constraintType(const type_t& t) { return t.is(GUARD) || t.is(INVARIANT); }

/// Expressions whose code always leaves 0 or 1.
bool truthValued(const expression_t& e)
{
    // Looks at the outermost kind and not at the operands. A kind left out, such as a quantifier
    // or BOOL_XOR, costs two extra Not instructions in compileConnective, while a kind listed
    // wrongly would let a value such as 5 through as a truth value.
    switch (e.getKind()) {
    case NOT: case AND: case OR: case EQ: case NEQ: case LT: case LE: case GT: case GE: return true;
    default: return false;
    }
}

/// Evaluating the expression reads state and nothing else: no call, no
/// random draw, no assignment. Such an expression may be evaluated fewer times.
bool pure(const expression_t& e)
{
    const auto k = e.getKind();
    // The range tests depend on the order of the kind enumeration: a kind inserted between PLUS
    // and SUM, or between FN_ABS and FN_ISUNORDERED, counts as pure unless it is excluded here by
    // name.
    const bool allowed = (k >= PLUS && k <= SUM && k != RATE && k != FRACTION) || (k >= FN_ABS && k <= FN_ISUNORDERED) ||
                         k == INT_LEAF || k == IDENTIFIER || k == CONSTANT || k == ARRAY || k == UNARY_MINUS ||
                         k == DOT || k == INLINE_IF;
    if (!allowed)
        return false;
    // One impure operand at any depth makes the whole expression impure, so f() + 1 is refused
    // although PLUS itself is allowed.
    for (uint32_t i = 0; i < e.getSize(); ++i) {
        if (!pure(e[i]))
            return false;
    }
    return true;
}

/// The code from `start` to the end is one constant push; its value in `value`.
bool constantFrom(const Program& program, uint32_t start, int32_t& value)
{
    // A push takes two words, the opcode and its operand, so the size test rules out longer code
    // that merely begins with a push. A DoublePush does not count. On false, value is left
    // untouched, so callers must test the result first.
    if (program.size() != start + 2 || static_cast<Opcode>(program.opcodeAt(start)) != Opcode::Push)
        return false;
    value = static_cast<int32_t>(program.getWord(start + 1));
    return true;
}

struct BuiltinOp {
    int32_t kind;
    Opcode op;
    int arity;  // doubles taken
};

// Rows for compileBuiltin's generic path: each operand is compiled as a double, then the single
// opcode follows. FN_ABS, FN_POW and FN_LDEXP have no row because they can take an integer operand
// and are compiled by hand there.
const BuiltinOp builtins[] = {
    {FN_FABS, Opcode::DoubleFAbs, 1}, {FN_EXP, Opcode::DoubleExp, 1}, {FN_EXP2, Opcode::DoubleExp2, 1},
    {FN_EXPM1, Opcode::DoubleExpM1, 1}, {FN_LN, Opcode::DoubleLn, 1}, {FN_LOG, Opcode::DoubleLog, 1},
    {FN_LOG10, Opcode::DoubleLog10, 1}, {FN_LOG2, Opcode::DoubleLog2, 1}, {FN_LOG1P, Opcode::DoubleLog1P, 1},
    {FN_SQRT, Opcode::DoubleSqrt, 1}, {FN_CBRT, Opcode::DoubleCbrt, 1}, {FN_SIN, Opcode::DoubleSin, 1},
    {FN_COS, Opcode::DoubleCos, 1}, {FN_TAN, Opcode::DoubleTan, 1}, {FN_ASIN, Opcode::DoubleASin, 1},
    {FN_ACOS, Opcode::DoubleACos, 1}, {FN_ATAN, Opcode::DoubleATan, 1}, {FN_SINH, Opcode::DoubleSinH, 1},
    {FN_COSH, Opcode::DoubleCosH, 1}, {FN_TANH, Opcode::DoubleTanH, 1}, {FN_ASINH, Opcode::DoubleASinH, 1},
    {FN_ACOSH, Opcode::DoubleACosH, 1}, {FN_ATANH, Opcode::DoubleATanH, 1}, {FN_ERF, Opcode::DoubleErf, 1},
    {FN_ERFC, Opcode::DoubleErfc, 1}, {FN_TGAMMA, Opcode::DoubleTGamma, 1}, {FN_LGAMMA, Opcode::DoubleLGamma, 1},
    {FN_CEIL, Opcode::DoubleCeil, 1}, {FN_FLOOR, Opcode::DoubleFloor, 1}, {FN_TRUNC, Opcode::DoubleTrunc, 1},
    {FN_ROUND, Opcode::DoubleRound, 1}, {FN_FINT, Opcode::Double2Int, 1}, {FN_ILOGB, Opcode::DoubleILogB, 1},
    {FN_LOGB, Opcode::DoubleLogB, 1}, {FN_SIGNBIT, Opcode::DoubleSignBit, 1}, {FN_RANDOM, Opcode::DoubleRandom, 1},
    {FN_RANDOM_POISSON, Opcode::DoubleRandomPoisson, 1}, {FN_FMOD, Opcode::DoubleFMod, 2},
    {FN_FMAX, Opcode::DoubleFMax, 2}, {FN_FMIN, Opcode::DoubleFMin, 2}, {FN_FDIM, Opcode::DoubleFDim, 2},
    {FN_HYPOT, Opcode::DoubleHypot, 2}, {FN_ATAN2, Opcode::DoubleATan2, 2},
    {FN_NEXTAFTER, Opcode::DoubleNextAfter, 2}, {FN_COPYSIGN, Opcode::DoubleCopySign, 2},
    {FN_RANDOM_ARCSINE, Opcode::DoubleRandomArcsine, 2}, {FN_RANDOM_BETA, Opcode::DoubleRandomBeta, 2},
    {FN_RANDOM_GAMMA, Opcode::DoubleRandomGamma, 2}, {FN_RANDOM_NORMAL, Opcode::DoubleRandomNormal, 2},
    {FN_RANDOM_WEIBULL, Opcode::DoubleRandomWeibull, 2}, {FN_FMA, Opcode::DoubleFMA, 3},
    {FN_RANDOM_TRI, Opcode::DoubleRandomTri, 3},
};

}  // namespace

// For callers that need an address on the stack. A null shape means that the code left a value
// instead, which no later instruction could use as an address, so it is reported as an internal
// error.
Symbol* SystemCompiler::compileReference(const expression_t& e)
{
    Symbol* shape = compileExpressionCode(e);
    if (!shape)
        throw Bug(messages::notAReference);
    return shape;
}

void SystemCompiler::compileValue(const expression_t& e)
{
    // A non-null shape means that the stack holds an address, which LoadN replaces with the
    // shape's cells. A null shape means that the value is already there and nothing more may be
    // emitted.
    if (Symbol* shape = compileExpressionCode(e))
        program->emit(e.getPosition(), Opcode::LoadN, shape->size);
}

// Leaves a double on the stack, choosing the route by kind first and then by type. With convert
// false, an integral operand that is not a literal stays an integer, so callers that go on to a
// double opcode pass true unless they know the operand is not integral.
void SystemCompiler::compileDouble(const expression_t& e, bool convert)
{
    const position_t pos = e.getPosition();
    const type_t t = e.getType();
    const auto k = e.getKind();
    // Literals come first, so the 2 in 2 + 1.5 is pushed directly as 2.0 without an Int2Double at
    // run time, whatever convert says.
    if (k == CONSTANT || k == INT_LEAF) {
        program->emitDouble(pos, Opcode::DoublePush, t.is(DOUBLE) ? e.getDoubleValue() : e.getValue());
    } else if (t.is(FRACTION)) {
        compileValue(e[0]);
        compileValue(e[1]);
        program->emit(pos, Opcode::Rational2Double);
    } else if (t.is(DIFF)) {
        compileDouble(e[0], true);
        compileDouble(e[1], true);
        program->emit(pos, Opcode::DoubleMinus);
    } else if (SystemCompiler::isClockReference(e)) {
        // A clock needs two steps: compileValue fetches the content of its cell, and ClockLoad
        // turns that into the clock's value as a double. compileConditional emits the same pair
        // for a clock branch.
        compileValue(e);
        program->emit(pos, Opcode::ClockLoad);
    } else if (SystemCompiler::isFloatingPointValued(e)) {
        // Operators and builtins return no shape because their double is already on the stack; a
        // variable, element or field returns one and still has to be loaded.
        if (Symbol* shape = compileExpressionCode(e))
            program->emit(pos, Opcode::DoubleLoadN, shape->size);
    } else if (convert && t.is_integral()) {
        compileValue(e);
        program->emit(pos, Opcode::Int2Double);
    } else if (t.is_integral() || constraintType(t)) {
        compileValue(e);
        if (convert)
            program->emit(pos, Opcode::Int2Double);
    } else {
        throw CompileError(messages::cannotBuildExpression, pos);
    }
}

void SystemCompiler::compileArithmetic(const expression_t& e, position_t pos, Opcode intOp, Opcode doubleOp,
                                       Opcode trailingOp)
{
    // Integer code needs both sides integral. In 1 + 2.5 the left side is converted, so the double
    // opcode finds two doubles; mixing the two forms on the stack would make it misread an
    // operand.
    if (integralLike(e[0].getType()) && integralLike(e[1].getType())) {
        compileValue(e[0]);
        compileValue(e[1]);
        program->emit(pos, intOp);
    } else {
        compileDouble(e[0], true);
        compileDouble(e[1], true);
        program->emit(pos, doubleOp);
    }
    if (trailingOp != Opcode::Nop)
        program->emit(pos, trailingOp);
}

// Pushes three operands, first, second and bound, and ends with one constraint opcode whose
// argument is 1 for a strict comparison. The constraint reads first - second < bound, or <= when
// not strict. Callers express a lower bound by swapping the two clocks and passing negate.
void SystemCompiler::emitClockConstraint(const expression_t& first, const expression_t& second, bool negate,
                                         const expression_t& bound, bool strict)
{
    const position_t none{};
    // A missing side is pushed as 0, so that x < 5 takes the same three-operand form as x - y < 5.
    if (first.empty())
        program->emit(none, Opcode::Push, 0);
    else
        compileValue(first);
    if (second.empty())
        program->emit(none, Opcode::Push, 0);
    else
        compileValue(second);
    const int32_t s = strict ? 1 : 0;
    // No bound term was found, as in x < y, which is x - y < 0. The negate flag can be ignored
    // because the negation of 0 is 0.
    if (bound.empty()) {
        program->emit(none, Opcode::Push, 0);
        program->emit(none, Opcode::Cexpr, s);
    } else if (bound.getType().is(DOUBLE)) {
        // The bound's type selects both the negation and the constraint opcode, so normaliseSide
        // has to keep that type accurate while it builds the bound.
        compileDouble(bound, true);
        if (negate)
            program->emit(none, Opcode::DoubleNeg);
        program->emit(none, Opcode::Cdexpr, s);
    } else {
        compileValue(bound);
        if (negate)
            program->emit(none, Opcode::Uminus);
        program->emit(none, Opcode::Cexpr, s);
    }
}

namespace {

// A comparison rewritten as first - second against bound. A field left empty means that no such
// term occurred, and emitClockConstraint supplies 0 for it.
struct Normalised {
    expression_t first, second, bound;
};

// Walks one side of a comparison and moves each term to its place; positive tells whether the term
// counts with a plus sign on the left. Clocks stay on the left and numbers cross to the right with
// their sign flipped. For x + 3 < 5 the bound becomes -3 and then -3 + 5, giving x < 2.
void normaliseSide(Normalised& n, const expression_t& e, bool positive)
{
    const auto k = e.getKind();
    // Sums and differences are split before types are looked at, so an integer bound such as a - b
    // is also moved term by term. Only the right operand of a minus flips the sign: in x < a - b,
    // a is added to the bound and b is subtracted.
    if (k == PLUS) {
        normaliseSide(n, e[0], positive);
        normaliseSide(n, e[1], positive);
    } else if (k == MINUS) {
        normaliseSide(n, e[0], positive);
        normaliseSide(n, e[1], !positive);
    } else if (e.getType().is(INT) || e.getType().is(DOUBLE)) {
        // Once one term is a double, the bound stays double through the later terms; otherwise x <
        // 1.5 + 2 could end up being compiled as an integer bound.
        const type_t bt = e.getType().is(DOUBLE) || (!n.bound.empty() && n.bound.getType().is(DOUBLE))
                              ? type_t::createPrimitive(DOUBLE)
                              : type_t::createPrimitive(INT);
        if (positive)
            n.bound = n.bound.empty() ? expression_t::createUnary(UNARY_MINUS, e, e.getPosition(), bt)
                                      : expression_t::createBinary(MINUS, n.bound, e, e.getPosition(), bt);
        else
            n.bound = n.bound.empty() ? e : expression_t::createBinary(PLUS, n.bound, e, e.getPosition(), bt);
    } else if (e.getType().is(STRING)) {
    } else if (positive) {
        // A clock with a plus sign is the minuend. In 3 < x the clock is on the right side,
        // arrives with positive false and becomes second, which gives 0 - x < -3.
        n.first = e;
    } else {
        n.second = e;
    }
}

}  // namespace

Symbol* SystemCompiler::compileClockConstraint(const expression_t& e)
{
    Normalised n;
    // The right side is walked with the opposite sign because it is subtracted from the left. The
    // left must go first, since terms are appended to the bound in the order they are met.
    normaliseSide(n, e[0], true);
    normaliseSide(n, e[1], false);
    switch (e.getKind()) {
    case LT: emitClockConstraint(n.first, n.second, false, n.bound, true); break;
    case LE: emitClockConstraint(n.first, n.second, false, n.bound, false); break;
    case EQ:
        // Equality is two non-strict constraints joined by And: x == 5 becomes x - 0 <= 5 and 0 -
        // x <= -5. The bound's code is therefore emitted twice.
        emitClockConstraint(n.first, n.second, false, n.bound, false);
        emitClockConstraint(n.second, n.first, true, n.bound, false);
        program->emit(position_t{}, Opcode::And);
        break;
    // A lower bound becomes an upper bound on the swapped difference: x - y >= 3 is y - x <= -3.
    // Strictness carries over unchanged, so GT differs from GE only in the flag.
    case GE: emitClockConstraint(n.second, n.first, true, n.bound, false); break;
    case GT: emitClockConstraint(n.second, n.first, true, n.bound, true); break;
    // Reached by kinds such as NEQ, which cannot be written as a conjunction of upper bounds on
    // clock differences.
    default: throw Bug(messages::cannotNormalise, e.str());
    }
    return nullptr;
}

// Unrolls the quantifier: the body is compiled once per value with the bound variable replaced by
// a constant, so the variable needs no cell. Code size grows with the range, which is why the two
// rewrites below are tried before the general form.
Symbol* SystemCompiler::compileQuantifier(const expression_t& e)
{
    const position_t pos = e.getPosition();
    const ZOLT::symbol_t bound = e[0].getSymbol();
    const auto [lo, hi] = bound.getType().getRange();
    // Both bounds are evaluated at compile time, so the range must be constant.
    const int32_t lower = evaluateConstant(lo), upper = evaluateConstant(hi);
    const expression_t& body = e[1];
    const auto k = e.getKind();
    if (k == SUM) {
        const bool integral = body.getType().is_integral();
        if (integral)
            program->emit(pos, Opcode::Push, 0);
        else
            program->emitDouble(pos, Opcode::DoublePush, 0.0);
        // The counter is 64 bits wide so that the loop ends when upper is the largest int32 value.
        // The neutral element pushed before it makes an empty range sum to 0 and lets each step be
        // the same: body, then add.
        for (int64_t v = lower; v <= upper; ++v) {
            const expression_t b = substituteConstant(body, bound, static_cast<int32_t>(v));
            if (integral) {
                compileValue(b);
                program->emit(pos, Opcode::Plus);
            } else {
                compileDouble(b, false);
                program->emit(pos, Opcode::DoublePlus);
            }
        }
        return nullptr;
    }
    const bool forall = k == FORALL;
    // Over an empty range forall is true and exists is false. This has to be settled here because
    // the general form below compiles the body for upper without a test.
    if (upper < lower) {
        program->emit(pos, Opcode::Push, forall ? 1 : 0);
        return nullptr;
    }
    if (forall && lower < upper && compileAtMostOne(e, lower, upper))
        return nullptr;
    if (lower < upper) {
        // The rewritten expression contains the same quantifier over a smaller body, so compiling
        // it comes back here and can hoist a further operand. The range must hold at least two
        // values, as hoistInvariant compares the body at both ends.
        if (const expression_t hoisted = hoistInvariant(e, lower, upper); !hoisted.empty()) {
            compileValue(hoisted);
            return nullptr;
        }
    }
    std::vector<uint32_t> exits;
    // The last value is left out of the loop because its body needs no test: when no earlier value
    // has decided the result, the last body's value is the result. For forall over 0..2 the code
    // is X(0), Jmpz exit, X(1), Jmpz exit, X(2), Jmp end, exit: Push 0, end.
    for (int64_t v = lower; v < upper; ++v) {
        const uint32_t start = program->size();
        compileValue(substituteConstant(body, bound, static_cast<int32_t>(v)));
        int32_t c;
        // A constant true body cannot end a forall, nor a constant false one an exists, so its
        // code is dropped along with its test. A constant that does decide keeps its jump.
        if (constantFrom(*program, start, c) && (c != 0) == forall) {
            program->cutTo(start);  // a body that cannot decide the quantifier
            continue;
        }
        // Jmpz leaves on zero, which suits forall; for exists the body is negated so that a true
        // body leaves.
        if (!forall)
            program->emit(pos, Opcode::Not);
        exits.push_back(program->label());
        program->emit(pos, Opcode::Jmpz, 0);
    }
    // The body's value is kept as it is, so quantifier code may leave a value other than 0 or 1;
    // compileConnective normalises it when it needs a truth value.
    compileValue(substituteConstant(body, bound, upper));
    const uint32_t jump = program->label();
    program->emit(pos, Opcode::Jmp, 0);
    const uint32_t exit = program->label();
    program->emit(pos, Opcode::Push, forall ? 0 : 1);
    const uint32_t end = program->label();
    // The exit address is known only now, so each Jmpz was emitted with operand 0. The operand is
    // the word after the opcode, hence a + 1.
    for (uint32_t a : exits)
        program->patch(a + 1, static_cast<int32_t>(exit));
    program->patch(jump + 1, static_cast<int32_t>(end));
    return nullptr;
}

// Every pair (v, w) with v != w has X(v) && X(w) false exactly when at most
// one X(v) holds, and the pairs v == w hold whatever X says. The tests cannot
// fail, so evaluating all of them in one pass gives the same value and the
// same reads as the pairs in any order.
bool SystemCompiler::compileAtMostOne(const expression_t& e, int32_t lower, int32_t upper)
{
    // Recognises forall i, forall j: !(X(i) && X(j)) || i == j, where X(v) tests one process
    // location. It emits a count of the locations that hold, compared with 1: for 0..2 that is
    // three tests instead of nine pairs. True means the code has been emitted; on false the
    // program is as the caller left it.
    const expression_t& inner = e[1];
    if (inner.getKind() != FORALL)
        return false;
    const ZOLT::symbol_t i = e[0].getSymbol(), j = inner[0].getSymbol();
    const auto [lo, hi] = j.getType().getRange();
    // Both variables must run over the same values; otherwise some pairs v != w would be missing
    // from the formula and the count would be stricter than it.
    if (evaluateConstant(lo) != lower || evaluateConstant(hi) != upper)
        return false;
    const expression_t& body = inner[1];
    if (body.getKind() != OR || body[0].getKind() != NOT || body[0][0].getKind() != AND || body[1].getKind() != EQ)
        return false;
    auto names = [](const expression_t& x, const ZOLT::symbol_t& s) {
        return x.getKind() == IDENTIFIER && x.getSymbol() == s;
    };
    const expression_t& eq = body[1];
    // The equality may name the two variables in either order, but it must compare exactly these
    // two, since it is what exempts the pairs v == w.
    if (!((names(eq[0], i) && names(eq[1], j)) || (names(eq[0], j) && names(eq[1], i))))
        return false;
    const expression_t& x = body[0][0][0];
    const expression_t& y = body[0][0][1];
    const auto table = program_internal::variableTable(system.get());
    const position_t pos = e.getPosition();
    const uint32_t begin = program->size();
    for (int64_t v = lower; v <= upper; ++v) {
        // X(v) with i replaced equals Y(v) with j replaced only when X does
        // not mention j and Y is X with j for i.
        const expression_t xv = substituteConstant(x, i, static_cast<int32_t>(v));
        const uint32_t start = program->size();
        LocationVariable* test = nullptr;
        if (xv.equal(substituteConstant(y, j, static_cast<int32_t>(v)))) {
            // X(v) is compiled only to see what it becomes. A lone Lid names one fixed cell, which
            // can be looked up among the variables; anything longer does not fit the pattern.
            compileValue(xv);
            if (program->size() == start + 2 && static_cast<Opcode>(program->opcodeAt(start)) == Opcode::Lid) {
                const uint32_t cell = program->getWord(start + 1);
                if (cell < table.mainCount)
                    test = dynamic_cast<LocationVariable*>(table.find(static_cast<int32_t>(cell)));
            }
        }
        // A single value that fails the pattern abandons the whole attempt. Cutting back to begin
        // also removes the tests already emitted for earlier values, so that the caller can
        // compile the general form from a clean position.
        if (test == nullptr || test->getLocation() == nullptr) {
            program->cutTo(begin);
            return false;
        }
        // The trial Lid gives way to a direct test of the process and its local location index.
        // From the second value on, a Plus keeps a single running count on the stack.
        program->cutTo(start);
        program->emit(pos, Opcode::LocTest, static_cast<int32_t>(test->getProcess()),
                      test->getLocation()->getLocalIndex());
        if (v > lower)
            program->emit(pos, Opcode::Plus);
    }
    // With one location holding the count is 1 and 1 <= 1 gives true; with two it is 2 and the
    // result is false. None holding is true as well.
    program->emit(pos, Opcode::Push, 1);
    program->emit(pos, Opcode::Le);
    return true;
}

// Over a non-empty range both connectives distribute over both quantifiers:
// forall j: X || Y(j) is X || forall j: Y(j), and likewise for && and exists.
// A leading operand X that does not mention j is then evaluated once instead
// of once per value. An implication (A && B(j)) imply C(j) arrives as
// !(A && B(j)) || C(j) and splits into !A || (!B(j) || C(j)).
expression_t SystemCompiler::hoistInvariant(const expression_t& e, int32_t lower, int32_t upper)
{
    const ZOLT::symbol_t bound = e[0].getSymbol();
    const expression_t& body = e[1];
    const position_t pos = e.getPosition();
    auto invariant = [&](const expression_t& x) {
        // Replacing the bound variable by two different constants gives equal trees only when the
        // operand does not mention it. This needs lower < upper: with equal bounds every operand
        // would look invariant. Purity is needed because hoisting changes how often the operand is
        // evaluated.
        return pure(x) && substituteConstant(x, bound, lower).equal(substituteConstant(x, bound, upper));
    };
    auto quantified = [&](const expression_t& b) {
        return expression_t::createBinary(e.getKind(), e[0], b, pos, e.getType());
    };
    // An empty expression tells compileQuantifier that nothing could be hoisted. Only a leading
    // operand is considered, so forall j: Y(j) || X stays as it is and the order of evaluation is
    // kept.
    const auto k = body.getKind();
    if (k != AND && k != OR)
        return {};
    if (invariant(body[0]))
        return expression_t::createBinary(k, body[0], quantified(body[1]), pos, e.getType());
    const expression_t& left = body[0];
    if (k == OR && left.getKind() == NOT && left[0].getKind() == AND && invariant(left[0][0])) {
        const type_t t = left.getType();
        // What remains, !B(j) || C(j), is again a disjunction, so a further invariant part in
        // front of it can be hoisted when the inner quantifier is compiled.
        const expression_t rest = expression_t::createBinary(
            OR, expression_t::createUnary(NOT, left[0][1], pos, t), body[1], pos, body.getType());
        return expression_t::createBinary(OR, expression_t::createUnary(NOT, left[0][0], pos, t), quantified(rest),
                                          pos, e.getType());
    }
    return {};
}

// Code for c ? A : B is laid out as c, Jmpz else, A, four reserved words, else: B, end. If both
// branches are references the address is left for the caller to load; otherwise each branch has to
// end with a value, so that the caller finds the same kind of result on either path.
Symbol* SystemCompiler::compileConditional(const expression_t& e)
{
    const position_t pos = e.getPosition();
    compileValue(e[0]);
    const uint32_t j = program->label();
    program->emit(pos, Opcode::Jmpz, 0);
    // A double result with a clock in either branch cannot stay a reference, because a double cell
    // and a clock cell are loaded by different instructions and the caller would use one shape for
    // both.
    const bool forced = e.getType().is(DOUBLE) && (SystemCompiler::isClockReference(e[1]) || SystemCompiler::isClockReference(e[2]));
    Symbol* a = compileExpressionCode(e[1]);
    // Whether A needs loading depends on B's shape, which is not known yet. Four words hold the
    // longest tail: Load, ClockLoad, and a Jmp with its operand. The else branch starts right
    // after them, at r + 4.
    const uint32_t r = program->reserve(pos, 4);
    program->patch(j + 1, static_cast<int32_t>(r + 4));
    Symbol* b = compileExpressionCode(e[2]);
    // A branch is loaded when it is a reference and the other is a value, or when loading is
    // forced. In c ? a : 1 the variable a is loaded, while in c ? a : b neither is.
    const bool loadA = a && (!b || forced);
    const bool loadB = b && (!a || forced);
    auto loadOps = [](Symbol* shape) {
        std::vector<Opcode> ops;
        if (shape->type.is(DOUBLE))
            ops.push_back(Opcode::DoubleLoad);
        else if (shape->type.is(CLOCK))
            ops = {Opcode::Load, Opcode::ClockLoad};
        else
            ops.push_back(Opcode::Load);
        return ops;
    };
    // B's code is at the end of the program, so its loads can simply be emitted. They must come
    // before the end label, or A's path would run them too.
    if (loadB)
        for (Opcode op : loadOps(b))
            program->emit(pos, op);
    const uint32_t end = program->label();
    uint32_t w = r;
    if (loadA)
        for (Opcode op : loadOps(a))
            program->patchOpcode(w++, op);
    // The jump goes directly after A's loads. Without loads it takes the first two reserved words
    // and skips the other two, which are then never run.
    program->patchOpcode(w, Opcode::Jmp);
    program->patch(w + 1, static_cast<int32_t>(end));
    return a && b && !forced ? a : nullptr;
}

Symbol* SystemCompiler::compileBuiltin(const expression_t& e)
{
    const position_t pos = e.getPosition();
    const auto k = e.getKind();
    // Set for every builtin that comes through here, FN_ABS included, although that one is
    // computed in integers.
    system->usesFpFunctions = true;
    if (k == FN_ABS) {
        compileValue(e[0]);
        program->emit(pos, Opcode::Abs);
        return nullptr;
    }
    if (k == FN_POW) {
        compileDouble(e[0], true);
        // An integral exponent stays an integer and gets its own opcode, so pow(x, 3) does not
        // convert the 3 to a double.
        if (e[1].getType().is_integral()) {
            compileValue(e[1]);
            program->emit(pos, Opcode::DoublePowInt);
        } else {
            compileDouble(e[1], true);
            program->emit(pos, Opcode::DoublePow);
        }
        return nullptr;
    }
    if (k == FN_LDEXP) {
        compileDouble(e[0], true);
        // The exponent is left as an integer, unlike the operands of the table's builtins.
        compileValue(e[1]);
        program->emit(pos, Opcode::DoubleLDExp);
        return nullptr;
    }
    for (const BuiltinOp& b : builtins)
        if (b.kind == k) {
            for (int i = 0; i < b.arity; ++i)
                compileDouble(e[static_cast<uint32_t>(i)], true);
            program->emit(pos, b.op);
            return nullptr;
        }
    // Tested after the table, so a kind in this range that has a row still compiles. The rest are
    // refused as an error in the model, whereas any other kind arriving here is an internal error.
    if (k >= FN_FPCLASSIFY && k <= FN_ISUNORDERED)
        throw CompileError(messages::cannotBuildExpression, pos);
    throw Bug(messages::wrongKind);
}

// ---- Dispatch by node kind ---------------------------------------------------
// Every node kind has one rule: the function that compiles it, and whether an
// expression of the kind with constraint type compiles as a clock comparison
// instead. A new kind is one row of `operators` when its code is one opcode
// after its operands, else one row of KindRules::of's `families` (with a
// function of its own for a new family). A kind without a row is refused.

namespace {

/// What an expression of the kind compiles as when it has constraint type
/// (guard or invariant, and not integral) outside function bodies.
enum class ConstraintTyped : uint8_t {
    clockConstraint,  ///< a comparison of clocks (compileClockConstraint)
    ownRule,          ///< its own rule: the kinds that combine constraints
};

/// How an operator's operands are compiled before its opcode.
enum class Operands : uint8_t {
    values,      ///< each by value, then the integer opcode
    arithmetic,  ///< compileArithmetic: by value when both are integral, else as double
    doubles,     ///< each as double, then the double opcode
};

/// Whether an operator tells the System that it computes in floating point.
enum class FloatingPoint : uint8_t {
    unmarked,
    whenNoOperandIntegral,
};

// One row describes an operator completely for compileOperator. The operand mode decides which
// opcode column is used, so the columns it does not use hold Nop.
struct OperatorRule {
    node_kind_t kind;
    ConstraintTyped constraintTyped;
    Operands operands;
    Opcode intOp;
    Opcode doubleOp;
    Opcode trailing;  ///< after the operator's opcode; nop for none
    FloatingPoint floatingPoint;
};

constexpr auto operators = [] {
    using enum ConstraintTyped;
    using enum Operands;
    using enum Opcode;
    using enum FloatingPoint;
    // GE and GT are emitted as the negation of Lt and Le: a >= b is !(a < b). The operands keep
    // their order on the stack, so evaluation still runs from left to right.
    return std::to_array<OperatorRule>({
        // kind    constraint-typed  operands    integer  double       trailing  floating point
        {PLUS,     clockConstraint,  arithmetic, Plus,    DoublePlus,  Nop,      unmarked},
        {MINUS,    clockConstraint,  arithmetic, Minus,   DoubleMinus, Nop,      unmarked},
        {MULT,     clockConstraint,  arithmetic, Mult,    DoubleMul,   Nop,      whenNoOperandIntegral},
        {DIV,      clockConstraint,  arithmetic, Div,     DoubleDiv,   Nop,      whenNoOperandIntegral},
        {MIN,      clockConstraint,  arithmetic, Min,     DoubleMin,   Nop,      whenNoOperandIntegral},
        {MAX,      clockConstraint,  arithmetic, Max,     DoubleMax,   Nop,      whenNoOperandIntegral},
        {LT,       clockConstraint,  arithmetic, Lt,      DoubleLT,    Nop,      unmarked},
        {LE,       clockConstraint,  arithmetic, Le,      DoubleLE,    Nop,      unmarked},
        {GE,       clockConstraint,  arithmetic, Lt,      DoubleLT,    Not,      unmarked},
        {GT,       clockConstraint,  arithmetic, Le,      DoubleLE,    Not,      unmarked},
        {MOD,      clockConstraint,  values,     Mod,     Nop,         Nop,      unmarked},
        {BIT_AND,  clockConstraint,  values,     Band,    Nop,         Nop,      unmarked},
        {BIT_OR,   clockConstraint,  values,     Bor,     Nop,         Nop,      unmarked},
        {BIT_XOR,  clockConstraint,  values,     Bxor,    Nop,         Nop,      unmarked},
        {LSHIFT,   clockConstraint,  values,     Blsh,    Nop,         Nop,      unmarked},
        {RSHIFT,   clockConstraint,  values,     Brsh,    Nop,         Nop,      unmarked},
        {BOOL_XOR, ownRule,          values,     Xor,     Nop,         Nop,      unmarked},
        {NOT,      clockConstraint,  values,     Not,     Nop,         Nop,      unmarked},
        {DIFF,     clockConstraint,  doubles,    Nop,     DoubleMinus, Nop,      unmarked},
    });
}();

/// Every node kind, types included.
constexpr int32_t kindCount = SUM_DYNAMIC_TYPE + 1;

}  // namespace

struct SystemCompiler::KindRules {
    using Compile = Symbol* (SystemCompiler::*)(const expression_t&);
    // The default state is a refused kind. The table below starts out filled with it, and a
    // non-null compile marks an entry as taken.
    struct Rule {
        ConstraintTyped constraintTyped = ConstraintTyped::clockConstraint;
        Compile compile = nullptr;         ///< null: the kind is refused
        const OperatorRule* op = nullptr;  ///< what compileOperator emits
    };
    /// The rule of `kind`, that of a refused kind when it has none.
    static const Rule& of(int32_t kind);

    /// The kinds from `first` to `last` compile by one function.
    struct Family {
        node_kind_t first, last;
        ConstraintTyped constraintTyped;
        Compile compile;
    };
    using enum ConstraintTyped;
    // Both ends of a range are included and follow the enumeration's order, so a kind added
    // between two ends joins that family without any change here.
    static constexpr Family families[] = {
        // first         last               constraint-typed compile
        {AND,            OR,                ownRule,         &SystemCompiler::compileConnective},
        {FORALL,         SUM,               ownRule,         &SystemCompiler::compileQuantifier},
        {SPAWN,          SUM_DYNAMIC,       ownRule,         &SystemCompiler::compileDynamic},
        {PROCESS_MEMBER, PROCESS_MEMBER,    ownRule,         &SystemCompiler::compileDynamic},
        {EQ,             NEQ,               clockConstraint, &SystemCompiler::compileEquality},
        {UNARY_MINUS,    UNARY_MINUS,       clockConstraint, &SystemCompiler::compileNegation},
        {INT_LEAF,       INT_LEAF,          clockConstraint, &SystemCompiler::compileConstant},
        {CONSTANT,       CONSTANT,          clockConstraint, &SystemCompiler::compileConstant},
        {IDENTIFIER,     IDENTIFIER,        clockConstraint, &SystemCompiler::compileIdentifier},
        {SYNC,           SYNC,              clockConstraint, &SystemCompiler::compileSync},
        {COMMA,          COMMA,             clockConstraint, &SystemCompiler::compileComma},
        {INLINE_IF,      INLINE_IF,         clockConstraint, &SystemCompiler::compileConditional},
        {ARRAY,          ARRAY,             clockConstraint, &SystemCompiler::compileArrayElement},
        {DOT,            DOT,               clockConstraint, &SystemCompiler::compileMember},
        {ASSIGN,         ASSIGN,            clockConstraint, &SystemCompiler::compileAssignment},
        {ASS_PLUS,       ASS_RSHIFT,        clockConstraint, &SystemCompiler::compileCompoundAssignment},
        {POST_INCREMENT, PRE_DECREMENT,     clockConstraint, &SystemCompiler::compileIncrement},
        {LIST,           LIST,              clockConstraint, &SystemCompiler::compileList},
        {FUNCALL,        FUNCALL_EXT,       clockConstraint, &SystemCompiler::compileCall},
        {FN_ABS,         FN_RANDOM_WEIBULL, clockConstraint, &SystemCompiler::compileBuiltin},
    };
};

const SystemCompiler::KindRules::Rule& SystemCompiler::KindRules::of(int32_t kind)
{
    // The table is built during compilation, so a lookup is a single array access. The throw is
    // harmless until it is reached: reaching it makes the initialiser non-constant, which turns a
    // duplicate rule into a build error.
    static constexpr auto rules = [] {
        std::array<Rule, kindCount> r{};
        auto set = [&r](int32_t k, const Rule& rule) {
            if (r[static_cast<size_t>(k)].compile)
                throw "a node kind with two rules";  // not a constant: the build fails
            r[static_cast<size_t>(k)] = rule;
        };
        for (const Family& f : families)
            for (int32_t k = f.first; k <= f.last; ++k)
                set(k, {f.constraintTyped, f.compile});
        // Rows store a pointer into operators, which is valid for the whole run because that array
        // has static storage.
        for (const OperatorRule& op : operators)
            set(op.kind, {op.constraintTyped, &SystemCompiler::compileOperator, &op});
        return r;
    }();
    static constexpr Rule refused{};
    // The bounds test comes before the index, so a negative or too large kind yields the refused
    // rule instead of reading outside the table.
    return kind >= 0 && kind < kindCount ? rules[static_cast<size_t>(kind)] : refused;
}

// The entry point through which the other compile functions reach their operands. A null result
// means that the code leaves a value; otherwise it leaves an address, and the returned shape
// describes what lies there.
Symbol* SystemCompiler::compileExpressionCode(const expression_t& e)
{
    const KindRules::Rule& rule = KindRules::of(e.getKind());
    // Comparisons of clocks: constraint-typed, outside function bodies.
    const type_t t = e.getType();
    // An integral comparison such as i < 3 in a guard keeps its ordinary rule. Within a function
    // body, where returnCell is not 0, a clock comparison takes its kind's own rule as well, so x
    // < 5 compares two doubles. With no scope set, the code counts as outside a function.
    if (rule.constraintTyped == ConstraintTyped::clockConstraint && constraintType(t) && !t.is_integral() &&
        (!scope || scope->returnCell == 0))
        return compileClockConstraint(e);
    if (!rule.compile)
        throw CompileError(messages::cannotBuildExpression, e.getPosition());
    return (this->*rule.compile)(e);
}

Symbol* SystemCompiler::compileOperator(const expression_t& e)
{
    const OperatorRule* row = KindRules::of(e.getKind()).op;
    assert(row != nullptr);  // reached through an operator's rule only
    const OperatorRule& op = *row;
    const position_t pos = e.getPosition();
    switch (op.operands) {
    case Operands::values:
        for (uint32_t i = 0; i < e.getSize(); ++i)
            compileValue(e[i]);
        program->emit(pos, op.intOp);
        break;
    // Nop is passed as the trailing opcode because it is emitted below for all operand modes.
    // Passing it on here too would negate a >= b twice and turn it into a < b.
    case Operands::arithmetic: compileArithmetic(e, pos, op.intOp, op.doubleOp, Opcode::Nop); break;
    case Operands::doubles:
        for (uint32_t i = 0; i < e.getSize(); ++i)
            compileDouble(e[i], true);
        program->emit(pos, op.doubleOp);
        break;
    }
    if (op.trailing != Opcode::Nop)
        program->emit(pos, op.trailing);
    // The marked rows are binary, which makes reading e[1] valid; the flag is tested first so that
    // NOT, with one operand, never gets that far. A mixed product such as 2 * 1.5 does not set the
    // mark.
    if (op.floatingPoint == FloatingPoint::whenNoOperandIntegral && !e[0].getType().is_integral() &&
        !e[1].getType().is_integral())
        system->usesFpFunctions = true;
    return nullptr;
}

// Operands that fold to constants (quantifier bodies with the bound
// substituted, mostly) drop their half of the short circuit.
Symbol* SystemCompiler::compileConnective(const expression_t& e)
{
    const position_t pos = e.getPosition();
    const bool isAnd = e.getKind() == AND;
    // The value left by x, as 0 or 1.
    auto toTruth = [&](const expression_t& x) {
        // Two negations map any non-zero value to 1 and keep 0: 5 becomes 0, then 1.
        if (!truthValued(x)) {
            program->emit(pos, Opcode::Not);
            program->emit(pos, Opcode::Not);
        }
    };
    const uint32_t first = program->size();
    int32_t c;
    compileValue(e[0]);
    if (constantFrom(*program, first, c)) {
        program->cutTo(first);
        // A first operand that does not decide, true for && or false for ||, leaves the truth of
        // the second as the result. One that does decide makes the result a constant, and the
        // second operand is not compiled at all.
        if ((c != 0) == isAnd) {
            compileValue(e[1]);
            toTruth(e[1]);
        } else {
            program->emit(pos, Opcode::Push, isAnd ? 0 : 1);
        }
        return nullptr;
    }
    const uint32_t afterFirst = program->size();
    // The connective's own first instructions may merge into the tail of
    // e[0]'s code (the not of || after a not, not): e[0]'s code is kept to
    // tell below whether it still stands as compiled.
    std::vector<uint32_t> firstCode(afterFirst - first);
    for (uint32_t a = first; a < afterFirst; ++a)
        firstCode[a - first] = program->getWord(a);
    // The || is computed as !(!a && !b), so both connectives share one shape: copy, jump on zero,
    // second operand, And. For a = 0 and b = 7 the stack goes 1, then 1 and 0, then 0, and the
    // last Not gives 1.
    if (!isAnd)
        program->emit(pos, Opcode::Not);
    // Jmpz consumes the copy and the original stays: on the jump it is the 0 that serves as the
    // result, otherwise it is the left operand of And.
    program->emit(pos, Opcode::Copy);
    const uint32_t j = program->label();
    program->emit(pos, Opcode::Jmpz, 0);
    const uint32_t second = program->size();
    compileValue(e[1]);
    if (constantFrom(*program, second, c)) {
        // Unmerged, && adds one word before the jump (Copy) and || adds two (Not, Copy). The words
        // are compared as well, because a merge could change e[0]'s code and still end at the
        // expected address.
        bool intact = j == afterFirst + (isAnd ? 1 : 2);
        for (uint32_t a = first; intact && a < afterFirst; ++a)
            intact = program->getWord(a) == firstCode[a - first];
        if (intact) {
            program->cutTo(afterFirst);
        } else {
            // Merged: the stack holds e[0]'s value (&&) or its negation (||)
            // twice; the copy goes, or the second one is popped.
            uint32_t last = first;
            // Instructions differ in length, so the last one before the jump can only be found by
            // walking forward from the start.
            for (uint32_t a = first; a < j; a += 1 + Program::operandCount(program->opcodeAt(a)))
                last = a;
            program->cutTo(j);
            // If Copy still stands alone it can be cut. If it was merged into another instruction,
            // that one has to stay and the surplus value is popped at run time.
            if (static_cast<Opcode>(program->opcodeAt(last)) == Opcode::Copy)
                program->cutTo(last);
            else
                program->emit(pos, Opcode::Pop);
        }
        // A second operand that does not decide leaves the truth of e[0]. After a merge, || has
        // the negation of e[0] on the stack, so a single Not gives the right 0 or 1 where toTruth
        // would not undo the negation.
        if ((c != 0) == isAnd) {
            if (intact || isAnd)
                toTruth(e[0]);
            else
                program->emit(pos, Opcode::Not);
        } else {
            // The result is constant, but e[0] may go only if evaluating it has no effect. In f()
            // && 0 the call still runs, its value is popped and 0 is pushed.
            if (pure(e[0])) {
                program->cutTo(first);
            } else {
                program->emit(pos, Opcode::Pop);
            }
            program->emit(pos, Opcode::Push, isAnd ? 0 : 1);
        }
        return nullptr;
    }
    if (!isAnd)
        program->emit(pos, Opcode::Not);
    program->emit(pos, Opcode::And);
    // The jump lands on And's successor, before the closing Not of ||, so that the short-circuit
    // path has its 0 turned into 1 like the other path.
    program->patch(j + 1, static_cast<int32_t>(program->label()));
    if (!isAnd)
        program->emit(pos, Opcode::Not);
    return nullptr;
}

Symbol* SystemCompiler::compileEquality(const expression_t& e)
{
    const position_t pos = e.getPosition();
    const type_t a = e[0].getType(), b = e[1].getType();
    // One double operand is enough to compare both sides as doubles, so 1 == 1.0 converts the left
    // side.
    if (a.is(DOUBLE) || b.is(DOUBLE)) {
        compileDouble(e[0], true);
        compileDouble(e[1], true);
        // Strings are compared by the index that compileConstant pushes for them, not by their
        // characters.
        program->emit(pos, Opcode::DoubleEQ);
    } else if (a.is_integral() || a.is(SCALAR) || a.is(STRING) || b.is(STRING)) {
        compileValue(e[0]);
        compileValue(e[1]);
        program->emit(pos, Opcode::Eq);
    } else {
        // Arrays and records are compared in place: two addresses are pushed and CompareN takes
        // the cell count from the left shape, so both sides must have the same layout.
        Symbol* shape = compileReference(e[0]);
        compileReference(e[1]);
        program->emit(pos, Opcode::CompareN, shape->size);
    }
    if (e.getKind() == NEQ)
        program->emit(pos, Opcode::Not);
    return nullptr;
}

Symbol* SystemCompiler::compileNegation(const expression_t& e)
{
    const position_t pos = e.getPosition();
    if (e[0].getType().is_integral()) {
        compileValue(e[0]);
        program->emit(pos, Opcode::Uminus);
    } else {
        // No conversion is requested because an integral operand was handled above.
        compileDouble(e[0], false);
        program->emit(pos, Opcode::DoubleNeg);
    }
    return nullptr;
}

Symbol* SystemCompiler::compileConstant(const expression_t& e)
{
    const position_t pos = e.getPosition();
    const type_t t = e.getType();
    // The type decides before the kind: an INT_LEAF whose type is neither integral nor string
    // still pushes its integer, and what remains is pushed as a double.
    if (t.is_integral())
        program->emit(pos, Opcode::Push, e.getValue());
    else if (t.is(STRING))
        program->emit(pos, Opcode::Push, static_cast<int32_t>(e.getStringIndex()));
    else if (e.getKind() == INT_LEAF)
        program->emit(pos, Opcode::Push, e.getValue());
    else
        program->emitDouble(pos, Opcode::DoublePush, e.getDoubleValue());
    return nullptr;
}

Symbol* SystemCompiler::compileIdentifier(const expression_t& e)
{
    if (e.getType().is(PROCESS_VAR))
        return compileDynamic(e);
    const position_t pos = e.getPosition();
    // Without a scope no name can be resolved, so this is reported in the same way as an unknown
    // symbol.
    Symbol* s = scope ? scope->find(e.getSymbol()) : nullptr;
    if (!s)
        throw CompileError(messages::cannotBuildExpression, pos);
    program->emit(pos, Opcode::Push, s->getOffset());
    // A reference's cell holds the address of its target. Load replaces the cell's address with
    // the target's, and the first child, which describes the target, becomes the shape.
    if (s->ref) {
        program->emit(pos, Opcode::Load);
        return s->firstChild.get();
    }
    return s;
}

Symbol* SystemCompiler::compileSync(const expression_t& e)
{
    compileValue(e[0]);
    // Sending and receiving on a channel are told apart by sign: a receive leaves the negated
    // value of the channel expression.
    if (e.getSync() == SYNC_RECEIVE)
        program->emit(e.getPosition(), Opcode::Uminus);
    return nullptr;
}

Symbol* SystemCompiler::compileComma(const expression_t& e)
{
    // Compiled without loading, so a reference leaves one address however large its target is, and
    // a single Pop removes it. The second operand's shape is passed on, which lets a comma
    // expression denote a reference itself.
    compileExpressionCode(e[0]);
    program->emit(e.getPosition(), Opcode::Pop);
    return compileExpressionCode(e[1]);
}
