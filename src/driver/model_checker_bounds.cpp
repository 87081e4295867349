// Sup, inf and bounds of clocks: read up to thresholds on extrapolated zones,
// and exactly only where the thresholds cannot settle a value.
//
// Why a threshold is enough. Let the search extrapolate as it would for the
// model and the condition, with the query's clock x given one more constant
// T: a lower bound x >= T for sup, an upper bound x <= T for inf, both for
// bounds. Every extrapolation the engine chooses keeps, for each constraint
// whose constants it was given, whether a state meeting the condition and
// the constraint is reachable. The values of x over those states are unions
// of intervals with integer ends, so within [0, T] they are told apart by the
// constraints x >= c, x > c, x <= c and x < c with c <= T alone:
//  - sup: where no state shows x above T, no reachable one does, and the
//    supremum read is the exact one. Where one does, the value lies above T.
//  - inf: where some state shows x at or below T (x >= c, or x > c with
//    c < T), the infimum read is the exact one. An infimum is never
//    unbounded (clocks start at 0 and the condition holds somewhere), so
//    doubling T while the value lies above it ends.
//  - bounds: the values read within [0, T] are the exact ones. Where they
//    have no limit, those above T are taken as one interval up to infinity
//    (a finite answer cannot hold the gaps of a periodic tail); the least
//    is read as for inf.
// A sup above T is unbounded where a state meeting the condition lets time
// run free (ReachabilitySup, reachability_filter.cpp), or where the way to a
// state above T holds a loop that takes the clock past every bound
// (growing_loops.h); both hold for bounds' upper ends too. Each clock's
// threshold starts at its own largest constant, where the search is nearly
// the plain one (and most values settle), and doubles while the value lies
// above it, for a supremum or bounds up to a few doublings past the
// model's largest constant. A value still above is searched for with x
// exact, where the growth stage closes the loops it can
// (search/clock_growth.h), within a budget of a small factor of the
// threshold searches; past it the query is refused, its value being above T
// and perhaps unbounded. Every search is that of the model with a few more
// constants, so it ends where the plain search does, and all the doublings
// together cost about twice the last. With no extrapolation asked for, every search
// takes the automatic one: the values read are the same under every
// extrapolation that keeps the constants, and the exact search keeps the
// clocks it reads exact whatever the others do.
#include "driver/model_checker.h"

#include "driver/jobs/verification_job.h"
#include "driver/options/driver_settings.h"
#include "driver/search/filter_registry.h"
#include "driver/search/growing_loops.h"
#include "driver/search/reachability_filter.h"
#include "pipeline/pipeline_errors.h"
#include "runtime/clock_expressions.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "zones/bound.h"

#include <algorithm>
#include <iostream>
#include <sstream>

