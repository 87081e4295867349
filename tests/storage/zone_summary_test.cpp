#include "storage/zone_summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "zones/dbm_raw.h"

#include "row_name.h"

using storage::ZoneSummary;

namespace {

using Matrix = std::vector<dbm::raw_bound_t>;

/// Every clock k (1, 2, ...) within [lo_k, hi_k]; hi < 0 leaves it unbounded above.
Matrix box(uint32_t dim, const std::vector<std::pair<int32_t, int32_t>>& ranges)
{
    Matrix m(size_t{dim} * dim);
    dbm::dbm_init(m.data(), dim);
    for (uint32_t k = 1; k <= ranges.size(); ++k) {
        m[k] = dbm::dbm_bound_le(-ranges[k - 1].first);
        if (ranges[k - 1].second >= 0) m[k * dim] = dbm::dbm_bound_le(ranges[k - 1].second);
    }
    EXPECT_TRUE(dbm::dbm_close(m.data(), dim));
    return m;
}

ZoneSummary summary(const Matrix& m, uint32_t dim) { return ZoneSummary::of(m.data(), dim); }

struct Row {
    const char* name;
    uint32_t dim;
    std::vector<std::pair<int32_t, int32_t>> inner, outer;
    bool may;
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class SummaryRows : public testing::TestWithParam<Row> {};

}  // namespace

TEST_P(SummaryRows, RejectOnlyWhatABoundRulesOut)
{
    const Row& r = GetParam();
    EXPECT_EQ(storage::mayLieWithin(summary(box(r.dim, r.inner), r.dim), summary(box(r.dim, r.outer), r.dim)), r.may);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, SummaryRows,
    testing::Values(Row{"Inside", 3, {{2, 4}, {1, 1}}, {{0, 5}, {0, 3}}, true},
                    Row{"Equal", 3, {{2, 4}, {1, -1}}, {{2, 4}, {1, -1}}, true},
                    Row{"UpperBoundAbove", 3, {{2, 6}, {1, 1}}, {{0, 5}, {0, 3}}, false},
                    Row{"UnboundedAboveABoundedZone", 3, {{0, 1}, {0, -1}}, {{0, 5}, {0, 3}}, false},
                    // Lower bounds are not summarised.
                    Row{"LowerBoundBelow", 3, {{2, 4}, {0, 1}}, {{0, 5}, {1, 3}}, true},
                    Row{"OrderTheOuterZoneDoesNotHold", 3, {{2, 4}, {0, 1}}, {{0, 5}, {0, 5}}, true},
                    Row{"OrderTheInnerZoneDoesNotHold", 3, {{0, 1}, {0, 1}}, {{1, 3}, {0, 1}}, false},
                    Row{"LargeConstantsKeepTheirOrder", 2, {{0, 5200}}, {{0, 5000}}, false},
                    Row{"LargeUpperBoundsSaturate", 2, {{0, 9000}}, {{0, 8500}}, true},
                    // The ninth clock shares the first clock's lane.
                    Row{"NinthClockSharesTheFirstLane", 10,
                        {{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 9}},
                        {{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 2}},
                        false},
                    Row{"ReferenceClockOnly", 1, {}, {}, true}),
    velmor::test::RowName{});

TEST(ZoneSummary, NeverRejectsAnInclusionOfRandomZones)
{
    // Constants over the whole range that the codes compress, so that codes of
    // different values collide and saturate.
    static const int32_t constants[] = {0, 1, 2, 5, 26, 63, 64, 65, 200, 808, 1616, 5000, 5001, 16384, 40000};
    std::mt19937 rng(7);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    uint64_t rejected = 0;
    for (int round = 0; round < 4000; ++round) {
        const uint32_t dim = 2 + static_cast<uint32_t>(pick(9));
        auto zone = [&] {
            for (;;) {
                Matrix m(size_t{dim} * dim);
                dbm::dbm_init(m.data(), dim);
                for (int k = pick(6); k >= 0; --k) {
                    const uint32_t i = static_cast<uint32_t>(pick(static_cast<int>(dim)));
                    const uint32_t j = static_cast<uint32_t>(pick(static_cast<int>(dim)));
                    if (i == j) continue;
                    const int32_t c = constants[pick(std::size(constants))];
                    const dbm::raw_bound_t b = dbm::dbm_bound(i == 0 ? -c : c, pick(2) == 0);
                    m[i * dim + j] = std::min(m[i * dim + j], b);
                }
                if (dbm::dbm_close(m.data(), dim)) return m;
            }
        };
        const Matrix a = zone(), b = zone();
        const bool within = dbm::dbm_is_subset_eq(a.data(), b.data(), dim);
        const bool may = storage::mayLieWithin(summary(a, dim), summary(b, dim));
        // The strict orders: every x_i < x_j the outer zone holds, the inner one holds.
        uint64_t innerStrict = 0, outerStrict = 0;
        ZoneSummary::of(a.data(), dim, innerStrict);
        ZoneSummary::of(b.data(), dim, outerStrict);
        const bool strictMay = (outerStrict & ~innerStrict) == 0;
        if (within) {
            ASSERT_TRUE(may) << "round " << round;
            ASSERT_TRUE(strictMay) << "round " << round;
        }
        if (!may) ++rejected;
    }
    // The test has teeth: most pairs are told apart by their bounds alone.
    EXPECT_GT(rejected, 1000u);
}

TEST(ZoneSummary, TellsApartZonesThatDifferOnlyInTheOrderOfTheirClocks)
{
    // x1 <= x2 against x2 <= x1, both bounds alike: only the order tells.
    Matrix first = box(3, {{0, 10}, {0, 10}}), second = first;
    first[1 * 3 + 2] = dbm::dbm_LE_ZERO;
    second[2 * 3 + 1] = dbm::dbm_LE_ZERO;
    ASSERT_TRUE(dbm::dbm_close(first.data(), 3));
    ASSERT_TRUE(dbm::dbm_close(second.data(), 3));
    EXPECT_FALSE(storage::mayLieWithin(summary(first, 3), summary(second, 3)));
    EXPECT_FALSE(storage::mayLieWithin(summary(second, 3), summary(first, 3)));
    EXPECT_TRUE(storage::mayLieWithin(summary(first, 3), summary(box(3, {{0, 10}, {0, 10}}), 3)));
}

TEST(ZoneSummary, StrictOrdersTellAGapFromATouch)
{
    // x1 <= x2 - 3 lies within x1 <= x2 and has the same order bits; only
    // its strict order says that the touching zone does not lie within it.
    Matrix touch = box(3, {{0, 10}, {0, 10}}), gap = touch;
    touch[1 * 3 + 2] = dbm::dbm_LE_ZERO;
    gap[1 * 3 + 2] = dbm::dbm_bound_le(-3);
    ASSERT_TRUE(dbm::dbm_close(touch.data(), 3));
    ASSERT_TRUE(dbm::dbm_close(gap.data(), 3));
    uint64_t touchStrict = 0, gapStrict = 0;
    EXPECT_EQ(ZoneSummary::of(touch.data(), 3, touchStrict).order, ZoneSummary::of(gap.data(), 3, gapStrict).order);
    EXPECT_EQ(touchStrict, 0u);
    EXPECT_NE(gapStrict & ~touchStrict, 0u);  // the touch cannot lie within the gap
    EXPECT_EQ(touchStrict & ~gapStrict, 0u);  // the gap may lie within the touch
}

namespace {

/// The summary as its definition reads, bit by bit: the oracle of the fast form.
ZoneSummary plainSummary(const Matrix& m, uint32_t dim, uint64_t& strict)
{
    auto code = [](int64_t v) -> uint64_t {
        if (v < 64) return static_cast<uint64_t>(std::max<int64_t>(v, 0));
        int width = 0;
        while ((int64_t{1} << width) <= v) ++width;
        const uint64_t c = 64 + static_cast<uint64_t>(width - 7) * 8 + ((static_cast<uint64_t>(v) >> (width - 4)) & 7);
        return std::min<uint64_t>(c, 127);
    };
    ZoneSummary s;
    strict = 0;
    for (uint32_t i = 1; i < dim; ++i) {
        const uint64_t lane = (i - 1) % 8;
        const uint64_t shift = lane * 8;
        const uint64_t have = (s.upper >> shift) & 0xFF;
        s.upper = (s.upper & ~(uint64_t{0xFF} << shift)) | std::max(have, code(m[i * dim])) << shift;
        for (uint32_t j = 1; j < dim; ++j) {
            if (j == i) continue;
            const uint64_t bit = uint64_t{1} << (lane * 8 + (j - 1) % 8);
            if (m[i * dim + j] <= dbm::dbm_LE_ZERO) s.order |= bit;
            if (m[i * dim + j] < dbm::dbm_LE_ZERO) strict |= bit;
        }
    }
    return s;
}

struct SizeRow {
    const char* name;
    uint32_t lowestDim, highestDim;
    uint32_t seed;
};

void PrintTo(const SizeRow& r, std::ostream* os) { *os << r.name; }

class SummaryOfRandomMatrices : public testing::TestWithParam<SizeRow> {};

}  // namespace

TEST_P(SummaryOfRandomMatrices, EqualsTheBitByBitForm)
{
    // Any bounds: ties, touches and gaps around zero, shared lanes beyond
    // eight clocks, codes from exact to saturated.
    const SizeRow& row = GetParam();
    std::mt19937 rng(row.seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    static const int32_t large[] = {63, 64, 65, 808, 5000, 16384, 40000, dbm::dbm_INFINITY};
    for (int round = 0; round < 3000; ++round) {
        const auto dim = static_cast<uint32_t>(pick(static_cast<int>(row.lowestDim), static_cast<int>(row.highestDim)));
        Matrix m(size_t{dim} * dim);
        for (uint32_t i = 0; i < dim; ++i) {
            for (uint32_t j = 0; j < dim; ++j) {
                const int32_t c = pick(0, 3) == 0 ? large[pick(0, 7)] : pick(-2, 2);
                m[i * dim + j] = i == j ? dbm::dbm_LE_ZERO
                                        : (c == dbm::dbm_INFINITY ? dbm::dbm_LS_INFINITY : dbm::dbm_bound(c, pick(0, 1) == 0));
            }
        }
        uint64_t strict = 0, plainStrict = 0;
        const ZoneSummary fast = ZoneSummary::of(m.data(), dim, strict);
        const ZoneSummary plain = plainSummary(m, dim, plainStrict);
        ASSERT_EQ(fast.upper, plain.upper) << "round " << round << ", dimension " << dim;
        ASSERT_EQ(fast.order, plain.order) << "round " << round << ", dimension " << dim;
        ASSERT_EQ(strict, plainStrict) << "round " << round << ", dimension " << dim;
    }
}

// Upper bounds of every magnitude, both signs and both strictnesses: each
// bit width from the exact codes to the saturated ones, and the values at
// the edges of a width, where a code's mantissa turns over.
TEST(ZoneSummary, UpperCodesOfEveryMagnitudeEqualTheBitByBitForm)
{
    std::mt19937 rng(5);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 4000; ++round) {
        const auto dim = static_cast<uint32_t>(pick(2, 18));
        Matrix m(size_t{dim} * dim, dbm::dbm_LS_INFINITY);
        for (uint32_t i = 0; i < dim; ++i) m[i * dim + i] = dbm::dbm_LE_ZERO;
        for (uint32_t i = 1; i < dim; ++i) {
            const int width = pick(0, 31);
            const uint32_t top = width == 0 ? 0u : 1u << (width - 1);
            int64_t v = 0;
            switch (pick(0, 3)) {
            case 0: v = top; break;
            case 1: v = int64_t{top} * 2 - 1; break;
            default: v = top + (top > 1 ? std::uniform_int_distribution<uint32_t>(0, top - 1)(rng) : 0u);
            }
            v = std::min<int64_t>(v, dbm::dbm_LS_INFINITY);
            m[i * dim] = static_cast<dbm::raw_bound_t>(pick(0, 4) == 0 ? -v : v);
        }
        uint64_t strict = 0, plainStrict = 0;
        const ZoneSummary fast = ZoneSummary::of(m.data(), dim, strict);
        const ZoneSummary plain = plainSummary(m, dim, plainStrict);
        ASSERT_EQ(fast.upper, plain.upper) << "round " << round << ", dimension " << dim;
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, SummaryOfRandomMatrices,
                         testing::Values(SizeRow{"UpToEightClocks", 1, 9, 3}, SizeRow{"SharedLanes", 10, 20, 4}),
                         velmor::test::RowName{});

namespace {

/// The column sums as their definition reads: the oracle of the fast form.
storage::ColumnSums plainColumnSums(const Matrix& m, uint32_t dim)
{
    std::vector<int64_t> sums(storage::ColumnSums::laneCount, 0);
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 1; j < dim; ++j) {
            const dbm::raw_bound_t v = m[i * dim + j];
            sums[(j - 1) % sums.size()] += v == dbm::dbm_LS_INFINITY ? 2048 : std::clamp(v, -2047, 2047);
        }
    }
    storage::ColumnSums s;
    for (size_t l = 0; l < sums.size(); ++l)
        s.lanes[l] = static_cast<int16_t>(std::clamp<int64_t>(sums[l], -32768, 32767));
    return s;
}

class ColumnSumsOfRandomMatrices : public testing::TestWithParam<SizeRow> {};

}  // namespace

