// "modelCheck" and "modelCheckState" through the engine binary, on models of our own.

#include "e2e_session.h"
#include "engine_process.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

using velmor::test::engine_process;
using velmor::test::started_engine;
using velmor::test::model_path;
using velmor::test::read_file;

namespace {

std::string answer(engine_process& engine)
{
    auto value = engine.read_value();
    return value ? *value : std::string("<no answer>");
}

void load(engine_process& engine, const std::string& xml)
{
    engine.request("newXMLSystem3", xml);
    const std::string a = answer(engine);
    ASSERT_NE(a.find("\"res\":\"ok\""), std::string::npos) << a;
    ASSERT_EQ(a.find("\"error\""), std::string::npos) << a;
}

std::string check(engine_process& engine, const std::string& query)
{
    engine.request("modelCheck", query);
    return answer(engine);
}

std::string status(const std::string& a)
{
    std::smatch m;
    if (std::regex_search(a, m, std::regex(R"x("status":"([A-Z])")x"))) return m[1];
    return "<none: " + a + ">";
}

std::string field(const std::string& a, const std::string& key)
{
    std::smatch m;
    if (std::regex_search(a, m, std::regex("\"" + key + "\":\"([^\"]*)\""))) return m[1];
    return "<none>";
}

/// The balanced JSON value (object or array) that starts at `at`.
std::string balanced(const std::string& text, size_t at)
{
    int depth = 0;
    for (size_t i = at; i < text.size(); ++i) {
        if (text[i] == '{' || text[i] == '[') ++depth;
        if (text[i] == '}' || text[i] == ']') {
            if (--depth == 0) return text.substr(at, i - at + 1);
        }
    }
    return {};
}

/// The "state" and "trans" values of every step of the answer's trace.
std::vector<std::pair<std::string, std::string>> steps(const std::string& a)
{
    std::vector<std::pair<std::string, std::string>> result;
    size_t at = a.find("\"trace\":[");
    if (at == std::string::npos) return result;
    const std::string trace = balanced(a, at + 8);
    size_t p = 0;
    while ((p = trace.find("{\"trans\":", p)) != std::string::npos) {
        const std::string trans = balanced(trace, p + 9);
        const size_t s = trace.find("\"state\":", p) + 8;
        const std::string state = balanced(trace, s);
        result.emplace_back(trans, state);
        p = s + state.size();
    }
    return result;
}

std::string fischer(int n, bool waits = true)
{
    std::string xml = read_file(model_path("fischer.xml"));
    if (!waits) xml = std::regex_replace(xml, std::regex("x &gt; k &amp;&amp; id == pid"), "id == pid");
    xml = std::regex_replace(xml, std::regex("const int N = 4;"), "const int N = " + std::to_string(n) + ";");
    return xml;
}

const char* mutex = "A[] forall (i:pid_t) forall (j:pid_t) P(i).cs && P(j).cs imply i == j";

/// The same property written out pair by pair over P(1) .. P(n).
std::string mutexPairs(int n)
{
    std::string text;
    for (int i = 1; i <= n; ++i)
        for (int j = i + 1; j <= n; ++j)
            text += (text.empty() ? "A[] " : " && ") + ("!(P(" + std::to_string(i) + ").cs && P(" +
                                                       std::to_string(j) + ").cs)");
    return text;
}

}  // namespace

TEST(ModelCheckE2E, ATraceFollowsTheZoneOfAStepThatSplitsInTwo)
{
    // L's move gives two zones, x < 2 and x > 3: each target lies in one of them.
    auto engine = started_engine();
    load(*engine, read_file(model_path("priority_split.xml")));
    engine->request("setOptions", "--diagnostic 0");
    answer(*engine);
    struct Row {
        const char* query;
        const char* bound;  // of x in the last state of the trace
    };
    const Row rows[] = {{"E<> L.B && x < 2", R"({"i":1,"j":0,"b":5})"}, {"E<> L.B && x > 3", R"({"i":0,"j":1,"b":-5})"}};
    for (const Row& row : rows) {
        const std::string a = check(*engine, row.query);
        ASSERT_EQ(status(a), "T") << row.query << ": " << a;
        const auto trace = steps(a);
        ASSERT_EQ(trace.size(), 2u) << row.query << ": " << a;
        EXPECT_NE(trace.back().second.find("\"locs\":[1,0]"), std::string::npos) << row.query << ": " << a;
        EXPECT_NE(trace.back().second.find(row.bound), std::string::npos) << row.query << ": " << a;
    }
}

TEST(ModelCheckE2E, ReachabilityWithSomeTraceReplaysThroughGetSuccessors)
{
    auto engine = started_engine();
    load(*engine, fischer(3));
    engine->request("setOptions", "--diagnostic 0");
    answer(*engine);
    const std::string a = check(*engine, "E<> P(2).cs");
    EXPECT_EQ(status(a), "T");
    EXPECT_NE(a.find("\"cyclelen\":0"), std::string::npos) << a;
    const auto trace = steps(a);
    ASSERT_GE(trace.size(), 4u) << a;
    // Every step of the trace is one of the successors of the state before it.
    for (size_t i = 0; i + 1 < trace.size(); ++i) {
        engine->send("{\"cmd\":\"getSuccessors\",\"args\":" + trace[i].second + "}\n");
        const std::string succ = answer(*engine);
        EXPECT_NE(succ.find("\"trans\":" + trace[i + 1].first), std::string::npos) << "step " << i << ": " << succ;
    }
    EXPECT_NE(trace.back().second.find("\"locs\":[0,3,0]"), std::string::npos) << trace.back().second;
}

TEST(ModelCheckE2E, VerdictsWithoutTraces)
{
    auto engine = started_engine();
    load(*engine, fischer(3));
    struct Row {
        const char* query;
        const char* letter;
    };
    const Row rows[] = {
        {"E<> P(1).cs && P(2).cs", "F"},
        {"E<> P(1).cs", "T"},
        {mutex, "T"},
        {"A[] not deadlock", "T"},
        {"A[] id == 0", "F"},
        {"E<> P(1).wait && P(2).wait && P(3).wait", "T"},
    };
    for (const Row& row : rows) {
        const std::string a = check(*engine, row.query);
        EXPECT_EQ(status(a), row.letter) << row.query << ": " << a;
        EXPECT_NE(a.find("\"cyclelen\":-1,\"trace\":null"), std::string::npos) << a;
    }
}

TEST(ModelCheckE2E, SafetyViolationCarriesItsTrace)
{
    auto engine = started_engine();
    load(*engine, fischer(2));
    engine->request("setOptions", "--diagnostic 0");
    answer(*engine);
    const std::string a = check(*engine, "A[] not P(1).cs");
    EXPECT_EQ(status(a), "F");
    const auto trace = steps(a);
    ASSERT_FALSE(trace.empty()) << a;
    EXPECT_NE(trace.back().second.find("\"locs\":[3,"), std::string::npos) << a;
}

