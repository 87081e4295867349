#include "zones/dbm_raw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "dbm_oracle.h"

using namespace dbm;
using namespace dbm_oracle;

namespace {

constexpr raw_bound_t LE(int32_t c) { return dbm_bound_le(c); }
constexpr raw_bound_t LS(int32_t c) { return dbm_bound_ls(c); }

Matrix init(cindex_t dim)
{
    Matrix d(dim * dim);
    dbm_init(d.data(), dim);
    return d;
}

/// 0 <= lo <= x_k <= hi for clock k of the unconstrained zone.
Matrix bounded(cindex_t dim, cindex_t k, int lo, int hi)
{
    Matrix d = init(dim);
    d[k] = LE(-lo);
    d[k * dim] = LE(hi);
    return d;
}

}  // namespace

// ------------------------------------------------------------ fixed examples

TEST(DbmRaw, InitGivesTheUnconstrainedZone)
{
    EXPECT_EQ(init(1), Matrix{1});
    EXPECT_EQ(init(3), (Matrix{1, 1, 1, INF, 1, INF, INF, INF, 1}));
    EXPECT_TRUE(dbm_is_init(init(3).data(), 3));
    EXPECT_TRUE(dbm_check_valid(init(3).data(), 3));
}

TEST(DbmRaw, ConstrainingToTheImpossibleMarksTheMatrixEmpty)
{
    Matrix d = init(2);
    EXPECT_FALSE(dbm_constrain1(d.data(), 2, 1, 0, LS(0)));  // x < 0
    EXPECT_EQ(d[0], -1);
    EXPECT_TRUE(dbm_is_empty(d.data(), 2));
}

TEST(DbmRaw, ConstraintArrayContradictingThroughAThirdClockFailsUnmarked)
{
    Matrix d = init(4);
    const clock_constraint_t cycle[] = {{1, 2, LE(-1)}, {2, 3, LE(-1)}, {3, 1, LE(1)}};
    EXPECT_FALSE(dbm_constrain_all(d.data(), 4, cycle, 3));
    EXPECT_EQ(d[0], 1);
    EXPECT_TRUE(dbm_is_empty(d.data(), 4));
}

TEST(DbmRaw, LooserConstraintsChangeNothing)
{
    Matrix d = bounded(3, 1, 1, 4);
    dbm_close(d.data(), 3);
    const Matrix before = d;
    const clock_constraint_t loose[] = {{1, 0, LE(9)}, {0, 1, LE(0)}, {2, 1, INF}};
    EXPECT_TRUE(dbm_constrain_all(d.data(), 3, loose, 3));
    EXPECT_EQ(d, before);
    const cindex_t table[] = {0, 2, 1};  // records name clock 1 as 2 and back
    const clock_constraint_t renamed[] = {{2, 0, LE(2)}};
    EXPECT_TRUE(dbm_constrain_all_indexed(d.data(), 3, table, renamed, 1));
    EXPECT_EQ(d[1 * 3 + 0], LE(2));
}

TEST(DbmRaw, RelationShortcutsAndNames)
{
    Matrix a = bounded(3, 1, 0, 5);
    Matrix garbage(9, -7);
    EXPECT_EQ(dbm_relation(garbage.data(), garbage.data(), 3), dbm_EQUAL);
    const raw_bound_t one[] = {1}, other[] = {-1};
    EXPECT_EQ(dbm_relation(one, other, 1), dbm_EQUAL);
    Matrix b = a;
    b[1 * 3] = LE(3);
    EXPECT_EQ(dbm_relation(a.data(), b.data(), 3), dbm_SUPERSET);
    EXPECT_EQ(dbm_relation(b.data(), a.data(), 3), dbm_SUBSET);
    b[2 * 3] = LE(3);
    a[2] = LE(-1);
    EXPECT_EQ(dbm_relation(a.data(), b.data(), 3), dbm_DIFFERENT);
    EXPECT_STREQ(dbm_relation_name(0), "Different");
    EXPECT_STREQ(dbm_relation_name(1), "Superset");
    EXPECT_STREQ(dbm_relation_name(2), "Subset");
    EXPECT_STREQ(dbm_relation_name(3), "Equal");
    EXPECT_STREQ(dbm_relation_name(7), "Error");
}

// Inclusion and relation of generated matrices against entry-by-entry
// comparison, for every dimension up to 18 (runs of up to 256 entries and
// longer ones, which may stop on the way) and one entry moved at every
// place (first, inside a block of eight, at the overlap of the last block).
// Only the entries between the first and the last are compared.
TEST(DbmRaw, InclusionAndRelationAgreeWithEntryByEntryComparison)
{
    std::mt19937 random(11);
    const raw_bound_t values[] = {LE(0), dbm_bound_ls(3), LE(5), dbm_bound_ls(-2), LE(-7), INF};
    for (cindex_t dim = 1; dim <= 18; ++dim) {
        const size_t n = size_t{dim} * dim;
        for (size_t moved = 0; moved < n; ++moved) {
            for (int sign : {-1, 1}) {
                Matrix b(n);
                for (raw_bound_t& v : b) v = values[random() % 6];
                Matrix a = b;
                a[moved] = a[moved] == INF ? LE(40) : a[moved] + 2 * sign;
                if (random() % 4 == 0) a[random() % n] = values[random() % 6];
                bool le = true, ge = true;
                for (size_t l = 1; l + 1 < n; ++l) {
                    le = le && a[l] <= b[l];
                    ge = ge && a[l] >= b[l];
                }
                const int expected = (dim <= 1 ? 3 : (le ? dbm_SUBSET : 0) | (ge ? dbm_SUPERSET : 0));
                EXPECT_EQ(dbm_is_subset_eq(a.data(), b.data(), dim), dim <= 1 || le) << "dim " << dim << " at " << moved;
                EXPECT_EQ(dbm_relation(a.data(), b.data(), dim), expected) << "dim " << dim << " at " << moved;
            }
        }
    }
}

TEST(DbmRaw, PointTestTolerance)
{
    Matrix weak = bounded(2, 1, 0, 2);
    double p[2] = {0, 2 + 5e-15};
    EXPECT_TRUE(dbm_contains_point(p, weak.data(), 2));
    p[1] = 2 + 2e-14;
    EXPECT_FALSE(dbm_contains_point(p, weak.data(), 2));

    Matrix strict = weak;
    strict[2] = LS(2);
    p[1] = 2 - 5e-15;
    EXPECT_FALSE(dbm_contains_point(p, strict.data(), 2));
    p[1] = 2 - 2e-14;
    EXPECT_TRUE(dbm_contains_point(p, strict.data(), 2));

    const int32_t inside[] = {0, 2}, outside[] = {0, 3};
    EXPECT_TRUE(dbm_contains_int_point(inside, weak.data(), 2));
    EXPECT_FALSE(dbm_contains_int_point(inside, strict.data(), 2));
    EXPECT_FALSE(dbm_contains_int_point(outside, weak.data(), 2));
}

TEST(DbmRaw, UpdateValueAndShift)
{
    Matrix d = bounded(3, 2, 1, 4);
    d[1 * 3 + 2] = LE(0);  // x1 <= x2
    ASSERT_TRUE(dbm_close(d.data(), 3));
    dbm_update_value(d.data(), 3, 1, 3);
    EXPECT_EQ(d[1 * 3], 7);
    EXPECT_EQ(d[1], -5);
    EXPECT_EQ(d[1 * 3 + 1], 1);
    EXPECT_TRUE(dbm_is_closed(d.data(), 3));

    Matrix s = bounded(2, 1, 1, 4);
    dbm_shift_clock(s.data(), 2, 1, -2);
    EXPECT_EQ(s[1], 3);      // -1 <= x
    EXPECT_EQ(s[2], 5);      // x <= 2
    EXPECT_EQ(s[3], 1);
}

