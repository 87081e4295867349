// Probability estimation and hypothesis tests through the engine binary, on
// models of our own with probabilities known in closed form, from a fixed seed.

#include "e2e_session.h"
#include "engine_process.h"
#include "row_name.h"
#include "scratch_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

using velmor::test::e2e_session;
using velmor::test::engine_process;
using velmor::test::json_quote;
using velmor::test::value_of;

namespace {

const auto field = &velmor::test::string_field;

/// Checks `query` from seed 11.
std::string check(e2e_session& session, const std::string& query)
{
    EXPECT_EQ(session.ask("setOptions", json_quote("--seed 11")), "{\"res\":\"ok\",\"info\":\"\"}");
    return session.ask("modelCheck", json_quote(query));
}

TEST(StatisticalE2E, EstimateOfARaceHoldsItsProbability)
{
    e2e_session session("smc_race.xml");
    // A fires at rate 1/4, B at rate 3/4: A wins with probability 1/4.
    const std::string a = check(session, "Pr[<=100](<> winner == 1)");
    EXPECT_EQ(field(a, "status"), "T") << a;
    std::smatch m;
    const std::string message = field(a, "message");
    ASSERT_TRUE(std::regex_match(message, m,
                                 std::regex(R"(\((\d+)/(\d+) runs\) Pr\(<> .+\) in \[([0-9.e-]+),([0-9.e-]+)\] \(95% CI\))")))
        << message;
    EXPECT_LE(std::stod(m[3]), 0.25) << message;
    EXPECT_GE(std::stod(m[4]), 0.25) << message;
    EXPECT_GT(std::stoul(m[2]), 300u) << message;
    EXPECT_NE(a.find("\"stat\":true"), std::string::npos) << a;
    EXPECT_NE(a.find("\"trace\":null"), std::string::npos) << a;
    // The times at which A won, as histogram plots.
    EXPECT_NE(a.find("\"xlabel\":\"run duration in time\""), std::string::npos) << a;
    // The same seed gives the same answer.
    EXPECT_EQ(check(session, "Pr[<=100](<> winner == 1)"), a);
}

struct TestRow {
    const char* name;
    const char* query;
    const char* status;
    const char* hypothesis;  // start of the text after the run counts
};
using velmor::test::PrintTo;

class HypothesisE2E : public testing::TestWithParam<TestRow> {};

TEST_P(HypothesisE2E, VerdictAndItsText)
{
    const TestRow& row = GetParam();
    e2e_session session("smc_race.xml");
    const std::string a = check(session, row.query);
    EXPECT_EQ(field(a, "status"), row.status) << a;
    const std::string message = field(a, "message");
    EXPECT_TRUE(std::regex_search(message, std::regex(R"(^\(\d+/\d+ runs\) )"))) << message;
    EXPECT_NE(message.find(row.hypothesis), std::string::npos) << message;
}

// The probability is 1/4: above 0.1 + 0.01, below 0.5 - 0.01.
INSTANTIATE_TEST_SUITE_P(
    Race, HypothesisE2E,
    testing::Values(TestRow{"Accepted", "Pr[<=100](<> winner == 1) >= 0.1", "T", "H0: Pr(<> "},
                    TestRow{"Rejected", "Pr[<=100](<> winner == 1) >= 0.5", "F", "H1: Pr(<> "},
                    TestRow{"BoxRejected", "Pr[<=100]([] winner != 2) >= 0.5", "F", "H1: Pr([] "}),
    velmor::test::RowName{});

struct FaultRow {
    const char* name;
    const char* model;
    const char* query;
    const char* message;  // start of the error's message
};

class FaultE2E : public testing::TestWithParam<FaultRow> {};

TEST_P(FaultE2E, AnsweredAsAnErrorWithItsRun)
{
    const FaultRow& row = GetParam();
    e2e_session session(row.model);
    EXPECT_EQ(session.ask("setOptions", json_quote("--diagnostic 0 --seed 3")), "{\"res\":\"ok\",\"info\":\"\"}");
    const std::string a = session.ask("modelCheck", json_quote(row.query));
    // The run is long (a Zeno run has 100000 steps): look only before it.
    const size_t trace = a.find("\"trace\":");
    ASSERT_NE(trace, std::string::npos) << a.substr(0, 600);
    const std::string head = a.substr(0, trace);
    EXPECT_EQ(field(head, "status"), "E") << head;
    EXPECT_EQ(field(value_of(head, "error"), "msg").rfind(row.message, 0), 0u) << head;
    EXPECT_NE(head.find("\"stat\":true"), std::string::npos) << head;
    EXPECT_EQ(a.compare(trace, 9, "\"trace\":{"), 0) << a.substr(trace, 100);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FaultE2E,
    testing::Values(FaultRow{"Zeno", "smc_zeno.xml", "Pr[<=10](<> spins == 3)", "Probably Zeno behavior"},
                    FaultRow{"TimeLock", "smc_timelock.xml", "Pr[<=100](<> Stuck.Late)", "Time-lock error"},
                    FaultRow{"SimulateTimeLock", "smc_timelock.xml", "simulate[<=100; 5]{x}", "Time-lock error"}),
    velmor::test::RowName{});

struct BranchRow {
    const char* name;
    const char* query;
    double value;  // known in closed form
    const char* model = "smc_lossy.xml";
};

class ReceivedBranchE2E : public testing::TestWithParam<BranchRow> {};

TEST_P(ReceivedBranchE2E, IsOneInputChosenByItsWeights)
{
    const BranchRow& row = GetParam();
    e2e_session session(row.model);
    const std::string a = check(session, row.query);
    EXPECT_EQ(field(a, "status"), "T") << a.substr(0, 600);
    std::smatch m;
    const std::string result = field(a, "result");
    ASSERT_TRUE(std::regex_match(result, m, std::regex(R"(([0-9.e-]+) ± ([0-9.e-]+) \(95% CI\))"))) << result;
    EXPECT_NEAR(std::stod(m[1]), row.value, std::stod(m[2])) << result;
    EXPECT_LT(std::stod(m[2]), 0.05) << result;
}

// The medium receives the one send into a branchpoint that delivers with
// weight 9 and loses with weight 1. In smc_backoff the sender retransmits
// when s reaches 5 + backoff (a double): three tries, each carried with 9/10.
INSTANTIATE_TEST_SUITE_P(
    LossyMedium, ReceivedBranchE2E,
    testing::Values(BranchRow{"Delivered", "Pr[<=3](<> M.Delivered)", 0.9},
                    BranchRow{"Lost", "Pr[<=3](<> M.Lost)", 0.1},
                    BranchRow{"DeliveredOnAverage", "E[<=3; 2000](max: M.Delivered)", 0.9},
                    BranchRow{"BackOffCarriedAtOnce", "Pr[<=100](<> M.Carried && lost == 0)", 0.9, "smc_backoff.xml"},
                    BranchRow{"BackOffCarriedAfterOneLoss", "Pr[<=100](<> M.Carried && lost == 1)", 0.09,
                              "smc_backoff.xml"},
                    BranchRow{"SenderDoneWithinFourSteps", "Pr[#<=4](<> Sender.Done)", 0.875,
                              "smc_backoff_sender.xml"},
                    // Another process writes the bound at time 1: the delay is drawn again.
                    BranchRow{"SharedIntInvariantDrawnAgain", "Pr[<=2](<> P.Done)", 0.625, "smc_shared_global.xml"},
                    BranchRow{"SharedIntInvariantMeanTime", "E[<=10; 2000](max: P.tP)", 1.625,
                              "smc_shared_global.xml"},
                    BranchRow{"SharedDoubleGuardDrawnAgain", "Pr[<=2](<> G.Done)", 1.0 / 3.0,
                              "smc_shared_global.xml"},
                    // Invariants over x * x and fabs(x) close at 3, stepped.
                    BranchRow{"SquareInvariantBoundsTheDelay", "Pr[<=2](<> S.Done)", 0.5858 / 1.5858,
                              "smc_stepped_invariant.xml"},
                    BranchRow{"FabsInvariantBoundsTheDelay", "Pr[<=2](<> F.Done)", 0.5858 / 1.5858,
                              "smc_stepped_invariant.xml"},
                    BranchRow{"SquareInvariantMeanTime", "E[<=10; 2000](max: S.tP)", 2.2071,
                              "smc_stepped_invariant.xml"}),
    velmor::test::RowName{});

TEST(StatisticalE2E, StepBoundCountsTransitionsOverADoubleBackOff)
{
    // Done within four steps with 7/8 (smc_backoff_sender): well above 0.78.
    e2e_session session("smc_backoff_sender.xml");
    const std::string a = check(session, "Pr[#<=4](<> Sender.Done) >= 0.78");
    EXPECT_EQ(field(a, "status"), "T") << a.substr(0, 600);
}

TEST(StatisticalE2E, TwoReceivingEdgesEnabledTogetherAreNonDeterministic)
{
    e2e_session session("smc_lossy.xml");
    const std::string a = check(session, "Pr[<=10](<> Twice.Left)");
    EXPECT_EQ(field(a, "status"), "E") << a;
    EXPECT_EQ(field(value_of(a, "error"), "msg"), "$Non_deterministic_input_is_not_supported_by_SMC") << a;
    EXPECT_EQ(field(value_of(a, "error"), "ctx"), "ping?") << a;
}

TEST(StatisticalE2E, RefusedParametersAreErrorAnswers)
{
    e2e_session session("smc_race.xml");
    EXPECT_EQ(check(session, "Pr[<=10](<> winner == 1) >= 0.995"), "{\"#error\":\"Invalid theta+delta = 1.005\"}");
    const std::string a = check(session, "Pr[<=0](<> winner == 1)");
    EXPECT_EQ(field(a, "status"), "E") << a;
    EXPECT_EQ(field(value_of(a, "error"), "msg"), "Invalid_bound_value: Pr[<=0](<> winner == 1)\\n") << a;
    // The model stays loaded and answers the next query.
    EXPECT_EQ(field(check(session, "Pr[<=10](<> winner == 1) >= 0.1"), "status"), "T");
}

TEST(StatisticalE2E, ProbabilityLogGoesOnlyToItsFile)
{
    const std::string log = velmor::test::scratch_path("smc_e2e_runs.log");
    std::remove(log.c_str());
    e2e_session session("smc_race.xml");
    EXPECT_EQ(session.ask("setOptions", json_quote("--seed 11 --probability-log " + log)),
              "{\"res\":\"ok\",\"info\":\"\"}");
    session.engine().request("modelCheck", "Pr[<=100](<> winner == 1) >= 0.1");
    // The answer is the next thing on the protocol channel.
    const std::string a = session.engine().read_line().value_or("<none>");
    EXPECT_EQ(a.rfind("{\"res\":\"ok\"", 0), 0u) << a;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(a, m, std::regex(R"(\((\d+)/(\d+) runs\))"))) << a;
    std::ifstream in(log);
    std::string runs;
    in >> runs;
    EXPECT_EQ(runs.size(), std::stoul(m[2]));
    EXPECT_EQ(static_cast<size_t>(std::count(runs.begin(), runs.end(), '1')), std::stoul(m[1]));
}

