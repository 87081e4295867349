// The model checker's one dispatch: game kinds go to the game back-end it
// holds, other kinds stay with the checker and release what the back-end
// keeps, named strategies are looked up before either runs, and the strategy
// a game leaves held is stored under the query's name.

#include "driver/game_backend.h"
#include "driver/model_checker.h"
#include "driver/options/verification_options.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"
#include "pipeline/strategy_interface.h"

#include "row_name.h"
#include "test_backends.h"
#include "test_job.h"
#include "word_strategy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const char* const model = R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>clock x;</declaration>
<template><name>P</name><location id="a"><name>A</name></location><location id="b"><name>B</name></location>
<init ref="a"/><transition><source ref="a"/><target ref="b"/></transition></template>
<system>system P;</system></nta>)";

using velmor::test::WordStrategy;

/// What the recording back-end was asked, in order.
std::vector<std::string> calls;

/// Every game it checks is won with a new strategy.
class RecordingGames : public GameBackend {
public:
    explicit RecordingGames(GameContext& context) : context(context) {}
    void extendExtrapolation(QueryKind, ExtrapolationInfo&) override { calls.emplace_back("extend"); }
    void analyse(const std::shared_ptr<Expression>& deadlock) override
    {
        calls.emplace_back("analyse");
        context.addFormula(context.job()->query.expression[0], deadlock, false);
    }
    CheckResult check() override
    {
        calls.emplace_back("check");
        context.heldStrategy() = std::make_shared<WordStrategy>();
        return {true, trace_t{-1, -1}};
    }
    void release() override { calls.emplace_back("release"); }

private:
    GameContext& context;
};

std::unique_ptr<GameBackend> recording(GameContext& context, const QueryBackends&)
{
    return std::make_unique<RecordingGames>(context);
}

struct DispatchRow {
    const char* name;
    const char* query;
    std::vector<std::string> calls;  ///< of the back-end, while the query ran
    ZOLT::status_t status;
    const char* stored;  ///< the name the held strategy is stored under, or null
};
using velmor::test::PrintTo;

class Dispatch : public testing::TestWithParam<DispatchRow> {};

TEST_P(Dispatch, ReachesTheGameBackEndOnlyForGames)
{
    const DispatchRow& row = GetParam();
    ZOLT::Document document;
    ASSERT_EQ(ZOLT::parse_xml_buffer(model, document, true, {}), 0);
    static const QueryBackends table =
        velmor::test::backends(velmor::test::noStatistical, velmor::test::noLearning, velmor::test::noImport,
                               velmor::test::noScenario, recording);
    ModelChecker checker(document, VerificationOptions{}, table);
    checker.initialise();
    auto parser = checker.makePropertyBuilder();
    // Declares S to the parser; never checked, so the checker holds no S.
    parser->parse("strategy S = control: A<> P.B");
    parser->parse(row.query);
    ASSERT_TRUE(document.errors.empty());
    auto job = std::make_shared<velmor::test::TestJob>(std::move(parser->getProperties().back()));
    calls.clear();
    checker.run(job);
    EXPECT_EQ(calls, row.calls);
    EXPECT_EQ(job->status, row.status);
    if (row.stored == nullptr) {
        EXPECT_TRUE(checker.strategies().empty());
    } else {
        ASSERT_EQ(checker.strategies().count(row.stored), 1u);
        EXPECT_EQ(checker.strategies().at(row.stored), checker.currentStrategy());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Dispatch,
    testing::Values(
        // Analysed once; then the back-end widens the extrapolation of the search.
        DispatchRow{"Game", "control: A<> P.B", {"analyse", "extend", "check"}, ZOLT::SATISFIED, nullptr},
        DispatchRow{"NamedGame",
                    "strategy T = control: A<> P.B",
                    {"analyse", "extend", "check"},
                    ZOLT::SATISFIED,
                    "T"},
        DispatchRow{"Symbolic", "E<> P.B", {"release"}, ZOLT::SATISFIED, nullptr},
        // The subjection names no held strategy: refused before any check.
        DispatchRow{"UnknownStrategy", "E<> P.B under S", {}, ZOLT::ERROR, nullptr},
        DispatchRow{"GameUnderUnknownStrategy",
                    "control: A<> P.B under S",
                    {"analyse", "extend"},
                    ZOLT::ERROR,
                    nullptr}),
    velmor::test::RowName{});

}  // namespace