TEST(ModelCheckE2E, DeadlockOnADeadlockingModelWithTrace)
{
    auto engine = started_engine();
    load(*engine, read_file(model_path("deadlock_chain.xml")));
    engine->request("setOptions", "--diagnostic 0");
    answer(*engine);
    const std::string a = check(*engine, "A[] not deadlock");
    EXPECT_EQ(status(a), "F") << a;
    const auto trace = steps(a);
    ASSERT_FALSE(trace.empty()) << a;
    EXPECT_NE(trace.back().second.find("\"locs\":[2]"), std::string::npos) << a;
    EXPECT_EQ(status(check(*engine, "E<> deadlock && n == 3")), "T");
    EXPECT_EQ(status(check(*engine, "E<> deadlock && n == 1")), "F");
}

TEST(ModelCheckE2E, SupInfAndBoundsOfClocksAndIntegers)
{
    auto engine = started_engine();
    load(*engine, read_file(model_path("deadlock_chain.xml")));
    struct Row {
        const char* query;
        const char* result;
        const char* message;
    };
    const Row rows[] = {
        {"sup{P.A}: P.x", "5", ""},
        {"sup{P.B}: n", "1", ""},
        {"sup: n", "7", ""},
        {"inf{P.C}: n", "3", ""},
        {"inf{P.B}: P.x", "0", ""},
        {"sup{P.A}: P.x, n", "5, 0", "sup: 5, 0:\nP.x <= 5\nn <= 0"},
        {"bounds: n", "[0,7]", "bounds: [0,7]:\nn: [0,1],3,7"},
        {"sup{n == 99}: n", "???", ""},
        {"bounds{n == 99}: n", "???", "bounds: ???:\nn: ???"},
    };
    for (const Row& row : rows) {
        engine->request("modelCheck", row.query);
        const std::string a = answer(*engine);
        EXPECT_EQ(status(a), "T") << row.query << ": " << a;
        EXPECT_EQ(field(a, "result"), row.result) << row.query << ": " << a;
        std::string message = row.message;
        message = std::regex_replace(message, std::regex("\n"), "\\n");
        EXPECT_NE(a.find("\"message\":\"" + message + "\""), std::string::npos) << row.query << ": " << a;
    }
}

TEST(ModelCheckE2E, BoundQueriesMeetTheErrorsOfTheSpaceTheyExplore)
{
    // n overflows after its top value is reached, and x is unbounded from
    // the first delay on: a bound query settled there still explores on.
    auto engine = started_engine();
    load(*engine, read_file(model_path("bounds_overflow.xml")));
    const std::string overflow = "Assignment of value '101' to variable 'n' is out of range";
    for (const char* query : {"A[] n < 400", "sup: n", "inf: n", "bounds: n", "sup: x", "bounds: x", "sup: n, x",
                              "sup{P.B}: n"}) {
        const std::string a = check(*engine, query);
        EXPECT_EQ(status(a), "E") << query << ": " << a;
        EXPECT_EQ(field(a, "msg"), overflow) << query << ": " << a;
    }
}

TEST(ModelCheckE2E, AssigningAClockOtherThanZeroBesideADifferenceConstraintAnswersMaybe)
{
    // x - y >= 2 never holds: x is set back below y. Set back to a value other
    // than 0, the search over-approximates; to 0, it is exact.
    auto model = [](const char* value) {
        return std::string(R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>clock x, y;</declaration>
<template><name>P</name>
<location id="a"><name>A</name><label kind="invariant">x &lt;= 5</label></location>
<location id="b"><name>B</name></location>
<init ref="a"/>
<transition><source ref="a"/><target ref="a"/><label kind="guard">x &gt;= 4</label><label kind="assignment">x = )") +
               value + R"(</label></transition>
<transition><source ref="a"/><target ref="b"/><label kind="guard">x - y &gt;= 2</label></transition>
</template><system>system P;</system></nta>)";
    };
    struct Row {
        const char* value;
        const char* options;
        const char* status;
        const char* error;
    };
    const Row rows[] = {
        {"3", "", "M", ""},
        {"0", "", "T", ""},
        {"3", "--state-representation 2", "E",
         "$Cannot_use_under-approximation_for_system_with_expressions_over_clock_differences_and_non-zero_"
         "assignments_to_clocks"},
        {"0", "--state-representation 2", "M", ""},
    };
    for (const Row& row : rows) {
        auto engine = started_engine();
        load(*engine, model(row.value));
        engine->request("setOptions", row.options);
        answer(*engine);
        const std::string a = check(*engine, "A[] not P.B");
        EXPECT_EQ(status(a), row.status) << row.value << " " << row.options << ": " << a;
        if (*row.error != '\0') {
            EXPECT_EQ(field(a, "msg"), row.error) << a;
        }
    }
}

TEST(ModelCheckE2E, BoundsOfAClockThatIsNeverResetEndAtOnce)
{
    // x is reset every 4 time units and z never: z grows round the loop. With
    // a condition, or from a state where z is never back at 0, every state's
    // bound is finite and the loop must be found to end the search.
    auto engine = started_engine();
    load(*engine, read_file(model_path("bounds_reset_loop.xml")));
    // From the client's state z - x = 3 (the client writes each bound with its
    // strictness bit flipped).
    const std::string ahead = R"({"locs":[0],"dbm":[{"i":3,"j":2,"b":6},{"i":2,"j":3,"b":-6}],"vars":[]})";
    struct Row {
        const char* query;
        const char* result;
        bool fromState;
    };
    const Row rows[] = {
        {"sup: z", "\u221e", false},
        {"bounds: x", "[0,\u221e)", false},
        {"bounds: z", "[0,\u221e)", false},
        {"bounds: x, z", "[0,\u221e); [0,\u221e)", false},
        {"bounds{P.A}: z", "[0,\u221e)", false},
        {"sup{x <= 100}: z", "\u221e", false},
        {"inf{x <= 100}: z", "0", false},
        {"bounds{x <= 100}: z", "[0,\u221e)", false},
        {"bounds{x <= 100}: x, z", "[0,100]; [0,\u221e)", false},
        {"sup{x <= 100}: x, z", "100, \u221e", false},
        {"bounds{x <= 100}: z", "[3,\u221e)", true},
        {"bounds: z", "[3,\u221e)", true},
        {"bounds: x, z", "[0,\u221e); [3,\u221e)", true},
        {"sup{x == 4}: z", "\u221e", true},
        {"inf: z", "3", true},
    };
    for (const Row& row : rows) {
        if (row.fromState) {
            engine->send("{\"cmd\":\"modelCheckState\",\"args\":{\"state\":" + ahead + ",\"query\":\"" +
                         row.query + "\"}}\n");
        } else {
            engine->request("modelCheck", row.query);
        }
        const std::string a = answer(*engine);
        // A hung search leaves the engine busy: the first time-out ends the test.
        ASSERT_EQ(status(a), "T") << row.query << ": " << a;
        EXPECT_EQ(field(a, "result"), row.result) << row.query << ": " << a;
    }
}

