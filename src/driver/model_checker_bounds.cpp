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
//  - bounds: the values read within [0, T] are the exact ones.
// A sup above T is unbounded where a state meeting the condition lets time
// run free (ReachabilitySup, reachability_filter.cpp). Otherwise the search
// doubles T a few times; a value still above it is searched for with x
// exact, where the growth stage closes the loops it can
// (search/clock_growth.h), within a budget of a small factor of the
// threshold searches; past it the query is refused, its value being above T
// and perhaps unbounded. Every search is that of the model with a few more
// constants, so it ends where the plain search does. With no extrapolation
// asked for, every search takes the automatic one: the values read are the
// same under every extrapolation that keeps the constants, and the exact
// search keeps the clocks it reads exact whatever the others do.
#include "driver/model_checker.h"

#include "driver/jobs/verification_job.h"
#include "driver/options/driver_settings.h"
#include "driver/search/reachability_filter.h"
#include "pipeline/pipeline_errors.h"
#include "runtime/clock_expressions.h"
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

/// The largest constant of the model and of the condition, at least 1.
int32_t largestConstant(System& system, AbstractJob& job)
{
    ExtrapolationInfo seen;
    system.accept(seen);
    if (job.expressionCount() > 0) job.expression(0)->accept(static_cast<ExpressionVisitor&>(seen));
    int32_t k = 1;
    for (const auto* bounds : {&seen.lowerBounds, &seen.upperBounds}) {
        for (const auto& [c, b] : *bounds) {
            if (b < ExtrapolationInfo::M) k = std::max(k, b);
        }
    }
    for (const DifferenceConstraint& d : seen.differences) {
        if (d.raw != dbm::dbm_LS_INFINITY) k = std::max(k, std::abs(dbm::dbm_bound_constant(d.raw)));
    }
    return k;
}

/// The threshold search settled the record (see the top of the file).
bool settles(QueryKind kind, const BoundResult& record)
{
    if (!record.known || record.intervals.empty()) return true;
    if (kind == QueryKind::Infimum) {
        // A lower bound x >= c (raw 2c + 1) or x > c (raw 2c) at or below T.
        return (record.intervals.back().second ^ 1) <= 2 * record.threshold;
    }
    if (kind == QueryKind::Supremum && record.intervals.front().first == dbm::dbm_LS_INFINITY) return true;
    return !record.above;
}

/// Thresholds double up to this many times before a sup or bounds value is
/// searched for exactly; an infimum, always finite, doubles on.
constexpr int doublings = 4;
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
    std::vector<size_t> open;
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
    int32_t threshold = largestConstant(*search.system(), *job);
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
    if (options.extrapolation == Extrapolation::none) options.extrapolation = Extrapolation::automatic;
    for (int round = 0; !open.empty(); ++round) {
        if (round > doublings && kind != QueryKind::Infimum) break;
        if (threshold > largestThreshold) break;
        boundLimits.assign(n, BoundResult::noThreshold);
        for (const size_t i : open) boundLimits[i] = threshold;
        searchOnce(0);
        std::erase_if(open, [&](size_t i) {
            if (!settles(kind, results.bounds[i - 1])) return false;
            settled[i - 1] = results.bounds[i - 1];
            return true;
        });
        threshold *= 2;
    }
    if (!open.empty()) {
        boundLimits.assign(n, BoundResult::noThreshold);
        for (const size_t i : open) boundLimits[i] = ExtrapolationInfo::M;
        if (!searchOnce(exactFactor * largest + exactMargin)) {
            std::ostringstream text;
            text << "The bound query cannot be decided: clock " << job->sourceExpression(open.front()).str()
                 << " takes values above " << threshold / 2
                 << " that the search cannot bound (they may grow without limit).";
            throw QueryError(text.str());
        }
        for (const size_t i : open) settled[i - 1] = results.bounds[i - 1];
    }
    for (size_t i = 1; i < n; ++i) {
        if (clockOf(*job, i) != nullptr) results.bounds[i - 1] = settled[i - 1];
    }
    results.storedStates = stored;
    if (switches.reportStates) std::cerr << "stored " << stored << " explored " << explored << std::endl;
    return {true, trace_t{}};
}