struct TestModeRow {
    const char* name;
    const char* query;
    const char* verdict;  // start of the verdict line
};

class TestModeE2E : public testing::TestWithParam<TestModeRow> {};

TEST_P(TestModeE2E, EstimatesAreComparedByABinomialTest)
{
    const TestModeRow& row = GetParam();
    e2e_session session("smc_race.xml");
    EXPECT_EQ(session.ask("setOptions", json_quote("--seed 11 --test-alpha 0.05")), "{\"res\":\"ok\",\"info\":\"\"}");
    session.engine().request("modelCheck", row.query);
    const std::string verdict = session.engine().read_line().value_or("<none>");
    EXPECT_EQ(verdict.rfind(row.verdict, 0), 0u) << verdict;
    const std::string a = session.engine().read_value().value_or("<no answer>");
    EXPECT_EQ(a.rfind("{\"res\":\"ok\"", 0), 0u) << a;
}

// A wins the race with probability 1/4.
INSTANTIATE_TEST_SUITE_P(
    Race, TestModeE2E,
    testing::Values(TestModeRow{"TrueValuePasses", "Pr[<=100](<> winner == 1)\n/* EXPECT:0.25 */", " -- Test passed."},
                    TestModeRow{"FarValueFails", "Pr[<=100](<> winner == 1)\n/* EXPECT:0.5 */",
                                " -- Test failed: expected "},
                    TestModeRow{"HypothesisIsNotCompared", "Pr[<=100](<> winner == 1) >= 0.1\n/* EXPECT:T */",
                                " -- Test inconclusive: checks are not implemented."}),
    velmor::test::RowName{});

