// One step's semantics for the random walker: enabled moves with their delay
// windows, delays under clock rates, moves checked against invariants, and
// the report of a violated invariant.

#include "statistical/random/random_walker.h"

#include "concrete/branch_choice.h"
#include "runtime/edge.h"
#include "runtime/errors.h"
#include "runtime/evaluation_context.h"
#include "runtime/expression.h"
#include "runtime/location.h"
#include "runtime/location_rates.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "runtime/transition.h"
#include "runtime/variable.h"
#include "zones/bound.h"
#include "zones/exceptions.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>

namespace {

constexpr double noBound = dbm::dbm_INFINITY;  // "no invariant"
// At rate 1 this is wider than the 5e-10 within which advance snaps a clock to a whole number, so
// a clock placed one gap before 5 stays below 5.
constexpr double gap = 1e-9;             // between two windows of a broadcast split

bool holds(const std::shared_ptr<Expression>& e, EvaluationContext& c) { return !e || e->evaluate(c) != 0; }

const std::vector<std::shared_ptr<Edge>>& outgoing(const System& system, size_t process, const Location& l)
{
    // Returned by reference when the process or location index is out of range, so it must outlive
    // the call.
    static const std::vector<std::shared_ptr<Edge>> none;
    const Process* p = system.getProcess(process);
    const auto k = static_cast<size_t>(l.localIndex);
    if (p == nullptr || k >= p->outgoing.size()) return none;
    return p->outgoing[k];
}

/// The edge's window in `c` after its guards, or false when it cannot be taken.
bool edgeWindow(const Edge& e, DelayEvalContext& c, double& lo, double& hi)
{
    // Callers pass one context for many edges; without the reset, the previous edge's window would
    // narrow this one.
    c.resetWindow();
    if (!e.isIntegerGuardSatisfied(c)) return false;
    // A guard that fails now may still open later (a positive lower end); a
    // closed window that fails never opens. A closed window that holds is the point 0.
    const bool clockOk = e.isClockGuardSatisfied(c);
    // With a guard x >= 5 at x = 2 and rate 1, the guard fails now but the window starts at 3, so
    // the edge is kept with lo = 3.
    if (!clockOk && (c.minDelay() <= 0 || c.isEmpty())) return false;
    lo = c.minDelay();
    hi = c.maxDelay();
    return lo <= hi;
}

}  // namespace

// Drops the cached delay caps and reads the committed flags from the state's locations.
// maxAllowedDelay then computes caps on demand, and enabledMoves relies on the flags.
void RandomWalker::resetProcessCache(const ConcreteState& state)
{
    processCache.resize(system->processCount());
    for (size_t i = 0; i < processCache.size(); ++i) {
        const Location* l = i < state.locations.size() ? state.getLocation(i) : nullptr;
        processCache[i] = {false, l != nullptr && l->isCommitted(), 0.0};
    }
}

void RandomWalker::computeRates(ConcreteState& state) { locationRates(state, rates); }

// The smallest delay cap over the processes, or -1 once an invariant fails. A cap comes from the
// window that evaluating the invariant leaves in the context. It is then kept in processCache,
// where advance lowers it and makeMove discards it. Caps of 7 and 3 give 3.
double RandomWalker::maxAllowedDelay(ConcreteState& state)
{
    DelayEvalContext c(&state, rates);
    double m = noBound;
    for (size_t i = 0; i < processCache.size(); ++i) {
        ProcessCache& entry = processCache[i];
        // An urgent location keeps this 0: no time may pass there, and its invariant is not
        // evaluated here.
        double a = 0;
        if (entry.known) {
            a = entry.maxDelay;
        } else {
            const Location* l = i < state.locations.size() ? state.getLocation(i) : nullptr;
            if (l == nullptr) continue;
            if (!l->isUrgent()) {
                c.resetWindow();
                if (!holds(l->getInvariant(), c)) {
                    reportSanity(state, nullptr, i);
                    return -1;
                }
                a = c.maxDelay();
            }
            entry.maxDelay = a;
            entry.known = true;
        }
        m = std::min(m, a);
    }
    return m;
}

// Takes a spare slot beyond moveCount before growing the vector, so edge buffers are reused from
// step to step. The slot's old lower and upper remain, so callers must set both. The next append
// may reallocate and invalidate the reference.
WalkMove& RandomWalker::appendMove()
{
    if (moveCount == moves.size()) moves.emplace_back();
    WalkMove& m = moves[moveCount++];
    m.edges.clear();
    return m;
}