TEST(DbmRaw, ExtrapolationLiftsALowerBoundAboveTheConstant)
{
    Matrix d = bounded(2, 1, 7, 9);
    const int32_t max[] = {0, 5};
    dbm_extrapolate_max(d.data(), 2, max);
    EXPECT_EQ(d[1], -10);   // x > 5
    EXPECT_EQ(d[2], INF);   // no upper bound
}

TEST(DbmRaw, ExtrapolationWithoutConstantsFreesTheClocks)
{
    // Not closed on purpose: a closure would tighten (1, 2) through clock 0.
    Matrix d = {1, LE(-2), LE(-1), LE(6), 1, INF, LE(8), INF, 1};
    const int32_t none[] = {0, dbm_NO_CONSTANT, dbm_NO_CONSTANT};
    dbm_extrapolate_max(d.data(), 3, none);
    EXPECT_TRUE(dbm_is_init(d.data(), 3)) << show(d, 3);

    Matrix lu = {1, LE(-2), LE(-1), LE(6), 1, LE(5), LE(8), INF, 1};
    const int32_t marks[] = {dbm_NO_CONSTANT, dbm_NO_CONSTANT, dbm_NO_CONSTANT};
    dbm_extrapolate_lu(lu.data(), 3, marks, marks);
    // Only the lower bounds (x >= 0) and the columns of mark clocks change.
    EXPECT_EQ(lu, (Matrix{1, 1, 1, LE(6), 1, LE(6), LE(8), LE(8), 1})) << show(lu, 3);
}

TEST(DbmRaw, ResizeKeepsSharedClocksAndFreesNewOnes)
{
    // Clocks {0, 1, 2}: 1 <= x1 <= 3, 2 <= x2 <= 5, x1 - x2 <= 0.
    Matrix old = init(3);
    old[1] = LE(-1);
    old[3] = LE(3);
    old[2] = LE(-2);
    old[6] = LE(5);
    old[1 * 3 + 2] = LE(0);
    ASSERT_TRUE(dbm_close(old.data(), 3));

    const uint32_t oldBits[] = {0b0111}, newBits[] = {0b1101};
    cindex_t indexOf[32];
    Matrix resized(9);
    ASSERT_EQ(dbm_resize(old.data(), resized.data(), 3, oldBits, newBits, 1, indexOf), 3u);
    EXPECT_EQ(indexOf[0], 0u);
    EXPECT_EQ(indexOf[2], 1u);
    EXPECT_EQ(indexOf[3], 2u);
    // New clock 1 is old clock 2; new clock 2 (global 3) is free.
    EXPECT_EQ(resized, (Matrix{1, old[2], 1, old[6], 1, old[6], INF, INF, 1})) << show(resized, 3);
    EXPECT_TRUE(closed(resized, 3));

    int32_t table[32];
    EXPECT_EQ(dbm_resize_tables(oldBits, newBits, 1, indexOf, table), 3u);
    EXPECT_EQ(std::vector<int32_t>(table, table + 3), (std::vector<int32_t>{0, 2, -1}));
}

TEST(DbmRaw, ClockBitStringsAcrossWords)
{
    // dim 40 needs two words of touched clocks; constrain the last clocks.
    const cindex_t dim = 40;
    Matrix d = init(dim);
    const clock_constraint_t c[] = {{39, 0, LE(4)}, {38, 39, LE(-1)}, {0, 33, LE(-2)}};
    ASSERT_TRUE(dbm_constrain_all(d.data(), dim, c, 3));
    EXPECT_EQ(d[38 * dim], LE(3));
    EXPECT_TRUE(closed(d, dim));

    uint32_t stopped[2] = {0, 1u << (39 - 32)};
    dbm_up_stop(d.data(), dim, stopped);
    EXPECT_EQ(d[39 * dim], LE(4));  // the stopped clock keeps its bound
    EXPECT_EQ(d[38 * dim], INF);
    EXPECT_TRUE(closed(d, dim));
}

TEST(DbmRaw, FormPredicates)
{
    Matrix d = bounded(3, 1, 1, 4);
    ASSERT_TRUE(dbm_close(d.data(), 3));
    EXPECT_FALSE(dbm_has_zero(d.data(), 3));
    EXPECT_FALSE(dbm_is_unbounded(d.data(), 3));
    EXPECT_NE(dbm_test_free_all_down(d.data(), 3), 0u);
    dbm_free_all_down(d.data(), 3);
    EXPECT_EQ(dbm_test_free_all_down(d.data(), 3), 0u);
    EXPECT_TRUE(dbm_has_zero(d.data(), 3));
    dbm_free_all_up(d.data(), 3);
    EXPECT_TRUE(dbm_is_free_all_up(d.data(), 3));
    EXPECT_TRUE(dbm_is_unbounded(d.data(), 3));
    EXPECT_TRUE(dbm_is_init(d.data(), 3));

    Matrix bad = init(2);
    bad[1] = LE(1);  // x >= -1: row 0 above <= 0
    EXPECT_TRUE(dbm_is_closed(bad.data(), 2));
    EXPECT_FALSE(dbm_check_valid(bad.data(), 2));
    bad[3] = LE(2);
    EXPECT_FALSE(dbm_is_diagonal_le_zero(bad.data(), 2));
    EXPECT_FALSE(dbm_is_closed(Matrix{1, 1, 1, LE(5), 1, INF, INF, INF, 1}.data(), 3));
}

// ------------------------------------------------------ randomized oracle

namespace {

/// Reports a disagreement with the matrices involved; returns true when all is well.
bool agree(const char* what, const Matrix& before, const Matrix& after, cindex_t dim,
           const std::function<bool(const Point&)>& expected, bool requireClosed = true)
{
    const std::string failure = compare_on_grid(after, dim, expected);
    const bool isClosed = !requireClosed || dbm_is_empty(after.data(), dim) || closed(after, dim);
    if (failure.empty() && isClosed) return true;
    ADD_FAILURE() << what << ": " << (failure.empty() ? "result not closed" : failure) << "\ninput:\n"
                  << show(before, dim) << "result:\n"
                  << show(after, dim);
    return false;
}

std::vector<int> direction(cindex_t dim, int running, int stoppedValue, const uint32_t* stopped)
{
    std::vector<int> r(dim, running);
    r[0] = 0;
    for (cindex_t i = 1; i < dim; ++i)
        if (stopped && dbm_bit_test(stopped, i)) r[i] = stoppedValue;
    return r;
}

std::vector<int> unit(cindex_t dim, cindex_t k, int v)
{
    std::vector<int> r(dim, 0);
    r[k] = v;
    return r;
}

bool nonnegative(const Point& p)
{
    return std::all_of(p.begin(), p.end(), [](double v) { return v >= 0; });
}

Point with(Point p, cindex_t k, double v)
{
    p[k] = v;
    return p;
}

Matrix weakened(Matrix d, const std::function<bool(cindex_t, cindex_t)>& which, cindex_t dim)
{
    for (cindex_t i = 0; i < dim; ++i)
        for (cindex_t j = 0; j < dim; ++j)
            if (which(i, j) && d[i * dim + j] != INF) d[i * dim + j] |= 1;
    return d;
}

int iterations(cindex_t dim) { return dim < 5 ? 60 : 25; }

}  // namespace

