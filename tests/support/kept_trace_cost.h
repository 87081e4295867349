#pragma once
// The cost of the trace a reachability check kept: its steps for a shortest
// trace, the time its goal is reached at for a fastest one; none when the
// job kept no trace or the trace does not end in the goal. Include only
// where the driver is linked.

#include <memory>
#include <optional>

#include "driver/jobs/verification_job.h"
#include "driver/model_checker.h"
#include "driver/search/search_setup.h"
#include "driver/traces/symbolic_trace.h"
#include "runtime/expression.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

namespace velmor::test {

inline std::optional<int> keptTraceCost(ModelChecker& checker, AbstractJob& job, bool fastest)
{
    if (!job.tracePrefix) return std::nullopt;
    SymbolicState* initial = checker.getSystem()->initialSymbolicState();
    std::shared_ptr<Path> end = checker.symbolicTrace(*initial, job.tracePrefix, job.expression(0));
    SymbolicState::recycle(initial);
    if (!end) return std::nullopt;
    // The time at which the goal holds, not the time the last step was taken.
    SymbolicEvalContext context(end->state);
    if (job.expression(0)->evaluate(context) == 0) return std::nullopt;
    if (fastest) return fastestCost(end->state);
    int steps = 0;
    for (const Path* p = end.get(); p->prev; p = p->prev.get()) ++steps;
    return steps;
}

}  // namespace velmor::test
