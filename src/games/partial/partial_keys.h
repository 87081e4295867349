#pragma once
// The property keys that only the partial-observation stages understand. They
// work like the pipeline's own keys (pipeline/property_keys.h): a key is known
// by its address, and its text is for diagnostics.

#include "pipeline/property_keys.h"

namespace zuba {
class POStatePWList;
class POZubaSetGraph;
class POZubaStateStorage;
}  // namespace zuba

namespace zuba::keys {

#define VELMOR_PARTIAL_KEY(key, type) inline constexpr pipeline::Key<type> key{"zuba:" #key};
#include "games/partial/partial_keys.def"
#undef VELMOR_PARTIAL_KEY

}  // namespace zuba::keys
