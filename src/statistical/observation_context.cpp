/*
 * Answers clock constraint tests on the state's present values and notes, on the way, how soon one
 * of them can change. The overridden tests pass clock pairs and bounds to note, then leave the
 * verdict to EvaluationContext. Once set, the noted delay can only shrink, as nothing here resets
 * it.
 */
#include "statistical/observation_context.h"

#include "runtime/concrete_state.h"

ObservationContext::ObservationContext(ConcreteState* state, const std::vector<double>& rates)
    : DynamicEvalContext(state, rates), rates(rates)
{
}

void ObservationContext::note(uint32_t i, uint32_t j, double bound)
{
    if (rates.empty()) return;
    const ConcreteState* s = getConcreteState();
    if (s == nullptr || i >= s->getSize() || j >= s->getSize()) return;
    const double* v = s->getValuation();
    // The reference clock 0 stands still, whatever its entry says.
    const double ri = i != 0 && i < rates.size() ? rates[i] : 0.0;
    const double rj = j != 0 && j < rates.size() ? rates[j] : 0.0;
    const double r = ri - rj;
    if (r == 0) return;
    // With x_i - x_j at 3, bound 5 and r = 1, the delay is (5 - 3) / 1 = 2. A bound already met or
    // moving away gives zero or less and is dropped, which keeps 0 free to mean "none".
    const double t = (bound - (v[i] - v[j])) / r;
    if (t > 0 && (change == 0 || t < change)) change = t;
}

bool ObservationContext::constrainAll(const dbm::clock_constraint_t* constraints, size_t n)
{
    // The shift drops the strictness bit of the raw bound, leaving the number that note needs.
    for (size_t k = 0; k < n; ++k) note(constraints[k].i, constraints[k].j, static_cast<double>(constraints[k].bound >> 1));
    return EvaluationContext::constrainAll(constraints, n);
}

bool ObservationContext::tightenDouble(uint32_t i, uint32_t j, bool strict, double bound, const ZOLT::position_t* pos)
{
    note(i, j, bound);
    return EvaluationContext::tightenDouble(i, j, strict, bound, pos);
}

bool ObservationContext::satisfies(uint32_t i, uint32_t j, int32_t raw)
{
    note(i, j, static_cast<double>(raw >> 1));
    return EvaluationContext::satisfies(i, j, raw);
}

bool ObservationContext::satisfiesDouble(uint32_t i, uint32_t j, bool strict, double bound,
                                         const ZOLT::position_t* pos)
{
    note(i, j, bound);
    return EvaluationContext::satisfiesDouble(i, j, strict, bound, pos);
}
