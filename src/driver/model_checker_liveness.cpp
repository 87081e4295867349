// The liveness (E[], A<>) and leads-to checks. Both run a nested depth-first
// search that ends in a TraceStopSink: a trace there is a run staying inside
// the searched-for expression for ever (a lasso, a deadlock or divergence).
#include "driver/model_checker.h"

#include "driver/search/filter_registry.h"
#include "driver/search/reachability_filter.h"
#include "driver/liveness/leadsto_checker.h"
#include "driver/liveness/liveness_checker.h"
#include "driver/search/stop_sinks.h"
#include "driver/jobs/verification_job.h"
#include "pipeline/pipeline_errors.h"
#include "pipeline/property_keys.h"
#include "runtime/errors.h"
#include "runtime/symbolic_state.h"
#include "zones/exceptions.h"

#include <memory>

using namespace pipeline;

CheckResult ModelChecker::nestedCheck(Filter<Successor, trace_t>& element, Expression* phi)
{
    TraceStopSink sink(&element);
    // Registered in the trace store first, so every trace has its root.
    Successor initial{search.initialState(*job), emptyTransition(), nullptr};
    bool putDone = false;
    struct Cleanup {
        Connectable*& slot;
        SymbolicState*& state;
        bool& putDone;
        ~Cleanup()
        {
            slot = nullptr;
            // The element owns the state once put has been called.
            if (!putDone && state != nullptr) SymbolicState::recycle(state);
        }
    } cleanup{interrupt.element, initial.state, putDone};

    if (job->telemetry) element.setProperty({keys::TELEMETRY, job->telemetry.get()});
    search.configureSearch(element);
    // Held for the whole search: the elements only keep a plain pointer.
    std::shared_ptr<StrategyInterface> strategy = findStrategy(*job);
    element.setProperty({keys::STRATEGY, strategy.get()});
    element.setSink(&sink);
    element.setProperty({keys::JOB, job.get()});
    if (phi != nullptr) element.setProperty({keys::EXPRESSION, phi});
    interrupt.element = &element;
    // A stop asked for before the element existed reaches it now.
    if (interrupt.message) element.setProperty({keys::STOP, interrupt.message->c_str()});
    element.start();
    try {
        putDone = true;
        element.put(&initial);
    } catch (...) {
        try {
            element.finish();
        } catch (...) {
        }
        throw;
    }
    element.finish();
    if (interrupt.message) throw InterruptedException("%s", interrupt.message->c_str());
    if (sink.found) return {true, sink.trace};
    return {false, trace_t{}};
}

CheckResult ModelChecker::liveness()
{
    std::unique_ptr<LivenessChecker> element(makeLivenessChecker(search.registry()));
    if (!element) throw Bug("No liveness checker");
    return nestedCheck(*element, job->expression(0).get());
}

CheckResult ModelChecker::leadsTo()
{
    auto* reachability = dynamic_cast<Filter<Successor, Successor>*>(search.element());
    if (reachability == nullptr) throw Bug("Leads-to check without a reachability search element");
    std::unique_ptr<LeadsToChecker> element(makeLeadsToChecker(reachability, search.registry()));
    if (!element) throw Bug("No leads-to checker");
    const CheckResult result = nestedCheck(*element, nullptr);
    if (ReachabilityFilter* r = search.reachabilityFilter()) results.storedStates = r->storedStates();
    return result;
}
