#include "storage/zone_summary.h"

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
    ZoneSummary s;
    const uint32_t clocks = dim > 9 ? 9 : dim;
    for (uint32_t i = 1; i < clocks; ++i) {
        const int shift = static_cast<int>(i - 1) * 8;
        s.upper |= code(matrix[i * dim]) << shift;
        for (uint32_t j = 1; j < clocks; ++j) {
            if (j != i && matrix[i * dim + j] <= dbm::dbm_LE_ZERO) s.order |= uint64_t{1} << ((i - 1) * 8 + (j - 1));
        }
    }
    return s;
}

}  // namespace storage