TEST(ModelCheckE2E, QueriesNestedPastTheLimitAreRefusedAsTooDeep)
{
    auto engine = started_engine();
    load(*engine, read_file(model_path("game_single_move.xml")));
    struct Row {
        const char* head;
        const char* unit;  // repeated `count` times, each a level deeper
        size_t count;
        const char* tail;
        const char* status;
    };
    const Row rows[] = {
        {"E<> ", "true || ", 900, "true", "T"},
        {"E<> ", "true || ", 1000, "true", "E"},
        {"E<> ", "true || ", 30000, "true", "E"},
        {"control: A<> ", "P.G && ", 900, "P.G", "T"},
        {"control: A<> ", "P.G && ", 5000, "P.G", "E"},
        {"A[] ", "!!", 450, "true", "T"},
        {"A[] ", "!!", 1000, "true", "E"},
    };
    for (const Row& row : rows) {
        std::string query = row.head;
        for (size_t k = 0; k < row.count; ++k) query += row.unit;
        query += row.tail;
        const std::string a = check(*engine, query);
        const std::string name = std::string(row.head) + row.unit + " x" + std::to_string(row.count);
        EXPECT_EQ(status(a), row.status) << name << ": " << a.substr(0, 300);
        if (std::string(row.status) == "E") {
            EXPECT_EQ(field(a, "msg"), "$memory_exhausted") << name;
        }
    }
}

TEST(ModelCheckE2E, ShortestAndFastestTraces)
{
    auto engine = started_engine();
    load(*engine, read_file(model_path("deadlock_chain.xml")));
    // Shortest: the direct edge (one step); fastest: through B at time 4 as well,
    // but the direct edge reaches C at time 4 and the other way at 3 + 1 = 4;
    // the shortest trace has one transition after the initial node.
    engine->request("setOptions", "--diagnostic 1");
    answer(*engine);
    std::string a = check(*engine, "E<> P.C");
    EXPECT_EQ(status(a), "T");
    EXPECT_EQ(steps(a).size(), 2u) << a;
    engine->request("setOptions", "--diagnostic 2");
    answer(*engine);
    a = check(*engine, "E<> P.C && n == 3");
    EXPECT_EQ(status(a), "T");
    EXPECT_EQ(steps(a).size(), 3u) << a;
}

TEST(ModelCheckE2E, AFastestTraceToAStateNeverReachedEndsWithF)
{
    // The time-optimal search keeps the global time in its zones; a loop that
    // takes time must not make every round a new state.
    auto engine = started_engine();
    load(*engine, read_file(model_path("deadline_chain_loop.xml")));
    engine->request("setOptions", "--diagnostic 2");
    answer(*engine);
    const std::pair<const char*, const char*> rows[] = {
        {"E<> deadlock", "F"},
        {"E<> P.D", "F"},
        {"A[] not deadlock", "T"},
        {"E<> P.C", "T"},
    };
    // A hung search leaves the engine busy: the first time-out ends the test.
    for (const auto& [query, verdict] : rows) ASSERT_EQ(status(check(*engine, query)), verdict) << query;
}

TEST(ModelCheckE2E, QueryTextErrorsAndCounts)
{
    auto engine = started_engine();
    load(*engine, fischer(2));
    std::string a = check(*engine, "E<> P(1).cs && nosuch");
    EXPECT_EQ(status(a), "E");
    EXPECT_NE(a.find("\"begln\":1,\"begcol\":16"), std::string::npos) << a;
    EXPECT_NE(a.find("\"ctx\":\"nosuch\""), std::string::npos) << a;
    // The error does not stay with the model.
    EXPECT_EQ(status(check(*engine, "E<> P(1).cs")), "T");

    a = check(*engine, "E<> P(1).cs\nE<> P(2).cs");
    EXPECT_EQ(a, "{\"#error\":\"$Can_only_handle_one_property_at_a_time\"}");
    a = check(*engine, "");
    EXPECT_EQ(a, "{\"res\":\"ok\",\"info\":{\"status\":\"I\",\"message\":\"\",\"result\":\"\",\"stat\":false,"
                 "\"cyclelen\":-1,\"trace\":null}}");
    // A model without rates cannot be simulated: the answer names the location.
    a = check(*engine, "Pr[<=10](<> P(1).cs)");
    EXPECT_EQ(status(a), "E");
    EXPECT_NE(a.find("$Unspecified_delay_due_to_missing_invariant_and_exponential_rate"), std::string::npos) << a;
    a = check(*engine, "E[<=10; 5](max: 1)");
    EXPECT_EQ(status(a), "E");
    EXPECT_NE(a.find("$Unspecified_delay_due_to_missing_invariant_and_exponential_rate"), std::string::npos) << a;
}

TEST(ModelCheckE2E, ProgressLinesAfterGetSystemInfoAndInterrupt)
{
    auto engine = started_engine();
    load(*engine, fischer(3));
    engine->request("getSystemInfo");
    answer(*engine);
    engine->request("modelCheck", mutex);
    auto line = engine->read_value();
    ASSERT_TRUE(line);
    EXPECT_TRUE(std::regex_search(*line, std::regex(R"(^\{"res":"prog","info":\{"load":0,"vm":\d+)"))) << *line;
    engine->request("continue");
    line = engine->read_value();
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("\"res\":\"prog\""), std::string::npos) << *line;
    engine->request("continue");
    EXPECT_EQ(status(answer(*engine)), "T");

    // An interrupt answers "I", whatever the query.
    for (const char* query : {mutex, "sup: id", "E<> P(1).cs && P(2).cs"}) {
        engine->request("modelCheck", query);
        answer(*engine);  // progress
        engine->request("interrupt");
        std::string a = answer(*engine);
        while (a.find("\"res\":\"prog\"") != std::string::npos) {
            engine->request("continue");
            a = answer(*engine);
        }
        EXPECT_EQ(status(a), "I") << query << ": " << a;
    }
}