TEST(DbmRawOracle, ClosureAndConstraints)
{
    RandomZones rnd(101);
    for (cindex_t dim = 2; dim <= 5; ++dim) {
        for (int it = 0; it < iterations(dim); ++it) {
            // Closure of an arbitrary (unclosed, possibly empty) matrix.
            Matrix raw = init(dim);
            for (int k = rnd.uniform(1, 2 * dim); k > 0; --k) {
                const auto c = rnd.constraint(dim);
                raw[c.i * dim + c.j] = std::min(raw[c.i * dim + c.j], c.bound);
            }
            Matrix d = raw;
            const bool nonEmpty = dbm_close(d.data(), dim);
            if (!agree("close", raw, d, dim, [&](const Point& p) { return member(raw, dim, p); })) return;
            EXPECT_EQ(nonEmpty, !dbm_is_empty(d.data(), dim));
            if (!nonEmpty) { EXPECT_EQ(d[0], -1); }

            const Matrix z = rnd.zone(dim, rnd.uniform(0, 2 * dim));

            const auto c = rnd.constraint(dim);
            d = z;
            const bool one = dbm_constrain1(d.data(), dim, c.i, c.j, c.bound);
            auto inZandC = [&](const Point& p) { return member(z, dim, p) && satisfies(p[c.i] - p[c.j], c.bound); };
            if (!agree("constrain1", z, d, dim, inZandC)) return;
            EXPECT_EQ(one, !dbm_is_empty(d.data(), dim));

            std::vector<clock_constraint_t> cs;
            for (int k = rnd.uniform(1, 4); k > 0; --k) cs.push_back(rnd.constraint(dim));
            d = z;
            const bool all = dbm_constrain_all(d.data(), dim, cs.data(), cs.size());
            auto inAll = [&](const Point& p) {
                if (!member(z, dim, p)) return false;
                for (const auto& r : cs)
                    if (!satisfies(p[r.i] - p[r.j], r.bound)) return false;
                return true;
            };
            if (!agree("constrain_all", z, d, dim, inAll)) return;
            EXPECT_EQ(all, !dbm_is_empty(d.data(), dim));

            // The same records through tighten-and-touch, closed once.
            d = z;
            std::vector<uint32_t> touched(dbm_bits_words(dim), 0);
            bool ok = true;
            for (const auto& r : cs) ok = ok && dbm_tighten_touch(d.data(), dim, r.i, r.j, r.bound, touched.data());
            if (ok) {
                ok = dbm_close_touched(d.data(), dim, touched.data());
                if (!agree("tighten_touch", z, d, dim, inAll)) return;
            }
            EXPECT_EQ(ok, all);

            const cindex_t k = rnd.uniform(1, dim - 1);
            const int v = rnd.uniform(0, 4);
            d = z;
            const bool value = dbm_constrain_value(d.data(), dim, k, v);
            if (!agree("constrain_value", z, d, dim, [&](const Point& p) { return member(z, dim, p) && p[k] == v; }))
                return;
            EXPECT_EQ(value, !dbm_is_empty(d.data(), dim));

            const Matrix s = rnd.zone(dim, rnd.uniform(0, 2 * dim));
            d = z;
            const bool meet = dbm_intersection(d.data(), s.data(), dim);
            auto inBoth = [&](const Point& p) { return member(z, dim, p) && member(s, dim, p); };
            if (!agree("intersection", z, d, dim, inBoth)) return;
            EXPECT_EQ(meet, !dbm_is_empty(d.data(), dim));
            bool common = false;
            for_grid(dim, 0, 5.5, [&](const Point& p) { common = common || inBoth(p); });
            if (common) { EXPECT_TRUE(dbm_may_intersect(z.data(), s.data(), dim)) << show(z, dim) << show(s, dim); }

            const Matrix wz = weakened(z, [](cindex_t, cindex_t) { return true; }, dim);
            const Matrix ws = weakened(s, [](cindex_t, cindex_t) { return true; }, dim);
            Matrix relaxed(dim * dim);
            const bool relaxedMeet = dbm_relaxed_intersection(relaxed.data(), z.data(), s.data(), dim);
            if (!agree("relaxed_intersection", z, relaxed, dim,
                       [&](const Point& p) { return member(wz, dim, p) && member(ws, dim, p); }))
                return;
            EXPECT_EQ(relaxedMeet, !dbm_is_empty(relaxed.data(), dim));
        }
    }
}

TEST(DbmRawOracle, DelayPastAndFreeing)
{
    RandomZones rnd(202);
    for (cindex_t dim = 2; dim <= 5; ++dim) {
        for (int it = 0; it < iterations(dim); ++it) {
            const Matrix z = rnd.zone(dim, rnd.uniform(1, 2 * dim));
            const cindex_t k = rnd.uniform(1, dim - 1);
            uint32_t stopped[1] = {static_cast<uint32_t>(rnd.uniform(0, (1 << dim) - 1)) & ~1u};
            Matrix d;

            d = z;
            dbm_up(d.data(), dim);
            const auto back = direction(dim, -1, 0, nullptr);
            if (!agree("up", z, d, dim, [&](const Point& p) { return exists_along(z.data(), dim, p, back); })) return;

            d = z;
            dbm_down_from(d.data(), dim, 1);
            const auto ahead = direction(dim, 1, 0, nullptr);
            if (!agree("down", z, d, dim,
                       [&](const Point& p) { return nonnegative(p) && exists_along(z.data(), dim, p, ahead); }))
                return;

            // With stopped clocks the exact set is no zone in general (its bounds
            // mix three clocks): the result must contain it, and be exact when
            // no clock is stopped.
            d = z;
            dbm_up_stop(d.data(), dim, stopped);
            const auto backRunning = direction(dim, -1, 0, stopped);
            if (!agree("up_stop", z, d, dim, [&](const Point& p) {
                    return member(d, dim, p) || exists_along(z.data(), dim, p, backRunning);
                }))
                return;

            d = z;
            dbm_down_stop(d.data(), dim, stopped);
            const auto aheadRunning = direction(dim, 1, 0, stopped);
            if (!agree("down_stop", z, d, dim, [&](const Point& p) {
                    return member(d, dim, p) || (nonnegative(p) && exists_along(z.data(), dim, p, aheadRunning));
                }))
                return;
            const uint32_t none[1] = {0};
            Matrix past = z, pastNone = z;
            dbm_down_from(past.data(), dim, 1);
            dbm_down_stop(pastNone.data(), dim, none);
            EXPECT_EQ(pastNone, past) << show(z, dim);

            d = z;
            dbm_free_clock(d.data(), dim, k);
            if (!agree("free_clock", z, d, dim, [&](const Point& p) {
                    return p[k] >= 0 && exists_along(z.data(), dim, with(p, k, 0), unit(dim, k, 1));
                }))
                return;

            d = z;
            dbm_free_up(d.data(), dim, k);
            if (!agree("free_up", z, d, dim,
                       [&](const Point& p) { return exists_along(z.data(), dim, p, unit(dim, k, -1)); }))
                return;

            d = z;
            dbm_free_down(d.data(), dim, k);
            if (!agree("free_down", z, d, dim, [&](const Point& p) {
                    return p[k] >= 0 && exists_along(z.data(), dim, p, unit(dim, k, 1));
                }))
                return;

            // Freeing every upper (lower) bound keeps exactly the lower (upper) bounds.
            d = z;
            dbm_free_all_up(d.data(), dim);
            EXPECT_TRUE(dbm_is_free_all_up(d.data(), dim));
            EXPECT_TRUE(std::equal(d.begin(), d.begin() + dim, z.begin()));
            d = z;
            dbm_free_all_down(d.data(), dim);
            EXPECT_EQ(dbm_test_free_all_down(d.data(), dim), 0u);
            EXPECT_TRUE(dbm_is_subset_eq(z.data(), d.data(), dim));
            EXPECT_TRUE(closed(d, dim)) << show(z, dim) << show(d, dim);
            for (cindex_t i = 1; i < dim; ++i) EXPECT_EQ(d[i * dim], z[i * dim]);
        }
    }
}

