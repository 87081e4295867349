#include "driver/traces/path_delays.h"

#include "runtime/edge.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/transition.h"
#include "zones/bound.h"
#include "zones/small_buffer.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <memory>
#include <stdexcept>

// ------------------------------------------------------------------ ProxyState

ProxyState::ProxyState(SymbolicState* source, dbm::fed_t* zone) : SymbolicEvalContext(source), zone(zone)
{
    state = &proxy;
}

bool ProxyState::constrainAll(const dbm::clock_constraint_t* constraints, size_t n)
{
    for (size_t k = 0; k < n; ++k) {
        symbolic->requireZoneClock(constraints[k].i, nullptr);
        symbolic->requireZoneClock(constraints[k].j, nullptr);
    }
    return zone->constrainAll(constraints, n);
}

void ProxyState::setClock(uint32_t i, int32_t value, const ZOLT::position_t*)
{
    if (i < zone->getDimension()) zone->assignValue(i, value);
}

void ProxyState::copyClock(uint32_t i, uint32_t j)
{
    symbolic->requireZoneClock(i, nullptr);
    symbolic->requireZoneClock(j, nullptr);
    zone->assignClock(i, j);
}

// ---------------------------------------------------------- ClockResetRecorder

ClockResetRecorder::ClockResetRecorder(SymbolicState* source, uint8_t* flags, uint32_t* count)
    : SymbolicEvalContext(source), flags(flags), count(count), discreteCopy(*source)
{
    discrete = &discreteCopy;
    state = &recorder;
}

void ClockResetRecorder::mark(uint32_t i)
{
    if (i >= symbolic->zoneDimension() || flags[i] != 0) return;
    flags[i] = 1;
    ++*count;
}

void ClockResetRecorder::setClock(uint32_t i, int32_t, const ZOLT::position_t*) { mark(i); }

void ClockResetRecorder::copyClock(uint32_t i, uint32_t) { mark(i); }

void ClockResetRecorder::Recorder::setClockDouble(uint32_t i, const ZOLT::position_t* pos, double value)
{
    // A value written to a zone clock is a reset like any other.
    if (i < context.symbolic->zoneDimension()) {
        context.mark(i);
        return;
    }
    ClockForward::setClockDouble(i, pos, value);
}

// ---------------------------------------------------------------- the delays

namespace {

/// The clocks stopped in the state's locations, as SymbolicState::delay
/// finds them; empty when every clock runs.
class StoppedClocks {
public:
    explicit StoppedClocks(SymbolicState* state)
        : words((state->getSystem()->clocks.size() + 31) / 32), bits(2 * words, 0u)
    {
        System* system = state->getSystem();
        if (!system->hasStopwatches) return;
        SymbolicEvalContext context(state);
        any = system->stoppedClocks(context, bits.data());
    }
    /// Null when no clock is stopped: the form the zone operations take.
    const uint32_t* set() const { return any ? bits.data() : nullptr; }
    bool stopped(dbm::cindex_t c) const { return any && ((bits[c / 32] >> (c % 32)) & 1u) != 0; }

private:
    size_t words;
    base::SmallBuffer<uint32_t, 8> bits;
    bool any = false;
};

bool letsTimePass(const SymbolicState& state) { return !state.isTimeBlocked() && !state.hasEnabledUrgentTransition(); }

/// The guards of t's edges applied to `zone` (evaluated over `source`).
void applyClockGuards(SymbolicState* source, Transition t, dbm::fed_t& zone)
{
    ProxyState proxy(source, &zone);
    for (Edge* const* e = t.begin(); *e != nullptr; ++e) (*e)->isClockGuardSatisfied(proxy);
}

/// `valuation` is where the run entered the node that t leads to from `pred`;
/// makes it the valuation at which the run left `pred`. The clocks t writes
/// are chosen anew inside pred's zone and t's guards; the others keep their
/// values. Throws std::out_of_range when no valuation of pred leads there.
void leavePredecessor(Path& pred, Transition t, std::vector<double>& valuation, std::vector<uint8_t>& flags,
                      bool* free)
{
    SymbolicState* from = pred.state;
    System* system = from->getSystem();
    const dbm::cindex_t dim = from->zoneDimension();

    // The entry must be one that t's updates produce from pred's zone; a
    // point that only a later delay reaches has no run behind it.
    dbm::fed_t entry = from->zone;
    {
        DiscreteState scratch(*from);  // integer updates land here
        applyClockGuards(from, t, entry);
        ProxyState proxy(from, &entry);
        proxy.discrete = &scratch;
        system->applyUpdates(proxy, t);
    }
    if (!entry.containsPoint(valuation.data(), dim)) throw std::out_of_range("Clock valuation");

    uint32_t written = 0;
    std::fill(flags.begin(), flags.end(), uint8_t{0});
    {
        ClockResetRecorder recorder(from, flags.data(), &written);
        system->applyUpdates(recorder, t);
    }
    for (dbm::cindex_t c = 0; c < dim; ++c) free[c] = flags[c] != 0;
    dbm::fed_t exit = from->zone;
    applyClockGuards(from, t, exit);
    exit.getValuation(valuation.data(), dim, free);
}

}  // namespace

