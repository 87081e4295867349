#pragma once
// zuba::moveDelay / zuba::moveWindowOf: the delay windows of a concrete
// valuation under a strategy's move regions, shared by both strategy stores.
//
// A store hands the regions of a state's entry through a view (Moves) that offers:
//   static constexpr bool concreteSimulation;   whether the concrete simulator
//       walks the store: then waiting follows the strategy's future, a
//       controller's move must start within the won moves' window, and
//       moveWindowOf answers (else it throws);
//   bool found() const;   whether the state has an entry;
//   template <class Test> bool firstRegion(bool winSide, Test test, dbm::fed_t& region) const;
//       the region of the first move (in slot order) of the side whose key
//       passes test, as a federation; false when there is none;
//   dbm::fed_t winUnion() const;   the union of the controller's regions;
//   dbm::fed_t waitRegion() const; the part of it where the controller waits.
// Keys are unique within a side, so the first key match is the only one.
// A simulated walk waits as the symbolic users do (StrategyFuture): time
// passes where the strategy waits, and a move is taken within the part of
// its region that waiting reaches.

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "games/strategy.h"
#include "games/strategy_future.h"
#include "runtime/concrete_state.h"
#include "zones/federation.h"

namespace zuba {

/// How far outside a region a valuation may lie and still count as inside.
inline constexpr double moveSlack = 2e-6;

/// Whether the null-terminated edge array of the move lists the edge (key 0:
/// the waiting move, listed for a null edge).
bool moveListsEdge(uint64_t key, const Edge* edge);

/// The one-DBM federation of the valuation's point: x_i - x_j <= c when the
/// difference is the integer c, else < its ceiling.
dbm::fed_t pointZone(const double* valuation, dbm::cindex_t n);

/// The delay window [*lo, *hi] allowed from the state (edge null), or after
/// which the strategy takes a move listing the edge.
template <class Moves>
bool moveDelay(const Moves& moves, bool won, const ConcreteState& state, dbm::cindex_t dim,
               const StrategyFuture::Ceilings& ceilings, const Edge* edge, double* lo, double* hi)
{
    if (!moves.found()) return false;
    const double* v = state.getValuation();
    // A simulated walk must stay in the won moves; without simulation a move's own region is enough.
    constexpr bool guarded = Moves::concreteSimulation;
    if (guarded && edge == nullptr) {
        const dbm::fed_t allowed = StrategyFuture::of(pointZone(v, dim), moves.waitRegion(), moves.winUnion(), ceilings);
        return allowed.delayInterval(v, dim, lo, hi);
    }
    const auto listsEdge = [edge](uint64_t key) { return moveListsEdge(key, edge); };
    dbm::fed_t region(dim);
    if (!guarded || !won) {
        if (!moves.firstRegion(won, listsEdge, region)) return false;
        return region.delayInterval(v, dim, lo, hi);
    }
    if (!moves.firstRegion(true, listsEdge, region) || region.isEmpty()) return false;
    const dbm::fed_t all = moves.winUnion();
    double enter = 0, leave = 0;
    if (!all.delayInterval(v, dim, &enter, &leave) || enter > moveSlack) throw ReachedLosing();
    region &= StrategyFuture::of(pointZone(v, dim), moves.waitRegion(), all, ceilings);
    return region.delayInterval(v, dim, lo, hi);
}

/// The delays within which the transition may be taken from the state; empty
/// outside the controller's moves.
template <class Moves>
StrategyDelayWindow moveWindowOf(const Moves& moves, const ConcreteState& state, dbm::cindex_t dim,
                                 const StrategyFuture::Ceilings& ceilings, Transition transition)
{
    if constexpr (!Moves::concreteSimulation) {
        throw std::logic_error("CDDStrategies does not yet support concrete simulator");
    } else {
        if (!moves.found()) return {};
        const double* v = state.getValuation();
        const dbm::fed_t all = moves.winUnion();
        double uMin = 0, uMax = 0;
        if (!all.delayInterval(v, dim, &uMin, &uMax) || uMin > moveSlack) return {};
        // The delays the strategy lets pass from here.
        const dbm::fed_t reached = StrategyFuture::of(pointZone(v, dim), moves.waitRegion(), all, ceilings);
        if (!reached.delayInterval(v, dim, &uMin, &uMax)) return {};
        if (!Transition::isControllable(transition)) return {uMax, uMin, uMax, true};
        const uint64_t key = moveKey(transition);
        dbm::fed_t region(dim);
        double fMin = 0, fMax = 0;
        if (moves.firstRegion(true, [key](uint64_t k) { return k == key; }, region)) {
            region &= reached;
            if (region.delayInterval(v, dim, &fMin, &fMax)) {
                const double m = std::min(uMax, fMax);
                return {m, fMin, m, true};
            }
        }
        return {uMax, 1.0, 0.0, true};
    }
}

}  // namespace zuba
