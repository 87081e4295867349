// Which estimate and which distribution and simulation plots a statistical
// job's answer carries, by the kind of its query.

#include "driver/engine_session.h"
#include "driver/jobs/job_result.h"
#include "driver/model_checker.h"
#include "driver/session_jobs.h"
#include "driver/jobs/verification_job.h"
#include "model/document/document.h"

#include "row_name.h"
#include "test_backends.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

// Tests how a session turns a finished statistical job into its result: run count, interval, text
// and list of plots. No query is run; the fixture loads a model with one location and fills in a
// job by hand as if a check had ended. Each test then adds the data its query kind needs, a
// histogram or simulation series, and compares what the session's statisticalResult returns. The
// session is not a member of the fixture, so set-up and tear-down must leave it clear for the next
// test.
const char* const oneLocation =
    "<nta><template><name>P</name><location id=\"a\"><name>a</name></location>"
    "<init ref=\"a\"/></template><system>system P;</system></nta>";

struct StatisticalResultFixture : ::testing::Test {
    void SetUp() override
    {
        session.useBackends(velmor::test::symbolicBackends());
        // The alpha shows up again in the expected text: 1 - 0.1 gives the "90% CI". Both values
        // are also expected in each distribution plot's data.
        session.reset_options("--alpha 0.1 --epsilon 0.02");
        ASSERT_TRUE(session.newXMLSystem(oneLocation).getErrors().empty());
    }
    void TearDown() override
    {
        // The checker goes before the document it was made for, and the options are reset last so
        // that alpha and epsilon do not leak into other tests.
        session.releaseModelChecker();
        session.document.reset();
        session.reset_options("");
    }

    // The fixture keeps just the latest job alive, so a returned reference must not be used after
    // the next call.
    SessionJob& job(QueryKind kind)
    {
        ZOLT::PropInfo query;
        query.type = kind;
        held = std::make_shared<SessionJob>(std::move(query), session);
        held->status = ZOLT::SATISFIED;
        held->runs = 40;
        // Lower and upper bound, then the middle and the half width: 0.3 ± 0.1 spans 0.2 to 0.4.
        held->interval = {0.2, 0.4, 0.3, 0.1};
        return *held;
    }

    // Two buckets with one sample each; a width of 0 makes a histogram that must yield no plots.
    static void giveHistogram(SessionJob& job, double width)
    {
        job.distribution.samples = {1, 2};
        job.distribution.counts = {1, 1};
        job.distribution.bucketCount = 2;
        job.distribution.bucketWidth = width;
        job.distribution.totalRuns = 40;
    }

    std::shared_ptr<SessionJob> held;
};

// Keeps the order of the plots, which the rows compare too. std::get throws if a plot is of
// another kind than a distribution.
std::vector<PlotKind> kindsOf(const StatisticalResult& result)
{
    std::vector<PlotKind> kinds;
    for (const PlotItem& item : result.plots) kinds.push_back(std::get<DistributionPlot>(item).kind);
    return kinds;
}

using P = PlotKind;

struct PlotRow {
    const char* name;
    QueryKind kind;
    std::vector<PlotKind> plots;
};
using velmor::test::PrintTo;

class PlotChoice : public StatisticalResultFixture, public ::testing::WithParamInterface<PlotRow> {};

TEST_P(PlotChoice, DensitiesFirstAndIntervalsOnlyForEstimatingEventually)
{
    SessionJob& j = job(GetParam().kind);
    giveHistogram(j, 0.5);
    EXPECT_EQ(kindsOf(session.statisticalResult(j)), GetParam().plots);
}

// The same histogram goes into each row, so the differences come from the query kind alone; the
// last row expects no plots although there is data.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PlotChoice,
    ::testing::Values(
        PlotRow{"estimate_eventually",
                QueryKind::ProbabilityDiamond,
                {P::densityDistribution, P::densityIntervals, P::probabilityDistribution, P::probabilityIntervals,
                 P::cumulativeDistribution, P::cumulativeIntervals, P::frequencyHistogram}},
        PlotRow{"test_always",
                QueryKind::ProbabilityBoxTest,
                {P::densityDistribution, P::probabilityDistribution, P::cumulativeDistribution, P::cumulativeIntervals,
                 P::frequencyHistogram}},
        PlotRow{"estimate_always_has_none", QueryKind::ProbabilityBox, {}}),
    velmor::test::RowName{});

