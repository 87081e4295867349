// The MITL checker driven directly: what it writes into the job, also when
// stopped in the middle of a run.

#include "concrete/concrete_trace.h"
#include "driver/search/stop_sinks.h"
#include "pipeline/property_keys.h"
#include "smc_model.h"
#include "statistical/mitl/proba_mitl.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using smc_test::SmcModel;
using namespace pipeline;

/// Calls `onProgress` with the number of each progress report.
class ReportingJob : public velmor::test::TestJob {
public:
    using TestJob::TestJob;
    void progress() override
    {
        ++steps;
        if (onProgress) onProgress(steps);
    }
    std::function<void(int)> onProgress;
};

struct Checked {
    std::string feedback;
    bool verdict = false;
};

/// Runs `query` under ProbaMitl with the model checker's options.
Checked run(SmcModel& m, ProbaMitl& checker, const std::shared_ptr<AbstractJob>& job, TraceKind traceKind = TraceKind::none)
{
    Checked out;
    SimpleStop sink;
    checker.setSink(&sink);
    SmcOptions smc(m.checker->getOptions());
    const bool silent = false;
    checker.setProperty({keys::SYSTEM, &m.system()});
    checker.setProperty({keys::SILENT, silent});
    checker.setProperty({keys::JOB, job.get()});
    checker.setProperty({keys::EXPRESSION, job->expression(0).get()});
    checker.setProperty({keys::FEEDBACK, &out.feedback});
    checker.setProperty({keys::SMCOPTIONS, &smc});
    checker.setProperty({keys::OPTIONTRACE, traceKind});
    checker.start();
    auto s0 = m.initial();
    checker.put(s0.get());
    checker.finish();
    out.verdict = sink.value;
    return out;
}

std::shared_ptr<ReportingJob> reportingJob(SmcModel& m, const std::string& query)
{
    auto builder = m.checker->makePropertyBuilder();
    builder->parse(query.c_str());
    auto job = std::make_shared<ReportingJob>(std::move(builder->getProperties().back()));
    m.checker->prepareQuery(job);
    return job;
}

TEST(ProbaMitl, StopAfterATransitionKeepsTheCountsOfTheRunsDone)
{
    // Each run of the ticker reports once as it starts, then three undecided
    // observations: the delay to tick 1, tick 1, the delay to tick 2; tick 2
    // decides it. Report 23 is tick 1 of the sixth run: the stop cuts that run
    // short after a transition.
    SmcModel m("smc_ticker.xml");
    auto job = reportingJob(m, "Pr (<>[0,2] ticks == 2)");
    ProbaMitl checker;
    job->onProgress = [&](int report) {
        if (report == 23) checker.setProperty({keys::STOP, "stop"});
    };
    const Checked c = run(m, checker, job);
    EXPECT_TRUE(c.verdict);
    EXPECT_EQ(c.feedback, "(5/5 runs) ");
    EXPECT_EQ(job->runs, 5u);
    EXPECT_EQ(job->successes, 5u);
    const ConfidenceInterval expected(5, 5, m.checker->getOptions().alpha);
    EXPECT_EQ(job->interval.lower, expected.lower);
    EXPECT_EQ(job->interval.upper, expected.upper);
    // Every run took two time units.
    EXPECT_EQ(job->distribution.totalRuns, 5u);
}

TEST(ProbaMitl, FormulaDecidedAtTheFirstObservationEndsEveryRunThere)
{
    SmcModel m("smc_ticker.xml");
    auto job = reportingJob(m, "Pr (<>[0,1] ticks == 0)");
    ProbaMitl checker;
    run(m, checker, job);
    EXPECT_GT(job->runs, 0u);
    EXPECT_EQ(job->successes, job->runs);
    // One report per run as it starts, none for an undecided observation.
    EXPECT_EQ(static_cast<uint64_t>(job->steps), job->runs);
    // Decided over the first delay, before the first tick: every run ends
    // when that delay has passed.
    ASSERT_EQ(job->distribution.samples.size(), job->runs);
    for (double d : job->distribution.samples) EXPECT_EQ(d, 1.0);
}

struct TraceRow {
    const char* name;
    TraceKind kind;
    bool kept;
};
using velmor::test::PrintTo;

class ProbaMitlTrace : public testing::TestWithParam<TraceRow> {};

TEST_P(ProbaMitlTrace, SatisfyingRunGoesToTheJobByTraceKind)
{
    SmcModel m("smc_ticker.xml");
    auto job = reportingJob(m, "Pr (<>[0,2] ticks == 2)");
    ProbaMitl checker;
    run(m, checker, job, GetParam().kind);
    ASSERT_EQ(job->concreteTrace != nullptr, GetParam().kept);
    if (!GetParam().kept) return;
    // The whole run: two ticks, ending at time 2.
    const ConcreteState& last = job->concreteTrace->lastState();
    EXPECT_EQ(last.getValuation()[m.system().timeClock], 2.0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ProbaMitlTrace,
                         testing::Values(TraceRow{"None", TraceKind::none, false},
                                         TraceRow{"Some", TraceKind::some, true},
                                         TraceRow{"Fastest", TraceKind::optimal, true}),
                         velmor::test::RowName{});

TEST(ProbaMitl, NoRunForAnEpsilonOfOneHalf)
{
    VerificationOptions options;
    options.epsilon = 0.5;
    SmcModel m("smc_ticker.xml", options);
    auto job = reportingJob(m, "Pr (<>[0,2] ticks == 2)");
    ProbaMitl checker;
    const Checked c = run(m, checker, job);
    EXPECT_TRUE(c.verdict);
    EXPECT_EQ(c.feedback, "(0/0 runs) ");
    EXPECT_EQ(job->runs, 0u);
    EXPECT_EQ(job->interval.lower, 0.0);
    EXPECT_EQ(job->interval.upper, 1.0);
    EXPECT_EQ(job->interval.estimate, 0.5);
    EXPECT_EQ(job->steps, 0);
}

}  // namespace