struct InterruptRow {
    const char* name;
    const char* query;
    const char* message;  // the whole message of the answer
};

class InterruptE2E : public testing::TestWithParam<InterruptRow> {};

TEST_P(InterruptE2E, AnswersIWithTheCountsSoFar)
{
    auto engine = velmor::test::started_engine();
    engine->request("getSystemInfo");
    engine->read_value();
    engine->request("newXMLSystem3", velmor::test::read_file(velmor::test::model_path("smc_ticker.xml")));
    ASSERT_EQ(engine->read_value().value_or("").rfind("{\"res\":\"ok\"", 0), 0u);
    // Every run ticks a million times: the query would take far longer than the test.
    engine->request("modelCheck", GetParam().query);
    auto isProgress = [](const std::string& a) { return a.rfind("{\"res\":\"prog\"", 0) == 0; };
    // The report before the check, then one during the runs.
    for (int report = 0; report < 2; ++report) {
        const std::string p = engine->read_value().value_or("<no answer>");
        ASSERT_TRUE(isProgress(p)) << p;
        engine->request(report == 0 ? "continue" : "interrupt");
    }
    std::string a = engine->read_value().value_or("<no answer>");
    while (isProgress(a)) {
        engine->request("continue");
        a = engine->read_value().value_or("<no answer>");
    }
    EXPECT_EQ(field(a, "status"), "I") << a;
    EXPECT_TRUE(std::regex_match(field(a, "message"), std::regex(GetParam().message))) << a;
    engine->request("quit");
    engine->wait_exit();
}

