#pragma once
// LeadsToChecker: p --> q as two nested searches. The reachability pipeline
// (the model checker's, not owned) explores the state space and hands every
// state that satisfies the job's expression 0 to a LivenessChecker, which
// looks from there for a maximal run inside "not q" (the job's expression 1 as
// the dispatch prepares it). The nested checker keeps its passed list across
// these searches. The first trace stops both.

#include "driver/liveness/liveness_checker.h"
#include "driver/traces/trace_store.h"
#include "pipeline/compound_filter.h"
#include "pipeline/successor.h"

class FilterConfiguration;

class LeadsToChecker : public pipeline::CompoundFilter<Successor, trace_t> {
public:
    /// `reachability` must outlive the checker. Throws Bug when it is null.
    LeadsToChecker(pipeline::Filter<Successor, Successor>* reachability, const FilterConfiguration& registry);

    /// JOB first sets SUP_FEEDBACK (null) and EXPRESSION (expression 0) on the
    /// reachability pipeline and EXPRESSION (expression 1) on the nested checker;
    /// then every key goes to the reachability pipeline and to the nested checker.
    void setProperty(const pipeline::Property& property) override;
    void start() override;
    void finish() override;
    /// Puts the start state into the reachability pipeline.
    bool put(Successor* successor) override;

    LivenessChecker& nested() { return *checker; }

private:
    pipeline::Filter<Successor, Successor>* reachability;
    LivenessChecker* checker = nullptr;
};

/// A new checker owned by the caller.
LeadsToChecker* makeLeadsToChecker(pipeline::Filter<Successor, Successor>* reachability,
                                   const FilterConfiguration& registry);
