#pragma once
// The small elements search pipelines are built from:
//  - LazyCopyFilter ("copy-filter"): gives every successor of a source state a
//    state of its own. Each successor is passed on one step late, so n
//    successors cost n - 1 clones: the last one receives the source state that
//    the end marker hands over. A state without successors is recycled; each
//    group ends with one flush signal (null). The end marker is not passed on.
//  - ReducingLazyCopyFilter: the same, but every successor stands alone
//    between flush signals and conditions are dropped.
//  - QueryFilter ("query-filter"): passes successors whose state satisfies
//    "verifier:EXPRESSION"; recycles the others and answers false.
//  - SuccessorToSymbolicStateFilter: passes each successor's state on.
//  - CanonizeZoneFilter ("canonize-filter"): passes successors on unchanged.
//
// The copy filters hold only an interned transition and a condition between
// puts, never a state. When the sink throws they drop what they hold, so no
// stale successor comes out of a later source state.

#include "pipeline/connectable.h"
#include "pipeline/element_registry.h"
#include "pipeline/successor.h"

#include <memory>

namespace pipeline {

class LazyCopyFilter : public AbstractFilter<Successor, Successor> {
public:
    /// Always true.
    bool put(Successor* successor) override;
    /// Drops a held transition (nothing is held after a complete group).
    void finish() override;

private:
    Transition heldTransition = emptyTransition();
    std::shared_ptr<Expression> heldCondition;
};

class ReducingLazyCopyFilter : public AbstractFilter<Successor, Successor> {
public:
    /// Always true; a null successor is forwarded.
    bool put(Successor* successor) override;
    void finish() override;

private:
    Transition heldTransition = emptyTransition();
};

class QueryFilter : public AbstractFilter<Successor, Successor> {
public:
    /// "verifier:EXPRESSION": an Expression owned by a shared pointer
    /// (std::bad_weak_ptr otherwise); the filter shares its ownership.
    void setProperty(const Property& property) override;
    /// Throws Bug when no expression was given.
    void start() override;
    /// A null successor is forwarded.
    bool put(Successor* successor) override;

private:
    std::shared_ptr<Expression> expression;
};

class SuccessorToSymbolicStateFilter : public AbstractFilter<Successor, SymbolicState> {
public:
    /// A null successor is answered with true and not passed on.
    bool put(Successor* successor) override;
};

class CanonizeZoneFilter : public AbstractFilter<Successor, Successor> {
public:
    bool put(Successor* successor) override { return sink->put(successor); }
};

Connectable* makeLazyCopyFilter(const FilterConfiguration* registry);
Connectable* makeReducingLazyCopyFilter(const FilterConfiguration* registry);
Connectable* makeQueryFilter(const FilterConfiguration* registry);
Connectable* makeSuccessorToSymbolicStateFilter(const FilterConfiguration* registry);
Connectable* makeCanonizeZoneFilter(const FilterConfiguration* registry);

}  // namespace pipeline
