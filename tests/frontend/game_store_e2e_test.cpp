// The hand-solved games through the engine binary under both strategy stores:
// federations (0) and clock difference diagrams (1) give the same verdict,
// print the same strategy zones and steer "getSuccessors" the same way.

#include "e2e_session.h"
#include "engine_process.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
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
/// region in another order, but never other zones.
std::string canonical(const std::string& answer)
{
    std::smatch m;
    if (!std::regex_search(answer, m, std::regex(R"x(^\{"res":"ok","info":"((?:[^"\\]|\\.)*)"\}$)x")))
        return "<not a printed strategy: " + answer.substr(0, 300) + ">";
    const std::string printed = m[1];
    static const std::regex stateHead(R"x(^State: (\( [^)]* \)) (.*)$)x");
    static const std::regex move(R"x(^(When you are in |While you are in\\t)(.*)(, take transition .*|, wait\.)$)x");
    std::vector<std::string> lines;
    std::string state;
    size_t from = 0;
    while (from < printed.size()) {
        size_t to = printed.find("\\n", from);
        if (to == std::string::npos) to = printed.size();
        std::string line = printed.substr(from, to - from);
        from = to + 2;
        if (std::regex_match(line, m, stateHead)) {
            state = m[1];
            line = m[2];
        }
        if (std::regex_match(line, m, move)) line = m[1].str() + sortedZone(m[2]) + m[3].str();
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
Outcome play(const char* model, const char* query, int store)
{
    e2e_session session(model);
    EXPECT_EQ(session.ask("setOptions", "\"--strategy-store " + std::to_string(store) + "\""),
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
    EXPECT_EQ(diagrams.strategy, federations.strategy);
    EXPECT_EQ(diagrams.moves, federations.moves);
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
                    StoreRow{"OnlyTheWinningMove", "game_choice.xml", "control: A<> P.G"}),
    velmor::test::RowName{});

}  // namespace