namespace {

// One to dim - 1 random upper bounds x <= c (or <) on the clocks.
std::vector<dbm::clock_constraint_t> randomCeilings(RandomZones& rnd, cindex_t dim)
{
    std::vector<dbm::clock_constraint_t> bounds;
    for (int k = rnd.uniform(1, dim); k > 0; --k)
        bounds.push_back({static_cast<cindex_t>(rnd.uniform(1, dim - 1)), 0, rnd.randomBound(0, 5)});
    return bounds;
}

}  // namespace

// The delay cut by upper bounds against the plain form (delay, then the
// bounds as constraints with their closure) and against the exact set: the
// points some point of the zone waits into, within the bounds.
TEST(DbmRawOracle, DelayUnderUpperBounds)
{
    RandomZones rnd(203);
    int emptied = 0, left = 0;
    // Beyond 8 clocks rows are lowered in vector blocks, the last one overlapping.
    for (const cindex_t dim : {2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 11u, 13u, 17u}) {
        for (int it = 0; it < 3 * iterations(dim); ++it) {
            const Matrix z = rnd.zone(dim, rnd.uniform(1, 2 * dim));
            const std::vector<dbm::clock_constraint_t> bounds = randomCeilings(rnd, dim);
            Matrix plain = z;
            dbm_up(plain.data(), dim);
            const bool plainKept = dbm_constrain_all(plain.data(), dim, bounds.data(), bounds.size());
            Matrix fused = z;
            const bool kept = dbm_up_bounded(fused.data(), dim, bounds.data(), bounds.size());
            ASSERT_EQ(plainKept, kept) << show(z, dim);
            ASSERT_EQ(kept, !dbm_is_empty(fused.data(), dim)) << show(z, dim);
            ++(kept ? left : emptied);
            if (kept) {
                ASSERT_EQ(plain, fused) << "input:\n" << show(z, dim) << "plain:\n" << show(plain, dim)
                                        << "fused:\n" << show(fused, dim);
            }
            if (dim > 4) continue;  // the grid grows too fast; equality with the plain form stands
            const auto back = direction(dim, -1, 0, nullptr);
            if (!agree("up_bounded", z, fused, dim, [&](const Point& p) {
                    for (const auto& b : bounds)
                        if (!satisfies(p[b.i], b.bound)) return false;
                    return exists_along(z.data(), dim, p, back);
                }))
                return;
        }
    }
    // The generator must reach both outcomes.
    EXPECT_GT(emptied, 0);
    EXPECT_GT(left, 0);
}

TEST(DbmRawOracle, OneLoweredEntryClosesAsTheWholeClosure)
{
    // The one-entry closure (the vector clone where there is one) against the
    // full closure of the same matrix, bound for bound.
    RandomZones rnd(505);
    for (cindex_t dim = 3; dim <= 12; ++dim) {
        for (int it = 0; it < iterations(dim); ++it) {
            const Matrix z = rnd.zone(dim, rnd.uniform(1, 2 * dim));
            const cindex_t i = rnd.uniform(0, dim - 1);
            const cindex_t j = (i + rnd.uniform(1, dim - 1)) % dim;
            const raw_bound_t b = rnd.uniform(0, 1) ? LE(rnd.uniform(-3, 6)) : dbm_bound_ls(rnd.uniform(-3, 6));
            if (b >= z[i * dim + j] || dbm_bound_contradicts(b, z[j * dim + i])) continue;
            Matrix one = z, whole = z;
            one[i * dim + j] = whole[i * dim + j] = b;
            dbm_close_entry(one.data(), dim, i, j);
            ASSERT_TRUE(dbm_close(whole.data(), dim));
            EXPECT_EQ(one, whole) << show(z, dim) << "lowered " << i << "," << j << "\n" << show(one, dim);
        }
    }
}

namespace {

/// Floyd-Warshall on the bounds' values and strictness, one entry at a time;
/// false when a diagonal entry drops below <= 0.
bool plain_closure(Matrix& d, cindex_t dim)
{
    for (cindex_t k = 0; k < dim; ++k)
        for (cindex_t i = 0; i < dim; ++i)
            for (cindex_t j = 0; j < dim; ++j) {
                const raw_bound_t a = d[i * dim + k], b = d[k * dim + j];
                if (a == INF || b == INF) continue;
                const raw_bound_t sum = 2 * ((a >> 1) + (b >> 1)) + (a & b & 1);
                d[i * dim + j] = std::min(d[i * dim + j], sum);
            }
    for (cindex_t i = 0; i < dim; ++i)
        if (d[i * dim + i] < LE(0)) return false;
    return true;
}

}  // namespace

TEST(DbmRawOracle, ClosuresAgreeWithAPlainFloydWarshall)
{
    // Every row width the relaxation handles in its own way: one partial
    // block, whole blocks, two overlapping blocks (9 to 15), and more.
    RandomZones rnd(606);
    for (cindex_t dim = 2; dim <= 19; ++dim) {
        for (int it = 0; it < 12; ++it) {
            Matrix raw = init(dim);
            for (int k = rnd.uniform(1, 3 * dim); k > 0; --k) {
                const auto c = rnd.constraint(dim, -2, 6);
                raw[c.i * dim + c.j] = std::min(raw[c.i * dim + c.j], c.bound);
            }
            Matrix plain = raw, full = raw, touched = raw;
            const bool nonEmpty = plain_closure(plain, dim);
            ASSERT_EQ(dbm_close(full.data(), dim), nonEmpty) << show(raw, dim);
            std::vector<uint32_t> all(dbm_bits_words(dim), 0);
            for (cindex_t c = 0; c < dim; ++c) dbm_bit_set(all.data(), c);
            ASSERT_EQ(dbm_close_touched(touched.data(), dim, all.data()), nonEmpty) << show(raw, dim);
            if (!nonEmpty) continue;
            EXPECT_EQ(full, plain) << show(raw, dim);
            EXPECT_EQ(touched, plain) << show(raw, dim);
            // One entry of the closed zone lowered, closed again by the one-entry step.
            const cindex_t i = rnd.uniform(0, dim - 1);
            const cindex_t j = (i + rnd.uniform(1, dim - 1)) % dim;
            const raw_bound_t b = plain[i * dim + j] == INF ? LE(rnd.uniform(0, 6)) : plain[i * dim + j] - rnd.uniform(1, 4);
            if (dbm_bound_contradicts(b, plain[j * dim + i])) continue;
            Matrix one = plain, expected = plain, lowered = plain;
            one[i * dim + j] = expected[i * dim + j] = b;
            dbm_close_entry(one.data(), dim, i, j);
            dbm_lower_entry(lowered.data(), dim, i, j, b);
            ASSERT_TRUE(plain_closure(expected, dim));
            EXPECT_EQ(one, expected) << show(plain, dim) << "lowered " << i << "," << j;
            EXPECT_EQ(lowered, expected) << show(plain, dim) << "lowered " << i << "," << j;
        }
    }
}

TEST(DbmRawOracle, ResetsGiveTheMatrixOfFreeingAndPinningTheClock)
{
    // A reset takes its own path; the matrix must be the one of freeing the
    // clock, pinning it to 0 and closing, bound for bound (a closed
    // non-empty zone has one matrix), at every dimension and clock, rows of
    // one and of two blocks.
    RandomZones rnd(404);
    for (cindex_t dim = 2; dim <= 17; ++dim) {
        for (int it = 0; it < iterations(dim); ++it) {
            const Matrix z = rnd.zone(dim, rnd.uniform(1, 2 * dim));
            for (cindex_t x = 1; x < dim; ++x) {
                Matrix reset = z;
                dbm_update_value(reset.data(), dim, x, 0);
                Matrix pinned = z;
                dbm_free_clock(pinned.data(), dim, x);
                ASSERT_TRUE(dbm_constrain1(pinned.data(), dim, x, 0, LE(0)));
                ASSERT_TRUE(dbm_constrain1(pinned.data(), dim, 0, x, LE(0)));
                ASSERT_TRUE(dbm_close(pinned.data(), dim));
                EXPECT_EQ(reset, pinned) << show(z, dim) << "reset x" << x << "\n" << show(reset, dim)
                                         << show(pinned, dim);
            }
        }
    }
}