namespace {
const AbstractClockBoundsExpr* clockOf(const AbstractJob& job, size_t i)
{
    return dynamic_cast<const AbstractClockBoundsExpr*>(job.expression(i).get());
}

/// The constants of the model and of the condition.
ExtrapolationInfo constantsOf(System& system, AbstractJob& job)
{
    ExtrapolationInfo seen;
    system.accept(seen);
    if (job.expressionCount() > 0) job.expression(0)->accept(static_cast<ExpressionVisitor&>(seen));
    return seen;
}

/// The largest constant of `seen`, on the clocks of `clocks` only where
/// given, at least 1.
int32_t largestConstant(const ExtrapolationInfo& seen, const IntervalSet* clocks)
{
    auto counts = [&](uint32_t c) { return clocks == nullptr || clocks->contains(static_cast<int32_t>(c)); };
    int32_t k = 1;
    for (const auto* bounds : {&seen.lowerBounds, &seen.upperBounds}) {
        for (const auto& [c, b] : *bounds) {
            if (b < ExtrapolationInfo::M && counts(c)) k = std::max(k, b);
        }
    }
    if (clocks != nullptr) return k;
    for (const DifferenceConstraint& d : seen.differences) {
        if (d.raw != dbm::dbm_LS_INFINITY) k = std::max(k, std::abs(dbm::dbm_bound_constant(d.raw)));
    }
    return k;
}

/// The least value lies at or below the threshold: a lower bound x >= c
/// (raw 2c + 1) or x > c (raw 2c) with c below T, or x >= T.
bool leastRead(int32_t lower, int32_t threshold) { return (lower ^ 1) <= 2 * threshold; }

/// The threshold search settled the record (see the top of the file).
bool settles(QueryKind kind, const BoundResult& record)
{
    if (!record.known || record.intervals.empty()) return true;
    if (kind == QueryKind::Infimum) return leastRead(record.intervals.back().second, record.threshold);
    const bool top = record.unbounded || !record.above;
    if (kind == QueryKind::Supremum) return top;
    // Bounds: both ends, the values above T taken as one interval up to
    // infinity where they have no limit.
    return top && leastRead(record.intervals.front().first, record.threshold);
}

/// The record's values grow without limit: the supremum is unbounded, and
/// bounds reach up to infinity.
void markUnbounded(QueryKind kind, BoundResult& record)
{
    record.unbounded = true;
    if (kind == QueryKind::Supremum)
        record.intervals.assign(1, {dbm::dbm_LS_INFINITY, dbm::dbm_LS_INFINITY});
    else
        record.intervals.back().second = dbm::dbm_LS_INFINITY;
}

/// A supremum's or bounds' thresholds double until this many times the
/// model's largest constant before the value is searched for exactly; an
/// infimum, always finite, doubles on.
constexpr int32_t doublings = 4;
/// The exact search may store and explore this many times what the largest
/// threshold search did, plus a margin.
constexpr uint64_t exactFactor = 8;
constexpr uint64_t exactMargin = 2000;
/// Past it a threshold would near the zones' infinity.
constexpr int32_t largestThreshold = dbm::dbm_INFINITY / 4;
}  // namespace
void ModelChecker::addBoundClocks(ExtrapolationInfo& extra)
{
    const QueryKind kind = job->query.type;
    for (size_t i = 0; i < job->expressionCount(); ++i) {
        const AbstractClockBoundsExpr* clock = clockOf(*job, i);
        const int32_t limit = i < boundLimits.size() ? boundLimits[i] : ExtrapolationInfo::M;
        if (clock == nullptr || limit == ExtrapolationInfo::M) {
            if (const auto& e = job->expression(i)) e->accept(extra);
            continue;
        }
        if (limit == BoundResult::noThreshold) continue;  // settled: the search does not read it
        for (const Interval& range : clock->getClockValues()) {
            for (int64_t c = range.lo; c <= range.hi; ++c) {
                if (kind != QueryKind::Infimum) extra.addLowerBound(static_cast<uint32_t>(c), limit);
                if (kind != QueryKind::Supremum) extra.addUpperBound(static_cast<uint32_t>(c), limit);
            }
        }
    }
}

