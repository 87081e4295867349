// "concreteGetHorizon" through the engine binary: one series per clock and
// variable while time passes, and the requests it refuses.

#include "e2e_session.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

using velmor::test::e2e_session;
using velmor::test::value_of;

namespace {

// Returns the state as raw JSON text, ready to be sent back unchanged. The check is an EXPECT
// because gtest's ASSERT macros cannot be used in a function that returns a value.
std::string initial(e2e_session& session)
{
    const std::string answer = session.ask("concreteGetInitial");
    EXPECT_EQ(answer.rfind(R"({"res":"ok","info":{"locs":)", 0), 0u) << answer;
    return value_of(answer, "info");
}

// The span is pasted in as text, which lets rows send Infinity or a negative number. The state has
// to come before the horizon, since the engine refuses the other order.
std::string horizon(const std::string& state, const std::string& span)
{
    return "{\"state\":" + state + ",\"horizon\":" + span + "}";
}

/// The points of the series of an answer titled `title`, as "(x,y) (x,y)".
std::string points_of(const std::string& answer, const std::string& title)
{
    // Matches the whole head of a series, so a change of its type or colour also counts as a
    // missing series.
    const size_t at = answer.find("{\"title\":\"" + title + "\",\"type\":\"pl\",\"color\":\"red\",\"points\":");
    // The marker can equal no expected list of points, and it names the missing series in the
    // failure message.
    if (at == std::string::npos) return "<no series " + title + ">";
    // Cut at the title first, so that the points found belong to this series and not to an earlier
    // one.
    const std::string points = value_of(answer.substr(at), "points");
    static const std::regex point(R"re(\{"x":([^,]+),"y":([^}]+)\})re");
    std::string out;
    for (auto it = std::sregex_iterator(points.begin(), points.end(), point); it != std::sregex_iterator(); ++it) {
        char text[64];
        // %g drops the trailing zeros of the engine's numbers, so 5.000000000000000000e+00 becomes
        // 5 and the rows stay readable.
        std::snprintf(text, sizeof text, "(%g,%g)", std::strtod((*it)[1].str().c_str(), nullptr),
                      std::strtod((*it)[2].str().c_str(), nullptr));
        out += (out.empty() ? "" : " ") + std::string(text);
    }
    return out;
}

// The span to ask for and the expected points of four series, in the format of points_of.
struct HorizonRow {
    const char* name;
    const char* span;
    const char* x;  // rate 1
    const char* y;  // stopped
    const char* n;
    const char* d;
};

class ConcreteHorizon : public testing::TestWithParam<HorizonRow> {};

// In horizon_clocks, x runs at rate 1, y is stopped, n = 3 and d = 1.5.
TEST_P(ConcreteHorizon, OneSeriesPerClockAndVariable)
{
    const HorizonRow& row = GetParam();
    e2e_session session("horizon_clocks.xml");
    // The horizon starts from the initial state, so every expected series begins at time 0 with
    // the initial value.
    const std::string start = initial(session);
    const std::string a = session.ask("concreteGetHorizon", horizon(start, row.span));
    ASSERT_EQ(a.rfind(R"({"res":"ok","info":[{"title":)", 0), 0u) << a;
    EXPECT_EQ(points_of(a, "x"), row.x) << a;
    EXPECT_EQ(points_of(a, "y"), row.y) << a;
    EXPECT_EQ(points_of(a, "n"), row.n) << a;
    EXPECT_EQ(points_of(a, "d"), row.d) << a;
    // Every clock of the valuation, then every variable.
    EXPECT_NE(a.find(R"re([{"title":"#t(0)",)re"), std::string::npos) << a;
    EXPECT_LT(a.find(R"("title":"y")"), a.find(R"("title":"n")")) << a;
}

// A span of 0 gives a single point. A span of 5 gives both ends of a straight line: x climbs from
// 0 to 5, while y, n and d repeat their first value.
INSTANTIATE_TEST_SUITE_P(
    Clocks, ConcreteHorizon,
    testing::Values(HorizonRow{"AtZero", "0", "(0,0)", "(0,0)", "(0,3)", "(0,1.5)"},
                    HorizonRow{"RateOneClocks", "5", "(0,0) (5,5)", "(0,0) (5,0)", "(0,3) (5,3)", "(0,1.5) (5,1.5)"}),
    velmor::test::RowName{});

// A span the engine must refuse, with a part of the message expected in the answer.
struct RefusalRow {
    const char* name;
    const char* span;
    const char* error;
};

class ConcreteHorizonRefusal : public testing::TestWithParam<RefusalRow> {};

TEST_P(ConcreteHorizonRefusal, IsAnsweredAndTheNextRequestServed)
{
    const RefusalRow& row = GetParam();
    e2e_session session("horizon_clocks.xml");
    const std::string start = initial(session);
    const std::string a = session.ask("concreteGetHorizon", horizon(start, row.span));
    EXPECT_NE(a.find(row.error), std::string::npos) << a;
    EXPECT_EQ(a.find("\"res\":\"ok\""), std::string::npos) << a;
    // The same session and state with a valid span: a refusal must leave the engine running and
    // the model loaded.
    const std::string b = session.ask("concreteGetHorizon", horizon(start, "1"));
    EXPECT_EQ(b.rfind(R"({"res":"ok","info":[)", 0), 0u) << b;
}

INSTANTIATE_TEST_SUITE_P(
    Spans, ConcreteHorizonRefusal,
    testing::Values(RefusalRow{"Infinity", "Infinity", "Invalid horizon: Cannot be infinite or NaN"},
                    RefusalRow{"Negative", "-1", "Invalid horizon: must be a number not below 0"}),
    velmor::test::RowName{});

// A request that takes a state, with the arguments that follow it; the test adds the closing
// brace.
struct WrongStateRow {
    const char* name;
    const char* cmd;
    const char* after;  // the arguments after the state
};

class ConcreteWrongState : public testing::TestWithParam<WrongStateRow> {};

// A state of another model is no mistake of one request: the three concrete
// requests answer it with the same positioned error and end the engine.
TEST_P(ConcreteWrongState, EndsTheEngineLikeEveryConcreteRequest)
{
    const WrongStateRow& row = GetParam();
    e2e_session session("horizon_clocks.xml");
    const std::string start = initial(session);
    std::string wrong = start;
    const size_t clocks = wrong.find("\"clocks\":[");
    ASSERT_NE(clocks, std::string::npos) << start;
    // The searched text is 10 characters long, so this inserts 7 as the first clock value, leaving
    // the state well formed but with one clock more than the model has.
    wrong.insert(clocks + 10, "7,");
    const std::string a = session.ask(row.cmd, "{\"state\":" + wrong + row.after + "}");
    EXPECT_EQ(a.rfind(R"({"res":"error","info":{)", 0), 0u) << a;
    EXPECT_NE(a.find("Wrong number of clock values"), std::string::npos) << a;
    // Unlike a refused span, this error ends the process, with exit code 1, so each row needs a
    // session of its own.
    EXPECT_EQ(session.engine().wait_exit(), 1) << a;
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ConcreteWrongState,
    testing::Values(WrongStateRow{"Horizon", "concreteGetHorizon", ",\"horizon\":1"},
                    WrongStateRow{"Successor", "concreteGetSuccessor", ",\"delay\":0,\"edges\":[],\"interval\":1"},
                    WrongStateRow{"Random", "concreteGetRandom", ",\"semantics\":0,\"horizon\":1"}),
    velmor::test::RowName{});

TEST(ConcreteHorizonRefusal, HorizonBeforeStateNamesTheExpectedField)
{
    e2e_session session("horizon_clocks.xml");
    const std::string start = initial(session);
    // Both members are present and valid; just their order is wrong. The engine survives this, as
    // the last request shows.
    const std::string a = session.ask("concreteGetHorizon", "{\"horizon\":1,\"state\":" + start + "}");
    EXPECT_NE(a.find("state"), std::string::npos) << a;
    EXPECT_NE(a.find("horizon"), std::string::npos) << a;
    EXPECT_EQ(session.ask("concreteGetHorizon", horizon(start, "0")).rfind(R"({"res":"ok")", 0), 0u);
}

}  // namespace

namespace {

// horizon_rates.xml: clocks #t(0), #time, x, y, z. In Swing (location 0) x
// and y keep turning round a cycle; in Fade (location 1) z falls to rest at 0.
std::string rates_state(int location, const char* clocks)
{
    // Builds a state by hand, so that a test can start in either location without taking an edge.
    // The limit of 0 is a filler.
    return "{\"locs\":[" + std::to_string(location) + "],\"vars\":[],\"fpvars\":[],\"clocks\":[" + clocks +
           "],\"lim\":{\"max\":0,\"strict\":false}}";
}

TEST(ConcreteHorizonRates, CurvesThatComeToRestEndFlatAtOnce)
{
    e2e_session session("horizon_rates.xml");
    // Sent without ask so that the wait can be capped at 5 seconds. The span 1e308 is still
    // finite, so it is not refused as Infinity is, but following the curve step by step over such
    // a time would not finish.
    session.engine().send("{\"cmd\":\"concreteGetHorizon\",\"args\":" +
                          horizon(rates_state(1, "0,0,0,0,1"), "1e308") + "}\n");
    const std::string a = session.engine().read_value(std::chrono::seconds(5)).value_or("<no answer within 5 s>");
    ASSERT_EQ(a.rfind(R"({"res":"ok","info":[)", 0), 0u) << a.substr(0, 300);
    const std::string z = points_of(a, "z");
    // The number of points in between is left open; what counts is that z starts at 1 and has
    // reached 0 at the very end of the span.
    EXPECT_EQ(z.rfind("(0,1) ", 0), 0u) << z;
    EXPECT_EQ(z.substr(z.rfind(' ') + 1), "(1e+308,0)") << z;
    // x stays at 0 in Fade, so two points describe it over the whole span.
    EXPECT_EQ(points_of(a, "x"), "(0,0) (1e+308,0)");
}

TEST(ConcreteHorizonRates, CurvesThatNeverRestReportProgressAndStopOnInterrupt)
{
    e2e_session session("horizon_rates.xml");
    session.ask("getSystemInfo");  // the client follows progress
    session.engine().send("{\"cmd\":\"concreteGetHorizon\",\"args\":" +
                          horizon(rates_state(0, "0,0,1,0,0"), "1e308") + "}\n");
    // The first line back must be a progress report and not the answer, which shows that the
    // computation is still running when the interrupt is sent.
    const std::string line = session.engine().read_value().value_or("<no answer>");
    ASSERT_EQ(line.rfind(R"({"res":"prog","info":{"load":0,"vm":)", 0), 0u) << line.substr(0, 300);
    session.engine().request("interrupt");
    // The interrupt ends the pending request with an error that has no position in the model: an
    // empty path and zeros.
    EXPECT_EQ(session.engine().read_value().value_or("<no answer>"),
              R"({"res":"error","info":{"path":"","begln":0,"begcol":0,"endln":0,"endcol":0,)"
              R"("msg":"Interrupted by the user","ctx":""}})");
    // The same state with a span of 1 is answered normally, so the interrupt does not carry over
    // to the next request.
    EXPECT_EQ(session.ask("concreteGetHorizon", horizon(rates_state(0, "0,0,1,0,0"), "1")).rfind(R"({"res":"ok")", 0),
              0u);
}

}  // namespace
