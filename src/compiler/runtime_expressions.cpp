// Runtime expressions and formulas: a model expression becomes a program
// expression over its own code range (or an interned constant, or the
// System's variable); a formula becomes a tree of clock constraints,
// conjunctions and disjunctions whose clock-free parts are program
// expressions. The dynamic quantifiers bind their iterator through the
// binding map while their body is compiled.

#include "compiler/compiler_settings.h"
#include "compiler/program.h"
#include "compiler/program_expression.h"
#include "compiler/symbol.h"
#include "compiler/system_compiler.h"
#include "model/document/document.h"
#include "model/document/template.h"
#include "runtime/access_analysis.h"
#include "runtime/clock_expressions.h"
#include "runtime/errors.h"
#include "runtime/expressions.h"
#include "runtime/location.h"
#include "runtime/system.h"
#include "runtime/variable.h"

#include <limits>

using namespace ZOLT::Constants;
using ZOLT::expression_t;
using ZOLT::position_t;
using ZOLT::type_t;

namespace {
// Turns model expressions into runtime objects in two layers. Expressions are emitted as code
// ranges ending in a halt and wrapped by makeProgramExpression; formulas are walked recursively,
// and a part with a plain value type drops to the expression layer as a whole. Comparisons that
// involve clocks are rewritten to the form first - second < or <= bound, each part compiled as its
// own expression. All of it appends to one shared program, so a range has to be finished before
// another one starts.
constexpr int32_t maxClockBound = 1073741822;

// Types whose formulas need no clock tree: buildFormula compiles them as one code range, even when
// the top node is a conjunction or a comparison.
bool isPlainValueType(const type_t& t)
{
    return t.is(INT) || t.is(BOOL) || t.is(PROCESS_VAR) || t.is(LOCATION) || t.is(LOCATION_EXPR);
}

/// a op b as first - second op bound: numbers move into the bound (negated
/// on the left side), clocks become the first (left) or second (right) clock.
struct Split {
    // A part left empty counts as zero; compileComparison puts the constant 0 in its place.
    expression_t first;
    expression_t second;
    expression_t bound;
};

// Called once for the left side with `positive` true and once for the right side with false, both
// times on the same Split, so numbers from both sides gather in one bound. For x - 3 < 7 the 3
// arrives negative and starts the bound as 3, then the 7 makes it 3 + 7, giving x < 10.
void splitTerms(Split& out, const expression_t& e, bool positive)
{
    if (e.getKind() == PLUS) {
        splitTerms(out, e[0], positive);
        splitTerms(out, e[1], positive);
    } else if (e.getKind() == MINUS) {
        splitTerms(out, e[0], positive);
        // The right operand of a minus flips the sign, so in a - (b - c) the term c counts as
        // positive again.
        splitTerms(out, e[1], !positive);
    } else if (e.getType().is(INT) || e.getType().is(DOUBLE)) {
        // The combined node is a double when either part is, else it takes
        // the type of the term added last.
        const type_t t = !out.bound.empty() && out.bound.getType().is(DOUBLE) ? out.bound.getType() : e.getType();
        // The bound sits on the far side of the comparison, so a positive number enters it
        // negated: x + 3 <= y gives first x, second y and bound -3.
        if (out.bound.empty())
            out.bound = positive ? expression_t::createUnary(UNARY_MINUS, e, position_t{}, t) : e;
        else
            out.bound = expression_t::createBinary(positive ? MINUS : PLUS, out.bound, e, position_t{}, t);
    } else if (e.getType().is(STRING)) {
        // no part of the constraint
    } else if (positive) {
        out.first = e;
    } else {
        out.second = e;
    }
}

/// The value of e changes only when a transition writes what it reads: it
/// reads no clock, directly or through a function of the model, and draws no
/// random number. External functions and members of processes may do
/// anything.
bool holdsStill(const expression_t& e, const SystemCompiler& compiler, const IntervalSet& clockIds)
{
    if (e.empty())
        return true;
    const auto k = e.getKind();
    // The test relies on the random functions lying next to each other in the enumeration; a new
    // one placed outside this span would count as still.
    if ((k >= FN_RANDOM && k <= FN_RANDOM_WEIBULL) || k == FUNCALL_EXT)
        return false;
    if (k == FUNCALL) {
        if (e[0].getKind() == DOT || e[0].getSymbol() == ZOLT::symbol_t{})
            return false;
        // Functions that read and write nothing have no record.
        const FunctionRecord* f = compiler.findFunction(e[0].getSymbol().getName());
        // The function's recorded reads stand in for its body, which is not walked here. Its
        // arguments are checked by the loop below.
        if (f != nullptr && !intersectSets(f->reads, clockIds).empty())
            return false;
    }
    for (uint32_t i = 0; i < e.getSize(); ++i) {
        if (!holdsStill(e[i], compiler, clockIds))
            return false;
    }
    return true;
}

}  // namespace