INSTANTIATE_TEST_SUITE_P(Queries, InterruptE2E,
                         testing::Values(InterruptRow{"Estimate", "Pr[<=1000000](<> ticks < 0)", R"(\(0/\d+ runs\) )"},
                                         InterruptRow{"Test", "Pr[<=1000000](<> ticks < 0) >= 0.5", R"(\(0/\d+ runs\) )"},
                                         InterruptRow{"Mitl", "Pr ([][0,1000000] ticks >= 0)", R"(\(\d+/\d+ runs\) )"},
                                         // Stopped before its first run ends: no value, so no mean either.
                                         InterruptRow{"Expectation", "E[<=2000000000; 5](max: ticks)", R"(\(0 runs\) )"}),
                         velmor::test::RowName{});

struct ExpectationRow {
    const char* name;
    const char* query;
    const char* message;  // the whole message: every run has the same extreme
    const char* xlabel;   // of the distribution plots
};

class ExpectationE2E : public testing::TestWithParam<ExpectationRow> {};

// The ticker counts one tick per time unit and resets its clock at each tick:
// within 10 time units ticks climbs from 0 to 10 and x never passes 1.
TEST_P(ExpectationE2E, MeanOfThePerRunExtremes)
{
    const ExpectationRow& row = GetParam();
    e2e_session session("smc_ticker.xml");
    const std::string a = check(session, row.query);
    EXPECT_EQ(field(a, "status"), "T") << a;
    EXPECT_EQ(field(a, "message"), row.message) << a;
    EXPECT_NE(a.find("\"xlabel\":\"" + std::string(row.xlabel) + "\""), std::string::npos) << a;
    // Real extremes only: no NaN or infinite value reaches a plot.
    EXPECT_FALSE(std::regex_search(a, std::regex(R"([:\[,]"?-?(inf|nan|infinity)\b)", std::regex::icase))) << a;
}

INSTANTIATE_TEST_SUITE_P(
    Ticker, ExpectationE2E,
    testing::Values(ExpectationRow{"MaxOfAnInteger", "E[<=10; 4](max: ticks)", "(4 runs) E(max) = \u2248 10\\n",
                                   "max: ticks"},
                    ExpectationRow{"MinOfAnInteger", "E[<=10; 3](min: ticks)", "(3 runs) E(min) = \u2248 0\\n",
                                   "min: ticks"},
                    ExpectationRow{"MaxOfAClock", "E[<=10; 2](max: x)", "(2 runs) E(max) = \u2248 1\\n", "max: x"},
                    ExpectationRow{"StepBound", "E[#<=3; 1](max: ticks)", "(1 runs) E(max) = \u2248 3\\n",
                                   "max: ticks"}),
    velmor::test::RowName{});

struct ObservedRow {
    const char* name;
    const char* query;
    const char* message;
};

class ObservedE2E : public testing::TestWithParam<ObservedRow> {};

// In smc_observed, P raises a to 5 one step per time unit and Q sets d to 2.5,
// arr[1] and the meta m to 1 at once: every run has the same extremes, which
// are only seen when the transitions that write them are noticed.
TEST_P(ObservedE2E, ExtremesFollowTheWritesOfTransitions)
{
    const ObservedRow& row = GetParam();
    e2e_session session("smc_observed.xml");
    const std::string a = check(session, row.query);
    EXPECT_EQ(field(a, "status"), "T") << a;
    EXPECT_EQ(field(a, "message"), row.message) << a;
}

INSTANTIATE_TEST_SUITE_P(
    Observed, ObservedE2E,
    testing::Values(ObservedRow{"Integer", "E[<=10; 3](max: a + 1)", "(3 runs) E(max) = \u2248 6\\n"},
                    ObservedRow{"Double", "E[<=10; 3](max: d)", "(3 runs) E(max) = \u2248 2.5\\n"},
                    ObservedRow{"ArrayCell", "E[<=10; 3](max: arr[a % 2])", "(3 runs) E(max) = \u2248 1\\n"},
                    ObservedRow{"Location", "E[<=10; 3](max: P.B ? 7 : 0)", "(3 runs) E(max) = \u2248 7\\n"},
                    ObservedRow{"MetaInteger", "E[<=10; 3](max: m)", "(3 runs) E(max) = \u2248 1\\n"}),
    velmor::test::RowName{});

TEST(ExpectationE2E, ZeroRunsIsAQueryError)
{
    e2e_session session("smc_ticker.xml");
    const std::string a = check(session, "E[<=10; 0](max: ticks)");
    EXPECT_EQ(field(a, "status"), "E") << a;
    EXPECT_NE(a.find("$Please_specify_a_positive_number_of_runs"), std::string::npos) << a;
    // The model stays loaded.
    EXPECT_EQ(field(check(session, "E[<=10; 1](max: ticks)"), "status"), "T");
}

struct ComparisonRow {
    const char* name;
    const char* options;
    const char* query;
    const char* status;
    const char* message;  // a regular expression for the whole message
    const char* model = "smc_both.xml";
};

class ComparisonE2E : public testing::TestWithParam<ComparisonRow> {};

const char* const greater = R"(\(\d+ runs\) .*>= 1\.1.*)";
const char* const notGreater = R"(\(\d+ runs\) .*<= 0\.9.*)";

// In smc_both, a lands heads with probability 1/2 after one time unit, b never
// does, and started holds from the start. In smc_steps, n is 0 until time 1
// and 1 afterwards, and Q is in Init until then, in End afterwards.
TEST_P(ComparisonE2E, VerdictAndItsText)
{
    const ComparisonRow& row = GetParam();
    e2e_session session(row.model);
    EXPECT_EQ(session.ask("setOptions", json_quote(std::string("--seed 11 ") + row.options)),
              "{\"res\":\"ok\",\"info\":\"\"}");
    const std::string a = session.ask("modelCheck", json_quote(row.query));
    EXPECT_EQ(field(a, "status"), row.status) << a;
    // An error answer carries its text in the error record instead.
    const std::string text = field(a, row.status == std::string("E") ? "msg" : "message");
    EXPECT_TRUE(std::regex_match(text, std::regex(row.message))) << a;
}

INSTANTIATE_TEST_SUITE_P(
    Coins, ComparisonE2E,
    testing::Values(
        // Every pair agrees: the concordance test accepts after 291 pairs.
        ComparisonRow{"BothHoldAtOnce", "--parametric-comp 0", "Pr[<=10](<> started == 1) >= Pr[<=10](<> started == 1)",
                      "T", R"(\(582 runs\) Pr\(.+\)/Pr\(.+\) >= 1\.1 with confidence 0\.95\.\\n)"},
        ComparisonRow{"BothHoldAtOnceInEveryCell", "--histogram-bar-width 1",
                      "Pr[<=10](<> started == 1) >= Pr[<=10](<> started == 1)", "T", R"(\(582 runs\) .*>= 1\.1.*)"},
        ComparisonRow{"FirstGreater", "", "Pr[<=10](<> a == 1) >= Pr[<=10](<> b == 1)", "T",
                      R"(\(\d+ runs\) .*>= 1\.1 with confidence 0\.95\.\\n)"},
        ComparisonRow{"FirstNotGreater", "", "Pr[<=10](<> b == 1) >= Pr[<=10](<> a == 1)", "F",
                      R"(\(\d+ runs\) .*<= 0\.9 with confidence 0\.95\.\\n)"},
        ComparisonRow{"StepAndTimeBounds", "", "Pr[#<=5](<> a == 1) >= Pr[<=10](<> b == 1)", "T",
                      R"(\(\d+ runs\) .*>= 1\.1.*)"},
        // A bound on a named clock is not checked by the analysis: the comparison refuses it.
        ComparisonRow{"NegativeClockBound", "", "Pr[x<=-5](<> a == 1) >= Pr[x<=-5](<> b == 1)", "E",
                      "Invalid time bound -5: a comparison needs a positive bound"},
        // A box side is the probability that its formula holds throughout.
        ComparisonRow{"BoxNeverHoldingIsNotGreater", "--parametric-comp 0",
                      "Pr[<=10]([] n == 5) >= Pr[<=10](<> n == 1)", "F", notGreater, "smc_steps.xml"},
        ComparisonRow{"BoxBrokenAtOneIsNotGreater", "--parametric-comp 0",
                      "Pr[<=10]([] n == 0) >= Pr[<=10](<> n == 1)", "F", notGreater, "smc_steps.xml"},
        ComparisonRow{"BoxHoldingThroughoutMatches", "--parametric-comp 0",
                      "Pr[<=10]([] n <= 1) >= Pr[<=10](<> n == 1)", "T", greater, "smc_steps.xml"},
        ComparisonRow{"HoldingBoxBeatsNeverReached", "--parametric-comp 0",
                      "Pr[<=10]([] n <= 1) >= Pr[<=10](<> n == 5)", "T", greater, "smc_steps.xml"},
        ComparisonRow{"NeverReachedBelowHoldingBox", "--parametric-comp 0",
                      "Pr[<=10](<> n == 5) >= Pr[<=10]([] n <= 1)", "F", notGreater, "smc_steps.xml"},
        ComparisonRow{"NeverReachedBelowHoldingBoxInEveryCell", "--histogram-bar-width 1",
                      "Pr[<=10](<> n == 5) >= Pr[<=10]([] n <= 1)", "F", notGreater, "smc_steps.xml"},
        // A goal holding in the start state is reached there, on either side.
        ComparisonRow{"GoalOfTheStartOnTheLeft", "--parametric-comp 0",
                      "Pr[<=10](<> Q.Init) >= Pr[<=10](<> Q.End)", "T", greater, "smc_steps.xml"},
        ComparisonRow{"GoalOfTheStartOnTheRight", "--parametric-comp 0",
                      "Pr[<=10](<> n == 5) >= Pr[<=10](<> Q.Init)", "F", notGreater, "smc_steps.xml"},
        // In smc_late_step both goals come within four steps, n >= 4 only at
        // time 13: equal at the last horizon of steps, not greater by time.
        ComparisonRow{"StepBoundsInEveryCell", "--histogram-bar-width 1",
                      "Pr[#<=4](<> n >= 4) >= Pr[#<=4](<> n >= 1)", "T", greater, "smc_late_step.xml"},
        ComparisonRow{"StepBoundsInOneCell", "--parametric-comp 0",
                      "Pr[#<=4](<> n >= 4) >= Pr[#<=4](<> n >= 1)", "T", greater, "smc_late_step.xml"},
        ComparisonRow{"TimeBoundsInEveryCell", "--histogram-bar-width 1",
                      "Pr[<=4](<> n >= 4) >= Pr[<=4](<> n >= 1)", "F", notGreater, "smc_late_step.xml"},
        // A retransmission guard over a double: carried (0.999) against a first loss (0.1).
        ComparisonRow{"BackOffCarriedBeatsALoss", "--parametric-comp 0",
                      "Pr[<=20](<> M.Carried) >= Pr[<=20](<> lost == 1)", "T", greater, "smc_backoff.xml"}),
    velmor::test::RowName{});

struct UntilRow {
    const char* name;
    const char* query;
    double probability;
};

class UntilE2E : public testing::TestWithParam<UntilRow> {};

// In smc_until, Goal comes at time 1 with probability 1/4, else at time 2
// after ok was cleared at time 1 (the move into Detour); y is never reset.
TEST_P(UntilE2E, EstimatesTheUntilProbability)
{
    const UntilRow& row = GetParam();
    e2e_session session("smc_until.xml");
    const std::string a = check(session, row.query);
    EXPECT_EQ(field(a, "status"), "T") << a;
    const std::string message = field(a, "message");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        message, m, std::regex(R"(\(\d+/\d+ runs\) Pr\(… U …\) in \[([0-9.e-]+),([0-9.e-]+)\] \(95% CI\))")))
        << message;
    EXPECT_LE(std::stod(m[1]), row.probability) << message;
    EXPECT_GE(std::stod(m[2]), row.probability) << message;
    EXPECT_LE(std::stod(m[2]) - std::stod(m[1]), 0.11) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Detour, UntilE2E,
    testing::Values(UntilRow{"LeftSideClearedOnTheWay", "Pr[<=10](ok == 1 U P.Goal)", 0.25},
                    UntilRow{"LeftSideOnAClockRunsOut", "Pr[<=10](y < 1.5 U P.Goal)", 0.25},
                    UntilRow{"LeftSideOnAClockLastsLongEnough", "Pr[<=10](y < 2.5 U P.Goal)", 1.0},
                    UntilRow{"GoalOfTheSameMoveCounts", "Pr[<=10](ok == 1 U P.Detour)", 0.75},
                    UntilRow{"LeftSideFalseAtTheStart", "Pr[<=10](ok == 0 U P.Goal)", 0.0},
                    UntilRow{"GoalHoldsAtTheStart", "Pr[<=10](ok == 0 U P.Start)", 1.0},
                    // An until whose goal is true holds at once, unlike Pr(<> ok == 0) (3/4).
                    UntilRow{"GoalTrue", "Pr[<=100](ok == 0 U true)", 1.0},
                    UntilRow{"GoalOne", "Pr[<=100](ok == 0 U 1)", 1.0},
                    UntilRow{"BoundCutsTheLateGoal", "Pr[<=1](y < 2.5 U P.Goal)", 0.25},
                    // After Goal at time 1 the left side's clock part opens at
                    // y = 3 (false there: ok is 1) before the goal's at y = 4.
                    UntilRow{"ClockGoalAfterAWindowThatDidNotFail", "Pr[<=10](!(y >= 3 && ok == 0) U y >= 4)", 0.25}),
    velmor::test::RowName{});

