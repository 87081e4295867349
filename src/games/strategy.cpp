// The parts of a game strategy both stores share: the concrete choices, the
// text form and the copying of decided moves out of the state set.

#include "games/strategy.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "concrete/concrete_errors.h"
#include "concrete/trace_generator.h"
#include "games/cdd_strategy.h"
#include "games/fed_strategy.h"
#include "games/state_set.h"
#include "runtime/clock_accessor.h"
#include "runtime/transition_table.h"
#include "runtime/concrete_state.h"
#include "runtime/edge.h"
#include "runtime/errors.h"
#include "runtime/evaluation_context.h"
#include "runtime/expression.h"
#include "runtime/extrapolation.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

namespace zuba {

// Gathers moves from a solved state set and answers questions about them during a concrete run.
// collect walks the state table and hands each action list zone to addMove under a numeric key,
// which moveKey derives from the interned transition; a null transition, or one whose first edge
// is null, gets key 0. For a concrete state, chooseMove races the processes for an edge and a
// delay, while chooseDelayChoice finds only how long to wait. Both take their windows from
// allowedDelay and draw inside them through proposeDelay. write prints the initial state and then
// the stored moves.
uint64_t moveKey(Transition transition)
{
    if (!transition || transition[0] == nullptr) return 0;
    // A simulation may ask with its own copy of the edges.
    if (!isInternedTransition(transition)) transition = Transition::intern(transition.data());
    return Transition::number(transition);
}

Transition moveTransition(uint64_t key) { return Transition::byNumber(key); }

// The set is moved into stateSet first and then read through that member, so stateSet must be
// declared before discreteStorage in the class. The system must already be owned by a shared_ptr,
// because shared_from_this is called on it here.
Strategy::Strategy(std::shared_ptr<ZubaStateSet> set, System& system, bool allWinning,
                   GenerateStrategy generateMode, bool buchi)
    : stateSet(std::move(set)),
      discreteStorage(stateSet->discreteStorage),
      system(system.shared_from_this()),
      allWinning(allWinning),
      generateMode(generateMode),
      buchi(buchi)
{
}

Strategy::~Strategy() = default;

// The store kind alone decides the concrete class; the other arguments are passed on unchanged. A
// value that matches neither case falls out of the switch and throws.
std::shared_ptr<Strategy> makeZubaStrategy(StrategyStore store, bool allWinning, std::shared_ptr<ZubaStateSet> stateSet,
                                           System& system, GenerateStrategy generateMode, bool buchi)
{
    switch (store) {
    case StrategyStore::federations:
        return std::make_shared<FedStrategy>(std::move(stateSet), system, allWinning, generateMode, buchi);
    case StrategyStore::diagrams:
        return std::make_shared<CDDStrategy>(std::move(stateSet), system, allWinning, generateMode, buchi);
    }
    throw Bug("Unknown strategy type.");
}

// ----------------------------------------------------------- concrete moves

namespace {

// An edge without a sync expression gives 0, which chooseMove takes as no channel. Negative values
// are skipped there, and other values index the channel table.
int32_t syncValue(const ConcreteState& state, const Edge& edge)
{
    if (!edge.syncExpression) return 0;
    ConcreteEvalContext context(const_cast<ConcreteState*>(&state));
    return edge.syncExpression->evaluate(context);
}

}  // namespace

// Draws a delay from [lo, hi] for one location: uniformly when the invariant bounds clocks,
// otherwise from an exponential distribution with the location's rate. A location with neither
// throws, but only after the single-point window has been answered, so a forced delay needs no
// invariant or rate.
double Strategy::proposeDelay(const ConcreteState& state, const Location& location, double lo, double hi)
{
    if (lo == hi) return lo;
    if (location.invariant && !location.invariantClocks.empty()) return random.uniformReal(lo, hi);
    // Texts of the errors only: a step that needs none allocates nothing.
    const auto where = [&] {
        return system->getProcess(static_cast<size_t>(location.processIndex))->name + "." + location.name;
    };
    if (!location.exponentialRate) throw MissingInvariantAndRate(location.position, where());
    ConcreteEvalContext context(const_cast<ConcreteState*>(&state));
    // NaN marks the floating result as unset. If evaluating the rate leaves it so, the integer
    // return value is the rate; otherwise the double is, which keeps fractional rates.
    context.result = std::numeric_limits<double>::quiet_NaN();
    const int32_t value = location.exponentialRate->evaluate(context);
    const double rate = std::isnan(context.result) ? static_cast<double>(value) : context.result;
    if (rate < 0) {
        char text[64];
        std::snprintf(text, sizeof text, "%f", rate);
        throw NegativeExponentialRate(location.exponentialRate->getPosition(),
                                      std::string("Rate ") + text + " in " + where());
    }
    const double x = rate == 0 ? std::numeric_limits<double>::infinity() : random.exponential(rate);
    // The remainder folds a long draw back into the window: with lo = 2, hi = 5 and x = 7.5,
    // fmod(7.5, 3) is 1.5 and the delay is 3.5. With hi infinite, a finite draw is kept whole.
    return lo + std::fmod(x, hi - lo);
}

// Each process with usable controllable edges proposes one delay, and the shortest proposal wins.
// The result has a null edge and delay 0 when no process has a candidate.
StrategyMove Strategy::chooseMove(const ConcreteState& state, double horizon)
{
    Edge* best = nullptr;
    double bestDelay = 0;
    uint32_t ties = 0;
    const bool blocked = state.isTimeBlocked();
    const bool committed = state.hasCommitted();
    for (size_t p = 0; p < state.locations.size(); ++p) {
        const Location* location = state.locations[p];
        if (location == nullptr) continue;
        const Process* process = system->getProcess(p);
        const auto index = static_cast<size_t>(location->localIndex);
        if (index >= process->outgoing.size()) continue;
        candidates.clear();
        double low = std::numeric_limits<double>::infinity();
        double high = -std::numeric_limits<double>::infinity();
        for (const std::shared_ptr<Edge>& e : process->outgoing[index]) {
            if (!e->controllable) continue;
            const int32_t sync = syncValue(state, *e);
            if (sync < 0) continue;
            Candidate w{e.get(), 0, 0};
            // Windows that open after the horizon are dropped, but one that opens before it keeps
            // its full upper end.
            if (!allowedDelay(state, e.get(), &w.lo, &w.hi) || w.lo > horizon) continue;
            // When time cannot pass, only moves possible at once remain, and if some process is in
            // a committed location the edge must leave a committed one. The window then shrinks to
            // the single point 0.
            if (blocked) {
                if (w.lo > 0 || (committed && !location->committed)) continue;
                w.lo = w.hi = 0;
            } else if (sync != 0 && system->channel(sync).urgent) {
                // An urgent channel allows no waiting once the edge is enabled, so a window [3, 8]
                // becomes [3, 3].
                w.hi = w.lo;
            }
            candidates.push_back(w);
            if (w.lo <= w.hi) {
                low = std::min(low, w.lo);
                high = std::max(high, w.hi);
            }
        }
        if (candidates.empty()) continue;
        // The delay is drawn over the span of all proper windows, so [0, 1] and [4, 5] give the
        // range 0 to 5. If no candidate had lo <= hi, low is still above high and the first
        // candidate's lower end is used.
        const double d = low <= high ? proposeDelay(state, *location, low, high) : candidates.front().lo;
        Edge* pick = nullptr;
        uint32_t k = 0;
        for (const Candidate& w : candidates) {
            // Picks among the matching edges in one pass: each match draws against the running
            // count k and replaces the earlier pick on 0, so no list of matches is needed.
            if (w.lo <= d && d <= w.hi && random.uniformIndex(k++) == 0) pick = w.edge;
        }
        if (pick == nullptr) pick = candidates.front().edge;
        // A strictly shorter delay takes the lead and restarts the tie count at 1. For proposals
        // 4, 2, 2 the second process replaces the first, and the third draws against the second
        // with ties = 1.
        if (ties != 0 && bestDelay > d) {
            best = pick;
            bestDelay = d;
            ties = 1;
        } else if (best != nullptr && d > bestDelay) {
            // a later process loses the race
        } else if (random.uniformIndex(ties++) == 0) {
            best = pick;
            bestDelay = d;
        }
    }
    return StrategyMove{best, bestDelay};
}

// Tells whether some edge leaving the location, controllable or not, could fire on the process's
// own account during a wait of lo to hi. It stops at the first such edge.
bool Strategy::startsWithin(const ConcreteState& state, const Location& location, double lo, double hi)
{
    const Process* process = system->getProcess(static_cast<size_t>(location.processIndex));
    const auto index = static_cast<size_t>(location.localIndex);
    if (process == nullptr || index >= process->outgoing.size()) return false;
    bool ratesReady = false;
    DelayEvalContext c(const_cast<ConcreteState*>(&state), rates);
    for (const std::shared_ptr<Edge>& edge : process->outgoing[index]) {
        const Edge& e = *edge;
        // Receiving only: the sender's process decides when it fires.
        if (!e.channelIds.empty() && e.channelIds[e.channelIds.size() - 1].hi < 0) continue;
        // The clock rates depend on the state alone, so they are computed once, and only if some
        // edge gets past the receiving test.
        if (!ratesReady) {
            TraceGenerator::computeRates(state, rates);
            ratesReady = true;
        }
        // The delay window belongs to the context shared by all edges, so it must be cleared
        // before each guard is evaluated.
        c.resetWindow();
        if (!e.isIntegerGuardSatisfied(c)) continue;
        // Without a solvable clock guard there is no window to compare, so the edge counts as able
        // to fire at any time.
        if (!e.clockGuard || !e.clockGuard->isSolvable()) return true;
        const bool held = e.clockGuard->evaluate(c) != 0;
        const double from = c.minDelay();
        // A window that starts at or before now while the guard is false now is not counted as an
        // event.
        if (c.isEmpty() || (from <= 0 && !held)) continue;
        // Overlap of two closed intervals: for a wait of 2 to 6, a guard window [5, 9] counts and
        // [7, 9] does not.
        if (from <= hi && c.maxDelay() >= lo) return true;
    }
    return false;
}

// The wait starts at the longest allowed delay and is cut to the shortest proposal of the
// processes that can act within it: for [0, 10] with proposals 7 and 4 the answer is 4. The flag
// is false when waiting is not allowed at all.
std::pair<bool, double> Strategy::chooseDelayChoice(const ConcreteState& state)
{
    double lo = 0, hi = 0;
    if (!allowedDelay(state, nullptr, &lo, &hi)) return {false, 0.0};
    if (lo == hi) return {true, lo};
    double d = hi;
    for (const Location* location : state.locations) {
        if (location == nullptr) continue;
        // A process with no event of its own during the wait (it only
        // receives, has no edge, or its guards stay shut) does not shorten
        // it, and needs no invariant or rate to say when it would act: plain
        // simulation treats it alike.
        if (!startsWithin(state, *location, lo, hi)) continue;
        const double g = proposeDelay(state, *location, lo, hi);
        if (g < d) d = g;
    }
    return {true, d};
}

// Gives each clock's ceiling as both its lower and its upper bound. Index 0 is skipped because it
// is the reference clock, not a real one.
void Strategy::addClockBounds(ExtrapolationInfo& info) const
{
    for (size_t c = 1; c < clockCeilings.size(); ++c) {
        // -1: the game never extrapolated the clock.
        const int32_t bound = clockCeilings[c] < 0 ? ExtrapolationInfo::M : clockCeilings[c];
        info.addLowerBound(static_cast<uint32_t>(c), bound);
        info.addUpperBound(static_cast<uint32_t>(c), bound);
    }
}

// For a Büchi objective, reaching a winning state once does not settle the game, so the answer is
// false whatever the win expression says.
bool Strategy::goalReached(const ConcreteState& state)
{
    if (buchi || !win) return false;
    ConcreteEvalContext context(const_cast<ConcreteState*>(&state));
    return win->evaluate(context) != 0;
}

// ---------------------------------------------------------------- text form

void Strategy::write(std::ostream& out) const
{
    // This state must be handed back through recycle on both paths, hence the catch that recycles
    // and rethrows. The clock accessor refers to it, so the zone has to be printed before that.
    SymbolicState* initial = system->initialSymbolicState();
    try {
        out << "Initial state:\n";
        initial->DiscreteState::print(out);
        SystemClockAccessor clocks(system.get(), *initial);
        out << initial->zone.toString(clocks) << "\n";
    } catch (...) {
        SymbolicState::recycle(initial);
        throw;
    }
    SymbolicState::recycle(initial);
    if (generateMode != GenerateStrategy::some) out << "Note: The 'strategy' is not guaranteed to be a strategy.\n";
    const bool cooperativePart = testing && hasCooperative;
    if (cooperativePart) {
        out << "\n\33[0;34mCooperative strategy:\33[0;0m\n";
        printStates(out, true);
    }
    if (weak) {
        out << (stateSet->winReached ? "\nStragegy to avoid losing and maybe win:\n" : "\nStrategy to avoid losing:\n");
    } else {
        out << "\nStrategy to win:\n";
    }
    printStates(out, false);
}

// ------------------------------------------------------------ from the set

void Strategy::collect(int side, bool flag)
{
    // The action lists are fresh federations: leaving them out changes nothing else.
    if (unread) return;
    ChainedHashTable::iterator it(stateSet->table);
    ChainedHashNode* node = nullptr;
    while (it.next(node)) {
        auto* entry = static_cast<ZubaStateSet::entry_t*>(node);
        // The last argument is the negation of allWinning, so the lists are requested as exclusive
        // unless all winning moves are wanted.
        std::shared_ptr<ZubaStateSet::actionlist_t> list = stateSet->makeActionList(entry, side, flag, !allWinning);
        if (!list) continue;
        for (auto& [transition, zone] : list->actions) {
            // Interning first makes equal transitions from different entries share one key. Key 0
            // stands for an action without a transition.
            const uint64_t key = transition ? moveKey(Transition::intern(transition.data())) : 0;
            addMove(list->locations, list->integers, list->hash, zone, key, side != 1);
        }
    }
}

}  // namespace zuba
