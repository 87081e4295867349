// Peephole rewriting of the last instructions appended to a Program. Each pass
// tries the rules below in table order on the end of the window; the first that
// matches rewrites it and says whether the pass repeats on the changed window or
// stops (rules that re-append have then already run the optimiser again through
// emit). Folding errors are thrown before anything is cut, so a failing rule
// leaves the code as it was.

#include "compiler/program.h"
#include "compiler/program_internal.h"

#include "runtime/errors.h"
#include "runtime/variable.h"
#include "zones/bound.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

constexpr ZOLT::position_t noPosition{};

[[noreturn]] void foldError(const char* message, ZOLT::position_t pos = noPosition)
{
    throw CannotEvaluateExpression(message, pos, "", -1);
}

int32_t wrap(uint32_t v) { return static_cast<int32_t>(v); }
uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

bool isIntegral(double v) { return std::isfinite(v) && std::trunc(v) == v; }

/// The instruction at an address of the window, decoded.
struct Insn {
    const Program* program;
    uint32_t address;
    Opcode op;

    int32_t arg(int i = 0) const { return static_cast<int32_t>(program->getWord(address + 1 + i)); }
    double dbl() const { return program->getDouble(address + 1); }
    ZOLT::position_t pos() const { return program->getPosition(address); }
    bool is(Opcode o) const { return op == o; }
    bool isPush(int32_t v) const { return op == Opcode::Push && arg() == v; }
};

/// What a rule did: nothing, a rewrite after which the pass repeats, or a
/// rewrite that ends the pass.
enum class Outcome { noMatch, again, done };

/// The instructions a rule looks at: the last ones of the window, oldest first.
struct Tail {
    Program& program;
    const Insn* insn;
};

using Rule = Outcome (*)(Tail&);

// --- four instructions --------------------------------------------------------

/// push i, push j, push bound, cexpr strict -> cexpri i j (bound encoded).
Outcome clockConstraintOfConstants(Tail& t)
{
    const Insn &w = t.insn[0], &x = t.insn[1], &y = t.insn[2], &z = t.insn[3];
    // A bound outside the zone library's range is left to the machine, which refuses it.
    if (!(w.is(Opcode::Push) && x.is(Opcode::Push) && y.is(Opcode::Push) && z.is(Opcode::Cexpr) &&
          y.arg() > -dbm::dbm_INFINITY && y.arg() < dbm::dbm_INFINITY))
        return Outcome::noMatch;
    const int32_t raw = wrap((u(y.arg()) << 1) | (z.arg() == 0 ? 1u : 0u));
    const int32_t i = w.arg(), j = x.arg();
    const auto pos = w.pos();
    t.program.cutTo(w.address);
    t.program.emit(pos, Opcode::Cexpri, i, j, raw);
    return Outcome::done;
}

namespace {
/// The quiet one-cell meta variable at a static layout index, or null.
const SystemMetaVariable* quietMetaCell(const program_internal::VariableTable& table, int32_t index)
{
    if (static_cast<uint32_t>(index) >= table.mainCount)
        return nullptr;
    const auto* v = dynamic_cast<const SystemMetaVariable*>(table.main[index]);
    return v != nullptr && v->isQuiet() && v->cellCount() == 1 && !v->isDynamic() ? v : nullptr;
}
}  // namespace

