// Templates of XML models: locations and their labels, branchpoints, the
// initial location, transitions and their labels, ids, names, and the errors
// of each element with the element's path.

#include <gtest/gtest.h>

#include <algorithm>

#include "xml_support.h"

#include "row_name.h"

using namespace velmor_test;

namespace {

using velmor::test::PrintTo;

/// The proc_* operations, from the reader and from the grammar alike.
std::vector<std::string> proc_calls(const XmlRead& read)
{
    // Keeps whatever starts with "proc_", in the order it was recorded, so calls such as `done`,
    // `expr_nat(1)` or `chan_priority_begin` drop out. Unlike `XmlRead::reader()`, this also keeps
    // what the grammar calls for label texts, such as `proc_guard` and `proc_update`, which lets a
    // test check that they fall between the begin and end of their edge.
    std::vector<std::string> calls;
    // `trace()` returns by value; binding the range to that temporary keeps it alive for the whole
    // loop.
    for (const std::string& call : read.trace())
        if (call.rfind("proc_", 0) == 0)
            calls.push_back(call);
    return calls;
}

// Compares whole entries, not prefixes: an operation recorded with arguments is found only if
// `item` spells them out, as in `expr_nat(7)`.
bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

/// A document with one template P whose body (after the name) is `body`.
std::string template_p(const std::string& body)
{
    // The body is pasted in as raw XML, so a caller must write `<` and `&` of label texts as
    // entities. The declaration gives the labels an integer, a clock and a channel to use. The
    // system element comes after the template, so a reader that gets stuck inside the body also
    // reports a missing system tag, which several error rows below rely on.
    return nta("<declaration>int x; clock c; chan a;</declaration><template><name>P</name>" + body +
               "</template><system>system P;</system>");
}

// Covers the plain path through a template: nodes first, then the initial location, then the
// edges, each label's operation falling between the begin and end of its edge.
TEST(XmlTemplates, UnnamedLocationsBranchpointAndTransitionInOrder)
{
    XmlRead read = read_xml(template_p(
        "<location id='id0'/><location id='id1'/><branchpoint id='id2'/><init ref='id0'/>"
        "<transition><source ref='id0'/><target ref='id2'/><label kind='guard'>x &gt; 0</label></transition>"));
    // `read_xml` keeps an exception instead of letting it through, so this check comes first:
    // without it, a reading that broke off would show up only as a puzzlingly short list of calls.
    ASSERT_EQ(failure_of(read), "");
    // A node without a name is called by its id with an underscore in front, `id0` becoming
    // `_id0`, and edges refer to it by that same name. With neither attribute on the transition,
    // the edge is recorded as controllable (`true`) with the action "SKIP".
    EXPECT_EQ(proc_calls(read),
              calls(R"(proc_begin("P", true, "", ""); proc_location("_id0", false, false); )"
                    R"(proc_location("_id1", false, false); proc_branchpoint("_id2"); proc_location_init("_id0"); )"
                    R"(proc_edge_begin("_id0", "_id2", true, "SKIP"); proc_guard; proc_edge_end("_id0", "_id2"); )"
                    R"(proc_end)"));
    EXPECT_TRUE(read.errors().empty());
}

// Model files are read with the new syntax by default, whereas `read_xml` defaults to the old one.
TEST(XmlTemplates, EveryLabelKindIsReadAsItsKind)
{
    XmlRead read = read_model_file("labels.xml");
    ASSERT_EQ(failure_of(read), "");
    // The two flags of `proc_location` tell whether an invariant and an exponential rate were
    // read, in that order. Urgent and committed are not flags but calls of their own that follow
    // the location they name.
    EXPECT_EQ(proc_calls(read),
              calls(R"(proc_begin("P", true, "", ""); proc_location("start", true, true); )"
                    R"(proc_location("busy", false, true); proc_location_urgent("busy"); )"
                    R"(proc_location("_l2", false, false); proc_location_commit("_l2"); )"
                    R"(proc_location_init("start"); proc_edge_begin("start", "busy", true, "SKIP"); )"
                    R"(proc_select("i"); proc_guard; proc_sync(1); proc_update; proc_edge_end("start", "busy"); )"
                    R"(proc_edge_begin("busy", "_l2", false, "act"); proc_sync(0); proc_prob; )"
                    R"(proc_edge_end("busy", "_l2"); proc_end)"));
    // `paths()` has an entry for each text start, so finding a label's path here shows that its
    // text was handed on for parsing, and a missing path shows that it was skipped.
    const auto paths = read.paths();
    for (const char* parsed : {"/nta/template[1]/location[1]/label[1]", "/nta/template[1]/location[1]/label[2]",
                               "/nta/template[1]/location[2]/label[1]", "/nta/template[1]/transition[1]/label[4]",
                               "/nta/template[1]/transition[2]/label[2]"})
        EXPECT_TRUE(contains(paths, parsed)) << parsed;
    // Comments are no model text.
    EXPECT_FALSE(contains(paths, "/nta/template[1]/location[1]/label[3]"));
    EXPECT_FALSE(contains(paths, "/nta/template[1]/transition[1]/label[5]"));
    // The streamed message is evaluated only when the expectation fails, that is when there is at
    // least one error, so `front()` is not reached on an empty list.
    EXPECT_TRUE(read.errors().empty()) << read.errors().front();
}

// Each label text holds a different number (1, 5 and 7), so the recorded `expr_nat` calls reveal
// which of the texts reached the grammar.
TEST(XmlTemplates, TheKindNotThePlaceDecidesHowALabelIsRead)
{
    // A guard on a location is ignored, a rate on a transition too, and an
    // invariant on a transition is read as an invariant (no guard is set).
    XmlRead read = read_xml(template_p(
        "<location id='a'><label kind='guard'>x == 1</label></location><init ref='a'/>"
        "<transition><source ref='a'/><target ref='a'/><label kind='exponentialrate'>x + 5</label>"
        "<label kind='invariant'>c &lt; 7</label><label kind='guard'>  </label></transition>"));
    ASSERT_EQ(failure_of(read), "");
    // Both flags of the location are false, as its guard counts neither as invariant nor as rate.
    // Nothing stands between the begin and end of the edge: the invariant leaves no `proc_` call,
    // and the guard of two blanks is treated as no guard at all.
    EXPECT_EQ(proc_calls(read),
              calls(R"(proc_begin("P", true, "", ""); proc_location("_a", false, false); proc_location_init("_a"); )"
                    R"(proc_edge_begin("_a", "_a", true, "SKIP"); proc_edge_end("_a", "_a"); proc_end)"));
    const auto trace = read.trace();
    EXPECT_FALSE(contains(trace, "expr_nat(1)"));
    EXPECT_FALSE(contains(trace, "expr_nat(5)"));
    // This is what tells the invariant apart from the ignored rate: its text was parsed although
    // no edge operation came of it.
    EXPECT_TRUE(contains(trace, "expr_nat(7)"));
}

// The invariant breaks off after its operator. The location is still created, with false for the
// invariant and true for the rate, so a syntax error in one label does not cost the location its
// other label.
TEST(XmlTemplates, AnInvariantThatDoesNotParseCountsAsAbsent)
{
    XmlRead read = read_xml(template_p(
        "<location id='a'><label kind='invariant'>c &lt;=</label><label kind='exponentialrate'>2</label>"
        "</location><init ref='a'/>"));
    ASSERT_EQ(failure_of(read), "");
    EXPECT_TRUE(contains(read.trace(), R"(proc_location("_a", false, true))"));
    ASSERT_EQ(read.errors().size(), 1u);
    // Only the start of the message is fixed, since the rest is the parser's wording. The search
    // below likewise ends at "1:", leaving the column open.
    EXPECT_EQ(read.errors()[0].rfind("$syntax_error", 0), 0u) << read.errors()[0];
    EXPECT_NE(read.errors()[0].find(" @ /nta/template[1]/location[1]/label[1] 1:"), std::string::npos)
        << read.errors()[0];
}

// Two well-formed labels come before the faulty one, so the position has to be mapped back to the
// right text rather than to the first one read.
TEST(XmlTemplates, ErrorsInLabelTextsCarryTheLabelsPathLineAndColumn)
{
    XmlRead read = read_xml(template_p(
        "<location id='a'/><init ref='a'/>"
        "<transition><source ref='a'/><target ref='a'/><label kind='guard'>x &gt; 0</label></transition>"
        "<transition><source ref='a'/><target ref='a'/><label kind='synchronisation'>a!</label>"
        "<label kind='guard'>x &gt; 1 &amp;&amp;\n   ) 2</label></transition>"));
    ASSERT_EQ(failure_of(read), "");
    ASSERT_EQ(read.errors().size(), 1u);
    const std::string error = read.errors()[0];
    EXPECT_EQ(error.rfind("$syntax_error", 0), 0u) << error;
    const std::string at = " @ /nta/template[1]/transition[2]/label[2] 2:4";
    // Must be an assertion that stops the test: the sizes are unsigned, so with a shorter message
    // the subtraction below would wrap around and `substr` would throw.
    ASSERT_GE(error.size(), at.size());
    EXPECT_EQ(error.substr(error.size() - at.size()), at);
}

// An edge is controllable when the attribute is absent or exactly `true`. Any other value tried
// here, including `TRUE` and the empty string, makes it uncontrollable, so an empty attribute is
// not the same as a missing one.
TEST(XmlTemplates, ControllableAndAction)
{
    struct Case
    {
        // Pasted directly behind `<transition`, so a value that is not empty has to begin with a
        // blank.
        const char* attributes;
        const char* edge;
    };
    const Case cases[] = {
        {"", R"(proc_edge_begin("_a", "_a", true, "SKIP"))"},
        {" controllable='true'", R"(proc_edge_begin("_a", "_a", true, "SKIP"))"},
        {" controllable='false'", R"(proc_edge_begin("_a", "_a", false, "SKIP"))"},
        {" controllable='TRUE'", R"(proc_edge_begin("_a", "_a", false, "SKIP"))"},
        {" controllable=''", R"(proc_edge_begin("_a", "_a", false, "SKIP"))"},
        {" action='go' controllable='true'", R"(proc_edge_begin("_a", "_a", true, "go"))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        XmlRead read = read_xml(template_p(std::string{"<location id='a'/><init ref='a'/><transition"} +
                                           c.attributes + "><source ref='a'/><target ref='a'/></transition>"));
        ASSERT_EQ(failure_of(read), "");
        EXPECT_TRUE(contains(read.reader(), c.edge));
    }
}

