#pragma once
// The operands of a recorded query's top node, by name. The property builders
// lay a query out by its kind (PropInfo::type); whoever analyses a query reads
// it through these records, so that the layout is written down in one place.
// Every reader takes the query's top node (PropInfo::expression) of a kind it
// names; an operand the layout leaves out is an empty expression. Where a
// builder makes the node itself (not the grammar's plain operators), it makes
// it from the same record through the maker beside the reader.
// Readers allocate nothing except simulationOperands' list; makers allocate the
// node. Nothing throws.

#include "model/document/expression.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace ZOLT {

/// A bound on a run: `on` is the constant 0 (steps), another constant (time)
/// or a clock expression (that clock); `limit` is the bound's value.
struct RunBoundOperands {
    expression_t on;
    expression_t limit;
};

/// A[] p, E<> p, E[] p, A<> p and an MITL formula.
struct FormulaOperands {
    expression_t formula;
};
inline FormulaOperands formulaOperands(const expression_t& query) { return {query[0]}; }

/// p --> q, and a sequence chart once its observer is composed (the observer
/// in lmin leads to the observer in lmax).
struct LeadsToOperands {
    expression_t premise;
    expression_t conclusion;
};
inline LeadsToOperands leadsToOperands(const expression_t& query) { return {query[0], query[1]}; }

/// Pr[bound; runs](path) and its hypothesis tests: `last` is the threshold
/// of a test, the goal of an until estimate (`formula` U `last`), or empty.
struct ProbabilityOperands {
    expression_t runs;
    RunBoundOperands bound;
    expression_t formula;
    expression_t last;
};
inline ProbabilityOperands probabilityOperands(const expression_t& query)
{
    return {query[0], {query[1], query[2]}, query[3], query[4]};
}
/// The node of `kind` (PR_BOX_GE, PR_DIAMOND_GE, PR_BOX or PR_DIAMOND).
inline expression_t probabilityQuery(Constants::node_kind_t kind, const ProbabilityOperands& o, position_t pos)
{
    return expression_t::createNary(kind, {o.runs, o.bound.on, o.bound.limit, o.formula, o.last}, pos);
}

/// One side of Pr[..](..) op Pr[..](..): `path` is the box or diamond mark.
struct ComparisonSide {
    RunBoundOperands bound;
    expression_t path;
    expression_t formula;
};
struct ComparisonOperands {
    ComparisonSide first;
    ComparisonSide second;
};
inline ComparisonOperands comparisonOperands(const expression_t& query)
{
    return {{{query[0], query[1]}, query[2], query[3]}, {{query[4], query[5]}, query[6], query[7]}};
}
/// The PR_COMPARE node.
inline expression_t comparisonQuery(const ComparisonOperands& o, position_t pos)
{
    return expression_t::createNary(Constants::PR_COMPARE,
                                    {o.first.bound.on, o.first.bound.limit, o.first.path, o.first.formula,
                                     o.second.bound.on, o.second.bound.limit, o.second.path, o.second.formula},
                                    pos);
}

/// E[bound; runs](max: value) or (min: value); `maximise` is a constant.
struct ExpectationOperands {
    expression_t runs;
    RunBoundOperands bound;
    expression_t maximise;
    expression_t value;
};
inline ExpectationOperands expectationOperands(const expression_t& query)
{
    return {query[0], {query[1], query[2]}, query[3], query[4]};
}
/// The EXPECTATION node.
inline expression_t expectationQuery(const ExpectationOperands& o, position_t pos)
{
    return expression_t::createNary(Constants::EXPECTATION, {o.runs, o.bound.on, o.bound.limit, o.maximise, o.value},
                                    pos);
}

/// simulate[bound; runs]{recorded..}; when filtered, also the filter formula
/// and the number of accepted runs to reach (both empty otherwise).
struct SimulationOperands {
    expression_t runs;
    RunBoundOperands bound;
    std::vector<expression_t> recorded;
    expression_t filter;
    expression_t acceptLimit;
};
inline SimulationOperands simulationOperands(const expression_t& query, bool filtered)
{
    SimulationOperands operands{query[0], {query[1], query[2]}, {}, {}, {}};
    uint32_t n = query.getSize();
    if (filtered) {
        operands.filter = query[n - 2];
        operands.acceptLimit = query[n - 1];
        n -= 2;
    }
    for (uint32_t j = 3; j < n; ++j) operands.recorded.push_back(query[j]);
    return operands;
}
/// The SIMULATE node, or SIMULATE_FILTERED when `filtered`.
inline expression_t simulationQuery(const SimulationOperands& o, bool filtered, position_t pos)
{
    std::vector<expression_t> children{o.runs, o.bound.on, o.bound.limit};
    children.insert(children.end(), o.recorded.begin(), o.recorded.end());
    if (filtered) {
        children.push_back(o.filter);
        children.push_back(o.acceptLimit);
    }
    return expression_t::createNary(filtered ? Constants::SIMULATE_FILTERED : Constants::SIMULATE,
                                    std::move(children), pos);
}

/// sup{condition}: list, inf{..}: list and bounds{..}: list.
struct BoundsOperands {
    expression_t condition;
    expression_t list;
};
inline BoundsOperands boundsOperands(const expression_t& query) { return {query[0], query[1]}; }

