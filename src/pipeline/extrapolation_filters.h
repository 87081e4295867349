#pragma once
// Extrapolation filters: each successor's zone is replaced by a larger zone
// that no guard, invariant or query of the check can tell apart from it, so
// that symbolic exploration terminates. The successor is then passed on
// unchanged otherwise and never dropped; the answer is the next sink's.
//
//   ExtrapolationFilter          one maximal bound per clock for the whole
//                                model and the query, plus the difference
//                                constraints: dbm::fed_t::splitExtrapolate
//   LocalExtrapolationFilter     one maximal bound per clock and location,
//                                the maximum over the current locations:
//                                dbm::fed_t::extrapolateDiagonal
//   LULocalExtrapolationFilter   separate lower and upper bounds per clock
//                                and location: extrapolateDiagonalLU
//
// Bounds are plain constants; dbm_NO_CONSTANT (noBound) means that the clock has
// no bound to respect; the reference clock's bound is 0. Configuration:
// "verifier:SYSTEM" (required), "verifier:EXPRESSION_INFO" (the query's
// ExtrapolationInfo, copied), "verifier:EXTRAPOLATE_LU" (LowerUpperBounds; LU
// filter only, apart by default: joined merges lower and upper bounds, except
// the global time clock's; upperKept raises each lower bound to the upper one).
// start builds every table from the query's info and the model (a new start
// rebuilds from scratch); put only takes maxima over prepared lists and
// allocates nothing of its own.
//
// A local filter refuses difference constraints in the query's or a
// location's bounds: start throws RuntimeException
// "$Local_extrapolation_is_used_with_diagonal_constraints".
//
// A clock whose upper bound is ExtrapolationInfo::M and which has no lower
// bound anywhere is read only through its lower bounds (the time clock of a
// fastest-trace search): every filter drops its upper bounds, as the LU
// filter does for any clock without a lower bound.

#include <cstdint>
#include <utility>
#include <vector>

#include "pipeline/connectable.h"
#include "pipeline/lu_bounds.h"
#include "pipeline/successor.h"
#include "runtime/extrapolation.h"
#include "runtime/model_element.h"
#include "zones/dbm_raw.h"
#include "zones/federation.h"

class FilterConfiguration;
class System;

namespace pipeline {

/// The zone extrapolation of a state: the state's current locations select the bounds.
class Extrapolator {
public:
    static constexpr int32_t noBound = dbm::dbm_NO_CONSTANT;

    virtual ~Extrapolator() = default;
    virtual void extrapolate(const SymbolicState& state, dbm::fed_t& zone) = 0;
};

class ExtrapolationFilter : public Extrapolator, public AbstractFilter<Successor, Successor>, public ModelVisitor {
public:
    void extrapolate(const SymbolicState& state, dbm::fed_t& zone) override;
    bool put(Successor* successor) override;
    void start() override;
    void setProperty(const Property& property) override;
    void visitLocation(Location&) override {}
    void visitSystem(System&) override {}
    void visitProcess(Process&) override {}
    void visitEdge(Edge&) override {}

    const std::vector<dbm::clock_constraint_t>& getConstraints() const { return constraints; }
    const std::vector<int32_t>& getBounds() const { return bounds; }

private:
    std::vector<dbm::clock_constraint_t> constraints;
    std::vector<int32_t> bounds;
    std::vector<uint32_t> freedAbove;  ///< clocks read only through lower bounds
    uint64_t clockCount = 1;
    System* system = nullptr;
    ExtrapolationInfo info;
};

class LocalExtrapolationFilter : public AbstractFilter<Successor, Successor>, public ModelVisitor, public Extrapolator {
public:
    using Pair = std::pair<uint32_t, int32_t>;

    void start() override;
    void setProperty(const Property& property) override;
    bool put(Successor* successor) override;
    void extrapolate(const SymbolicState& state, dbm::fed_t& zone) override;
    void visitLocation(Location& location) override;
    void visitSystem(System&) override {}
    void visitProcess(Process&) override {}
    void visitEdge(Edge&) override {}

    /// Per global location number, the clocks with a bound there.
    const std::vector<std::vector<Pair>>& getLocationBounds() const { return locationBounds; }

private:
    System* system = nullptr;
    std::vector<std::vector<Pair>> locationBounds;
    std::vector<uint32_t> freedAbove;  ///< clocks read only through lower bounds
    ExtrapolationInfo info;
    uint32_t clockCount = 1;
    std::vector<int32_t> scratch;
};

class LULocalExtrapolationFilter : public AbstractFilter<Successor, Successor>, public ModelVisitor, public Extrapolator {
public:
    using Record = LURecord;

    void start() override;
    void setProperty(const Property& property) override;
    bool put(Successor* successor) override;
    void extrapolate(const SymbolicState& state, dbm::fed_t& zone) override;
    /// Time passes in the state, cut by the upper bounds c (as
    /// dbm::fed_t::upBounded), and its zone is extrapolated as put would, in
    /// one pass; false when no valuation is left. Pre: started. The next put
    /// of this state passes it on as it is: its zone and locations must not
    /// change in between, and a caller that drops the state instead must call
    /// forget first.
    bool delayAndExtrapolate(SymbolicState& state, const dbm::clock_constraint_t c[], size_t n);
    /// The state of the last delayAndExtrapolate is no longer on its way here.
    void forget() { prepared = nullptr; }
    void visitLocation(Location& location) override;
    void visitSystem(System&) override {}
    void visitProcess(Process&) override {}
    void visitEdge(Edge&) override {}

    const std::vector<std::vector<Record>>& getLocationBounds() const { return locationBounds; }

private:
    System* system = nullptr;
    std::vector<std::vector<Record>> locationBounds;
    std::vector<int32_t> slotOf;  // per location, its process slot
    // The successor path's bounds, redone only where the locations changed.
    LUBoundCache bounds;
    // The state delayAndExtrapolate last extrapolated, still to come to put.
    const SymbolicState* prepared = nullptr;
    ExtrapolationInfo info;
    uint32_t clockCount = 0;
    LowerUpperBounds lowerUpper = LowerUpperBounds::apart;
};

/// Registry factories: a new, unconfigured filter owned by the caller.
Connectable* makeExtrapolationFilter(const FilterConfiguration* registry = nullptr);
Connectable* makeLocalExtrapolationFilter(const FilterConfiguration* registry = nullptr);
Connectable* makeLULocalExtrapolationFilter(const FilterConfiguration* registry = nullptr);

}  // namespace pipeline