// Surrounding white space is trimmed before a name is checked. `$` and `#` are accepted inside a
// name, but `#` cannot start one. An empty name is no error, while a rejected one is reported once
// and replaced by the empty string.
TEST(XmlTemplates, NamesAreIdentifiers)
{
    struct Case
    {
        const char* text;
        const char* name;
        // Compared as a whole list, so an empty one demands that nothing is reported. The position
        // is 1:1 even for `two words`, where the offending character comes later: the error
        // belongs to the name as a whole.
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {" idle\n ", "idle", {}},
        {"a$b#c_1", "a$b#c_1", {}},
        {"_x", "_x", {}},
        {"select", "select", {}},  // reserved in the new syntax only
        {"1abc", "", {"Identifier expected @ /nta/template[1]/name 1:1"}},
        {"#x", "", {"Identifier expected @ /nta/template[1]/name 1:1"}},
        {"two words", "", {"Invalid identifier @ /nta/template[1]/name 1:1"}},
        {"x-y", "", {"Invalid identifier @ /nta/template[1]/name 1:1"}},
        {"const", "", {"$Keywords_are_not_allowed_here @ /nta/template[1]/name 1:1"}},
        {"forall", "", {"$Keywords_are_not_allowed_here @ /nta/template[1]/name 1:1"}},
        {"", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Built by hand because `template_p` fixes the name to P. The system line still says P
        // whatever the template is called, and the exact comparison of errors below shows that
        // this mismatch adds none.
        XmlRead read = read_xml(nta(std::string{"<template><name>"} + c.text +
                                    "</name><location id='a'/><init ref='a'/></template><system>system P;</system>"));
        ASSERT_EQ(failure_of(read), "");
        // A bad name does not stop the template: `proc_begin` is still called, with "" as the
        // name, and the reading carries on.
        EXPECT_EQ(read.reader().front(), std::string{"proc_begin(\""} + c.name + "\", true, \"\", \"\")");
        EXPECT_EQ(read.errors(), c.errors);
    }
}

// An empty name element and one holding only blanks both count as no name. The initial location is
// given under the resolved name, so `ref='c'` yields `c1` and not `_c`.
TEST(XmlTemplates, LocationNamesFallBackToTheirIds)
{
    XmlRead read = read_xml(template_p("<location id='a'><name/></location><location id='b'><name>  </name>"
                                       "</location><location id='c'><name>c1</name></location><init ref='c'/>"));
    ASSERT_EQ(failure_of(read), "");
    EXPECT_EQ(proc_calls(read),
              calls(R"(proc_begin("P", true, "", ""); proc_location("_a", false, false); )"
                    R"(proc_location("_b", false, false); proc_location("c1", false, false); )"
                    R"(proc_location_init("c1"); proc_end)"));
}

// One faulty template and what is expected of it. The rows are filled in by position, so a change
// in the order of the fields has to be made in each row too.
struct ElementCase
{
    const char* name;
    std::string body;                    ///< template body after the name
    std::vector<std::string> reader;     ///< the reader's own operations
    std::vector<std::string> errors;
};

class XmlTemplateErrors : public testing::TestWithParam<ElementCase> {};

// These faults are reported and survived: the reading ends without an exception and still reaches
// `done`. References that cannot be resolved behave differently and end the reading, see
// `ReferencesMustNameEarlierIds`.
TEST_P(XmlTemplateErrors, ReportedAtTheirElement)
{
    const ElementCase& c = GetParam();
    XmlRead read = read_xml(template_p(c.body));
    ASSERT_EQ(failure_of(read), "");
    // Both lists are compared whole, so a surplus call or a follow-up error fails the row just as
    // a missing one does.
    EXPECT_EQ(read.reader(), c.reader);
    EXPECT_EQ(read.errors(), c.errors);
}

// Follow-up errors depend on where the reader is left standing. In `TransitionWithoutTarget` the
// source has been consumed, so the system element is still found and one error remains. In
// `TransitionWithoutSource` the unread target stays in the way, and `$Missing_system_tag` is
// reported as well. Faulty elements still count in the numbering: the second location without a
// usable id is `location[2]`. An id of blanks is treated like a missing one.
INSTANTIATE_TEST_SUITE_P(
    Templates, XmlTemplateErrors,
    testing::Values(
        ElementCase{"LocationWithoutId", "<location/><location id=' '/><location id='b'/><init ref='b'/>",
                    calls(R"(proc_begin("P", true, "", ""); proc_location("_b", false, false); )"
                          R"(proc_location_init("_b"); proc_end; done)"),
                    {"Every location must have a unique id attribute value @ /nta/template[1]/location[1] 1:1",
                     "Every location must have a unique id attribute value @ /nta/template[1]/location[2] 1:1"}},
        // The reading goes on from the content of the location: its name
        // ends every sequence that meets it.
        ElementCase{"LocationWithoutIdButContent", "<location><name>n</name></location><init ref='b'/>",
                    calls(R"(proc_begin("P", true, "", ""); proc_end; done)"),
                    {"Every location must have a unique id attribute value @ /nta/template[1]/location[1] 1:1",
                     "$Missing_initial_location @ /nta/template[1] 1:1", "$Missing_system_tag @ /nta 1:1"}},
        ElementCase{"BranchpointWithBlankId",
                    "<location id='a'/><branchpoint id=' '/><branchpoint/><branchpoint id='c'/><init ref='a'/>",
                    calls(R"(proc_begin("P", true, "", ""); proc_location("_a", false, false); )"
                          R"(proc_branchpoint("_c"); proc_location_init("_a"); proc_end; done)"),
                    {"Branchpoint must have a unique \"id\" attribute @ /nta/template[1]/branchpoint[1] 1:1",
                     "Branchpoint must have a unique \"id\" attribute @ /nta/template[1]/branchpoint[2] 1:1"}},
        ElementCase{"NoInit", "<location id='a'/>",
                    calls(R"(proc_begin("P", true, "", ""); proc_location("_a", false, false); proc_end; done)"),
                    {"$Missing_initial_location @ /nta/template[1] 1:1"}},
        ElementCase{"InitWithoutRef", "<location id='a'/><init/>",
                    calls(R"(proc_begin("P", true, "", ""); proc_location("_a", false, false); proc_end; done)"),
                    {"$Missing_initial_location @ /nta/template[1] 1:1"}},
        ElementCase{"TransitionWithoutTarget",
                    "<location id='a'/><init ref='a'/><transition><source ref='a'/></transition>",
                    calls(R"(proc_begin("P", true, "", ""); proc_location("_a", false, false); )"
                          R"(proc_location_init("_a"); proc_end; done)"),
                    {"Missing target element @ /nta/template[1]/transition[1] 1:1"}},
        ElementCase{"TransitionWithoutSource",
                    "<location id='a'/><init ref='a'/><transition><target ref='a'/></transition>",
                    calls(R"(proc_begin("P", true, "", ""); proc_location("_a", false, false); )"
                          R"(proc_location_init("_a"); proc_end; done)"),
                    {"Missing source element @ /nta/template[1]/transition[1] 1:1",
                     "$Missing_system_tag @ /nta 1:1"}},
        // The open edge is closed; the label without kind then ends the
        // transitions of the template.
        ElementCase{"LabelWithoutKind",
                    "<location id='a'/><init ref='a'/><transition><source ref='a'/><target ref='a'/>"
                    "<label kind='guard'>x &gt; 1</label><label>x</label></transition>"
                    "<transition><source ref='a'/><target ref='a'/></transition>",
                    calls(R"(proc_begin("P", true, "", ""); proc_location("_a", false, false); )"
                          R"(proc_location_init("_a"); proc_edge_begin("_a", "_a", true, "SKIP"); )"
                          R"(proc_edge_end("_a", "_a"); proc_end; done)"),
                    {"A label must have a \"kind\" attribute @ /nta/template[1]/transition[1]/label[2] 1:1",
                     "$Missing_system_tag @ /nta 1:1"}},
        ElementCase{"LocationLabelWithoutKind",
                    "<location id='a'><label>x</label></location><location id='b'/><init ref='b'/>",
                    calls(R"(proc_begin("P", true, "", ""); proc_end; done)"),
                    {"A label must have a \"kind\" attribute @ /nta/template[1]/location[1]/label[1] 1:1",
                     "$Missing_initial_location @ /nta/template[1] 1:1", "$Missing_system_tag @ /nta 1:1"}},
        // A stray urgent after committed stops every later search.
        ElementCase{"UrgentAfterCommitted", "<location id='a'><committed/><urgent/></location><init ref='a'/>",
                    calls(R"(proc_begin("P", true, "", ""); proc_location("_a", false, false); )"
                          R"(proc_location_commit("_a"); proc_end; done)"),
                    {"$Missing_initial_location @ /nta/template[1] 1:1", "$Missing_system_tag @ /nta 1:1"}}),
    velmor::test::RowName{});

// Ids are resolved while reading, so a reference works only if its element has already been read;
// `a` and `b` in the first two rows do exist, but too late. A source without a `ref` fails in the
// same way as an unknown id, while an `init` without one is merely reported, as the row
// `InitWithoutRef` shows.
TEST(XmlTemplates, ReferencesMustNameEarlierIds)
{
    const std::pair<const char*, std::string> cases[] = {
        {"InitBeforeLocations", template_p("<init ref='a'/><location id='a'/>")},
        {"InitOfALaterTemplate",
         nta("<template><name>P</name><location id='a'/><init ref='b'/></template>"
             "<template><name>Q</name><location id='b'/><init ref='b'/></template><system>system P;</system>")},
        {"SourceWithoutRef",
         template_p("<location id='a'/><init ref='a'/><transition><source/><target ref='a'/></transition>")},
        {"TargetOfUnknownId",
         template_p("<location id='a'/><init ref='a'/><transition><source ref='a'/><target ref='z'/></transition>")},
    };
    for (const auto& [name, xml] : cases) {
        SCOPED_TRACE(name);
        XmlRead read = read_xml(xml);
        EXPECT_EQ(failure_of(read), "Missing reference");
        // `failure_of` yields only the message, so the kept exception is thrown again to check its
        // type.
        EXPECT_THROW(read.rethrow(), ZOLT::XMLDocError);
    }
}

// Ids are shared by the whole document, not kept per template, so the `a` of Q clashes with that
// of P. The later one replaces the earlier: the `init` of Q resolves to `second`, while that of P
// had already been resolved to `first`. The clash is a warning at the second location and not an
// error.
TEST(XmlTemplates, AnIdUsedTwiceWarnsAndTheNewerNameWins)
{
    XmlRead read = read_xml(nta("<template><name>P</name><location id='a'><name>first</name></location>"
                                "<init ref='a'/></template><template><name>Q</name><location id='a'>"
                                "<name>second</name></location><init ref='a'/></template><system>system P;</system>"));
    ASSERT_EQ(failure_of(read), "");
    EXPECT_TRUE(contains(read.reader(), R"(proc_location_init("second"))"));
    EXPECT_EQ(read.warnings(),
              std::vector<std::string>{"$Non-unique_id_attribute_value: a @ /nta/template[2]/location[1] 1:1"});
    EXPECT_TRUE(read.errors().empty());
}

// A template or edge whose reading fails is closed in the builder, so that
// what is read next does not land in its scope.
TEST(XmlTemplates, FailedTemplatesAndEdgesAreClosed)
{
    // `read_xml` creates its own builder, so the reading is spelled out here: the hook has to be
    // in place before the parser starts.
    XmlRead read;
    // Counts template and edge beginnings together; the increment runs only for those two
    // operations. Beginning 0 is template P and throws, 1 is Q and passes, 2 is the first edge and
    // throws, 3 is the edge with action `second` and passes.
    int beginnings = 0;
    read.builder.hook = [&](const std::string& operation) {
        if ((operation == "proc_begin" || operation == "proc_edge_begin") && beginnings++ % 2 == 0)
            throw ZOLT::TypeException{"$Duplicate_definition_of " + operation};
    };
    // The document is a temporary that lives until the end of this full expression, so the pointer
    // from `c_str()` stays valid for the whole call.
    read.result = ZOLT::parseXMLBuffer(
        nta("<template><name>P</name></template>"
            "<template><name>Q</name><location id='a'/><init ref='a'/>"
            "<transition><source ref='a'/><target ref='a'/></transition>"
            "<transition action='second'><source ref='a'/><target ref='a'/></transition></template>"
            "<system>system Q;</system>")
            .c_str(),
        &read.builder, false);
    // A beginning that throws leaves no record of itself, yet its end is still called: hence the
    // `proc_end` of P at the very front, and a `proc_edge_end` without a begin ahead of the second
    // edge.
    EXPECT_EQ(read.reader(),
              calls(R"(proc_end; proc_begin("Q", true, "", ""); proc_location("_a", false, false); )"
                    R"(proc_location_init("_a"); proc_edge_end("_a", "_a"); )"
                    R"(proc_edge_begin("_a", "_a", true, "second"); proc_edge_end("_a", "_a"); proc_end; done)"));
    // The builder's exception does not end the reading; it becomes an error at the element being
    // read, the template in one case and the transition in the other.
    EXPECT_EQ(read.errors(), calls("$Duplicate_definition_of proc_begin @ /nta/template[1] 1:1; "
                                   "$Duplicate_definition_of proc_edge_begin @ /nta/template[2]/transition[1] 1:1"));
}

// A branchpoint can be the target of one edge and the source of others, under the same id-based
// name.
TEST(XmlTemplates, BranchpointModel)
{
    XmlRead read = read_model_file("branchpoints.xml");
    ASSERT_EQ(failure_of(read), "");
    // The locations come before the branchpoint, even though `_id2` is used by the first edge. The
    // update belongs to the edge leading in and the probabilities to the two leading out.
    EXPECT_EQ(proc_calls(read),
              calls(R"(proc_begin("Coin", true, "", ""); proc_location("_id0", false, false); )"
                    R"(proc_location("heads", false, false); proc_location("tails", false, false); )"
                    R"(proc_branchpoint("_id2"); proc_location_init("_id0"); )"
                    R"(proc_edge_begin("_id0", "_id2", true, "SKIP"); proc_update; proc_edge_end("_id0", "_id2"); )"
                    R"(proc_edge_begin("_id2", "heads", true, "SKIP"); proc_prob; proc_edge_end("_id2", "heads"); )"
                    R"(proc_edge_begin("_id2", "tails", true, "SKIP"); proc_prob; proc_edge_end("_id2", "tails"); )"
                    R"(proc_end)"));
    EXPECT_TRUE(read.errors().empty()) << read.errors().front();
}

TEST(XmlTemplates, SelectModel)
{
    XmlRead read = read_model_file("select.xml");
    ASSERT_EQ(failure_of(read), "");
    // A single edge from `_p0` to itself carries two selections, each giving a `proc_select` of
    // its own, and both come before the guard that may use them.
    EXPECT_EQ(proc_calls(read),
              calls(R"(proc_begin("Picker", true, "", ""); proc_location("_p0", false, false); )"
                    R"(proc_location_init("_p0"); proc_edge_begin("_p0", "_p0", true, "SKIP"); )"
                    R"(proc_select("i"); proc_select("flag"); proc_guard; proc_sync(1); proc_update; )"
                    R"(proc_edge_end("_p0", "_p0"); proc_end)"));
    EXPECT_TRUE(read.errors().empty()) << read.errors().front();
}

TEST(XmlTemplates, PrioritiesModel)
{
    XmlRead read = read_model_file("priorities.xml");
    ASSERT_EQ(failure_of(read), "");
    // The full trace is needed here, since `proc_calls` would drop `chan_priority_begin`.
    const auto trace = read.trace();
    EXPECT_TRUE(contains(trace, "chan_priority_begin"));
    EXPECT_TRUE(contains(trace, "proc_priority_inc"));
    // Counts the templates begun. The opening parenthesis belongs to the prefix, because a
    // template's beginning is recorded together with its arguments.
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                            [](const std::string& call) { return call.rfind("proc_begin(", 0) == 0; }),
              3);
    EXPECT_TRUE(read.errors().empty()) << read.errors().front();
}

}  // namespace
