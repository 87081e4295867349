// The property analysis decodes each statistical query into its family's
// record: the run bound of every side, the path kind and the run count.
#include "smc_model.h"

#include "row_name.h"
#include "runtime/errors.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace {

using smc_test::SmcModel;
using Kind = RunBound::Kind;
using velmor::test::PrintTo;

/// One decoded bound: its kind, its limit and the clock as written ("" for none).
struct Bound {
    Kind kind;
    int32_t limit;
    const char* clock;
};

struct RecordRow {
    const char* name;
    const char* query;
    Bound bound;   ///< the record's bound (a comparison's first side)
    Bound second;  ///< a comparison's second side; unused otherwise
    bool flag;        ///< the (first) path is a box; an expectation's is "min:"
    int32_t runLimit;  ///< probability (-1: none given) and expectation
};

void expectBound(const RunBound& decoded, const Bound& expected, const std::string& side)
{
    EXPECT_EQ(decoded.kind, expected.kind) << side;
    EXPECT_EQ(decoded.limit, expected.limit) << side;
    EXPECT_EQ(decoded.clock != nullptr, expected.kind == Kind::Clock) << side;
    EXPECT_EQ(decoded.clockSource.empty() ? std::string() : decoded.clockSource.str(), expected.clock) << side;
}

class QueryRecords : public testing::TestWithParam<RecordRow> {};

TEST_P(QueryRecords, HoldTheDecodedParameters)
{
    const RecordRow& row = GetParam();
    SmcModel m("smc_race.xml");
    auto job = m.job(row.query);
    ASSERT_NE(job->runBound(), nullptr);
    expectBound(*job->runBound(), row.bound, "first");
    if (const auto* p = std::get_if<ProbabilityQuery>(&job->record)) {
        EXPECT_EQ(p->box, row.flag);
        EXPECT_EQ(p->runLimit, row.runLimit);
        EXPECT_EQ(p->goal, job->expression(0));
    } else if (const auto* c = std::get_if<ComparisonQuery>(&job->record)) {
        EXPECT_EQ(c->first.box, row.flag);
        EXPECT_EQ(c->second.box, !row.flag);
        expectBound(c->second.bound, row.second, "second");
        EXPECT_EQ(c->first.goal, job->expression(0));
        EXPECT_EQ(c->second.goal, job->expression(1));
    } else if (const auto* e = std::get_if<ExpectationQuery>(&job->record)) {
        EXPECT_EQ(e->runLimit, row.runLimit);
        EXPECT_EQ(e->maximise, !row.flag);
    } else {
        EXPECT_TRUE(std::holds_alternative<SimulationQuery>(job->record)) << row.query;
    }
}

constexpr Bound none{Kind::Steps, 0, ""};

INSTANTIATE_TEST_SUITE_P(
    Families, QueryRecords,
    testing::Values(
        RecordRow{"TimeEstimate", "Pr[<=7](<> winner == 1)", {Kind::Time, 7, ""}, none, false, -1},
        RecordRow{"StepBoxTest", "Pr[#<=4]([] winner != 2) >= 0.3", {Kind::Steps, 4, ""}, none, true, -1},
        RecordRow{"ClockWithRuns", "Pr[t<=5; 20](<> winner == 1)", {Kind::Clock, 5, "t"}, none, false, 20},
        RecordRow{"StepsOfNone", "Pr[#<=0](<> winner == 1)", {Kind::Steps, 0, ""}, none, false, -1},
        RecordRow{"MaximumOnSteps", "E[#<=3; 9](max: winner)", {Kind::Steps, 3, ""}, none, false, 9},
        RecordRow{"MinimumOnAClock", "E[t<=6; 2](min: winner)", {Kind::Clock, 6, "t"}, none, true, 2},
        RecordRow{"SimulationOnAClock", "simulate[t<=8; 2]{winner}", {Kind::Clock, 8, "t"}, none, false, -1},
        // Each side keeps its own bound, whichever of them is on a clock.
        RecordRow{"ComparisonClockFirst", "Pr[t<=5](<> winner == 1) >= Pr[#<=3]([] winner == 0)",
                  {Kind::Clock, 5, "t"}, {Kind::Steps, 3, ""}, false, -1},
        RecordRow{"ComparisonClockSecond", "Pr[#<=3]([] winner == 0) >= Pr[t<=5](<> winner == 1)",
                  {Kind::Steps, 3, ""}, {Kind::Clock, 5, "t"}, true, -1},
        RecordRow{"ComparisonOfTwoClocks", "Pr[t<=2](<> winner == 1) >= Pr[t<=9]([] winner == 0)",
                  {Kind::Clock, 2, "t"}, {Kind::Clock, 9, "t"}, false, -1}),
    velmor::test::RowName{});

TEST(QueryRecords, BoundsNoRunCanMeetAreRefused)
{
    SmcModel m("smc_race.xml");
    for (const char* query : {"Pr[<=0](<> winner == 1)", "Pr[#<=-1](<> winner == 1)", "E[<=0; 3](max: winner)",
                              "Pr[<=5](<> winner == 1) >= Pr[#<=-2](<> winner == 2)"}) {
        EXPECT_THROW(m.job(query), CannotEvaluateExpression) << query;
    }
}

TEST(QueryRecords, AJobWithoutItsRecordIsABug)
{
    SmcModel m("smc_race.xml");
    auto job = m.job("E<> winner == 1");
    EXPECT_EQ(job->runBound(), nullptr);
    EXPECT_THROW(job->recordOf<ProbabilityQuery>(), Bug);
}

}  // namespace
