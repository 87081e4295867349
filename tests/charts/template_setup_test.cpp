// Templates opened over a chart's declarations, instantiated with a mapping,
// and copied for one process.

#include "translator_fixture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using charts_test::automaton;
using charts_test::Composition;
using charts_test::Edge;
using charts_test::nta;

// Prints one template by itself, so that a copy can be compared with its original without the rest
// of the model.
std::string printed(const ZOLT::template_t& t)
{
    std::ostringstream os;
    charts_test::printTemplate(os, t);
    return os.str();
}

const std::string kModel = nta(
    "int v; chan go[3];",
    automaton("P", "const int k", {"A{y <= 5}", "!B", "^D"},
              {{"A", "B", "x > i && y > 1", "go[i]!", "x = k, y = 0", "i : int[0,2]"}, {"B", "D", "", "", "v = x"}},
              "int x; clock y;") +
        automaton("S", "", {"A"}, {}) +
        charts_test::chart("C", {"P1"}, {"P1->P1:go[1]"}, "const int n", "int seen;\nvoid mark() { seen = n; }"),
    "P1 = P(1);\nH = C(4);\nsystem P1;");

// The chart process is H = C(4) and not C, so that its instance carries a mapping for n.
struct Templates : testing::Test {
    Composition model{kModel, "H"};
    charts::Translator& t = model.t();
};

TEST_F(Templates, ACopyHasTheSameLocationsMarksAndEdges)
{
    // The original is printed after the copy has been added, so this reference must survive the
    // growth of the document's template list.
    ZOLT::template_t& original = *model.doc.findTemplate("P");
    std::string name = "P";
    // The name is passed by reference and comes back as the free one that was chosen; P itself is
    // still in use.
    ZOLT::template_t& copy = t.copyTemplate(original, name);
    EXPECT_EQ(name, "PTemplate");
    EXPECT_EQ(&copy, model.doc.findTemplate("PTemplate"));
    EXPECT_TRUE(model.doc.errors.empty());

    std::string expected = printed(original);
    // The header "process P(" is exactly ten characters long. Beyond this name the two printed
    // texts must agree completely.
    expected.replace(expected.find("process P("), 10, "process PTemplate(");
    EXPECT_EQ(printed(copy), expected);

    // The copied guard reads the copy's declarations and its own edge's select.
    const ZOLT::edge_t& edge = copy.edges.front();
    // Equal text cannot show whose symbols an expression refers to, so identity is checked too. In
    // "x > i && y > 1", guard[0] is "x > i", whose operands are the copy's x and the select
    // variable i of the copied edge.
    ZOLT::symbol_t x;
    ASSERT_TRUE(copy.frame.resolve("x", x));
    EXPECT_EQ(edge.guard[0][0].getSymbol(), x);
    EXPECT_EQ(edge.guard[0][1].getSymbol(), edge.select[0]);
    EXPECT_NE(edge.select[0], original.edges.front().select[0]);
    // The initial location is a separate reference, so it has to be set again on the copy.
    EXPECT_EQ(copy.init.getName(), "A");
}

TEST_F(Templates, AnObserverTemplateTakesTheChartsDeclarations)
{
    // Parameter, variable and function all come from the chart's template; the test itself adds
    // just the location.
    t.beginTemplate(*t.chartInstance->templ, "Obs");
    t.proc_location("lmin", false, false);
    t.proc_end();
    EXPECT_TRUE(model.doc.errors.empty());
    ZOLT::template_t& observer = *model.doc.findTemplate("Obs");
    EXPECT_EQ(printed(observer),
              "process Obs(const int n) {\n"
              "  int seen;\n"
              "void mark()\n{\n\tseen = n;\n}\n"
              "  state lmin;\n"
              "}\n");
    // The function was read again in the observer's scope.
    ZOLT::symbol_t mark;
    ASSERT_TRUE(observer.frame.resolve("mark", mark));
    // A function merely carried over would still belong to the chart's frame, and its use of seen
    // would reach the chart's variable instead of the observer's.
    EXPECT_EQ(mark.getFrame(), observer.frame);

    // Instantiated with the chart process's arguments.
    ZOLT::instance_t* obs =
        t.instantiate("obs", "Obs", t.chartInstance->arguments, t.chartInstance->mapping);
    ASSERT_NE(obs, nullptr);
    EXPECT_EQ(obs->templ, &observer);
    std::ostringstream mapping;
    obs->printMapping(mapping);
    EXPECT_EQ(mapping.str(), "n = 4\n");
}

TEST_F(Templates, InstantiatingWithAnEmptyMapping)
{
    // A timed automaton can serve as the source too. S has no parameters, so zero arguments and an
    // empty mapping are a complete instantiation.
    t.beginTemplate(*model.doc.findTemplate("S"), "Q");
    t.proc_end();
    ZOLT::instance_t* q = t.instantiate("q", "Q", 0, {});
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->templ, model.doc.findTemplate("Q"));
    EXPECT_EQ(q->arguments, 0u);
    EXPECT_TRUE(q->mapping.empty());
    EXPECT_TRUE(model.doc.errors.empty());

    // The named template must already exist; instantiating an unknown one throws.
    EXPECT_THROW(t.instantiate("r", "Nowhere", 0, {}), std::logic_error);
}

}  // namespace