// Rotates the move just past the live range instead of erasing it, which keeps the others in order
// and its buffer for appendMove. Removing index 0 from A, B, C leaves B, C live and A spare.
void RandomWalker::removeMove(size_t index)
{
    std::rotate(moves.begin() + static_cast<std::ptrdiff_t>(index),
                moves.begin() + static_cast<std::ptrdiff_t>(index) + 1,
                moves.begin() + static_cast<std::ptrdiff_t>(moveCount));
    --moveCount;
}

// Lists the moves possible from this state, each with the window of delays in which it can fire.
// An initiating edge has its window clipped to the allowed delay, then is paired with single
// partners or handed to addBroadcastMoves. Rates and processCache must match the state beforehand.
// The span points into `moves` and is overwritten by the next call.
std::span<WalkMove> RandomWalker::enabledMoves(ConcreteState& state)
{
    moveCount = 0;
    const bool urgent = state.hasEnabledUrgentTransition(nullptr);
    bool committed = false;
    for (const ProcessCache& e : processCache) committed = committed || e.committed;
    // No time may pass while something is urgent or committed, so invariants are not evaluated on
    // that path.
    const double allowed = urgent || committed ? 0.0 : maxAllowedDelay(state);
    DelayEvalContext c(&state, rates);
    const size_t slots = std::min(system->processCount(), state.locations.size());
    for (size_t i = 0; i < slots; ++i) {
        const Location* l = state.getLocation(i);
        if (l == nullptr) continue;
        for (const auto& edge : outgoing(*system, i, *l)) {
            Edge* e = edge.get();
            if (!e->channelIds.empty() && e->channelIds[e->channelIds.size() - 1].hi < 0) continue;  // receives only
            double lo = 0, hi = 0;
            if (!edgeWindow(*e, c, lo, hi) || lo > allowed) continue;
            const double l0 = std::max(0.0, lo);
            const double u0 = std::min(allowed, hi);
            const int32_t k = e->syncValue(c);
            const bool broadcast =
                e->channelIds.empty() ||
                system->channel(std::abs(e->channelIds[e->channelIds.size() - 1].hi)).broadcast;
            // An edge without a channel comes this way too; a sync value of 0 adds no receivers
            // and yields a single move.
            if (broadcast) {
                addBroadcastMoves(e, l0, u0, k, state);
                continue;
            }
            for (size_t j = 0; j < slots; ++j) {
                const Location* lj = state.getLocation(j);
                if (j == i || lj == nullptr || !lj->syncChannels.contains(-k)) continue;
                const Edge* taken = nullptr;
                for (const auto& partner : outgoing(*system, j, *lj)) {
                    Edge* f = partner.get();
                    if (taken != nullptr && sameChoice(*taken, *f)) continue;  // one input (see chooseBranches)
                    double lf = 0, uf = 0;
                    c.resetWindow();
                    // Windows that merely touch still match: [2, 5] and [5, 9] give a move whose
                    // only delay is 5.
                    if (f->syncValue(c) != -k || !edgeWindow(*f, c, lf, uf) || lf > u0 || uf < l0) continue;
                    taken = f;
                    WalkMove& m = appendMove();
                    // The closing nullptr ends the list for makeMove and chooseBranches, and for
                    // Transition::view, which is given only a pointer.
                    m.edges.assign({e, f, nullptr});
                    m.lower = std::max(l0, lf);
                    m.upper = std::min(uf, u0);
                }
            }
        }
    }
    // With a process in a committed location, only moves with an edge leaving such a location may
    // fire. They are swapped to the front and the rest become spare slots: if B and C of A, B, C
    // qualify, the order becomes B, C, A with two live.
    if (committed) {
        auto leavesCommitted = [](const WalkMove& m) {
            for (const Edge* e : m.edges)
                if (e != nullptr && e->source != nullptr && e->source->isCommitted()) return true;
            return false;
        };
        size_t kept = 0;
        for (size_t i = 0; i < moveCount; ++i)
            if (leavesCommitted(moves[i])) std::swap(moves[kept++], moves[i]);
        moveCount = kept;
    }
    return {moves.data(), moveCount};
}

