// Printed strategies of the two strategy stores compared by meaning: the
// diagram store may print a region in other zones than the federation store,
// but for every location vector and every move the printed zones must cover
// the same clock valuations. Each printed zone is read back into a DBM over
// the model's clocks; the two sides' federations must include each other.
// Games: generated ones over two and three clocks, and the repair game of
// the benchmarks (several plants, one controller) for two to four plants.

#include "e2e_session.h"
#include "engine_process.h"
#include "region_game_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "zones/federation.h"

using velmor::test::answer_status;
using velmor::test::json_quote;
using velmor::test::store_engine;

namespace {

/// The clock names of a "newXMLSystem3" answer, in index order (0 the reference).
std::vector<std::string> clocksOf(const std::string& answer)
{
    // Reads the quoted names straight after the opening bracket and stops at the first character
    // that is neither a quote nor the comma between names, so an empty list gives no names. An
    // answer without the key gives no names either; the test below catches that by asking for at
    // least two.
    std::vector<std::string> names;
    const std::string key = "\"clocks\":[";
    size_t at = answer.find(key);
    if (at == std::string::npos) return names;
    at += key.size();
    while (at < answer.size() && answer[at] == '"') {
        const size_t end = answer.find('"', at + 1);
        names.push_back(answer.substr(at + 1, end - at - 1));
        at = end + 1;
        if (at < answer.size() && answer[at] == ',') ++at;
    }
    return names;
}

/// Printed strategies read back: (state, move) -> the valuations printed for it.
using Meaning = std::map<std::pair<std::string, std::string>, dbm::fed_t>;

// Accepts an optional leading minus followed by digits only. The empty string and a lone "-" are
// refused, so std::stoi in addAtom gets at least one digit to read.
bool isNumber(const std::string& s)
{
    if (s.empty()) return false;
    for (size_t k = (s[0] == '-' ? 1 : 0); k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9') return false;
    return s != "-";
}

/// Adds one printed atom ("x<=3", "2<x", "x-y==1", "x<y", "true") to zone;
/// false when it is not understood.
bool addAtom(dbm::dbm_t& zone, const std::string& atom, const std::map<std::string, dbm::cindex_t>& clocks)
{
    if (atom == "true") return true;
    // The search stops at the first '<' or '=', whichever comes first. An atom written with '>'
    // does not pass: "x>3" has neither character, and "x>=3" leaves "x>" as the left side, which
    // is looked up as a clock name.
    size_t at = atom.find_first_of("<=");
    if (at == std::string::npos || at == 0) return false;
    // Two characters are taken first and cut back to "<" when they are not a whole operator. In
    // "2<x" they are "<x", so op becomes "<" and the right side is read from just behind it as
    // "x".
    std::string op = atom.substr(at, 2);
    if (op != "<=" && op != "==") op = "<";
    const std::string lhs = atom.substr(0, at);
    const std::string rhs = atom.substr(at + op.size());
    // lhs - rhs op 0 as (i, j, constant): x_i - x_j op constant.
    auto clock = [&](const std::string& name, dbm::cindex_t& index) {
        const auto found = clocks.find(name);
        if (found == clocks.end()) return false;
        index = found->second;
        return true;
    };
    // Index 0 is the reference clock, so an index left untouched stands for the constant zero. A
    // bound on a single clock, such as "x<=3", then becomes x - 0 <= 3 without a case of its own.
    dbm::cindex_t i = 0, j = 0;
    int32_t constant = 0;
    if (isNumber(rhs)) {
        constant = std::stoi(rhs);
        // A minus on the left splits a difference: "x-y==1" gives i for x, j for y and the
        // constant 1. Both names must be known clocks, otherwise the atom is refused.
        const size_t minus = lhs.find('-');
        if (minus == std::string::npos) {
            if (!clock(lhs, i)) return false;
        } else if (!clock(lhs.substr(0, minus), i) || !clock(lhs.substr(minus + 1), j)) {
            return false;
        }
    } else if (isNumber(lhs)) {  // c op x: 0 - x op -c
        // A lower bound is turned round to fit the form x_i - x_j: "2<x" becomes 0 - x < -2, with
        // i left at the reference and the constant negated.
        constant = -std::stoi(lhs);
        if (!clock(rhs, j)) return false;
    } else if (!clock(lhs, i) || !clock(rhs, j)) {
        return false;
    }
    const bool strict = op == "<";
    zone.constrain(i, j, strict ? dbm::dbm_bound_ls(constant) : dbm::dbm_bound_le(constant));
    // Equality needs both directions. For "x-y==1" the line above sets x - y <= 1, and this one
    // adds y - x <= -1; without it the atom would be read as a mere upper bound.
    if (op == "==") zone.constrain(j, i, dbm::dbm_bound_le(-constant));
    return true;
}

/// The zones of a printed region "(a && b) || (c)", or an error text.
std::string readRegion(const std::string& text, const std::map<std::string, dbm::cindex_t>& clocks,
                       dbm::cindex_t dim, dbm::fed_t& out)
{
    // Each pass reads one disjunct and joins it to out, which is added to and not cleared first.
    // Empty text runs no pass and leaves out as it was, without an error.
    for (size_t from = 0; from < text.size();) {
        size_t to = text.find(" || ", from);
        if (to == std::string::npos) to = text.size();
        std::string zoneText = text.substr(from, to - from);
        from = to == text.size() ? to : to + 4;
        // Only one outer pair of brackets is removed, and only when both are there, so a zone
        // printed without brackets is read as well.
        if (zoneText.size() >= 2 && zoneText.front() == '(' && zoneText.back() == ')')
            zoneText = zoneText.substr(1, zoneText.size() - 2);
        // The zone starts with no bounds beyond those of setInit, and each atom narrows it. That
        // is why addAtom can leave the zone alone for "true".
        dbm::dbm_t zone(dim);
        zone.setInit();
        // The test is <= so that empty zone text still yields one empty atom, which addAtom
        // refuses, instead of passing as a zone without bounds. After the last atom, a lies four
        // past the end and the loop stops.
        for (size_t a = 0; a <= zoneText.size();) {
            size_t b = zoneText.find(" && ", a);
            if (b == std::string::npos) b = zoneText.size();
            if (!addAtom(zone, zoneText.substr(a, b - a), clocks)) return "atom not understood: " + zoneText;
            a = b + 4;
        }
        // Atoms that contradict each other are reported here. Joined to the region, an empty zone
        // would add nothing, and the comparison of the two stores could not notice it.
        if (zone.isEmpty()) return "empty zone printed: " + zoneText;
        out |= zone;
    }
    return "";
}

/// The printed strategy of a "getStrategyJson" answer read back, or an error text.
std::string readStrategy(const std::string& answer, const std::vector<std::string>& clockNames, Meaning& out)
{
    const std::string head = R"({"res":"ok","info":")";
    if (answer.rfind(head, 0) != 0 || answer.size() < head.size() + 2) return "no printed strategy: " + answer;
    // The two characters cut off at the end are the closing quote and brace. Unescaping must come
    // before the split into lines, since the answer carries its line breaks as escapes and
    // std::getline needs real ones.
    const std::string printed = velmor::test::regions::json_unescape(answer.substr(head.size(), answer.size() - head.size() - 2));
    std::map<std::string, dbm::cindex_t> clocks;
    // A clock's place in the list is its index in the DBM. The list includes the reference at 0,
    // so its size is already the dimension and nothing is added for the reference.
    for (size_t k = 0; k < clockNames.size(); ++k) clocks[clockNames[k]] = static_cast<dbm::cindex_t>(k);
    const auto dim = static_cast<dbm::cindex_t>(clockNames.size());
    const std::string when = "When you are in ", whilst = "While you are in";
    std::istringstream lines(printed);
    std::string line, state;
    bool transition = false;  // the move read last takes a transition, whose text may go on
    std::string moveKey, regionText;
    // Stores the move read last, under the state read last. It has to wait until the next move,
    // the next state or the end of the text, because a transition's text may run over several
    // lines and all of it belongs to the key. It must also run before state is overwritten.
    auto finish = [&]() -> std::string {
        if (moveKey.empty()) return "";
        dbm::fed_t region(dim);
        const std::string error = readRegion(regionText, clocks, dim, region);
        if (!error.empty()) return error;
        // emplace keeps an entry that is already there, so a move printed several times for one
        // state gathers the union of its zones. Two stores that spread the same region over
        // different lines therefore still compare equal.
        auto [it, fresh] = out.emplace(std::make_pair(state, moveKey), dbm::fed_t(dim));
        (void)fresh;
        it->second |= region;
        moveKey.clear();
        return "";
    };
    bool started = false;
    while (std::getline(lines, line)) {
        if (line.rfind("State: ", 0) == 0) {
            if (std::string e = finish(); !e.empty()) return e;
            started = true;
            // The first move may stand on the same line as its state. A phrase that is not found
            // gives npos, the largest value, so min picks the phrase that is present; when both
            // are missing, the whole rest of the line is the state and no move is read from it.
            size_t at = std::min(line.find(when), line.find(whilst));
            state = line.substr(7, at == std::string::npos ? std::string::npos : at - 7);
            line = at == std::string::npos ? "" : line.substr(at);
        }
        // Text before the first "State: " line belongs to no state and is skipped.
        if (!started) continue;
        if (line.rfind(when, 0) == 0 || line.rfind(whilst, 0) == 0) {
            if (std::string e = finish(); !e.empty()) return e;
            // "While you are in" is followed by a tab or a blank.
            const size_t from = line.rfind(when, 0) == 0 ? when.size() : whilst.size() + 1;
            // The last occurrence is taken, so the zone text ends right before the move itself.
            // The 18 used below is the length of this phrase, just as 7 is the length of ",
            // wait."; a change to either text must change its number too.
            const size_t take = line.rfind(", take transition ");
            const bool waits = line.size() >= 7 && line.compare(line.size() - 7, 7, ", wait.") == 0;
            if (take == std::string::npos && !waits) return "move not understood: " + line;
            const size_t end = waits ? line.size() - 7 : take;
            regionText = line.substr(from, end - from);
            moveKey = waits ? std::string("wait") : line.substr(take + 18);
            // Lines that follow a wait are dropped, while those that follow a transition extend
            // its key. Two transitions that differ only in a later line thus stay two moves.
            transition = !waits;
        } else if (!line.empty() && transition && !moveKey.empty()) {
            moveKey += "\n" + line;
        }
    }
    // No further line follows the last move to trigger its storing, so it is stored here, and an
    // error in its region still reaches the caller.
    return finish();
}

// Tests equality as inclusion both ways: a minus b and b minus a must both be empty. How either
// side is cut into zones does not matter: x<=2 together with 2<x && x<=5 equals x<=5. The
// subtraction works on copies because it changes its left operand.
bool sameSet(const dbm::fed_t& a, const dbm::fed_t& b)
{
    dbm::fed_t ab = a, ba = b;
    ab -= b;
    ba -= a;
    return ab.isEmpty() && ba.isEmpty();
}

/// Every (state, move) of a in b with the same valuations, and none more in b.
std::string compareMeaning(const Meaning& a, const Meaning& b)
{
    for (const auto& [key, region] : a) {
        const auto found = b.find(key);
        if (found == b.end()) return "only the federation store prints " + key.first + " / " + key.second;
        if (!sameSet(region, found->second))
            return "other valuations for " + key.first + " / " + key.second;
    }
    // Regions of shared keys were compared in the loop above, so this pass only looks for keys
    // that a lacks.
    for (const auto& [key, region] : b)
        if (a.find(key) == a.end()) return "only the diagram store prints " + key.first + " / " + key.second;
    return "";
}

// One model and the queries asked of it. The name serves only to identify the case in failure
// messages.
struct Case {
    std::string name;
    std::string model;
    std::vector<std::string> queries;
};

/// A game over `clocks` clocks drawn from seed: locations A, B, C, Goal and
/// Bad, guards on one clock or a difference, resets and controllability at random.
Case generatedGame(uint64_t seed, int clocks)
{
    // All choices are drawn in turn from this one generator, so adding, dropping or moving a draw
    // changes the rest of the game for every seed, and with it the counts the test asks for at its
    // end.
    std::mt19937_64 random(seed);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<uint64_t>(n)); };
    const char* const names[] = {"A", "B", "C", "Goal", "Bad"};
    const char* const clockNames[] = {"x", "y", "z"};
    const char* const ops[] = {"&lt;", "&lt;=", "==", "&gt;=", "&gt;"};
    // Picks among the first `clocks` names; the array holds three, so `clocks` must lie between 1
    // and 3.
    auto clock = [&] { return std::string(clockNames[below(clocks)]); };
    std::ostringstream xml;
    xml << "<nta><declaration>clock x";
    for (int c = 1; c < clocks; ++c) xml << ", " << clockNames[c];
    xml << ";</declaration><template><name>P</name>";
    for (int l = 0; l < 5; ++l) {
        xml << "<location id=\"l" << l << "\"><name>" << names[l] << "</name>";
        // Only A, B and C may get an invariant, each with one chance in three and a bound from 2
        // to 5. For Goal and Bad the first condition fails, so no number is drawn.
        if (l < 3 && below(3) == 0) xml << "<label kind=\"invariant\">" << clock() << " &lt;= " << 2 + below(4) << "</label>";
        xml << "</location>";
    }
    xml << "<init ref=\"l0\"/>";
    for (int source = 0; source < 3; ++source) {
        // A, B and C get one to three edges each, to any of the five locations, their own
        // included. Goal and Bad get none, so a run that enters either stays there.
        for (int k = 1 + below(3); k > 0; --k) {
            const int target = below(5);
            std::string guard = clock();
            if (clocks > 1 && below(3) == 0) {
                // The second clock may come out the same as the first; the guard then stays on one
                // clock, which avoids a difference such as "x - x".
                const std::string other = clock();
                if (other != guard) guard += " - " + other;
            }
            guard += std::string(" ") + ops[below(5)] + " " + std::to_string(below(5));
            // Two draws in five make the edge uncontrollable, that is, a move of the opponent.
            xml << "<transition" << (below(5) < 2 ? " controllable=\"false\"" : "") << "><source ref=\"l" << source
                << "\"/><target ref=\"l" << target << "\"/><label kind=\"guard\">" << guard << "</label>";
            if (below(2) == 0) xml << "<label kind=\"assignment\">" << clock() << " = 0</label>";
            xml << "</transition>";
        }
    }
    xml << "</template><system>system P;</system></nta>";
    return {"seed " + std::to_string(seed) + ", " + std::to_string(clocks) + " clocks", xml.str(),
            {"control: A<> P.Goal", "control: A[] !P.Bad"}};
}

