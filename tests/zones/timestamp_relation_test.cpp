// Time-stamp relations against brute force: the valuations from which one
// step, or two steps composed, can be taken (zone before, guard, clock
// writes, waiting, zone after), on every half-integer point of a grid.

#include "zones/timestamp_relation.h"

#include "dbm_oracle.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <vector>

namespace {

using dbm::TimestampRelation;
using namespace dbm_oracle;

constexpr cindex_t kDim = 3;  // the reference clock, x and y

struct Step {
    Matrix before;
    Matrix after;
    std::vector<dbm::clock_constraint_t> guard;
    std::vector<TimestampRelation::ClockWrite> writes;
    bool delay = true;
};

Step randomStep(RandomZones& z)
{
    Step s;
    s.before = z.zone(kDim, z.uniform(0, 2));
    s.after = z.zone(kDim, z.uniform(0, 2));
    for (int k = z.uniform(0, 1); k > 0; --k) s.guard.push_back(z.constraint(kDim));
    // Resets to 0 or 1, and a copy of x into y, in random order.
    const TimestampRelation::ClockWrite choices[] = {{1, 0}, {2, 0}, {1, 1}, {2, -1}};
    for (int k = z.uniform(0, 2); k > 0; --k) s.writes.push_back(choices[z.uniform(0, 3)]);
    s.delay = z.uniform(0, 3) != 0;
    return s;
}

TimestampRelation relationOf(const Step& s)
{
    TimestampRelation r(kDim);
    r.constrainBefore(s.before.data());
    for (const auto& c : s.guard) r.constrainBefore(c);
    r.linkByStep(s.writes.data(), s.writes.size(), s.delay);
    r.constrainAfter(s.after.data());
    r.close();
    return r;
}

/// Whether the step can be taken from p, waiting a multiple of `grain`,
/// into a valuation that `then` accepts.
bool takes(const Step& s, const Point& p, double grain, const std::function<bool(const Point&)>& then)
{
    if (!member(s.before, kDim, p)) return false;
    for (const auto& c : s.guard) {
        if (!satisfies(p[c.i] - p[c.j], c.bound)) return false;
    }
    Point u = p;
    for (const auto& [x, v] : s.writes) u[x] = v >= 0 ? v : u[-v];
    for (double t = 0; t <= (s.delay ? 9.0 : 0.0); t += grain) {
        Point w = u;
        for (cindex_t i = 1; i < kDim; ++i) w[i] += t;
        if (member(s.after, kDim, w) && then(w)) return true;
    }
    return false;
}

Matrix domainOf(const TimestampRelation& r)
{
    Matrix d(kDim * kDim);
    EXPECT_TRUE(r.domain(d.data()));
    return d;
}

TEST(TimestampRelation, OneStepMatchesBruteForce)
{
    for (uint32_t seed = 1; seed <= 150; ++seed) {
        RandomZones z(seed);
        const Step s = randomStep(z);
        const TimestampRelation r = relationOf(s);
        auto expected = [&](const Point& p) { return takes(s, p, 0.25, [](const Point&) { return true; }); };
        if (r.isEmpty()) {
            for_grid(kDim, 0, 5.5, [&](const Point& p) { EXPECT_FALSE(expected(p)) << "seed " << seed << show(p); });
            continue;
        }
        EXPECT_EQ(compare_on_grid(domainOf(r), kDim, expected), "") << "seed " << seed;
    }
}

TEST(TimestampRelation, ComposedStepsMatchBruteForce)
{
    int nonEmpty = 0;
    for (uint32_t seed = 1; seed <= 600; ++seed) {
        RandomZones z(1000 + seed);
        const Step first = randomStep(z);
        const Step second = randomStep(z);
        Step third = randomStep(z);
        third.delay = false;  // keeps the brute force small; the relation after two steps still counts
        const TimestampRelation a = relationOf(first);
        const TimestampRelation b = relationOf(second);
        const TimestampRelation c = relationOf(third);
        auto any = [](const Point&) { return true; };
        auto two = [&](const Point& p) {
            return takes(first, p, 0.25, [&](const Point& w) { return takes(second, w, 0.125, any); });
        };
        auto three = [&](const Point& p) {
            return takes(first, p, 0.25, [&](const Point& w) {
                return takes(second, w, 0.125, [&](const Point& v) { return takes(third, v, 1, any); });
            });
        };
        TimestampRelation ab;
        TimestampRelation abc;
        const bool twoRelated = !a.isEmpty() && !b.isEmpty() && TimestampRelation::compose(a, b, ab);
        const bool threeRelated = twoRelated && !c.isEmpty() && TimestampRelation::compose(ab, c, abc);
        for (const auto& [related, relation, expected] :
             {std::tuple{twoRelated, &ab, std::function<bool(const Point&)>(two)}, std::tuple{threeRelated, &abc, std::function<bool(const Point&)>(three)}}) {
            if (!related) {
                for_grid(kDim, 0, 5.5, [&](const Point& p) { EXPECT_FALSE(expected(p)) << "seed " << seed << show(p); });
                continue;
            }
            ++nonEmpty;
            EXPECT_EQ(compare_on_grid(domainOf(*relation), kDim, expected), "") << "seed " << seed;
        }
    }
    EXPECT_GT(nonEmpty, 150);  // the generator reaches the interesting case
}

TEST(TimestampRelation, ReadsDurationAndGrowthOfARound)
{
    // x is never written and y is reset and waits until y >= 1; x stays below 10.
    Matrix before(kDim * kDim);
    dbm::dbm_init(before.data(), kDim);
    before[1 * kDim + 0] = dbm::dbm_bound_ls(10);
    Matrix after = before;
    after[0 * kDim + 2] = dbm::dbm_bound_le(-1);
    const TimestampRelation::ClockWrite reset[] = {{2, 0}};
    TimestampRelation r(kDim);
    r.constrainBefore(before.data());
    r.linkByStep(reset, 1, true);
    r.constrainAfter(after.data());
    ASSERT_TRUE(r.close());
    EXPECT_TRUE(r.lastsAtLeastOne());
    EXPECT_TRUE(r.growsWithTime(1));
    EXPECT_FALSE(r.growsWithTime(2));
    EXPECT_TRUE(r.boundedBefore(1));
    EXPECT_FALSE(r.boundedBefore(2));
    // Squared again and again: x < 10 - 2^k, empty after four squarings.
    int squarings = 0;
    TimestampRelation next;
    while (TimestampRelation::compose(r, r, next)) {
        r = next;
        ++squarings;
    }
    EXPECT_EQ(squarings, 3);
}

}  // namespace