// Splits the initiator's window wherever a receiver's window opens or closes, so that each move
// has one fixed set of receivers. With the initiator on [0, 10] and one receiver on [4, 6], the
// moves are the initiator alone on [0, 4 - gap], both on [4, 6], and the initiator alone on [6 +
// gap, 10].
void RandomWalker::addBroadcastMoves(Edge* initiator, double l0, double u0, int32_t sync, ConcreteState& state)
{
    events.clear();
    events.push_back({initiator, l0, true, true});
    events.push_back({initiator, u0, false, true});
    DelayEvalContext c(&state, rates);
    const size_t slots = std::min(system->processCount(), state.locations.size());
    const auto self = static_cast<size_t>(initiator->process->index);
    for (size_t j = 0; j < slots && sync != 0; ++j) {
        const Location* lj = state.getLocation(j);
        if (j == self || lj == nullptr || !lj->syncChannels.contains(-sync)) continue;
        const Edge* taken = nullptr;
        for (const auto& partner : outgoing(*system, j, *lj)) {
            Edge* f = partner.get();
            // The branches of one choice share their guard, so they are
            // listed next to each other with one window: the first stands
            // for the input, whose branch chooseBranches draws.
            if (taken != nullptr && sameChoice(*taken, *f)) continue;
            double lf = 0, uf = 0;
            c.resetWindow();
            if (f->syncValue(c) != -sync || !edgeWindow(*f, c, lf, uf) || lf > u0 || uf < l0) continue;
            taken = f;
            events.push_back({f, std::max(l0, lf), true, false});
            events.push_back({f, std::min(uf, u0), false, false});
        }
    }
    // Insertion sort: stable, in place (stable_sort would take a buffer per step).
    auto before = [](const BroadcastEvent& a, const BroadcastEvent& b) {
        if (a.time != b.time) return a.time < b.time;
        // Starts go before ends at equal times, so receivers on [2, 5] and [5, 8] overlap at 5 and
        // yield a move with both there.
        if (a.isStart != b.isStart) return a.isStart;
        // Receivers are clipped to start no earlier than the initiator, so this puts the
        // initiator's start at events[0], where the sweep below begins.
        return a.isInitiator && !b.isInitiator;
    };
    for (size_t i = 1; i < events.size(); ++i) {
        const BroadcastEvent ev = events[i];
        size_t j = i;
        for (; j > 0 && before(ev, events[j - 1]); --j) events[j] = events[j - 1];
        events[j] = ev;
    }
    auto emit = [&](double lo, double hi) {
        WalkMove& m = appendMove();
        m.edges.assign(active.begin(), active.end());
        m.edges.push_back(nullptr);
        m.lower = lo;
        m.upper = hi;
    };
    active.assign(1, events[0].edge);
    double w = events[0].time;
    for (size_t i = 1; i < events.size(); ++i) {
        const BroadcastEvent& ev = events[i];
        const BroadcastEvent& prev = events[i - 1];
        if (ev.isStart) {
            const bool sameStart = prev.isStart && prev.time == ev.time;
            if (!sameStart && !active.empty() && w != ev.time) emit(w, ev.time - gap);
            active.push_back(ev.edge);
            w = ev.time;
        } else {
            // The first of several ends at one instant emits the move while all of them are still
            // active; the later ones only leave the set.
            const bool sameEnd = !prev.isStart && prev.time == ev.time;
            if (!sameEnd) emit(w, ev.time);
            active.erase(std::find(active.begin(), active.end(), ev.edge));
            w = ev.time + gap;
        }
    }
}

// d may be negative: latestAcceptableDelay steps the clocks back this way.
void RandomWalker::advance(ConcreteState& state, double d)
{
    double* v = *state.valuation();
    const size_t n = std::min(state.getSize(), rates.size());
    for (size_t i = 1; i < n; ++i) {
        double x = v[i] + d * rates[i];
        const double r = std::nearbyint(x);
        if (std::fabs(x - r) < 5e-10) x = r;
        v[i] = x;
    }
    // Time spent comes off each cap, which spares a new invariant evaluation: a cap of 7 is 4
    // after a delay of 3.
    for (ProcessCache& e : processCache) e.maxDelay -= d;
}

// Replaces each receiver that stands for a choice with one drawn branch. Index 0 is skipped
// because enabledMoves already lists every branch of an initiator as its own move. Must run before
// makeMove, which enters the targets of the edges found here.
void RandomWalker::chooseBranches(ConcreteState& state, WalkMove& move)
{
    ConcreteEvalContext c(&state);
    for (size_t k = 1; k < move.edges.size() && move.edges[k] != nullptr; ++k) {
        Edge& received = *move.edges[k];
        if (received.branchMark == 0) continue;
        move.edges[k] = &drawBranch(*system, static_cast<size_t>(received.process->index), *received.source, received, c,
                                    random);
    }
}