/// push f, storeIPop r x, call, lid x -> lid a, where the body of function f
/// starts lid r, push a, assignN 1, return: it returns one plain state cell a
/// by copying it into the caller's return cell x, which the caller then reads.
/// Likewise where f returns a cell of a state array at an index computed from
/// state cells and constants (push base, index code, array n 1 lo in place of
/// push a): the address code is copied and a load reads the cell. Taken only
/// where no one can tell the difference: r and x are quiet meta cells that
/// only this call and f's first instruction read, every cell f may return has
/// a range within x's (so the copy cannot fail), the copied code keeps its
/// positions (so a bad index fails as in f) and the read keeps the position
/// of f's copy for the errors reading the cell may raise.
Outcome inlineReturnOfStateCell(Tail& t)
{
    const Insn &f = t.insn[0], &bind = t.insn[1], &call = t.insn[2], &read = t.insn[3];
    if (!(f.is(Opcode::Push) && bind.is(Opcode::StoreIPop) && call.is(Opcode::Call) && read.is(Opcode::Lid) &&
          read.arg() == bind.arg(1)))
        return Outcome::noMatch;
    Program& p = t.program;
    int32_t entry;
    if (!program_internal::constantVariableValue(p, f.arg(), entry) || entry < 0)
        return Outcome::noMatch;
    // lid r, then the address code, then assignN 1, return.
    constexpr size_t longest = 12;
    Insn body[longest];
    size_t n = 0;
    auto address = static_cast<uint32_t>(entry);
    while (n < longest) {
        if (address >= p.size())
            return Outcome::noMatch;
        Insn& b = body[n++];
        b = Insn{&p, address, static_cast<Opcode>(p.opcodeAt(address))};
        address += 1 + Program::operandCount(p.getWord(address));
        if (address > p.size())
            return Outcome::noMatch;
        if (b.is(Opcode::Return))
            break;
    }
    if (n < 4 || !body[n - 1].is(Opcode::Return) || !body[n - 2].is(Opcode::AssignN) || body[n - 2].arg() != 1 ||
        !body[0].is(Opcode::Lid) || body[0].arg() != bind.arg(0) || !body[1].is(Opcode::Push))
        return Outcome::noMatch;
    const auto table = program_internal::variableTable(p.getSystemPointer());
    const SystemMetaVariable* x = quietMetaCell(table, read.arg());
    if (quietMetaCell(table, bind.arg(0)) == nullptr || x == nullptr)
        return Outcome::noMatch;
    // A plain state cell of the static layout.
    auto stateCell = [&](int64_t cell) -> const Variable* {
        if (cell < 0 || cell >= static_cast<int64_t>(table.mainCount))
            return nullptr;
        const Variable* v = table.main[cell];
        return v != nullptr && v->getKind() == Variable::STATE && !v->isDynamic() ? v : nullptr;
    };
    // ... whose every value x can hold.
    auto fits = [&](int64_t cell) {
        const Variable* v = stateCell(cell);
        return v != nullptr && v->getMin() >= x->getMin() && v->getMax() <= x->getMax();
    };
    const Insn* first = &body[1];
    const size_t count = n - 3;  // the address code
    const Insn& last = first[count - 1];
    if (count == 1) {
        if (!fits(first->arg()))
            return Outcome::noMatch;
    } else {
        // push base, then code leaving one index from state cells and
        // constants, then array over cells the table covers.
        if (!last.is(Opcode::Array) || last.arg(1) != 1 || last.arg(0) <= 0)
            return Outcome::noMatch;
        int depth = 1;
        for (size_t i = 1; i + 1 < count; ++i) {
            const Insn& b = first[i];
            if (b.is(Opcode::Push) || (b.is(Opcode::Lid) && stateCell(b.arg()) != nullptr))
                ++depth;
            else if (b.is(Opcode::Plus) || b.is(Opcode::Minus))
                --depth;
            else
                return Outcome::noMatch;
            if (depth < 2)
                return Outcome::noMatch;
        }
        if (depth != 2)
            return Outcome::noMatch;
        for (int64_t c = first->arg(); c < static_cast<int64_t>(first->arg()) + last.arg(0); ++c)
            if (!fits(c))
                return Outcome::noMatch;
    }
    // Kept aside before the cut, which the body may lie beyond.
    struct Copy {
        ZOLT::position_t pos;
        Opcode op;
        int32_t args[3];
        uint8_t operands;
    };
    Copy copies[longest];
    for (size_t i = 0; i < count; ++i) {
        const Insn& b = first[i];
        Copy& c = copies[i];
        c = Copy{b.pos(), b.op, {0, 0, 0}, Program::operandCount(static_cast<uint32_t>(b.op))};
        for (uint8_t k = 0; k < c.operands && k < 3; ++k)
            c.args[k] = b.arg(k);
    }
    const auto pos = body[n - 2].pos();
    p.cutTo(f.address);
    if (count == 1) {
        p.emit(pos, Opcode::Lid, copies[0].args[0]);
        return Outcome::done;
    }
    for (size_t i = 0; i < count; ++i) {
        const Copy& c = copies[i];
        switch (c.operands) {
        case 0: p.emit(c.pos, c.op); break;
        case 1: p.emit(c.pos, c.op, c.args[0]); break;
        case 2: p.emit(c.pos, c.op, c.args[0], c.args[1]); break;
        default: p.emit(c.pos, c.op, c.args[0], c.args[1], c.args[2]); break;
        }
    }
    p.emit(pos, Opcode::Load);
    return Outcome::done;
}