struct EndlessRow {
    const char* name;
    const char* options;
    const char* query;
    const char* error;  // start of the error text; empty: the query runs its 50 runs
};

class EndlessE2E : public testing::TestWithParam<EndlessRow> {};

// An error bound that no finite number of runs meets is refused at once,
// before any query runs; the session goes on with the bounds it had, and a
// query with a number of runs runs them even under the smallest bound.
TEST_P(EndlessE2E, RefusedAtOnce)
{
    const EndlessRow& row = GetParam();
    e2e_session session("smc_both.xml");
    const std::string set = session.ask("setOptions", json_quote(std::string("--seed 11 ") + row.options));
    if (*row.error == 0) {
        EXPECT_EQ(set, "{\"res\":\"ok\",\"info\":\"\"}");
        const std::string a = session.ask("modelCheck", json_quote(row.query));
        EXPECT_NE(field(a, "status"), "E") << a;
        EXPECT_NE(field(a, "message").find("/50 runs) "), std::string::npos) << a;
        return;
    }
    EXPECT_EQ(set, "{\"#error\":\"" + std::string(row.error) + "\"}");
    EXPECT_NE(field(check(session, row.query), "status"), "E");
}

INSTANTIATE_TEST_SUITE_P(
    Coins, EndlessE2E,
    testing::Values(EndlessRow{"EstimateWithoutAlpha", "--alpha 0", "Pr[<=10](<> a == 1)",
                               "Invalid value 0 used for alpha"},
                    EndlessRow{"EstimateWithoutEpsilon", "--epsilon 0", "Pr[<=10](<> a == 1)",
                               "Invalid value 0 used for epsilon"},
                    EndlessRow{"EstimateWithItsRuns", "--alpha 1e-99", "Pr[<=10; 50](<> a == 1)", ""},
                    EndlessRow{"TestWithoutAlpha", "--alpha 0", "Pr[<=10](<> a == 1) >= 0.8",
                               "Invalid value 0 used for alpha"},
                    EndlessRow{"TestWithoutBeta", "--beta 0", "Pr[<=10](<> a == 1) >= 0.2",
                               "Invalid value 0 used for beta"},
                    EndlessRow{"ComparisonWithoutAlpha", "--alpha 0", "Pr[<=10](<> a == 1) >= Pr[<=10](<> b == 1)",
                               "Invalid value 0 used for alpha"},
                    EndlessRow{"MitlWithoutAlpha", "--alpha 0", "Pr(<>[0,10] a == 1)",
                               "Invalid value 0 used for alpha"}),
    velmor::test::RowName{});

