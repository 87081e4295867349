// Compiled models that call an external library and spawn dynamic processes,
// driven through the real engine in concrete simulation.

#include "engine_process.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using velmor::test::engine_process;

namespace {

const std::string library = VELMOR_CONCRETE_EXTLIB;

std::string escape(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '&' ? std::string("&amp;") : c == '<' ? std::string("&lt;") : c == '>' ? std::string("&gt;")
                                                                                        : std::string(1, c);
    return out;
}

struct EdgeSpec {
    int from;
    int to;
    std::string guard;
    std::string update;
};

/// A template with locations L0 ... L(n-1), L0 initial; `invariants` gives
/// the invariant of the first locations.
std::string templ(const std::string& name, const std::string& parameters, const std::string& declaration,
                  int locations, const std::vector<EdgeSpec>& edges, const std::vector<std::string>& invariants = {})
{
    std::string out = "<template><name>" + name + "</name>";
    if (!parameters.empty())
        out += "<parameter>" + escape(parameters) + "</parameter>";
    if (!declaration.empty())
        out += "<declaration>" + escape(declaration) + "</declaration>";
    for (int k = 0; k < locations; ++k) {
        const std::string id = "L" + std::to_string(k);
        out += "<location id=\"" + name + id + "\"><name>" + id + "</name>";
        if (static_cast<size_t>(k) < invariants.size() && !invariants[static_cast<size_t>(k)].empty())
            out += "<label kind=\"invariant\">" + escape(invariants[static_cast<size_t>(k)]) + "</label>";
        out += "</location>";
    }
    out += "<init ref=\"" + name + "L0\"/>";
    for (const EdgeSpec& e : edges) {
        out += "<transition><source ref=\"" + name + "L" + std::to_string(e.from) + "\"/><target ref=\"" + name +
               "L" + std::to_string(e.to) + "\"/>";
        if (!e.guard.empty())
            out += "<label kind=\"guard\">" + escape(e.guard) + "</label>";
        if (!e.update.empty())
            out += "<label kind=\"assignment\">" + escape(e.update) + "</label>";
        out += "</transition>";
    }
    return out + "</template>";
}

/// The global declaration, the templates, and a system of the one static process P.
std::string nta(const std::string& declaration, const std::string& templates)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>" + escape(declaration) + "</declaration>" +
           templates + "<system>system P;</system></nta>";
}

/// A model whose template P takes one edge L0 -> L1 with `update`; `extra`
/// templates come first.
std::string model(const std::string& declaration, const std::string& update, const std::string& extra = "")
{
    return nta(declaration, extra + templ("P", "", "", 2, {{0, 1, "", update}}));
}