TEST(DbmRawOracle, ClockUpdates)
{
    RandomZones rnd(303);
    for (cindex_t dim = 2; dim <= 5; ++dim) {
        for (int it = 0; it < iterations(dim); ++it) {
            const Matrix z = rnd.zone(dim, rnd.uniform(1, 2 * dim));
            const cindex_t x = rnd.uniform(1, dim - 1);
            const cindex_t y = rnd.uniform(0, dim - 1);
            const int v = rnd.uniform(0, 3);
            const auto freeX = [&](const Point& p) {
                return exists_along(z.data(), dim, with(p, x, 0), unit(dim, x, 1));
            };
            Matrix d;

            d = z;
            dbm_update_value(d.data(), dim, x, v);
            if (!agree("update_value", z, d, dim, [&](const Point& p) { return p[x] == v && freeX(p); })) return;

            d = z;
            dbm_copy_clock(d.data(), dim, x, y);
            if (!agree("copy_clock", z, d, dim,
                       [&](const Point& p) { return x == y ? member(z, dim, p) : p[x] == p[y] && freeX(p); }))
                return;

            d = z;
            dbm_update_clock(d.data(), dim, x, y, v);
            if (!agree("update_clock", z, d, dim, [&](const Point& p) {
                    return x == y ? member(z, dim, with(p, x, p[x] - v)) : p[x] == p[y] + v && freeX(p);
                }))
                return;

            const int shift = rnd.uniform(-2, 2);
            d = z;
            dbm_shift_clock(d.data(), dim, x, shift);
            if (!agree("shift_clock", z, d, dim, [&](const Point& p) { return member(z, dim, with(p, x, p[x] - shift)); }))
                return;

            if (y != 0) {
                d = z;
                dbm_swap_clocks(d.data(), dim, x, y);
                if (!agree("swap_clocks", z, d, dim, [&](const Point& p) {
                        Point q = p;
                        std::swap(q[x], q[y]);
                        return member(z, dim, q);
                    }))
                    return;
            }
        }
    }
}

TEST(DbmRawOracle, WeakeningAndStrengthening)
{
    RandomZones rnd(404);
    for (cindex_t dim = 2; dim <= 5; ++dim) {
        for (int it = 0; it < iterations(dim); ++it) {
            const Matrix z = rnd.zone(dim, rnd.uniform(1, 2 * dim));
            const cindex_t k = rnd.uniform(0, dim - 1);
            Matrix d;

            d = z;
            dbm_relax_all(d.data(), dim);
            const Matrix all = weakened(z, [](cindex_t i, cindex_t j) { return i || j; }, dim);
            if (!agree("relax_all", z, d, dim, [&](const Point& p) { return member(all, dim, p); })) return;

            d = z;
            dbm_relax_down_clock(d.data(), dim, k);
            const Matrix column = weakened(z, [k](cindex_t, cindex_t j) { return j == k; }, dim);
            if (!agree("relax_down_clock", z, d, dim, [&](const Point& p) { return member(column, dim, p); })) return;

            d = z;
            dbm_relax_up_clock(d.data(), dim, k);
            const Matrix row = weakened(z, [k](cindex_t i, cindex_t) { return i == k; }, dim);
            if (!agree("relax_up_clock", z, d, dim, [&](const Point& p) { return member(row, dim, p); })) return;

            Matrix strictLower = z;
            for (cindex_t i = 1; i < dim; ++i) strictLower[i] &= ~1;
            d = z;
            const bool down = dbm_tighten_down(d.data(), dim);
            if (!agree("tighten_down", z, d, dim, [&](const Point& p) { return member(strictLower, dim, p); }))
                return;
            EXPECT_EQ(down, !dbm_is_empty(d.data(), dim));

            Matrix strictUpper = z;
            for (cindex_t i = 1; i < dim; ++i)
                if (strictUpper[i * dim] != INF) strictUpper[i * dim] &= ~1;
            d = z;
            const bool up = dbm_tighten_up(d.data(), dim);
            if (!agree("tighten_up", z, d, dim, [&](const Point& p) { return member(strictUpper, dim, p); })) return;
            EXPECT_EQ(up, !dbm_is_empty(d.data(), dim));
        }
    }
}

TEST(DbmRawOracle, ExtrapolationsOnlyEnlarge)
{
    RandomZones rnd(505);
    for (cindex_t dim = 2; dim <= 5; ++dim) {
        for (int it = 0; it < 2 * iterations(dim); ++it) {
            Matrix z = rnd.zone(dim, rnd.uniform(1, 2 * dim));
            if (rnd.coin()) dbm_up(z.data(), dim);
            std::vector<int32_t> max(dim), lower(dim), upper(dim);
            for (cindex_t i = 1; i < dim; ++i) {
                max[i] = rnd.uniform(0, 9) == 0 ? dbm_NO_CONSTANT : rnd.uniform(-1, 4);
                lower[i] = rnd.uniform(0, 9) == 0 ? dbm_NO_CONSTANT : rnd.uniform(-1, max[i] < 0 ? 0 : max[i]);
                upper[i] = rnd.uniform(0, 9) == 0 ? dbm_NO_CONSTANT : rnd.uniform(-1, max[i] < 0 ? 0 : max[i]);
            }
            auto covers = [&](const char* what, const Matrix& e) {
                const bool ok = agree(what, z, e, dim, [&](const Point& p) { return member(z, dim, p) || member(e, dim, p); });
                if (ok) { EXPECT_TRUE(dbm_relation(z.data(), e.data(), dim) & dbm_SUBSET) << what; }
                return ok;
            };
            Matrix m = z, dm = z, lu = z, dlu = z, sameDiagonal = z;
            dbm_extrapolate_max(m.data(), dim, max.data());
            dbm_extrapolate_diagonal_max(dm.data(), dim, max.data());
            dbm_extrapolate_lu(lu.data(), dim, lower.data(), upper.data());
            dbm_extrapolate_diagonal_lu(dlu.data(), dim, lower.data(), upper.data());
            dbm_extrapolate_diagonal_lu(sameDiagonal.data(), dim, max.data(), max.data());
            if (!covers("extrapolate_max", m) || !covers("extrapolate_diagonal_max", dm) ||
                !covers("extrapolate_lu", lu) || !covers("extrapolate_diagonal_lu", dlu))
                return;
            // The diagonal forms abstract more; with L = U = max the diagonal forms coincide.
            EXPECT_TRUE(dbm_is_subset_eq(m.data(), dm.data(), dim)) << show(z, dim) << show(m, dim) << show(dm, dim);
            EXPECT_TRUE(dbm_is_subset_eq(lu.data(), dlu.data(), dim)) << show(z, dim) << show(lu, dim) << show(dlu, dim);
            EXPECT_EQ(sameDiagonal, dm) << show(z, dim);
            // Results come back closed, whichever way they were re-closed.
            for (const Matrix* e : {&m, &dm, &lu, &dlu}) {
                Matrix closed = *e;
                dbm_close(closed.data(), dim);
                EXPECT_EQ(closed, *e) << show(z, dim) << show(*e, dim);
            }

            // Constants above everything in the zone change nothing.
            const std::vector<int32_t> big(dim, 100);
            for (auto* f : {&dbm_extrapolate_max, &dbm_extrapolate_diagonal_max}) {
                Matrix e = z;
                f(e.data(), dim, big.data());
                EXPECT_EQ(e, z);
            }
        }
    }
}