// --- three instructions -------------------------------------------------------

Outcome foldIntegerBinary(Tail& t)
{
    const Insn &x = t.insn[0], &y = t.insn[1], &z = t.insn[2];
    if (!(x.is(Opcode::Push) && y.is(Opcode::Push)))
        return Outcome::noMatch;
    const int32_t a = x.arg(), b = y.arg();
    int32_t r = 0;
    switch (z.op) {
    case Opcode::Plus: r = wrap(u(a) + u(b)); break;
    case Opcode::Minus: r = wrap(u(a) - u(b)); break;
    case Opcode::Mult: r = wrap(u(a) * u(b)); break;
    case Opcode::Band: r = a & b; break;
    case Opcode::Bor: r = a | b; break;
    case Opcode::Bxor: r = a ^ b; break;
    case Opcode::And: r = (a != 0 && b != 0); break;
    case Opcode::Xor: r = ((a != 0) != (b != 0)); break;
    case Opcode::Lt: r = a < b; break;
    case Opcode::Le: r = a <= b; break;
    case Opcode::Eq: r = a == b; break;
    case Opcode::Min: r = a <= b ? a : b; break;
    case Opcode::Max: r = b <= a ? a : b; break;
    default: return Outcome::noMatch;
    }
    t.program.patch(x.address + 1, r);
    t.program.cutTo(y.address);
    return Outcome::again;
}

/// push a, push b, rational2Double -> doublePush a/b.
Outcome foldRationalConstant(Tail& t)
{
    const Insn &x = t.insn[0], &y = t.insn[1], &z = t.insn[2];
    if (!(x.is(Opcode::Push) && y.is(Opcode::Push) && z.is(Opcode::Rational2Double)))
        return Outcome::noMatch;
    const int32_t a = x.arg(), b = y.arg();
    if (b == 0)
        foldError("Division by zero", x.pos());
    const auto pos = x.pos();
    t.program.cutTo(x.address);
    t.program.emitDouble(pos, Opcode::DoublePush, static_cast<double>(a) / static_cast<double>(b));
    return Outcome::again;
}

/// Two constant or immediate-load operands of swap trade places; the swap goes.
Outcome swapConstantOperands(Tail& t)
{
    const Insn &x = t.insn[0], &y = t.insn[1], &z = t.insn[2];
    auto constant = [](const Insn& i) { return i.is(Opcode::Push) || i.is(Opcode::Lid); };
    if (!(constant(x) && constant(y) && z.is(Opcode::Swap)))
        return Outcome::noMatch;
    Program& p = t.program;
    p.cutTo(z.address);
    for (uint32_t word = 0; word < 2; ++word) {
        const uint32_t first = p.getWord(x.address + word), second = p.getWord(y.address + word);
        p.patch(x.address + word, static_cast<int32_t>(second));
        p.patch(y.address + word, static_cast<int32_t>(first));
    }
    return Outcome::again;
}

/// push c, lid k, eq -> lid k, push c, eq: equality is symmetric, and the
/// variable first is the shape that skips the machine (program expressions).
Outcome variableFirstInEquality(Tail& t)
{
    const Insn &x = t.insn[0], &y = t.insn[1], &z = t.insn[2];
    if (!(x.is(Opcode::Push) && y.is(Opcode::Lid) && z.is(Opcode::Eq)))
        return Outcome::noMatch;
    const int32_t c = x.arg(), k = y.arg();
    const auto pushPos = x.pos(), lidPos = y.pos(), eqPos = z.pos();
    Program& p = t.program;
    p.cutTo(x.address);
    p.emit(lidPos, Opcode::Lid, k);
    p.emit(pushPos, Opcode::Push, c);
    p.emit(eqPos, Opcode::Eq);
    return Outcome::done;
}

