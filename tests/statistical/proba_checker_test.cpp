// Probability estimation and hypothesis tests, checked against probabilities
// known in closed form, from fixed seeds.

#include "concrete/concrete_trace.h"
#include "driver/search/stop_sinks.h"
#include "pipeline/property_keys.h"
#include "statistical/proba_checker.h"

#include "row_name.h"
#include "scratch_path.h"
#include "smc_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

using namespace smc_test;
namespace keys = pipeline::keys;

namespace {

// A query whose exact probability can be worked out by hand, so that the estimate is compared with
// a value the checker had no part in.
struct EstimateRow {
    const char* name;
    const char* model;
    const char* query;
    double probability;  // known in closed form
};
using velmor::test::PrintTo;

class Estimate : public testing::TestWithParam<EstimateRow> {};

// A 95% interval may miss the true value for some seeds; the fixed seed makes the outcome
// repeatable. A change in the order of random draws can therefore fail a row without the estimate
// being wrong.
TEST_P(Estimate, IntervalHoldsTheKnownProbability)
{
    const EstimateRow& row = GetParam();
    SmcModel m(row.model);
    auto job = m.check(row.query);
    ASSERT_EQ(job->status, ZOLT::SATISFIED) << m.checker->message();
    const ConfidenceInterval& ci = job->interval;
    EXPECT_LE(ci.lower, row.probability) << m.checker->message();
    EXPECT_GE(ci.upper, row.probability) << m.checker->message();
    // The interval need not be symmetric about the estimate, so the longer of its two sides is
    // measured.
    EXPECT_LE(std::max(ci.upper - ci.estimate, ci.estimate - ci.lower), 0.05);
    EXPECT_EQ(ci.estimate, static_cast<double>(job->successes) / static_cast<double>(job->runs));
    const std::string feedback =
        "(" + std::to_string(job->successes) + "/" + std::to_string(job->runs) + " runs) Pr(";
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(m.checker->message().rfind(feedback, 0), 0u) << m.checker->message();
}

// The remaining values: no event in the first time unit has probability exp(-1) = 0.368, and its
// complement is 0.632. At least one head in three fair tosses has 1 - 1/8 = 0.875.
INSTANTIATE_TEST_SUITE_P(
    ClosedForms, Estimate,
    testing::Values(
        // A fires at rate 1/4, B at 3/4: A first with 1/4; some event by time T with 1 - exp(-T).
        EstimateRow{"RaceWonByTheSlowerRate", "smc_race.xml", "Pr[<=100](<> winner == 1)", 0.25},
        EstimateRow{"BoxNeverWonByTheFasterRate", "smc_race.xml", "Pr[<=100]([] winner != 2)", 0.25},
        EstimateRow{"FirstEventWithinTime", "smc_race.xml", "Pr[<=1](<> winner != 0)", 0.6321205588285577},
        EstimateRow{"FirstEventWithinNamedClock", "smc_race.xml", "Pr[t<=1](<> winner != 0)", 0.6321205588285577},
        EstimateRow{"ClockGoalCutsTheDelay", "smc_race.xml", "Pr[<=10](<> t >= 1 && winner == 0)",
                    0.36787944117144233},
        EstimateRow{"HeadsWithinThreeSteps", "smc_coin.xml", "Pr[#<=3](<> Coin.Heads)", 0.875}),
    velmor::test::RowName{});

// A threshold query and the verdict expected of it. The full message is given only where the
// number of runs follows from the arithmetic.
struct TestRow {
    const char* name;
    const char* query;
    ZOLT::status_t status;
    const char* message;  // "" when only the verdict is compared
};

class Hypothesis : public testing::TestWithParam<TestRow> {};

TEST_P(Hypothesis, WaldTestDecides)
{
    const TestRow& row = GetParam();
    SmcModel m("smc_race.xml");
    auto job = m.check(row.query);
    EXPECT_EQ(job->status, row.status) << m.checker->message();
    // For the race rows, the number of runs depends on the random draws, so only the verdict is
    // compared.
    if (*row.message != '\0') {
        EXPECT_EQ(m.checker->message(), row.message);
    }
}

// Every run a success: llr falls by ln(0.49/0.51) a run and reaches
// ln(0.05/0.95) at run 74; every run a failure rises to ln(0.95/0.05) at 74.
INSTANTIATE_TEST_SUITE_P(
    Verdicts, Hypothesis,
    testing::Values(TestRow{"AllSuccessesAcceptAfter74", "Pr[<=10](<> true) >= 0.5", ZOLT::SATISFIED,
                            "(74/74 runs) H0: Pr(<> \u2026) >= 0.51\nwith confidence 0.95.\n"},
                    TestRow{"AllFailuresRejectAfter74", "Pr[<=10](<> false) >= 0.5", ZOLT::UNSATISFIED,
                            "(0/74 runs) H1: Pr(<> \u2026) <= 0.49\nwith confidence 0.95.\n"},
                    TestRow{"BoxFormAllSuccesses", "Pr[<=10]([] true) >= 0.5", ZOLT::SATISFIED,
                            "(74/74 runs) H0: Pr([] \u2026) >= 0.51\nwith confidence 0.95.\n"},
                    TestRow{"RaceAboveATenth", "Pr[<=100](<> winner == 1) >= 0.1", ZOLT::SATISFIED, ""},
                    TestRow{"RaceNotAboveAHalf", "Pr[<=100](<> winner == 1) >= 0.5", ZOLT::UNSATISFIED, ""}),
    velmor::test::RowName{});

TEST(ProbaChecker, AllFailuresStopWhenTheUpperBoundIsWithinEpsilon)
{
    SmcModel m("smc_race.xml");
    auto job = m.check("Pr[<=10](<> false)");
    EXPECT_EQ(job->status, ZOLT::SATISFIED);
    // With no success in n runs, the exact two-sided 95% upper bound is 1 - 0.025^(1/n). That is
    // 0.0506 at 71 runs and 0.0499 at 72, the first value within 0.05.
    EXPECT_EQ(job->runs, 72u);
    EXPECT_EQ(job->successes, 0u);
    EXPECT_LE(job->interval.upper, 0.05);
    const std::string& text = m.checker->message();
    // Compares only the leading digits of the upper bound; the ending is checked on its own below.
    EXPECT_EQ(text.rfind("(0/72 runs) Pr(<> \u2026) in [0,0.04", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 10), "] (95% CI)") << text;
}

TEST(ProbaChecker, RunCountOfTheQueryIsRunExactly)
{
    SmcModel m("smc_race.xml");
    // The number after the semicolon fixes the count of runs. For a probability near 0.25, thirty
    // runs leave a half-width of about 0.15, three times what is allowed.
    auto job = m.check("Pr[<=100; 30](<> winner == 1)");
    EXPECT_EQ(job->runs, 30u);
    // Thirty runs cannot reach a precision of 0.05: no estimate, no distribution.
    EXPECT_EQ(job->status, ZOLT::UNSATISFIED);
}

// A query with a bad parameter, its exact error text, and the route by which the error reaches the
// caller.
struct ParameterRow {
    const char* name;
    const char* query;
    const char* error;
    bool queryError;  // recorded against the query; else thrown to the command loop
};

class Refused : public testing::TestWithParam<ParameterRow> {};

// Handles both routes in one body: an error recorded in the document is read after run returns, a
// thrown one in the handler. If neither happens, the error string stays empty and the comparison
// fails.
TEST_P(Refused, BeforeAnyRun)
{
    const ParameterRow& row = GetParam();
    VerificationOptions options;
    options.probabilityLog = velmor::test::scratch_path("refused.log");
    // A log left by an earlier run of the test would make the last check fail.
    std::remove(options.probabilityLog.c_str());
    SmcModel m("smc_race.xml", options);
    std::shared_ptr<TestJob> job = m.parsed(row.query);
    std::string error;
    try {
        m.checker->run(job);
        if (!m.document.errors.empty()) error = m.document.errors.front().msg;
        EXPECT_EQ(job->status, ZOLT::ERROR);
    } catch (const std::exception& e) {
        // Only parameter errors may arrive as exceptions; a row marked as a query error must not
        // get here.
        EXPECT_FALSE(row.queryError);
        error = e.what();
    }
    EXPECT_EQ(error, row.error);
    EXPECT_EQ(job->runs, 0u);
    // Refused before the log was opened.
    EXPECT_FALSE(std::ifstream(options.probabilityLog).good());
}

// The test separates theta + delta from theta - delta, and both must be probabilities. With a
// delta of 0.01, 0.995 gives 1.005 and 0.005 gives -0.005. A time bound of zero is refused, while
// for steps only a negative one is.
INSTANTIATE_TEST_SUITE_P(
    Parameters, Refused,
    testing::Values(
        ParameterRow{"ThetaPlusDelta", "Pr[<=10](<> true) >= 0.995", "Invalid theta+delta = 1.005", false},
        ParameterRow{"ThetaMinusDelta", "Pr[<=10](<> true) >= 0.005", "Invalid theta-delta = -0.005", false},
        ParameterRow{"TimeBoundZero", "Pr[<=0](<> true)", "Invalid_bound_value: Pr[<=0](<> true)\n", true},
        ParameterRow{"NegativeStepBound", "Pr[#<=-1](<> true)", "Invalid_bound_value: Pr[#<=-1](<> true)\n", true}),
    velmor::test::RowName{});

// With no step allowed, the goal can be met only in the initial state. True holds there in every
// run, and winner is not yet 1, so the two queries end at the opposite extremes, each after 72
// runs.
TEST(ProbaChecker, StepBoundZeroRunsWithoutSteps)
{
    SmcModel m("smc_race.xml");
    EXPECT_EQ(m.check("Pr[#<=0](<> true)")->successes, 72u);
    auto none = m.check("Pr[#<=0](<> winner == 1)");
    EXPECT_EQ(none->runs, 72u);
    EXPECT_EQ(none->successes, 0u);
}

TEST(ProbaChecker, ProbabilityLogHasOneCharacterPerRun)
{
    VerificationOptions options;
    options.probabilityLog = velmor::test::scratch_path("runs.log");
    SmcModel m("smc_race.xml", options);
    auto job = m.check("Pr[<=10](<> true) >= 0.5");
    std::ifstream in(options.probabilityLog);
    std::string text;
    in >> text;
    // A success is written as 1, and this query is accepted after 74 straight successes. The read
    // stops at white space, so the characters must stand together.
    EXPECT_EQ(text, std::string(74, '1'));
}

TEST(ProbaChecker, KeepsAWitnessButNoRunOfANeverViolatedBox)
{
    VerificationOptions options;
    options.traceKind = TraceKind::some;
    SmcModel m("smc_race.xml", options);
    // No run ever sets winner to 3, so the box is never violated and there is no run worth
    // keeping.
    auto box = m.check("Pr[<=10]([] winner != 3)");
    EXPECT_EQ(box->successes, box->runs);
    EXPECT_FALSE(box->concreteTrace);

    auto diamond = m.check("Pr[<=100](<> winner == 1)");
    ASSERT_TRUE(diamond->concreteTrace);
    ASSERT_GE(diamond->concreteTrace->size(), 1u);
    // The kept run ends in a state that meets the goal: the first integer of the state is winner.
    EXPECT_EQ(diamond->concreteTrace->lastState().ints[0], 1);
}

// An error in the middle of a run must still hand over the steps taken so far, so that the user
// can see where time stopped advancing.
TEST(ProbaChecker, ZenoRunGoesToTheJobWithTheError)
{
    VerificationOptions options;
    options.traceKind = TraceKind::some;
    SmcModel m("smc_zeno.xml", options);
    auto job = m.check("Pr[<=10](<> false)");
    EXPECT_EQ(job->status, ZOLT::ERROR);
    ASSERT_FALSE(m.document.errors.empty());
    EXPECT_NE(m.document.errors.front().msg.find("Zeno"), std::string::npos) << m.document.errors.front().msg;
    ASSERT_TRUE(job->concreteTrace);
    EXPECT_GT(job->concreteTrace->size(), 0u);
}

// Drives the checker without the pipeline, in the order it needs: sink and properties first, then
// start, put and finish. The stop is set before start, so start must not clear it.
TEST(ProbaChecker, StoppedBeforePutRunsNothing)
{
    SmcModel m("smc_race.xml");
    auto job = m.job("Pr[<=10](<> winner == 1)");
    ProbaChecker checker;
    SimpleStop sink;
    // Begins as true so that the false expected below can only have been written by the checker.
    sink.value = true;
    checker.setSink(&sink);
    std::string feedback;
    // The checker gets pointers to these locals, so they must live until finish has written its
    // results.
    SmcOptions smc(m.checker->getOptions());
    checker.setProperty({keys::SYSTEM, &m.system()});
    checker.setProperty({keys::JOB, job.get()});
    checker.setProperty({keys::EXPRESSION, job->expression(0).get()});
    checker.setProperty({keys::FEEDBACK, &feedback});
    checker.setProperty({keys::SMCOPTIONS, &smc});
    checker.setProperty({keys::TELEMETRY, job->telemetry.get()});
    checker.setProperty({keys::STOP, "stop"});
    checker.start();
    auto s0 = m.initial();
    // A false return means that the state was not taken up.
    EXPECT_FALSE(checker.put(s0.get()));
    checker.finish();
    EXPECT_FALSE(sink.value);
    EXPECT_EQ(job->runs, 0u);
    EXPECT_EQ(feedback, "(0/0 runs) ");
    // An alpha of 1 claims no confidence at all, which fits an interval with no run behind it.
    EXPECT_EQ(job->interval.alpha, 1.0);
    // The checker answers its planned runs but registers no figure.
    EXPECT_EQ(checker.telemetryValue(3), 389);
    EXPECT_EQ(checker.telemetryValue(1), 0);
    EXPECT_EQ(job->telemetry->find("Load"), nullptr);
}

}  // namespace

