// Statistical, strategy-file and scenario queries. The parser has pushed the
// operands (a statistical bound is three entries: the bound kind, the bound
// value and the run count, -1 when none was given); each operation names them
// in the record of its family (query_operands.h), which makes the node that the
// type checker and the statistical and game checkers read.

#include <variant>

#include "model/builders/expression_builder.h"
#include "model/builders/query_operands.h"
#include "model/document/document.h"
#include "model/document/model_errors.h"

namespace ZOLT {

using namespace Constants;

namespace {

/// Whether a run count was written: anything but the int constant -1.
bool runCountGiven(const expression_t& count)
{
    if (count.empty() || count.getKind() != CONSTANT)
        return true;
    try {
        return count.getValue() != -1;
    } catch (const std::bad_variant_access&) {
        return true;
    }
}

/// Feature lists given by the query (not the two true constants of a query
/// without them) are typed as lists.
void typeFeatureLists(expression_t& first, expression_t& second, position_t pos)
{
    if (!first.isTrue() && !second.isTrue()) {
        first.setType(type_t::createPrimitive(LIST, pos));
        second.setType(type_t::createPrimitive(LIST, pos));
    }
}

}  // namespace

void ExpressionBuilder::expr_proba_qualitative(int32_t path, int32_t cmp, double p)
{
    // Pr[..]([] f) <= p is kept as Pr[..](<> !f) >= 1 - p, and the reverse.
    std::vector<expression_t> op = popExpressionList(4);  // bound kind, bound value, runs, formula
    ProbabilityOperands operands{.runs = op[2], .bound = {op[0], op[1]}, .formula = op[3], .last = {}};
    node_kind_t kind = path == BOX_MARK ? PR_BOX_GE : PR_DIAMOND_GE;
    if (cmp == LE) {
        operands.formula = expression_t::createUnary(NOT, operands.formula, currentPosition());
        p = 1.0 - p;
        kind = path == BOX_MARK ? PR_DIAMOND_GE : PR_BOX_GE;
    }
    operands.last = expression_t::createDouble(currentPosition(), p);
    push(probabilityQuery(kind, operands, currentPosition()));
}

void ExpressionBuilder::expr_proba_quantitative(int32_t path)
{
    // The second operand is the goal of an until (path A_UNTIL), the parser's
    // true for a plain path. A plain path keeps no second formula (the empty
    // handle), so that an until whose goal is true is still told from Pr(<> a).
    std::vector<expression_t> op = popExpressionList(5);  // bound kind, bound value, runs, formula, second
    const ProbabilityOperands operands{
        .runs = op[2], .bound = {op[0], op[1]}, .formula = op[3], .last = path == A_UNTIL ? op[4] : expression_t()};
    push(probabilityQuery(path == BOX_MARK ? PR_BOX : PR_DIAMOND, operands, currentPosition()));
}

void ExpressionBuilder::expr_proba_compare(int32_t path1, int32_t path2)
{
    const size_t size = expressions.size();
    if (size >= 8 && (runCountGiven(expressions[size - 6]) || runCountGiven(expressions[size - 2])))
        throw TypeException("The number of runs is not supported in probability comparison");
    // Per side: bound kind, bound value, runs (refused above when given), formula.
    std::vector<expression_t> op = popExpressionList(8);
    const ComparisonOperands operands{
        .first = {.bound = {op[0], op[1]}, .path = makeConstant(path1), .formula = op[3]},
        .second = {.bound = {op[4], op[5]}, .path = makeConstant(path2), .formula = op[7]}};
    push(comparisonQuery(operands, currentPosition()));
}

void ExpressionBuilder::expr_proba_expected(const char* name)
{
    const std::string aggregation = name != nullptr ? name : "";
    int32_t value = 0;
    if (aggregation == "min")
        value = 0;
    else if (aggregation == "max")
        value = 1;
    else
        throw TypeException("min or max expected");
    std::vector<expression_t> op = popExpressionList(4);  // bound kind, bound value, runs, expression
    const ExpectationOperands operands{
        .runs = op[2], .bound = {op[0], op[1]}, .maximise = makeConstant(value), .value = op[3]};
    push(expectationQuery(operands, currentPosition()));
}

void ExpressionBuilder::expr_simulate(int32_t n, bool filtered, int32_t accepted)
{
    const size_t observed = n < 0 ? 0 : static_cast<size_t>(n);
    // Bound kind, bound value, runs, the recorded expressions, the filter when filtered.
    std::vector<expression_t> op = popExpressionList(observed + (filtered ? 1 : 0) + 3);
    SimulationOperands operands{.runs = op[2], .bound = {op[0], op[1]}, .recorded = {}, .filter = {}, .acceptLimit = {}};
    // Without a run count a simulation runs once.
    const expression_t& runs = operands.runs;
    if (!runs.empty() && runs.getKind() == CONSTANT && runs.getType().is(INT) && runs.getValue() < 0)
        operands.runs = makeConstant(1);
    operands.recorded.assign(op.begin() + 3, op.begin() + 3 + static_cast<std::ptrdiff_t>(observed));
    if (filtered) {
        operands.filter = op.back();
        operands.acceptLimit = makeConstant(accepted);
    }
    push(simulationQuery(operands, filtered, currentPosition()));
}

void ExpressionBuilder::expr_optimize_exp(int32_t kind, int32_t priceType, int32_t path)
{
    if (path != DIAMOND_MARK)
        handleError(TypeException("$Wrong_path_quantifier"));

    // The price of minE(c) lies below the bound; the others take five entries.
    std::vector<expression_t> op = popExpressionList(priceType == 1 ? 6 : 5);
    const size_t base = priceType == 1 ? 1 : 0;
    expression_t boundKind = op[base];
    expression_t boundValue = op[base + 1];
    expression_t list1 = op[base + 2];
    expression_t list2 = op[base + 3];
    expression_t goal = op[base + 4];
    typeFeatureLists(list1, list2, currentPosition());

    expression_t price;
    switch (priceType) {
    case 0: price = makeConstant(1); break;  // minPr, maxPr: the goal's probability
    case 1: price = op[0]; break;
    case 2: price = goal; break;
    default: handleError(TypeException("$Unknown_price_type")); break;
    }
    // The objective: 0 the price's expected value, 1 the goal's probability
    // (minPr and maxPr), which the learner optimises by itself.
    const int32_t objective = priceType == 0 ? 1 : 0;
    const LearningOperands operands{.bound = {boundKind, boundValue},
                                    .target = goal,
                                    .price = price,
                                    .objective = makeConstant(objective),
                                    .states = list1,
                                    .points = list2};
    push(learningQuery(static_cast<node_kind_t>(kind), operands, currentPosition()));
}

void ExpressionBuilder::expr_load_strategy()
{
    std::vector<expression_t> op = popExpressionList(3);  // list 1, list 2, file name
    LoadStrategyOperands operands{.file = op[2], .states = op[0], .points = op[1]};
    typeFeatureLists(operands.states, operands.points, currentPosition());
    push(loadStrategyQuery(operands, currentPosition()));
}

void ExpressionBuilder::expr_save_strategy(const char* name)
{
    expression_t strategy = makeString(name);
    expression_t& top = topExpression();
    top = saveStrategyQuery({.file = top, .strategy = std::move(strategy)}, currentPosition());
}

void ExpressionBuilder::expr_scenario(const char* name)
{
    // An unknown name is the scenario check's to report.
    symbol_t symbol;
    resolve(name != nullptr ? name : "", symbol);
    push(expression_t::createUnary(SCENARIO, expression_t::createIdentifier(symbol, position_t::unknown()),
                                   currentPosition()));
}

expression_t ExpressionBuilder::makeObserverProperty()
{
    symbol_t observer;
    resolve(document.observerName, observer);
    auto location = [&](const std::string& name) {
        expression_t process = expression_t::createIdentifier(observer, position_t::unknown());
        const auto index = process.getType().findIndexOf(name);
        return expression_t::createDot(process, index ? static_cast<int32_t>(*index) : -1, currentPosition(),
                                       type_t::createPrimitive(BOOL, position_t::unknown()));
    };
    expression_t lmin = location("lmin");
    expression_t lmax = location("lmax");
    return expression_t::createBinary(OBSERVER_PROPERTY, std::move(lmin), std::move(lmax), currentPosition());
}

}  // namespace ZOLT