std::shared_ptr<Expression> SystemCompiler::compileExpression(const expression_t& e, bool asDouble)
{
    std::shared_ptr<Expression> result = buildExpression(e, asDouble);
    stampPosition(*result, e.getPosition());
    return result;
}

std::shared_ptr<Expression> SystemCompiler::buildExpression(const expression_t& e, bool asDouble)
{
    // Taken before anything is emitted, since the label is where the new range begins. The dynamic
    // quantifiers return without using it, because their body gets ranges of its own.
    const uint32_t start = program->label();
    const auto kind = e.getKind();
    if (kind == FOREACH_DYNAMIC || kind == SUM_DYNAMIC) {
        const bool foreach = kind == FOREACH_DYNAMIC;
        Variable* iterator =
            system->addStateVariable(foreach ? "FOREACH" : "SUM", -1, std::numeric_limits<int32_t>::max(), -1, true)
                .get();
        const ZOLT::template_t* templ = document->getDynamicTemplate(e[1].getSymbol().getName());
        if (!templ)
            throw Bug(messages::templateMissingTemp);
        std::shared_ptr<Expression> body;
        {
            // The iterator's name resolves to the new variable just while this binding lives, so
            // the body has to be compiled inside the block.
            ScopedBinding binding(*this, e[0].getSymbol().getName(), iterator, templ);
            const type_t bt = e[2].getType();
            // A sum's body always goes through the formula path. A foreach body does so when it is
            // a guard, an invariant or integral; otherwise it is compiled as a double.
            if (!foreach || bt.is(GUARD) || bt.is(INVARIANT) || bt.is_integral())
                body = std::make_shared<ValueClockExpr>(compileFormula(e[2], nullptr));
            else
                body = compileExpression(e[2], true);
        }
        if (foreach)
            return std::make_shared<ForeachExpr>(e[2].str(), iterator, templ->dynamicIndex, body);
        auto sum = std::make_shared<DynamicSumExpression>(body, iterator);
        sum->setClockBased(true);
        return sum;
    }

    if (asDouble) {
        compileDouble(e, true);
        program->emit(e.getPosition(), Opcode::DoubleRet);
    } else {
        compileValue(e);
    }
    program->emit(e.getPosition(), Opcode::Halt);
    // Both sources are needed: a bare variable shows up as a possible cell, not as a read through
    // an operator. ProgramExpression calls itself constant when its reads are empty, so a missed
    // cell would make a changing expression look constant.
    IntervalSet reads = analyser->getPossibleCells(e);
    IntervalSet more;
    analyser->collectReads(e, more);
    mergeIntervals(reads, more);
    IntervalSet writes;
    analyser->collectWrites(e, writes);
    if (settings.compileOnly)
        expressionLines.push_back(formatExpressionLine(start, reads, writes, e.str()));
    return makeProgramExpression(*program, start, std::move(reads), std::move(writes));
}

std::shared_ptr<Expression> SystemCompiler::compileFormula(const expression_t& f,
                                                           const std::shared_ptr<Expression>& deadlock)
{
    std::shared_ptr<Expression> result = buildFormula(f, deadlock);
    // The result is null when the formula is a bare deadlock and the caller passed no deadlock
    // expression.
    if (result)
        stampPosition(*result, f.getPosition());
    return result;
}