namespace {

// Samples are kept per successful run, not per run, while totalRuns counts them all. A step bound
// gives whole numbers and a time bound gives continuous durations.
TEST(ProbaChecker, EstimateKeepsWhenEachSuccessfulRunReachedTheGoal)
{
    SmcModel m("smc_coin.xml");
    auto steps = m.check("Pr[#<=3](<> Coin.Heads)");
    const FrequencyData& byStep = steps->distribution;
    EXPECT_EQ(byStep.title, "run length in steps");
    EXPECT_FALSE(byStep.continuous);
    EXPECT_EQ(byStep.totalRuns, steps->runs);
    ASSERT_EQ(byStep.samples.size(), steps->successes);
    // Heads cannot show before the first toss, and the bound cuts the run at three.
    for (double s : byStep.samples) EXPECT_TRUE(s == 1 || s == 2 || s == 3) << s;

    SmcModel race("smc_race.xml");
    auto times = race.check("Pr[<=100](<> winner == 1)");
    EXPECT_EQ(times->distribution.title, "run duration in time");
    EXPECT_TRUE(times->distribution.continuous);
    ASSERT_EQ(times->distribution.samples.size(), times->successes);
    // Strictly positive, since winner is set only by an event and that comes after a random delay.
    for (double s : times->distribution.samples) EXPECT_GT(s, 0) << s;

    // Without the precision met, nothing is described.
    auto limited = race.check("Pr[<=100; 30](<> winner == 1)");
    EXPECT_TRUE(limited->distribution.samples.empty());
    // The distribution keeps its default title, because it is filled in only once the precision
    // has been met.
    EXPECT_EQ(limited->distribution.title, "values");
}

}  // namespace