// ---- Games ---------------------------------------------------------------

/// The objective of a game: A<> goal, A[] keep, A[ keep U goal ] and
/// A[ keep W goal ] (AF, AG, A_UNTIL and A_WEAK_UNTIL nodes), and the Büchi
/// objectives: A[] A<> goal is kept as its A<> goal, A[] (keep && A<> goal) as
/// an A_BUCHI node. `keep` must hold (until the goal, if any); `goal` is to be
/// reached. Either is empty where the objective has none.
struct ObjectiveOperands {
    expression_t keep;
    expression_t goal;
};
inline ObjectiveOperands objectiveOperands(const expression_t& objective)
{
    switch (objective.getKind()) {
    case Constants::AF: return {{}, objective[0]};
    case Constants::AG: return {objective[0], {}};
    default: return {objective[0], objective[1]};  // until, weak until, Büchi with a kept formula
    }
}
/// The A_BUCHI node of A[] (keep && A<> goal).
inline expression_t buchiObjective(const ObjectiveOperands& o, position_t pos, type_t type)
{
    return expression_t::createBinary(Constants::A_BUCHI, o.keep, o.goal, pos, std::move(type));
}

/// control: objective and E<> control: objective (CONTROL, CONTROL_EF); a
/// query of either is recorded as its objective alone.
struct ControlOperands {
    expression_t objective;
};
inline ControlOperands controlOperands(const expression_t& query) { return {query[0]}; }

/// control_t*(bound, estimate): objective (CONTROL_T3), control_t*(estimate):
/// objective (CONTROL_T2) and control_t*: objective (CONTROL_T1), which is
/// recorded as its objective alone (read here as any other node: the whole
/// node is the objective). `bound` and `estimate` are empty where not written.
struct TimeOptimalOperands {
    expression_t bound;
    expression_t estimate;
    expression_t objective;
};
inline TimeOptimalOperands timeOptimalOperands(const expression_t& query)
{
    switch (query.getKind()) {
    case Constants::CONTROL_T3: return {query[0], query[1], query[2]};
    case Constants::CONTROL_T2: return {{}, query[0], query[1]};
    case Constants::CONTROL_T1: return {{}, {}, query[0]};
    default: return {{}, {}, query};
    }
}

/// {observables} control: objective (PO_CONTROL); `observables` is the list.
struct PartialObservationOperands {
    expression_t observables;
    expression_t objective;
};
inline PartialObservationOperands partialObservationOperands(const expression_t& query)
{
    return {query[0], query[1]};
}

/// control[bound]: objective (CONTROL_BOUNDED), and minE(price)[bound]
/// {states} -> {points}: <> goal, maxE likewise, minPr and maxPr (MIN_EXP,
/// MAX_EXP). `target` is the objective (A<> g or A[ p U g ]) of control[..] and
/// the goal formula of the others. Only the others have the rest: `objective`
/// is the constant 1 where the goal's probability is optimised (minPr, maxPr),
/// 0 where the price's expected value is; the lists are the constant true
/// each when the query gives none.
struct LearningOperands {
    RunBoundOperands bound;
    expression_t target;
    expression_t price;
    expression_t objective;
    expression_t states;
    expression_t points;
};
inline LearningOperands learningOperands(const expression_t& query)
{
    LearningOperands operands{{query[0], query[1]}, query[2], {}, {}, {}, {}};
    if (query.getKind() != Constants::CONTROL_BOUNDED) {
        operands.price = query[3];
        operands.objective = query[4];
        operands.states = query[5];
        operands.points = query[6];
    }
    return operands;
}
/// The node of `kind` (CONTROL_BOUNDED, MIN_EXP or MAX_EXP).
inline expression_t learningQuery(Constants::node_kind_t kind, const LearningOperands& o, position_t pos)
{
    if (kind == Constants::CONTROL_BOUNDED)
        return expression_t::createTernary(kind, o.bound.on, o.bound.limit, o.target, pos);
    return expression_t::createNary(kind, {o.bound.on, o.bound.limit, o.target, o.price, o.objective, o.states, o.points},
                                    pos);
}

/// loadStrategy {states} -> {points} ("file"): the lists are the constant
/// true each when the query gives none.
struct LoadStrategyOperands {
    expression_t file;
    expression_t states;
    expression_t points;
};
inline LoadStrategyOperands loadStrategyOperands(const expression_t& query) { return {query[0], query[1], query[2]}; }
inline expression_t loadStrategyQuery(const LoadStrategyOperands& o, position_t pos)
{
    return expression_t::createNary(Constants::LOAD_STRATEGY, {o.file, o.states, o.points}, pos);
}

/// saveStrategy("file", S): `strategy` is the strategy's name as a string.
struct SaveStrategyOperands {
    expression_t file;
    expression_t strategy;
};
inline SaveStrategyOperands saveStrategyOperands(const expression_t& query) { return {query[0], query[1]}; }
inline expression_t saveStrategyQuery(const SaveStrategyOperands& o, position_t pos)
{
    return expression_t::createBinary(Constants::SAVE_STRATEGY, o.file, o.strategy, pos);
}

}  // namespace ZOLT
