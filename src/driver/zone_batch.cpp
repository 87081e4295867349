#include "driver/zone_batch.h"

#include "zones/dbm_body.h"

#include <cstring>

namespace {

/// Bounds of a narrowed matrix lie strictly within it; it stands for infinity.
constexpr int32_t narrowInfinity = 0x7FFF;
uint32_t narrowed(dbm::raw_bound_t b)
{
    return static_cast<uint16_t>(b == dbm::dbm_LS_INFINITY ? narrowInfinity : static_cast<int16_t>(b));
}
dbm::raw_bound_t widened(uint32_t half)
{
    const auto b = static_cast<int16_t>(static_cast<uint16_t>(half));
    return b == narrowInfinity ? dbm::dbm_LS_INFINITY : b;
}

// Not cloned under ThreadSanitizer: a clone's resolver runs at load time,
// instrumented, before the sanitizer is ready for it.
#if defined(__SANITIZE_THREAD__)
#define CLONED_FOR_AVX2
#else
#define CLONED_FOR_AVX2 __attribute__((target_clones("avx2", "default")))
#endif

/// h := the narrowed bounds of the matrix's cells; answers non-zero when some
/// bound does not fit. One pass through a buffer of halves, so that the loop
/// vectorises and reads the matrix once.
CLONED_FOR_AVX2 uint32_t narrowInto(const dbm::raw_bound_t* m, size_t cells, uint16_t* h)
{
    // A bound fits when it lies strictly between -narrowInfinity and
    // narrowInfinity, tested as one unsigned comparison.
    uint32_t wide = 0;
    for (size_t k = 0; k < cells; ++k) {
        const uint32_t shifted = static_cast<uint32_t>(m[k]) + uint32_t{narrowInfinity - 1};
        wide |= static_cast<uint32_t>(m[k] != dbm::dbm_LS_INFINITY) &
                static_cast<uint32_t>(shifted > uint32_t{2 * (narrowInfinity - 1)});
        h[k] = static_cast<uint16_t>(narrowed(m[k]));
    }
    return wide;
}

/// m := the bounds of the narrowed cells; vectorised as narrowInto.
CLONED_FOR_AVX2 void widenInto(const uint16_t* h, size_t cells, dbm::raw_bound_t* m)
{
    for (size_t k = 0; k < cells; ++k) m[k] = widened(h[k]);
}

}  // namespace

void ZoneBatchCodec::write(const dbm::fed_t& zone, std::vector<int32_t>& out)
{
    const uint32_t dim = zone.getDimension();
    out.push_back(static_cast<int32_t>(dim));
    out.push_back(static_cast<int32_t>(zone.size()));
    const size_t cells = size_t{dim} * dim;
    for (const dbm::dbm_t& piece : zone) {
        const dbm::raw_bound_t* m = piece();
        halves.resize(cells + 1);
        uint16_t* h = halves.data();
        const uint32_t wide = narrowInto(m, cells, h);
        out.push_back(wide != 0 ? 0 : 1);
        if (wide) {
            out.insert(out.end(), m, m + cells);
            continue;
        }
        h[cells] = 0;
        const size_t at = out.size();
        out.resize(at + (cells + 1) / 2);
        std::memcpy(out.data() + at, h, (cells + 1) / 2 * sizeof(int32_t));
    }
}

void ZoneBatchCodec::read(const int32_t*& at, dbm::fed_t& zone)
{
    const auto dim = static_cast<uint32_t>(*at++);
    const auto count = static_cast<size_t>(*at++);
    const size_t cells = size_t{dim} * dim;
    zone.setEmptyWithDimension(dim);
    for (size_t k = 0; k < count; ++k) {
        const dbm::raw_bound_t* m = at + 1;
        if (*at++ != 0) {
            matrix.resize(cells + 1);
            halves.resize(cells + 1);
            uint16_t* h = halves.data();
            std::memcpy(h, at, (cells + 1) / 2 * sizeof(int32_t));
            widenInto(h, cells, matrix.data());
            at += (cells + 1) / 2;
            m = matrix.data();
        } else {
            at += cells;
        }
        if (k == 0) {
            zone.assignMatrix(m);
        } else {
            dbm::fed_t more(dim);
            more.assignMatrix(m);
            zone.appendFrom(more);
        }
    }
}

const int32_t* ZoneBatchCodec::skip(const int32_t* at)
{
    const auto dim = static_cast<size_t>(*at++);
    const auto count = static_cast<size_t>(*at++);
    const size_t cells = dim * dim;
    for (size_t k = 0; k < count; ++k) at += *at != 0 ? 1 + (cells + 1) / 2 : 1 + cells;
    return at;
}

int64_t ZoneBatchCodec::weight(const int32_t* at)
{
    const auto dim = static_cast<size_t>(*at++);
    const auto count = static_cast<size_t>(*at++);
    const size_t cells = dim * dim;
    int64_t sum = 0;
    for (size_t k = 0; k < count; ++k) {
        if (*at++ != 0) {
            // Narrowed bounds keep their order, infinity the largest; the
            // odd half at the end is 0 in every zone.
            for (size_t w = 0; w < (cells + 1) / 2; ++w) {
                const auto word = static_cast<uint32_t>(at[w]);
                sum += static_cast<int16_t>(static_cast<uint16_t>(word)) +
                       static_cast<int16_t>(static_cast<uint16_t>(word >> 16));
            }
            at += (cells + 1) / 2;
        } else {
            for (size_t c = 0; c < cells; ++c) sum += at[c];
            at += cells;
        }
    }
    return sum;
}
