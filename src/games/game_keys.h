#pragma once
// The property keys that only the game-solving stages understand. They work
// like the pipeline's own keys (pipeline/property_keys.h): a key is known by
// its address, and its text is for diagnostics.

#include <cstdint>

#include "pipeline/property_keys.h"

class Expression;
class PointerHashSet;
namespace zuba {
struct BarredMoves;
struct ChosenMoves;
struct MoveTargets;
class Strategy;
class ZubaStateSet;
}

namespace zuba::keys {

#define VELMOR_GAME_KEY(key, type) inline constexpr pipeline::Key<type> key{"zuba:" #key};
#include "games/game_keys.def"
#undef VELMOR_GAME_KEY

}  // namespace zuba::keys
