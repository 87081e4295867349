/*
 * Calls the concrete simulator's request handlers in-process and checks the JSON they write, or
 * the exceptions they throw, against a small model with one timed edge. A fixture builds that
 * model, lends it to the handlers through a source callback, and feeds them the tail of a request
 * as text. Each request carries the whole state in the form the answers use, so the tests need no
 * earlier call to set one up. Number formatting is part of the expected text, so the output
 * streams are set to scientific notation with 18 decimals before anything is written.
 */
#include "../concrete/concrete_model.h"
#include "concrete/concrete_errors.h"
#include "concrete/concrete_trace.h"
#include "frontend/concrete_commands.h"
#include "frontend/concrete_json.h"
#include "frontend/protocol_errors.h"
#include "zones/exceptions.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <limits>
#include <sstream>
#include <string>

using namespace concrete_fixture;

namespace {

// Zero as a stream set to scientific with precision 18 prints it; another precision in the tests'
// streams would break the comparisons built from it.
const std::string zero = "0.000000000000000000e+00";

/// P: L0 (x1 <= 5) --x1 >= 3, v := 2, x1 := 0--> L1; v in [0, 3], initially 1;
/// "#h" is the engine's own and never shown.
struct Simulator {
    // States of this model list three clocks, index 0 to 2. The invariant, the guard and the reset
    // all use index 2, so the last entry of "clocks" is the one that limits delays.
    Model m{2};
    Process* p;
    Variable* v;
    VerificationOptions options;
    Simulator()
    {
        v = m.variable("v", 0, 3, 1);
        m.variable("#h", 0, 3, 1);
        p = &m.process("P", 2);
        m.invariant(*p, 0, le(2, 5));
        // The update captures this local copy of the pointer by value, so it does not hold the
        // address of the fixture itself.
        Variable* var = v;
        Edge& e = m.edge(*p, 0, 1, 0, nullptr, ge(2, 3), lambda([var](EvaluationContext& c) {
                             var->setValue(c, 0, 2, nullptr);
                             c.setClock(2, 0, nullptr);
                             return 1;
                         }));
        // The origin supplies the "eid":7 and the empty "sel_vals" by which requests and answers
        // name this edge.
        e.origins.push_front(EdgeOrigin{7, {}});
        m.finish();
    }
    concrete_model_source source()
    {
        // The callback keeps pointers into this fixture, so it must not be used after the
        // Simulator is gone.
        return [this] { return concrete_model{m.system.get(), nullptr, &options}; };
    }
    // Runs one handler on the rest of a request, beginning at the comma after the command, and
    // returns what it wrote. Exceptions pass through to the test.
    std::string ask(void (*handler)(const concrete_model_source&, message_reader&, message_writer&),
                    const std::string& rest)
    {
        std::istringstream in(rest);
        std::ostringstream out;
        out << std::scientific << std::setprecision(18);
        message_reader reader(in);
        // The text starts with a comma, as in an object whose first member has already been read,
        // so the reader must not take the next member for the first.
        reader.first = false;
        message_writer writer(out);
        handler(source(), reader, writer);
        return out.str();
    }
    // The limit defaults to 0 although the model allows delays up to 5: the answers carry a limit
    // computed anew, so the value sent does not matter, only its form.
    std::string state(const std::string& locs, const std::string& vars, const std::string& clocks,
                      const std::string& lim = R"({"max":0,"strict":false})")
    {
        return R"({"locs":)" + locs + R"(,"vars":)" + vars + R"(,"fpvars":[],"clocks":)" + clocks + R"(,"lim":)" +
               lim + "}";
    }
};

const std::string edge7 = R"([{"parts":[{"procnum":0,"eid":7,"sel_vals":[]}]}])";

}  // namespace

TEST(ConcreteCommands, InitialStateAndItsDelayLimit)
{
    Simulator sim;
    // With all clocks at 0 the invariant leaves 5 - 0 = 5 time units, and the limit is not strict
    // because the bound is <=.
    EXPECT_EQ(sim.ask(handle_concrete_get_initial, R"(,"args":""})"),
              R"({"res":"ok","info":{"locs":[0],"vars":[1],"fpvars":[],"clocks":[)" + zero + "," + zero + "," +
                  zero + R"(],"lim":{"max":5.000000000000000000e+00,"strict":false}}})" + "\n");
}