std::shared_ptr<Expression> SystemCompiler::buildFormula(const expression_t& f,
                                                         const std::shared_ptr<Expression>& deadlock)
{
    // Tested before the kind, so the cases below see just formulas that are not plain values, such
    // as those over clocks.
    if (isPlainValueType(f.getType()))
        return compileExpression(f, false);
    switch (f.getKind()) {
    case AND: {
        // The right operand is compiled first, which puts its code ahead of the left one's in the
        // program; the tree still keeps left before right.
        auto right = compileFormula(f[1], deadlock);
        auto left = compileFormula(f[0], deadlock);
        return conjoinClockExprs(left, right);
    }
    case OR: {
        auto right = compileFormula(f[1], deadlock);
        auto left = compileFormula(f[0], deadlock);
        return std::make_shared<OrExpr>(left, right);
    }
    case LT: case LE: case EQ: case NEQ: case GE: case GT: {
        auto result = compileComparison(f);
        stampPosition(*result, f.getPosition());
        return result;
    }
    case NOT: return compileFormula(f[0], deadlock)->negate();
    case FORALL: case EXISTS: case SUM: {
        const auto [lo, hi] = f[0].getSymbol().getType().getRange();
        const int32_t lower = evaluateConstant(lo);
        const int32_t upper = evaluateConstant(hi);
        // An empty range gives the neutral value: 1 (true) for forall, 0 for exists and for sum.
        if (upper < lower)
            return makeConstantExpression(f.getKind() == FORALL ? 1 : 0);
        const ZOLT::symbol_t bound = f[0].getSymbol();
        if (f.getKind() == SUM) {
            auto sum = std::make_shared<SumExpr>();
            // The counter is 64 bits wide so that the loop ends when upper is the largest int32_t;
            // a 32-bit counter would overflow on the last increment.
            for (int64_t v = lower; v <= upper; ++v)
                sum->addTerm(compileFormula(substituteConstant(f[1], bound, static_cast<int32_t>(v)), deadlock));
            return sum;
        }
        // The quantifier is unrolled, one compiled copy of the body per value. The first copy
        // seeds the chain, so a range 0..2 gives ((b0 and b1) and b2) for forall.
        std::shared_ptr<Expression> acc = compileFormula(substituteConstant(f[1], bound, lower), deadlock);
        for (int64_t v = static_cast<int64_t>(lower) + 1; v <= upper; ++v) {
            auto term = compileFormula(substituteConstant(f[1], bound, static_cast<int32_t>(v)), deadlock);
            acc = f.getKind() == FORALL ? conjoinClockExprs(acc, term) : std::make_shared<OrExpr>(acc, term);
        }
        return acc;
    }
    case DEADLOCK: return deadlock;
    default: throw Bug("Operation %1% not supported.", static_cast<uint64_t>(f.getKind()));
    }
}

