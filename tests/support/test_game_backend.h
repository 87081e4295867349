#pragma once
// The game back-end for tests that solve games but never partial-observation
// queries. Include only where the game solver is linked.

#include "games/game_checker.h"

#include <memory>
#include <stdexcept>

namespace velmor::test {

inline std::unique_ptr<zuba::PartialObservationRun> noPartialObservation(const zuba::PartialObservationInput&)
{
    throw std::logic_error("reached the partial-observation back-end, which these tests do not provide");
}

inline std::unique_ptr<GameBackend> gamesWithoutPartialObservation(GameContext& context,
                                                                   const QueryBackends& backends)
{
    return zuba::makeGameChecker(context, backends, noPartialObservation);
}

}  // namespace velmor::test
