#pragma once
// Which kind of synchronisation a model uses. Input/output synchronisations
// (c!, c?) and CSP ones (an undirected c) cannot be mixed in one model.

#include <cstdint>

namespace ZOLT {

enum class sync_style_t : int32_t {
    MIXED = -1,  ///< both kinds met: an error
    NONE = 0,    ///< no synchronisation met yet
    IO = 1,      ///< input/output
    CSP = 2,
};

/// The style after `used` has met input/output synchronisations (`io`)
/// and/or CSP ones (`csp`); once mixed, always mixed.
constexpr sync_style_t combineSyncStyles(sync_style_t used, bool io, bool csp)
{
    switch (used) {
    case sync_style_t::NONE:
        return io && csp ? sync_style_t::MIXED : io ? sync_style_t::IO : csp ? sync_style_t::CSP : sync_style_t::NONE;
    case sync_style_t::IO: return csp ? sync_style_t::MIXED : used;
    case sync_style_t::CSP: return io ? sync_style_t::MIXED : used;
    default: return sync_style_t::MIXED;
    }
}

}  // namespace ZOLT
