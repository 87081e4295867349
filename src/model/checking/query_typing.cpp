// Typing of the query, temporal, statistical and MITL kinds.
// A query node is a formula once the operands that the query language wants
// constant, clock-valued, boolean or free of side effects are so. Where a
// query may stand is the property check's question, not this one's.
//
// Each kind has one rule in a table, the rule of its family (temporal
// operators, probabilities, simulations ...); a rule says what it concluded
// and checkQueryExpression acts on that. A new kind is a new row.
#include "model/checking/type_checker.h"
#include "model/checking/type_predicates.h"

#include <array>

namespace ZOLT {

using namespace Constants;

namespace {

/// What a rule concluded about a query node.
enum class Verdict {
    formula,  ///< the node is a formula
    noRule,   ///< no rule matched: "$Type_error" on the node
    failed,   ///< a check failed and has reported why
    kept,     ///< the node keeps the type its builder gave it
};

using Rule = Verdict (*)(TypeChecker& checker, const expression_t& expr);

Verdict formulaIf(bool matched) { return matched ? Verdict::formula : Verdict::noRule; }

bool hasType(const expression_t& e, node_kind_t kind) { return !e.empty() && e.getType().is(kind); }

/// An element of the observation list of a partial-observation query.
bool isObservation(const expression_t& e)
{
    const type_t type = e.getType();
    return type.is(FORMULA) || type.is(CONSTRAINT) || type.is(GUARD) || type.is(INVARIANT) || type.is_integral();
}

/// Reports `message` on `at` when `failed`; answers `failed`.
bool reportIf(TypeChecker& checker, bool failed, const expression_t& at, const char* message)
{
    if (failed)
        checker.handleError(at, message);
    return failed;
}

// --- Temporal operators and control ------------------------------------------

/// Over one formula. The time-optimal forms with bounds are judged by their
/// first bound.
Verdict overFormula(TypeChecker&, const expression_t& expr) { return formulaIf(isFormula(expr[0])); }

Verdict overTwoFormulas(TypeChecker&, const expression_t& expr)
{
    return formulaIf(isFormula(expr[0]) && isFormula(expr[1]));
}

/// Control under partial observation: a list of observations, then the formula.
Verdict observedControl(TypeChecker&, const expression_t& expr)
{
    const expression_t& observations = expr[0];
    if (observations.getKind() != LIST)
        return Verdict::noRule;
    for (uint32_t i = 0; i < observations.getSize(); ++i)
        if (!isObservation(observations[i]))
            return Verdict::noRule;
    return formulaIf(isFormula(expr[1]));
}

Verdict boundedControl(TypeChecker& checker, const expression_t& expr)
{
    if (reportIf(checker, expr.getSize() != 3, expr, "Bug: wrong number of arguments"))
        return Verdict::failed;
    const bool bound = checker.checkBoundClock(expr[0]);
    const bool value = checker.checkCompileTimeIntegral(expr[1]);
    if (!bound || !value)
        return Verdict::failed;
    return formulaIf(isFormula(expr[2]));
}

/// Scenarios and MITL formulas (a state condition inside an MITL atom may
/// have any type).
Verdict alwaysFormula(TypeChecker&, const expression_t&) { return Verdict::formula; }

// --- Probabilities and expectations: every operand check runs ------------------

using OperandCheck = bool (*)(TypeChecker& checker, const expression_t& operand);

/// A hypothesis test takes no explicit number of runs.
bool checkNoRunCount(TypeChecker& checker, const expression_t& runs)
{
    if (!checker.checkIntegerConstant(runs))
        return false;
    return !reportIf(checker, runs.getValue() > 0, runs, "Explicit number of runs is not supported here");
}

/// The right operand of an until (true for a plain eventually-path).
bool checkUntilOperand(TypeChecker& checker, const expression_t& operand)
{
    return checker.checkProbabilityFormula(PR_DIAMOND, operand);
}

/// The operand count the builder gives a kind, the text for another count,
/// and the check of each operand in order (none: not examined).
struct OperandChecks
{
    node_kind_t kind;
    uint32_t count;
    const char* wrongCount;
    std::array<OperandCheck, 8> checks;
};

/// The operand checks of the type checker, as rows can hold them.
template <bool (TypeChecker::*check)(const expression_t&)>
bool operandCheck(TypeChecker& checker, const expression_t& operand)
{
    return (checker.*check)(operand);
}
constexpr OperandCheck integerConstant = operandCheck<&TypeChecker::checkIntegerConstant>;
constexpr OperandCheck boundClock = operandCheck<&TypeChecker::checkBoundClock>;
constexpr OperandCheck compileTimeIntegral = operandCheck<&TypeChecker::checkCompileTimeIntegral>;
constexpr OperandCheck statePredicate = operandCheck<&TypeChecker::checkStatePredicate>;
constexpr OperandCheck probabilityBound = operandCheck<&TypeChecker::checkProbabilityBound>;
constexpr OperandCheck pathQuantifier = operandCheck<&TypeChecker::checkPathQuantifier>;
constexpr OperandCheck aggregation = operandCheck<&TypeChecker::checkAggregationOperator>;
constexpr OperandCheck monitored = operandCheck<&TypeChecker::checkMonitoredExpression>;

// Operands: the run count, the bound kind and value, then the query's own.
constexpr OperandChecks operandChecks[] = {
    {PR_BOX_GE, 5, "Bug: wrong number of arguments",
     {checkNoRunCount, boundClock, compileTimeIntegral, statePredicate, probabilityBound}},
    {PR_DIAMOND_GE, 5, "Bug: wrong number of arguments",
     {checkNoRunCount, boundClock, compileTimeIntegral, statePredicate, probabilityBound}},
    {PR_BOX, 5, "Bug: wrong number of arguments in Pr[](<>)",
     {integerConstant, boundClock, compileTimeIntegral, statePredicate, nullptr}},
    {PR_DIAMOND, 5, "Bug: wrong number of arguments in Pr[](<>)",
     {integerConstant, boundClock, compileTimeIntegral, statePredicate, checkUntilOperand}},
    // Two sides without run counts: bound kind and value, path, predicate.
    {PR_COMPARE, 8, "Bug: wrong number of arguments in Pr[]() <=> Pr[]()",
     {boundClock, compileTimeIntegral, pathQuantifier, statePredicate, boundClock, compileTimeIntegral,
      pathQuantifier, statePredicate}},
    {EXPECTATION, 5, "Bug: wrong number of arguments in E[...]()",
     {integerConstant, boundClock, compileTimeIntegral, aggregation, monitored}},
};

/// Every check runs, so that each bad operand is reported.
Verdict checkedOperands(TypeChecker& checker, const expression_t& expr)
{
    for (const OperandChecks& row : operandChecks) {
        if (row.kind != expr.getKind())
            continue;
        if (reportIf(checker, expr.getSize() != row.count, expr, row.wrongCount))
            return Verdict::failed;
        bool ok = true;
        for (uint32_t i = 0; i < row.count; ++i)
            if (row.checks[i] != nullptr)
                ok = row.checks[i](checker, expr[i]) && ok;
        return ok ? Verdict::formula : Verdict::failed;
    }
    return Verdict::noRule;
}

// --- Simulations, optimisation and bounds: the first failure ends the check ------

/// The filter and the number of accepted runs of a filtered simulation.
bool checkSimulationFilter(TypeChecker& checker, const expression_t& accepted, const expression_t& filter)
{
    if (reportIf(checker, !isIntegerConstant(accepted), accepted, "$Integer_expected"))
        return false;
    const bool boolean = isIntegral(filter) || isConstraint(filter);
    reportIf(checker, !boolean, filter, "$Boolean_expected");
    if (reportIf(checker, filter.changesAnyVariable(), filter, "$Property_must_be_side-effect_free"))
        return false;
    return boolean;
}

/// An expression a simulation records.
bool checkObserved(TypeChecker& checker, const expression_t& observed)
{
    const bool recordable = isIntegral(observed) || isClock(observed) || isRealValued(observed) ||
                            hasType(observed, SUM_DYNAMIC_TYPE) || isConstraint(observed) ||
                            hasType(observed, STRUCT) || hasType(observed, ARRAY);
    if (reportIf(checker, !recordable, observed, "$Integer_or_clock_expected"))
        return false;
    return !reportIf(checker, observed.changesAnyVariable(), observed, "$Property_must_be_side-effect_free");
}

/// Operands: the run count, the bound kind and value, the recorded
/// expressions, and for a filtered one the filter and the accepted runs.
Verdict simulation(TypeChecker& checker, const expression_t& expr)
{
    const uint32_t size = expr.getSize();
    const bool filtered = expr.getKind() == SIMULATE_FILTERED;
    if (reportIf(checker, size < 3, expr, "Bug: wrong number of arguments") ||
        reportIf(checker, !isIntegerConstant(expr[0]), expr[0], "$Integer_expected") ||
        reportIf(checker, !isIntegerConstant(expr[1]) && !isClock(expr[1]), expr[1], "$Clock_expected") ||
        reportIf(checker, !checker.isCompileTimeComputable(expr[2]), expr[2],
                 "$Must_be_computable_at_compile_time") ||
        reportIf(checker, !isIntegral(expr[2]), expr[2], "$Integer_expected"))
        return Verdict::failed;
    if (filtered && (reportIf(checker, size < 5, expr, "Bug: wrong number of arguments") ||
                     !checkSimulationFilter(checker, expr[size - 1], expr[size - 2])))
        return Verdict::failed;
    const uint32_t observedEnd = filtered ? size - 2 : size;
    for (uint32_t i = 3; i < observedEnd; ++i)
        if (!checkObserved(checker, expr[i]))
            return Verdict::failed;
    return Verdict::formula;
}

/// minE and maxE: bound kind and value, goal, price, then the feature lists.
Verdict optimisation(TypeChecker& checker, const expression_t& expr)
{
    const bool bound = isIntegerConstant(expr[0]) || isClock(expr[0]);
    reportIf(checker, !bound, expr[0], "$Clock_expected");
    if (reportIf(checker, !checker.isCompileTimeComputable(expr[1]), expr[1],
                 "$Must_be_computable_at_compile_time") ||
        !bound)
        return Verdict::failed;
    const bool goal = isFormula(expr[2]);
    for (uint32_t i = 3; i < expr.getSize(); ++i)
        if (reportIf(checker, expr[i].changesAnyVariable(), expr[i], "$Property_must_be_side-effect_free"))
            return Verdict::failed;
    return formulaIf(goal);
}

/// sup, inf and bounds: the condition, then the list of observed expressions.
Verdict observedBounds(TypeChecker& checker, const expression_t& expr)
{
    const expression_t& condition = expr[0];
    if (reportIf(checker, !isIntegral(condition) && !isConstraint(condition), condition, "$Boolean_expected"))
        return Verdict::failed;
    const expression_t& list = expr[1];
    if (list.getKind() != LIST)
        return Verdict::noRule;
    for (uint32_t i = 0; i < list.getSize(); ++i) {
        const expression_t& observed = list[i];
        const bool failed =
            isIntegral(observed)
                ? reportIf(checker, observed.changesAnyVariable(), observed, "$Expression_must_be_side-effect_free")
                : reportIf(checker, !isClock(observed), observed, "$Type_error");
        if (failed)
            return Verdict::failed;
    }
    return Verdict::formula;
}

/// The rule of every kind; kinds without one keep the type their builder gave
/// them (the dynamic-process kinds are typed with the dynamic checks).
constexpr int32_t kindCount = SUM_DYNAMIC_TYPE + 1;

constexpr std::array<Rule, kindCount> makeRules()
{
    struct Row
    {
        node_kind_t kind;
        Rule rule;
    };
    constexpr Row rows[] = {
        // Temporal operators and control
        {EF, overFormula}, {EG, overFormula}, {AF, overFormula}, {AG, overFormula}, {PMAX, overFormula},
        {CONTROL, overFormula}, {CONTROL_EF, overFormula}, {CONTROL_T1, overFormula}, {CONTROL_T2, overFormula},
        {CONTROL_T3, overFormula},
        {LEADS_TO, overTwoFormulas}, {A_UNTIL, overTwoFormulas}, {A_WEAK_UNTIL, overTwoFormulas},
        {A_BUCHI, overTwoFormulas}, {OBSERVER_PROPERTY, overTwoFormulas},
        {PO_CONTROL, observedControl}, {CONTROL_BOUNDED, boundedControl}, {SCENARIO, alwaysFormula},

        // Probabilities and expectations
        {PR_BOX_GE, checkedOperands}, {PR_DIAMOND_GE, checkedOperands}, {PR_BOX, checkedOperands},
        {PR_DIAMOND, checkedOperands}, {PR_COMPARE, checkedOperands}, {EXPECTATION, checkedOperands},

        // Simulations, learning queries and bounds
        {SIMULATE, simulation}, {SIMULATE_FILTERED, simulation},
        {MIN_EXP, optimisation}, {MAX_EXP, optimisation},
        {SUP, observedBounds}, {INF, observedBounds}, {BOUNDS, observedBounds},

        // MITL
        {MITL_FORMULA, alwaysFormula}, {MITL_RELEASE, alwaysFormula}, {MITL_UNTIL, alwaysFormula},
        {MITL_AND, alwaysFormula}, {MITL_OR, alwaysFormula}, {MITL_NEXT, alwaysFormula}, {MITL_ATOM, alwaysFormula},
    };
    std::array<Rule, kindCount> table{};
    for (const Row& row : rows)
        table[row.kind] = row.rule;
    return table;
}

constexpr std::array<Rule, kindCount> rules = makeRules();

}  // namespace

bool TypeChecker::checkQueryExpression(expression_t& expr)
{
    const node_kind_t kind = expr.getKind();
    const Rule rule = kind >= 0 && kind < kindCount ? rules[kind] : nullptr;
    switch (rule == nullptr ? Verdict::kept : rule(*this, expr)) {
    case Verdict::formula: expr.setType(type_t::createPrimitive(FORMULA)); return true;
    case Verdict::noRule: handleError(expr, "$Type_error"); return false;
    case Verdict::failed: return false;
    case Verdict::kept: return true;
    }
    return false;
}

}  // namespace ZOLT