TEST(DbmRawOracle, SeveralUpperBoundsCloseLikeAFullClosure)
{
    // Upper bounds alone take a one-pass closure: it must give the full
    // closure's matrix, emptiness included, delayed zones or not.
    RandomZones rnd(616);
    for (cindex_t dim = 2; dim <= 10; ++dim) {
        for (int it = 0; it < 200; ++it) {
            Matrix z = rnd.zone(dim, rnd.uniform(0, 2 * dim));
            if (rnd.coin()) dbm_up(z.data(), dim);
            std::vector<clock_constraint_t> cs;
            for (int k = rnd.uniform(1, static_cast<int>(dim)); k > 0; --k) {
                const cindex_t i = rnd.uniform(1, dim - 1);
                cs.push_back({i, 0, rnd.randomBound(0, 6)});
            }
            Matrix expected = z;
            bool contradicts = false;
            for (const auto& c : cs) {
                raw_bound_t& e = expected[c.i * dim];
                e = std::min(e, c.bound);
                contradicts = contradicts || dbm_bound_contradicts(e, expected[c.i]);
            }
            const bool nonEmpty = !contradicts && dbm_close(expected.data(), dim);
            Matrix d = z;
            ASSERT_EQ(dbm_constrain_all(d.data(), dim, cs.data(), cs.size()), nonEmpty) << show(z, dim);
            if (nonEmpty) { ASSERT_EQ(d, expected) << "input:\n" << show(z, dim) << "result:\n" << show(d, dim); }
        }
    }
}

TEST(DbmRawOracle, DiagonalLUExtrapolationReclosesLikeAFullClosure)
{
    // Larger zones than the point oracle can enumerate: the result must equal
    // loosening without re-closing followed by a full closure, for rows of one
    // and of two blocks.
    // Clocks without constants one time in six, or (as in models where most
    // processes sit where no clock is compared) two times in three, when
    // most rows go and only a few rows and pivots are left to re-close.
    RandomZones rnd(515);
    for (const int noConstantIn : {6, 3}) {
        for (cindex_t dim = 3; dim <= 17; ++dim) {
            for (int it = 0; it < 200; ++it) {
                Matrix z = rnd.zone(dim, rnd.uniform(1, 2 * dim));
                if (rnd.coin()) dbm_up(z.data(), dim);
                std::vector<int32_t> lower(dim, 0), upper(dim, 0);
                const int cut = noConstantIn == 6 ? 0 : 1;
                for (cindex_t i = 1; i < dim; ++i) {
                    lower[i] = rnd.uniform(0, noConstantIn - 1) <= cut ? dbm_NO_CONSTANT : rnd.uniform(-1, 6);
                    upper[i] = rnd.uniform(0, noConstantIn - 1) <= cut ? dbm_NO_CONSTANT : rnd.uniform(-1, 6);
                }
                Matrix e = z;
                dbm_extrapolate_diagonal_lu(e.data(), dim, lower.data(), upper.data());
                Matrix closed = e;
                dbm_close(closed.data(), dim);
                ASSERT_EQ(closed, e) << show(z, dim) << show(e, dim);
                EXPECT_TRUE(dbm_is_subset_eq(z.data(), e.data(), dim)) << show(z, dim) << show(e, dim);
                // The plain form: every entry loosened by the rule, read from the
                // input, then one full closure.
                auto c = [&](cindex_t i, cindex_t j) { return z[i * dim + j] >> 1; };
                auto above = [&](cindex_t j) { return c(0, j) < -upper[j]; };
                Matrix plain = z;
                for (cindex_t i = 1; i < dim; ++i) {
                    const bool rowGoes = c(0, i) < -lower[i];
                    for (cindex_t j = 0; j < dim; ++j) {
                        if (j == i || z[i * dim + j] == INF) continue;
                        if (rowGoes || c(i, j) > lower[i] || above(j)) plain[i * dim + j] = INF;
                    }
                }
                for (cindex_t j = 1; j < dim; ++j) {
                    if (above(j)) plain[j] = upper[j] < 0 ? dbm_LE_ZERO : dbm_bound_ls(-upper[j]);
                }
                ASSERT_TRUE(dbm_close(plain.data(), dim));
                ASSERT_EQ(plain, e) << "input:\n" << show(z, dim) << "plain:\n" << show(plain, dim) << "result:\n" << show(e, dim);
            }
        }
    }
}

// The diagonal maximal-bound rule written out entry by entry from the input
// (a clock above its constant keeps only its lifted lower bound and loses
// its column; elsewhere an entry whose constant exceeds its row's constant
// goes), then one full closure, against the library on zones of up to 16
// clocks (rows of one and of two blocks), with clocks without constants one
// time in six or two times in three.
TEST(DbmRawOracle, DiagonalMaxExtrapolationIsTheLooseningClosed)
{
    RandomZones rnd(717);
    for (const int noConstantIn : {6, 3}) {
        for (cindex_t dim = 2; dim <= 17; ++dim) {
            for (int it = 0; it < 150; ++it) {
                Matrix z = rnd.zone(dim, rnd.uniform(1, 2 * dim));
                if (rnd.coin()) dbm_up(z.data(), dim);
                std::vector<int32_t> max(dim, 0);
                const int cut = noConstantIn == 6 ? 0 : 1;
                for (cindex_t i = 1; i < dim; ++i)
                    max[i] = rnd.uniform(0, noConstantIn - 1) <= cut ? dbm_NO_CONSTANT : rnd.uniform(-1, 6);
                auto c = [&](cindex_t i, cindex_t j) { return z[i * dim + j] >> 1; };
                auto above = [&](cindex_t i) { return c(0, i) < -max[i]; };
                Matrix plain = z;
                for (cindex_t i = 1; i < dim; ++i) {
                    for (cindex_t j = 0; j < dim; ++j) {
                        if (j == i || z[i * dim + j] == INF) continue;
                        if (above(i) || above(j) || c(i, j) > max[i]) plain[i * dim + j] = INF;
                    }
                    if (above(i)) plain[i] = max[i] < 0 ? dbm_LE_ZERO : dbm_bound_ls(-max[i]);
                }
                ASSERT_TRUE(dbm_close(plain.data(), dim));
                Matrix e = z;
                dbm_extrapolate_diagonal_max(e.data(), dim, max.data());
                ASSERT_EQ(plain, e) << "input:\n" << show(z, dim) << "plain:\n" << show(plain, dim) << "result:\n" << show(e, dim);
            }
        }
    }
}

namespace {

/// Floyd-Warshall entry by entry, with none of the library's row loops;
/// false as soon as a diagonal entry drops below <= 0 (past a negative cycle
/// the entries would only keep falling).
bool plain_close(Matrix& d, cindex_t dim)
{
    for (cindex_t k = 0; k < dim; ++k) {
        for (cindex_t i = 0; i < dim; ++i)
            for (cindex_t j = 0; j < dim; ++j) {
                const int64_t a = d[i * dim + k], b = d[k * dim + j];
                if (a == INF || b == INF) continue;
                const int64_t sum = 2 * ((a >> 1) + (b >> 1)) + (a & b & 1);
                if (sum < d[i * dim + j]) d[i * dim + j] = static_cast<raw_bound_t>(sum);
            }
        for (cindex_t i = 0; i < dim; ++i)
            if (d[i * dim + i] < dbm_LE_ZERO) return false;
    }
    return true;
}

}  // namespace