TEST(ComparisonE2E, RefusedRatiosAreNamed)
{
    e2e_session session("smc_both.xml");
    EXPECT_EQ(session.ask("setOptions", json_quote("--u0 1.1 --u1 0.9")), "{\"res\":\"ok\",\"info\":\"\"}");
    const std::string a = session.ask("modelCheck", json_quote("Pr[<=10](<> a == 1) >= Pr[<=10](<> b == 1)"));
    EXPECT_NE(a.find("u0 and u1 must respect u0 < u1"), std::string::npos) << a;
    EXPECT_EQ(field(check(session, "E[<=10; 1](max: a)"), "status"), "T");
}

TEST(ComparisonE2E, ParametricDecisionsArePlottedOnePerHorizon)
{
    e2e_session session("smc_both.xml");
    EXPECT_EQ(session.ask("setOptions", json_quote("--seed 11 --histogram-bar-width 1")), "{\"res\":\"ok\",\"info\":\"\"}");
    const std::string a = session.ask("modelCheck", json_quote("Pr[<=10](<> a == 1) >= Pr[<=10](<> b == 1)"));
    EXPECT_EQ(field(a, "status"), "T") << a;
    const size_t plot = a.find("\"title\":\"Probability Comparison\"");
    ASSERT_NE(plot, std::string::npos) << a;
    EXPECT_EQ(field(a.substr(plot), "xlabel"), "time") << a;
    EXPECT_EQ(field(a.substr(plot), "ylabel"), "comparison") << a;
    const std::string points = value_of(a.substr(plot), "points");
    // Horizons 1 to 11 drawn from 0 in steps of 1; a never lands before time 1.
    std::vector<std::string> xs;
    const std::regex point(R"(\{"x":([^,]+),"y":([^}]+)\})");
    for (auto it = std::sregex_iterator(points.begin(), points.end(), point); it != std::sregex_iterator(); ++it)
        xs.push_back((*it)[1]);
    ASSERT_EQ(xs.size(), 11u) << points;
    EXPECT_EQ(std::stod(xs.front()), 0.0);
    EXPECT_EQ(std::stod(xs.back()), 10.0);
    EXPECT_NE(a.find(R"(Value 0.5 means probabilities are indistinguishable.\n)"), std::string::npos) << a;
}