std::string imports(const std::string& declarations)
{
    return "import \"" + library + "\" { " + declarations + " };\n";
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool isOk(const std::string& answer) { return answer.rfind("{\"res\":\"ok\"", 0) == 0; }

/// The balanced JSON object or array that starts at `at`.
std::string balanced(const std::string& text, size_t at)
{
    int depth = 0;
    for (size_t i = at; i < text.size(); ++i) {
        if (text[i] == '{' || text[i] == '[')
            ++depth;
        if ((text[i] == '}' || text[i] == ']') && --depth == 0)
            return text.substr(at, i - at + 1);
    }
    return {};
}

/// The value of the first `key` in `text` (an object or array), empty when none.
std::string valueOf(const std::string& text, const std::string& key)
{
    const size_t at = text.find("\"" + key + "\":");
    return at == std::string::npos ? std::string() : balanced(text, at + key.size() + 3);
}

/// The numbers of a JSON array of numbers.
std::vector<double> numbers(const std::string& array)
{
    std::vector<double> out;
    std::string text = array.size() >= 2 ? array.substr(1, array.size() - 2) : std::string();
    for (char& c : text)
        if (c == ',')
            c = ' ';
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        out.push_back(word == "Infinity" ? std::numeric_limits<double>::infinity() : std::stod(word));
    return out;
}

/// The first `n` numbers of `key` in `text`.
std::vector<double> leading(const std::string& text, const std::string& key, size_t n)
{
    std::vector<double> all = numbers(valueOf(text, key));
    if (all.size() > n)
        all.resize(n);
    return all;
}

struct Engine {
    engine_process engine{VELMOR_ENGINE_PATH};
    Engine() { engine.read_line(); }
    std::string ask(const std::string& cmd, const std::string& args)
    {
        engine.send("{\"cmd\":\"" + cmd + "\",\"args\":" + args + "}\n");
        return engine.read_value().value_or("<no answer>");
    }
    std::string load(const std::string& xml) { return ask("newXMLSystem3", velmor::test::json_quote(xml)); }
    /// The state part of the initial-state answer.
    std::string initial()
    {
        const std::string answer = ask("concreteGetInitial", "\"\"");
        const std::string head = "{\"res\":\"ok\",\"info\":";
        EXPECT_EQ(answer.rfind(head, 0), 0u) << answer;
        return answer.substr(head.size(), answer.size() - head.size() - 1);
    }
    /// Takes edge `eid` of process `proc` from `state` after `delay`.
    std::string step(const std::string& state, int proc, int eid, const std::string& delay = "0")
    {
        return ask("concreteGetSuccessor", "{\"state\":" + state + ",\"delay\":" + delay +
                                               ",\"edges\":[{\"parts\":[{\"procnum\":" + std::to_string(proc) +
                                               ",\"eid\":" + std::to_string(eid) +
                                               ",\"sel_vals\":[]}]}],\"interval\":10}");
    }
    ~Engine()
    {
        engine.request("quit");
        engine.wait_exit();
    }
};

/// The "edges" part of the transition that moves process `proc` along `eid` alone.
std::string offered(int proc, int eid)
{
    return "{\"edges\":[{\"parts\":[{\"procnum\":" + std::to_string(proc) + ",\"eid\":" + std::to_string(eid) +
           ",\"sel_vals\":[]}]}]";
}

TEST(ExternalCalls, IntDoubleAndReferenceResultsReachTheState)
{
    Engine e;
    const std::string loaded =
        e.load(model(imports("int ext_add(int a, int b); double ext_half(double x); void ext_twice(int &v);") +
                         "int r; int v = 3; double h;",
                     "r = ext_add(2, 5), h = ext_half(5.0), ext_twice(v)"));
    ASSERT_TRUE(isOk(loaded)) << loaded;
    const std::string next = e.step(e.initial(), 0, 0);
    EXPECT_TRUE(contains(next, "\"locs\":[1],\"vars\":[7,6],\"fpvars\":[2.500000000000000000e+00]")) << next;
}

TEST(ExternalCalls, AValueWrittenBackOutsideItsRangeIsARangeError)
{
    struct Case {
        std::string declaration;
        std::string update;
        std::string message;
    };
    const Case cases[] = {
        {"void ext_put(int[0,5] &v, int x);", "ext_put(small, 9)",
         "Assignment of value '9' to variable 'small' is out of range"},
        {"void ext_fill(int[0,5] &a[4], int n);", "ext_fill(small4, 4)",
         "Assignment of value '10' to variable 'small4[0]' is out of range"},
    };
    for (const Case& c : cases) {
        Engine e;
        const std::string loaded =
            e.load(model(imports(c.declaration) + "int[0,5] small; int[0,5] small4[4];", c.update));
        ASSERT_TRUE(isOk(loaded)) << loaded;
        const std::string next = e.step(e.initial(), 0, 0);
        EXPECT_TRUE(contains(next, c.message)) << c.update << next;
    }
}

// Arrays go by reference to model functions and to the library alike, also
// as a row of a larger array and passed on from a model function's own
// reference parameter; the library's writes come back.
TEST(ExternalCalls, ArraysPassByReferenceAndComeBackWritten)
{
    const std::string fill = imports("void ext_fill(int &a[4], int n);");
    struct Case {
        std::string declaration;
        std::string update;
        std::vector<double> vars;
    };
    const Case cases[] = {
        {"int arr[4]; void mark(int &x[4]) { x[1] = 7; }", "mark(arr)", {0, 7, 0, 0}},
        {fill + "int arr[4];", "ext_fill(arr, 4)", {10, 11, 12, 13}},
        {fill + "int grid[2][4];", "ext_fill(grid[1], 4)", {0, 0, 0, 0, 10, 11, 12, 13}},
        {fill + "int arr[4]; void both(int &x[4]) { ext_fill(x, 4); x[0] = 1; }", "both(arr)", {1, 11, 12, 13}},
    };
    for (const Case& c : cases) {
        Engine e;
        const std::string loaded = e.load(model(c.declaration, c.update));
        ASSERT_TRUE(isOk(loaded)) << c.declaration << loaded;
        const std::string next = e.step(e.initial(), 0, 0);
        EXPECT_EQ(numbers(valueOf(next, "vars")), c.vars) << c.update << next;
    }
}

// The library sees a constant array's values, and its writes stop at the
// first constant element: the constants keep their values.
TEST(ExternalCalls, TheWriteBackOfAnArrayStopsAtAConstantElement)
{
    Engine e;
    const std::string loaded =
        e.load(model(imports("int ext_sum_fill(const int &a[4], int n);") +
                         "const int fixed[4] = {1, 2, 3, 4}; int total; int kept;",
                     "total = ext_sum_fill(fixed, 4), kept = fixed[0] * 100 + fixed[3]"));
    ASSERT_TRUE(isOk(loaded)) << loaded;
    const std::string next = e.step(e.initial(), 0, 0);
    EXPECT_EQ(numbers(valueOf(next, "vars")), (std::vector<double>{10, 104})) << next;
}

TEST(ExternalCalls, UnpassableDeclarationsAreRefusedAtLoad)
{
    struct Case {
        std::string declarations;
        std::string update;
        std::string message;
    };
    const Case cases[] = {
        {imports("const string ext_name();"), "", "Return type from external function is not supported"},
        {imports("int ext_add(int a[2], int b);"), "", "Array must be sent as reference"},
        {imports("void ext_fill(int &a[0], int n);"), "", "$Upper_bound_must_be_larger_than_lower_bound"},
        // The size of a referenced array is part of its type.
        {imports("void ext_fill(int &a[4], int n);") + "int three[3];", "ext_fill(three, 3)", "$Incompatible_argument"},
    };
    for (const Case& c : cases) {
        Engine e;
        const std::string answer = e.load(model(c.declarations, c.update));
        EXPECT_EQ(answer.rfind("{\"res\":\"error\"", 0), 0u) << c.declarations << answer;
        EXPECT_TRUE(contains(answer, c.message)) << c.declarations << answer;
    }
}

/// W(id) with locals load = 5 and rate = 2.5: L0 -> L1 raises load, L1 -> L0 exits.
const std::string worker = templ("W", "int id", "int load = 5; double rate = 2.5;", 2,
                                 {{0, 1, "", "load = load + 1"}, {1, 0, "", "exit()"}});

TEST(DynamicProcesses, SpawnAddsAProcessAndQuantifiersSeeOnlyLiveInstances)
{
    Engine e;
    const std::string loaded =
        e.load(model("dynamic W(int id);\nint none; int any; int first;",
                     "none = forall (w : W) (w.id == 99), spawn W(3), any = exists (w : W) (w.id == 3), "
                     "first = exists (w : W) (w.id == 0)",
                     worker));
    ASSERT_TRUE(isOk(loaded)) << loaded;
    const std::string start = e.initial();
    EXPECT_EQ(valueOf(start, "locs"), "[0]") << start;
    const std::string next = e.step(start, 0, 0);
    // forall over no instance is true; the spawned instance is live at once.
    EXPECT_EQ(valueOf(next, "locs"), "[1,0]") << next;
    EXPECT_EQ(leading(next, "vars", 3), (std::vector<double>{1, 1, 0})) << next;
}

// A member of a bound instance is its own cell: the parameter, an int local
// and a double local of two instances all differ.
TEST(DynamicProcesses, MemberReadsSeeEachInstancesParametersAndLocals)
{
    Engine e;
    const std::string loaded = e.load(model(
        "dynamic W(int id);\nint ids; int loads; int five; int six; double rates;",
        "spawn W(3), spawn W(4), ids = sum (w : W) (w.id), loads = sum (w : W) (w.load), "
        "five = exists (w : W) (w.load == 5), six = exists (w : W) (w.load == 6), rates = sum (w : W) (w.rate)",
        worker));
    ASSERT_TRUE(isOk(loaded)) << loaded;
    const std::string next = e.step(e.initial(), 0, 0);
    EXPECT_EQ(valueOf(next, "locs"), "[1,0,0]") << next;
    EXPECT_EQ(leading(next, "vars", 4), (std::vector<double>{7, 10, 1, 0})) << next;
    EXPECT_EQ(leading(next, "fpvars", 1), (std::vector<double>{5.0})) << next;
}

// An instance's edges are offered with the static ones, its variables travel
// with the state from step to step, and its exit takes it off the process
// list; quantifiers and counts follow it in guards and updates.
TEST(DynamicProcesses, SpawnedInstancesStepExitAndAreCounted)
{
    Engine e;
    const std::string P = templ("P", "", "", 4,
                                {{0, 1, "", "spawn W(3)"},
                                 {1, 2, "exists (w : W) (w.load == 6)",
                                  "live = sum (w : W) 1, loads = sum (w : W) (w.load), ids = sum (w : W) (w.id)"},
                                 {2, 3, "forall (w : W) (w.id == 99)", "after = sum (w : W) 1"}});
    const std::string loaded =
        e.load(nta("dynamic W(int id);\nint live; int loads; int ids; int after = 7;", worker + P));
    ASSERT_TRUE(isOk(loaded)) << loaded;

    std::string answer = e.step(e.initial(), 0, 0);
    EXPECT_EQ(valueOf(answer, "locs"), "[1,0]") << answer;
    // Only the instance can move: P waits for load to reach 6.
    EXPECT_EQ(valueOf(answer, "transitions").find(offered(0, 1)), std::string::npos) << answer;
    EXPECT_TRUE(contains(answer, offered(1, 0))) << answer;

    answer = e.step(valueOf(answer, "state"), 1, 0);
    EXPECT_EQ(valueOf(answer, "locs"), "[1,1]") << answer;
    EXPECT_TRUE(contains(answer, offered(0, 1))) << answer;
    EXPECT_TRUE(contains(answer, offered(1, 1))) << answer;

    answer = e.step(valueOf(answer, "state"), 0, 1);
    EXPECT_EQ(valueOf(answer, "locs"), "[2,1]") << answer;
    EXPECT_EQ(leading(answer, "vars", 4), (std::vector<double>{1, 6, 3, 7})) << answer;
    EXPECT_EQ(valueOf(answer, "transitions").find(offered(0, 2)), std::string::npos) << answer;

    answer = e.step(valueOf(answer, "state"), 1, 1);
    EXPECT_EQ(valueOf(answer, "locs"), "[2,-1]") << answer;
    // With no live instance the forall guard holds.
    EXPECT_TRUE(contains(answer, offered(0, 2))) << answer;

    answer = e.step(valueOf(answer, "state"), 0, 2);
    EXPECT_EQ(valueOf(answer, "locs"), "[3,-1]") << answer;
    EXPECT_EQ(leading(answer, "vars", 4), (std::vector<double>{1, 6, 3, 0})) << answer;
}

// Instances compiled after a state was written leave that state readable:
// here the look-ahead at P's second spawn compiles an instance beside the
// live one, and the client then goes back to the initial state. A model
// check in between drops the instances but not what the model's code needs.
TEST(DynamicProcesses, EarlierStatesAndModelChecksDoNotUnsettleLaterSteps)
{
    Engine e;
    const std::string P = templ("P", "", "", 3,
                                {{0, 1, "", "spawn W(3), loads = sum (w : W) (w.load)"},
                                 {1, 2, "", "spawn W(4), loads = sum (w : W) (w.load)"}});
    const std::string loaded = e.load(nta("dynamic W(int id);\nint loads;", worker + P));
    ASSERT_TRUE(isOk(loaded)) << loaded;
    const std::string start = e.initial();
    for (int round = 0; round < 2; ++round) {
        const std::string next = e.step(start, 0, 0);
        EXPECT_EQ(valueOf(next, "locs"), "[1,0,-1]") << round << next;
        EXPECT_EQ(leading(next, "vars", 1), (std::vector<double>{5})) << round << next;
    }
    // numOf belongs to queries, which reach live instances only in simulation.
    const std::string checked = e.ask("modelCheck", velmor::test::json_quote("E<> numOf(W) == 1"));
    EXPECT_TRUE(contains(checked, "\"status\":\"E\"")) << checked;
    EXPECT_TRUE(contains(checked, "Dynamic templates are only supported for SMC queries")) << checked;
    // A statistical check, whatever its answer, drops the instances afterwards.
    e.ask("modelCheck", velmor::test::json_quote("Pr[<=10](<> true)"));
    const std::string next = e.step(start, 0, 0);
    EXPECT_EQ(valueOf(next, "locs"), "[1,0,-1]") << next;
    EXPECT_EQ(leading(next, "vars", 1), (std::vector<double>{5})) << next;
    const std::string last = e.step(valueOf(next, "state"), 0, 1);
    EXPECT_EQ(valueOf(last, "locs"), "[2,0,0]") << last;
    EXPECT_EQ(leading(last, "vars", 1), (std::vector<double>{10})) << last;
}

// The invariant of a live instance bounds the delay and its edges' windows;
// an exiting edge is not bounded by the invariant of its target.
TEST(DynamicProcesses, AnInstancesInvariantBoundsTheDelayUntilItExits)
{
    Engine e;
    const std::string clocked = templ("W", "int id", "clock c;", 2, {{0, 1, "c >= 1", ""}, {1, 0, "", "exit()"}},
                                      {"c <= 3"});
    const std::string loaded = e.load(model("dynamic W(int id);", "spawn W(3)", clocked));
    ASSERT_TRUE(isOk(loaded)) << loaded;
    std::string answer = e.step(e.initial(), 0, 0);
    EXPECT_EQ(valueOf(answer, "lim"), "{\"max\":3.000000000000000000e+00,\"strict\":false}") << answer;
    EXPECT_TRUE(contains(answer, offered(1, 0) + ",\"ranges\":[{\"start\":1.000000000000000000e+00,"
                                                 "\"finish\":3.000000000000000000e+00}]"))
        << answer;

    answer = e.step(valueOf(answer, "state"), 1, 0, "2");
    EXPECT_EQ(valueOf(answer, "locs"), "[1,1]") << answer;
    EXPECT_TRUE(contains(answer, offered(1, 1) + ",\"ranges\":[{\"start\":0.000000000000000000e+00,"
                                                 "\"finish\":Infinity}]"))
        << answer;

    answer = e.step(valueOf(answer, "state"), 1, 1, "5");
    EXPECT_EQ(valueOf(answer, "locs"), "[1,-1]") << answer;
    EXPECT_EQ(valueOf(answer, "transitions"), "[]") << answer;
}

// Replaying the client's step checks a live instance's invariant as well: a
// delay beyond it, followed by another process's edge, is no step.
TEST(DynamicProcesses, AStepThatBreaksAnInstancesInvariantIsRefused)
{
    Engine e;
    const std::string clocked = templ("W", "int id", "clock c;", 2, {{0, 1, "c >= 1", ""}}, {"c <= 3"});
    const std::string spawner = templ("P", "", "", 3, {{0, 1, "", "spawn W(3)"}, {1, 2, "", ""}});
    const std::string loaded = e.load(nta("dynamic W(int id);", clocked + spawner));
    ASSERT_TRUE(isOk(loaded)) << loaded;
    const std::string spawned = e.step(e.initial(), 0, 0);
    ASSERT_EQ(valueOf(spawned, "locs"), "[1,0]") << spawned;
    const std::string answer = e.step(valueOf(spawned, "state"), 0, 1, "5");
    EXPECT_EQ(answer.rfind(R"({"res":"error","info":{"path":"/nta/template[1]/location[1]/label[1]",)", 0), 0u)
        << answer;
    EXPECT_TRUE(contains(answer, "\"msg\":\"Invariant not satisfied\"")) << answer;
}

TEST(DynamicProcesses, ExitInAStaticProcessIsRefusedAtLoad)
{
    Engine e;
    const std::string answer = e.load(model("int n;", "exit()"));
    EXPECT_EQ(answer.rfind("{\"res\":\"error\"", 0), 0u) << answer;
    EXPECT_TRUE(contains(answer, "xit")) << answer;
}

}  // namespace
