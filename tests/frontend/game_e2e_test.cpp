// Timed games through the engine binary: "control:" queries on small games of
// our own, with verdicts and strategies worked out by hand, their refusals,
// reuse of the game graph, and an interrupted game.

#include "e2e_session.h"
#include "engine_process.h"
#include "row_name.h"
#include "scratch_path.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

using velmor::test::e2e_session;
using velmor::test::engine_process;
using velmor::test::model_path;
using velmor::test::read_file;
using velmor::test::started_engine;
using velmor::test::answer_status;
using velmor::test::answer_message;
using velmor::test::json_quote;

namespace {

// ---- verdicts and strategies ----------------------------------------------------------

using velmor::test::PrintTo;

struct GameRow {
    const char* name;
    const char* model;
    const char* query;
    const char* status;
    std::vector<const char*> lines;  // parts of the printed strategy (escaped as sent)
    const char* options = "";        // set before the query
};

class Game : public testing::TestWithParam<GameRow> {};

// The whole strategy of game_loop.xml's bounded until, from its heading on.
const char* const untilWithinABound =
    R"(Strategy to win:\n\n)"
    R"(State: ( P.A ) While you are in\t(x-y<=-1 && y<3) || (x<1 && x==y), wait.\n)"
    R"(When you are in (1<=x && x-y<-2 && y<=4 && y-x<3) || (1<=x && x<=2 && x==y), )"
    R"(take transition P.A->P.A { x >= 1, tau, x := 0 }\n)"
    R"(When you are in (3<=y && x<=2 && y<=4), take transition P.A->P.G { y >= 3, tau, 1 }\n\n)"
    R"(State: ( P.G ) While you are in\t(3<=y), wait.\n"})";

