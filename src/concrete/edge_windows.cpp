// The delays at which each outgoing edge of a state can be taken alone, in
// closed form or by stepping through time up to a horizon.

#include "concrete/concrete_errors.h"
#include "concrete/generator_internal.h"
#include "concrete/request_progress.h"
#include "concrete/trace_generator.h"
#include "runtime/edge.h"

#include <algorithm>
#include <utility>

using namespace generator_internal;

namespace {

// Its start lies after its finish, which is how callers recognise that an edge has no delay.
constexpr std::pair<double, double> emptyWindow{1.0, 0.0};

/// A delay context that also stops a clock (rate 0) once an update writes it,
/// so that a reset clock stays put while the target invariant is solved.
class RateResetContext : public DelayEvalContext {
public:
    // The rates are changed in place, so the caller must pass a copy it can spare.
    RateResetContext(ConcreteState* state, std::vector<double>& rates) : DelayEvalContext(state, rates), rateRef(rates) {}
    void setClock(uint32_t i, int32_t value, const ZOLT::position_t* pos) override;
    void copyClock(uint32_t i, uint32_t j) override;
    void setClockDouble(uint32_t i, const ZOLT::position_t* pos, double value) override;

private:
    std::vector<double>& rateRef;
};

void RateResetContext::setClock(uint32_t i, int32_t value, const ZOLT::position_t* pos)
{
    DelayEvalContext::setClock(i, value, pos);
    // An index past the end has no rate to stop.
    if (i < rateRef.size()) rateRef[i] = 0.0;
}

void RateResetContext::copyClock(uint32_t i, uint32_t j)
{
    DelayEvalContext::copyClock(i, j);
    if (i < rateRef.size()) rateRef[i] = 0.0;
}

void RateResetContext::setClockDouble(uint32_t i, const ZOLT::position_t* pos, double value)
{
    DelayEvalContext::setClockDouble(i, pos, value);
    if (i < rateRef.size()) rateRef[i] = 0.0;
}

}  // namespace

// Returns the first and last delay at which the guards allow the edge, counted from the state in
// `c`, and notes in the process's record whether the edge can fire. A solvable clock guard that
// reads no integrated variable is solved ahead. Any other guard is only tested at the present
// moment, so its opening is found by stepping.
std::pair<double, double> TraceGenerator::edgeDelayWindow(const Edge& e, DelayEvalContext& c, double bound,
                                                          bool urgentNow)
{
    c.resetWindow();
    if (!e.isIntegerGuardSatisfied(c)) return emptyWindow;
    const auto pi = static_cast<size_t>(e.process->index);
    // The table grows to the process count, or to `pi + 1` if that is larger, so the reference
    // taken next is in range.
    if (processRecords.size() <= pi) processRecords.resize(system->processCount() > pi ? system->processCount() : pi + 1);
    ProcessRecord& r = processRecords[pi];
    if ((!e.clockGuard || e.clockGuard->isSolvable()) && !intersects(e.clockGuardReads, integratedVariables)) {
        const bool held = evaluatesTrue(e.clockGuard, c);
        const double lo = c.minDelay();
        if (held && lo <= 0) {
            r.fires = true;
            // An urgent synchronisation that is enabled may not wait, so its window shrinks to
            // delay 0 when the caller asks for that.
            if (urgentNow && urgentSync(e, c)) {
                r.delay = 0;
                return {0.0, 0.0};
            }
            return c.delayWindow();
        }
        // The guard fails now but opens later: at clock value 2 and rate 1, `x >= 5` opens after a
        // delay of 3.
        if (lo > 0 && !c.isEmpty()) {
            r.fires = true;
            return c.delayWindow();
        }
        return emptyWindow;
    }
    integrating = true;
    // A general guard is not solved ahead, only tested now: its process
    // looks again after the next integration step, or the guard's opening
    // would go unseen until the record's bound (a false time-lock there).
    r.valid = false;
    if (!evaluatesTrue(e.clockGuard, c)) {
        // Records that a guard was seen closed and has to be tested again after more time has
        // passed.
        guardsWaiting = true;
        return emptyWindow;
    }
    r.fires = true;
    // A general guard that holds while time can still pass is accepted only on an urgent
    // synchronisation; otherwise the evaluation ends with an error at the guard.
    if (bound > 0 && !urgentSync(e, c)) {
        r.delay = bound;
        throw CannotEvaluateExpression(concrete_messages::generalHybridGuard, positionOf(e.clockGuard), {}, -1);
    }
    if (c.minDelay() == 0) {
        r.delay = 0;
        return {0.0, 0.0};
    }
    return c.delayWindow();
}

