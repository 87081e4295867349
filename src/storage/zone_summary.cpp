#include "storage/zone_summary.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace storage {

namespace {

/// A monotone 7-bit code of a non-negative value: exact below 64, then a
/// floating form with three mantissa bits, 127 from 2^14 on.
uint64_t code(int64_t value)
{
    if (value < 64) return static_cast<uint64_t>(value < 0 ? 0 : value);
    const auto v = static_cast<uint64_t>(value);
    const int width = std::bit_width(v);  // 7 or more
    const uint64_t mantissa = (v >> (width - 4)) & 7;
    const uint64_t c = 64 + static_cast<uint64_t>(width - 7) * 8 + mantissa;
    return c > 127 ? 127 : c;
}

}  // namespace

ZoneSummary ZoneSummary::of(const dbm::raw_bound_t* matrix, uint32_t dim)
{
    uint64_t strict = 0;
    return of(matrix, dim, strict);
}

// Branch-free over each row, so that the AVX2 clone compares eight bounds a
// step: a summary is taken for every zone tested against a long run.
__attribute__((target_clones("avx2", "default"))) ZoneSummary ZoneSummary::of(const dbm::raw_bound_t* matrix,
                                                                             uint32_t dim, uint64_t& strict)
{
    // Clock i shares lane (i - 1) mod 8 with every eighth clock after it.
    uint64_t lanes[8] = {};
    ZoneSummary s;
    strict = 0;
    for (uint32_t i = 1; i < dim; ++i) {
        const uint32_t li = (i - 1) & 7;
        lanes[li] = std::max(lanes[li], code(matrix[i * dim]));
        const dbm::raw_bound_t* row = matrix + size_t{i} * dim;
        uint32_t order = 0;
        uint32_t strictOrder = 0;
        for (uint32_t j = 1; j < dim; ++j) {
            // The diagonal is no order; a clock sharing its lane may be one.
            const uint32_t other = j != i ? 1u : 0u;
            order |= (static_cast<uint32_t>(row[j] <= dbm::dbm_LE_ZERO) & other) << ((j - 1) & 7);
            strictOrder |= (static_cast<uint32_t>(row[j] < dbm::dbm_LE_ZERO) & other) << ((j - 1) & 7);
        }
        s.order |= uint64_t{order} << (li * 8);
        strict |= uint64_t{strictOrder} << (li * 8);
    }
    for (uint32_t l = 0; l < 8; ++l) s.upper |= lanes[l] << (l * 8);
    return s;
}

}  // namespace storage