TEST_P(Game, AnswersTheVerdictAndPrintsTheStrategy)
{
    const GameRow& row = GetParam();
    e2e_session session(row.model);
    if (*row.options != '\0') {
        EXPECT_EQ(session.ask("setOptions", json_quote(row.options)), R"({"res":"ok","info":""})");
    }
    const std::string a = session.ask("modelCheck", json_quote(std::string("strategy S = ") + row.query));
    ASSERT_EQ(answer_status(a), row.status) << a;
    const std::string printed = session.ask("getStrategyJson", "\"S\"");
    if (row.lines.empty()) {
        // A lost game leaves no strategy under the name.
        EXPECT_EQ(printed, R"({"res":"err","info":"No such strategy"})");
        return;
    }
    EXPECT_NE(a.find(R"("message":"$v_gameInfoPlay\n")"), std::string::npos) << a;
    EXPECT_EQ(printed.rfind(R"({"res":"ok","info":"Initial state:\n)", 0), 0u) << printed;
    for (const char* line : row.lines) EXPECT_NE(printed.find(line), std::string::npos) << line << "\n" << printed;
}

INSTANTIATE_TEST_SUITE_P(
    HandSolved, Game,
    testing::Values(
        GameRow{"OneControllableMove", "game_single_move.xml", "control: A<> P.G", "T",
                {R"(State: ( P.A ) While you are in\t(x<2), wait.\n)"
                 R"(When you are in (2<=x && x<=5), take transition P.A->P.G { x >= 2, tau, 1 }\n)"}},
        GameRow{"UncontrollableMoveSpoilsIt", "game_spoiled.xml", "control: A<> P.G", "F", {}},
        // The opponent's move opens at y = 4: the controller moves before it.
        GameRow{"UncontrollableMoveComesTooLate", "game_spoiled.xml", "control: A<> Late.G", "T",
                {R"(State: ( P.B Late.A ) While you are in\t(1<=Late.y && Late.y<2), wait.\n)"
                 R"(When you are in (2<=Late.y && Late.y<4), take transition Late.A->Late.G)"}},
        GameRow{"ForcedFromAnUrgentLocation", "game_forced.xml", "control: A<> P.G", "T",
                {R"(State: ( P.G Q.A ) While you are in\t(x<=3), wait.\n)"}},
        GameRow{"ForcedAtTheInvariantBorder", "game_forced.xml", "control: A<> Q.G", "T",
                {R"(State: ( P.G Q.G ) While you are in\ttrue, wait.\n)"}},
        GameRow{"SelfLoopUntilTheWayOpens", "game_loop.xml", "control: A<> P.G", "T",
                {R"(When you are in (3<=y && x<=2), take transition P.A->P.G { y >= 3, tau, 1 }\n)",
                 // Only before the first reset (y = x): after it y >= x + 1,
                 // and waiting reaches y = 3 by x = 2, a way won earlier. The
                 // zone also holds valuations with y < x, which no run reaches.
                 R"((1<=x && 1<=y && x<=2 && y-x<1))"}},
        GameRow{"UntilWithinABound", "game_loop.xml", "control: A[ y <= 4 U P.G ]", "T",
                {R"(take transition P.A->P.G { y >= 3, tau, 1 }\n)"}},
        // Both stores print the same text, to the order of a region's zones,
        // on location-based bounds (coarse zones may be cut differently).
        GameRow{"UntilWithinABoundWordForWordInFederations", "game_loop.xml", "control: A[ y <= 4 U P.G ]", "T",
                {untilWithinABound}, "--strategy-store 0 --extrapolation 3"},
        GameRow{"UntilWithinABoundWordForWordInDiagrams", "game_loop.xml", "control: A[ y <= 4 U P.G ]", "T",
                {untilWithinABound}, "--strategy-store 1 --extrapolation 3"},
        GameRow{"SafetyByEscaping", "game_safety.xml", "control: A[] !P.Bad", "T",
                {R"(Strategy to avoid losing:\n)",
                 R"(When you are in (1<=x && x<=2), take transition P.A->P.Safe { x >= 1 && x <= 2, tau, 1 }\n)"}},
        GameRow{"WeakUntilReachingSafe", "game_safety.xml", "control: A[ !P.Bad W P.Safe ]", "T",
                {R"(take transition P.A->P.Safe)"}},
        // Staying in A is lost: the opponent moves to Bad once x > 3.
        GameRow{"SafetyLost", "game_safety.xml", "control: A[] P.A", "F", {}}),
    velmor::test::RowName{});

// ---- refusals ---------------------------------------------------------------------------

struct RefusalRow {
    const char* name;
    const char* model;
    const char* options;
    const char* query;
    const char* message;
    const char* after;  // status of "E<> true" afterwards
};

class Refusal : public testing::TestWithParam<RefusalRow> {};

TEST_P(Refusal, IsTheQuerysErrorAndTheSessionGoesOn)
{
    const RefusalRow& row = GetParam();
    e2e_session session(row.model);
    EXPECT_EQ(session.ask("setOptions", json_quote(row.options)), R"({"res":"ok","info":""})");
    const std::string a = session.ask("modelCheck", json_quote(row.query));
    EXPECT_EQ(answer_status(a), "E") << a;
    EXPECT_EQ(answer_message(a), row.message) << a;
    EXPECT_EQ(answer_status(session.ask("modelCheck", "\"E<> true\"")), row.after);
}

INSTANTIATE_TEST_SUITE_P(
    Games, Refusal,
    testing::Values(
        RefusalRow{"FastestTrace", "game_single_move.xml", "--diagnostic 2", "control: A<> P.G",
                   "The fastest trace causes extrapolation issues while generating a strategy. Please select a "
                   "different trace option.", "T"},
        RefusalRow{"Stopwatch", "game_stopwatch.xml", "", "control: A<> P.G", "ZUBA does not support stop-watches",
                   "M"},
        RefusalRow{"ControllableBranching", "game_branching.xml", "", "control: A<> Coin.Heads",
                   R"(ZuBa does not support controllable edges with branching.\n\nCoin.A->Coin.Heads { x >= 1, tau, 1, 1 }\n)", "T"},
        RefusalRow{"ControllableBranchingUnobserved", "game_branching.xml", "", "{} control: A<> Coin.Heads",
                   R"(ZuBa does not support controllable edges with branching.\n\nCoin.A->Coin.Heads { x >= 1, tau, 1, 1 }\n)", "T"},
        RefusalRow{"ControllableBranchingObserved", "game_branching.xml", "", "{Coin.A} control: A[] !Coin.Tails",
                   R"(ZuBa does not support controllable edges with branching.\n\nCoin.A->Coin.Heads { x >= 1, tau, 1, 1 }\n)", "T"}),
    velmor::test::RowName{});

TEST(GameE2E, AStrategyOfALostGameIsAnUnknownStrategyForLaterQueries)
{
    e2e_session session("game_spoiled.xml");
    EXPECT_EQ(answer_status(session.ask("modelCheck", R"("strategy S = control: A<> P.G")")), "F");
    const std::string a = session.ask("modelCheck", R"("E<> P.G under S")");
    EXPECT_EQ(answer_status(a), "E") << a;
    EXPECT_EQ(answer_message(a), "Strategy 'S' does not exist") << a;
}

TEST(GameE2E, ALostGameSaysSoOnceAWonGamesStrategyIsHeld)
{
    e2e_session session("game_safety.xml");
    struct Step {
        const char* query;
        const char* status;
        const char* message;
    };
    // No strategy held: the lost game's answer says nothing; after a won
    // game its strategy is held, and a lost game then says it was lost.
    const Step steps[] = {{"control: A[] P.A", "F", ""},
                          {"control: A[] !P.Bad", "T", R"($v_gameInfoPlay\n)"},
                          {"control: A[] P.A", "F", R"($v_gameInfoCounterPlay\n)"}};
    for (const Step& step : steps) {
        const std::string a = session.ask("modelCheck", json_quote(step.query));
        EXPECT_EQ(answer_status(a), step.status) << step.query << ": " << a;
        EXPECT_NE(a.find(std::string("\"message\":\"") + step.message + "\""), std::string::npos)
            << step.query << ": " << a;
    }
}

TEST(GameE2E, WithoutStrategyGenerationTheVerdictComesAlone)
{
    e2e_session session("game_single_move.xml");
    EXPECT_EQ(session.ask("setOptions", R"("--generate-strategy -1")"), R"({"res":"ok","info":""})");
    const std::string a = session.ask("modelCheck", R"("control: A<> P.G")");
    EXPECT_EQ(answer_status(a), "T") << a;
    EXPECT_NE(a.find(R"("message":"")"), std::string::npos) << a;
}

TEST(GameE2E, QueriesUnderAWonStrategyFollowIt)
{
    e2e_session session("game_choice.xml");
    EXPECT_EQ(answer_status(session.ask("modelCheck", R"("strategy W = control: A<> P.G")")), "T");
    // Without the strategy the dead end is reachable; under it, never.
    EXPECT_EQ(answer_status(session.ask("modelCheck", R"("E<> P.D")")), "T");
    EXPECT_EQ(answer_status(session.ask("modelCheck", R"("E<> P.D under W")")), "F");
    EXPECT_EQ(answer_status(session.ask("modelCheck", R"("A<> P.G under W")")), "T");
}

TEST(GameE2E, TwoUntilQueriesInARowShareTheGameGraph)
{
    // The second and third queries start from the graph the first one built:
    // their goals are evaluated anew on the kept entries.
    e2e_session session("game_spoiled.xml");
    EXPECT_EQ(answer_status(session.ask("modelCheck", R"("control: A<> Late.G")")), "T");
    EXPECT_EQ(answer_status(session.ask("modelCheck", R"("control: A<> P.G")")), "F");
    EXPECT_EQ(answer_status(session.ask("modelCheck", R"("control: A[ !P.B U Late.G ]")")), "F");
    EXPECT_EQ(answer_status(session.ask("modelCheck", R"("control: A<> Late.G")")), "T");
}

// ---- interrupt ---------------------------------------------------------------------------

std::string fischer(int n)
{
    return std::regex_replace(read_file(model_path("fischer.xml")), std::regex("const int N = 4;"),
                              "const int N = " + std::to_string(n) + ";");
}

std::string answer(engine_process& engine)
{
    auto value = engine.read_value();
    return value ? *value : std::string("<no answer>");
}

bool isProgress(const std::string& a) { return a.rfind("{\"res\":\"prog\"", 0) == 0; }

/// The engine keeps exactly the strategy `name`, printable; then it quits cleanly.
void expectOnlyStrategyThenQuit(engine_process& engine, const std::string& name)
{
    engine.request("getStrategies");
    EXPECT_EQ(answer(engine), R"({"res":"ok","info":[")" + name + R"("]})");
    engine.request("getStrategyJson", name);
    EXPECT_EQ(answer(engine).rfind(R"({"res":"ok","info":"Initial state:\n)", 0), 0u);
    engine.request("quit");
    EXPECT_EQ(engine.wait_exit(), 0);
}

TEST(GameE2E, AnInterruptedGameAnswersIAndKeepsTheEarlierStrategy)
{
    auto engine = started_engine();
    engine->request("getSystemInfo");
    answer(*engine);
    engine->request("newXMLSystem3", fischer(7));
    ASSERT_EQ(answer(*engine).rfind("{\"res\":\"ok\"", 0), 0u);
    // Decided at once: the initial state is a goal state.
    engine->request("modelCheck", "strategy A = control: A<> true");
    std::string a = answer(*engine);
    while (isProgress(a)) {
        engine->request("continue");
        a = answer(*engine);
    }
    ASSERT_EQ(answer_status(a), "T") << a;

    engine->request("modelCheck", "strategy B = control: A[] not (P(1).cs && P(2).cs)");
    a = answer(*engine);
    ASSERT_TRUE(isProgress(a)) << a;
    engine->request("interrupt");
    a = answer(*engine);
    while (isProgress(a)) {
        engine->request("continue");
        a = answer(*engine);
    }
    // Never a verdict of a stopped game: in particular no "F".
    EXPECT_EQ(answer_status(a), "I") << a;
    expectOnlyStrategyThenQuit(*engine, "A");
}

// A check answers a report before it starts and one after it ends; an
// interrupt answered to the last one still makes the answer "I", and then the
// query's strategy must not be kept under its name (an earlier one stays).
TEST(GameE2E, AnInterruptAtTheLastReportKeepsNoStrategyOfThatQuery)
{
    auto engine = started_engine();
    engine->request("getSystemInfo");
    answer(*engine);
    engine->request("newXMLSystem3", read_file(model_path("game_single_move.xml")));
    ASSERT_EQ(answer(*engine).rfind("{\"res\":\"ok\"", 0), 0u);
    // Every report after the first is answered with an interrupt.
    auto check = [&](const std::string& query, bool interrupt) {
        engine->request("modelCheck", query);
        std::string a = answer(*engine);
        for (int reports = 1; isProgress(a); ++reports) {
            engine->request(interrupt && reports > 1 ? "interrupt" : "continue");
            a = answer(*engine);
        }
        return answer_status(a);
    };
    ASSERT_EQ(check("strategy S = control: A<> P.G", false), "T");
    EXPECT_EQ(check("strategy S = control: A<> P.G", true), "I");
    EXPECT_EQ(check("strategy R = control: A<> P.G", true), "I");
    expectOnlyStrategyThenQuit(*engine, "S");
}

// A named game on the diagram store carries out the additions it put off once
// the solve is over (the engine reports the game graph's size on standard
// error right then): an interrupt answered to a progress report after that
// line stops that work at once, with one answer, "I", and no strategy kept.
// Reports come once a second and the completion takes about as long, so a
// report falls inside it in most runs, not all: the game is played again, by
// a new engine, until one does.
TEST(GameE2E, AnInterruptWhileANamedStrategyIsCompletedIsAnsweredAtOnce)
{
    const std::filesystem::path err = std::filesystem::temp_directory_path() /
                                      ("velmor-settle-" + std::to_string(::getpid()) + ".txt");
    // Six plants, K = 1: the solve takes about two seconds, completing its strategy about one.
    std::string model = read_file(model_path("game_plants4.xml"));
    model = std::regex_replace(model, std::regex("const int N = 4; const int K = 2;"), "const int N = 6; const int K = 1;");
    bool tried = false;
    for (int attempt = 0; attempt < 6 && !tried; ++attempt) {
        engine_process engine(VELMOR_ENGINE_PATH, std::string(), {"VELMOR_REPORT_STATES=1"}, err.string());
        engine.read_line();
        engine.request("getSystemInfo");
        answer(engine);
        engine.request("setOptions", "--strategy-store 1");
        answer(engine);
        engine.request("newXMLSystem3", model);
        ASSERT_EQ(answer(engine).rfind("{\"res\":\"ok\"", 0), 0u);
        engine.request("modelCheck", "strategy S = control: A[] forall (i : id_t) !Plant(i).Broken");
        auto solved = [&] {
            std::ifstream in(err);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            return text.find("game entries") != std::string::npos;
        };
        std::optional<std::chrono::steady_clock::time_point> interrupted;
        std::string a = answer(engine);
        while (isProgress(a)) {
            if (!interrupted && solved()) {
                engine.request("interrupt");
                interrupted = std::chrono::steady_clock::now();
            } else {
                engine.request("continue");
            }
            a = answer(engine);
        }
        if (interrupted) {
            tried = true;
            const auto latency = std::chrono::steady_clock::now() - *interrupted;
            EXPECT_EQ(answer_status(a), "I") << a.substr(0, 200);
            // The rest of the work takes several times longer (sanitized builds run slower throughout).
            EXPECT_LT(latency, engine_process::default_timeout / 5);
            // The next answer is that of the next request: no half-built strategy, no second answer.
            engine.request("getStrategies");
            EXPECT_EQ(answer(engine), R"({"res":"ok","info":[]})");
        } else {
            EXPECT_EQ(answer_status(a), "T") << a.substr(0, 200);
        }
        engine.request("quit");
        EXPECT_EQ(engine.wait_exit(), 0);
        std::filesystem::remove(err);
    }
    EXPECT_TRUE(tried) << "no progress report came while the strategy was completed";
}


// ---- printed strategies do not depend on the heap's layout ----------------------------

// Where the binary lies changes where the heap puts things (by a few bytes);
// a strategy's text must not follow. Each row runs the engine from copies
// under names of other lengths and compares the printed strategies.
struct LayoutRow {
    const char* name;
    const char* model;
    const char* options;
    const char* query;
};

class StrategyText : public testing::TestWithParam<LayoutRow> {};

std::string printedStrategy(const std::string& program, const LayoutRow& row)
{
    engine_process engine(program);
    engine.read_line();
    engine.request("setOptions", row.options);
    engine.read_value();
    engine.request("newXMLSystem3", read_file(model_path(row.model)));
    engine.read_value();
    engine.request("modelCheck", std::string("strategy S = ") + row.query);
    engine.read_value();
    engine.request("getStrategyJson", "S");
    std::string printed = engine.read_value().value_or("<no answer>");
    engine.request("quit");
    engine.wait_exit();
    return printed;
}

TEST_P(StrategyText, IsTheSameWhereverTheBinaryLies)
{
    const LayoutRow& row = GetParam();
    const std::string first = printedStrategy(VELMOR_ENGINE_PATH, row);
    ASSERT_NE(first.find("take transition"), std::string::npos) << first;
    const std::filesystem::path dir = velmor::test::scratch_path("layout_" + std::string(row.name));
    std::filesystem::create_directories(dir);
    for (size_t length = 1; length <= 24; length += 2) {
        const std::filesystem::path copy = dir / std::string(length, 'v');
        std::filesystem::copy_file(VELMOR_ENGINE_PATH, copy, std::filesystem::copy_options::overwrite_existing);
        EXPECT_EQ(printedStrategy(copy.string(), row), first) << "engine at " << copy;
        std::filesystem::remove(copy);
    }
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, StrategyText,
    testing::Values(LayoutRow{"Diagrams", "game_many_moves.xml", "--strategy-store 1 --generate-strategy 1",
                              "control: A<> P.G"},
                    LayoutRow{"Federations", "game_plants4.xml", "--strategy-store 0 --generate-strategy 1",
                              "control: A<> fixed == N"}),
    velmor::test::RowName{});

}  // namespace