TEST(ModelCheckE2E, ModelCheckStateStartsFromTheClientsWholeState)
{
    auto engine = started_engine();
    load(*engine, read_file(model_path("deadlock_chain.xml")));
    // From B with n = 1 the direct edge A -> C (n = 7) is out of reach.
    const std::string state = R"({"locs":[1],"dbm":[],"vars":[1]})";
    auto ask = [&](const std::string& query) {
        engine->send("{\"cmd\":\"modelCheckState\",\"args\":{\"state\":" + state + ",\"query\":\"" + query + "\"}}\n");
        return answer(*engine);
    };
    EXPECT_EQ(status(ask("E<> n == 7")), "F");
    EXPECT_EQ(status(ask("E<> n == 3")), "T");
    EXPECT_EQ(status(ask("A[] P.B || P.C")), "T");
    EXPECT_EQ(status(check(*engine, "E<> n == 7")), "T");
    engine->request("setOptions", "--diagnostic 0");
    answer(*engine);
    const std::string a = ask("E<> n == 3");
    const auto trace = steps(a);
    ASSERT_EQ(trace.size(), 2u) << a;
    EXPECT_NE(trace.front().second.find("\"locs\":[1]"), std::string::npos) << a;
    // The start state held by the last job goes back to its pool before the model does.
    engine->request("quit");
    answer(*engine);
    EXPECT_EQ(engine->wait_exit(), 0);
}

TEST(ModelCheckE2E, ARefusedQueryLeavesTheSessionAsItWas)
{
    auto engine = started_engine();
    load(*engine, fischer(2));
    const std::pair<const char*, const char*> refused[] = {
        {"clock in a time-optimal game's bound", "control_t*(P(1).x > 1): A<> id == 1"},
        {"strategy of a refused game", "strategy s = control_t*(P(1).x > 1): A<> id == 1"},
        {"syntax", "A[] id <="},
        {"type", "A[] nosuch"},
        {"two at once", "A[] id <= 10\nE<> id == 1"},
        {"statistical", "Pr[<=10](<> id == 1)"},
    };
    for (const auto& [kind, query] : refused) {
        const std::string a = check(*engine, query);
        const bool isError = status(a) == "E" || a.rfind("{\"res\":\"error\"", 0) == 0 || a.rfind("{\"#error\"", 0) == 0;
        EXPECT_TRUE(isError) << kind << ": " << a;
        EXPECT_EQ(a.find("\"msg\":\"\""), std::string::npos) << kind << ": " << a;
        const std::string good = check(*engine, "A[] id <= 10");
        EXPECT_EQ(status(good), "T") << kind << ": " << good;
    }
    engine->request("quit");
    EXPECT_EQ(engine->wait_exit(), 0);
}

TEST(ModelCheckE2E, SystemsTheCheckerCannotTakeAreRefused)
{
    // A clock that starts at a fraction: zones cannot hold it.
    const std::string floating =
        "<nta><declaration>clock x = 0.5;</declaration><template><name>P</name>"
        "<location id=\"a\"><name>a</name></location><init ref=\"a\"/></template>"
        "<system>system P;</system></nta>";
    const std::pair<std::string, const char*> rows[] = {
        {read_file(model_path("concrete_sync.xml")), "$Clock_guards_are_not_allowed_on_urgent_edges"},
        {floating, "$Property_cannot_be_checked_on_this_system"},
    };
    for (const auto& [xml, message] : rows) {
        auto engine = started_engine();
        engine->request("newXMLSystem3", xml);
        ASSERT_EQ(answer(*engine).rfind("{\"res\":\"ok\"", 0), 0u) << message;
        const std::string refusal = std::string(R"({"res":"error","info":{"path":"","begln":0,"begcol":0,)") +
                                    R"("endln":0,"endcol":0,"msg":")" + message + R"(","ctx":""}})";
        EXPECT_EQ(check(*engine, "A[] true"), refusal);
        EXPECT_EQ(check(*engine, "E<> true"), refusal);
        // Symbolic simulation decides urgency the same way.
        engine->request("getInitialStateSymbolic");
        const std::string initial = answer(*engine);
        const size_t info = initial.find("\"info\":");
        ASSERT_NE(info, std::string::npos) << initial;
        engine->send("{\"cmd\":\"getSuccessors\",\"args\":" + balanced(initial, info + 7) + "}\n");
        const std::string step = answer(*engine);
        if (std::string(message) == "$Clock_guards_are_not_allowed_on_urgent_edges") {
            EXPECT_EQ(step, refusal);
        }
        engine->request("quit");
        EXPECT_EQ(engine->wait_exit(), 0);
    }
}

TEST(ModelCheckE2E, MutualExclusionAndTrainGateFamilies)
{
    for (int n : {2, 3, 4, 5}) {
        auto engine = started_engine();
        load(*engine, fischer(n));
        EXPECT_EQ(status(check(*engine, mutex)), "T") << n;
        EXPECT_EQ(status(check(*engine, mutexPairs(n))), "T") << n;
        EXPECT_EQ(status(check(*engine, "A[] not deadlock")), "T") << n;
    }
    {
        // Without waiting out the delay bound a process may enter while another still writes id.
        auto engine = started_engine();
        load(*engine, fischer(3, false));
        EXPECT_EQ(status(check(*engine, mutex)), "F");
        EXPECT_EQ(status(check(*engine, mutexPairs(3))), "F");
    }
    for (int n : {2, 3, 4}) {
        auto engine = started_engine();
        std::string xml = read_file(model_path("train_gate.xml"));
        xml = std::regex_replace(xml, std::regex("const int N = 4;"), "const int N = " + std::to_string(n) + ";");
        load(*engine, xml);
        EXPECT_EQ(status(check(*engine, "E<> Gate.Occ")), "T") << n;
        EXPECT_EQ(
            status(check(*engine, "A[] forall (i : id_t) forall (j : id_t) Train(i).Cross && Train(j).Cross imply i == j")),
            "T")
            << n;
        EXPECT_EQ(status(check(*engine, "A[] not deadlock")), "T") << n;
    }
}

namespace {

int cycleLength(const std::string& a)
{
    std::smatch m;
    if (std::regex_search(a, m, std::regex(R"x("cyclelen":(-?\d+))x"))) return std::stoi(m[1]);
    return -2;
}

std::unique_ptr<engine_process> startWithTraces(const std::string& model)
{
    auto engine = started_engine();
    load(*engine, read_file(model_path(model)));
    engine->request("setOptions", "--diagnostic 0");
    answer(*engine);
    return engine;
}

}  // namespace