/// The repair game of the benchmarks with n plants.
Case repairGame(int n)
{
    // With K = 2 a plant raises its alarm when x is between 2 and 4, and x then restarts to
    // measure the time since the alarm. It may break once x > 2n, while each repair keeps the
    // controller busy for exactly 2. With three plants in alarm at once, repairs can start after
    // 0, 2 and 4, all before 6. A repaired plant stays in Done, so fixed counts each plant once.
    std::ostringstream xml;
    xml << "<nta><declaration>const int N = " << n << "; const int K = 2; typedef int[0, N - 1] id_t;"
        << "chan fix[N]; int fixed;</declaration>"
        << "<template><name>Plant</name><parameter>const id_t id</parameter><declaration>clock x;</declaration>"
        << "<location id=\"o\"><name>Ok</name><label kind=\"invariant\">x &lt;= 2 * K</label></location>"
        << "<location id=\"a\"><name>Alarm</name></location><location id=\"b\"><name>Broken</name></location>"
        << "<location id=\"d\"><name>Done</name></location><init ref=\"o\"/>"
        << "<transition controllable=\"false\"><source ref=\"o\"/><target ref=\"a\"/><label kind=\"guard\">x &gt;= K"
        << "</label><label kind=\"assignment\">x = 0</label></transition>"
        << "<transition controllable=\"false\"><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">"
        << "x &gt; N * K</label></transition>"
        << "<transition><source ref=\"a\"/><target ref=\"d\"/><label kind=\"synchronisation\">fix[id]?</label>"
        << "<label kind=\"assignment\">fixed++</label></transition></template>"
        << "<template><name>Ctrl</name><declaration>clock y;</declaration>"
        << "<location id=\"i\"><name>Idle</name></location>"
        << "<location id=\"w\"><name>Busy</name><label kind=\"invariant\">y &lt;= K</label></location>"
        << "<init ref=\"i\"/><transition><source ref=\"i\"/><target ref=\"w\"/><label kind=\"select\">i : id_t</label>"
        << "<label kind=\"synchronisation\">fix[i]!</label><label kind=\"assignment\">y = 0</label></transition>"
        << "<transition><source ref=\"w\"/><target ref=\"i\"/><label kind=\"guard\">y &gt;= K</label></transition>"
        << "</template><system>system Plant, Ctrl;</system></nta>";
    return {"repair game, " + std::to_string(n) + " plants", xml.str(),
            {"control: A<> fixed == N", "control: A[] forall (i : id_t) !Plant(i).Broken"}};
}