std::shared_ptr<Expression> SystemCompiler::compileComparison(const expression_t& c)
{
    const position_t pos = c.getPosition();
    const expression_t& a = c[0];
    const expression_t& b = c[1];
    // An equation such as x' == 2 is not a test. Its clock and rate are handed to the current
    // location, and the formula itself becomes the constant 1, which leaves a surrounding
    // conjunction's truth unchanged. For a cost rate nothing is recorded here.
    if (c.getKind() == EQ && c.getType().is(RATE_INVARIANT)) {
        if (!c.getType().is(COST)) {
            const bool leftRate = a.getType().getKind() == RATE || a.getKind() == RATE;
            const expression_t clock = leftRate ? a[0] : b[0];
            const expression_t rate = leftRate ? b : a;
            // A rate equation outside a location invariant has nowhere to go.
            if (!currentLocation)
                throw CompileError(messages::cannotBuildExpression, pos);
            auto compiledClock = compileExpression(clock, false);
            auto compiledRate = compileExpression(rate, true);
            currentLocation->addRate(compiledClock, compiledRate);
            if (rate.usesFP() || rate.usesClock() || rate.usesHybrid())
                system->fpClockRates = true;
        }
        return makeConstantExpression(1);
    }
    if (c.getKind() == EQ) {
        // One difference bound cannot express equality, so x == 5 becomes x <= 5 and x >= 5. The
        // new nodes keep the type of the comparison, so buildFormula dispatches them by kind as it
        // did the original.
        const expression_t both = expression_t::createBinary(
            AND, expression_t::createBinary(LE, a, b, pos, c.getType()),
            expression_t::createBinary(GE, a, b, pos, c.getType()), pos, c.getType());
        return compileFormula(both, nullptr);
    }
    if (c.getKind() == NEQ) {
        // A disequality splits the same way, but into a disjunction: x != 5 becomes x < 5 or x >
        // 5.
        const expression_t either = expression_t::createBinary(
            OR, expression_t::createBinary(LT, a, b, pos, c.getType()),
            expression_t::createBinary(GT, a, b, pos, c.getType()), pos, c.getType());
        return compileFormula(either, nullptr);
    }
    const auto kind = c.getKind();
    if (kind != LT && kind != LE && kind != GE && kind != GT)
        throw Bug("Cannot normalise constraint of this kind");

    Split split;
    splitTerms(split, a, true);
    splitTerms(split, b, false);
    expression_t first = split.first;
    expression_t second = split.second;
    expression_t bound = split.bound;
    const bool strict = kind == LT || kind == GT;
    // Lower bounds are turned into upper bounds by negating both sides: x - y > 3 becomes y - x <
    // -3. Strictness is unaffected by the swap.
    if (kind == GE || kind == GT) {
        std::swap(first, second);
        if (!bound.empty())
            bound = expression_t::createUnary(UNARY_MINUS, bound, bound.getPosition(), bound.getType());
    }

    IntervalSet reads, firstSet, secondSet;
    std::shared_ptr<Expression> i, j;
    if (!first.empty()) {
        firstSet = analyser->getPossibleCells(first);
        analyser->collectReads(first, reads);
        mergeIntervals(reads, firstSet);
        i = compileExpression(first, false);
    } else {
        // With no clock on this side the constant 0 takes its place, so x < 5 is held as x - 0 < 5
        // and x >= 5 as 0 - x <= -5.
        i = makeConstantExpression(0);
    }
    if (!second.empty()) {
        secondSet = analyser->getPossibleCells(second);
        analyser->collectReads(second, reads);
        mergeIntervals(reads, secondSet);
        j = compileExpression(second, false);
    } else {
        j = makeConstantExpression(0);
    }
    std::shared_ptr<Expression> boundExpr;
    int32_t lo = 0, hi = 0;
    // No numeric term on either side, as in x < y, means x - y < 0; lo and hi stay 0.
    if (bound.empty()) {
        boundExpr = makeConstantExpression(0);
    } else if (bound.getType().is(DOUBLE)) {
        // A double bound leaves here, so the integer range check and the read sets gathered above
        // do not apply to it.
        boundExpr = compileExpression(bound, true);
        // A bound that keeps its value while time passes lets the constraint
        // be solved for the delay like an integer one.
        const bool still =
            !bound.usesClock() && !bound.usesHybrid() && holdsStill(bound, *this, system->clockIds);
        return std::make_shared<DoubleClockExpr>(i, j, boundExpr, strict, false, still);
    } else {
        boundExpr = compileExpression(bound, false);
        const auto range = analyser->getRange(bound);
        lo = range.lower;
        hi = range.upper;
        // A bare variable or array cell is read as a cell, not through an operator.
        mergeIntervals(reads, analyser->getPossibleCells(bound));
        analyser->collectReads(bound, reads);
        // The check uses the analysed range of the bound, not a value from a run. A bound that may
        // lie anywhere in 0..2000000000 is rejected at compile time, even if the model keeps it
        // small.
        if (lo < -maxClockBound || hi > maxClockBound)
            throw CompileError(messages::outOfRangeClockConstraint, pos);
    }
    return std::make_shared<ClockExpr>(ClockExprRecord(i, j, boundExpr, strict, system->intersectIntervals(firstSet),
                                                       system->intersectIntervals(secondSet), lo, hi,
                                                       std::move(reads)));
}
