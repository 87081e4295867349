// The hand-solved games through the engine binary under both strategy stores:
// federations (0) and clock difference diagrams (1) give the same verdict,
// print the same strategy zones and steer "getSuccessors" the same way.

#include "e2e_session.h"
#include "engine_process.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using velmor::test::e2e_session;
using velmor::test::successor_summary;
using velmor::test::value_of;
using velmor::test::values_of;
using velmor::test::answer_status;

namespace {

/// `zone` with its disjuncts ("(..) || (..)") sorted.
std::string sortedZone(const std::string& zone)
{
    std::vector<std::string> parts;
    for (size_t from = 0;;) {
        const size_t to = zone.find(" || ", from);
        parts.push_back(zone.substr(from, to - from));
        if (to == std::string::npos) break;
        from = to + 4;
    }
    std::sort(parts.begin(), parts.end());
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : " || ") + p;
    return out;
}

/// The printed strategy as sorted lines "state: move", each zone with its
/// disjuncts sorted: a store may list states, moves and the zones of one
/// region in another order, but never other zones. Plain string search, not
/// std::regex, whose matcher recurses per character and overflows the stack
/// on the long answers of games with many moves.
std::string canonical(const std::string& answer)
{
    const std::string head = R"({"res":"ok","info":")";
    const std::string tail = R"("})";
    if (answer.size() < head.size() + tail.size() || answer.compare(0, head.size(), head) != 0 ||
        answer.compare(answer.size() - tail.size(), tail.size(), tail) != 0)
        return "<not a printed strategy: " + answer.substr(0, 300) + ">";
    const std::string printed = answer.substr(head.size(), answer.size() - head.size() - tail.size());
    const std::string when = "When you are in ";
    const std::string whilst = "While you are in\\t";
    std::vector<std::string> lines;
    std::string state;
    size_t from = 0;
    while (from < printed.size()) {
        size_t to = printed.find("\\n", from);
        if (to == std::string::npos) to = printed.size();
        std::string line = printed.substr(from, to - from);
        from = to + 2;
        if (line.rfind("State: ( ", 0) == 0) {
            const size_t close = line.find(')', 9);
            if (close != std::string::npos && close + 1 < line.size() && line[close - 1] == ' ' &&
                line[close + 1] == ' ') {
                state = line.substr(7, close - 6);
                line = line.substr(close + 2);
            }
        }
        const size_t lead = line.rfind(when, 0) == 0 ? when.size() : line.rfind(whilst, 0) == 0 ? whilst.size() : 0;
        size_t end = line.rfind(", take transition ");
        if (end == std::string::npos && line.size() >= 7 && line.compare(line.size() - 7, 7, ", wait.") == 0)
            end = line.size() - 7;
        if (lead != 0 && end != std::string::npos && end >= lead)
            line = line.substr(0, lead) + sortedZone(line.substr(lead, end - lead)) + line.substr(end);
        if (!line.empty()) lines.push_back(state + ": " + line);
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

struct Outcome {
    std::string verdict;
    std::string strategy;
    std::vector<std::vector<std::string>> moves;  // per state visited under the strategy
};

/// Plays the game under `store` and, when it is won, walks the states the
/// zone strategy offers (breadth first, a few levels) recording the moves.
Outcome play(const char* model, const char* query, int store, const std::string& options = "")
{
    e2e_session session(model);
    EXPECT_EQ(session.ask("setOptions", "\"--strategy-store " + std::to_string(store) + options + "\""),
              R"({"res":"ok","info":""})");
    Outcome out;
    out.verdict = answer_status(session.ask("modelCheck", "\"strategy S = " + std::string(query) + "\""));
    out.strategy = canonical(session.ask("getStrategyJson", "\"S\""));
    if (out.verdict != "T") return out;
    EXPECT_EQ(session.ask("setZoneStrategy", "\"S\""), R"({"res":"ok","info":""})");
    std::vector<std::string> level{value_of(session.ask("getInitialStateSymbolic"), "info")};
    for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
        std::vector<std::string> next;
        for (const auto& state : level) {
            const std::string answer = session.ask("getSuccessors", state);
            out.moves.push_back(successor_summary(answer));
            for (const auto& dest : values_of(answer, "dest"))
                if (dest != "null") next.push_back(dest);
        }
        level = std::move(next);
    }
    return out;
}

struct StoreRow {
    const char* name;
    const char* model;
    const char* query;
};

