// Sequence charts: instance lines, messages, conditions, updates and the
// prechart, from an XML model and from the builder's operations.

#include <gtest/gtest.h>

#include "builder_fixture.h"
#include "model/parsing/xml_reader.h"

namespace {

using namespace ZOLT::Constants;
using builders_test::Built;

// Checks how sequence charts are built along two routes: from an XML model, and through direct
// calls of the document builder. On the second route the fixture opens a chart named C, and an
// operation that adds an element is followed by a parse of the text that names or labels it, so
// the order of the two matters. The tests then compare the chart's lists, the pointers between
// them and the reported problems. This helper reduces errors and warnings to their message texts,
// in order, so that whole lists can be compared.
std::vector<std::string> messages(const std::vector<ZOLT::error_t>& list)
{
    std::vector<std::string> out;
    for (const auto& e : list)
        out.push_back(e.msg);
    return out;
}

TEST(ChartBuilding, ChartOfAnXMLModel)
{
    Built built;
    const std::string path = std::string{VELMOR_TEST_MODELS_DIR} + "/sequence_chart.xml";
    EXPECT_EQ(ZOLT::parseXMLFile(path.c_str(), &built.builder, true), 0);
    EXPECT_EQ(messages(built.doc.getErrors()), std::vector<std::string>{});
    EXPECT_EQ(messages(built.doc.getWarnings()), std::vector<std::string>{});
    // Each label parsed along the way must have been taken off the expression stack; a leftover
    // would be picked up by a later operation.
    EXPECT_TRUE(built.builder.getExpressions().empty());

    ZOLT::template_t& chart = built.templ("Handshake");
    EXPECT_FALSE(chart.isTA);
    EXPECT_TRUE(chart.hasPrechart);
    ASSERT_EQ(chart.instanceLines.size(), 2u);
    for (int32_t i = 0; i < 2; ++i) {
        ZOLT::instance_line_t& line = chart.instanceLines[static_cast<size_t>(i)];
        EXPECT_EQ(line.instance_nr, i);
        EXPECT_EQ(line.uid.getName(), i == 0 ? "Client" : "Server");
        EXPECT_EQ(line.uid.getType().getKind(), INSTANCE_LINE);
        // The symbol points back at its list element, and messages and updates hold such addresses
        // too. The elements must therefore stay where they are once they are in use.
        EXPECT_EQ(line.uid.getData(), &line);
    }

    ASSERT_EQ(chart.messages.size(), 2u);
    const ZOLT::message_t& request = chart.messages[0];
    EXPECT_EQ(request.nr, 0);
    EXPECT_EQ(request.location, 0);
    EXPECT_TRUE(request.isInPrechart);
    EXPECT_EQ(request.src, &chart.instanceLines[0]);
    EXPECT_EQ(request.dst, &chart.instanceLines[1]);
    // The label is a synchronisation whose first child is the channel, which is why the name is
    // read from label[0].
    EXPECT_EQ(request.label.getKind(), SYNC);
    EXPECT_EQ(request.label[0].str(), "req");
    EXPECT_EQ(chart.messages[1].nr, 1);
    EXPECT_FALSE(chart.messages[1].isInPrechart);
    EXPECT_EQ(chart.messages[1].src, &chart.instanceLines[1]);

    ASSERT_EQ(chart.conditions.size(), 1u);
    const ZOLT::condition_t& condition = chart.conditions[0];
    EXPECT_EQ(condition.nr, 0);  // numbered apart from the messages
    EXPECT_TRUE(condition.isHot);
    EXPECT_EQ(condition.anchors.size(), 2u);
    EXPECT_EQ(condition.label.str(), "v > 0");
    ASSERT_EQ(chart.updates.size(), 1u);
    EXPECT_EQ(chart.updates[0].anchor, &chart.instanceLines[1]);
    EXPECT_EQ(chart.updates[0].label.str(), "v = 0");
}

/// A model with processes to name instance lines after, and an open chart.
struct Chart : testing::Test
{
    // Client has parameters and Server has none, so lines can be named with and without arguments.
    // The variable x serves as a name that exists but belongs to no instance line.
    std::unique_ptr<Built> built = builders_test::document(
        "chan req, ack; int v; int x;\n"
        "process Client(int[0,3] id, int[0,3] k) { state l; init l; }\n"
        "process Server() { state l; init l; }\n"
        "system Server;");
    ZOLT::DocumentBuilder& b = built->builder;

    void SetUp() override
    {
        // Stops at once if the declarations fail, since the tests compare the complete error list
        // and expect just their own errors in it.
        ASSERT_EQ(built->errors(), std::vector<std::string>{});
        b.proc_begin("C", false, "Universal", "Invariant");
    }

    ZOLT::template_t& chart() { return built->templ("C"); }