// The intersection against its plain form: the entry-wise minimum, closed by
// Floyd-Warshall, on zones of up to 17 clocks (blocks of eight cells, the
// last overlapping the one before). Pairs of narrowings of one zone meet
// often; random pairs are often apart, which must answer false.
TEST(DbmRawOracle, IntersectionIsTheMinimumClosed)
{
    RandomZones rnd(818);
    for (cindex_t dim = 2; dim <= 18; ++dim) {
        for (int it = 0; it < 200; ++it) {
            const Matrix z = rnd.zone(dim, rnd.uniform(1, 2 * dim));
            Matrix s = rnd.zone(dim, rnd.uniform(0, 2 * dim));
            if (rnd.coin()) {
                // A narrowing of z: most entries equal, a few below.
                s = z;
                for (int k = rnd.uniform(1, 3); k > 0; --k) {
                    const cindex_t i = rnd.uniform(0, dim - 1), j = rnd.uniform(0, dim - 1);
                    if (i != j && !dbm_constrain1(s.data(), dim, i, j, rnd.randomBound(-3, 6))) s = z;
                }
            }
            Matrix plain(z.size());
            for (size_t l = 0; l < z.size(); ++l) plain[l] = std::min(z[l], s[l]);
            const bool meets = plain_close(plain, dim);
            Matrix d = z;
            const bool met = dbm_intersection(d.data(), s.data(), dim);
            ASSERT_EQ(met, meets) << "z:\n" << show(z, dim) << "s:\n" << show(s, dim);
            if (met) { ASSERT_EQ(d, plain) << "z:\n" << show(z, dim) << "s:\n" << show(s, dim); }
            else { EXPECT_TRUE(dbm_is_empty(d.data(), dim)); }
        }
    }
}

// Where the second zone lies within the first, the intersection is the
// second as it stands; one entry above, in the last cells, and the minimum
// must be closed again. Clocks a = dim - 1 and b = dim - 2, both in [0, 10]:
// D has x_a <= x_b; S has x_a - x_b <= 5 and x_b <= 3, so S lies above D in
// (a, b) alone, and the minimum still bounds x_a by 8 where x_a <= x_b <= 3.
TEST(DbmRawOracle, IntersectionWithOneEntryAboveInTheLastCells)
{
    for (cindex_t dim = 3; dim <= 18; ++dim) {
        const cindex_t a = dim - 1, b = dim - 2;
        Matrix box = init(dim);
        for (cindex_t k = 1; k < dim; ++k) ASSERT_TRUE(dbm_constrain1(box.data(), dim, k, 0, LE(10)));
        Matrix d = box;
        ASSERT_TRUE(dbm_constrain1(d.data(), dim, a, b, LE(0)));
        Matrix s = box;
        ASSERT_TRUE(dbm_constrain1(s.data(), dim, a, b, LE(5)));
        ASSERT_TRUE(dbm_constrain1(s.data(), dim, b, 0, LE(3)));
        Matrix narrowed = d;  // within d: taken as it stands
        ASSERT_TRUE(dbm_constrain1(narrowed.data(), dim, b, 0, LE(3)));
        for (const Matrix* other : {&s, &narrowed}) {
            Matrix plain(d.size());
            for (size_t l = 0; l < d.size(); ++l) plain[l] = std::min(d[l], (*other)[l]);
            const Matrix minimum = plain;
            ASSERT_TRUE(plain_close(plain, dim));
            if (other == &s) { EXPECT_NE(minimum, plain) << "the case must need the closure"; }
            Matrix met = d;
            ASSERT_TRUE(dbm_intersection(met.data(), other->data(), dim));
            EXPECT_EQ(met, plain) << "dim " << dim << "\n" << show(d, dim) << show(*other, dim);
        }
    }
}

// The delay cut by upper bounds fused with the diagonal LU extrapolation,
// against the plain forms written out here (delay, the bounds, a full
// closure; every entry loosened by the rule, a full closure) and against the
// library's two steps, bound for bound. Clocks without constants one time in
// six, or two times in three as where most processes sit where no clock is
// compared.
TEST(DbmRawOracle, DelayFusedWithDiagonalLUExtrapolation)
{
    RandomZones rnd(207);
    int filled = 0, emptied = 0;
    for (const int noConstantIn : {6, 3}) {
        for (const cindex_t dim : {2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 11u, 12u, 13u, 16u, 17u}) {
            for (int it = 0; it < 3 * iterations(dim); ++it) {
                const Matrix z = rnd.zone(dim, rnd.uniform(1, 2 * dim));
                const std::vector<dbm::clock_constraint_t> bounds = randomCeilings(rnd, dim);
                std::vector<int32_t> lower(dim, 0), upper(dim, 0);
                const int cut = noConstantIn == 6 ? 0 : 1;
                for (cindex_t i = 1; i < dim; ++i) {
                    lower[i] = rnd.uniform(0, noConstantIn - 1) <= cut ? dbm_NO_CONSTANT : rnd.uniform(-1, 6);
                    upper[i] = rnd.uniform(0, noConstantIn - 1) <= cut ? dbm_NO_CONSTANT : rnd.uniform(-1, 6);
                    filled += (z[i] >> 1) < -lower[i] ? 1 : 0;
                }
                Matrix delayed = z;
                for (cindex_t i = 1; i < dim; ++i) delayed[i * dim] = INF;
                for (const auto& b : bounds) delayed[b.i * dim] = std::min(delayed[b.i * dim], b.bound);
                const bool plainKept = plain_close(delayed, dim);
                Matrix fused = z;
                const bool kept = dbm_up_bounded_extrapolate_lu(fused.data(), dim, bounds.data(), bounds.size(),
                                                                lower.data(), upper.data());
                ASSERT_EQ(plainKept, kept) << show(z, dim);
                ASSERT_EQ(kept, !dbm_is_empty(fused.data(), dim)) << show(z, dim);
                if (!kept) {
                    ++emptied;
                    continue;
                }
                auto c = [&](cindex_t i, cindex_t j) { return delayed[i * dim + j] >> 1; };
                auto above = [&](cindex_t j) { return c(0, j) < -upper[j]; };
                Matrix plain = delayed;
                for (cindex_t i = 1; i < dim; ++i) {
                    const bool rowGoes = c(0, i) < -lower[i];
                    for (cindex_t j = 0; j < dim; ++j) {
                        if (j != i && (rowGoes || c(i, j) > lower[i] || above(j))) plain[i * dim + j] = INF;
                    }
                }
                for (cindex_t j = 1; j < dim; ++j) {
                    if (above(j)) plain[j] = upper[j] < 0 ? dbm_LE_ZERO : dbm_bound_ls(-upper[j]);
                }
                ASSERT_TRUE(plain_close(plain, dim));
                ASSERT_EQ(plain, fused) << "input:\n" << show(z, dim) << "plain:\n" << show(plain, dim) << "fused:\n"
                                        << show(fused, dim);
                Matrix steps = z;
                ASSERT_TRUE(dbm_up_bounded(steps.data(), dim, bounds.data(), bounds.size()));
                dbm_extrapolate_diagonal_lu(steps.data(), dim, lower.data(), upper.data());
                ASSERT_EQ(steps, fused) << "input:\n" << show(z, dim);
            }
        }
    }
    EXPECT_GT(filled, 1000);
    EXPECT_GT(emptied, 0);
}

