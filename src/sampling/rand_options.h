#pragma once
// The settings of the randomized search, as the model checker hands them to
// its searcher (the RANDOPTIONS property): a plain copy of three options.

#include "pipeline/option_modes.h"

#include <cstdint>

struct RandOptions {
    RandHeuristic heuristic = RandHeuristic::randomEnabled;  ///< choice rule of the walks (rand-heur)
    int32_t maxDepth = 262144;   ///< greatest number of steps of one walk (rdepth)
    int32_t timeout = 300;       ///< time budget of the search in seconds (rtimeout)
};
