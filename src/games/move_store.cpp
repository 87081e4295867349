/*
 * Folds won parts into one federation, lifts clock ceilings to the constants of zones, and writes
 * a strategy's moves as text. The printer works entry by entry: enter loads the discrete part into
 * the scratch state and drops the clock names, and the first non-empty move writes the state
 * header and makes them again. So enter must come before the moves of an entry, and an entry with
 * nothing but empty moves prints nothing.
 */
#include "games/move_store.h"

#include <algorithm>
#include <ostream>
#include <string>

#include "games/state_set.h"
#include "runtime/clock_accessor.h"
#include "runtime/symbolic_state.h"

namespace zuba {

void addWonPart(dbm::fed_t& won, const dbm::fed_t& part)
{
    if (part.isEmpty()) return;
    if (won.isEmpty()) {
        won = part;
        return;
    }
    // The merge step drops what the union covers and joins what makes a zone.
    dbm::fed_t added = part;
    // Has to be read before the append, which changes the size; the merge gets the old count.
    const size_t before = won.size();
    won.appendFrom(added);
    won.setMutable();
    dbm::ifed_t::mergeConvex(won.ifedPtr(), won.getDimension(), before, 0);
}

void raiseCeilings(StrategyFuture::Ceilings& ceilings, dbm::cindex_t i, dbm::cindex_t j, dbm::raw_bound_t bound)
{
    // The diagonal and infinite bounds carry no constant to keep.
    if (i == j || !dbm::dbm_bound_is_finite(bound)) return;
    auto raise = [&](dbm::cindex_t clock, int32_t c) {
        if (clock < ceilings.size() && ceilings[clock] >= 0) ceilings[clock] = std::max(ceilings[clock], c);
    };
    const int32_t c = dbm::dbm_bound_constant(bound);
    if (j == 0) {
        raise(i, c);
    } else if (i == 0) {
        // A lower bound is stored negated: x_j > 5 is 0 - x_j < -5, so c is -5 and the clock is
        // raised to 5.
        raise(j, -c);
    } else {
        // The size counts, not the sign: a difference bounded by -3 raises both clocks to at least
        // 3.
        raise(i, c < 0 ? -c : c);
        raise(j, c < 0 ? -c : c);
    }
}

void raiseCeilings(StrategyFuture::Ceilings& ceilings, const dbm::fed_t& region)
{
    const dbm::cindex_t dim = region.getDimension();
    for (const dbm::dbm_t& d : region) {
        for (dbm::cindex_t i = 0; i < dim; ++i)
            for (dbm::cindex_t j = 0; j < dim; ++j) raiseCeilings(ceilings, i, j, d(i, j));
    }
}

StatePrinter::StatePrinter(const Strategy& strategy, std::ostream& out, bool cooperative)
    : strategy(strategy), out(out), cooperative(cooperative), scratch(SymbolicState::create(strategy.system.get()))
{
}

StatePrinter::~StatePrinter() { SymbolicState::recycle(scratch); }

void StatePrinter::enter(storage::DiscreteHandle locations, storage::DiscreteHandle integers)
{
    clocks.reset();
    strategy.stateSet->loadDiscrete(locations, integers, *scratch);
}

void StatePrinter::move(uint64_t key, dbm::fed_t& region)
{
    if (region.isEmpty()) return;
    region.setMutable();
    dbm::ifed_t::mergeConvex(region.ifedPtr(), region.getDimension(), 0, 2);
    if (!clocks) {
        out << "\nState: ";
        scratch->DiscreteState::print(out);
        clocks = std::make_unique<SystemClockAccessor>(strategy.system.get(), *scratch);
    }
    const std::string zone = region.toString(*clocks);
    if (key == 0) {
        out << "While you are in\t" << zone << ", wait.\n";
        return;
    }
    const Transition t = moveTransition(key);
    const bool coloured = cooperative && !Transition::isControllable(t);
    if (coloured) out << "\33[0;34m";
    out << "When you are in " << zone << ", take transition ";
    Transition::print(out, t);
    if (coloured) out << "\33[0;0m";
}

}  // namespace zuba
