#include "storage/zone_summary.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include <immintrin.h>

#include "zones/dbm_raw.h"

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

// Loaded from firstLanes + 8 - n: the first n lanes taken, the rest not.
alignas(32) constexpr int32_t firstLanes[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};

// The order lanes of every row: (lane of clock i) holds bit (j - 1) mod 8
// for each clock j != i with x_i - x_j <= 0 (`order`), < 0 (`strict`).
// Two forms: one that compares eight bounds of a row at once and collects
// their signs in one step, and a plain one for processors without AVX2. A
// summary is taken for every zone tested against a long run.
__attribute__((target("avx2"))) void orderLanesAvx2(const dbm::raw_bound_t* matrix, uint32_t dim, uint64_t& order,
                                                    uint64_t& strict)
{
    const __m256i atMostZero = _mm256_set1_epi32(dbm::dbm_LE_ZERO + 1);
    const __m256i belowZero = _mm256_set1_epi32(dbm::dbm_LE_ZERO);
    uint64_t orders = 0;
    uint64_t stricts = 0;
    if (dim > 9 && dim <= 17) {
        // Clocks 1 to 8, then the row's last eight bounds, which hold the
        // clocks 9 to dim - 1 on their top dim - 9 lanes: shifted down, those
        // land on the bits 0 to dim - 10 they share with the first clocks.
        const uint32_t drop = 17 - dim;
        const dbm::raw_bound_t* row = matrix + dim;
        for (uint32_t i = 1; i < dim; ++i, row += dim) {
            const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 1));
            const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + dim - 8));
            // The diagonal is no order; a clock sharing its lane may be one.
            const uint32_t own = i <= 8 ? 1u << (i - 1) : 0u;
            const uint32_t ownLast = i >= 9 ? 1u << (i - 9) : 0u;
            const auto firstOrder = static_cast<uint32_t>(
                _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(atMostZero, first))));
            const auto firstStrict = static_cast<uint32_t>(
                _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(belowZero, first))));
            const auto lastOrder = static_cast<uint32_t>(
                _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(atMostZero, last)))) >> drop;
            const auto lastStrict = static_cast<uint32_t>(
                _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(belowZero, last)))) >> drop;
            const uint32_t lane = ((i - 1) & 7) * 8;
            orders |= uint64_t{(firstOrder & ~own) | (lastOrder & ~ownLast)} << lane;
            stricts |= uint64_t{(firstStrict & ~own) | (lastStrict & ~ownLast)} << lane;
        }
        order = orders;
        strict = stricts;
        return;
    }
    if (dim <= 9) {
        // A lane for each clock and a bit for each: the diagonal's bits (a
        // clock is no order of itself) and those past the last clock (bounds
        // not read come back 0) are cleared at once at the end.
        const uint32_t n = dim - 1;
        const __m256i take = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(firstLanes + 8 - n));
        const dbm::raw_bound_t* bounds = matrix + dim + 1;
        for (uint32_t i = 0; i < n; ++i, bounds += dim) {
            const __m256i row = _mm256_maskload_epi32(bounds, take);
            orders |= uint64_t{static_cast<uint32_t>(
                          _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(atMostZero, row))))}
                      << (8 * i);
            stricts |= uint64_t{static_cast<uint32_t>(
                           _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(belowZero, row))))}
                       << (8 * i);
        }
        constexpr uint64_t diagonal = 0x8040201008040201ULL;
        const uint64_t keep = 0x0101010101010101ULL * ((1u << n) - 1) & ~diagonal;
        order = orders & keep;
        strict = stricts & keep;
        return;
    }
    // Clocks j0 .. j0 + 7 fill a lane's eight bits; further blocks share them.
    for (uint32_t j0 = 1; j0 < dim; j0 += 8) {
        const uint32_t n = std::min(8u, dim - j0);
        // Bounds past the row are not read (they come back 0): `keep` drops them.
        const __m256i take = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(firstLanes + 8 - n));
        const uint32_t keep = (1u << n) - 1;
        const dbm::raw_bound_t* bounds = matrix + dim + j0;
        for (uint32_t i = 1; i < dim; ++i, bounds += dim) {
            const __m256i row = _mm256_maskload_epi32(bounds, take);
            // The diagonal is no order; a clock sharing its lane may be one.
            const uint32_t own = i - j0 < n ? 1u << (i - j0) : 0u;
            const auto rowOrder = static_cast<uint32_t>(
                _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(atMostZero, row))));
            const auto rowStrict = static_cast<uint32_t>(
                _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(belowZero, row))));
            const uint32_t lane = ((i - 1) & 7) * 8;
            orders |= uint64_t{rowOrder & keep & ~own} << lane;
            stricts |= uint64_t{rowStrict & keep & ~own} << lane;
        }
    }
    order = orders;
    strict = stricts;
}

