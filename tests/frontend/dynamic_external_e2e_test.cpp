// Compiled models that call an external library and spawn dynamic processes,
// driven through the real engine in concrete simulation.

#include "engine_process.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using velmor::test::engine_process;

namespace {

const std::string library = VELMOR_CONCRETE_EXTLIB;

std::string escape(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '&' ? std::string("&amp;") : c == '<' ? std::string("&lt;") : std::string(1, c);
    return out;
}

/// A model whose template P takes one edge a -> b with `update`; `extra`
/// templates come first.
std::string model(const std::string& declaration, const std::string& update, const std::string& extra = "",
                  const std::string& system = "system P;")
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>" + escape(declaration) +
           "</declaration>" + extra + "<template><name>P</name><location id=\"a\"><name>a</name></location>"
           "<location id=\"b\"><name>b</name></location><init ref=\"a\"/><transition><source ref=\"a\"/>"
           "<target ref=\"b\"/><label kind=\"assignment\">" +
           escape(update) + "</label></transition></template><system>" + system + "</system></nta>";
}

std::string imports(const std::string& declarations)
{
    return "import \"" + library + "\" { " + declarations + " };\n";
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
    /// Takes edge `eid` of process `proc` from `state`.
    std::string step(const std::string& state, int proc, int eid)
    {
        return ask("concreteGetSuccessor", "{\"state\":" + state +
                                               ",\"delay\":0,\"edges\":[{\"parts\":[{\"procnum\":" +
                                               std::to_string(proc) + ",\"eid\":" + std::to_string(eid) +
                                               ",\"sel_vals\":[]}]}],\"interval\":10}");
    }
    ~Engine()
    {
        engine.request("quit");
        engine.wait_exit();
    }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ExternalCalls, IntDoubleAndReferenceResultsReachTheState)
{
    Engine e;
    const std::string loaded =
        e.load(model(imports("int ext_add(int a, int b); double ext_half(double x); void ext_twice(int &v);") +
                         "int r; int v = 3; double h;",
                     "r = ext_add(2, 5), h = ext_half(5.0), ext_twice(v)"));
    ASSERT_EQ(loaded.rfind("{\"res\":\"ok\"", 0), 0u) << loaded;
    const std::string next = e.step(e.initial(), 0, 0);
    EXPECT_TRUE(contains(next, "\"locs\":[1],\"vars\":[7,6],\"fpvars\":[2.500000000000000000e+00]")) << next;
}

TEST(ExternalCalls, AValueWrittenBackOutsideItsRangeIsARangeError)
{
    Engine e;
    ASSERT_EQ(e.load(model(imports("void ext_put(int[0,5] &v, int x);") + "int[0,5] small;", "ext_put(small, 9)"))
                  .rfind("{\"res\":\"ok\"", 0),
              0u);
    const std::string next = e.step(e.initial(), 0, 0);
    EXPECT_TRUE(contains(next, "Assignment of value '9' to variable 'small' is out of range")) << next;
}

TEST(ExternalCalls, UnpassableDeclarationsAreRefusedAtLoad)
{
    struct Case {
        std::string declaration;
        std::string message;
    };
    const Case cases[] = {
        {"const string ext_name();", "Return type from external function is not supported"},
        {"int ext_add(int a[2], int b);", "Array must be sent as reference"},
        {"void ext_fill(int &a[0], int n);", "$Upper_bound_must_be_larger_than_lower_bound"},
    };
    for (const Case& c : cases) {
        Engine e;
        const std::string answer = e.load(model(imports(c.declaration), ""));
        EXPECT_EQ(answer.rfind("{\"res\":\"error\"", 0), 0u) << c.declaration << answer;
        EXPECT_TRUE(contains(answer, c.message)) << c.declaration << answer;
    }
}

const std::string worker =
    "<template><name>W</name><parameter>int id</parameter><location id=\"w\"><name>w</name></location>"
    "<location id=\"x\"><name>x</name></location><init ref=\"w\"/><transition><source ref=\"w\"/>"
    "<target ref=\"x\"/><label kind=\"assignment\">exit()</label></transition></template>";

TEST(DynamicProcesses, SpawnAddsAProcessAndQuantifiersSeeOnlyLiveInstances)
{
    Engine e;
    const std::string loaded =
        e.load(model("dynamic W(int id);\nint none; int any; int first;",
                     "none = forall (w : W) (w.id == 99), spawn W(3), any = exists (w : W) (w.id == 3), "
                     "first = exists (w : W) (w.id == 0)",
                     worker));
    ASSERT_EQ(loaded.rfind("{\"res\":\"ok\"", 0), 0u) << loaded;
    const std::string start = e.initial();
    EXPECT_EQ(start.rfind("{\"locs\":[0],", 0), 0u) << start;
    const std::string next = e.step(start, 0, 0);
    // forall over no instance is true; the spawned instance is live at once.
    EXPECT_TRUE(contains(next, "\"locs\":[1,0],\"vars\":[1,1,0]")) << next;
}

TEST(DynamicProcesses, ExitInAStaticProcessIsRefusedAtLoad)
{
    Engine e;
    const std::string answer = e.load(model("int n;", "exit()"));
    EXPECT_EQ(answer.rfind("{\"res\":\"error\"", 0), 0u) << answer;
    EXPECT_TRUE(contains(answer, "xit")) << answer;
}

}  // namespace
