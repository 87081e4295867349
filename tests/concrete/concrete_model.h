#pragma once
// Hand-built systems for the concrete simulation tests. Clock 1 is the
// global time ("x0"); further clocks are x1, x2, ...

#include "../pipeline/model.h"
#include "concrete/trace_generator.h"
#include "driver/options/verification_options.h"
#include "runtime/clock_expressions.h"
#include "runtime/concrete_state.h"

#include <memory>

namespace concrete_fixture {

using model::lambda;
using model::Model;

/// x_i <= c (or < c).
inline std::shared_ptr<Expression> le(int32_t x, int32_t c, bool strict = false)
{
    return std::make_shared<ClockExpr>(ClockExprRecord(makeConstant(x), makeConstant(0), makeConstant(c), strict,
                                                       IntervalSet{{x, x}}, IntervalSet{{0, 0}}, c, c, {}));
}

/// x_i >= c (or > c).
inline std::shared_ptr<Expression> ge(int32_t x, int32_t c, bool strict = false)
{
    return std::make_shared<ClockExpr>(ClockExprRecord(makeConstant(0), makeConstant(x), makeConstant(-c), strict,
                                                       IntervalSet{{0, 0}}, IntervalSet{{x, x}}, -c, -c, {}));
}

/// lo <= x_i <= hi.
inline std::shared_ptr<Expression> between(int32_t x, int32_t lo, int32_t hi)
{
    return conjoinClockExprs(ge(x, lo), le(x, hi));
}

/// The state with every process in its initial location and every clock at 0.
inline ConcreteState start(Model& m)
{
    ConcreteState s(m.system.get());
    for (size_t p = 0; p < m.processes.size(); ++p) s.setLocation(p, m.processes[p]->initial);
    return s;
}

inline void setClock(ConcreteState& s, uint32_t i, double v) { (*s.valuation())[i] = v; }
inline double clock(const ConcreteState& s, uint32_t i) { return s.getValuation()[i]; }

}  // namespace concrete_fixture