class BothStores : public testing::TestWithParam<StoreRow> {};

TEST_P(BothStores, GiveTheSameVerdictStrategyAndMoves)
{
    const StoreRow& row = GetParam();
    const Outcome federations = play(row.model, row.query, 0);
    const Outcome diagrams = play(row.model, row.query, 1);
    EXPECT_EQ(diagrams.verdict, federations.verdict);
    EXPECT_EQ(diagrams.moves, federations.moves);
    // Coarse zones hold valuations no run reaches, and the two stores may
    // cut those into different parts; on location-based bounds both print
    // the strategy alike, word for word.
    const std::string fine = " --extrapolation 3";
    EXPECT_EQ(play(row.model, row.query, 1, fine).strategy, play(row.model, row.query, 0, fine).strategy);
    if (federations.verdict == "T") {
        EXPECT_NE(federations.strategy.find("you are in"), std::string::npos) << federations.strategy;
        EXPECT_FALSE(federations.moves.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    HandSolved, BothStores,
    testing::Values(StoreRow{"OneControllableMove", "game_single_move.xml", "control: A<> P.G"},
                    StoreRow{"UncontrollableMoveSpoilsIt", "game_spoiled.xml", "control: A<> P.G"},
                    StoreRow{"UncontrollableMoveComesTooLate", "game_spoiled.xml", "control: A<> Late.G"},
                    StoreRow{"ForcedFromAnUrgentLocation", "game_forced.xml", "control: A<> P.G"},
                    StoreRow{"ForcedAtTheInvariantBorder", "game_forced.xml", "control: A<> Q.G"},
                    StoreRow{"SelfLoopUntilTheWayOpens", "game_loop.xml", "control: A<> P.G"},
                    StoreRow{"UntilWithinABound", "game_loop.xml", "control: A[ y <= 4 U P.G ]"},
                    StoreRow{"SafetyByEscaping", "game_safety.xml", "control: A[] !P.Bad"},
                    StoreRow{"WeakUntilReachingSafe", "game_safety.xml", "control: A[ !P.Bad W P.Safe ]"},
                    StoreRow{"SafetyLost", "game_safety.xml", "control: A[] P.A"},
                    StoreRow{"OnlyTheWinningMove", "game_choice.xml", "control: A<> P.G"},
                    StoreRow{"ThirtyTwoMovesAtPointsOfOneClock", "game_many_moves.xml", "control: A<> P.G"}),
    velmor::test::RowName{});

/// The game of game_many_moves.xml with n moves, guarded x == 1, 3, ..., 2n - 1.
std::string manyMoves(int n)
{
    std::string xml = "<nta><declaration>clock x;</declaration><template><name>P</name>"
                      "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= " +
                      std::to_string(2 * n - 1) +
                      "</label></location><location id=\"g\"><name>G</name></location><init ref=\"a\"/>";
    for (int c = 1; c < 2 * n; c += 2)
        xml += "<transition><source ref=\"a\"/><target ref=\"g\"/><label kind=\"guard\">x == " + std::to_string(c) +
               "</label></transition>";
    return xml + "</template><system>system P;</system></nta>";
}

// The region of all moves is one node of 401 intervals of x under the diagram
// store; both stores answer at once and print the same strategy.
TEST(BothStores, AgreeOnTwoHundredMovesAtPointsOfOneClock)
{
    std::string printed[2];
    for (const int store : {0, 1}) {
        auto engine = velmor::test::started_engine();
        auto ask = [&](const std::string& cmd, const std::string& args) {
            engine->request(cmd, args);
            return engine->read_value().value_or("<no answer>");
        };
        const std::string loaded = ask("newXMLSystem3", manyMoves(200));
        ASSERT_EQ(loaded.rfind("{\"res\":\"ok\"", 0), 0u) << loaded.substr(0, 300);
        EXPECT_EQ(ask("setOptions", "--strategy-store " + std::to_string(store)), R"({"res":"ok","info":""})");
        EXPECT_EQ(answer_status(ask("modelCheck", "strategy S = control: A<> P.G")), "T") << "store " << store;
        printed[store] = canonical(ask("getStrategyJson", "S"));
        EXPECT_NE(printed[store].find("x==399), take transition"), std::string::npos) << printed[store].substr(0, 300);
        engine->request("quit");
        engine->wait_exit();
    }
    EXPECT_EQ(printed[1], printed[0]);
}

}  // namespace
