#pragma once
// The modes that options choose and pipeline elements receive (search order,
// trace kind and optimality, exploration, space optimisation, random
// heuristic, LU bounds, discrete representation, the game orders, strategy
// store and generation, learning filter), as enums generated from
// option_modes.def.
// The enumerators' values are the numbers the options take and the protocol
// shows; a list's numbers run without gaps, so [lowest, highest] is exactly
// the set of its numbers.
//
// ModeList<M>::values holds a mode's enumerators in list order; lowest<M>()
// and highest<M>() give the ends of its numbers.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>

#define VELMOR_MODE_LIST(mode, underlying) enum class mode : underlying {
#define VELMOR_MODE(mode, enumerator, number) enumerator = number,
#define VELMOR_MODE_END(mode) \
    }                         \
    ;
#include "pipeline/option_modes.def"
#undef VELMOR_MODE_LIST
#undef VELMOR_MODE
#undef VELMOR_MODE_END

/// The enumerators of a mode in list order.
template <typename Mode>
struct ModeList;

#define VELMOR_MODE_LIST(mode, underlying) \
    template <>                            \
    struct ModeList<mode> {                \
        static constexpr mode values[] = {
#define VELMOR_MODE(mode, enumerator, number) mode::enumerator,
#define VELMOR_MODE_END(mode) \
    }                         \
    ;                         \
    }                         \
    ;
#include "pipeline/option_modes.def"
#undef VELMOR_MODE_LIST
#undef VELMOR_MODE
#undef VELMOR_MODE_END

/// The number of a mode.
template <typename Mode>
constexpr std::underlying_type_t<Mode> modeNumber(Mode mode) noexcept
{
    return static_cast<std::underlying_type_t<Mode>>(mode);
}

/// The smallest number of a mode.
template <typename Mode>
constexpr std::underlying_type_t<Mode> lowest() noexcept
{
    auto low = modeNumber(ModeList<Mode>::values[0]);
    for (Mode m : ModeList<Mode>::values)
        if (modeNumber(m) < low) low = modeNumber(m);
    return low;
}

/// The largest number of a mode.
template <typename Mode>
constexpr std::underlying_type_t<Mode> highest() noexcept
{
    auto high = modeNumber(ModeList<Mode>::values[0]);
    for (Mode m : ModeList<Mode>::values)
        if (modeNumber(m) > high) high = modeNumber(m);
    return high;
}

namespace option_modes_detail {
/// Whether every number in [lowest, highest] is listed exactly once.
template <typename Mode>
constexpr bool withoutGaps() noexcept
{
    for (auto n = lowest<Mode>();; ++n) {
        std::size_t times = 0;
        for (Mode m : ModeList<Mode>::values) times += modeNumber(m) == n ? 1 : 0;
        if (times != 1) return false;
        if (n == highest<Mode>()) return true;
    }
}
}  // namespace option_modes_detail

#define VELMOR_MODE_LIST(mode, underlying) \
    static_assert(option_modes_detail::withoutGaps<mode>(), #mode "'s numbers must run without gaps");
#define VELMOR_MODE(mode, enumerator, number)
#define VELMOR_MODE_END(mode)
#include "pipeline/option_modes.def"
#undef VELMOR_MODE_LIST
#undef VELMOR_MODE
#undef VELMOR_MODE_END
