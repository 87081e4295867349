/*
 * Builds a one-process timed model in memory and drives the symbolic request handlers and their
 * JSON readers and writers directly, with string streams in place of a connection. Simulator owns
 * the model and hands it to a handler through a source callback; its ask method returns the raw
 * answer text, which the tests compare character for character. The remaining tests call the state
 * and edge readers themselves, to check which input is refused and at which stage.
 */
#include "../pipeline/model.h"
#include "driver/search/filter_registry.h"
#include "frontend/protocol_errors.h"
#include "frontend/symbolic_commands.h"
#include "frontend/symbolic_json.h"
#include "zones/exceptions.h"
#include "zones/logic_error.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using model::Model;

namespace {

using velmor::test::PrintTo;

/// P: L0 (x <= 5) --x >= 3, v := 2, x := 0--> L1; variable v in [0, 3], initially 1.
struct Simulator {
    Model m;
    Process* p;
    Variable* v;
    FilterConfiguration registry;
    Simulator()
    {
        v = m.variable("v", 0, 3, 1);
        p = &m.process("P", 2);
        m.invariant(*p, 0, model::bound(1, 0, 5));
        // A local copy lets the lambda capture the pointer by value; naming the member v would
        // capture this instead.
        Variable* var = v;
        // The bound (0, 1, -3) reads 0 - x <= -3, that is x >= 3, just as (1, 0, 5) above reads x
        // - 0 <= 5.
        Edge& e = m.edge(*p, 0, 1, 0, nullptr, model::bound(0, 1, -3), model::lambda([var](EvaluationContext& c) {
                             var->setValue(c, 0, 2, nullptr);
                             c.setClock(1, 0, nullptr);
                             return 1;
                         }));
        // This 7 is the "eid" that answers report and that clients must send back to name the
        // edge.
        e.origins.push_front(EdgeOrigin{7, {}});
        m.finish();
    }
    symbolic_model_source source()
    {
        // The callback captures this, so it must not outlive the Simulator.
        return [this] { return symbolic_model{m.system.get(), &registry, nullptr}; };
    }
    std::string ask(void (*handler)(const symbolic_model_source&, message_reader&, message_writer&),
                    const std::string& rest)
    {
        std::istringstream in(rest);
        std::ostringstream out;
        message_reader reader(in);
        // The text passed in starts with a comma, as if an earlier field of the request had been
        // consumed, so the reader must not expect a first field.
        reader.first = false;
        message_writer writer(out);
        handler(source(), reader, writer);
        return out.str();
    }
};

// The two bounds x - 0 <= 0 and 0 - x <= 0 together say x == 0.
const std::string zero = R"("dbm":[{"i":0,"j":1,"b":0},{"i":1,"j":0,"b":0}])";

TEST(SymbolicCommands, InitialState)
{
    Simulator sim;
    EXPECT_EQ(sim.ask(handle_get_initial_state_symbolic, R"(,"args":""})"),
              R"({"res":"ok","info":{"locs":[0],)" + zero + R"(,"vars":[1]}})" + "\n");
}

TEST(SymbolicCommands, SuccessorsOfAStateReadBack)
{
    Simulator sim;
    const std::string answer =
        sim.ask(handle_get_successors, R"(,"args":{"locs":[0],)" + zero + R"(,"vars":[1]}})");
    // Bounds are doubled, with one added when strict. The source is the delayed zone cut by the
    // guard: -6 is x >= 3 and 10 is x <= 5 from the invariant. The target has x reset and then
    // delayed; L1 has no invariant, so no upper bound on x is written.
    EXPECT_EQ(answer, R"({"res":"ok","info":{"succ":[{"src":{"locs":[0],"dbm":[{"i":0,"j":1,"b":-6},{"i":1,"j":0,"b":10}],"vars":[1]},)"
                      R"("trans":[{"parts":[{"procnum":0,"eid":7,"sel_vals":[]}]}],)"
                      R"("dest":{"locs":[1],"dbm":[{"i":0,"j":1,"b":0}],"vars":[2]}}]}})"
                      "\n");
}

TEST(SymbolicCommands, WithoutAModelCheckerTheAnswerIsAnError)
{
    std::istringstream in(R"(,"args":""})");
    std::ostringstream out;
    message_reader reader(in);
    reader.first = false;
    message_writer writer(out);
    EXPECT_THROW(handle_get_initial_state_symbolic(no_symbolic_model, reader, writer), RuntimeException);
}

struct BadState {
    std::string name;
    std::string state;
};

class InconsistentStates : public testing::TestWithParam<BadState> {};

TEST_P(InconsistentStates, AreRefused)
{
    Simulator sim;
    SymbolicState* s = sim.m.system->initialSymbolicState();
    std::istringstream in(GetParam().state);
    message_reader reader(in);
    try {
        // The caller opens the object; read_symbolic_state starts at its first field.
        reader.begin_object();
        read_symbolic_state(*s, reader);
        // This records a failure without leaving the test, so the state is still recycled below.
        ADD_FAILURE() << "accepted";
    } catch (const protocol::ProtocolError& e) {
        EXPECT_STREQ(e.what(), "$State_inconsistent_with_current_system");
    }
    SymbolicState::recycle(s);
}

// The model has locations 0 and 1 and the clock indices 0 (the reference) and 1 (x), so index 2 is
// the first bad one for both. In EmptyZone, 2 means x <= 1 and -4 means x >= 2, which no value
// meets.
INSTANTIATE_TEST_SUITE_P(
    Rows, InconsistentStates,
    testing::Values(BadState{"LocationPastTheEnd", R"({"locs":[2],"dbm":[],"vars":[]})"},
                    BadState{"NegativeLocation", R"({"locs":[-1],"dbm":[],"vars":[]})"},
                    BadState{"MoreLocationsThanProcesses", R"({"locs":[0,0],"dbm":[],"vars":[]})"},
                    BadState{"ClockPastTheEnd", R"({"locs":[0],"dbm":[{"i":2,"j":0,"b":2}],"vars":[]})"},
                    BadState{"BoundAboveRange", R"({"locs":[0],"dbm":[{"i":1,"j":0,"b":2147483646}],"vars":[]})"},
                    BadState{"BoundBelowRange", R"({"locs":[0],"dbm":[{"i":0,"j":1,"b":-2147483648}],"vars":[]})"},
                    BadState{"EmptyZone",
                             R"({"locs":[0],"dbm":[{"i":1,"j":0,"b":2},{"i":0,"j":1,"b":-4}],"vars":[]})"}),
    velmor::test::RowName{});

TEST(SymbolicJson, RoundTripKeepsTheFirstZoneAndIgnoresBadValues)
{
    Simulator sim;
    SymbolicState* s = sim.m.system->initialSymbolicState();
    std::istringstream in(R"({"locs":[1],"dbm":[{"i":1,"j":0,"b":8}],"vars":[9]})");
    message_reader reader(in);
    reader.begin_object();
    read_symbolic_state(*s, reader);
    EXPECT_EQ(s->getLocation(0), sim.p->locations[1]);
    std::ostringstream out;
    message_writer w(out);
    w.begin_object();
    write_symbolic_state(*s, w);
    w.end_object();
    w.send();
    // x <= 4 and x >= 0 come back; 9 is outside v's range, so v keeps 1.
    EXPECT_EQ(out.str(), R"({"locs":[1],"dbm":[{"i":0,"j":1,"b":0},{"i":1,"j":0,"b":8}],"vars":[1]})");
    SymbolicState::recycle(s);
}

TEST(SymbolicJson, EdgesThatNameNothingAreRefused)
{
    Simulator sim;
    {
        // An edge without parts already fails while being read, whereas the texts below are well
        // formed and fail only when resolved against the system.
        std::istringstream in(R"("edges":[{"parts":[]}])");
        message_reader reader(in);
        std::vector<std::vector<EdgePart>> edges;
        EXPECT_THROW(read_edges_field(reader, "edges", edges), std::logic_error);
    }
    for (const char* text : {R"("edges":[{"parts":[{"procnum":5,"eid":7,"sel_vals":[]}]}])",
                             R"("edges":[{"parts":[{"procnum":0,"eid":8,"sel_vals":[]}]}])",
                             R"("edges":[{"parts":[{"procnum":-1,"eid":7,"sel_vals":[]}]}])"}) {
        std::istringstream in(text);
        message_reader reader(in);
        std::vector<std::vector<EdgePart>> edges;
        // Reading stays outside the try block, so that only resolve_edges can supply the expected
        // exception.
        read_edges_field(reader, "edges", edges);
        try {
            resolve_edges(edges, *sim.m.system);
            ADD_FAILURE() << text;
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "Invalid edge received");
        }
    }
    // The same shape with process 0 and edge 7 resolves, which shows that the refusals above come
    // from the indices alone.
    std::istringstream in(R"("edges":[{"parts":[{"procnum":0,"eid":7,"sel_vals":[]}]}])");
    message_reader reader(in);
    std::vector<std::vector<EdgePart>> edges;
    read_edges_field(reader, "edges", edges);
    EXPECT_EQ(model::name(resolve_edges(edges, *sim.m.system)), "P.0>1");
}

}  // namespace