struct SeriesRow {
    const char* name;
    const char* query;
    const char* status;
    const char* label;
    std::vector<double> decisions;  // one per horizon: 1 greater, 0 not greater, 0.5 equal
};

class ComparisonSeriesE2E : public testing::TestWithParam<SeriesRow> {};

// In smc_late_step n counts P's steps, taken at times 1, 2, 3 and 13. With
// bars of width 1 a bound of 4 has the horizons 1 to 5: in steps for step
// bounds, in time for time bounds.
TEST_P(ComparisonSeriesE2E, OneDecisionPerHorizonInTheBoundsUnit)
{
    const SeriesRow& row = GetParam();
    e2e_session session("smc_late_step.xml");
    EXPECT_EQ(session.ask("setOptions", json_quote("--seed 11 --histogram-bar-width 1")), "{\"res\":\"ok\",\"info\":\"\"}");
    const std::string a = session.ask("modelCheck", json_quote(row.query));
    EXPECT_EQ(field(a, "status"), row.status) << a;
    const size_t plot = a.find("\"title\":\"Probability Comparison\"");
    ASSERT_NE(plot, std::string::npos) << a;
    EXPECT_EQ(field(a.substr(plot), "xlabel"), row.label) << a;
    const std::string points = value_of(a.substr(plot), "points");
    std::vector<double> ys;
    const std::regex point(R"(\{"x":([^,]+),"y":([^}]+)\})");
    for (auto it = std::sregex_iterator(points.begin(), points.end(), point); it != std::sregex_iterator(); ++it)
        ys.push_back(std::stod((*it)[2]));
    EXPECT_EQ(ys, row.decisions) << points;
}

