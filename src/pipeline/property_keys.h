#pragma once
// The property keys of pipeline elements, each with the type of its value.
//
// A key is one object, Key<T>, declared once (pipeline/property_keys.def);
// senders and receivers compare keys by address, never by text, so a second
// key with the same text is not that key. The texts are what diagnostics
// print. A sender passes a Property: the key with a value of the key's type;
// a receiver asks the property for its own keys with as(), which gives the
// value only for that key, so sender and receiver agree on the type at
// compile time.

#include "pipeline/option_modes.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>

class AbstractJob;
class Expression;
class ExtrapolationInfo;
class ScalarsetInfo;
class StrategyInterface;
class SymbolicState;
class System;
class TelemetryCollector;
class TraceStore;
struct BoundResult;
struct RandOptions;
struct SmcOptions;

namespace storage {
class CSS;
enum class WaitingOrder : int32_t;
}  // namespace storage

namespace pipeline {

/// A cost, priority or pruning function of a state.
using StateCost = int32_t (*)(const SymbolicState*);

/// A property key whose value has type T. Its identity is its address.
template <typename T>
struct Key {
    const char* name;  ///< for diagnostics only
};

/// A key with its value, as passed to setProperty. It refers to the sender's
/// value, which lives until setProperty returns: a receiver copies what it
/// keeps. Make one only as an argument.
class Property {
public:
    template <typename T>
    Property(const Key<T>& key, const std::type_identity_t<T>& value) noexcept
        : key(&key), keyName(key.name), value(&value)
    {
    }

    /// The value when this property has the key, null for any other key.
    template <typename T>
    const T* as(const Key<T>& wanted) const noexcept
    {
        return key == &wanted ? static_cast<const T*>(value) : nullptr;
    }
    /// The key's text.
    const char* name() const noexcept { return keyName; }

private:
    const void* key;
    const char* keyName;
    const void* value;
};

namespace keys {

#define VELMOR_PROPERTY_KEY(key, type) inline constexpr Key<type> key{"verifier:" #key};
#include "pipeline/property_keys.def"
#undef VELMOR_PROPERTY_KEY

/// The keys' texts in table order.
inline constexpr const char* table[] = {
#define VELMOR_PROPERTY_KEY(key, type) key.name,
#include "pipeline/property_keys.def"
#undef VELMOR_PROPERTY_KEY
};

/// Number of keys in the table.
inline constexpr std::size_t count = std::size(table);

// The keys themselves in table order. A key is known by its address: equal
// texts need not share one address (an unoptimised build keeps copies).
inline constexpr const void* addresses[] = {
#define VELMOR_PROPERTY_KEY(key, type) &key,
#include "pipeline/property_keys.def"
#undef VELMOR_PROPERTY_KEY
};

/// Position of the key in the table, or count for a key not in it.
template <typename T>
std::size_t indexOf(const Key<T>& key)
{
    std::size_t i = 0;
    while (i < count && addresses[i] != &key) ++i;
    return i;
}

}  // namespace keys
}  // namespace pipeline