double stepBackDelay(const Path& node, std::vector<double>& valuation, double margin)
{
    SymbolicState* state = node.state;
    assert(valuation.size() == state->zoneDimension());
    if (!letsTimePass(*state)) return 0;
    const dbm::dbm_t& zone = state->zone.const_dbmt();
    const dbm::cindex_t dim = state->zoneDimension();
    const StoppedClocks stopped(state);
    // Going back in time lowers x_i - x_j for a running clock i and a clock j
    // that stands still (the reference clock, a stopped clock): the tightest
    // of these lower bounds is where the node was entered. Without stopped
    // clocks these are the clocks' own lower bounds.
    double delay = std::numeric_limits<double>::infinity();
    for (dbm::cindex_t i = 1; i < dim; ++i) {
        if (stopped.stopped(i)) continue;
        for (dbm::cindex_t j = 0; j < dim; ++j) {
            if (j != 0 && !stopped.stopped(j)) continue;
            const dbm::raw_bound_t b = zone(j, i);  // x_j - x_i, so x_i - x_j >= -c
            if (b == dbm::dbm_LS_INFINITY) continue;
            double room = valuation[i] - valuation[j] + dbm::dbm_bound_constant(b);
            if (dbm::dbm_bound_is_strict(b)) room = room <= margin ? room / 2 : room - margin;
            delay = std::min(delay, room);
        }
    }
    // No running clock: any delay will do. A valuation on a bound (within
    // the zone's tolerance) gives no room at all.
    if (delay == std::numeric_limits<double>::infinity() || delay < 0) return 0;
    for (dbm::cindex_t i = 1; i < dim; ++i) {
        if (!stopped.stopped(i)) valuation[i] -= delay;
    }
    return delay;
}

void computeConcreteDelays(Path& last, const std::vector<double>& valuation)
{
    const dbm::cindex_t dim = last.state->zoneDimension();
    std::vector<double> v;
    std::vector<uint8_t> flags(dim);
    std::unique_ptr<bool[]> free(new bool[dim]);
    double margin = 0.5;
    for (int attempt = 0; attempt < 19; ++attempt, margin /= 2) {
        v = valuation;
        try {
            if (v.size() != dim || !last.state->zone.containsPoint(v.data(), dim)) break;
            Path* node = &last;
            node->delay = stepBackDelay(*node, v, margin);
            while (node->prev) {
                Path& pred = *node->prev;
                leavePredecessor(pred, node->transition, v, flags, free.get());
                pred.delay = stepBackDelay(pred, v, margin);
                node = &pred;
            }
            return;
        } catch (const std::out_of_range&) {
            // A strict bound approached too closely or not closely enough: again with a smaller margin.
        }
    }
    throw std::out_of_range("Failed to generate trace");
}

void refineBackward(Path& last)
{
    for (Path* node = &last; node->prev; node = node->prev.get()) {
        SymbolicState* pred = node->prev->state;
        dbm::fed_t back = node->state->zone;
        stepBack(pred, node->transition, back, nullptr);
        if (letsTimePass(*pred)) back.downStopped(StoppedClocks(pred).set());
        pred->zone &= back;
    }
}