TEST(ConcreteCommands, SuccessorOfTheInitialStateSentBack)
{
    Simulator sim;
    const std::string request = R"(,"args":{"state":)" + sim.state("[0]", "[1]", "[0,0,0]") +
                                R"(,"delay":3.5,"edges":)" + edge7 + R"(,"interval":10}})";
    // After 3.5 the guard >= 3 holds and the edge sets v to 2 and resets clock 2, while clock 1
    // keeps 3.5. L1 has no invariant and no outgoing edge, hence the largest double as a strict
    // limit, an infinite maxDelay and no transitions.
    EXPECT_EQ(sim.ask(handle_concrete_get_successor, request),
              R"({"res":"ok","info":{"state":{"locs":[1],"vars":[2],"fpvars":[],"clocks":[)" + zero +
                  ",3.500000000000000000e+00," + zero +
                  R"(],"lim":{"max":1.797693134862315708e+308,"strict":true}},"transitions":[],"maxDelay":Infinity,"gantt":[]}})" +
                  "\n");

    // Without delay and edge: the windows of the state itself.
    const std::string same = R"(,"args":{"state":)" + sim.state("[0]", "[1]", "[0,0,1]") +
                             R"(,"delay":0,"edges":[],"interval":10}})";
    // Clock 2 starts at 1, so the guard opens after 3 - 1 = 2 and the invariant closes the window
    // after 5 - 1 = 4, which is also the maximal delay.
    EXPECT_EQ(sim.ask(handle_concrete_get_successor, same),
              R"({"res":"ok","info":{"state":{"locs":[0],"vars":[1],"fpvars":[],"clocks":[)" + zero + "," + zero +
                  R"(,1.000000000000000000e+00],"lim":{"max":4.000000000000000000e+00,"strict":false}},"transitions":[{"edges":)" +
                  edge7 +
                  R"(,"ranges":[{"start":2.000000000000000000e+00,"finish":4.000000000000000000e+00}]}],"maxDelay":4.000000000000000000e+00,"gantt":[]}})" +
                  "\n");
}

TEST(ConcreteCommands, RandomStepAnswersEdgesAndDelay)
{
    Simulator sim;
    for (int semantics : {0, 1}) {
        const std::string answer =
            sim.ask(handle_concrete_get_random, R"(,"args":{"state":)" + sim.state("[0]", "[1]", "[0,0,0]") +
                                                    R"(,"semantics":)" + std::to_string(semantics) +
                                                    R"(,"horizon":Infinity}})");
        const std::string head = R"({"res":"ok","info":{"edges":)" + edge7 + R"(,"delay":)";
        ASSERT_EQ(answer.rfind(head, 0), 0u) << answer;
        // The delay is random, so only the text before it is compared exactly; stod stops at the
        // closing braces after the number. Guard and invariant confine it to [3, 5].
        const double delay = std::stod(answer.substr(head.size()));
        EXPECT_GE(delay, 3.0);
        EXPECT_LE(delay, 5.0);
    }
    try {
        sim.ask(handle_concrete_get_random,
                R"(,"args":{"state":)" + sim.state("[0]", "[1]", "[0,0,0]") + R"(,"semantics":2,"horizon":1}})");
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Unknown random semantics selected");
    }
}