/// not, not after an instruction whose result is already 0 or 1 goes.
Outcome dropDoubleNotOfTruthValue(Tail& t)
{
    const Insn &x = t.insn[0], &y = t.insn[1], &z = t.insn[2];
    if (!(y.is(Opcode::Not) && z.is(Opcode::Not)))
        return Outcome::noMatch;
    switch (x.op) {
    case Opcode::And:
    case Opcode::Xor:
    case Opcode::Lt:
    case Opcode::Le:
    case Opcode::Eq:
    case Opcode::Not:
    case Opcode::DoubleEQ:
    case Opcode::DoubleLT:
    case Opcode::DoubleLE: t.program.cutTo(y.address); return Outcome::done;
    default: return Outcome::noMatch;
    }
}

/// push address, push value, store -> storeI address value.
Outcome storeConstantImmediate(Tail& t)
{
    const Insn &x = t.insn[0], &y = t.insn[1], &z = t.insn[2];
    if (!(x.is(Opcode::Push) && y.is(Opcode::Push) && z.is(Opcode::Store)))
        return Outcome::noMatch;
    const int32_t k = x.arg(), v = y.arg();
    const auto pos = x.pos();
    t.program.cutTo(x.address);
    t.program.emit(pos, Opcode::StoreI, k, v);
    return Outcome::done;
}

Outcome foldDoubleBinary(Tail& t)
{
    const Insn &x = t.insn[0], &y = t.insn[1], &z = t.insn[2];
    if (!(x.is(Opcode::DoublePush) && y.is(Opcode::DoublePush)))
        return Outcome::noMatch;
    const double a = x.dbl(), b = y.dbl();
    double r = 0;
    switch (z.op) {
    case Opcode::DoublePlus: r = a + b; break;
    case Opcode::DoubleMinus: r = a - b; break;
    case Opcode::DoubleMul: r = a * b; break;
    case Opcode::DoubleDiv:
        if (b == 0.0)
            foldError("Division by zero");
        r = a / b;
        break;
    case Opcode::DoublePow:
        if (a < 0 && !isIntegral(b))
            foldError("Bad value for pow");
        r = std::pow(a, b);
        break;
    case Opcode::DoubleMin: r = b < a ? b : a; break;
    case Opcode::DoubleMax: r = b > a ? b : a; break;
    default: return Outcome::noMatch;
    }
    const auto pos = x.pos();
    t.program.cutTo(x.address);
    t.program.emitDouble(pos, Opcode::DoublePush, r);
    return Outcome::done;
}

/// A constant exponent of doublePow: 1 goes, 1/2 and 1/3 become sqrt and cbrt,
/// another integer becomes an integer power.
Outcome powerWithConstantExponent(Tail& t)
{
    const Insn &x = t.insn[0], &y = t.insn[1], &z = t.insn[2];
    if (!(y.is(Opcode::DoublePush) && z.is(Opcode::DoublePow)))
        return Outcome::noMatch;
    const double v = y.dbl();
    const auto pos = x.pos();
    Program& p = t.program;
    if (v == 1.0) {
        p.cutTo(y.address);
        return Outcome::done;
    }
    if (v == 0.5) {
        p.cutTo(y.address);
        p.emit(pos, Opcode::DoubleSqrt);
        return Outcome::done;
    }
    if (v == 1.0 / 3.0) {
        p.cutTo(y.address);
        p.emit(pos, Opcode::DoubleCbrt);
        return Outcome::done;
    }
    if (isIntegral(v) && v >= -2147483648.0 && v <= 2147483647.0) {
        p.cutTo(y.address);
        p.emit(pos, Opcode::Push, static_cast<int32_t>(v));
        p.emit(pos, Opcode::DoublePowInt);
        return Outcome::done;
    }
    return Outcome::noMatch;
}