TEST(DbmRawOracle, MayIntersectAnswersAsEveryPairOfOppositeBounds)
{
    // The bounds are read in another order than a plain walk over every pair
    // (i, j): the answer must be the walk's, for zones that miss each other on
    // a clock's own bound and for zones that miss only on a difference.
    RandomZones rnd(577);
    int apartOnDifference = 0;
    int apart = 0;
    for (cindex_t dim = 1; dim <= 9; ++dim) {
        for (int it = 0; it < 300; ++it) {
            const Matrix z = rnd.zone(dim, rnd.uniform(0, 2 * dim));
            const Matrix s = rnd.zone(dim, rnd.uniform(0, 2 * dim));
            bool plain = true;
            bool onClock = false;
            for (cindex_t i = 0; i < dim; ++i) {
                for (cindex_t j = 0; j < dim; ++j) {
                    const raw_bound_t a = z[i * dim + j];
                    if (i == j || a == dbm_LS_INFINITY || s[j * dim + i] > 1 - a) continue;
                    plain = false;
                    onClock = onClock || i == 0 || j == 0;
                }
            }
            ASSERT_EQ(dbm_may_intersect(z.data(), s.data(), dim), plain) << show(z, dim) << show(s, dim);
            apart += plain ? 0 : 1;
            apartOnDifference += !plain && !onClock ? 1 : 0;
        }
    }
    EXPECT_GT(apart, 100);
    EXPECT_GT(apartOnDifference, 10);
}

TEST(DbmRawOracle, ClosuresOfLongRowsMatchThePlainClosure)
{
    // Rows are relaxed in blocks, the last block overlapping the one before
    // when the row is not a whole number of blocks: every such width, and the
    // widths below one block, against the plain closure. Full closure of a
    // loose matrix, one lowered entry and several lowered entries of a closed one.
    RandomZones rnd(929);
    for (const cindex_t dim : {1u, 2u, 3u, 5u, 7u, 8u, 9u, 10u, 12u, 13u, 15u, 16u, 17u, 23u}) {
        for (int it = 0; it < 40; ++it) {
            Matrix loose = init(dim);
            for (int k = rnd.uniform(0, 3 * static_cast<int>(dim)); k > 0 && dim > 1; --k) {
                const auto c = rnd.constraint(dim, -6, 8);
                raw_bound_t& e = loose[c.i * dim + c.j];
                e = std::min(e, c.bound);
            }
            Matrix expected = loose, d = loose;
            const bool nonEmpty = plain_close(expected, dim);
            ASSERT_EQ(dbm_close(d.data(), dim), nonEmpty) << show(loose, dim);
            if (!nonEmpty) continue;
            ASSERT_EQ(d, expected) << "input:\n" << show(loose, dim) << "result:\n" << show(d, dim);
            if (dim < 2) continue;

            const auto one = rnd.constraint(dim, -6, 8);
            Matrix lowered = expected;
            raw_bound_t& e = lowered[one.i * dim + one.j];
            e = std::min(e, one.bound);
            const bool oneKept = plain_close(lowered, dim);
            d = expected;
            ASSERT_EQ(dbm_constrain1(d.data(), dim, one.i, one.j, one.bound), oneKept) << show(expected, dim);
            if (oneKept) { ASSERT_EQ(d, lowered) << "input:\n" << show(expected, dim) << "result:\n" << show(d, dim); }

            std::vector<clock_constraint_t> several;
            for (int k = rnd.uniform(2, 4); k > 0; --k) several.push_back(rnd.constraint(dim, -6, 8));
            lowered = expected;
            for (const auto& c : several) {
                raw_bound_t& entry = lowered[c.i * dim + c.j];
                entry = std::min(entry, c.bound);
            }
            const bool severalKept = plain_close(lowered, dim);
            d = expected;
            ASSERT_EQ(dbm_constrain_all(d.data(), dim, several.data(), several.size()), severalKept) << show(expected, dim);
            if (severalKept) { ASSERT_EQ(d, lowered) << "input:\n" << show(expected, dim) << "result:\n" << show(d, dim); }
        }
    }
}

TEST(DbmRawOracle, RelationsAndPointTests)
{
    RandomZones rnd(606);
    for (cindex_t dim = 2; dim <= 4; ++dim) {
        for (int it = 0; it < iterations(dim); ++it) {
            const Matrix a = rnd.zone(dim, rnd.uniform(0, 2 * dim));
            Matrix b = rnd.coin() ? rnd.zone(dim, rnd.uniform(0, 2 * dim)) : a;
            if (rnd.coin()) {  // often a tightened or loosened copy, so that inclusions occur
                const auto c = rnd.constraint(dim);
                if (rnd.coin())
                    dbm_constrain1(b.data(), dim, c.i, c.j, c.bound);
                else
                    dbm_up(b.data(), dim);
                if (dbm_is_empty(b.data(), dim)) b = a;
            }
            const int r = dbm_relation(a.data(), b.data(), dim);
            bool aOutsideB = false, bOutsideA = false;
            for_grid(dim, 0, 5.5, [&](const Point& p) {
                const bool inA = member(a, dim, p), inB = member(b, dim, p);
                aOutsideB = aOutsideB || (inA && !inB);
                bOutsideA = bOutsideA || (inB && !inA);
                double q[8];
                std::copy(p.begin(), p.end(), q);
                EXPECT_EQ(dbm_contains_point(q, a.data(), dim), inA) << show(p) << '\n' << show(a, dim);
                if (std::all_of(p.begin(), p.end(), [](double v) { return v == static_cast<int>(v); })) {
                    int32_t ip[8];
                    std::copy(p.begin(), p.end(), ip);
                    EXPECT_EQ(dbm_contains_int_point(ip, a.data(), dim), inA);
                }
            });
            const std::string both = "\nA:\n" + show(a, dim) + "B:\n" + show(b, dim);
            // Closed zones: inclusion is entry-wise; the grid may only confirm it.
            bool le = true, ge = true;
            for (size_t l = 1; l + 1 < a.size(); ++l) {
                le = le && a[l] <= b[l];
                ge = ge && a[l] >= b[l];
            }
            EXPECT_EQ(r, (le ? dbm_SUBSET : 0) | (ge ? dbm_SUPERSET : 0)) << both;
            if (r & dbm_SUBSET) { EXPECT_FALSE(aOutsideB) << both; }
            if (r & dbm_SUPERSET) { EXPECT_FALSE(bOutsideA) << both; }
            EXPECT_EQ(dbm_is_subset_eq(a.data(), b.data(), dim), le) << both;
            EXPECT_EQ(dbm_has_zero(a.data(), dim), member(a, dim, Point(dim, 0.0))) << both;

            Matrix hull = a;
            dbm_convex_union(hull.data(), b.data(), dim);
            EXPECT_TRUE(closed(hull, dim)) << both;
            EXPECT_TRUE(dbm_is_subset_eq(a.data(), hull.data(), dim) && dbm_is_subset_eq(b.data(), hull.data(), dim));
        }
    }
}

TEST(DbmRawOracle, LargeZonesUseTheHeapFallback)
{
    // 300 clocks: touched bit strings and mapping tables outgrow their inline room.
    const cindex_t dim = 301;
    Matrix d = init(dim);
    std::vector<clock_constraint_t> chain;
    for (cindex_t i = 1; i + 1 < dim; ++i) chain.push_back({i, i + 1, LE(-1)});  // x_i < x_{i+1}
    chain.push_back({dim - 1, 0, LE(400)});
    ASSERT_TRUE(dbm_constrain_all(d.data(), dim, chain.data(), chain.size()));
    EXPECT_EQ(d[1 * dim], LE(400 - 299));
    EXPECT_TRUE(dbm_is_closed(d.data(), dim));
    ASSERT_TRUE(dbm_tighten_down(d.data(), dim));

    std::vector<uint32_t> all(10, ~0u), fewer(10, ~0u);
    all[9] = fewer[9] = (1u << 13) - 1;  // clocks 0 .. 300
    fewer[0] = 0b101;                     // drop clocks 1 and 3..31
    std::vector<cindex_t> indexOf(320);
    Matrix resized(dim * dim);
    const uint32_t newDim = dbm_resize(d.data(), resized.data(), dim, all.data(), fewer.data(), 10, indexOf.data());
    EXPECT_EQ(newDim, dim - 30);
    EXPECT_EQ(resized[1 * newDim + 2], d[2 * dim + 32]);
}
