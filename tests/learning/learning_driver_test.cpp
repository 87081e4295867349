// The bounded-control learning kinds (no query text reaches them) through
// the game model checker's dispatch and the registered learning driver.

#include "driver/model_checker.h"
#include "driver/options/verification_options.h"
#include "games/game_checker.h"
#include "learning/learning_driver.h"
#include "learning/learning_strategy.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"
#include "row_name.h"
#include "statistical/checker_registration.h"
#include "test_backends.h"
#include "test_game_backend.h"
#include "test_job.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

constexpr auto games = velmor::test::gamesWithoutPartialObservation;

// The names and types declared here fix the variable lists expected below: n is the integer, x the
// clock and d the double. The channel is broadcast, so the edge to B can fire without a receiver.
// The self-loop is uncontrollable and resets x, so time can pass beyond 2 while the process stays
// in A.
const char* const model = R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>clock x; broadcast chan c; int n; double d;</declaration>
<template><name>P</name>
<location id="a"><name>A</name><label kind="invariant">x &lt;= 2</label></location>
<location id="b"><name>B</name></location><init ref="a"/>
<transition><source ref="a"/><target ref="b"/><label kind="synchronisation">c!</label></transition>
<transition controllable="false"><source ref="a"/><target ref="a"/><label kind="guard">x &gt;= 1</label>
<label kind="assignment">x = 0</label></transition>
</template>
<system>system P;</system></nta>)";

using ZOLT::expression_t;
namespace K = ZOLT::Constants;

// One learning query and its outcome. The goal is a constant, which settles the result in advance:
// with 1 good runs are certain, with 0 there are none.
struct KindRow {
    const char* name;
    QueryKind kind;
    int32_t boundKind;  ///< 0 steps, 1 time
    int32_t bound;
    int goal;  ///< the constant goal (the losing side of kind 34 is 0)
    ZOLT::status_t status;
    uint64_t resetNoBetter = 10;
    const char* runs = nullptr;  ///< the feedback's run count, when checked
};
using velmor::test::PrintTo;

class BoundedControl : public ::testing::TestWithParam<KindRow> {};

TEST_P(BoundedControl, LearnsThroughTheRegisteredDriver)
{
    const KindRow& row = GetParam();
    ZOLT::Document document;
    // The test stops here if parsing reports anything but 0, since the checker needs a complete
    // document.
    ASSERT_EQ(ZOLT::parse_xml_buffer(model, document, true, {}), 0);
    VerificationOptions options;
    // A fixed seed makes the random runs repeatable.
    options.seed = 3;
    options.learning.maxIterations = 5;
    // The run counts in the rows follow from these limits. Three batches of 20 runs with one reset
    // each give 60; with two resets per iteration the limit of three is reached in the second
    // batch, giving 40.
    options.learning.totalRuns = 20;
    options.learning.goodRuns = 5;
    options.learning.evalRuns = 10;
    options.learning.maxResetLearning = 3;
    options.learning.resetNoBetter = row.resetNoBetter;
    // Static, so that one set of backends serves the rows and outlives each checker built on it.
    static const QueryBackends learningBackends =
        velmor::test::backends(makeStatisticalChecker, learning::makeLearningDriver, velmor::test::noImport,
                               velmor::test::noScenario, games);
    ModelChecker checker(document, options, learningBackends);
    checker.initialise();
    const expression_t goal = expression_t::createConstant(row.goal);
    // LearnUntil takes a binary objective with the losing side on the left, the other kind a unary
    // one. The losing side stays 0, so the goal is the only operand that varies.
    const expression_t objective = row.kind == QueryKind::LearnUntil
                                       ? expression_t::createBinary(K::A_UNTIL, expression_t::createConstant(0), goal)
                                       : expression_t::createUnary(K::AF, goal);
    ZOLT::PropInfo query;
    query.type = row.kind;
    // The operands are positional: kind of bound, bound, objective. The values 1 and 10 mean ten
    // time units, 0 and 5 mean five steps.
    query.expression = expression_t::createNary(
        K::CONTROL_BOUNDED,
        {expression_t::createConstant(row.boundKind), expression_t::createConstant(row.bound), objective});
    query.declaration = "S";
    // The query is moved into the job and must not be read afterwards.
    auto job = std::make_shared<velmor::test::TestJob>(std::move(query));
    checker.run(job);
    EXPECT_EQ(job->status, row.status) << checker.message();
    const bool learned = row.status == ZOLT::SATISFIED;
    // An unsatisfied query must leave no strategy behind, so the pointer is checked in both
    // directions.
    EXPECT_EQ(checker.currentStrategy() != nullptr, learned);
    if (learned) {
        // The cast gives null for a strategy of another kind, and the assertion after it keeps the
        // name checks from dereferencing that.
        auto s = std::dynamic_pointer_cast<learning::AbstractLearningStrategy>(checker.currentStrategy());
        ASSERT_NE(s, nullptr);
        // Without observation lists: every location and integer, every clock
        // but the reference clock, every double.
        EXPECT_EQ(s->stateVariableNames, (std::vector<std::string>{"P.location", "n"}));
        EXPECT_EQ(s->pointVariableNames, (std::vector<std::string>{"#time", "x", "d"}));
    }
    // rfind with position 0 can match only at the start, so this tests for a prefix without
    // searching the whole message.
    EXPECT_EQ(checker.message().rfind("(", 0), 0u) << checker.message();
    if (row.runs != nullptr) {
        EXPECT_EQ(checker.message().rfind(row.runs, 0), 0u) << checker.message();
    }
}

// Initialisers are positional, so the row that checks its run count has to spell out the default
// 10 for resetNoBetter before it.
INSTANTIATE_TEST_SUITE_P(
    LearningDriver, BoundedControl,
    ::testing::Values(KindRow{"EventuallyInTime", QueryKind::LearnEventually, 1, 10, 1, ZOLT::SATISFIED},
                      KindRow{"UntilInSteps", QueryKind::LearnUntil, 0, 5, 1, ZOLT::SATISFIED},
                      // Every batch without a good run is a reset; three end the learning.
                      KindRow{"NeverReached", QueryKind::LearnEventually, 1, 10, 0, ZOLT::UNSATISFIED, 10,
                              "(60 runs)"},
                      // With reset-no-better 0 the same iteration resets twice.
                      KindRow{"NeverReachedResettingTwice", QueryKind::LearnEventually, 1, 10, 0,
                              ZOLT::UNSATISFIED, 0, "(40 runs)"}),
    velmor::test::RowName{});

}  // namespace