/// The newest two instructions (a neutral operand and its operation) go when
/// `neutral` holds.
Outcome dropNeutralOperand(Tail& t, bool neutral)
{
    if (!neutral)
        return Outcome::noMatch;
    t.program.cutTo(t.insn[1].address);
    return Outcome::done;
}

Outcome dropPowIntByOne(Tail& t)
{
    return dropNeutralOperand(t, t.insn[1].isPush(1) && t.insn[2].is(Opcode::DoublePowInt));
}

Outcome dropDoubleTimesOrDivByOne(Tail& t)
{
    const Insn &y = t.insn[1], &z = t.insn[2];
    return dropNeutralOperand(t, y.is(Opcode::DoublePush) && y.dbl() == 1.0 &&
                                     (z.is(Opcode::DoubleMul) || z.is(Opcode::DoubleDiv)));
}

Outcome dropDoublePlusOrMinusZero(Tail& t)
{
    const Insn &y = t.insn[1], &z = t.insn[2];
    return dropNeutralOperand(t, y.is(Opcode::DoublePush) && y.dbl() == 0.0 &&
                                     (z.is(Opcode::DoublePlus) || z.is(Opcode::DoubleMinus)));
}

// --- two instructions ---------------------------------------------------------

/// push k, load -> lid k.
Outcome loadOfConstantAddress(Tail& t)
{
    const Insn &k = t.insn[0], &j = t.insn[1];
    if (!(k.is(Opcode::Push) && j.is(Opcode::Load)))
        return Outcome::noMatch;
    t.program.patchOpcode(k.address, Opcode::Lid);
    t.program.cutTo(j.address);
    return Outcome::again;
}

/// push v, uminus -> push -v (wrapping); push v, not -> push !v.
Outcome foldIntegerUnary(Tail& t)
{
    const Insn &k = t.insn[0], &j = t.insn[1];
    if (!k.is(Opcode::Push))
        return Outcome::noMatch;
    const int32_t v = k.arg();
    switch (j.op) {
    case Opcode::Uminus: t.program.patch(k.address + 1, wrap(0u - u(v))); break;
    case Opcode::Not: t.program.patch(k.address + 1, v == 0 ? 1 : 0); break;
    default: return Outcome::noMatch;
    }
    t.program.cutTo(j.address);
    return Outcome::again;
}

/// push 0, plus or minus, and push 1, mult, go.
Outcome dropIntegerNeutralOperand(Tail& t)
{
    const Insn &k = t.insn[0], &j = t.insn[1];
    const bool neutral = (k.isPush(0) && (j.is(Opcode::Plus) || j.is(Opcode::Minus))) ||
                         (k.isPush(1) && j.is(Opcode::Mult));
    if (!neutral)
        return Outcome::noMatch;
    t.program.cutTo(k.address);
    return Outcome::done;
}

/// push i, array count stride -> push i*stride, plus, for an index within bounds.
Outcome constantArrayIndex(Tail& t)
{
    const Insn &k = t.insn[0], &j = t.insn[1];
    if (!(k.is(Opcode::Push) && j.is(Opcode::Array)))
        return Outcome::noMatch;
    const int32_t v = k.arg(), count = j.arg(0), stride = j.arg(1);
    if (v < 0 || v >= count)
        return Outcome::done;  // the bounds error belongs to run time
    const auto pos = k.pos();
    t.program.cutTo(k.address);
    t.program.emit(pos, Opcode::Push, wrap(u(v) * u(stride)));
    t.program.emit(pos, Opcode::Plus);
    return Outcome::done;
}

/// push v, copy -> push v, push v.
Outcome copyOfConstant(Tail& t)
{
    const Insn &k = t.insn[0], &j = t.insn[1];
    if (!(k.is(Opcode::Push) && j.is(Opcode::Copy)))
        return Outcome::noMatch;
    const int32_t v = k.arg();
    const auto pos = k.pos();
    t.program.cutTo(j.address);
    t.program.emit(pos, Opcode::Push, v);
    return Outcome::done;
}

