// Games that end by an error and sessions that end by "quit" leave nothing
// behind: the engine answers, goes on, and exits with status 0. Under the
// sanitizer build a freed object read on the way, or a state left unreleased,
// ends the process with another status.

#include "e2e_session.h"
#include "engine_process.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <string>

using velmor::test::answer_message;
using velmor::test::answer_status;
using velmor::test::engine_process;
using velmor::test::json_quote;
using velmor::test::model_path;
using velmor::test::read_file;
using velmor::test::started_engine;

namespace {

std::string answer(engine_process& engine)
{
    auto value = engine.read_value();
    return value ? *value : std::string("<no answer>");
}

std::string ask(engine_process& engine, const std::string& cmd, const std::string& args)
{
    engine.request(cmd, args);
    return answer(engine);
}

std::unique_ptr<engine_process> loaded(const char* model)
{
    auto engine = started_engine();
    const std::string a = ask(*engine, "newXMLSystem3", read_file(model_path(model)));
    EXPECT_EQ(a.rfind("{\"res\":\"ok\"", 0), 0u) << a.substr(0, 300);
    return engine;
}

void quitsCleanly(engine_process& engine)
{
    engine.request("quit");
    EXPECT_EQ(engine.wait_exit(), 0);
}

// ---- games ended by an error -----------------------------------------------------------

struct ErrorRow {
    const char* name;
    const char* query;
};
using velmor::test::PrintTo;

class GameEndedByAnError : public testing::TestWithParam<ErrorRow> {};

// The game explores A (where every goal holds) and fails once it expands B,
// whose clock rate zones cannot follow.
TEST_P(GameEndedByAnError, AnswersTheErrorAndLeavesNothingBehind)
{
    const ErrorRow& row = GetParam();
    auto engine = loaded("game_rate.xml");
    const char* rate = "Symbolic simulation, the clock rate must be 0 or 1.";
    for (int round = 0; round < 2; ++round) {
        const std::string a = ask(*engine, "modelCheck", row.query);
        EXPECT_EQ(answer_status(a), "E") << a;
        EXPECT_EQ(answer_message(a), rate) << a;
    }
    quitsCleanly(*engine);
}

INSTANTIATE_TEST_SUITE_P(
    RateInALaterLocation, GameEndedByAnError,
    testing::Values(ErrorRow{"BuchiGoalHeldAtTheStart", "control: A[] (true && A<> true)"},
                    ErrorRow{"BuchiGoalOfAnotherLocation", "control: A[] (true && A<> P.G)"},
                    ErrorRow{"Reachability", "control: A<> P.G"},
                    ErrorRow{"PartialObservation", "{ P.A } control: A<> P.G"},
                    ErrorRow{"PartialObservationSafety", "{ P.A } control: A[] !P.G"}),
    velmor::test::RowName{});

// ---- quit with a chosen strategy -------------------------------------------------------

class QuitWithAChosenStrategy : public testing::TestWithParam<const char*> {};

TEST_P(QuitWithAChosenStrategy, ExitsWithStatusZero)
{
    auto engine = loaded("game_single_move.xml");
    EXPECT_EQ(answer_status(ask(*engine, "modelCheck", "strategy S = control: A<> P.G")), "T");
    EXPECT_EQ(ask(*engine, GetParam(), "S"), R"({"res":"ok","info":""})");
    quitsCleanly(*engine);
}

INSTANTIATE_TEST_SUITE_P(BothSlots, QuitWithAChosenStrategy, testing::Values("setStrategy", "setZoneStrategy"));

}  // namespace