INSTANTIATE_TEST_SUITE_P(
    LateStep, ComparisonSeriesE2E,
    testing::Values(
        // n >= 1 comes with step 1, n >= 4 with step 4: apart below 4 steps, both from 4 on.
        SeriesRow{"DiamondsBySteps", "Pr[#<=4](<> n >= 4) >= Pr[#<=4](<> n >= 1)", "T", "steps", {0, 0, 0, 0.5, 0.5}},
        // n < 4 holds until step 4, n < 1 only before step 1.
        SeriesRow{"BoxesBySteps", "Pr[#<=4]([] n < 4) >= Pr[#<=4]([] n < 1)", "T", "steps", {1, 1, 1, 0.5, 0.5}},
        // By time, n >= 4 (time 13) never comes within 5.
        SeriesRow{"DiamondsByTime", "Pr[<=4](<> n >= 4) >= Pr[<=4](<> n >= 1)", "F", "time", {0, 0, 0, 0, 0}}),
    velmor::test::RowName{});

TEST(ComparisonE2E, WithoutTheParametricOptionNoPlotIsWritten)
{
    e2e_session session("smc_both.xml");
    EXPECT_EQ(session.ask("setOptions", json_quote("--seed 11 --parametric-comp 0")), "{\"res\":\"ok\",\"info\":\"\"}");
    const std::string a = session.ask("modelCheck", json_quote("Pr[<=10](<> a == 1) >= Pr[<=10](<> b == 1)"));
    EXPECT_EQ(field(a, "status"), "T") << a;
    EXPECT_EQ(a.find("Probability Comparison"), std::string::npos) << a;
}

// In smc_choice, W never takes the dead end D; without a strategy half the
// runs do.
TEST(ComparisonE2E, EachSideRunsUnderItsOwnStrategy)
{
    e2e_session session("smc_choice.xml");
    EXPECT_EQ(field(check(session, "strategy W = control: A<> P.G"), "status"), "T");
    // The one strategy named steers the first side only.
    const std::string a = check(session, "Pr[<=10](<> P.D) under W >= Pr[<=10](<> P.D)");
    EXPECT_EQ(field(a, "status"), "F") << a;
    const std::string b = check(session, "Pr[<=10](<> P.D) >= Pr[<=10](<> P.D) under W");
    EXPECT_EQ(field(b, "status"), "F") << b;
    // Under W on both sides, neither reaches D.
    const std::string c = check(session, "Pr[<=10](<> P.D) under W >= Pr[<=10](<> P.D) under W");
    EXPECT_EQ(field(c, "status"), "T") << c;
}

TEST(ComparisonE2E, AnUnknownStrategyOfTheSecondSideIsNamed)
{
    e2e_session session("smc_choice.xml");
    EXPECT_EQ(field(check(session, "strategy W = control: A<> P.G"), "status"), "T");
    // A lost game leaves no strategy under its name.
    EXPECT_EQ(field(check(session, "strategy L = control: A<> P.A && x > 5"), "status"), "F");
    const std::string a = check(session, "Pr[<=10](<> P.G) under W >= Pr[<=10](<> P.G) under L");
    EXPECT_EQ(field(a, "status"), "E") << a;
    EXPECT_EQ(field(a, "msg"), "Strategy 'L' does not exist") << a;
    // The session goes on.
    EXPECT_EQ(field(check(session, "Pr[<=10](<> P.G) under W >= Pr[<=10](<> P.G)"), "status"), "T");
}

}  // namespace
