// Gantt charts: rows of predicate/mapping entries over bound variables.

#include <gtest/gtest.h>

#include "builder_fixture.h"

namespace {

using namespace ZOLT::Constants;
using builders_test::document;

// Lists the symbols of a frame in the order of their declaration, so a comparison checks both the
// names and their order.
std::vector<std::string> names(const ZOLT::frame_t& frame)
{
    std::vector<std::string> out;
    for (const auto& symbol : frame)
        out.push_back(symbol.getName());
    return out;
}

TEST(GanttBuilding, ChartsWithBoundVariablesAndEntries)
{
    auto built = document(
        "int x; int y[3];\n"
        "process P() { state l; init l; }\n"
        "system P;\n"
        "gantt {\n"
        "  G(i : int[0,1], n : int[0,3]) : x == i -> 1, for (j : int[0,2]) y[j] == n -> j;\n"
        "  H : x > 0 -> 2;\n"
        "}");
    ASSERT_EQ(built->errors(), std::vector<std::string>{});
    const auto& charts = built->doc.globals.ganttChart;
    // The charts keep their source order: front() is G and back() is H.
    ASSERT_EQ(charts.size(), 2u);

    const ZOLT::gantt_t& g = charts.front();
    EXPECT_EQ(g.name, "G");
    EXPECT_EQ(names(g.parameters), (std::vector<std::string>{"i", "n"}));
    // A bound variable is constant and keeps its range, so entries can read it but not assign it.
    EXPECT_TRUE(g.parameters[0].getType().is(CONSTANT));
    EXPECT_TRUE(g.parameters[0].getType().is(RANGE));
    // The comma separates entries. The for (j ...) in front of the second one belongs to that
    // entry alone, so the first has no variables of its own.
    ASSERT_EQ(g.mapping.size(), 2u);
    const ZOLT::ganttmap_t& first = g.mapping.front();
    const ZOLT::ganttmap_t& second = g.mapping.back();
    EXPECT_EQ(first.parameters.getSize(), 0u);
    EXPECT_EQ(first.predicate.str(), "x == i");
    EXPECT_EQ(first.mapping.str(), "1");
    // Index 1 is the right operand of ==, which must be the i of the chart.
    EXPECT_EQ(first.predicate[1].getSymbol(), g.parameters[0]);
    EXPECT_EQ(names(second.parameters), std::vector<std::string>{"j"});
    EXPECT_EQ(second.predicate.str(), "y[j] == n");
    EXPECT_EQ(second.predicate[1].getSymbol(), g.parameters[1]);
    // The mapping is the variable j itself, bound by the entry and not by the chart.
    EXPECT_EQ(second.mapping.getSymbol(), second.parameters[0]);
    // The entry's variables live in a frame inside the chart's.
    EXPECT_EQ(second.parameters.getParent(), g.parameters);

    const ZOLT::gantt_t& h = charts.back();
    EXPECT_EQ(h.name, "H");
    EXPECT_EQ(h.parameters.getSize(), 0u);
    ASSERT_EQ(h.mapping.size(), 1u);
    EXPECT_EQ(h.mapping.front().predicate.str(), "x > 0");

    // Nothing of the charts stays in scope.
    EXPECT_TRUE(built->builder.getExpressions().empty());
    // One error for a variable of the chart and one for a variable of an entry, so both kinds of
    // frame were closed.
    built->parse(ZOLT::PART_EXPRESSION, "i + j");
    EXPECT_EQ(built->errors(),
              (std::vector<std::string>{"$Unknown_identifier: i @ i", "$Unknown_identifier: j @ j"}));
}

TEST(GanttBuilding, BoundVariablesMustBeRangedIntegersOrScalars)
{
    auto built = document(
        "int x;\n"
        "process P() { state l; init l; }\n"
        "system P;\n"
        "gantt {\n"
        "  A(k : const int, s : scalar[2]) : true -> 0;\n"
        "  B(b : bool) : true -> 0, for (d : double) true -> 1;\n"
        "  C(x : int[0,1]) : x == 1 -> x;\n"
        "}");
    // k is refused because const int has no range, b and d because of their types. The scalar s
    // and the ranged x pass.
    EXPECT_EQ(built->errors(),
              (std::vector<std::string>{"$Range_expected @ k : const int", "$Scalar_set_or_integer_expected @ b : bool",
                                        "$Scalar_set_or_integer_expected @ d : double"}));
    // Hiding a global is a warning only, and x is still declared.
    EXPECT_EQ(built->warnings(), std::vector<std::string>{"x $shadows_a_variable @ x : int[0,1]"});
    // The charts are kept; the refused variables are not declared.
    const auto& charts = built->doc.globals.ganttChart;
    ASSERT_EQ(charts.size(), 3u);
    EXPECT_EQ(names(charts.front().parameters), std::vector<std::string>{"s"});
    EXPECT_EQ(charts.front().parameters[0].getType().getKind(), CONSTANT);
    // The chart B lost its own variable and that of its second entry, but the entry itself stays.
    auto b = std::next(charts.begin());
    EXPECT_EQ(b->parameters.getSize(), 0u);
    EXPECT_EQ(b->mapping.back().parameters.getSize(), 0u);
    // The bound x hides the global one in the chart's entries.
    EXPECT_EQ(charts.back().mapping.front().mapping.getSymbol(), charts.back().parameters[0]);
}

TEST(GanttBuilding, ChartsOfATemplateAndCallsOutOfOrder)
{
    ZOLT::Document doc;
    ZOLT::DocumentBuilder b{doc};
    b.addPosition(0, 0, 1, std::make_shared<std::string>("test"));

    // Out of order (as after a syntax error): nothing to add to, nothing breaks.
    b.expr_true();
    b.expr_nat(1);
    // There is no chart to receive the entry, but the two expressions are still taken from the
    // stack.
    b.gantt_entry_end();
    b.gantt_decl_end();
    EXPECT_TRUE(b.getExpressions().empty());
    EXPECT_TRUE(doc.globals.ganttChart.empty());

    // An unfinished chart gives way to the next one.
    b.proc_begin("T", true, "", "");
    b.gantt_decl_begin("Lost");
    // Lost has no gantt_decl_end(). Beginning the next chart drops it together with its frame.
    b.gantt_decl_begin("Kept");
    b.gantt_entry_begin();
    b.expr_true();
    b.expr_nat(1);
    // Takes the predicate and the mapping, which must have been pushed in this order since
    // gantt_entry_begin().
    b.gantt_entry_end();
    b.gantt_decl_end();
    b.proc_end();
    ASSERT_EQ(doc.templates.size(), 1u);
    const auto& charts = doc.templates.front().ganttChart;
    ASSERT_EQ(charts.size(), 1u);
    EXPECT_EQ(charts.front().name, "Kept");
    EXPECT_EQ(charts.front().mapping.size(), 1u);
    // The parent is the frame of the template and not that of Lost, which shows that the abandoned
    // frame was closed.
    EXPECT_EQ(charts.front().parameters.getParent(), doc.templates.front().frame);
    // Charts begun between proc_begin() and proc_end() belong to the template and leave the
    // globals alone.
    EXPECT_TRUE(doc.globals.ganttChart.empty());
    EXPECT_TRUE(doc.getErrors().empty());
}

}  // namespace
