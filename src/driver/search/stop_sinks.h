#pragma once
// The sinks that end a check's pipeline, and the filter that counts units of
// work for progress reports. Sinks talk to the search element (`target`) only
// through setProperty with the keys of pipeline/property_keys.h:
//  - StopSink keeps the first (latest) state that reaches it and sends STOP and
//    REACHEDSTATE, so the search ends;
//  - MinCostSink keeps the cheapest state and publishes the best cost (MINCOST)
//    without stopping;
//  - TraceStopSink keeps the trace of a liveness or leads-to search and stops it;
//  - SimpleStop keeps the verdict of a statistical checker.
// States that reach a sink are pooled and owned by it: it returns them to their
// pool when it replaces or drops them and when it is destroyed.

#include "driver/traces/trace_store.h"
#include "driver/jobs/verification_job.h"
#include "pipeline/connectable.h"
#include "pipeline/property_keys.h"
#include "pipeline/successor.h"
#include "runtime/symbolic_state.h"
#include "zones/bound.h"

#include <cstdint>
#include <memory>


using CostFunction = int32_t (*)(const SymbolicState* state);

class StopSink : public pipeline::Sink<Successor> {
public:
    StopSink(pipeline::Connectable* target, CostFunction costFunction);
    StopSink(const StopSink&) = delete;
    StopSink& operator=(const StopSink&) = delete;
    ~StopSink() override;

    /// Null: drops the kept state and answers false. Otherwise keeps the
    /// successor's state (the previous one goes back to its pool), computes its
    /// cost, sends STOP and REACHEDSTATE to the target and answers true.
    bool put(Successor* successor) override;

    SymbolicState* reached = nullptr;
    int32_t cost = 0;
    pipeline::Connectable* target;  ///< not owned
    CostFunction costFunction;      ///< may be null
};

class MinCostSink : public StopSink {
public:
    /// Publishes the address of `cost` on the target as MINCOST.
    MinCostSink(pipeline::Connectable* target, CostFunction costFunction);

    /// Pre: successor not null, costFunction not null. Keeps the state when it
    /// is cheaper than the best so far (and republishes MINCOST), else returns it
    /// to its pool. Always answers true: the search goes on.
    bool put(Successor* successor) override;

    static constexpr int32_t noCost = dbm::dbm_INFINITY;
};

class TraceStopSink : public pipeline::Sink<trace_t> {
public:
    explicit TraceStopSink(pipeline::Connectable* target) : target(target) {}
    /// Keeps the trace, sends STOP to the target and answers true.
    bool put(trace_t* value) override;

    trace_t trace;
    pipeline::Connectable* target;  ///< not owned
    bool found = false;
};

class SimpleStop : public pipeline::Sink<bool> {
public:
    /// Keeps the verdict and answers it: false also tells the sender to stop.
    bool put(bool* verdict) override
    {
        value = *verdict;
        return value;
    }
    bool value = false;
};

namespace progress_detail {
/// What a filter owns of a value it was given: the pooled state goes back to
/// its pool when the value cannot be passed on.
inline void release(SymbolicState* state)
{
    if (state != nullptr) SymbolicState::recycle(state);
}
inline void release(Successor* successor)
{
    if (successor != nullptr && successor->state != nullptr) {
        SymbolicState::recycle(successor->state);
        successor->state = nullptr;
    }
}
template <typename T>
void release(T*)
{
}
}  // namespace progress_detail

/// Calls the job's progress once per value and passes the value on unchanged.
/// The job arrives through setProperty(JOB, AbstractJob*), which takes a shared
/// reference (std::bad_weak_ptr when the job is not shared). A filter without a
/// job must not receive values. When the report throws (a bad reply of the
/// client), the value's state goes back to its pool before the exception passes.
template <typename T>
class JobProgressFilter : public pipeline::AbstractFilter<T, T> {
public:
    bool put(T* value) override
    {
        try {
            job->progress();
        } catch (...) {
            progress_detail::release(value);
            throw;
        }
        return this->sink->put(value);
    }
    void setProperty(const pipeline::Property& property) override
    {
        if (auto* given = property.as(pipeline::keys::JOB)) job = (*given)->shared_from_this();
    }

    std::shared_ptr<AbstractJob> job;
};

struct SearchContext;
/// The "progress-filter" factory: a JobProgressFilter<SymbolicState> with no job and no sink.
std::unique_ptr<pipeline::Connectable> makeJobProgressFilter(const SearchContext& context);