/// push v, int2Double -> doublePush v.
Outcome int2DoubleOfConstant(Tail& t)
{
    const Insn &k = t.insn[0], &j = t.insn[1];
    if (!(k.is(Opcode::Push) && j.is(Opcode::Int2Double)))
        return Outcome::noMatch;
    const int32_t v = k.arg();
    const auto pos = k.pos();
    t.program.cutTo(k.address);
    t.program.emitDouble(pos, Opcode::DoublePush, static_cast<double>(v));
    return Outcome::done;
}

/// load, store (and their double and clock forms) -> one assignment.
Outcome loadThenStoreToAssign(Tail& t)
{
    const Insn &k = t.insn[0], &j = t.insn[1];
    const auto pos = k.pos();
    if (k.is(Opcode::Load) && j.is(Opcode::Store)) {
        t.program.cutTo(k.address);
        t.program.emit(pos, Opcode::AssignN, 1);
    } else if (k.is(Opcode::DoubleLoad) && j.is(Opcode::DoubleStore)) {
        t.program.cutTo(k.address);
        t.program.emit(pos, Opcode::DoubleAssignN, 1);
    } else if (k.is(Opcode::ClockLoad) && j.is(Opcode::ClockStore)) {
        t.program.cutTo(k.address);
        t.program.emit(pos, Opcode::ClockCopy);
    } else {
        return Outcome::noMatch;
    }
    return Outcome::done;
}

/// doublePush x, doubleNeg -> doublePush -x.
Outcome negateDoubleConstant(Tail& t)
{
    const Insn &k = t.insn[0], &j = t.insn[1];
    if (!(k.is(Opcode::DoublePush) && j.is(Opcode::DoubleNeg)))
        return Outcome::noMatch;
    const double negated = -k.dbl();
    const auto pos = k.pos();
    t.program.cutTo(k.address);
    t.program.emitDouble(pos, Opcode::DoublePush, negated);
    return Outcome::done;
}

/// loadN n, storeN n (and their double and clock forms) -> one block assignment.
Outcome blockLoadThenStoreToAssign(Tail& t)
{
    const Insn &k = t.insn[0], &j = t.insn[1];
    static constexpr std::pair<Opcode, Opcode> loadStore[] = {{Opcode::LoadN, Opcode::StoreN},
                                                              {Opcode::DoubleLoadN, Opcode::DoubleStoreN},
                                                              {Opcode::ClockLoadN, Opcode::ClockStoreN}};
    static constexpr Opcode assign[] = {Opcode::AssignN, Opcode::DoubleAssignN, Opcode::ClockCopyN};
    for (std::size_t i = 0; i < std::size(assign); ++i) {
        if (k.is(loadStore[i].first) && j.is(loadStore[i].second) && k.arg() == j.arg()) {
            t.program.patchOpcode(k.address, assign[i]);
            t.program.cutTo(j.address);
            return Outcome::done;
        }
    }
    return Outcome::noMatch;
}

/// storeI, pop -> storeIPop.
Outcome storeImmediateThenPop(Tail& t)
{
    const Insn &k = t.insn[0], &j = t.insn[1];
    if (!(k.is(Opcode::StoreI) && j.is(Opcode::Pop)))
        return Outcome::noMatch;
    t.program.patchOpcode(k.address, Opcode::StoreIPop);
    t.program.cutTo(j.address);
    return Outcome::done;
}

Outcome foldDoubleUnary(Tail& t)
{
    const Insn &k = t.insn[0], &j = t.insn[1];
    if (!k.is(Opcode::DoublePush))
        return Outcome::noMatch;
    const double x = k.dbl();
    double r = 0;
    switch (j.op) {
    case Opcode::DoubleFAbs: r = std::fabs(x); break;
    case Opcode::DoubleExp: r = std::exp(x); break;
    case Opcode::DoubleLn:
        if (x <= 0)
            foldError("ln of non-positive");
        r = std::log(x);
        break;
    case Opcode::DoubleLog:
        if (x <= 0)
            foldError("log of non-positive");
        r = std::log10(x);
        break;
    case Opcode::DoubleSqrt:
        if (x < 0)
            foldError("sqrt of negative");
        r = std::sqrt(x);
        break;
    case Opcode::DoubleSin: r = std::sin(x); break;
    case Opcode::DoubleCos: r = std::cos(x); break;
    case Opcode::DoubleCeil: r = std::ceil(x); break;
    case Opcode::DoubleFloor: r = std::floor(x); break;
    default: return Outcome::noMatch;
    }
    const auto pos = k.pos();
    t.program.cutTo(k.address);
    t.program.emitDouble(pos, Opcode::DoublePush, r);
    return Outcome::done;
}