void orderLanesPlain(const dbm::raw_bound_t* matrix, uint32_t dim, uint64_t& order, uint64_t& strict)
{
    order = 0;
    strict = 0;
    for (uint32_t i = 1; i < dim; ++i) {
        const dbm::raw_bound_t* row = matrix + size_t{i} * dim;
        uint32_t rowOrder = 0;
        uint32_t rowStrict = 0;
        for (uint32_t j = 1; j < dim; ++j) {
            // The diagonal is no order; a clock sharing its lane may be one.
            const uint32_t other = j != i ? 1u : 0u;
            rowOrder |= (static_cast<uint32_t>(row[j] <= dbm::dbm_LE_ZERO) & other) << ((j - 1) & 7);
            rowStrict |= (static_cast<uint32_t>(row[j] < dbm::dbm_LE_ZERO) & other) << ((j - 1) & 7);
        }
        const uint32_t lane = ((i - 1) & 7) * 8;
        order |= uint64_t{rowOrder} << lane;
        strict |= uint64_t{rowStrict} << lane;
    }
}

bool hasAvx2()
{
    static const bool avx2 = dbm::dbm_cpu_has_avx2();
    return avx2;
}

void orderLanes(const dbm::raw_bound_t* matrix, uint32_t dim, uint64_t& order, uint64_t& strict)
{
    if (hasAvx2())
        orderLanesAvx2(matrix, dim, order, strict);
    else
        orderLanesPlain(matrix, dim, order, strict);
}

// Column sums: a finite bound counts clamped to -2047 .. 2047, an infinite
// one as 2048 (above every finite one, yet a column of a few infinite
// bounds keeps the others' differences); the sums of up to 17 rows fit in
// 32 bits many times over. Both forms give the same lanes.
constexpr int32_t sumLimit = 2047;

__attribute__((target("avx2"))) void columnSumsAvx2(const dbm::raw_bound_t* matrix, uint32_t dim, int16_t* lanes)
{
    const __m256i infinite = _mm256_set1_epi32(dbm::dbm_LS_INFINITY);
    const __m256i low = _mm256_set1_epi32(-sumLimit);
    const __m256i high = _mm256_set1_epi32(sumLimit);
    const __m256i above = _mm256_set1_epi32(sumLimit + 1);
    // Clocks 1 to 8, then 9 to 16 onto the same lanes. Bounds past the row
    // are not read (they come back 0 and add nothing).
    const uint32_t clocks = dim - 1;
    const uint32_t first = std::min(8u, clocks);
    const uint32_t second = clocks - first;
    const __m256i takeFirst = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(firstLanes + 8 - first));
    const __m256i takeSecond = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(firstLanes + 8 - second));
    __m256i sums = _mm256_setzero_si256();
    const dbm::raw_bound_t* row = matrix + 1;
    for (uint32_t i = 0; i < dim; ++i, row += dim) {
        const __m256i v0 = _mm256_maskload_epi32(row, takeFirst);
        const __m256i c0 = _mm256_min_epi32(_mm256_max_epi32(v0, low), high);
        sums = _mm256_add_epi32(sums, _mm256_blendv_epi8(c0, above, _mm256_cmpeq_epi32(v0, infinite)));
        if (second != 0) {
            const __m256i v1 = _mm256_maskload_epi32(row + 8, takeSecond);
            const __m256i c1 = _mm256_min_epi32(_mm256_max_epi32(v1, low), high);
            sums = _mm256_add_epi32(sums, _mm256_blendv_epi8(c1, above, _mm256_cmpeq_epi32(v1, infinite)));
        }
    }
    // The pack saturates to 16 bits.
    const __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), packed);
}

void columnSumsPlain(const dbm::raw_bound_t* matrix, uint32_t dim, int16_t* lanes)
{
    int64_t sums[ColumnSums::laneCount] = {};
    for (uint32_t i = 0; i < dim; ++i) {
        const dbm::raw_bound_t* row = matrix + size_t{i} * dim;
        for (uint32_t j = 1; j < dim; ++j) {
            const dbm::raw_bound_t v = row[j];
            const int32_t entry = v == dbm::dbm_LS_INFINITY ? sumLimit + 1 : std::clamp(v, -sumLimit, sumLimit);
            sums[(j - 1) % ColumnSums::laneCount] += entry;
        }
    }
    for (size_t l = 0; l < ColumnSums::laneCount; ++l)
        lanes[l] = static_cast<int16_t>(std::clamp<int64_t>(sums[l], INT16_MIN, INT16_MAX));
}