TEST_F(StatisticalResultFixture, PlotsShareOneCopyOfTheDistributionWithTheOptionsOfTheCheck)
{
    SessionJob& j = job(QueryKind::ProbabilityDiamond);
    giveHistogram(j, 0.5);
    const StatisticalResult result = session.statisticalResult(j);
    ASSERT_EQ(result.plots.size(), 7u);
    const auto& first = std::get<DistributionPlot>(result.plots.front());
    EXPECT_EQ(first.alpha, 0.1);
    EXPECT_EQ(first.epsilon, 0.02);
    // The result must hold its own copy, not point into the job; the loop below then checks that
    // the seven plots share that one copy.
    EXPECT_NE(first.data.get(), &j.distribution);
    EXPECT_EQ(first.data->counts, j.distribution.counts);
    for (const PlotItem& item : result.plots) EXPECT_EQ(std::get<DistributionPlot>(item).data, first.data);
}

TEST_F(StatisticalResultFixture, NoPlotsWithoutAWidthOrWithoutBuckets)
{
    SessionJob& j = job(QueryKind::ProbabilityDiamond);
    giveHistogram(j, 0);
    EXPECT_TRUE(session.statisticalResult(j).plots.empty());
    j.distribution = FrequencyData{};
    EXPECT_TRUE(session.statisticalResult(j).plots.empty());
}

TEST_F(StatisticalResultFixture, EstimationsReportTheirIntervalTestsDoNot)
{
    SessionJob& estimation = job(QueryKind::ProbabilityBox);
    StatisticalResult result = session.statisticalResult(estimation);
    EXPECT_EQ(result.runs, 40);
    EXPECT_EQ(result.estimate.lower, 0.2);
    EXPECT_EQ(result.result_text, "0.3 ± 0.1 (90% CI)");

    SessionJob& expectation = job(QueryKind::Expectation);
    expectation.samples = {1, 2, 3};
    result = session.statisticalResult(expectation);
    EXPECT_EQ(result.runs, 3);  // the values, not the runs

    // The job still carries the interval up to 0.4 and 40 runs, yet a test query must report
    // neither: -1 runs, an upper bound of 1 and no text.
    SessionJob& test = job(QueryKind::ProbabilityDiamondTest);
    result = session.statisticalResult(test);
    EXPECT_EQ(result.runs, -1);
    EXPECT_EQ(result.estimate.upper, 1);
    EXPECT_EQ(result.result_text, "");
}

struct SimulationRow {
    const char* name;
    QueryKind kind;
    RunBound::Kind boundKind;
    bool hasCondition;
    uint64_t runsTried;
    const char* xlabel;  ///< null: no simulations plot
    int32_t runs;        ///< of the estimate; -1 without one
};

class SimulationPlotChoice : public StatisticalResultFixture, public ::testing::WithParamInterface<SimulationRow> {};

TEST_P(SimulationPlotChoice, LabelledByTheBoundAndCleanedOfNaN)
{
    const SimulationRow& row = GetParam();
    SessionJob& j = job(row.kind);
    RunBound bound;
    bound.kind = row.boundKind;
    j.record = SimulationQuery{bound};
    // The simulation data must already exist once the job is made, as it is dereferenced
    // unchecked.
    SimulationJob& data = *j.simulation;
    data.hasCondition = row.hasCondition;
    data.runsTried = row.runsTried;
    // The only point of this series is NaN, so nothing is left to draw and the whole series must
    // vanish, leaving "k".
    data.addSeries("gone", nullptr, 0).runs = {{{0, std::numeric_limits<double>::quiet_NaN()}}};
    data.addSeries("k", nullptr, 0).runs = {{{0, 1}}};
    const StatisticalResult result = session.statisticalResult(j);
    // Checked before the early return, so a row without a plot still has its estimate tested.
    EXPECT_EQ(result.runs, row.runs);
    if (row.xlabel == nullptr) {
        EXPECT_TRUE(result.plots.empty());
        return;
    }
    ASSERT_EQ(result.plots.size(), 1u);
    const auto& plot = std::get<SimulationPlot>(result.plots.front());
    EXPECT_EQ(plot.xlabel, row.xlabel);
    ASSERT_EQ(plot.data->series.size(), 1u);
    EXPECT_EQ(plot.data->series[0].name, "k");
}

// Plain simulations expect -1 although the job has 40 runs. In the last row no run was tried, so
// the plot is missing even with a valid point in "k", but the estimate stays.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SimulationPlotChoice,
    ::testing::Values(SimulationRow{"time_bound", QueryKind::Simulate, RunBound::Kind::Time, false, 3, "time", -1},
                      SimulationRow{"step_bound", QueryKind::Simulate, RunBound::Kind::Steps, false, 3, "steps", -1},
                      SimulationRow{"filtered_reports_its_interval", QueryKind::SimulateFiltered,
                                    RunBound::Kind::Time, true, 3, "time", 40},
                      SimulationRow{"filtered_without_runs_has_no_plot", QueryKind::SimulateFiltered,
                                    RunBound::Kind::Time, true, 0, nullptr, 40}),
    velmor::test::RowName{});

}  // namespace
