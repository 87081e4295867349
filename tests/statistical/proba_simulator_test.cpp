// Simulate queries run by the model checker: the recorded series, the
// sampling log, change points of clock-reading series, accepting runs and
// the export of the series.

#include "driver/jobs/verification_job.h"
#include "statistical/simulation_export.h"
#include "zones/base.h"

#include "row_name.h"
#include "smc_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <cstdlib>
#include <unistd.h>

using namespace smc_test;

namespace {

/// Runs the test in a fresh working directory and returns to the old one.
class InTemporaryDirectory {
public:
    // Tests declare this object before their SmcModel, so that the model is destroyed first, while
    // the new directory still exists.
    InTemporaryDirectory() : previous(std::filesystem::current_path())
    {
        // mkdtemp overwrites the six X's in place, so the pattern has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/velmor-sim-XXXXXX";
        here = mkdtemp(pattern);
        std::filesystem::current_path(here);
    }
    ~InTemporaryDirectory()
    {
        // Steps out before deleting; otherwise the process would be left in a directory that no
        // longer exists and the next current_path() would fail.
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(here);
    }
    std::string read(const std::string& name) const
    {
        // A file that cannot be opened reads as the empty string, just like an empty one; exists()
        // tells the two apart.
        std::ifstream in(here / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(here / name); }

private:
    std::filesystem::path previous;
    std::filesystem::path here;
};

// Writes a run as text so that it compares in one line. The stream keeps its default six
// significant digits, so a point at 2.0000001 prints as 2.
std::string points(const std::vector<PlotPoint>& run)
{
    std::ostringstream out;
    for (const PlotPoint& p : run) out << "(" << p.x << "," << p.y << ")";
    return out.str();
}

// A jump is two points at one time, the old value and then the new: k goes from 0 to 1 at time 2
// and from 1 to 2 at time 5. The closing point repeats the last value at the bound 10.
TEST(ProbaSimulator, IntegerSeriesHoldsItsValueAndJumpsAtTransitions)
{
    SmcModel m("smc_jumps.xml");
    auto job = m.check("simulate[<=10; 2]{k}");
    EXPECT_EQ(job->status, ZOLT::SATISFIED);
    const SimulationJob& data = *job->simulation;
    EXPECT_EQ(data.runsTried, 2u);
    EXPECT_EQ(data.acceptingFound, 2u);
    ASSERT_EQ(data.series.size(), 1u);
    EXPECT_EQ(data.series[0].name, "k");
    ASSERT_EQ(data.series[0].runs.size(), 2u);
    for (const auto& run : data.series[0].runs) EXPECT_EQ(points(run), "(0,0)(2,0)(2,1)(5,1)(5,2)(10,2)");
    EXPECT_EQ(m.checker->message(), "");  // no condition, no feedback
}

// Rows run from 0 to the bound, both included, on straight lines between the values the updates
// leave. From 0 at time 0 to 1 at time 2 gives 0.5 at time 1; from 1 at time 2 to 2 at time 5
// gives 1 + 1/3 at time 3.
TEST(ProbaSimulator, SamplingLogInterpolatesBetweenUpdates)
{
    InTemporaryDirectory dir;
    VerificationOptions options;
    options.samplingTime = 1;
    SmcModel m("smc_jumps.xml", options);
    m.check("simulate[<=10; 1]{k}");
    EXPECT_EQ(dir.read("sampling.log"), "0 0\n1 0.5\n2 1\n3 1.33333\n4 1.66667\n5 2\n6 2\n7 2\n8 2\n9 2\n10 2\n");
    EXPECT_FALSE(dir.exists("simulation_tail.log"));
}

TEST(ProbaSimulator, TailLogHasTheLastPointOfEveryRunWhenStatesAreDumped)
{
    InTemporaryDirectory dir;
    // The environment belongs to the whole process, so the variable is cleared right after the
    // query; left set, it would reach the tests that run later.
    setenv("VELMOR_DUMP_STATE", "1", 1);
    SmcModel m("smc_jumps.xml");
    m.check("simulate[<=10; 2]{k, a[1]}");
    unsetenv("VELMOR_DUMP_STATE");
    // One line per run holds a time and a value for each series, in the query's order: at time 10,
    // k is 2 and a[1] is 1.
    EXPECT_EQ(dir.read("simulation_tail.log"), " 10 2 10 1\n 10 2 10 1\n");
}

TEST(ProbaSimulator, ALogThatCannotBeWrittenStopsTheQueryBeforeAnyRun)
{
    InTemporaryDirectory dir;
    std::filesystem::create_directory("sampling.log");  // no file can be opened in its place
    VerificationOptions options;
    options.samplingTime = 1;
    SmcModel m("smc_jumps.xml", options);
    auto job = m.parsed("simulate[<=10; 1]{k}");
    try {
        m.checker->run(job);
        ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Failed to write to sampling.log", 0), 0u) << e.what();
    }
    EXPECT_EQ(job->simulation->runsTried, 0u);
}

TEST(ProbaSimulator, NoSamplingLogWithoutASamplingTime)
{
    InTemporaryDirectory dir;
    SmcModel m("smc_jumps.xml");
    m.check("simulate[<=10; 1]{k}");
    EXPECT_FALSE(dir.exists("sampling.log"));
}

struct ChangePointRow {
    const char* name;
    const char* query;
    double change;  ///< where the value steps from 0 to `high`
    double high;
    double end;
};
using velmor::test::PrintTo;

class ChangePoint : public testing::TestWithParam<ChangePointRow> {};

// The comparisons are strict, so the value is still 0 at the change point itself and the step has
// to lie just past it. With a change at 7 and a bound of 10, the run ends in (cut,0), (cut,10),
// (10,10).
TEST_P(ChangePoint, ClockReadingSeriesIsCutJustPastItAndSteps)
{
    const ChangePointRow& row = GetParam();
    SmcModel m("smc_jumps.xml");
    auto job = m.check(row.query);
    ASSERT_EQ(job->simulation->series.size(), 1u);
    const auto& run = job->simulation->series[0].runs.at(0);
    // Just past the change, from wherever the delay began.
    const double cut = next_double_above(row.change, 2e-6);
    // The flat start may keep a point where a transition met it; the last
    // three points are the step and the end.
    ASSERT_GE(run.size(), 4u) << points(run);
    EXPECT_EQ(run[0].x, 0);
    const size_t n = run.size();
    for (size_t i = 0; i + 3 < n; ++i) EXPECT_EQ(run[i].y, 0) << points(run);
    EXPECT_NEAR(run[n - 3].x, cut, 1e-12);
    EXPECT_EQ(run[n - 3].y, 0);
    EXPECT_EQ(run[n - 2].x, run[n - 3].x);
    EXPECT_EQ(run[n - 2].y, row.high);
    EXPECT_EQ(run[n - 1].x, row.end);
    EXPECT_EQ(run[n - 1].y, row.high);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ChangePoint,
    testing::Values(ChangePointRow{"WithinTheFirstDelay", "simulate[<=1; 1]{(x > 0.25 ? 10 : 0)}", 0.25, 10, 1},
                    // Transitions at 2 and 5 leave the value at 0; the delay of 5 from x = 5 is cut past 7.
                    ChangePointRow{"AfterTransitions", "simulate[<=10; 1]{(x > 7 ? 10 : 0)}", 7, 10, 10},
                    ChangePointRow{"OfAFormula", "simulate[<=4; 1]{x > 3}", 3, 1, 4}),
    velmor::test::RowName());

TEST(ProbaSimulator, ArrayIsOneSeriesPerCell)
{
    SmcModel m("smc_jumps.xml");
    auto job = m.check("simulate[<=10; 1]{a}");
    std::vector<std::string> names;
    for (const auto& s : job->simulation->series) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a[0]", "a[1]", "a[2]"}));
    // Each transition writes one cell: the others keep their points.
    EXPECT_EQ(points(job->simulation->series[0].runs.at(0)), "(0,0)(10,0)");
    EXPECT_EQ(points(job->simulation->series[1].runs.at(0)), "(0,0)(2,0)(2,1)(10,1)");
    EXPECT_EQ(points(job->simulation->series[2].runs.at(0)), "(0,0)(5,0)(5,2)(10,2)");
}

// Instance series follow the template's in order of spawning, so series[i] belongs to the instance
// with id i, which starts at time i. Its first point sits at the spawn time and not at 0.
TEST(ProbaSimulator, EachSpawnedInstanceGetsItsOwnSeries)
{
    SmcModel m("smc_spawn.xml");
    auto job = m.check("simulate[<=6; 1]{foreach (w : W) (w.id)}");
    ASSERT_EQ(job->status, ZOLT::SATISFIED) << (m.document.errors.empty() ? "" : m.document.errors.back().msg);
    const auto& series = job->simulation->series;
    ASSERT_EQ(series.size(), 3u);  // the template's series, then one per instance
    // The template's own series follows no instance: nothing but NaN, which the plot drops.
    for (const PlotPoint& p : series[0].runs.at(0)) EXPECT_TRUE(std::isnan(p.y));
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(series[i].name, "w.id");
        EXPECT_TRUE(series[i].gone) << i;
        const auto& run = series[i].runs.at(0);
        ASSERT_FALSE(run.empty()) << i;
        EXPECT_EQ(run.front().x, static_cast<double>(i)) << points(run);  // spawned at time i
        EXPECT_EQ(run.front().y, static_cast<double>(i)) << points(run);
    }
}

// Under a step bound the x axis counts transitions, so the first jump of k is plotted at 1, though
// the same transition comes at time 2 under a time bound.
TEST(ProbaSimulator, StepBoundCountsTransitions)
{
    SmcModel m("smc_jumps.xml");
    auto job = m.check("simulate[#<=1; 1]{k}");
    EXPECT_EQ(points(job->simulation->series[0].runs.at(0)), "(0,0)(1,0)(1,1)");
    // No step at all: every run holds the initial value only.
    job = m.check("simulate[#<=0; 2]{k}");
    EXPECT_EQ(job->simulation->runsTried, 2u);
    for (const auto& run : job->simulation->series[0].runs) EXPECT_EQ(points(run), "(0,0)");
}

// The query asks for 3 accepting runs out of at most 1000. At a chance of 1/4, about 12 tries are
// expected, so the wanted count ends the search long before the limit does.
TEST(ProbaSimulator, ConditionStopsAtTheWantedAcceptingRuns)
{
    SmcModel m("smc_coin.xml");
    // The first two throws show tails with probability 1/4.
    auto job = m.check("simulate[<=20; 1000]{throws} : 3 : throws >= 3");
    const SimulationJob& data = *job->simulation;
    EXPECT_EQ(data.acceptingFound, 3u);
    EXPECT_GT(data.runsTried, 3u);
    EXPECT_EQ(job->runs, data.runsTried);
    EXPECT_EQ(job->successes, 3u);
    EXPECT_EQ(m.checker->message(), "Tried " + std::to_string(data.runsTried) + " runs in total and found 3 accepting runs.");
    // Only the accepting runs are kept.
    EXPECT_EQ(data.series[0].runs.size(), 3u);
    for (const auto& run : data.series[0].runs) {
        ASSERT_FALSE(run.empty());
        EXPECT_GE(run.back().y, 3);
    }
}

// With no wanted count the query tries all 4 runs. The rejected runs may leave entries in the
// series, but those must hold no points.
TEST(ProbaSimulator, ConditionNeverMetKeepsNoRun)
{
    SmcModel m("smc_coin.xml");
    auto job = m.check("simulate[<=5; 4]{throws} : throws > 100");
    const SimulationJob& data = *job->simulation;
    EXPECT_EQ(data.runsTried, 4u);
    EXPECT_EQ(data.acceptingFound, 0u);
    EXPECT_EQ(job->status, ZOLT::UNSATISFIED);
    EXPECT_EQ(job->interval.estimate, 0);
    for (const auto& run : data.series[0].runs) EXPECT_TRUE(run.empty()) << points(run);
}

// The initial state already meets the condition, so each run is accepted. Without a wanted count
// the first acceptance does not end the query: all 4 runs are still counted.
TEST(ProbaSimulator, ConditionHoldingAtTheStartAcceptsWithoutARun)
{
    SmcModel m("smc_coin.xml");
    auto job = m.check("simulate[<=5; 4]{throws} : throws == 0");
    EXPECT_EQ(job->simulation->runsTried, 4u);
    EXPECT_EQ(job->simulation->acceptingFound, 4u);
}

struct RefusedRow {
    const char* name;
    const char* query;
    const char* message;
};

class SimulateRefused : public testing::TestWithParam<RefusedRow> {};

// A refused query does not throw out of check(): the job comes back with status ERROR, and the
// reason is the last error of the document.
TEST_P(SimulateRefused, IsAnErrorOfTheQuery)
{
    SmcModel m("smc_jumps.xml");
    auto job = m.check(GetParam().query);
    EXPECT_EQ(job->status, ZOLT::ERROR);
    ASSERT_FALSE(m.document.errors.empty());
    EXPECT_EQ(m.document.errors.back().msg.rfind(GetParam().message, 0), 0u) << m.document.errors.back().msg;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SimulateRefused,
    testing::Values(RefusedRow{"NoRuns", "simulate[<=10; 0]{k}",
                               "Invalid query. Amount of simulations must be greater than zero"},
                    RefusedRow{"ZeroTimeBound", "simulate[<=0; 1]{k}", "Invalid_bound_value: "}),
    velmor::test::RowName());

// File names carry the run after s and the series after e; with a single run the s part is
// dropped. The CSV header keeps the series name as written, while the plot title loses its spaces,
// "x + 1" becoming "x+1".
TEST(SimulationExport, GnuplotScriptWithOneCsvPerRun)
{
    InTemporaryDirectory dir;
    std::vector<SimulationSeries> series(1);
    series[0].name = "x + 1";
    series[0].runs = {{{0, 1}, {2, 3}}, {{0, 1}}};
    writeGnuplotScript(series, "out");
    EXPECT_EQ(dir.read("out-s0-e0.csv"), "# time,x + 1\n0,1\n2,3\n");
    EXPECT_EQ(dir.read("out-s1-e0.csv"), "# time,x + 1\n0,1\n");
    const std::string script = dir.read("out.plot");
    EXPECT_NE(script.find("set title 'Simulations (2)'"), std::string::npos) << script;
    EXPECT_NE(script.find("'out-s0-e0.csv' with lines lc rgb '#ff0000' title 'x+1',\\\n\t"), std::string::npos)
        << script;
    EXPECT_NE(script.find("'out-s1-e0.csv' with lines lc rgb '#ff"), std::string::npos) << script;
    EXPECT_EQ(script.substr(script.size() - 9), " notitle\n");

    series[0].runs.pop_back();
    writeGnuplotScript(series, "one");
    EXPECT_TRUE(dir.exists("one-e0.csv"));
}

TEST(SimulationExport, PrintedSeries)
{
    std::vector<SimulationSeries> series(1);
    series[0].name = "k";
    series[0].runs = {{{0, 0.1}, {2, 1}}};
    std::ostringstream out;
    out.precision(3);
    printSimulationSeries(series, out);
    EXPECT_EQ(out.str(), "k:\n[0]: (0,0.1) (2,1)\n");
    // The stream belongs to the caller, so its precision must be the same after the call as
    // before.
    EXPECT_EQ(out.precision(), 3);
}

}  // namespace