TEST(ConcreteCommands, MalformedStatesAndValues)
{
    Simulator sim;
    auto successor = [&](const std::string& state, const std::string& delay = "0") {
        return sim.ask(handle_concrete_get_successor, R"(,"args":{"state":)" + state + R"(,"delay":)" + delay +
                                                          R"(,"edges":[],"interval":10}})");
    };
    // One value too many for the clocks, the locations and the variables in turn; the counts must
    // match the model exactly.
    EXPECT_THROW(successor(sim.state("[0]", "[1]", "[0,0,0,0]")), FatalError);
    EXPECT_THROW(successor(sim.state("[0,0]", "[1]", "[0,0,0]")), FatalError);
    EXPECT_THROW(successor(sim.state("[0]", "[1,1]", "[0,0,0]")), FatalError);
    // The count is right here but P has only two locations, so index 4 gives a different exception
    // type from the wrong counts above.
    EXPECT_THROW(successor(sim.state("[4]", "[1]", "[0,0,0]")), protocol::ProtocolError);
    try {
        successor(sim.state("[0]", "[1]", "[0,0,0]", R"({"max":0,"strict":1})"));
        FAIL();
    } catch (const json_reader::ParseError& e) {
        EXPECT_STREQ(e.what(), "Expected 'true' or 'false'");
    }
    EXPECT_THROW(successor(sim.state("[0]", "[1]", "[0,0,0]"), "-1"), std::logic_error);
    // A state whose invariant fails has no windows, and cannot be written either.
    try {
        // Clock 2 at 9 is already past the bound 5 before any delay.
        successor(sim.state("[0]", "[1]", "[0,0,9]"));
        FAIL();
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_STREQ(e.what(), "Reached state with invalid invariant");
    }
    // Built directly rather than read from JSON, so that the writer's own check of the invariant
    // is reached.
    ConcreteState bad = start(sim.m);
    setClock(bad, 2, 9);
    std::ostringstream sink;
    message_writer w(sink);
    try {
        write_concrete_state(bad, w);
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("The invariant of the concrete state being serialized", 0), 0u);
    }
    // An out-of-range value leaves the variable as it was.
    const std::string answer = successor(sim.state("[0]", "[9]", "[0,0,0]"));
    // The value 9 lies outside [0, 3]. The answer then shows 0, not the declared initial value 1.
    EXPECT_NE(answer.find(R"("vars":[0])"), std::string::npos) << answer;
}

TEST(ConcreteCommands, WithoutAModelCheckerTheAnswerIsAnError)
{
    // The empty arguments would be incomplete for either request, yet the error reported is the
    // lack of a model.
    for (auto handler : {handle_concrete_get_successor, handle_concrete_get_random}) {
        std::istringstream in(R"(,"args":{}})");
        std::ostringstream out;
        message_reader reader(in);
        reader.first = false;
        message_writer writer(out);
        try {
            handler(no_concrete_model, reader, writer);
            FAIL();
        } catch (const RuntimeException& e) {
            EXPECT_STREQ(e.what(), "Model Checker requested when not initialized");
        }
    }
}

TEST(ConcreteTraceJson, StepsWithDelaysEdgesAndStates)
{
    Simulator sim;
    ConcreteState s = start(sim.m);
    ConcreteTrace trace(s);
    std::ostringstream empty;
    empty << std::scientific << std::setprecision(18);
    {
        // The trace writer adds members to an object that the caller must open and close.
        message_writer w(empty);
        w.begin_object();
        write_concrete_trace(trace, w);
        w.end_object();
        w.send();
    }
    const std::string init = R"({"locs":[0],"vars":[0],"fpvars":[],"clocks":[)" + zero + "," + zero + "," + zero +
                             R"(],"lim":{"max":5.000000000000000000e+00,"strict":false}})";
    EXPECT_EQ(empty.str(), R"({"velmortraceversion":"c1","init":)" + init + R"(,"transitions":[]})");

    // One edge of the single process, followed by null; just edge 7 shows up in the written step.
    Edge* edges[2] = {sim.p->outgoing[0][0].get(), nullptr};
    trace.addDelay(2.5);
    // Recording the edge does not execute it: s never changes, so every state in the output equals
    // the initial one.
    trace.setTransition(edges, s);
    trace.recordState(s);
    // A step recorded without a transition is written with an empty edge list, and its endless
    // delay as the bare word Infinity.
    trace.addDelay(std::numeric_limits<double>::infinity());
    trace.recordStep(s);
    std::ostringstream out;
    out << std::scientific << std::setprecision(18);
    {
        message_writer w(out);
        w.begin_object();
        write_concrete_trace(trace, w);
        w.end_object();
        w.send();
    }
    EXPECT_EQ(out.str(), R"({"velmortraceversion":"c1","init":)" + init +
                             R"(,"transitions":[{"delay":2.500000000000000000e+00,"edges":)" + edge7 +
                             R"(,"state":)" + init + R"(},{"delay":Infinity,"edges":[],"state":)" + init + "}]}");
}
