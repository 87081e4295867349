// Loading models through the real engine: the system description of every
// model under tests/models, positioned compile errors, unreadable texts,
// replacing a model, very large declarations, and the compiler's environment
// switches (the compile-only run, the dumps, the optimiser, the priority order).

#include "e2e_session.h"
#include "engine_process.h"

#include "row_name.h"
#include "scratch_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

using velmor::test::engine_process;
using velmor::test::started_engine;
using velmor::test::model_path;
using velmor::test::read_file;

namespace {

using velmor::test::PrintTo;

// Every request is paired with its answer before the next is sent, so answers cannot be mistaken
// for one another. An absent answer turns into a text that matches no expected prefix; the
// caller's check then fails and prints it, and nobody dereferences an empty optional.
std::string load(engine_process& engine, const std::string& xml)
{
    engine.request("newXMLSystem3", xml);
    auto answer = engine.read_value();
    return answer ? *answer : std::string("<no answer>");
}

/// The text of `"key":[...]` in an answer (the array up to its first ']').
std::string array(const std::string& answer, const std::string& key)
{
    // The quotes and the bracket belong to the search text, so a key matches only as a whole key
    // that opens an array, not as part of a value or of a longer name.
    const std::string head = "\"" + key + "\":[";
    const size_t at = answer.find(head);
    if (at == std::string::npos)
        return "<missing " + key + ">";
    // The array ends at a bracket followed by a comma and a quote, not at just any bracket. Cell
    // names such as "big[0][0]" hold brackets too, but there a quote follows the bracket. The
    // array asked for must therefore have another key after it in the same object.
    const size_t end = answer.find("],\"", at);
    // The result keeps both brackets. For "vars":["x"],"clocks" the head is 8 characters and the
    // closing bracket is at 11, so the copy starts at 0 + 8 - 1 = 7 and takes 11 - 0 - 8 + 2 = 5
    // characters: ["x"].
    return answer.substr(at + head.size() - 1, end - at - head.size() + 2);
}

// The names come in the order of the answer, so callers compare order as well as content.
std::vector<std::string> processNames(const std::string& answer)
{
    std::vector<std::string> names;
    // Only an object whose name is directly followed by its "templ" key counts as a process; other
    // named objects are passed over. The iterator keeps a pointer to the regex, which must outlive
    // the loop; being static, it is also compiled only once.
    static const std::regex name(R"re(\{"name":"([^"]*)","templ")re");
    for (auto it = std::sregex_iterator(answer.begin(), answer.end(), name); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    return names;
}

/// A model with one template P whose location and self-loop take the labels.
std::string nta(const std::string& declaration, const std::string& guard = "", const std::string& invariant = "")
{
    // The arguments are pasted in unescaped, so callers write &lt; and &amp; themselves and may
    // also pass markup such as comments. The declaration starts directly after its tag, which
    // makes column 1 of an error position the first character of the argument.
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n<declaration>" + declaration +
                      "</declaration>\n<template>\n<name>P</name>\n<location id=\"a\"><name>a</name>";
    // An empty invariant leaves the whole label out, as an empty guard does below. Each label is
    // thus the only one of its element, and error paths can name it label[1].
    if (!invariant.empty())
        xml += "<label kind=\"invariant\">" + invariant + "</label>";
    xml += "</location>\n<init ref=\"a\"/>\n<transition><source ref=\"a\"/><target ref=\"a\"/>";
    if (!guard.empty())
        xml += "<label kind=\"guard\">" + guard + "</label>";
    return xml + "</transition>\n</template>\n<system>system P;</system>\n</nta>";
}

/// One template: Start (x <= 3), Wait (exponential rate 2) and End, the
/// branchpoints b1 and b2, Start -> Wait at x >= 1 resetting x, and the
/// given transitions (source, target, probability weight; "" for none).
std::string branching(const std::vector<std::array<const char*, 3>>& transitions)
{
    // The fixed part makes Start -> Wait the first transition, so the given ones are numbered from
    // transition[2] on. It declares both branchpoints even when the given transitions use only
    // one.
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n<declaration>clock x; int hits;</declaration>\n"
                      "<template>\n<name>P</name>\n"
                      "<location id=\"Start\"><name>Start</name><label kind=\"invariant\">x &lt;= 3</label></location>\n"
                      "<location id=\"Wait\"><name>Wait</name><label kind=\"exponentialrate\">2</label></location>\n"
                      "<location id=\"End\"><name>End</name></location>\n"
                      "<branchpoint id=\"b1\"/>\n<branchpoint id=\"b2\"/>\n<init ref=\"Start\"/>\n"
                      "<transition><source ref=\"Start\"/><target ref=\"Wait\"/>"
                      "<label kind=\"guard\">x &gt;= 1</label><label kind=\"assignment\">x = 0</label></transition>\n";
    for (const auto& [source, target, weight] : transitions) {
        // Each given edge resets x, because time may have passed in Wait: a branch back to Start
        // must enter it with its invariant x <= 3 fulfilled. The weight label follows only when a
        // weight is given, and "0" is a given weight.
        xml += std::string("<transition><source ref=\"") + source + "\"/><target ref=\"" + target +
               "\"/><label kind=\"assignment\">x = 0, hits = hits + 1</label>";
        if (*weight != '\0')
            xml += std::string("<label kind=\"probability\">") + weight + "</label>";
        xml += "</transition>\n";
    }
    return xml + "</template>\n<system>system P;</system>\n</nta>";
}

// The expected vars and clocks are the exact text of the answer's arrays, brackets and quotes
// included, so a changed order or spelling fails the row.
struct ModelRow {
    const char* file;
    const char* vars;
    const char* clocks;
    std::vector<std::string> processes;
    // Rows that leave this out expect no warning at all, since the whole list is compared.
    std::vector<std::string> warnings = {};  // their messages
};

// GoogleTest finds this overload by the row's type when it prints a parameter; without it a
// failing row would be shown as raw bytes.
void PrintTo(const ModelRow& row, std::ostream* os) { *os << row.file; }

class ModelDescriptions : public ::testing::TestWithParam<ModelRow> {};

// Each row runs in an engine of its own, so no model can influence the description of the next.
// The answer is cut up with array() and processNames() and compared piece by piece, which lets one
// run report several differences.
TEST_P(ModelDescriptions, NameTheCompiledProcessesVariablesAndClocks)
{
    auto started = started_engine();
    engine_process& engine = *started;
    const std::string answer = load(engine, read_file(model_path(GetParam().file)));
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test that does not scan the long answer. It is fatal because the checks below would only
    // report follow-on differences for a failed load.
    ASSERT_EQ(answer.rfind("{\"res\":\"ok\",\"info\":{\"warnings\":[", 0), 0u) << answer;
    // The messages are taken from the warnings array alone, so a "msg" key elsewhere in the answer
    // cannot add to them.
    const std::string warnings = array(answer, "warnings");
    std::vector<std::string> messages;
    static const std::regex message(R"re("msg":"([^"]*)")re");
    for (auto it = std::sregex_iterator(warnings.begin(), warnings.end(), message); it != std::sregex_iterator(); ++it)
        messages.push_back((*it)[1]);
    EXPECT_EQ(messages, GetParam().warnings) << answer;
    EXPECT_EQ(array(answer, "vars"), GetParam().vars);
    EXPECT_EQ(array(answer, "clocks"), GetParam().clocks);
    EXPECT_EQ(processNames(answer), GetParam().processes);
    // The two closing braces after the empty list pin it as the end of the info object and of the
    // answer object around it.
    EXPECT_NE(answer.find("\"gantt\":[]}}"), std::string::npos) << answer;
    engine.request("quit");
    EXPECT_EQ(engine.wait_exit(), 0);
}

// The file stem names the test, so "fischer.xml" runs as fischer. A second row for the same file
// would give a duplicate name, which GoogleTest refuses.
INSTANTIATE_TEST_SUITE_P(
    Models, ModelDescriptions,
    ::testing::Values(
        ModelRow{"branchpoints.xml", R"j(["tosses"])j", R"j(["#t(0)","#time"])j", {"Coin"}},
        ModelRow{"broadcast_bus.xml", "[]",
                 R"j(["#t(0)","#time","Bus.y","Station(0).x","Station(1).x","Station(2).x"])j",
                 {"Bus", "Station(0)", "Station(1)", "Station(2)"},
                 {"$Strict_invariant", "$Strict_invariant"}},
        ModelRow{"broadcast_half.xml", "[]", R"j(["#t(0)","#time","x"])j", {"S", "R"}},
        ModelRow{"concrete_stochastic.xml", R"j(["hits"])j", R"j(["#t(0)","#time","x"])j", {"P"}},
        ModelRow{"concrete_sync.xml", R"j(["v"])j", R"j(["#t(0)","#time","x"])j", {"Sender", "Receiver"},
                 {"$Clock_guards_are_not_allowed_on_urgent_edges"}},
        ModelRow{"concrete_timelock.xml", "[]", R"j(["#t(0)","#time","x"])j", {"P"}},
        ModelRow{"csp_offers.xml", "[]", R"j(["#t(0)","#time"])j", {"P", "Q", "R"}},
        ModelRow{"declarations.xml", R"j(["total"])j", R"j(["#t(0)","#time","now","W0.y","W1.y"])j", {"W0", "W1"}},
        ModelRow{"fischer.xml", R"j(["id"])j", R"j(["#t(0)","#time","P(1).x","P(2).x","P(3).x","P(4).x"])j",
                 {"P(1)", "P(2)", "P(3)", "P(4)"}},
        ModelRow{"labels.xml", R"j(["x"])j", R"j(["#t(0)","#time","c"])j", {"P"}},
        ModelRow{"priorities.xml", "[]", R"j(["#t(0)","#time"])j", {"Sender", "Receiver", "Idler"}},
        ModelRow{"priority_channels.xml", "[]", R"j(["#t(0)","#time"])j", {"S", "R"}},
        ModelRow{"priority_timed.xml", "[]", R"j(["#t(0)","#time","x"])j", {"Low", "High"}},
        ModelRow{"queries.xml", "[]", R"j(["#t(0)","#time","x"])j", {"Ticker"}},
        ModelRow{"select.xml", R"j(["last"])j", R"j(["#t(0)","#time"])j", {"Picker"}},
        ModelRow{"sequence_chart.xml", R"j(["v"])j", R"j(["#t(0)","#time"])j", {"Client", "Server"}},
        ModelRow{"sim_broadcast.xml", "[]", R"j(["#t(0)","#time"])j", {"S", "R3", "R2"}},
        ModelRow{"sim_broadcast_overflow.xml", "[]", R"j(["#t(0)","#time"])j",
                 [] {
                     // The list is built in place, one sender followed by R(0) to R(32). The bound
                     // is inclusive, which makes 33 receivers and 34 names.
                     std::vector<std::string> names{"S"};
                     for (int i = 0; i <= 32; ++i) names.push_back("R(" + std::to_string(i) + ")");
                     return names;
                 }()},
        ModelRow{"sim_committed.xml", "[]", R"j(["#t(0)","#time","x"])j", {"Q", "P"}},
        ModelRow{"sim_handshake.xml", R"j(["v"])j", R"j(["#t(0)","#time","x"])j", {"P", "Q"}},
        ModelRow{"sim_urgent.xml", "[]", R"j(["#t(0)","#time","x"])j", {"P", "Q"}},
        ModelRow{"stochastic_rates.xml", R"j(["failures"])j", R"j(["#t(0)","#time","t"])j", {"Machine"}},
        ModelRow{"train_gate.xml",
                 R"j(["Gate.list[0]","Gate.list[1]","Gate.list[2]","Gate.list[3]","Gate.list[4]","Gate.len"])j",
                 R"j(["#t(0)","#time","Train(0).x","Train(1).x","Train(2).x","Train(3).x"])j",
                 {"Train(0)", "Train(1)", "Train(2)", "Train(3)", "Gate"}}),
    velmor::test::RowNameBy{[](const ModelRow& row) { return std::filesystem::path(row.file).stem().string(); }});

// This plain test can share the name of the parameterised suite because the rows are registered
// under the "Models/" prefix. It shows the two ways an argument is described: id by its value 0,
// acc by the name of the variable it is bound to, total.
TEST(ModelDescriptions, ArgumentsShowReferenceAndConstantParameters)
{
    auto started = started_engine();
    engine_process& engine = *started;
    const std::string answer = load(engine, read_file(model_path("declarations.xml")));
    EXPECT_NE(answer.find(R"({"name":"W0","templ":"Worker","args":[{"par":"id","v":"0"},{"par":"acc","v":"total"}]})"),
              std::string::npos)
        << answer;
    engine.request("quit");
}

struct ErrorRow {
    const char* name;
    std::string xml;
    const char* message;
    const char* path;  // where the error is placed; "" for none
    int begcol;        // 0: no usable position (every position field 0)
};

class CompileErrors : public ::testing::TestWithParam<ErrorRow> {};

// Only the first error is compared by position, and of a usable position only its beginning; the
// end fields are left open. The message is looked for with its closing quote, so it must match to
// its last character.
TEST_P(CompileErrors, AreAnsweredWithTheirPosition)
{
    auto started = started_engine();
    engine_process& engine = *started;
    const std::string answer = load(engine, GetParam().xml);
    const ErrorRow& row = GetParam();
    // The expected start of the answer is put together field by field. For path "/nta/declaration"
    // and column 14 it goes on with "begln":1,"begcol":14, and stops there.
    std::string expected = std::string(R"({"res":"error","info":{"errors":[{"path":")") + row.path + "\",";
    if (row.begcol == 0)
        expected += R"("begln":0,"begcol":0,"endln":0,"endcol":0,)";
    else
        expected += "\"begln\":1,\"begcol\":" + std::to_string(row.begcol) + ",";
    EXPECT_EQ(answer.rfind(expected, 0), 0u) << answer;
    EXPECT_NE(answer.find(std::string("\"msg\":\"") + row.message + "\""), std::string::npos) << answer;
    // The errors must be followed directly by an empty list of warnings that closes the answer: a
    // failing model of this table reports no warnings beside its errors.
    EXPECT_NE(answer.find("],\"warnings\":[]}}"), std::string::npos) << answer;
    // A failed load leaves the engine ready for the next model.
    const std::string next = load(engine, nta("int ok;"));
    EXPECT_EQ(next.rfind("{\"res\":\"ok\"", 0), 0u) << next;
    engine.request("quit");
    EXPECT_EQ(engine.wait_exit(), 0);
}

// Columns count from the first character of the element's text. In "int[0,3] v = 4;" column 14 is
// the value 4, in "int huge[100000000];" column 9 is the opening bracket of the size, and in "int
// a[2] = {1,2,3};" column 12 is the opening brace.
INSTANTIATE_TEST_SUITE_P(
    Compiler, CompileErrors,
    ::testing::Values(
        ErrorRow{"ClockGuardOutOfRange", nta("clock x;", "x &lt; 1073741823"), "$Out_of_range_clock_constraint",
                 "/nta/template[1]/transition[1]/label[1]", 1},
        ErrorRow{"ClockInvariantOutOfRange",
                 nta("clock x;", "", "x &lt;= 1073741823"), "$Out_of_range_clock_constraint",
                 "/nta/template[1]/location[1]/label[1]", 1},
        ErrorRow{"InitialValueOutOfRange",
                 nta("int[0,3] v = 4;"), "$Initial_value_out_of_range", "/nta/declaration", 14},
        ErrorRow{"EmptyRange",
                 nta("int[3,0] v;"), "$Upper_bound_must_be_larger_than_lower_bound", "/nta/declaration", 1},
        // A state that memory cannot hold is refused before it is laid out.
        ErrorRow{"StateTooLargeForMemory", nta("int huge[100000000];"),
                 "$Too_many_variables:_the_model_would_not_fit_in_memory", "/nta/declaration", 9},
        ErrorRow{"TooManyInitialisers", nta("int a[2] = {1,2,3};"), "$Incomplete_initialiser", "/nta/declaration", 12},
        ErrorRow{"ConstructorWritingState", nta("int g;\nvoid __ON_CONSTRUCT__() { g = 1; }"),
                 "$Constructor_and_destructor_must_not_read_or_write_state_variables", "/nta/system", 0},
        ErrorRow{"NonVoidHook", nta("int __ON_END__() { return 1; }"), "$Initializer_and_deinitializers_must_be_void",
                 "/nta/system", 0},
        ErrorRow{"ContradictingPriorities", nta("chan a, b;\nchan priority a &lt; b;\nchan priority b &lt; a;"),
                 "$Inconsistent_priorities_for_channels 1 $and 1", "/nta/system", 0},
        // An edge merges with each branch of the branchpoint it enters: a
        // branch must end in a location, and a branchpoint entered must have one.
        ErrorRow{"BranchpointLoopingToItself",
                 branching({{"Wait", "b1", ""}, {"b1", "b1", "1"}, {"b1", "Start", "3"}}),
                 "$Edges_from_a_branchpoint_must_lead_to_a_location", "/nta/template[1]/branchpoint[1]", 1},
        ErrorRow{"BranchIntoAnotherBranchpoint",
                 branching({{"Wait", "b1", ""}, {"b1", "b2", "1"}, {"b1", "End", "1"}, {"b2", "Start", "1"},
                            {"b2", "End", "2"}}),
                 "$Edges_from_a_branchpoint_must_lead_to_a_location", "/nta/template[1]/branchpoint[1]", 1},
        ErrorRow{"BranchpointWithoutEdgesOut", branching({{"Wait", "b1", ""}, {"b2", "End", "1"}}),
                 "$Branchpoint_without_outgoing_edges", "/nta/template[1]/branchpoint[1]", 1}),
    velmor::test::RowName{});

// Weights decide only the draws of a run: branches of weight 0 load and
// check symbolically; a run that must draw among them says so.
TEST(CompileErrors, BranchWeightsOfZeroLoadAndOnlyRunsRefuseThem)
{
    auto started = started_engine();
    engine_process& engine = *started;
    const std::string loaded =
        load(engine, branching({{"Wait", "b1", ""}, {"b1", "Start", "0"}, {"b1", "End", "0"}}));
    // Fatal, because both queries below need the loaded model.
    ASSERT_EQ(loaded.rfind("{\"res\":\"ok\"", 0), 0u) << loaded;
    // The symbolic search takes either branch whatever its weight, so End is reachable although
    // both weights are 0.
    engine.request("modelCheck", "E<> P.End");
    const std::string symbolic = engine.read_value().value_or("<no answer>");
    EXPECT_NE(symbolic.find("\"status\":\"T\""), std::string::npos) << symbolic;
    // The same goal as an estimate over runs of at most 10 time units has to choose a branch by
    // weight. With 0 + 0 = 0 there is nothing to draw from, and the query is answered with status
    // E and the reason.
    engine.request("modelCheck", "Pr[<=10](<> P.End)");
    const std::string run = engine.read_value().value_or("<no answer>");
    EXPECT_NE(run.find("\"status\":\"E\""), std::string::npos) << run;
    EXPECT_NE(run.find("$Sum_of_branch_weights_must_be_greater_than_0"), std::string::npos) << run;
    engine.request("quit");
    EXPECT_EQ(engine.wait_exit(), 0);
}

// A row fills in either vars or error. The test reads vars to choose which outcome to expect, so a
// loading model without variables would be written as "[]".
struct TextRow {
    const char* name;
    std::string xml;
    const char* vars;   // the loaded model's variables; "" when the load fails
    const char* error;  // the message of the failed load
};

class TextElements : public ::testing::TestWithParam<TextRow> {};

// The variables found in the answer show which parts of the text reached the compiler: a text cut
// at the first comment or instruction would lose the declarations after it.
TEST_P(TextElements, JoinAllTheirTextAroundCommentsAndTheLike)
{
    auto started = started_engine();
    const std::string answer = load(*started, GetParam().xml);
    if (*GetParam().vars != '\0') {
        EXPECT_EQ(answer.rfind("{\"res\":\"ok\"", 0), 0u) << answer;
        EXPECT_EQ(array(answer, "vars"), GetParam().vars) << answer;
    } else {
        EXPECT_EQ(answer.rfind("{\"res\":\"error\"", 0), 0u) << answer;
        EXPECT_NE(answer.find(GetParam().error), std::string::npos) << answer;
    }
    started->request("quit");
    EXPECT_EQ(started->wait_exit(), 0);
}

// The guard row works through its failure. Cut at the comment, the guard would be "a == 1" and
// load without complaint; only if the text after the comment is joined on does the unknown name
// nosuch turn up in an error. In the entity row, c is missing from the expected variables because
// its declaration stands only inside the entity.
INSTANTIATE_TEST_SUITE_P(
    Xml, TextElements,
    ::testing::Values(
        TextRow{"CommentInside", nta("int a; <!-- note --> int b;"), R"j(["a","b"])j", ""},
        TextRow{"CommentFirst", nta("<!-- note -->int a; int b;"), R"j(["a","b"])j", ""},
        TextRow{"InstructionInside", nta("int a;<?note x?>\nint b;"), R"j(["a","b"])j", ""},
        TextRow{"CharacterData", nta("int a;<![CDATA[ int b; ]]>int c;"), R"j(["a","b","c"])j", ""},
        // Entities are never expanded; the text around a reference still counts.
        TextRow{"EntityReferenceInside",
                std::regex_replace(nta("int a; &more; int b;"), std::regex("<nta>"),
                                   "<!DOCTYPE nta [<!ENTITY more \"int c;\">]>\n<nta>"),
                R"j(["a","b"])j", ""},
        TextRow{"GuardGoesOnAfterAComment", nta("int a;", "a == 1 <!-- note --> &amp;&amp; nosuch"), "",
                "nosuch"}),
    velmor::test::RowName{});

TEST(ModelLoading, UnreadableTextsAreLoadErrors)
{
    auto started = started_engine();
    engine_process& engine = *started;
    // The four texts fail at different depths: nothing at all, no markup, a root element left
    // open, and a complete declaration inside a root left open. They share one engine, so each
    // failure must also leave it able to answer the next.
    for (const std::string xml : {"", "garbage", "<nta>", "<nta><declaration>int x;</declaration>"}) {
        const std::string answer = load(engine, xml);
        // The prefix ends inside the first entry of the list, so an error answer with an empty
        // list of errors would not pass.
        EXPECT_EQ(answer.rfind("{\"res\":\"error\",\"info\":{\"errors\":[{", 0), 0u) << xml << " -> " << answer;
    }
    engine.request("quit");
    EXPECT_EQ(engine.wait_exit(), 0);
}

// Three loads and a failing one go to a single engine, which is what sets this test apart from the
// table of models, where each has a fresh process.
TEST(ModelLoading, ASecondModelReplacesTheFirst)
{
    auto started = started_engine();
    engine_process& engine = *started;
    const std::string first = load(engine, read_file(model_path("fischer.xml")));
    // The four processes must be there first; otherwise finding just P afterwards would not show
    // that anything was replaced.
    ASSERT_EQ(processNames(first).size(), 4u) << first;
    const std::string second = load(engine, read_file(model_path("labels.xml")));
    EXPECT_EQ(processNames(second), std::vector<std::string>{"P"}) << second;
    EXPECT_EQ(array(second, "vars"), R"j(["x"])j");
    // A broken model replaces a good one too, and a good one follows it.
    EXPECT_EQ(load(engine, nta("int[3,0] v;")).rfind("{\"res\":\"error\"", 0), 0u);
    // The clocks must equal those of a first load of this model, with nothing carried over from
    // the models in between.
    const std::string third = load(engine, read_file(model_path("fischer.xml")));
    EXPECT_EQ(array(third, "clocks"), R"j(["#t(0)","#time","P(1).x","P(2).x","P(3).x","P(4).x"])j") << third;
    engine.request("quit");
    EXPECT_EQ(engine.wait_exit(), 0);
}

TEST(ModelLoading, TheLoadedModelServesSymbolicSimulation)
{
    auto started = started_engine();
    engine_process& engine = *started;
    // Asked before any load, the engine must answer with an error text rather than stay silent or
    // end, and it must still accept the load that follows.
    engine.request("getInitialStateSymbolic");
    EXPECT_NE(engine.read_value().value_or("").find("Model Checker requested when not initialized"),
              std::string::npos);
    load(engine, read_file(model_path("fischer.xml")));
    engine.request("getInitialStateSymbolic");
    const std::string initial = engine.read_value().value_or("");
    // There is one location index for each of the four processes, all 0 at the start. The check
    // stops where the zone begins, so its contents are left open.
    EXPECT_EQ(initial.rfind(R"j({"res":"ok","info":{"locs":[0,0,0,0],"dbm":[)j", 0), 0u) << initial;
    engine.request("quit");
    EXPECT_EQ(engine.wait_exit(), 0);
}

// The option is changed twice, once over a good model and once after a failed load. Both changes
// are accepted with the same answer, so only the state request that follows shows whether there is
// a checker behind them.
TEST(ModelLoading, AnInvalidatingOptionRebuildsTheCheckerOnlyOverAGoodModel)
{
    auto started = started_engine();
    engine_process& engine = *started;
    load(engine, read_file(model_path("fischer.xml")));
    engine.request("setOptions", "--state-representation 1");
    EXPECT_EQ(engine.read_value().value_or(""), R"j({"res":"ok","info":""})j");
    // No model is loaded again after the option, so an answer here means that the checker was
    // rebuilt from the model already held. The concrete state below is asked for the same reason.
    engine.request("getInitialStateSymbolic");
    EXPECT_EQ(engine.read_value().value_or("").rfind(R"j({"res":"ok","info":{"locs":[0,0,0,0])j", 0), 0u);
    engine.request("concreteGetInitial");
    EXPECT_EQ(engine.read_value().value_or("").rfind(R"j({"res":"ok","info":{"locs":[0,0,0,0])j", 0), 0u);

    // After a failed load no option change builds a checker over the broken document.
    EXPECT_EQ(load(engine, nta("int[3,0] v;")).rfind("{\"res\":\"error\"", 0), 0u);
    // A value other than the 1 set above, so that this is again a real change of the option.
    engine.request("setOptions", "--state-representation 2");
    EXPECT_EQ(engine.read_value().value_or(""), R"j({"res":"ok","info":""})j");
    engine.request("getInitialStateSymbolic");
    EXPECT_NE(engine.read_value().value_or("").find("Model Checker requested when not initialized"),
              std::string::npos);
    engine.request("quit");
    EXPECT_EQ(engine.wait_exit(), 0);
}

TEST(ModelLoading, TheInitialStateIsCheckedAtLoad)
{
    auto started = started_engine();
    engine_process& engine = *started;
    // An initial valuation outside the invariant: an error, with the invariant as context.
    const std::string undefined = load(engine, nta("clock x = 10;", "", "x &lt;= 5"));
    EXPECT_EQ(undefined.rfind(R"j({"res":"error","info":{"errors":[{"path":"/nta/template[1]/location[1]/label[1]")j", 0),
              0u)
        << undefined;
    EXPECT_NE(undefined.find(R"j("msg":"$The_initial_state_is_undefined","ctx":"1 && x <= 5")j"), std::string::npos)
        << undefined;
    // An invariant a zone cannot represent loads; the initial values alone
    // tell whether it is broken, and only then is it a warning.
    for (const char* invariant : {"x &lt;= d", "x &lt;= 1.5", "x &lt;= 2.0", "2 * x &lt;= 3"}) {
        const std::string met = load(engine, nta("clock x; double d = 0.5;", "", invariant));
        EXPECT_EQ(met.rfind(R"j({"res":"ok","info":{"warnings":[],)j", 0), 0u) << invariant << ": " << met;
    }
    // With d at -0.5 both bounds lie below the clock's starting value 0, once through a variable
    // and once through a constant. The load still succeeds but must carry a warning.
    for (const char* invariant : {"x &lt;= d", "x &lt;= -0.5"}) {
        const std::string broken = load(engine, nta("clock x; double d = -0.5;", "", invariant));
        EXPECT_EQ(broken.rfind(R"j({"res":"ok","info":{"warnings":[{)j", 0), 0u) << invariant << ": " << broken;
        EXPECT_NE(broken.find("$The_initial_state_with_invalid_invariant"), std::string::npos) << broken;
    }
    engine.request("quit");
    EXPECT_EQ(engine.wait_exit(), 0);
}

TEST(ModelLoading, DeclarationsBeyondTenMegabytesLoad)
{
    // The bulk is a comment, so the text is huge while the model stays tiny. The variable behind
    // it is listed only if the text was read to its end.
    std::string declaration = "int before;\n/*";
    // 11 shifted left by 20 is 11,534,336 characters, which is beyond ten megabytes whether a
    // megabyte is counted as 1,000,000 or 1,048,576.
    declaration.append(11u << 20, 'x');
    declaration += "*/\nint after;";
    auto started = started_engine();
    engine_process& engine = *started;
    engine.request("newXMLSystem3", nta(declaration));
    // The answer is read with an explicit limit of 30 seconds, since this text takes longer to
    // transfer and compile than the others. That is why the request is sent here and not through
    // load().
    auto answer = engine.read_value(std::chrono::milliseconds(30000));
    ASSERT_TRUE(answer);
    // A failure prints only the first 300 characters, in case the answer repeats part of the huge
    // declaration.
    EXPECT_EQ(array(*answer, "vars"), R"j(["before","after"])j") << answer->substr(0, 300);
    engine.request("quit");
    EXPECT_EQ(engine.wait_exit(), 0);
}

TEST(ModelLoading, CompileOnlyAnswersTheCompilingRequestAndExits)
{
    auto started = started_engine({"VELMOR_COMPILE_ONLY=1"});
    engine_process& engine = *started;
    // The request is sent directly and not through load(), because the test wants everything the
    // engine writes until it ends, not just one answer.
    engine.request("newXMLSystem3", read_file(model_path("fischer.xml")));
    // No quit: the engine ends by itself once the model is answered; the
    // dump is a diagnostic on standard error, the protocol channel stays clean.
    const std::string out = engine.read_all();
    EXPECT_EQ(out.rfind("{\"res\":\"ok\"", 0), 0u) << out;
    // The word "layout" opens the compile-only dump, as the table of switches below expects on
    // standard error, so finding it here would mean that the dump had got into the protocol.
    EXPECT_EQ(out.find("layout"), std::string::npos);
    EXPECT_EQ(engine.wait_exit(), 0);
}

// The compiler's switches reach it from the engine's environment: the dumps go
// to standard error, the compile-only run ends after answering the load, and
// the forced priority order refuses a partial one.
struct SwitchRow {
    const char* name;
    // Entries have the form NAME=value and are handed to the engine process when it is started.
    std::vector<std::string> env;
    bool partialPriorities;  ///< the model declares a priority order that is not total
    const char* loaded;      ///< how the answer to the load starts
    // Also decides whether runWithSwitches() sends a further request and a quit, or just waits for
    // the engine to end.
    bool endsAfterLoad;
    // Compared as a prefix, which an empty text always passes; such rows say nothing about
    // standard error.
    const char* dumpStart;   ///< how standard error starts
};

/// Fischer's model, or one whose two channels share one priority level.
std::string switchModel(const SwitchRow& row)
{
    // The model for the partial order puts a and b into one priority declaration separated by a
    // comma, so neither ranks above the other.
    return row.partialPriorities ? nta("chan a, b;\nchan priority a, b;") : read_file(model_path("fischer.xml"));
}

/// Standard error of an engine run with `env` over `requests` (each a
/// command and its arguments); the answers go to `answers`.
std::string runWithSwitches(const std::vector<std::string>& env, const std::string& model, bool endsAfterLoad,
                            std::vector<std::string>& answers, int& status)
{
    // Standard error goes to a file of its own, which keeps the dumps apart from the answers on
    // the protocol channel.
    const std::string errors = velmor::test::scratch_path("switches.err");
    {
        // The engine lives in an inner block, so it has been waited for and destroyed before the
        // file is read; read earlier, the dump could be incomplete.
        engine_process engine(VELMOR_ENGINE_PATH, std::string(), env, errors);
        // This engine is constructed directly and not through started_engine(), so its greeting
        // has to be taken off the channel before the first answer is read.
        engine.read_line();  // greeting
        answers.push_back(load(engine, model));
        // An engine that ends by itself after the load would leave a further request unanswered,
        // so nothing more is sent to it.
        if (!endsAfterLoad) {
            engine.request("modelCheck", "E<> deadlock");
            answers.push_back(engine.read_value().value_or("<no answer>"));
            engine.request("quit");
        }
        // If no exit status is to be had, -1000 takes its place, which fails the callers'
        // comparison with 0 instead of passing as a normal end.
        status = engine.wait_exit().value_or(-1000);
    }
    std::string dump = read_file(errors);
    // Removed once read, so that a later run cannot pick up this dump.
    std::filesystem::remove(errors);
    return dump;
}

class CompilerSwitches : public testing::TestWithParam<SwitchRow> {};

// The number of answers shows which path was taken: one when the engine ends after the load, two
// when it goes on to the query.
TEST_P(CompilerSwitches, ReachTheCompilerFromTheEnvironment)
{
    const SwitchRow& row = GetParam();
    std::vector<std::string> answers;
    int status = 0;
    const std::string dump = runWithSwitches(row.env, switchModel(row), row.endsAfterLoad, answers, status);
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers[0].rfind(row.loaded, 0), 0u) << answers[0].substr(0, 300);
    EXPECT_EQ(dump.rfind(row.dumpStart, 0), 0u) << dump.substr(0, 300);
    // Required of every row, so refusing the partial priority order must not end the engine
    // abnormally either.
    EXPECT_EQ(status, 0);
    if (row.endsAfterLoad) {
        EXPECT_EQ(answers.size(), 1u);
    } else {
        // The engine went on: the next request has its answer.
        ASSERT_EQ(answers.size(), 2u);
        // This holds for the row with the refused priority order as well: its load is answered
        // with an error, yet the query after it must be answered with "ok".
        EXPECT_EQ(answers[1].rfind("{\"res\":\"ok\"", 0), 0u) << answers[1].substr(0, 300);
    }
}

// Some rows work as pairs. The partial order loads without a switch and is refused only with the
// forced order, so the refusal comes from the switch. Compile-only alone ends the engine, but
// together with the VM dump the engine goes on and standard error starts with that dump.
INSTANTIATE_TEST_SUITE_P(
    Rows, CompilerSwitches,
    testing::Values(
        SwitchRow{"None", {}, false, "{\"res\":\"ok\"", false, ""},
        SwitchRow{"CompileOnly", {"VELMOR_COMPILE_ONLY=1"}, false, "{\"res\":\"ok\"", true, "layout\n"},
        SwitchRow{"DebugVm", {"VELMOR_DEBUG_VM=1"}, false, "{\"res\":\"ok\"", false, "name: ''"},
        SwitchRow{"CompileOnlyUnderDebugVmGoesOn", {"VELMOR_COMPILE_ONLY=1", "VELMOR_DEBUG_VM=1"}, false,
                  "{\"res\":\"ok\"", false, "name: ''"},
        SwitchRow{"PartialPriorityOrder", {}, true, "{\"res\":\"ok\"", false, ""},
        SwitchRow{"ForcedFullPriorityOrder", {"VELMOR_FORCE_FULL_PRIORITY_ORDER=1"}, true,
                  "{\"#error\":\"Priority-order not total\"}", false, ""}),
    velmor::test::RowName{});

// Without the optimiser the same model compiles to a longer listing.
TEST(CompilerSwitches, DisablingTheOptimiserLengthensTheListing)
{
    // Counts the lines on standard error for one run. The environment is taken by value because
    // the dump switch is added to it; without that switch there would be no listing to count.
    auto listing = [](std::vector<std::string> env) {
        env.push_back("VELMOR_DEBUG_VM=1");
        std::vector<std::string> answers;
        int status = 0;
        const std::string dump =
            runWithSwitches(env, read_file(model_path("fischer.xml")), false, answers, status);
        EXPECT_EQ(status, 0);
        return static_cast<size_t>(std::count(dump.begin(), dump.end(), '\n'));
    };
    const size_t optimised = listing({});
    // The margin of ten lines asks for a clear effect, so a listing longer by only a line or two
    // does not pass.
    EXPECT_GT(listing({"VELMOR_DISABLE_OPTIMISER=1"}), optimised + 10);
}

// A large array is one record for all its cells: its cells are still named,
// read, written and refused one by one, as every other variable.
TEST(ModelLoading, LargeArraysKeepEveryCellNamedReadAndWritten)
{
    auto started = started_engine();
    engine_process& engine = *started;
    // The two edges can only fire one after the other. The first sets big[299][398] from 0 to 1,
    // which enables the second; that one copies small[1], which is 3, into a cell of range 0 to 1
    // and must be refused. The cells used lie at the far end of the array, where a wrong offset
    // would show.
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n<declaration>int[0,1] big[300][400]; bool flags[40]; "
        "int[0,3] small[2] = {2, 3};</declaration>\n<template>\n<name>P</name>\n"
        "<location id=\"a\"><name>a</name></location>\n<init ref=\"a\"/>\n"
        "<transition><source ref=\"a\"/><target ref=\"a\"/>"
        "<label kind=\"guard\">big[299][398] == 0</label>"
        "<label kind=\"assignment\">big[299][398] = 1, flags[39] = true</label></transition>\n"
        "<transition><source ref=\"a\"/><target ref=\"a\"/>"
        "<label kind=\"guard\">big[299][398] == 1 &amp;&amp; small[1] == 3</label>"
        "<label kind=\"assignment\">big[299][399] = small[1]</label></transition>\n"
        "</template>\n<system>system P;</system>\n</nta>";
    const std::string loaded = load(engine, xml);
    ASSERT_EQ(loaded.rfind("{\"res\":\"ok\"", 0), 0u) << loaded.substr(0, 400);
    const std::string vars = array(loaded, "vars");
    EXPECT_EQ(vars.rfind("[\"big[0][0]\",\"big[0][1]\",", 0), 0u) << vars.substr(0, 100);
    // The last index runs fastest: after the 400 cells of row 0 comes the first cell of row 1. The
    // next check does the same for the border between two variables.
    EXPECT_NE(vars.find("\"big[0][399]\",\"big[1][0]\","), std::string::npos);
    EXPECT_NE(vars.find(",\"big[299][399]\",\"flags[0]\","), std::string::npos);
    EXPECT_NE(vars.find(",\"flags[39]\",\"small[0]\",\"small[1]\"]"), std::string::npos);
    // The cells number 300 * 400 + 40 + 2 = 120042, and a list has one comma less than entries,
    // 120041. This works because no cell name contains a comma.
    EXPECT_EQ(std::count(vars.begin(), vars.end(), ','), 300 * 400 + 40 + 2 - 1);

    // The initial state shows every cell's value, in layout order.
    engine.request("getInitialStateSymbolic");
    const std::string initial = engine.read_value().value_or("<no answer>");
    const size_t at = initial.find("\"vars\":[");
    ASSERT_NE(at, std::string::npos) << initial.substr(0, 400);
    std::string zeros;
    // All cells of big and flags start at 0, which gives 120040 zeros; only small has initial
    // values, appended below as 2 and 3.
    for (int k = 0; k < 300 * 400 + 40; ++k)
        zeros += "0,";
    // The search text "vars":[ is 8 characters long, so at + 8 is the first value. The 4 extra
    // characters are "2,3]", whose bracket proves that no value follows.
    EXPECT_EQ(initial.compare(at + 8, zeros.size() + 4, zeros + "2,3]"), 0);

    // Cells are read and written in the search; a refused write names its cell.
    engine.request("modelCheck", "E<> big[299][398] == 1 && flags[39] && big[299][397] == 0");
    const std::string reached = engine.read_value().value_or("<no answer>");
    EXPECT_NE(reached.find("\"status\":\"T\""), std::string::npos) << reached.substr(0, 400);
    // To prove a property of all states the search has to try the second edge as well, and there
    // it meets the refused write. The message must give the value 3 and the full name of the cell,
    // not just that of the array.
    engine.request("modelCheck", "A[] big[299][399] == 0");
    const std::string refused = engine.read_value().value_or("<no answer>");
    EXPECT_NE(refused.find("Assignment of value '3' to variable 'big[299][399]' is out of range"),
              std::string::npos)
        << refused.substr(0, 400);
}

}  // namespace