TEST(LivenessE2E, SelfLoopLassoReplaysThroughGetSuccessors)
{
    auto engine = startWithTraces("liveness_lasso.xml");
    for (const char* query : {"E[] P.L0", "A<> P.L1", "P.L0 --> P.L1"}) {
        const std::string a = check(*engine, query);
        EXPECT_EQ(status(a), std::string(query)[0] == 'E' ? "T" : "F") << query << ": " << a;
        EXPECT_EQ(cycleLength(a), 1) << query << ": " << a;
        const auto trace = steps(a);
        ASSERT_GE(trace.size(), 2u) << query << ": " << a;
        for (size_t i = 0; i + 1 < trace.size(); ++i) {
            engine->send("{\"cmd\":\"getSuccessors\",\"args\":" + trace[i].second + "}\n");
            const std::string succ = answer(*engine);
            EXPECT_NE(succ.find("\"trans\":" + trace[i + 1].first), std::string::npos)
                << query << " step " << i << ": " << succ;
        }
        // The cycle is the self-loop: its one step stays in L0.
        EXPECT_NE(trace.back().first.find("\"eid\":0"), std::string::npos) << a;
        EXPECT_NE(trace.back().second.find("\"locs\":[0]"), std::string::npos) << a;
    }
}

TEST(LivenessE2E, VerdictsAndTraceShapes)
{
    struct Row {
        const char* model;
        const char* query;
        const char* letter;
        int cycle;             // -1: no trace
        const char* lastLocs;  // the last state of the trace, when there is one
    };
    const Row rows[] = {
        // p false in the initial state: nothing to search from.
        {"liveness_lasso.xml", "E[] P.L1", "F", -1, ""},
        {"liveness_deadlock.xml", "E[] D.Stuck", "F", -1, ""},
        {"liveness_deadlock.xml", "E[] not D.Start", "F", -1, ""},
        // A deadlock inside p: the trace ends in the deadlocked state, no cycle.
        {"liveness_deadlock.xml", "D.Stuck --> D.Start", "F", 0, "[1]"},
        // Time diverges inside p.
        {"liveness_deadlock.xml", "E[] D.Stuck || D.Start", "T", 0, "[0]"},
        {"liveness_deadlock.xml", "D.Start --> D.Stuck", "F", 0, "[0]"},
        {"liveness_divergence.xml", "E[] W.Idle", "T", 0, "[0]"},
        {"liveness_divergence.xml", "W.Idle --> W.Done", "F", 0, "[0]"},
        // Leads-to holding, and holding vacuously.
        {"liveness_divergence.xml", "W.Done --> W.Idle", "T", -1, ""},
        {"liveness_divergence.xml", "go == 1 --> W.Done", "T", -1, ""},
        {"liveness_divergence.xml", "A<> W.Done", "F", 0, "[0]"},
        {"train_gate.xml", "Train(0).Appr --> Train(0).Cross", "T", -1, ""},
    };
    for (const Row& row : rows) {
        auto engine = startWithTraces(row.model);
        const std::string a = check(*engine, row.query);
        EXPECT_EQ(status(a), row.letter) << row.query << ": " << a;
        EXPECT_EQ(cycleLength(a), row.cycle) << row.query << ": " << a;
        const auto trace = steps(a);
        EXPECT_EQ(trace.empty(), row.cycle == -1) << row.query << ": " << a;
        if (*row.lastLocs != 0 && !trace.empty()) {
            EXPECT_NE(trace.back().second.find(std::string("\"locs\":") + row.lastLocs), std::string::npos)
                << row.query << ": " << a;
        }
    }
}

TEST(LivenessE2E, FischerRequestDoesNotLeadToTheCriticalSection)
{
    for (int n : {2, 3, 4}) {
        auto engine = started_engine();
        load(*engine, fischer(n));
        engine->request("setOptions", "--diagnostic 0");
        answer(*engine);
        const std::string a = check(*engine, "P(1).req --> P(1).cs");
        EXPECT_EQ(status(a), "F") << n << ": " << a;
        const auto trace = steps(a);
        ASSERT_FALSE(trace.empty()) << n << ": " << a;
        EXPECT_GE(cycleLength(a), 0) << a;
        // Nothing forces P(1) to leave its critical section, nor to enter it.
        EXPECT_EQ(status(check(*engine, "P(1).cs --> P(1).A")), "F") << n;
        EXPECT_EQ(status(check(*engine, "E[] not P(1).cs")), "T") << n;
    }
}

// While P(2) goes round, P(1).x only grows: the search goes deep along
// P(2)'s cycle before P(1)'s own cycle shows the witness, and every loop
// test on the way must fail at once, whatever the constant.
struct LargeConstantRow {
    const char* name;
    const char* query;
    const char* status;
};

class LargeConstant : public testing::TestWithParam<LargeConstantRow> {};

TEST_P(LargeConstant, AnswersWithoutGoingRoundTheCycleStepByStep)
{
    const LargeConstantRow& row = GetParam();
    auto engine = started_engine();
    load(*engine, fischer(2));
    EXPECT_EQ(status(check(*engine, row.query)), row.status) << row.query;
}

// Large enough that going round the cycle step by step would not answer in
// time; smaller under the sanitizers, whose engine is many times slower.
#ifdef VELMOR_SANITIZED
#define LARGE_CONSTANT "5000"
#else
#define LARGE_CONSTANT "20000"
#endif

INSTANTIATE_TEST_SUITE_P(Queries, LargeConstant,
                         testing::Values(LargeConstantRow{"Liveness", "E[] P(1).x < " LARGE_CONSTANT, "T"},
                                         LargeConstantRow{"Eventually", "A<> P(1).x >= " LARGE_CONSTANT, "F"},
                                         LargeConstantRow{"LeadsTo", "P(1).req --> P(1).x >= " LARGE_CONSTANT, "F"}),
                         velmor::test::RowName{});

