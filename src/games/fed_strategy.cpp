#include "games/fed_strategy.h"

#include <cmath>
#include <memory>
#include <ostream>
#include <utility>

#include "games/discrete_hash.h"
#include "games/state_set.h"
#include "runtime/clock_accessor.h"
#include "runtime/concrete_state.h"
#include "runtime/edge.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "zones/hash_buckets.h"
#include "zones/small_buffer.h"

namespace zuba {

namespace {

/// How far outside a region a valuation may lie and still count as inside.
constexpr double slack = 2e-6;

/// Whether the null-terminated edge array of the move lists the edge.
bool containsEdge(uint64_t key, const Edge* edge)
{
    if (key == 0) return edge == nullptr;
    for (Edge* const* e = moveTransition(key).begin(); *e != nullptr; ++e) {
        if (*e == edge) return true;
    }
    return false;
}

/// The region of the first move (in slot order) whose transition lists the edge.
bool firstRegionWith(const dbm::fed_partition_t& moves, const Edge* edge, dbm::fed_t& region)
{
    const dbm::fed_partition_t::body_t* body = moves.getBody();
    if (body == nullptr) return false;
    for (size_t k = 0; k <= body->mask; ++k) {
        const dbm::fed_partition_t::entry_t* slot = body->slots()[k];
        if (slot != nullptr && containsEdge(slot->key, edge)) {
            region = slot->fed;
            return true;
        }
    }
    return false;
}

}  // namespace

FedStrategy::FedStrategy(std::shared_ptr<ZubaStateSet> set, System& system, bool allWinning, uint8_t generateMode,
                         bool buchi)
    : Strategy(std::move(set), system, allWinning, generateMode, buchi),
      dimension(static_cast<dbm::cindex_t>(system.clocks.size()))
{
    current.allocate();
    other.allocate();
}

FedStrategy::~FedStrategy()
{
    current.destroy(discreteStorage.get());
    other.destroy(discreteStorage.get());
}

// --------------------------------------------------------------- look-ups

const FedStrategy::entry_t* FedStrategy::findEntry(const DiscreteState& state) const
{
    return current.find(*discreteStorage, state);
}

dbm::fed_t FedStrategy::moveZone(const DiscreteState& state) const
{
    const entry_t* entry = findEntry(state);
    if (entry == nullptr) return dbm::fed_t(dimension);
    return entry->winMoves.getUnion();
}

dbm::fed_t FedStrategy::pointZone(const double* valuation, dbm::cindex_t n)
{
    if (n == 0) return dbm::fed_t(dbm::cindex_t{0});
    base::SmallBuffer<dbm::raw_bound_t, 256> matrix(size_t{n} * n);
    for (dbm::cindex_t i = 0; i < n; ++i) {
        for (dbm::cindex_t j = 0; j < n; ++j) {
            const double delta = valuation[i] - valuation[j];
            const double ceiling = std::ceil(delta);
            const auto c = static_cast<int32_t>(ceiling);
            matrix[size_t{i} * n + j] = c * 2 + (ceiling == delta ? 1 : 0);
        }
    }
    dbm::fed_t result(n);
    if (dbm::dbm_close(matrix.data(), n)) result.assignMatrix(matrix.data());
    return result;
}

dbm::fed_t FedStrategy::restrictFuture(const dbm::fed_t& zone, const dbm::fed_t& moves)
{
    return StrategyFuture::of(zone, moves);
}

// ---------------------------------------------------------- symbolic users

void FedStrategy::restrict(SymbolicState& state)
{
    const entry_t* entry = findEntry(state);
    if (entry == nullptr || entry->winMoves.getBody() == nullptr) {
        state.zone.up();
        return;
    }
    future.restrict(state.zone, entry->winMoves.getUnion());
}

bool FedStrategy::restrictToAction(SymbolicState& state, Transition transition)
{
    const entry_t* entry = findEntry(state);
    if (entry == nullptr || entry->winMoves.getBody() == nullptr) return false;
    const uint64_t key = moveKey(transition && transition[0] != nullptr ? Transition::intern(transition.data())
                                                                        : Transition());
    const dbm::fed_partition_t::body_t* body = entry->winMoves.getBody();
    for (size_t k = 0; k <= body->mask; ++k) {
        const dbm::fed_partition_t::entry_t* slot = body->slots()[k];
        if (slot != nullptr && slot->key == key) {
            state.zone &= slot->fed;
            return !state.zone.isEmpty();
        }
    }
    return false;
}

// ---------------------------------------------------------- concrete users

bool FedStrategy::allowedDelay(const ConcreteState& state, const Edge* edge, double* lo, double* hi)
{
    const entry_t* entry = findEntry(state);
    if (entry == nullptr) return false;
    const double* v = state.getValuation();
    if (edge == nullptr) {
        const dbm::fed_t allowed = restrictFuture(pointZone(v, dimension), entry->winMoves.getUnion());
        return allowed.delayInterval(v, dimension, lo, hi);
    }
    dbm::fed_t region(dimension);
    if (!result) {
        if (!firstRegionWith(entry->counterMoves, edge, region)) return false;
        return region.delayInterval(v, dimension, lo, hi);
    }
    if (!firstRegionWith(entry->winMoves, edge, region) || region.isEmpty()) return false;
    const dbm::fed_t moves = entry->winMoves.getUnion();
    double enter = 0, leave = 0;
    if (!moves.delayInterval(v, dimension, &enter, &leave) || enter > slack) throw ReachedLosing();
    return region.delayInterval(v, dimension, lo, hi) && *lo <= leave + slack;
}

StrategyDelayWindow FedStrategy::moveWindow(const ConcreteState& state, Transition transition)
{
    const entry_t* entry = findEntry(state);
    if (entry == nullptr) return {};
    const double* v = state.getValuation();
    const dbm::fed_t moves = entry->winMoves.getUnion();
    double uMin = 0, uMax = 0;
    if (!moves.delayInterval(v, dimension, &uMin, &uMax) || uMin > slack) return {};
    if (!Transition::isControllable(transition)) return {uMax, uMin, uMax, true};
    const uint64_t key = moveKey(transition);
    const dbm::fed_partition_t::body_t* body = entry->winMoves.getBody();
    for (size_t k = 0; body != nullptr && k <= body->mask; ++k) {
        const dbm::fed_partition_t::entry_t* slot = body->slots()[k];
        double fMin = 0, fMax = 0;
        if (slot != nullptr && slot->key == key && slot->fed.delayInterval(v, dimension, &fMin, &fMax)) {
            const double m = std::min(uMax, fMax);
            return {m, fMin, m, true};
        }
    }
    return {uMax, 1.0, 0.0, true};
}

// ------------------------------------------------------------------ filling

void FedStrategy::addMove(storage::DiscreteHandle locations, storage::DiscreteHandle integers, uint32_t hash,
                          dbm::fed_t& zone, uint64_t key, bool winSide)
{
    if (zone.isEmpty()) return;
    if (cooperativePhase) {
        if (!winSide) return;
        if (const entry_t* known = other.find(hash, locations, integers)) {
            zone -= known->winMoves.getUnion();
            if (zone.isEmpty()) return;
        }
    }
    const dbm::cindex_t dim = zone.getDimension();
    entry_t* entry = current.findOrAdd(*discreteStorage, hash, locations, integers,
                                       dbm::fed_partition_t(dim, allWinning), dbm::fed_partition_t(dim, allWinning));
    (winSide ? entry->winMoves : entry->counterMoves).add(key, zone);
}

void FedStrategy::clearSide(bool winSide)
{
    for (size_t b = 0; b <= current.mask; ++b) {
        for (entry_t* e = current.buckets[b]; e != nullptr; e = e->next) {
            dbm::fed_partition_t& moves = winSide ? e->winMoves : e->counterMoves;
            moves = dbm::fed_partition_t(moves.getDimension(), moves.getFlag());
        }
    }
}

void FedStrategy::clearAll()
{
    clearSide(true);
    clearSide(false);
}

void FedStrategy::beginCooperative()
{
    hasCooperative = true;
    cooperativePhase = !cooperativePhase;
    std::swap(current, other);
}

// ----------------------------------------------------------------- printing

const FedStrategy::table_t& FedStrategy::tableFor(bool cooperative) const
{
    // While the cooperative phase lasts the current table is the cooperative one.
    if (!hasCooperative || !testing) return current;
    return cooperative == cooperativePhase ? current : other;
}

void FedStrategy::printStates(std::ostream& out, bool cooperative) const
{
    const table_t& table = tableFor(cooperative);
    SymbolicState* scratch = SymbolicState::create(system.get());
    try {
        for (size_t b = 0; b <= table.mask; ++b) {
            for (const entry_t* e = table.buckets[b]; e != nullptr; e = e->next) {
                stateSet->loadDiscrete(e->locations, e->integers, *scratch);
                const dbm::fed_partition_t& moves = result ? e->winMoves : e->counterMoves;
                const dbm::fed_partition_t::body_t* body = moves.getBody();
                if (body == nullptr) continue;
                bool first = true;
                std::unique_ptr<SystemClockAccessor> clocks;
                for (size_t k = 0; k <= body->mask; ++k) {
                    const dbm::fed_partition_t::entry_t* slot = body->slots()[k];
                    if (slot == nullptr || slot->fed.isEmpty()) continue;
                    dbm::fed_t region = slot->fed;
                    region.setMutable();
                    dbm::ifed_t::mergeConvex(region.ifedPtr(), region.getDimension(), 0, 2);
                    if (first) {
                        out << "\nState: ";
                        scratch->DiscreteState::print(out);
                        clocks = std::make_unique<SystemClockAccessor>(system.get(), *scratch);
                        first = false;
                    }
                    printMove(out, slot->key, region.toString(*clocks), cooperative);
                }
            }
        }
    } catch (...) {
        SymbolicState::recycle(scratch);
        throw;
    }
    SymbolicState::recycle(scratch);
}

}  // namespace zuba