/// code() of eight values at once. From 64 to 2^14 the float form of a
/// value is exact, and its exponent is bit_width - 1; larger values (where
/// rounding may bump the exponent) saturate either way.
__attribute__((target("avx2"))) __m256i codesAvx2(const __m256i& v)
{
    const __m256i exponent =
        _mm256_sub_epi32(_mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(v)), 23), _mm256_set1_epi32(127));
    const __m256i width = _mm256_add_epi32(exponent, _mm256_set1_epi32(1));
    const __m256i mantissa =
        _mm256_and_si256(_mm256_srlv_epi32(v, _mm256_sub_epi32(width, _mm256_set1_epi32(4))), _mm256_set1_epi32(7));
    // 64 + (width - 7) * 8 + mantissa
    const __m256i large = _mm256_min_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(width, 3), _mm256_set1_epi32(8)), mantissa),
        _mm256_set1_epi32(127));
    const __m256i small = _mm256_max_epi32(v, _mm256_setzero_si256());
    return _mm256_blendv_epi8(large, small, _mm256_cmpgt_epi32(_mm256_set1_epi32(64), v));
}

/// The upper lanes of ZoneSummary for 2 <= dim <= 17: clocks 1 to 8 and 9
/// to 16 coded eight at a time, the second eight taken into the first by max.
__attribute__((target("avx2"))) uint64_t upperLanesAvx2(const dbm::raw_bound_t* matrix, uint32_t dim)
{
    alignas(32) int32_t ups[16] = {};  // code(0) is 0, which no lane's max notices
    for (uint32_t i = 1; i < dim; ++i) ups[i - 1] = matrix[size_t{i} * dim];
    __m256i codes = codesAvx2(_mm256_load_si256(reinterpret_cast<const __m256i*>(ups)));
    if (dim > 9) codes = _mm256_max_epi32(codes, codesAvx2(_mm256_load_si256(reinterpret_cast<const __m256i*>(ups + 8))));
    // The low byte of each lane, in order: four in each half.
    const __m256i bytes = _mm256_shuffle_epi8(
        codes, _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12, -1, -1, -1,
                                -1, -1, -1, -1, -1, -1, -1, -1, -1));
    const auto low = static_cast<uint32_t>(_mm256_cvtsi256_si32(bytes));
    const auto high = static_cast<uint32_t>(_mm256_extract_epi32(bytes, 4));
    return uint64_t{low} | uint64_t{high} << 32;
}

}  // namespace

ZoneSummary ZoneSummary::of(const dbm::raw_bound_t* matrix, uint32_t dim)
{
    uint64_t strict = 0;
    return of(matrix, dim, strict);
}

ZoneSummary ZoneSummary::of(const dbm::raw_bound_t* matrix, uint32_t dim, uint64_t& strict)
{
    ZoneSummary s;
    if (dim >= 2 && dim <= 17 && hasAvx2()) {
        s.upper = upperLanesAvx2(matrix, dim);
    } else if (dim <= 9) {
        // A lane per clock.
        for (uint32_t i = 1; i < dim; ++i) s.upper |= code(matrix[size_t{i} * dim]) << ((i - 1) * 8);
    } else {
        // Clock i shares lane (i - 1) mod 8 with every eighth clock after it.
        uint64_t lanes[8] = {};
        for (uint32_t i = 1; i < dim; ++i) {
            const uint32_t li = (i - 1) & 7;
            lanes[li] = std::max(lanes[li], code(matrix[size_t{i} * dim]));
        }
        for (uint32_t l = 0; l < 8; ++l) s.upper |= lanes[l] << (l * 8);
    }
    orderLanes(matrix, dim, s.order, strict);
    return s;
}

ColumnSums ColumnSums::of(const dbm::raw_bound_t* matrix, uint32_t dim)
{
    ColumnSums sums;
    if (hasAvx2() && dim >= 2 && dim <= 17)
        columnSumsAvx2(matrix, dim, sums.lanes);
    else
        columnSumsPlain(matrix, dim, sums.lanes);
    return sums;
}

}  // namespace storage