CheckResult ModelChecker::boundValues()
{
    const size_t n = job->expressionCount();
    const QueryKind kind = job->query.type;
    // open: read up to thresholds; exact: past them.
    std::vector<size_t> open, exact;
    for (size_t i = 1; i < n; ++i) {
        if (clockOf(*job, i) != nullptr) open.push_back(i);
    }
    if (open.empty()) return reachability(true);
    // The plain limits and the options come back on every way out.
    struct Restore {
        std::vector<int32_t>& limits;
        VerificationOptions& options;
        VerificationOptions saved;
        ~Restore()
        {
            limits.clear();
            options = saved;
        }
    } restore{boundLimits, options, options};
    std::vector<BoundResult> settled(n - 1);
    const ExtrapolationInfo seen = constantsOf(*search.system(), *job);
    std::vector<int32_t> threshold(n, 0);
    for (const size_t i : open) threshold[i] = largestConstant(seen, &clockOf(*job, i)->getClockValues());
    const int32_t last = std::min(largestConstant(seen, nullptr) << doublings, largestThreshold);
    uint64_t largest = 0, stored = 0, explored = 0;
    auto searchOnce = [&](uint64_t budget) {
        if (explored > 0) job->resetTelemetry();  // the last search's list is gone
        prepareCheck(false);
        for (size_t i = 1; i < n && i < boundLimits.size(); ++i) {
            const int32_t limit = boundLimits[i];
            if (limit != ExtrapolationInfo::M && limit != BoundResult::noThreshold) results.bounds[i - 1].threshold = limit;
        }
        // Exact zones may also widen in place, round after round.
        if (ReachabilityFilter* element = searchElement()) element->setExploredBudget(budget);
        const std::optional<CheckResult> done = searchOnThisThread(true, budget);
        if (ReachabilityFilter* element = searchElement()) {
            element->setExploredBudget(0);
            stored += element->storedStates();
            explored += element->exploredStates();
            largest = std::max({largest, element->storedStates(), element->exploredStates()});
        }
        return done.has_value();
    };
    // A way to a state above the threshold that holds a growing loop.
    auto growingWay = [&](size_t i) {
        const BoundResult& record = results.bounds[i - 1];
        const IntervalSet& clocks = clockOf(*job, i)->getClockValues();
        const MemoryTraceStore* store = search.traceStore();
        if (record.unbounded || !record.above || store == nullptr || clocks.size() != 1 || clocks[0].lo != clocks[0].hi) return false;
        SymbolicState* start = search.startState(*job);
        try {
            for (const int32_t witness : record.witnesses) {
                if (growsWithoutLimit(search.registry(), *start, *store->getTrace(witness),
                                        static_cast<uint32_t>(clocks[0].lo), *job->expression(0))) {
                    SymbolicState::recycle(start);
                    return true;
                }
            }
        } catch (...) {
            SymbolicState::recycle(start);
            throw;
        }
        SymbolicState::recycle(start);
        return false;
    };
    if (options.extrapolation == Extrapolation::none) options.extrapolation = Extrapolation::automatic;
    while (!open.empty()) {
        boundLimits.assign(n, BoundResult::noThreshold);
        for (const size_t i : open) boundLimits[i] = threshold[i];
        searchOnce(0);
        std::erase_if(open, [&](size_t i) {
            BoundResult& record = results.bounds[i - 1];
            if (kind != QueryKind::Infimum && growingWay(i)) markUnbounded(kind, record);
            if (settles(kind, record)) {
                settled[i - 1] = record;
                return true;
            }
            // The others read further up, or past their last threshold exactly.
            // A least value, always finite, is read further up however far.
            const bool finite = kind == QueryKind::Infimum || record.unbounded;
            if ((!finite && threshold[i] >= last) || threshold[i] > largestThreshold / 2) {
                exact.push_back(i);
                return true;
            }
            threshold[i] *= 2;
            return false;
        });
    }
    if (!exact.empty()) {
        boundLimits.assign(n, BoundResult::noThreshold);
        for (const size_t i : exact) boundLimits[i] = ExtrapolationInfo::M;
        if (!searchOnce(exactFactor * largest + exactMargin)) {
            std::ostringstream text;
            text << "The bound query cannot be decided: clock " << job->sourceExpression(exact.front()).str()
                 << " takes values above " << threshold[exact.front()]
                 << " that the search cannot bound (they may grow without limit).";
            throw QueryError(text.str());
        }
        for (const size_t i : exact) settled[i - 1] = results.bounds[i - 1];
    }
    for (size_t i = 1; i < n; ++i) {
        if (clockOf(*job, i) != nullptr) results.bounds[i - 1] = settled[i - 1];
    }
    results.storedStates = stored;
    if (switches.reportStates) std::cerr << "stored " << stored << " explored " << explored << std::endl;
    return {true, trace_t{}};
}