// --- one instruction ----------------------------------------------------------

/// lid of a variable whose value is a known constant -> push of that value.
Outcome constantVariableToPush(Tail& t)
{
    const Insn& v = t.insn[0];
    if (!v.is(Opcode::Lid))
        return Outcome::noMatch;
    int32_t value;
    if (program_internal::constantVariableValue(t.program, v.arg(), value)) {
        const auto pos = v.pos();
        t.program.cutTo(v.address);
        t.program.emit(pos, Opcode::Push, value);
    }
    return Outcome::done;
}

/// A block instruction of one element -> its single form.
Outcome singleElementBlockToSingle(Tail& t)
{
    const Insn& v = t.insn[0];
    Opcode single;
    switch (v.op) {
    case Opcode::LoadN: single = Opcode::Load; break;
    case Opcode::DoubleLoadN: single = Opcode::DoubleLoad; break;
    case Opcode::ClockLoadN: single = Opcode::ClockLoad; break;
    case Opcode::StoreN: single = Opcode::Store; break;
    case Opcode::DoubleStoreN: single = Opcode::DoubleStore; break;
    case Opcode::ClockStoreN: single = Opcode::ClockStore; break;
    default: return Outcome::noMatch;
    }
    if (v.arg() != 1)
        return Outcome::noMatch;
    t.program.cutTo(v.address + 1);
    t.program.patchOpcode(v.address, single);
    return Outcome::again;
}

struct RuleRow {
    std::size_t width;  // instructions it looks at, at the end of the window
    Rule apply;
};

// Tried in this order; wider rules first.
constexpr RuleRow rules[] = {
    {4, clockConstraintOfConstants},
    {4, inlineReturnOfStateCell},
    {3, foldIntegerBinary},
    {3, foldRationalConstant},
    {3, swapConstantOperands},
    {3, variableFirstInEquality},
    {3, dropDoubleNotOfTruthValue},
    {3, storeConstantImmediate},
    {3, foldDoubleBinary},
    {3, powerWithConstantExponent},
    {3, dropPowIntByOne},
    {3, dropDoubleTimesOrDivByOne},
    {3, dropDoublePlusOrMinusZero},
    {2, loadOfConstantAddress},
    {2, foldIntegerUnary},
    {2, dropIntegerNeutralOperand},
    {2, constantArrayIndex},
    {2, copyOfConstant},
    {2, int2DoubleOfConstant},
    {2, loadThenStoreToAssign},
    {2, negateDoubleConstant},
    {2, blockLoadThenStoreToAssign},
    {2, storeImmediateThenPop},
    {2, foldDoubleUnary},
    {1, constantVariableToPush},
    {1, singleElementBlockToSingle},
};

}  // namespace

void Program::optimise()
{
    while (optimiseStep()) {
    }
}

// One pass; true to repeat, false to stop.
bool Program::optimiseStep()
{
    const std::size_t n = window.size();
    const std::size_t decoded = n < 4 ? n : 4;
    Insn last[4];
    for (std::size_t i = 0; i < decoded; ++i) {
        const uint32_t a = window[n - decoded + i];
        last[i] = Insn{this, a, static_cast<Opcode>(opcodeAt(a))};
    }
    for (const RuleRow& rule : rules) {
        if (decoded < rule.width)
            continue;
        Tail tail{*this, last + (decoded - rule.width)};
        switch (rule.apply(tail)) {
        case Outcome::noMatch: break;
        case Outcome::again: return true;
        case Outcome::done: return false;
        }
    }
    return false;
}
