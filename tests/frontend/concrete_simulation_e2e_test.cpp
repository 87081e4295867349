// Concrete simulation through the real engine: the windows of handshakes,
// broadcasts and urgent synchronisations, chosen and random steps, time-locks,
// states sent back by the client and the requests it may get wrong.

#include "e2e_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <tuple>

using velmor::test::e2e_session;
using velmor::test::edges_of;
using velmor::test::value_of;
using velmor::test::values_of;

namespace {

/// A number as the engine writes it, in its shortest exact form.
std::string number(const std::string& text)
{
    // strtod also accepts "Infinity", but "%.17g" would then print "inf", so the engine's own
    // spelling is passed through.
    if (text == "Infinity") return text;
    char buffer[32];
    // Seventeen significant digits tell any two doubles apart, so a bound one step below 3 prints
    // as 2.9999999999999996 while 2.000000000000000000e+00 shrinks to "2".
    std::snprintf(buffer, sizeof buffer, "%.17g", std::strtod(text.c_str(), nullptr));
    return buffer;
}

/// Each window of a "concreteGetSuccessor" answer as "edges [start,finish] ...".
std::vector<std::string> windows(const std::string& answer)
{
    std::vector<std::string> out;
    for (const std::string& ranges : values_of(answer, "ranges")) {
        const size_t at = answer.find("\"ranges\":" + ranges);
        // A transition writes its edges before its ranges, so the nearest "edges" key before the
        // ranges belongs to the same transition.
        const size_t head = answer.rfind("\"edges\":", at);
        // The 8 is the length of the quoted key with its colon, which puts the position on the
        // opening bracket of the array.
        std::string row = edges_of(velmor::test::value_at(answer, head + 8));
        // Must outlive the iterators below, which keep a pointer to the regex; being static, it is
        // also compiled once for all calls.
        static const std::regex range(R"re("start":([^,}]*),"finish":([^,}]*))re");
        for (auto it = std::sregex_iterator(ranges.begin(), ranges.end(), range); it != std::sregex_iterator(); ++it)
            row += " [" + number((*it)[1]) + "," + number((*it)[2]) + "]";
        out.push_back(row);
    }
    return out;
}

// Reads an unquoted value, such as a number, from the first place the key occurs: the text up to
// the next comma or closing bracket. A missing key gives a marker that strtod turns into 0, so the
// checks for a delay of at least 1 or 10 fail on it.
std::string scalar(const std::string& answer, const std::string& key)
{
    static const std::regex any(R"re(^([^,}\]]*))re");
    const std::string head = "\"" + key + "\":";
    const size_t at = answer.find(head);
    if (at == std::string::npos) return "<missing " + key + ">";
    std::smatch m;
    // The match refers into this string, so it needs a name that lives until the captured text is
    // copied out on return.
    const std::string rest = answer.substr(at + head.size());
    std::regex_search(rest, m, any);
    return m[1];
}

// The delay, edges and interval are pasted in as raw JSON text, so a test can send values such as
// 1e400 that no double could carry.
std::string step(const std::string& state, const std::string& delay, const std::string& edges,
                 const std::string& interval = "20")
{
    return "{\"state\":" + state + ",\"delay\":" + delay + ",\"edges\":" + edges + ",\"interval\":" + interval + "}";
}

// Semantics 0 draws the delay uniformly and 1 stochastically; other numbers are passed on as they
// are, which the refusal test uses.
std::string random(const std::string& state, int semantics, const std::string& horizon = "100")
{
    return "{\"state\":" + state + ",\"semantics\":" + std::to_string(semantics) + ",\"horizon\":" + horizon + "}";
}

// The state is returned as the engine's own JSON text, ready to be pasted into a later request.
// The check is an EXPECT because ASSERT macros need a function returning void; after a failure the
// caller goes on with whatever was read.
std::string initial(e2e_session& session)
{
    const std::string answer = session.ask("concreteGetInitial");
    EXPECT_EQ(answer.rfind(R"({"res":"ok","info":{"locs":)", 0), 0u) << answer;
    return value_of(answer, "info");
}

// Edge 0 of process 0 together with edge 0 of process 1, the pair that windows() prints as
// "0.0+1.0".
const char* const handshake = R"([{"parts":[{"procnum":0,"eid":0,"sel_vals":[]}]},{"parts":[{"procnum":1,"eid":0,"sel_vals":[]}]}])";

TEST(ConcreteSimulation, WindowsOfHandshakeBroadcastAndUrgentSynchronisation)
{
    e2e_session session("concrete_sync.xml");
    const std::string start = initial(session);
    // The unbounded limit is written here as the largest finite double. It does not show the cut
    // at 6 made by the urgent synchronisation; that appears in maxDelay further down.
    EXPECT_EQ(start, R"({"locs":[0,0],"vars":[0],"fpvars":[],"clocks":[0.000000000000000000e+00,)"
                     R"(0.000000000000000000e+00,0.000000000000000000e+00],)"
                     R"("lim":{"max":1.797693134862315708e+308,"strict":true}})");
    // With delay 0 and no edges the state stays put, so the answer describes the windows open from
    // the initial state itself.
    const std::string answer = session.ask("concreteGetSuccessor", step(start, "0", "[]"));
    ASSERT_EQ(answer.rfind(R"({"res":"ok","info":{"state":)", 0), 0u) << answer;
    // The urgent synchronisation possible from 6 on clips every window to 6.
    EXPECT_EQ(windows(answer), (std::vector<std::string>{
                                   "0.0+1.0 [2,4]",
                                   "0.1+1.1 [3,5]",
                                   "0.1 [0,2.9999999999999996] [5.0000000000000009,6]",
                                   "0.2+1.2 [6,6]",
                               }))
        << answer;
    EXPECT_EQ(number(scalar(answer, "maxDelay")), "6") << answer;
    EXPECT_EQ(value_of(answer, "gantt"), "[]");
}

TEST(ConcreteSimulation, AReceiverIntoABranchpointOffersEachBranchAsOneInput)
{
    e2e_session session("smc_lossy.xml");
    // The medium receives `send` into its branchpoint: one transition per branch.
    const std::string answer = session.ask("concreteGetSuccessor", step(initial(session), "0", "[]"));
    std::vector<std::string> offered;
    for (const std::string& edges : values_of(value_of(answer, "transitions"), "edges"))
        offered.push_back(edges_of(edges));
    EXPECT_EQ(offered, (std::vector<std::string>{"0.0+1.0+1.1", "0.0+1.0+1.2"})) << answer;
    // Sent, with the medium's message lost.
    std::string reached = initial(session);
    // The locations come first in the state, so the first "[0,0,0]" is theirs. This puts process 0
    // in location 1 and process 1 in location 2. If the text were absent, replace would throw on
    // the npos position.
    reached.replace(reached.find("[0,0,0]"), 7, "[1,2,0]");
    // Twice's two different edges that receive `ping` stay a non-deterministic input.
    const std::string refused = session.ask("concreteGetSuccessor", step(reached, "0", "[]"));
    EXPECT_NE(refused.find(R"("msg":"$Non_deterministic_input_is_not_supported_by_SMC","ctx":"ping?")"),
              std::string::npos)
        << refused;
}

TEST(ConcreteSimulation, ATakenStepReadsBackAsItsOwnState)
{
    e2e_session session("concrete_sync.xml");
    // A delay of 3 lies inside the handshake's window [2,4]. Afterwards the reference clock still
    // reads 0 and the other two clocks read 3.
    const std::string answer = session.ask("concreteGetSuccessor", step(initial(session), "3", handshake));
    const std::string reached = value_of(answer, "state");
    EXPECT_EQ(reached, R"({"locs":[1,1],"vars":[1],"fpvars":[],"clocks":[0.000000000000000000e+00,)"
                       R"(3.000000000000000000e+00,3.000000000000000000e+00],)"
                       R"("lim":{"max":1.797693134862315708e+308,"strict":true}})")
        << answer;
    EXPECT_EQ(value_of(answer, "transitions"), "[]");
    // The same state sent back, without delay or transition, stays as it is.
    const std::string again = session.ask("concreteGetSuccessor", step(reached, "0", "[]"));
    // Comparing the text also checks that the printed digits read back to the same doubles.
    EXPECT_EQ(value_of(again, "state"), reached) << again;
    // The parts of an edge given in another order find the same edges.
    const std::string swapped = R"([{"parts":[{"procnum":1,"eid":0,"sel_vals":[]}]},{"parts":[{"procnum":0,"eid":0,"sel_vals":[]}]}])";
    const std::string other = session.ask("concreteGetSuccessor", step(initial(session), "3", swapped));
    EXPECT_EQ(value_of(other, "state"), reached) << other;
}

TEST(ConcreteSimulation, RandomStepsFollowTheirSemantics)
{
    e2e_session session("concrete_stochastic.xml");
    const std::string start = initial(session);
    // Written by hand to start directly in location 1. Its limit of 0 does not hold the run back:
    // the uniform delays expected below are at least 10.
    const std::string waiting = R"({"locs":[1],"vars":[0],"fpvars":[],"clocks":[0,0,0],"lim":{"max":0,"strict":false}})";
    int heavyBranch = 0;
    double exponentialSum = 0;
    // Enough runs to keep chance failures rare. The mean of 200 exponential delays of rate 2 has a
    // standard deviation of about 0.035 against a tolerance of 0.15; the branch share has about
    // 0.031 against 0.12.
    const int runs = 200;
    for (int run = 0; run < runs; ++run) {
        for (int semantics : {0, 1}) {
            // Start: x in [1, 3] under both semantics.
            const std::string first = session.ask("concreteGetRandom", random(start, semantics));
            ASSERT_EQ(edges_of(value_of(first, "edges")), "0.0") << first;
            const double d = std::strtod(scalar(first, "delay").c_str(), nullptr);
            EXPECT_TRUE(d >= 1 && d <= 3) << first;
        }
        // Wait: uniformly an unbounded window gives at least 10; stochastically
        // an exponential delay of rate 2, then one of the two weighted branches.
        const std::string uniform = session.ask("concreteGetRandom", random(waiting, 0));
        EXPECT_GE(std::strtod(scalar(uniform, "delay").c_str(), nullptr), 10.0) << uniform;
        const std::string stochastic = session.ask("concreteGetRandom", random(waiting, 1));
        const std::string edges = edges_of(value_of(stochastic, "edges"));
        ASSERT_TRUE(edges == "0.1+0.2" || edges == "0.1+0.3") << stochastic;
        heavyBranch += edges == "0.1+0.3";
        exponentialSum += std::strtod(scalar(stochastic, "delay").c_str(), nullptr);
    }
    EXPECT_NEAR(exponentialSum / runs, 0.5, 0.15);
    // A share of 0.75 means that branch 0.3 weighs three times as much as branch 0.2.
    EXPECT_NEAR(static_cast<double>(heavyBranch) / runs, 0.75, 0.12);
}

TEST(ConcreteSimulation, ATimeLockAndADeadlockAreReported)
{
    e2e_session session("concrete_timelock.xml");
    const std::string start = initial(session);
    // The same state gives a deadlock under uniform semantics and a time-lock under stochastic
    // semantics, so the two messages must not be merged.
    EXPECT_EQ(session.ask("concreteGetRandom", random(start, 0)),
              R"({"#error":"Deadlock: There are no outgoing transitions to choose from"})");
    // A delay past the invariant never yields a state; the error points at it.
    EXPECT_EQ(session.ask("concreteGetSuccessor", step(start, "6", "[]")),
              R"({"res":"error","info":{"path":"/nta/template[1]/location[1]/label[1]","begln":1,"begcol":1,)"
              R"("endln":1,"endcol":7,"msg":"Reached state with invalid invariant","ctx":""}})");
    const std::string locked = session.ask("concreteGetRandom", random(start, 1));
    // The process chosen to move has nothing to take at x == 5.
    EXPECT_EQ(locked.rfind(R"({"#error":"Time-lock error:\nin P.Stuck\nState:\n)", 0), 0u) << locked;
    // The time-lock message goes on with a dump of the state, so the check above compares its
    // start and this one looks for the clock value.
    EXPECT_NE(locked.find("x=5"), std::string::npos) << locked;
}

TEST(ConcreteSimulation, FaultsOfAStepArePlacedInTheModel)
{
    e2e_session session("concrete_faults.xml");
    const std::string start = initial(session);
    const std::string self_loop = R"([{"parts":[{"procnum":0,"eid":0,"sel_vals":[]}]}])";
    const std::tuple<std::string, std::string, std::string, std::string> rows[] = {
        {"concreteGetSuccessor", step(start, "0", self_loop), "/nta/template[1]/transition[1]/label[1]",
         "Index value 5 is out of range"},
        {"concreteGetSuccessor", step(start, "6", "[]"), "/nta/template[2]/location[1]/label[1]",
         "Reached state with invalid invariant"},
        {"concreteGetRandom", random(start, 1), "/nta/template[1]/location[1]/label[1]",
         "$Exponential_rate_is_negative"},
    };
    for (const auto& [command, args, path, message] : rows) {
        const std::string answer = session.ask(command, args);
        EXPECT_EQ(answer.rfind(R"({"res":"error","info":{"path":")" + path + R"(","begln":1,"begcol":1,)", 0), 0u)
            << answer;
        // The message is matched without its closing quote, so a row may give just the beginning
        // of a longer text.
        EXPECT_NE(answer.find("\"msg\":\"" + message), std::string::npos) << answer;
    }
}

TEST(ConcreteSimulation, AnUndefinedInitialStateIsPlacedAtItsInvariant)
{
    velmor::test::engine_process engine(VELMOR_ENGINE_PATH);
    // The engine writes a line on starting; it has to be consumed before the first request, or
    // read_value would not begin at the answer.
    engine.read_line();
    // v starts at 0, so the invariant v > 0 fails at once. Unescaped, the label has five
    // characters, which gives the expected columns 1 to 6, the end being exclusive.
    const std::string xml =
        "<nta><declaration>int v;</declaration><template><name>P</name><location id=\"a\"><name>a</name>"
        "<label kind=\"invariant\">v &gt; 0</label></location><init ref=\"a\"/></template>"
        "<system>system P;</system></nta>";
    engine.request("newXMLSystem3", xml);
    const std::string loaded = engine.read_value().value_or("");
    EXPECT_NE(loaded.find("$The_initial_state_is_undefined"), std::string::npos) << loaded;
    // Loading has already reported the problem, yet the engine keeps running, and both the
    // concrete and the symbolic request must name the same label.
    for (const char* command : {"concreteGetInitial", "getInitialStateSymbolic"}) {
        engine.request(command);
        const std::string answer = engine.read_value().value_or("<no answer>");
        EXPECT_EQ(answer.rfind(R"({"res":"error","info":{"path":"/nta/template[1]/location[1]/label[1]",)"
                               R"("begln":1,"begcol":1,"endln":1,"endcol":6,)"
                               R"("msg":"$The_initial_state_is_not_defined","ctx":")",
                               0),
                  0u)
            << command << ": " << answer;
    }
    engine.request("quit");
    // A clean exit code shows that the engine survived the failed load and both refused requests.
    EXPECT_EQ(engine.wait_exit(), 0);
}

TEST(ConcreteSimulation, BadRequestsAreRefusedAndTheEngineStaysInStep)
{
    e2e_session session("concrete_sync.xml");
    const std::string start = initial(session);
    const std::string edge = "Invalid edge received";
    const std::string delay = "Invalid delay: must be a finite number not below 0";
    const std::string horizon = "Invalid horizon: must be a number not below 0";
    // The model has two processes, so 7 and -1 are both outside the process list. 1e400 overflows
    // a double and is therefore refused as not finite, and a negative interval gets the horizon
    // message.
    const std::tuple<std::string, std::string, std::string> rows[] = {
        {"concreteGetSuccessor", step(start, "0", R"([{"parts":[]}])"), edge},
        {"concreteGetSuccessor", step(start, "0", R"([{"parts":[{"procnum":0,"eid":9,"sel_vals":[]}]}])"), edge},
        {"concreteGetSuccessor", step(start, "0", R"([{"parts":[{"procnum":7,"eid":0,"sel_vals":[]}]}])"), edge},
        {"concreteGetSuccessor", step(start, "0", R"([{"parts":[{"procnum":-1,"eid":0,"sel_vals":[]}]}])"), edge},
        {"concreteGetSuccessor", step(start, "-1", "[]"), delay},
        {"concreteGetSuccessor", step(start, "1e400", "[]"), delay},
        {"concreteGetSuccessor", step(start, "0", "[]", "-1"), horizon},
        {"concreteGetRandom", random(start, 2), "Unknown random semantics selected"},
        {"concreteGetRandom", random(start, 0, "-1"), horizon},
        {"concreteGetRandom", random(start, 1, "-1"), horizon},
    };
    // The rows share one session and each answer is compared whole, so a stray or missing reply to
    // one row would also upset the rows after it.
    for (const auto& [command, args, message] : rows)
        EXPECT_EQ(session.ask(command, args), "{\"#error\":\"" + message + "\"}") << args;
    // Still in step: the next request is answered normally.
    EXPECT_EQ(session.ask("concreteGetSuccessor", step(start, "0", "[]")).rfind(R"({"res":"ok")", 0), 0u);
}

}  // namespace
