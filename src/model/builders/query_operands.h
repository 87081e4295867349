#pragma once
// The operands of a recorded query's top node, by name. The property builders
// lay a query out by its kind (PropInfo::type); whoever analyses a query reads
// it through these records, so that the layout is written down in one place.
// Every function takes the query's top node (PropInfo::expression) of a kind
// it names; an operand the layout leaves out is an empty expression.
// Allocates nothing except simulationOperands' list; throws nothing.

#include "model/document/expression.h"

#include <cstdint>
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

/// sup{condition}: list, inf{..}: list and bounds{..}: list.
struct BoundsOperands {
    expression_t condition;
    expression_t list;
};
inline BoundsOperands boundsOperands(const expression_t& query) { return {query[0], query[1]}; }

}  // namespace ZOLT
