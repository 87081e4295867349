/*
 * Checks how numbers map to query kinds and which kinds each family test accepts. A table gives
 * each family its range, and one parameterised test runs every number through queryKindOf and then
 * the family's test. The remaining test covers fixed numbers, leads-to, and the two groupings that
 * cut across the families.
 */
#include "model/builders/query_kind.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using velmor::test::PrintTo;

// Both ends of the range belong to the family.
struct Family {
    const char* name;
    int32_t first;
    int32_t last;
    bool (*test)(QueryKind);
};

// Every family covers exactly its range of numbers; 43 and numbers outside
// 0..44 belong to none.
class QueryKindFamilies : public testing::TestWithParam<Family> {};

TEST_P(QueryKindFamilies, CoverTheirRangeOnly)
{
    const Family& f = GetParam();
    // The loop starts one below the first valid number and runs two past the last.
    for (int32_t k = -1; k <= 46; ++k) {
        const bool inRange = k >= f.first && k <= f.last && k != 43;
        const std::optional<QueryKind> kind = queryKindOf(k);
        // An unknown number gives an empty kind, and the && then keeps the family test from
        // reading it.
        EXPECT_EQ(kind && f.test(*kind), inRange) << f.name << " " << k;
    }
}

// Ranges may overlap: 30 to 33 are both games and partial observation. Number 4 is in no row.
INSTANTIATE_TEST_SUITE_P(
    Table, QueryKindFamilies,
    testing::Values(Family{"Reachability", 0, 1, isReachability}, Family{"Liveness", 2, 3, isLiveness},
                    Family{"Statistical", 5, 13, isStatistical}, Family{"Game", 14, 39, isGame},
                    Family{"PartialObservation", 30, 33, isPartialObservation},
                    Family{"Learning", 34, 37, isLearning}, Family{"Testing", 20, 23, isTesting},
                    Family{"TimeOptimal", 24, 29, isTimeOptimal}, Family{"StrategyFile", 38, 39, isStrategyFile},
                    Family{"Bounds", 40, 42, isBounds}),
    velmor::test::RowName{});

TEST(QueryKind, NumbersAndTheKindsBetweenFamilies)
{
    // Checked at compile time, so renumbering either end stops the build.
    static_assert(kindNumber(QueryKind::Safety) == 0 && kindNumber(QueryKind::SequenceChart) == 44);
    EXPECT_TRUE(isLeadsTo(QueryKind::LeadsTo));
    EXPECT_TRUE(isLeadsTo(QueryKind::SequenceChart));
    EXPECT_EQ(queryKindOf(43), std::nullopt);
    EXPECT_EQ(queryKindOf(-1), std::nullopt);
    EXPECT_EQ(queryKindOf(39), QueryKind::SaveStrategy);
    // Loading and saving a strategy are solved games answered like the
    // statistical queries, as are the learning kinds by expectation.
    for (int32_t k : {36, 37, 38, 39}) EXPECT_TRUE(hasStatisticalAnswer(*queryKindOf(k))) << k;
    // 34 and 35 are learning kinds as well, but unlike 36 and 37 they have no statistical answer.
    for (int32_t k : {4, 14, 33, 34, 35, 40}) EXPECT_FALSE(hasStatisticalAnswer(*queryKindOf(k))) << k;
    EXPECT_TRUE(isSolvedGame(QueryKind::LoadStrategy));
    EXPECT_TRUE(isSolvedGame(QueryKind::PartialWeakUntil));
    EXPECT_FALSE(isSolvedGame(QueryKind::LearnMaximum));
}

}  // namespace