// Lists the edges with the delays at which they can be taken, counted from `state`. A first loop
// gathers the edges and the channels that can be sent on. Each pass of the main loop then
// intersects the guard, source invariants and target invariant over one stretch of time. Without
// integration one pass covers everything; otherwise the state advances step by step until the
// horizon or an invariant stops it.
std::vector<EdgeWindows> TraceGenerator::edgeWindows(const ConcreteState& state, double horizon)
{
    stepTaken = stepSize = discretization();
    ConcreteState s(state);
    prepareStages(s);
    integrating = needsIntegration(s);
    const double inv = maxDelay(s);
    if (processRecords.size() < system->processCount()) processRecords.resize(system->processCount());

    std::vector<EdgeWindows> result;
    // Every occupied slot: live instances of dynamic templates move too.
    const size_t slots = std::min(system->processCount(), s.locations.size());
    IntervalSet senders;
    for (size_t i = 0; i < slots; ++i) {
        const Location* l = s.getLocation(i);
        if (l == nullptr) continue;
        for (const auto& e : outgoingOf(*system, i, *l)) result.push_back({e.get(), {}, l->committed});
        for (const Interval& r : l->syncChannels) {
            // Negative channel numbers belong to receivers, so a range is cut at 0: -3 to 5 enters
            // as 0 to 5.
            if (r.hi >= 0) senders.insert(Interval{std::max(r.lo, 0), r.hi});
        }
    }

    // Valuation entry 1 serves as elapsed time here: `t - t0` shifts the windows of a later pass
    // back to the start state.
    const double t0 = s.getValuation()[1];
    // The horizon counts only when integrating; in closed form the invariants' own limit is used.
    double H = integrating ? std::min(horizon, inv) : inv;
    for (;;) {
        const double t = s.getValuation()[1];
        prepareStages(s);
        const StepProposal p = rkfStep(s, stepSize, stepSize);
        stepTaken = p.taken;
        stepSize = p.next;
        // The small excess makes the windows of neighbouring steps overlap, so that rounding
        // leaves no gap between them.
        double D = integrating ? std::min(p.taken + 1e-9, H) : H;
        for (size_t i = 0; i < slots; ++i) {
            const Location* l = s.getLocation(i);
            if (l == nullptr) continue;
            DelayEvalContext c(&s, rates);
            if (!evaluatesTrue(l->invariant, c)) return {};
            // Time passes for the whole system at once, so the tightest source invariant limits
            // every edge in this pass.
            D = std::min(D, c.maxDelay());
            if (l->hasSteppedInvariant()) D = std::min(D, steppedInvariantBound(s, *l));
        }
        for (EdgeWindows& entry : result) {
            const Edge& e = *entry.edge;
            const bool receiver = !e.channelIds.empty() && e.channelIds[0].lo < 0;
            // A receiver on channel 3 carries -3. It is skipped when no current location can send
            // on 3, as it could never fire.
            if (receiver && !senders.contains(-e.channelIds[0].lo)) continue;
            DelayEvalContext c(&s, rates);
            const auto [lo, hi] = edgeDelayWindow(e, c, D, false);
            if (lo > hi) continue;
            // The update runs on copies of the state and rates, so the next edge still starts from
            // `s`.
            ConcreteState s2(s);
            std::vector<double> r2 = rates;
            RateResetContext rc(&s2, r2);
            if (e.updateExpression) e.updateExpression->evaluate(rc);
            // An instance that exits on the edge never enters the target.
            const auto owner = static_cast<size_t>(e.process->index);
            const bool exited = owner < s2.locations.size() && s2.getLocation(owner) == nullptr;
            const bool ok = exited || evaluatesTrue(e.target->invariant, rc);
            // A target invariant that fails now may still hold after some delay, so the edge is
            // dropped only when no such delay shows.
            if (!ok && rc.minDelay() == 0) continue;
            const auto [a, b] = rc.delayWindow();
            // With a guard window of 2 to 8, a target window of 0 to 6, `D` 5 and 3 time units
            // gone, the result is 5 to 8.
            const TimeWindow w{std::max(a, lo) + (t - t0), std::min({D, b, hi}) + (t - t0)};
            if (w.start <= w.finish) addWindow(entry.windows, w);
        }
        if (!integrating) break;
        if (progress != nullptr) progress->tick();
        try {
            advance(s, stepTaken);
        } catch (const ViolatedInvariantError&) {
            break;
        }
        // `H` is the time still left, so it shrinks by what was really advanced.
        H -= stepTaken;
        checkIntegration(s);
        if (H <= 0) break;
    }
    // Callers get only edges that have at least one window.
    result.erase(std::remove_if(result.begin(), result.end(), [](const EdgeWindows& e) { return e.windows.empty(); }),
                 result.end());
    return result;
}
