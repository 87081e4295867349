/*
 * Supplies two fallbacks for strategies: one widens the zone in place, the other throws before
 * writing either delay.
 */
#include "pipeline/strategy_interface.h"

#include "zones/exceptions.h"

void StrategyInterface::pastOf(SymbolicState&, dbm::fed_t& zone) { zone.down(); }

bool StrategyInterface::allowedDelay(const ConcreteState&, const Edge*, double*, double*)
{
    throw RuntimeException("This type of strategy cannot be used in the `under` syntax of learning (minE, maxE, "
                           "minP, maxP) currently.");
}
