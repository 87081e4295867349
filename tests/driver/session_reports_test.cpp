// Progress reports of a job that runs more than one search: a bound query
// searches for its condition first, a game on coarse zones that fragment
// starts again on finer ones. Each search's lists leave with it, and a report
// must never read a figure of a list that is gone. Reports are forced at every
// unit of work, so some fall inside the first search.

#include "driver/engine_session.h"
#include "driver/jobs/job_result.h"
#include "games/back_propagation.h"
#include "model/document/document.h"

#include "engine_process.h"
#include "row_name.h"
#include "test_backends.h"
#include "test_game_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace {

/// Answers every report with "continue" and keeps the largest load shown.
class Listener : public progress_listener {
public:
    bool report(const progress_info& info) override
    {
        ++reports;
        if (info.load > largestLoad) largestLoad = info.load;
        return false;
    }
    int reports = 0;
    int32_t largestLoad = 0;
};

const QueryBackends& withGames()
{
    static const QueryBackends table =
        velmor::test::backends(velmor::test::noStatistical, velmor::test::noLearning, velmor::test::noImport,
                               velmor::test::noScenario, velmor::test::gamesWithoutPartialObservation);
    return table;
}

struct ReportRow {
    const char* name;
    const char* model;
    const char* options;
    const char* query;
    const char* result;  // the result text
    bool restarts;       // the game starts again on finer zones
};
using velmor::test::PrintTo;

class SecondSearch : public testing::TestWithParam<ReportRow> {};

TEST_P(SecondSearch, ReportsOnlyFiguresOfLiveLists)
{
    const ReportRow& row = GetParam();
    engine_session session;
    session.useBackends(withGames());
    session.settings.reportInterval = 0;
    Listener listener;
    session.progress = &listener;
    session.reset_options(row.options);
    ASSERT_TRUE(session.newXMLSystem(velmor::test::read_file(velmor::test::model_path(row.model))).errors.empty());
    const uint64_t restartsBefore = zuba::backPropagationCounts().restarts;

    const JobResult answer = session.modelCheck(row.query);
    const auto* result = std::get_if<VerificationResult>(&answer);
    ASSERT_NE(result, nullptr) << row.query;
    EXPECT_EQ(result->status, ResultStatus::satisfied);
    EXPECT_EQ(result->result_text, row.result);
    EXPECT_EQ(zuba::backPropagationCounts().restarts > restartsBefore, row.restarts);
    // Reports came inside the searches, and read a waiting list's figure.
    EXPECT_GT(listener.reports, 10);
    EXPECT_GT(listener.largestLoad, 0);
    session.releaseModelChecker();
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, SecondSearch,
    testing::Values(ReportRow{"SupUnderAConditionDeepInTheSpace", "bounds_fischer_condition.xml", "",
                              "sup{P1.cs && P2.wait && P3.wait}: P1.x", "\u221e", false},
                    ReportRow{"BoundsOfOneClockTwiceUnderACondition", "bounds_fischer_condition.xml", "",
                              "bounds{P1.cs}: P1.x, P1.x", "(2,\u221e); (2,\u221e)", false},
                    ReportRow{"GameOnCoarseZonesThatFragment", "game_alarms.xml", "--generate-strategy -1",
                              "control: A[] forall (i : id_t) !Plant(i).Broken", "", true}),
    velmor::test::RowName{});

}  // namespace
