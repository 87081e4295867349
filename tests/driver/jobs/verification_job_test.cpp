/*
 * Tests the verification job through TestJob: its initial values, how it sorts query kinds, its
 * lists of expressions and results, and how it owns traces and the start state. A job is built by
 * moving a query into it and is held by a shared pointer. The expressions and series gathered for
 * one query can be cleared while the run count and samples stay. The start state comes from a pool
 * and goes back there when the job is destroyed.
 */
#include "driver/traces/trace_store.h"
#include "driver/jobs/verification_job.h"
#include "runtime/evaluation_context.h"
#include "runtime/expression.h"
#include "runtime/expressions.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

#include "test_job.h"

#include <gtest/gtest.h>

#include <variant>

namespace {
using velmor::test::TestJob;

// The constant 7 is part of the query only. It does not enter the job's own expression list, which
// starts out empty.
std::shared_ptr<TestJob> makeJob(QueryKind kind, std::string declaration = {})
{
    ZOLT::PropInfo query;
    query.type = kind;
    query.declaration = std::move(declaration);
    query.expression = ZOLT::expression_t::createConstant(7);
    return std::make_shared<TestJob>(std::move(query));
}
}  // namespace

TEST(VerificationJob, StartsWithTheInitialValuesAndTakesTheQueryOver)
{
    ZOLT::PropInfo query;
    query.type = QueryKind::Reachable;
    query.declaration = "s";
    query.set_expect(0.5);
    auto job = std::make_shared<TestJob>(std::move(query));
    EXPECT_FALSE(query.expect);  // moved out
    EXPECT_TRUE(job->query.expect);
    EXPECT_EQ(job->status, ZOLT::WAITING);
    EXPECT_EQ(job->runs, 0u);
    EXPECT_EQ(job->interval.lower, 0.0);
    EXPECT_EQ(job->interval.upper, 1.0);
    EXPECT_EQ(job->interval.estimate, 0.5);
    EXPECT_EQ(job->interval.alpha, 0.05);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(job->record));
    EXPECT_EQ(job->distribution.title, "values");
    EXPECT_EQ(job->comparisonSeries.label, "values");
    ASSERT_TRUE(job->simulation);
    EXPECT_TRUE(job->simulation->series.empty());
    ASSERT_TRUE(job->telemetry);
    EXPECT_EQ(job->telemetry->size(), 0u);
    // Works only because the job holds its collector by shared pointer, which telemetry providers
    // need in order to attach.
    EXPECT_EQ(job->telemetry->shared_from_this(), job->telemetry);
    EXPECT_EQ(job->shared_from_this(), job);
    EXPECT_EQ(job->strategyName(), "s");
    // An empty declaration counts as no strategy name, not as an empty one.
    EXPECT_EQ(makeJob(QueryKind::Safety)->strategyName(), std::nullopt);
    job->setStatus(ZOLT::UNSATISFIED);
    EXPECT_EQ(job->status, ZOLT::UNSATISFIED);
}

TEST(VerificationJob, KindClassification)
{
    for (int32_t kind = 0; kind <= 44; ++kind) {
        // Some numbers in the range may stand for no kind; these are skipped, not treated as
        // failures.
        if (!queryKindOf(kind)) continue;
        auto job = makeJob(*queryKindOf(kind));
        EXPECT_EQ(job->isReachability(), kind <= 1) << kind;
        bool statistical = (kind >= 5 && kind <= 13) || (kind >= 36 && kind <= 39);
        EXPECT_EQ(job->isStatistical(), statistical) << kind;
        // The groups overlap: kinds 38 and 39 are both statistical and game properties.
        bool game = (kind >= 14 && kind <= 33) || kind == 38 || kind == 39;
        EXPECT_EQ(job->isGameProperty(), game) << kind;
    }
}

TEST(VerificationJob, ExpressionsAndResults)
{
    auto job = makeJob(QueryKind::Safety);
    // Past the end: the constant 1.
    auto one = job->expression(0);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->evaluate(globalEvaluationContext), 1);

    auto seven = makeConstant(7);
    job->addExpression(ZOLT::expression_t::createConstant(7), seven);
    // A null expression still takes a slot, so the count is 2 and its source text stays readable
    // under the same index.
    job->addExpression(ZOLT::expression_t::createConstant(8), nullptr);
    EXPECT_EQ(job->expressionCount(), 2u);
    EXPECT_EQ(job->expression(0), seven);
    EXPECT_EQ(job->sourceExpression(1).str(), "8");
    EXPECT_EQ(job->lastExpression(), nullptr);
    // lastExpression gives a reference to the slot, so the assignment fills the empty entry, as
    // the next check reads back through index 1.
    job->lastExpression() = makeConstant(9);
    EXPECT_EQ(job->expression(1)->evaluate(globalEvaluationContext), 9);

    job->simulation->addSeries("x", seven, 1).runs.push_back({{0.0, 1.0}});
    ASSERT_EQ(job->simulation->series.size(), 1u);
    EXPECT_EQ(job->simulation->series[0].name, "x");
    EXPECT_EQ(job->simulation->series[0].flag, 1);
    job->runs = 12;
    job->samples = {1.5};
    // Drops the expressions and the simulated series, but leaves the run count and the samples
    // alone.
    job->clearResults();
    EXPECT_EQ(job->expressionCount(), 0u);
    EXPECT_TRUE(job->simulation->series.empty());
    EXPECT_EQ(job->runs, 12u);
    EXPECT_EQ(job->samples.size(), 1u);

    job->setPropertyExpression(ZOLT::expression_t::createConstant(3));
    EXPECT_EQ(job->query.expression.str(), "3");
    auto prefix = std::make_shared<NullTrace>();
    job->setTrace(prefix, nullptr);
    EXPECT_EQ(job->tracePrefix, prefix);
    EXPECT_FALSE(job->traceLoop);

    std::shared_ptr<ConcreteTrace> mine;  // swapping twice gives the job's run back
    // The first swap takes the job's run out and leaves null there; the second puts it back, so
    // the local pointer is null again.
    job->swapTrace(mine);
    job->swapTrace(mine);
    EXPECT_FALSE(mine);
}

TEST(VerificationJob, StartStateGoesBackToItsPool)
{
    auto system = std::make_shared<System>();
    system->addClockVariable("#t(0)", false, false, 0.0);
    system->addClockVariable("x", false, false, 0.0);
    SymbolicState* state = SymbolicState::create(system.get());
    {
        auto job = makeJob(QueryKind::Safety);
        // The job takes the state over and recycles it when it is destroyed, so the test must not
        // recycle it as well.
        job->startState = state;
    }
    SymbolicState* again = SymbolicState::create(system.get());  // the pool hands the latest back first
    // The same address coming back shows that the job returned the state to the pool.
    EXPECT_EQ(again, state);
    SymbolicState::recycle(again);
}
