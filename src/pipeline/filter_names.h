#pragma once
// The names by which pipeline elements are made (pipeline/filter_names.def).
// Each name is one object: a registry keeps the pointer it is given and
// compares names by text, so callers pass these constants.

#include <cstddef>
#include <iterator>

namespace filter_names {

#define VELMOR_FILTER_NAME(constant, text) inline constexpr char constant[] = text;
#include "pipeline/filter_names.def"
#undef VELMOR_FILTER_NAME

/// The filter names in table order.
inline constexpr const char* table[] = {
#define VELMOR_FILTER_NAME(constant, text) constant,
#include "pipeline/filter_names.def"
#undef VELMOR_FILTER_NAME
};

/// Number of names in the table.
inline constexpr std::size_t count = std::size(table);

}  // namespace filter_names