// Fires the move: all targets are entered first, then the updates run, then the invariants are
// checked in the resulting state. False means a violated invariant, already reported; the state is
// not rolled back.
bool RandomWalker::makeMove(ConcreteState& state, const WalkMove& move)
{
    for (Edge* e : move.edges) {
        if (e == nullptr) break;
        const auto p = static_cast<size_t>(e->process->index);
        state.setLocation(p, e->target);
        if (p < processCache.size()) processCache[p] = {false, e->target != nullptr && e->target->isCommitted(), 0.0};
    }
    ConcreteEvalContext c(&state);
    system->applyUpdates(c, Transition::view(move.edges.data()));
    // Updates may change what any invariant reads: every bound is recomputed.
    for (size_t i = 0; i < processCache.size(); ++i) {
        const Location* l = i < state.locations.size() ? state.getLocation(i) : nullptr;
        processCache[i].known = false;
        if (l == nullptr) continue;
        if (!holds(l->getInvariant(), c)) {
            reportSanity(state, &move, i);
            return false;
        }
    }
    return true;
}

bool RandomWalker::invariantsHold(ConcreteState& state)
{
    ConcreteEvalContext c(&state);
    for (size_t i = 0; i < state.locations.size(); ++i) {
        const Location* l = state.getLocation(i);
        if (l != nullptr && !holds(l->getInvariant(), c)) return false;
    }
    return true;
}

// Bisects for a whole-number delay between lower and d at which the invariants hold, or returns
// -1. The state must stand at delay d on entry; its clocks are left at the last delay probed. With
// lower 0.5, d 7.3 and invariants holding up to 4.2, it probes 3.9 (holds), 5.6 and 4.75 (both
// fail), then tries 4 and returns it.
double RandomWalker::latestAcceptableDelay(ConcreteState& state, double lower, double d)
{
    if (lower == d) return -1;
    double low = std::ceil(lower);
    double high = std::floor(d);
    // No whole number in the window: nothing to aim at.
    if (low >= high) return -1;
    double shifted = d;  // the delay the state's clocks stand at
    auto probe = [&](double x) {
        advance(state, x - shifted);
        shifted = x;
        return invariantsHold(state);
    };
    double lo = lower, hi = d, best = -1;
    // The bounds halve each round: 64 rounds exhaust a double's precision.
    for (int round = 0; round < 64 && low < high && lo < hi; ++round) {
        const double x = lo + (hi - lo) / 2;
        if (probe(x)) {
            lo = best = x;
            low = std::ceil(x);
        } else {
            hi = x;
            high = std::floor(x);
        }
    }
    if (best == -1) return -1;
    const double r = std::ceil(best);
    // When the whole number itself fails, as 4 does under a strict bound x < 4, the delay just
    // before it is returned.
    return probe(r) ? r : r - gap;
}

// Marks the walk as violated and stores the text in sanityReport. The move is null when
// maxAllowedDelay found the violation rather than makeMove on arrival.
void RandomWalker::reportSanity(const ConcreteState& state, const WalkMove* move, size_t process)
{
    violated = true;
    std::ostringstream out;
    const Process* p = system->getProcess(process);
    const Location* l = process < state.locations.size() ? state.getLocation(process) : nullptr;
    out << "Location " << (p != nullptr ? p->getName() : std::string()) << "."
        << (l != nullptr ? l->getName() : std::string()) << "\n";
    out << "[ " << std::setprecision(16);
    const double* v = state.getValuation();
    for (uint32_t i = 0; i < system->clockCount(); ++i) {
        const ClockVariable* clock = system->getClock(i);
        if (clock == nullptr || clock->getName().starts_with("#")) continue;
        const auto k = static_cast<size_t>(clock->getClockIndex());
        if (k < state.getSize()) out << clock->getName() << "=" << v[k] << " ";
    }
    out << "]\n";
    system->printVariables(state, out);
    out << "\nviolates model sanity";
    if (move != nullptr) {
        out << ", arrived by transition\n";
        Transition::print(out, Transition::view(move->edges.data()));
    }
    out << "\n";
    sanityReport = out.str();
}