namespace {

// Answers of small models under the options that change how states are kept
// or which trace is asked for: the verdict, the message, and the trace, which
// must replay step by step through getSuccessors.
struct AnswerRow {
    const char* name;
    const char* model;
    const char* options;
    const char* query;
    const char* status;
    const char* message;
    int traceSteps;  // nodes of the answer's trace; 0: no trace
};

class Answers : public testing::TestWithParam<AnswerRow> {};

TEST_P(Answers, GiveTheVerdictTheMessageAndATraceThatReplays)
{
    const AnswerRow& row = GetParam();
    auto engine = started_engine();
    load(*engine, read_file(model_path(row.model)));
    engine->request("setOptions", row.options);
    ASSERT_EQ(answer(*engine), R"({"res":"ok","info":""})");
    const std::string a = check(*engine, row.query);
    EXPECT_EQ(status(a), row.status) << a;
    EXPECT_EQ(field(a, "message"), row.message) << a;
    const auto trace = steps(a);
    EXPECT_EQ(trace.size(), static_cast<size_t>(row.traceSteps)) << a;
    if (row.traceSteps == 0) {
        EXPECT_NE(a.find("\"trace\":null"), std::string::npos) << a;
    }
    for (size_t i = 0; i + 1 < trace.size(); ++i) {
        engine->send("{\"cmd\":\"getSuccessors\",\"args\":" + trace[i].second + "}\n");
        const std::string succ = answer(*engine);
        EXPECT_NE(succ.find("\"trans\":" + trace[i + 1].first), std::string::npos) << "step " << i << ": " << succ;
    }
}

constexpr const char* noTrace = "Bit-state hashing keeps no trace.";

INSTANTIATE_TEST_SUITE_P(
    Rows, Answers,
    testing::Values(
        // Location predicates with negations and constants beside them.
        AnswerRow{"NegatedTwiceOrFalse", "negated_twice.xml", "", "E<> !!P.W || false", "F", "", 0},
        AnswerRow{"NotOfNegatedTwiceOrFalse", "negated_twice.xml", "", "A[] !(!!P.W || false)", "T", "", 0},
        AnswerRow{"NegatedTwiceOrAVariable", "negated_twice.xml", "", "E<> !!P.W || v > 0", "F", "", 0},
        AnswerRow{"FalseOrNegatedTwice", "negated_twice.xml", "", "E<> false || !!P.W", "F", "", 0},
        AnswerRow{"NegatedTwiceAndTrue", "negated_twice.xml", "", "A[] !!P.A && true", "T", "", 0},
        // Bit-state hashing keeps no trace: the verdict comes without one.
        AnswerRow{"HashedSomeTrace", "bit_state_pair.xml", "--state-representation 2 --diagnostic 0", "E<> P.L1",
                  "T", noTrace, 0},
        AnswerRow{"HashedShortestCounterExample", "bit_state_pair.xml", "--state-representation 2 --diagnostic 1",
                  "A[] P.L0", "F", noTrace, 0},
        AnswerRow{"HashedFastestTrace", "bit_state_pair.xml", "--state-representation 2 --diagnostic 2",
                  "E<> P.L1 && x > 5", "T", noTrace, 0},
        AnswerRow{"HashedWithoutTrace", "bit_state_pair.xml", "--state-representation 2", "E<> P.L1", "T", "", 0},
        AnswerRow{"HashedNothingFound", "bit_state_pair.xml", "--state-representation 2 --diagnostic 0",
                  "E<> P.L1 && x < 0", "N", "", 0},
        // The convex hull of A's zones holds x == 2: only a checked trace
        // tells that T is out of reach, whichever trace is asked for.
        AnswerRow{"HullAlone", "hull_gap.xml", "--state-representation 3", "E<> P.T", "M", "", 0},
        AnswerRow{"HullSomeTrace", "hull_gap.xml", "--state-representation 3 --diagnostic 0", "E<> P.T", "F", "", 0},
        AnswerRow{"HullShortestTrace", "hull_gap.xml", "--state-representation 3 --diagnostic 1", "E<> P.T", "F", "",
                  0},
        AnswerRow{"HullFastestTrace", "hull_gap.xml", "--state-representation 3 --diagnostic 2", "A[] !P.T", "T", "",
                  0},
        // The target itself lies in the hull's gap: the replay reaches A but
        // not x == 2, so A's own part is kept exact and the search starts over.
        AnswerRow{"HullTargetInTheGap", "hull_gap.xml", "--state-representation 3 --diagnostic 0",
                  "E<> P.A && x == 2", "F", "", 0},
        AnswerRow{"HullFastestToATargetInTheGap", "hull_gap.xml", "--state-representation 3 --diagnostic 2",
                  "A[] !(P.A && x > 1 && x < 3)", "T", "", 0},
        AnswerRow{"HullShortestTraceToAReachedState", "hull_gap.xml", "--state-representation 3 --diagnostic 1",
                  "E<> P.A && x > 3", "T", "", 2},
        AnswerRow{"HullShortestOfTwoWays", "deadlock_chain.xml", "--state-representation 3 --diagnostic 1",
                  "E<> P.C", "T", "", 2},
        AnswerRow{"HullFastestOfTwoWays", "deadlock_chain.xml", "--state-representation 3 --diagnostic 2",
                  "E<> P.C && n == 3", "T", "", 3},
        // Hulls that make up many targets, or where every state is one: the
        // exact search gives the trace once the hulls let a target through.
        AnswerRow{"HullShortestAmongMadeUpTargets", "hull_optimal_trace.xml",
                  "--state-representation 3 --diagnostic 1", "E<> P4.l1 && P1.a0 >= 0", "T", "", 2},
        AnswerRow{"HullShortestFromTheStart", "hull_optimal_trace_b.xml", "-A --diagnostic 1", "E<> true", "T", "",
                  1},
        AnswerRow{"HashedFastestWithoutTarget", "train_gate.xml", "-Z --diagnostic 2", "E<> deadlock", "N", "", 0}),
    velmor::test::RowName{});

}  // namespace

