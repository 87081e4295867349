#include "driver/search/zone_batch.h"

#include "zones/dbm_body.h"
#include "zones/mingraph.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <stdexcept>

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

/// Two bounds a word, written into the words of a batch.
using PackedHalf = uint16_t __attribute__((may_alias));

/// Cells of a matrix whose narrowed bounds sum up in 32 bits: each lies in
/// [-2^15, 2^15), so 65535 of them stay within int32_t either way. A wider
/// matrix (257 clocks and more) is summed apart, in 64 bits.
constexpr size_t summedCells = 65535;

/// Stands for a sum where none is kept.
struct NoSum {
    void operator+=(int16_t) {}
};

/// h := the narrowed bounds of the matrix's cells, sum += each of them;
/// answers non-zero when some bound does not fit. One pass, so that the loop
/// vectorises and reads the matrix once.
template <typename Sum>
inline __attribute__((always_inline)) uint32_t narrowCells(const dbm::raw_bound_t* m, size_t cells, PackedHalf* h,
                                                            Sum& sum)
{
    // A bound fits when it lies strictly between -narrowInfinity and
    // narrowInfinity, tested as one unsigned comparison.
    uint32_t wide = 0;
    for (size_t k = 0; k < cells; ++k) {
        const uint32_t shifted = static_cast<uint32_t>(m[k]) + uint32_t{narrowInfinity - 1};
        wide |= static_cast<uint32_t>(m[k] != dbm::dbm_LS_INFINITY) &
                static_cast<uint32_t>(shifted > uint32_t{2 * (narrowInfinity - 1)});
        const auto half = static_cast<uint16_t>(narrowed(m[k]));
        h[k] = half;
        sum += static_cast<int16_t>(half);
    }
    return wide;
}

/// narrowCells with sum := the sum of the narrowed bounds.
/// Pre: cells <= summedCells.
CLONED_FOR_AVX2 uint32_t narrowSummedInto(const dbm::raw_bound_t* m, size_t cells, PackedHalf* h, int32_t& sum)
{
    assert(cells <= summedCells);
    int32_t s = 0;
    const uint32_t wide = narrowCells(m, cells, h, s);
    sum = s;
    return wide;
}

/// narrowCells without a sum, for matrices of any size.
CLONED_FOR_AVX2 uint32_t narrowInto(const dbm::raw_bound_t* m, size_t cells, PackedHalf* h)
{
    NoSum none;
    return narrowCells(m, cells, h, none);
}

/// m := the bounds of the narrowed cells; vectorised as narrowInto.
CLONED_FOR_AVX2 void widenInto(const PackedHalf* h, size_t cells, dbm::raw_bound_t* m)
{
    for (size_t k = 0; k < cells; ++k) m[k] = widened(h[k]);
}

/// The sum of the narrowed bounds; infinity counts as the largest.
CLONED_FOR_AVX2 int64_t narrowSum(const PackedHalf* h, size_t cells)
{
    int64_t sum = 0;
    for (size_t k = 0; k < cells; ++k) sum += static_cast<int16_t>(h[k]);
    return sum;
}

int64_t wideSum(const int32_t* m, size_t cells)
{
    int64_t sum = 0;
    for (size_t k = 0; k < cells; ++k) sum += m[k];
    return sum;
}

/// Words before a zone's matrices: dimension, count, weight.
constexpr size_t zoneHeader = 4;

}  // namespace

void ZoneBatchCodec::write(const dbm::fed_t& zone, BatchWords& out)
{
    const uint32_t dim = zone.getDimension();
    const size_t head = out.size();
    out.resize(head + zoneHeader);
    out[head] = static_cast<int32_t>(dim);
    out[head + 1] = static_cast<int32_t>(zone.size());
    const size_t cells = size_t{dim} * dim;
    const size_t packedWords = (cells + 1) / 2;
    int64_t weight = 0;
    for (const dbm::dbm_t& piece : zone) {
        const dbm::raw_bound_t* m = piece();
        // Packed straight into the batch; written again whole if a bound is wide.
        const size_t at = out.size();
        out.resize(at + 1 + packedWords);
        auto* h = reinterpret_cast<PackedHalf*>(out.data() + at + 1);
        if (cells % 2 != 0) h[cells] = 0;  // the odd half at the end
        if (cells <= summedCells) {
            int32_t sum = 0;
            if (narrowSummedInto(m, cells, h, sum) == 0) {
                out[at] = 1;
                weight += sum;
                continue;
            }
        } else if (narrowInto(m, cells, h) == 0) {
            out[at] = 1;
            weight += narrowSum(h, cells);
            continue;
        }
        out.resize(at + 1 + cells);
        out[at] = 0;
        std::memcpy(out.data() + at + 1, m, cells * sizeof(int32_t));
        weight += wideSum(m, cells);
    }
    const auto bits = static_cast<uint64_t>(weight);
    out[head + 2] = static_cast<int32_t>(static_cast<uint32_t>(bits));
    out[head + 3] = static_cast<int32_t>(static_cast<uint32_t>(bits >> 32));
}

void ZoneBatchCodec::read(const int32_t*& at, dbm::fed_t& zone)
{
    const auto dim = static_cast<uint32_t>(at[0]);
    const auto count = static_cast<size_t>(at[1]);
    at += zoneHeader;
    const size_t cells = size_t{dim} * dim;
    zone.setEmptyWithDimension(dim);
    for (size_t k = 0; k < count; ++k) {
        const dbm::raw_bound_t* m = at + 1;
        if (*at++ != 0) {
            matrix.resize(cells);
            widenInto(reinterpret_cast<const PackedHalf*>(at), cells, matrix.data());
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

void ZoneBatchCodec::writeStored(const std::vector<uint32_t>& stored, const dbm::fed_t& zone, BatchWords& out)
{
    out.push_back(static_cast<int32_t>(stored.size()));
    if (stored.empty()) {
        write(zone, out);
        return;
    }
    const size_t at = out.size();
    out.resize(at + stored.size());
    std::memcpy(out.data() + at, stored.data(), stored.size() * sizeof(uint32_t));
}

void ZoneBatchCodec::readStored(const int32_t*& at, dbm::fed_t& zone)
{
    const auto words = static_cast<size_t>(*at++);
    if (words == 0) {
        read(at, zone);
        return;
    }
    const auto* encoded = reinterpret_cast<const uint32_t*>(at);
    // A zone of no clocks has the dimension 1 and a header of at most 1.
    const dbm::cindex_t dim = std::max<dbm::cindex_t>(1, dbm::mingraph_dimension(encoded));
    matrix.resize(size_t{dim} * dim);
    if (dbm::mingraph_size(encoded) != words ||
        dbm::mingraph_decode(matrix.data(), encoded) != dbm::mingraph_dimension(encoded))
        throw std::logic_error("A corrupt zone in a batch");
    zone.setEmptyWithDimension(dim);
    zone.assignMatrix(matrix.data());
    at += words;
}

const int32_t* ZoneBatchCodec::skip(const int32_t* at)
{
    const auto dim = static_cast<size_t>(at[0]);
    const auto count = static_cast<size_t>(at[1]);
    at += zoneHeader;
    const size_t cells = dim * dim;
    for (size_t k = 0; k < count; ++k) at += *at != 0 ? 1 + (cells + 1) / 2 : 1 + cells;
    return at;
}

int64_t ZoneBatchCodec::weight(const int32_t* at)
{
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(at[2])) |
                                static_cast<uint64_t>(static_cast<uint32_t>(at[3])) << 32);
}
