#pragma once
// ObservationContext: the context through which simulate queries read the
// values of their observed expressions. Clock constraints are tests on the
// state's present clock values, as in a concrete context, whichever way an
// expression asks for them (a guard run as bytecode, a constraint of a
// formula); with clock rates given, the context also finds the smallest
// positive delay after which one of the constraints it tested changes its
// truth value. It is a DynamicEvalContext, so that the value-tracking
// expressions of dynamic sums and foreach bodies accept it. Built on the
// stack around a batch of evaluations; allocates nothing.

#include "runtime/evaluation_context.h"

#include <vector>

class ObservationContext : public DynamicEvalContext {
public:
    /// `rates` (one per clock index, not copied) may be empty: values only.
    ObservationContext(ConcreteState* state, const std::vector<double>& rates);

    bool constrainAll(const dbm::clock_constraint_t* constraints, size_t n) override;
    bool tightenDouble(uint32_t i, uint32_t j, bool strict, double bound, const ZOLT::position_t* pos) override;
    bool satisfies(uint32_t i, uint32_t j, int32_t raw) override;
    bool satisfiesDouble(uint32_t i, uint32_t j, bool strict, double bound, const ZOLT::position_t* pos) override;

    /// A tested constraint changes after some positive delay under the rates.
    bool hasChange() const { return change > 0; }
    /// The smallest such delay; 0 when none.
    double nextChange() const { return change; }

private:
    /// Folds the delay after which x_i - x_j reaches `bound` into `change`.
    void note(uint32_t i, uint32_t j, double bound);

    const std::vector<double>& rates;
    double change = 0;
};
