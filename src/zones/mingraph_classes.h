#pragma once
// Internal to the minimal-graph code: zero-cycle classes of a closed zone and
// the inverse of mingraph_drop_nonneg_bits.

#include <cstddef>
#include <cstdint>

#include "zones/bound.h"
#include "zones/small_buffer.h"

namespace dbm {

/// Clocks c and l share a class when x_l - x_c is fixed. Each class is a chain
/// of its members in increasing order, headed by its smallest member, its
/// representative; representatives are listed in increasing order (clock 0 first).
struct ZeroCycleClasses {
    static constexpr cindex_t end = ~cindex_t{0};

    /// Pre: dbm closed and non-empty, dim >= 1.
    ZeroCycleClasses(const raw_bound_t* dbm, cindex_t dim);

    base::SmallBuffer<cindex_t, 64> representatives;
    /// The next member of each clock's class, or end.
    base::SmallBuffer<cindex_t, 64> next;
    cindex_t count;
};

/// dbm_analyze_min_graph one matrix entry at a time, for every dimension.
size_t mingraph_analyze_plain(const raw_bound_t* dbm, cindex_t dim, uint32_t bits[]);
/// dbm_analyze_min_graph takes rows as vectors for this dimension (AVX2, 3 to 16).
bool mingraph_analysis_in_vectors(cindex_t dim);

/// Sets again the bits (0, r) that dbm_analyze_min_graph gives on dbm but
/// mingraph_drop_nonneg_bits cleared; returns the new count. dim >= 2.
size_t mingraph_restore_nonneg_bits(const raw_bound_t* dbm, cindex_t dim, uint32_t bits[], size_t count);

}  // namespace dbm