namespace {

// Bound queries over clocks that grow round a loop, each under the options
// that once kept it searching for ever; the answers are worked out by hand in
// the models' comments.
struct GrowingClockRow {
    const char* name;
    const char* model;
    const char* options;
    const char* query;
    const char* status;
    const char* result;
};

using velmor::test::PrintTo;

class GrowingClock : public testing::TestWithParam<GrowingClockRow> {};

TEST_P(GrowingClock, BoundQueryEndsWithItsValue)
{
    const GrowingClockRow& row = GetParam();
    auto engine = started_engine();
    load(*engine, read_file(model_path(row.model)));
    engine->request("setOptions", row.options);
    ASSERT_EQ(answer(*engine), R"({"res":"ok","info":""})");
    const std::string a = check(*engine, row.query);
    // A hung search leaves no answer within the engine's time-out.
    EXPECT_EQ(status(a), row.status) << row.query << ": " << a;
    EXPECT_EQ(field(a, "result"), row.result) << row.query << ": " << a;
}

// Every clock of the wide model grows: x1 and its 70 neighbours at once.
std::string wideQuery()
{
    std::string query = "sup: x1";
    for (int i = 0; i < 70; ++i) query += ", pad[" + std::to_string(i) + "]";
    return query;
}
std::string wideResult()
{
    std::string result = "\u221e";
    for (int i = 0; i < 70; ++i) result += ", \u221e";
    return result;
}
const std::string wideSup = wideQuery();
const std::string wideValues = wideResult();

INSTANTIATE_TEST_SUITE_P(
    Queries, GrowingClock,
    testing::Values(
        GrowingClockRow{"SupOfTwoClocks", "bounds_two_clocks.xml", "", "sup: x1, x0", "T", "\u221e, 2"},
        GrowingClockRow{"BoundsOfTwoClocks", "bounds_two_clocks.xml", "", "bounds: x1, x0", "T",
                        "[0,\u221e); [0,2]"},
        GrowingClockRow{"SupOfTwoClocksUnderACondition", "bounds_two_clocks.xml", "", "sup{x1 <= 4}: x1, x0", "T",
                        "4, 2"},
        GrowingClockRow{"InfOfTwoClocksUnderACondition", "bounds_two_clocks.xml", "", "inf{x1 >= 7}: x1, x0", "T",
                        "7, 0"},
        GrowingClockRow{"TwoClocksWithoutExtrapolation", "bounds_two_clocks.xml", "--extrapolation 1",
                        "bounds: x1, x0", "T", "[0,\u221e); [0,2]"},
        GrowingClockRow{"TwoClocksDepthFirst", "bounds_two_clocks.xml", "--search-order 1", "sup: x1, x0", "T",
                        "\u221e, 2"},
        // Hashed states are never covered by wider ones, so the loops of a
        // growing clock would not end: bound queries over clocks keep exact zones.
        GrowingClockRow{"BitStateHashingKeepsExactZones", "bounds_two_clocks.xml", "--state-representation 2",
                        "sup: x0", "T", "2"},
        GrowingClockRow{"BitStateHashingKeepsExactZonesOfAGrowingClock", "bounds_copy_diagonal_c.xml",
                        "--state-representation 2 --extrapolation 1", "sup{x2 < 5}: x2", "T", "5"},
        GrowingClockRow{"UnreachableInvariantAutomatic", "bounds_unreachable_invariant.xml", "--extrapolation 0",
                        "sup: x1", "T", "\u221e"},
        GrowingClockRow{"UnreachableInvariantNone", "bounds_unreachable_invariant.xml", "--extrapolation 1",
                        "sup: x1", "T", "\u221e"},
        GrowingClockRow{"UnreachableInvariantDifference", "bounds_unreachable_invariant.xml", "--extrapolation 2",
                        "sup: x1", "T", "\u221e"},
        GrowingClockRow{"UnreachableInvariantDifferenceBounds", "bounds_unreachable_invariant.xml",
                        "--extrapolation 2", "bounds: x1", "T", "[0,\u221e)"},
        GrowingClockRow{"UnreachableInvariantDifferenceCondition", "bounds_unreachable_invariant.xml",
                        "--extrapolation 2", "sup{R.Q1}: x1", "T", "\u221e"},
        GrowingClockRow{"UnreachableInvariantLocal", "bounds_unreachable_invariant.xml", "--extrapolation 3",
                        "sup: x1", "T", "\u221e"},
        GrowingClockRow{"MoreThan64ClocksRead", "bounds_unreachable_invariant.xml", "--extrapolation 2",
                        wideSup.c_str(), "T", wideValues.c_str()},
        GrowingClockRow{"CopySourceNeverReset", "bounds_clock_copy.xml", "", "sup: z", "T", "\u221e"},
        GrowingClockRow{"CopyTarget", "bounds_clock_copy.xml", "--extrapolation 2", "inf{P.B}: y", "T", "1"},
        GrowingClockRow{"CopyOfAClockNothingCompares", "bounds_clock_copy.xml", "--extrapolation 2", "sup{Q.D}: u",
                        "T", "5"},
        GrowingClockRow{"CopyOfAClockNothingComparesInf", "bounds_clock_copy.xml", "--extrapolation 2",
                        "inf{Q.D}: u", "T", "5"},
        GrowingClockRow{"DifferenceConstraintInf", "bounds_difference.xml", "", "inf{P.B}: y", "T", "1"},
        GrowingClockRow{"DifferenceConstraintSup", "bounds_difference.xml", "", "sup: y", "T", "\u221e"},
        GrowingClockRow{"DifferenceConstraintNone", "bounds_difference.xml", "--extrapolation 1", "bounds{P.A}: y",
                        "T", "[0,\u221e)"},
        GrowingClockRow{"DifferenceConstraintOnAClockNotRead", "bounds_difference_watched.xml", "",
                        "sup{P.L0 && z >= 2}: y", "T", "2"},
        GrowingClockRow{"DifferenceConstraintOnAClockWrittenRoundTheLoop", "bounds_difference_written.xml", "",
                        "sup{P.L1 && x <= 3}: x, y, z", "T", "3, 3, 3"},
        GrowingClockRow{"DifferenceConstraintWrittenBounds", "bounds_difference_written.xml", "",
                        "bounds{P.L1 && x <= 3}: x, y, z", "T", "[0,3]; [0,3]; [0,3]"},
        GrowingClockRow{"DifferenceConstraintOnAWideningZone", "bounds_difference_widening.xml", "",
                        "sup{P.L4 && z >= 5}: x", "T", "2"},
        GrowingClockRow{"DifferenceConstraintOnAWideningZoneAllClocks", "bounds_difference_widening.xml", "",
                        "sup: x, y, z", "T", "4, \u221e, \u221e"},
        GrowingClockRow{"DifferenceConstraintOnADriftingClock", "bounds_difference_drifting.xml", "",
                        "sup{z <= 3}: x", "T", "3"},
        GrowingClockRow{"DifferenceConstraintOnADriftingClockInf", "bounds_difference_drifting.xml", "",
                        "inf{P.Done && z >= 5}: y", "T", "5"},
        GrowingClockRow{"DifferenceConstraintOnADriftingClockNone", "bounds_difference_drifting.xml",
                        "--extrapolation 1", "sup{z <= 3}: x", "T", "3"},
        GrowingClockRow{"DifferenceConstraintOnADriftingClockDepthFirst", "bounds_difference_drifting.xml",
                        "--search-order 1", "bounds{P.B}: x, y, z", "T", "[0,\u221e); [0,\u221e); [0,\u221e)"},
        GrowingClockRow{"ClockKeptExactByAGuardBesideACopy", "bounds_copy_guard.xml", "", "sup{P.A}: x", "T", "2"},
        GrowingClockRow{"ClockKeptExactByAGuardBesideACopyLocal", "bounds_copy_guard.xml", "--extrapolation 3",
                        "bounds{P.A}: x", "T", "[0,2]"},
        GrowingClockRow{"ClockKeptExactByAGuardBesideACopyLowerUpper", "bounds_copy_guard.xml", "--extrapolation 4",
                        "sup{P.A}: x", "M", "2"},
        GrowingClockRow{"ClockKeptExactByAGuardBesideACopyDepthFirst", "bounds_copy_guard.xml", "--search-order 1",
                        "sup{P.A}: x", "T", "2"},
        // A bound query gives no trace: a trace option asks it for no cost.
        GrowingClockRow{"CopiedDifferenceShortestTraceDepthFirst", "bounds_copy_diagonal_a.xml",
                        "--search-order 1 --diagnostic 1", "sup: x2", "T", "1"},
        // Convex hulls would merge the pieces the growth stage follows, and
        // widen the values: bound queries search exact zones instead.
        GrowingClockRow{"CopyIntoTheAskedClockUnderTheHull", "bounds_copy_diagonal_c.xml",
                        "--state-representation 3", "sup{x2 < 5}: x2", "T", "5"},
        GrowingClockRow{"CopyIntoTheAskedClockUnderTheHullDepthFirst", "bounds_copy_diagonal_c.xml",
                        "--state-representation 3 --search-order 1", "bounds{x2 < 5}: x2", "T", "[0,5)"},
        GrowingClockRow{"HullGapSup", "hull_gap.xml", "--state-representation 3", "sup{P.A && x < 3}: x", "T", "1"},
        GrowingClockRow{"HullGapInf", "hull_gap.xml", "--state-representation 3", "inf{P.A && x > 1}: x", "T", "3"},
        GrowingClockRow{"HullGapSupUnmet", "hull_gap.xml", "--state-representation 3",
                        "sup{P.A && x > 1 && x < 3}: x", "T", "???"}),
    velmor::test::RowName{});

TEST(ModelCheckE2E, BoundQueriesOnDifferenceConstraintsAnswerUnderAFastestTrace)
{
    // E<> and A[] cannot find a fastest trace on these models, and a checker
    // made anew for such options refuses them; reusing the state space keeps
    // the checker, so they apply. A bound query gives no trace and answers
    // all the same, in every order: an order by the cost follows no trace's
    // cost, in the search for its condition neither.
    struct Query {
        const char* text;
        const char* result;
    };
    struct Row {
        const char* model;
        const char* order;
        std::vector<Query> queries;
    };
    const std::vector<Query> guarded{
        {"sup: x", "\u221e"}, {"sup{P.B}: x", "3"}, {"inf{P.B}: y", "0"}, {"bounds{x >= 1}: y", "[0,\u221e)"}};
    const Row rows[] = {{"bounds_copy_diagonal_c.xml", "", {{"sup{x2 < 5}: x2", "5"}}},
                        {"bounds_copy_diagonal_b.xml", "", {{"inf{P1.L1 && x3 - x0 > 2}: x0", "???"}}},
                        {"bounds_diagonal_guard.xml", "--search-order 1", guarded},
                        {"bounds_diagonal_guard.xml", "--search-order 3", guarded},
                        {"bounds_diagonal_guard.xml", "--search-order 4", guarded}};
    for (const Row& row : rows) {
        auto engine = started_engine();
        load(*engine, read_file(model_path(row.model)));
        engine->request("setOptions", std::string("--reuse-statespace --diagnostic 2 ") + row.order);
        ASSERT_EQ(answer(*engine), R"({"res":"ok","info":""})") << row.model << " " << row.order;
        for (const Query& query : row.queries) {
            const std::string a = check(*engine, query.text);
            EXPECT_EQ(status(a), "T") << row.order << ": " << query.text << ": " << a;
            EXPECT_EQ(field(a, "result"), query.result) << row.order << ": " << query.text << ": " << a;
        }
    }
}

TEST(ModelCheckE2E, AClockCopiedBesideADifferenceConstraintGrowsWithoutLimitAtOnce)
{
    // x grows round a loop that copies it into y beside x - y <= 1: the two
    // move up together round the loop, so x has no limit; the search is the
    // plain one of the model, whatever the options.
    for (const char* options : {"", "--search-order 1", "--search-order 2", "--extrapolation 1", "--extrapolation 2",
                                "--state-representation 3", "--state-representation 2 --search-order 1",
                                "--search-order 3 --diagnostic 1", "--search-order 4 --diagnostic 1"}) {
        auto engine = started_engine();
        load(*engine, read_file(model_path("bounds_copy_compared.xml")));
        engine->request("setOptions", options);
        ASSERT_EQ(answer(*engine), R"({"res":"ok","info":""})");
        const std::string least = check(*engine, "inf{P.L1}: y");
        EXPECT_EQ(status(least), "T") << options << ": " << least;
        EXPECT_EQ(field(least, "result"), "0") << options << ": " << least;
        for (const auto& [query, value] : {std::pair{"sup: x", "\u221e"}, std::pair{"bounds: x, z", "[0,\u221e); [0,2]"}}) {
            const std::string a = check(*engine, query);
            EXPECT_EQ(status(a), "T") << options << ": " << query << ": " << a;
            EXPECT_EQ(field(a, "result"), value) << options << ": " << query << ": " << a;
        }
        // The reachability checks of the same model end by extrapolation (the
        // hull's answer is maybe).
        const std::string reached = status(check(*engine, "E<> P.L1 && x > 100"));
        EXPECT_TRUE(reached == "T" || reached == "M") << options << ": " << reached;
    }
}

TEST(ModelCheckE2E, ABoundQueryThatCannotBeDecidedSaysSoAtOnce)
{
    // x0 and x1 grow round a loop that copies each into the other beside a
    // stopwatch: no loop is shown to grow, and once past its thresholds and
    // the exact search's budget the query answers an error instead of
    // searching for ever. An infimum is never unbounded: it is answered.
    for (const char* options : {"", "--search-order 1", "--state-representation 3", "--extrapolation 2"}) {
        auto engine = started_engine();
        load(*engine, read_file(model_path("bounds_copy_stopwatch.xml")));
        engine->request("setOptions", options);
        ASSERT_EQ(answer(*engine), R"({"res":"ok","info":""})");
        const std::string least = check(*engine, "inf: x1");
        EXPECT_EQ(field(least, "result"), "0") << options << ": " << least;
        for (const char* query : {"sup: x1", "bounds: x1"}) {
            const std::string a = check(*engine, query);
            EXPECT_EQ(status(a), "E") << options << ": " << query << ": " << a;
            EXPECT_NE(field(a, "msg").find("The bound query cannot be decided: clock x1 takes values above"),
                      std::string::npos)
                << options << ": " << query << ": " << a;
        }
    }
}

TEST(ModelCheckE2E, AClockCopyCarriesItsConstantsUnderTheWholeModelExtrapolation)
{
    // u = w copies 5: w runs 3 ahead of v, and nothing compares w itself.
    auto engine = started_engine();
    load(*engine, read_file(model_path("bounds_clock_copy.xml")));
    engine->request("setOptions", "--extrapolation 2");
    ASSERT_EQ(answer(*engine), R"({"res":"ok","info":""})");
    EXPECT_EQ(status(check(*engine, "E<> Q.D && u > 5")), "F");
    EXPECT_EQ(status(check(*engine, "E<> Q.D && u < 5")), "F");
    EXPECT_EQ(status(check(*engine, "A[] Q.D imply u == 5")), "T");
}

}  // namespace