    /// A new instance line named by `text`.
    void line(const std::string& text)
    {
        // The line is added first and named by the parse that follows. A name that fails thus
        // leaves an unnamed line behind instead of none.
        b.proc_instance_line();
        built->parse(ZOLT::PART_INSTANCE_LINE, text);
    }
};

TEST_F(Chart, InstanceLinesNamedAfterProcesses)
{
    line("Client(1, v + 1)");
    line("Server");
    line("Client(1)");  // too few
    line("Client");     // a process that has parameters
    line("Ghost");      // not a process: no error of these operations
    // Renames the line opened for Ghost rather than adding one: there are five lines at the end,
    // and the fifth is called Nope(2) despite the error.
    b.instance_name("Nope(2)", true);
    EXPECT_EQ(messages(built->doc.getErrors()),
              (std::vector<std::string>{"$Too_few_arguments", "$Wrong_number_of_arguments_in_instance_line_name",
                                        "$Not_a_template: Nope"}));
    ASSERT_EQ(chart().instanceLines.size(), 5u);

    const ZOLT::instance_line_t& client = chart().instanceLines[0];
    // The name is rebuilt from the parsed arguments, without the space after the comma. Lookups
    // must use this form.
    EXPECT_EQ(client.uid.getName(), "Client(1,v + 1)");
    EXPECT_EQ(client.templ, &built->templ("Client"));
    EXPECT_EQ(client.arguments, 2u);
    EXPECT_EQ(client.mapping.size(), 2u);
    // The mapping is keyed by parameter symbols, so the second parameter, k, leads to the second
    // argument.
    EXPECT_EQ(client.mapping.at(built->templ("Client").parameters[1]).str(), "v + 1");
    ZOLT::symbol_t found;
    EXPECT_TRUE(chart().frame.resolve("Client(1,v + 1)", found));
    EXPECT_EQ(found, client.uid);

    EXPECT_EQ(chart().instanceLines[1].uid.getName(), "Server");
    EXPECT_EQ(chart().instanceLines[2].uid, ZOLT::symbol_t{});  // stayed unnamed
    EXPECT_EQ(chart().instanceLines[3].uid.getName(), "Client");
    EXPECT_EQ(chart().instanceLines[4].uid.getName(), "Nope(2)");
    EXPECT_TRUE(b.getExpressions().empty());
}

TEST_F(Chart, MessagesConditionsAndUpdates)
{
    line("Client(1, 2)");
    line("Server");
    // Written without the space, as the line parsed from "Client(1, 2)" is stored under this name.
    const std::string client = "Client(1,2)";

    b.proc_message(client.c_str(), "Server", 0, true);
    built->parse(ZOLT::PART_MESSAGE, "req");
    // A failed message: its label must not replace the one before.
    b.proc_message("Nope", "Server", 1, false);
    built->parse(ZOLT::PART_MESSAGE, "ack");
    b.proc_message("Server", "Nope", 1, false);
    // The first good message after two failed ones. It gets number 1, not 3, because failures use
    // up no number; the location 2 is a separate value.
    b.proc_message("Server", client.c_str(), 2, false);
    built->parse(ZOLT::PART_MESSAGE, "ack");

    b.proc_condition({"Server", client}, 0, true, true);  // hot in the prechart
    built->parse(ZOLT::PART_CONDITION, "v > 0");
    // Two of the four anchors are unknown, Nope and the variable x, and each is reported. The two
    // valid ones do not save the condition, and the label parsed next must be dropped with it.
    b.proc_condition({"Server", "Nope", client, "x"}, 3, false, true);
    built->parse(ZOLT::PART_CONDITION, "v < 0");
    b.proc_condition({}, 4, false, true);

    b.proc_LSC_update("Server", 5, false);
    built->parse(ZOLT::PART_UPDATE, "v = 0");
    b.proc_LSC_update("Nope", 6, false);
    // The label of a failed update must be discarded too, or it would overwrite "v = 0" in the
    // update before.
    built->parse(ZOLT::PART_UPDATE, "v = 1");
    b.prechart_set(true);

    // One error per unknown name: a source, a destination, two anchors of the condition and one of
    // the update.
    EXPECT_EQ(messages(built->doc.getErrors()),
              (std::vector<std::string>{"$No_such_instance_line_(source)", "$No_such_instance_line_(destination)",
                                        "$No_such_instance_line_(anchor)", "$No_such_instance_line_(anchor)",
                                        "$No_such_instance_line_(anchor)"}));
    EXPECT_EQ(messages(built->doc.getWarnings()), std::vector<std::string>{"$In_the_prechart_all_conditions_are_cold"});
    EXPECT_TRUE(b.getExpressions().empty());

    ASSERT_EQ(chart().messages.size(), 2u);
    EXPECT_EQ(chart().messages[0].label[0].str(), "req");
    EXPECT_EQ(chart().messages[1].nr, 1);
    EXPECT_EQ(chart().messages[1].label[0].str(), "ack");
    EXPECT_EQ(chart().messages[1].dst, &chart().instanceLines[0]);

    // The hot condition of the prechart became cold; the one with unknown
    // anchors was not added; one without anchors is.
    ASSERT_EQ(chart().conditions.size(), 2u);
    EXPECT_FALSE(chart().conditions[0].isHot);
    EXPECT_TRUE(chart().conditions[0].isInPrechart);
    EXPECT_EQ(chart().conditions[0].label.str(), "v > 0");
    // Numbered 1 although it was the third condition asked for, as the rejected one took no
    // number.
    EXPECT_EQ(chart().conditions[1].nr, 1);
    EXPECT_TRUE(chart().conditions[1].anchors.empty());
    EXPECT_TRUE(chart().conditions[1].isHot);
    EXPECT_EQ(chart().conditions[1].label.str(), "1");  // until a label is given

    ASSERT_EQ(chart().updates.size(), 1u);
    EXPECT_EQ(chart().updates[0].label.str(), "v = 0");
    EXPECT_TRUE(chart().hasPrechart);
}

}  // namespace