TEST_P(ColumnSumsOfRandomMatrices, EqualTheirDefinition)
{
    // Small and large bounds of either sign, infinite ones, columns whose
    // sums saturate, and beyond eight clocks columns that share lanes.
    const SizeRow& row = GetParam();
    std::mt19937 rng(row.seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    static const int32_t large[] = {-40000, -5000, -1024, 808, 1023, 1024, 5000, 40000, dbm::dbm_INFINITY};
    for (int round = 0; round < 3000; ++round) {
        const auto dim =
            static_cast<uint32_t>(pick(static_cast<int>(row.lowestDim), static_cast<int>(row.highestDim)));
        // Some matrices hold mostly infinite bounds, so that whole columns saturate.
        const int largeShare = pick(0, 1) == 0 ? 3 : 1;
        Matrix m(size_t{dim} * dim);
        for (uint32_t i = 0; i < dim; ++i) {
            for (uint32_t j = 0; j < dim; ++j) {
                const int32_t c = pick(0, largeShare) == 0 ? large[pick(0, 8)] : pick(-30, 30);
                const dbm::raw_bound_t bound =
                    c == dbm::dbm_INFINITY ? dbm::dbm_LS_INFINITY : dbm::dbm_bound(c, pick(0, 1) == 0);
                m[i * dim + j] = i == j ? dbm::dbm_LE_ZERO : bound;
            }
        }
        const storage::ColumnSums fast = storage::ColumnSums::of(m.data(), dim);
        const storage::ColumnSums plain = plainColumnSums(m, dim);
        for (size_t l = 0; l < storage::ColumnSums::laneCount; ++l)
            ASSERT_EQ(fast.lanes[l], plain.lanes[l]) << "round " << round << ", dimension " << dim << ", lane " << l;
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, ColumnSumsOfRandomMatrices,
                         testing::Values(SizeRow{"UpToEightClocks", 1, 9, 5},
                                         SizeRow{"SixteenClocksInTwoVectors", 10, 17, 6},
                                         SizeRow{"SharedLanes", 18, 40, 7}),
                         velmor::test::RowName{});

TEST(ColumnSums, NeverRejectAnInclusionAndTellApartWhatTheSummariesLetThrough)
{
    // Random closed zones over constants from small to past the clamp, some
    // clocks unbounded: an inclusion must pass the sums, and most pairs that
    // pass the summaries and strict orders without an inclusion must not.
    static const int32_t constants[] = {0, 1, 2, 3, 5, 26, 52, 808, 1616, 5000, 40000};
    std::mt19937 rng(11);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    uint64_t letThrough = 0;
    uint64_t rejected = 0;
    for (int round = 0; round < 20000; ++round) {
        const uint32_t dim = 2 + static_cast<uint32_t>(pick(8));
        // Zones that share their order of clocks and differ in distances,
        // as the zones of one long run do.
        auto zone = [&] {
            for (;;) {
                Matrix m(size_t{dim} * dim);
                dbm::dbm_init(m.data(), dim);
                for (uint32_t k = 1; k < dim; ++k) {
                    if (k + 1 < dim) m[k * dim + k + 1] = dbm::dbm_bound(-static_cast<int32_t>(k), pick(2) == 0);
                    if (pick(3) != 0) m[k * dim] = dbm::dbm_bound_le(constants[pick(std::size(constants))]);
                }
                for (int n = pick(4); n > 0; --n) {
                    const uint32_t i = static_cast<uint32_t>(pick(static_cast<int>(dim)));
                    const uint32_t j = static_cast<uint32_t>(pick(static_cast<int>(dim)));
                    if (i == j) continue;
                    const int32_t c = constants[pick(std::size(constants))];
                    m[i * dim + j] = std::min(m[i * dim + j], dbm::dbm_bound(i == 0 ? -c : c, pick(2) == 0));
                }
                if (dbm::dbm_close(m.data(), dim)) return m;
            }
        };
        const Matrix a = zone(), b = zone();
        const bool within = dbm::dbm_is_subset_eq(a.data(), b.data(), dim);
        const bool may =
            storage::mayLieWithin(storage::ColumnSums::of(a.data(), dim), storage::ColumnSums::of(b.data(), dim));
        if (within) {
            ASSERT_TRUE(may) << "round " << round;
        }
        uint64_t innerStrict = 0, outerStrict = 0;
        const ZoneSummary inner = ZoneSummary::of(a.data(), dim, innerStrict);
        const ZoneSummary outer = ZoneSummary::of(b.data(), dim, outerStrict);
        if (!within && storage::mayLieWithin(inner, outer) && (outerStrict & ~innerStrict) == 0) {
            ++letThrough;
            if (!may) ++rejected;
        }
    }
    ASSERT_GT(letThrough, 1000u);
    EXPECT_GT(rejected * 2, letThrough);
}

TEST(ColumnSums, TellApartAGapFromAWiderGap)
{
    // x1 <= x2 - 3 within x1 <= x2 - 2: same orders, strict orders and
    // upper bounds; only the distance tells, and only one way.
    Matrix near = box(3, {{0, 10}, {0, 10}}), far = near;
    near[1 * 3 + 2] = dbm::dbm_bound_le(-2);
    far[1 * 3 + 2] = dbm::dbm_bound_le(-3);
    ASSERT_TRUE(dbm::dbm_close(near.data(), 3));
    ASSERT_TRUE(dbm::dbm_close(far.data(), 3));
    const auto nearSums = storage::ColumnSums::of(near.data(), 3), farSums = storage::ColumnSums::of(far.data(), 3);
    EXPECT_TRUE(storage::mayLieWithin(farSums, nearSums));
    EXPECT_FALSE(storage::mayLieWithin(nearSums, farSums));
}