TEST(StoreMeaning, DiagramStorePrintsTheValuationsOfTheFederationStore)
{
    std::vector<Case> cases;
    // Odd seeds give three clocks and even seeds two, so the 40 games split evenly.
    for (uint64_t seed = 1; seed <= 40; ++seed) cases.push_back(generatedGame(seed, 2 + static_cast<int>(seed % 2)));
    for (int n = 2; n <= 4; ++n) cases.push_back(repairGame(n));
    // Each store has one engine that serves all cases, so every model is loaded into both before
    // its queries are asked.
    store_engine federations(0), diagrams(1);
    int compared = 0, moves = 0;
    for (const Case& c : cases) {
        std::vector<std::string> clocks;
        for (store_engine* engine : {&federations, &diagrams}) {
            const std::string loaded = engine->ask("newXMLSystem3", json_quote(c.model));
            ASSERT_EQ(loaded.rfind("{\"res\":\"ok\"", 0), 0u) << c.name << ": " << loaded.substr(0, 300);
            // Both engines load the same model, and the names from the second answer are used to
            // read the strategies of both sides.
            clocks = clocksOf(loaded);
        }
        ASSERT_GE(clocks.size(), 2u) << c.name;
        for (const std::string& query : c.queries) {
            Meaning read[2];
            std::string verdict[2];
            int side = 0;
            for (store_engine* engine : {&federations, &diagrams}) {
                // The query is asked under the name S so that getStrategyJson can fetch the
                // strategy by that name. It is fetched only for a won game.
                verdict[side] = answer_status(engine->ask("modelCheck", json_quote("strategy S = " + query)));
                if (verdict[side] == "T") {
                    const std::string error = readStrategy(engine->ask("getStrategyJson", "\"S\""), clocks, read[side]);
                    ASSERT_EQ(error, "") << c.name << ", " << query << ", store " << side;
                }
                ++side;
            }
            // The verdicts must agree before the meanings are compared: had one side lost, its map
            // would be empty and every move of the other would be reported as missing.
            ASSERT_EQ(verdict[1], verdict[0]) << c.name << ", " << query;
            if (verdict[0] != "T") continue;
            EXPECT_EQ(compareMeaning(read[0], read[1]), "") << c.name << ", " << query << "\n" << c.model;
            ++compared;
            // Counts pairs of state and move on the federation side; a pair printed on several
            // lines counts once.
            moves += static_cast<int>(read[0].size());
        }
    }
    std::cout << "[ meaning  ] " << compared << " won games, " << moves << " printed moves compared\n";
    // The generated games must give the comparison something to do.
    EXPECT_GE(compared, 20);
    // The 43 cases with two queries each give at most 86 won games. Without these lower bounds the
    // test would also pass if both stores lost every game and nothing was compared.
    EXPECT_GE(moves, 200);
}

}  // namespace
