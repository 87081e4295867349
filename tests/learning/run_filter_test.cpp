/*
 * Checks two filters that choose which offered samples to keep. The heap filter discards while
 * samples are added, holding at most the capacity, and finish() then limits the rest to half the
 * number offered. The sweep filter keeps everything until finish(), which turns values into
 * regrets, orders them and cuts to the capacity. Capacity and direction are passed to add() and
 * again to finish(), and the tests give both calls the same ones.
 */
#include "cloud_fixture.h"
#include "learning/run_filter.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace cloud_fixture;
using learning::HeapFilter;
using learning::SweepFilter;

namespace {

Edge edges[3];
const Edge* const a = &edges[0];
const Edge* const b = &edges[1];
const Edge* const c = &edges[2];

// Keeps the stored order, so comparing the result checks the ranking as well as the selection.
std::vector<double> valuesOf(const FilterSamples& samples)
{
    std::vector<double> out;
    for (const FilterSample& s : samples) out.push_back(s.value);
    return out;
}

struct HeapRow {
    const char* name;
    uint64_t capacity;
    bool minimize;
    std::vector<double> offered;
    std::vector<double> kept;  ///< after finish, best first
};
using velmor::test::PrintTo;

class Heap : public ::testing::TestWithParam<HeapRow> {};

TEST_P(Heap, KeepsTheBestOfHalfTheOffers)
{
    HeapFilter f;
    for (double v : GetParam().offered) f.add(point({v}), a, GetParam().capacity, GetParam().minimize, v);
    EXPECT_EQ(f.offered, GetParam().offered.size());
    f.finish(GetParam().capacity, GetParam().minimize);
    EXPECT_EQ(valuesOf(f.samples()), GetParam().kept);
}

// The number kept is the smaller of the capacity and half the offers, rounded down: seven offers
// keep 3 and one keeps 0. Half refers to what was offered, not what is stored: eight offers at
// capacity 2 keep 2, although only two were held.
const HeapRow heapRows[] = {
    {"seven offered keep the best three", 100, true, {5, 1, 7, 3, 2, 6, 4}, {1, 2, 3}},
    {"maximising keeps the largest", 100, false, {5, 1, 7, 3, 2, 6, 4}, {7, 6, 5}},
    {"one offered keeps none", 100, true, {5}, {}},
    {"the capacity bounds what half would keep", 2, true, {5, 1, 7, 3, 2, 6, 4, 0}, {0, 1}},
    {"capacity zero keeps nothing", 0, true, {5, 1, 7, 3}, {}},
};
INSTANTIATE_TEST_SUITE_P(Rows, Heap, ::testing::ValuesIn(heapRows), velmor::test::RowName{});

TEST(Heap, AtCapacityAnEqualOfTheWorstReplacesIt)
{
    HeapFilter f;
    f.add(point({}), a, 2, true, 1);
    f.add(point({}), b, 2, true, 3);
    // The values 1 and 3 fill the capacity, with b's 3 as the worst. This second 3 ties with it
    // and takes its place.
    f.add(point({}), c, 2, true, 3);
    ASSERT_EQ(f.samples().size(), 2u);
    EXPECT_EQ(f.samples()[1].action, c);
    f.add(point({}), a, 2, true, 4);
    EXPECT_EQ(f.samples()[1].action, c) << "a worse sample is dropped";
    // Replaced and dropped samples count as offers too, since finish() derives its limit from this
    // number.
    EXPECT_EQ(f.offered, 4u);
}

struct SweepRow {
    const char* name;
    bool minimize;
    uint64_t capacity;
    FilterSamples samples;
    std::vector<double> kept;  ///< values after finish, best first
};

class Sweep : public ::testing::TestWithParam<SweepRow> {};

TEST_P(Sweep, ValuesBecomeRegrets)
{
    SweepFilter f;
    for (const FilterSample& s : GetParam().samples)
        f.add(s.point, s.action, GetParam().capacity, GetParam().minimize, s.value);
    // The capacity passed to add() has no effect yet, even in the row where it is 2 for three
    // samples.
    EXPECT_EQ(f.samples().size(), GetParam().samples.size()) << "adding keeps everything";
    f.finish(GetParam().capacity, GetParam().minimize);
    EXPECT_EQ(valuesOf(f.samples()), GetParam().kept);
}

// A point dominates another if none of its coordinates is larger. When minimising 7, 4 and 5 at
// one point, the regrets against 4 are 3, 0 and 1. In the row with three different points, 8 at
// (2, 2) is measured against 6 at (0, 0), giving 2, and not against 3 at (1, 0), which is itself
// dominated. A sample better than its dominating one gets 0, not a regret of the opposite sign.
const SweepRow sweepRows[] = {
    {"equal points: the best gets 0, the rest their regret", true, 100,
     {sample({1, 1}, a, 7), sample({1, 1}, b, 4), sample({1, 1}, c, 5)}, {0, 1, 3}},
    {"maximising regrets are negative", false, 100,
     {sample({1, 1}, a, 7), sample({1, 1}, b, 4), sample({1, 1}, c, 5)}, {0, -2, -3}},
    {"no coordinates: the first dominates all", true, 100,
     {sample({}, a, 9), sample({}, b, 2), sample({}, c, 4)}, {0, 2, 7}},
    {"incomparable points are all in front", true, 100,
     {sample({0, 5}, a, 9), sample({5, 0}, b, 2), sample({3, 3}, c, 4)}, {0, 0, 0}},
    {"a dominated sample takes the best dominating value", true, 100,
     {sample({0, 0}, a, 6), sample({1, 0}, b, 3), sample({2, 2}, c, 8)}, {0, 0, 2}},
    {"a better dominated sample has no regret", true, 100, {sample({0}, a, 6), sample({1}, b, 3)}, {0, 0}},
    {"the capacity cuts the worst regrets", true, 2,
     {sample({1}, a, 7), sample({1}, b, 4), sample({1}, c, 5)}, {0, 1}},
};
INSTANTIATE_TEST_SUITE_P(Rows, Sweep, ::testing::ValuesIn(sweepRows), velmor::test::RowName{});

}  // namespace
