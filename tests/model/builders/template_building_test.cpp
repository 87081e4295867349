// Templates with their locations, branchpoints and edges, and dynamic
// templates.

#include <gtest/gtest.h>

#include "builder_fixture.h"

namespace {

using namespace ZOLT::Constants;
using builders_test::document;

// Each edge shows another form: full clauses, a branchpoint as target, a branchpoint as source, an
// omitted source, and -u-> with an undirected sync. The location bodies likewise cover no body, an
// invariant alone, an invariant with a rate, and a rate alone.
const char* const train =
    "chan go; broadcast chan all; int g;\n"
    "process Train(const int id, int &shared) {\n"
    "  clock x; int n;\n"
    "  state far, near { x <= 5 }, cross { x <= 3; 2 }, gone { ; 1 : 2 }, safe;\n"
    "  branchpoint b;\n"
    "  commit near; urgent cross;\n"
    "  init far;\n"
    "  trans far -> near { select e : int[0,3], f : int[0,1]; guard x > e; sync go!; assign x = 0, n = e; },\n"
    "        near -> b { },\n"
    "        b -> cross { probability 2; },\n"
    "        -> safe { sync all?; },\n"
    "        cross -u-> gone { sync go; };\n"
    "}\n"
    "T1 = Train(1, g);\n"
    "system T1;";

TEST(TemplateBuilding, LocationsBranchpointsAndEdges)
{
    auto built = document(train);
    ASSERT_TRUE(built->errors().empty()) << built->errors()[0];
    ZOLT::template_t& t = built->templ("Train");
    EXPECT_TRUE(t.isTA);
    EXPECT_EQ(t.uid.getType().getKind(), INSTANCE);
    EXPECT_EQ(t.uid.getType().size(), 2u);
    // Nothing is bound in the template itself, so unbound equals the number of parameters, 2, and
    // templ points back at the template. That lets it be treated like an instance.
    EXPECT_EQ(t.unbound, 2u);
    EXPECT_EQ(t.templ, &t);
    EXPECT_EQ(t.parameters.getSize(), 2u);
    EXPECT_EQ(t.frame.getParent(), built->doc.globals.frame);

    std::vector<std::string> locals;
    for (const auto& v : t.variables)
        locals.push_back(v.uid.getName());
    // Parameters and locations have symbols too, but only declared variables are listed here.
    EXPECT_EQ(locals, (std::vector<std::string>{"x", "n"}));

    ASSERT_EQ(t.locations.size(), 5u);
    // A location's nr equals its index, in the order of the state declaration.
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(t.locations[static_cast<size_t>(i)].nr, i);
    EXPECT_TRUE(t.locations[0].invariant.empty());
    EXPECT_EQ(t.locations[1].invariant.str(), "x <= 5");
    EXPECT_EQ(t.locations[2].invariant.str(), "x <= 3");
    // The part after the semicolon is the rate. In { ; 1 : 2 } the invariant part is empty and the
    // rate is a FRACTION expression.
    EXPECT_EQ(t.locations[2].exponentialRate.str(), "2");
    EXPECT_TRUE(t.locations[3].invariant.empty());
    EXPECT_EQ(t.locations[3].exponentialRate.getKind(), FRACTION);
    // The commit and urgent lines come after the state line and change the type of a symbol that
    // already exists.
    EXPECT_EQ(t.locations[1].uid.getType().getKind(), COMMITTED);
    EXPECT_EQ(t.locations[2].uid.getType().getKind(), URGENT);
    EXPECT_EQ(t.locations[0].uid.getType().getKind(), LOCATION);
    // The symbol points at the element inside the container, so this address has to stay valid
    // after later locations are added.
    EXPECT_EQ(t.locations[0].uid.getData(), &t.locations[0]);
    EXPECT_EQ(t.init, t.locations[0].uid);
    ASSERT_EQ(t.branchpoints.size(), 1u);
    EXPECT_EQ(t.branchpoints[0].uid.getType().getKind(), BRANCHPOINT);

    ASSERT_EQ(t.edges.size(), 5u);
    const ZOLT::edge_t& first = t.edges[0];
    EXPECT_EQ(first.nr, 0);
    EXPECT_TRUE(first.control);
    EXPECT_EQ(first.src, &t.locations[0]);
    EXPECT_EQ(first.dst, &t.locations[1]);
    EXPECT_EQ(first.select.getSize(), 2u);
    // Selected names become constants within the edge, even though the text says only int[0,3].
    EXPECT_TRUE(first.select[0].getType().is(CONSTANT));
    // The select frame is a child of the template's frame, so the clauses see e and f as well as x
    // and n.
    EXPECT_EQ(first.select.getParent(), t.frame);
    EXPECT_EQ(first.guard.str(), "x > e");
    // Operand 1 of x > e is e, and it must resolve to the select symbol, not to an outer name.
    EXPECT_EQ(first.guard[1].getSymbol(), first.select[0]);
    EXPECT_EQ(first.sync.getKind(), SYNC);
    EXPECT_EQ(first.sync.getSync(), SYNC_SEND);
    EXPECT_EQ(first.assign.str(), "x = 0, n = e");
    // Only the weight was left out of this edge, and it alone is filled with 1.
    EXPECT_EQ(first.prob.str(), "1");

    // An edge without clauses: guard, update and weight 1, no synchronisation.
    const ZOLT::edge_t& plain = t.edges[1];
    EXPECT_EQ(plain.nr, 1);
    // An edge ends in a location or a branchpoint: dstb is set here and dst stays null. Code that
    // follows dst has to check this first.
    EXPECT_EQ(plain.dstb, &t.branchpoints[0]);
    EXPECT_EQ(plain.dst, nullptr);
    EXPECT_EQ(plain.guard.getValue(), 1);
    EXPECT_EQ(plain.assign.getValue(), 1);
    EXPECT_EQ(plain.prob.getValue(), 1);
    EXPECT_TRUE(plain.sync.empty());
    EXPECT_TRUE(plain.select.empty());

    EXPECT_EQ(t.edges[2].srcb, &t.branchpoints[0]);
    // An explicit probability replaces the default weight of 1.
    EXPECT_EQ(t.edges[2].prob.str(), "2");
    EXPECT_EQ(t.edges[3].srcb, &t.branchpoints[0]);  // the source of the edge before
    EXPECT_EQ(t.edges[3].sync.getSync(), SYNC_RECEIVE);
    // -u-> marks the edge as uncontrollable, while -> gives control as true, as on the first edge.
    EXPECT_FALSE(t.edges[4].control);
    EXPECT_EQ(t.edges[4].sync.getSync(), SYNC_UNDIRECTED);

    // The template's scopes are closed: its names are not visible globally.
    built->parse(ZOLT::PART_EXPRESSION, "far");
    EXPECT_EQ(built->errors(), std::vector<std::string>{"$Unknown_identifier: far @ far"});
}

TEST(TemplateBuilding, Mistakes)
{
    struct Case
    {
        const char* body;  // of process P() { ... }
        std::vector<std::string> errors;
        // Empty by default, so rows that expect no warning can leave it out.
        std::vector<std::string> warnings = {};
    };
    // Whichever of commit and urgent comes second is reported, while committing a location twice
    // is accepted. A wrong name in commit is reported at the name, but one in init at the whole
    // statement. A select name hiding the global g gives just a warning, and a location called g
    // gives nothing, since it lives in the template's own scope. With int v; state v the new
    // location takes the name, so init v succeeds.
    const Case cases[] = {
        {"state a; urgent a; commit a; init a;", {"$States_cannot_be_committed_and_urgent_at_the_same_time @ a"}},
        {"state a; commit a; urgent a; init a;", {"$States_cannot_be_committed_and_urgent_at_the_same_time @ a"}},
        {"state a; commit a, a; init a;", {}},
        {"int v; state a; commit v; init a;", {"$Location_expected @ v"}},
        {"int v; state a; init v;", {"$Location_expected @ init v;"}},
        {"int v; state a; init a; trans v -> a { };", {"$No_such_location_or_branchpoint_(source) @ v -> a"}},
        {"state a; init a; trans a -> nowhere { };", {"$No_such_location_or_branchpoint_(destination) @ a -> nowhere"}},
        {"state a; init a; trans a -> a { select s : bool; };", {"$Scalar_set_or_integer_expected @ s : bool"}},
        {"state a; init a; trans a -> a { select s : const int; };", {"$Range_expected @ s : const int"}},
        {"state a; init a; trans a -> a { select g : int[0,1]; };", {}, {"g $shadows_a_variable @ g : int[0,1]"}},
        {"int v; state v; init v;", {"$Duplicate_definition_of v @ v"}},
        {"state g; init g;", {}},
        {"state a, a; init a;", {"$Duplicate_definition_of a @ a"}},
        // The branchpoint is added all the same and hides the location.
        {"state a; branchpoint a; init a;", {"$Duplicate_definition_of a @ a", "$Location_expected @ init a;"}},
    };
    for (const auto& c : cases) {
        // The global g is there for the rows that reuse its name inside P.
        auto built = document(std::string{"int g;\nprocess P() { "} + c.body + " }\nsystem P;");
        EXPECT_EQ(built->errors(), c.errors) << c.body;
        EXPECT_EQ(built->warnings(), c.warnings) << c.body;
    }
}

TEST(TemplateBuilding, AFailedEdgeOpensAScopeOfItsOwn)
{
    // The second edge has the variable v as its source, so it is refused after its neighbours'
    // scopes have been opened and closed. The third edge shows that reading continues normally
    // afterwards.
    auto built = document(
        "process P() { int v; state a; init a;\n"
        "  trans a -> a { guard v > 0; }, v -> a { select s : int[0,1]; }, a -> a { guard v > 1; }; }\n"
        "system P;");
    EXPECT_EQ(built->errors(), std::vector<std::string>{"$No_such_location_or_branchpoint_(source) @ v -> a"});
    const ZOLT::template_t& p = built->templ("P");
    // The refused edge is not stored and uses up no number: the third edge written is index 1 and
    // gets nr 1.
    ASSERT_EQ(p.edges.size(), 2u);
    EXPECT_EQ(p.edges[1].nr, 1);
    EXPECT_EQ(p.edges[1].guard.str(), "v > 1");
    // The failed edge's select went to the edge before it (the document holds an error).
    EXPECT_EQ(p.edges[0].select.getSize(), 1u);
}

TEST(TemplateBuilding, DuplicateTemplatesAndCharts)
{
    auto built = document("process P() { state a; init a; }\nprocess P() { state b; init b; }\nsystem P;");
    EXPECT_EQ(built->errors(), std::vector<std::string>{"$Duplicate_definition_of P @ process P() {"});
    // The duplicate is reported but both templates are kept, so a name alone does not identify a
    // template here.
    ASSERT_EQ(built->doc.templates.size(), 2u);
    // The newer one wins the name.
    EXPECT_EQ(built->doc.processes.front().templ, &built->doc.templates.back());

    // A name the XML reader announced as a chart makes a chart.
    auto charts = builders_test::declarations("");
    // The name must be in the list before proc_begin, which looks it up. C is passed true and
    // still becomes a chart, while D becomes one through the false argument alone.
    charts->builder.lscTemplateNames.push_back("C");
    charts->builder.proc_begin("C", true, "existential", "invariant");
    charts->builder.proc_end();
    charts->builder.proc_begin("D", false, "universal", "");
    charts->builder.proc_end();
    ASSERT_EQ(charts->doc.templates.size(), 2u);
    for (const auto& t : charts->doc.templates) {
        EXPECT_FALSE(t.isTA);
        EXPECT_EQ(t.uid.getType().getKind(), LSC_INSTANCE);
    }
    // The last two arguments of proc_begin are stored unchanged as type and mode.
    EXPECT_EQ(charts->doc.templates.front().type, "existential");
    EXPECT_EQ(charts->doc.templates.front().mode, "invariant");
}

TEST(TemplateBuilding, ClausesOutsideAnEdge)
{
    auto built = builders_test::declarations("");
    ZOLT::DocumentBuilder& b = built->builder;
    // Pushes one operand that the guard, update and probability calls would take if an edge were
    // open.
    b.expr_true();
    b.proc_guard();
    b.proc_update();
    b.proc_prob();
    b.proc_sync(SYNC_SEND);
    EXPECT_EQ(built->doc.getErrors().size(), 4u);
    EXPECT_EQ(built->doc.getErrors()[0].msg, "Must be declared inside of an edge");
    // The operand is still on the stack, so none of the four refused calls consumed it.
    EXPECT_EQ(b.getExpressions().size(), 1u);
}

TEST(TemplateBuilding, DynamicTemplates)
{
    // D's body repeats its declared parameters exactly. E's body has the same number but another
    // type, and F's has an extra one; both are reported as inconsistent. Each of Bad's four
    // parameters is reported separately, at the same position, so the same text appears four
    // times.
    auto built = document(
        "broadcast chan done; chan c;\n"
        "dynamic D(int a, bool b, broadcast chan &d, int &r);\n"
        "dynamic Bad(clock x, double y, chan &c, chan d);\n"
        "dynamic E(int a);\n"
        "dynamic F(int a);\n"
        "process D(int a, bool b, broadcast chan &d, int &r) { int own; state l; init l; }\n"
        "process E(bool a) { state l; init l; }\n"
        "process F(int a, int b) { state l; init l; }\n"
        "process P() { state l; init l; }\n"
        "system P;");
    const std::string parameters = "Dynamic template parameters can either be boolean or integer and cannot be references";
    EXPECT_EQ(built->errors(),
              (std::vector<std::string>{parameters + " @ dynamic Bad(clock x, double y, chan &c, chan d)",
                                        parameters + " @ dynamic Bad(clock x, double y, chan &c, chan d)",
                                        parameters + " @ dynamic Bad(clock x, double y, chan &c, chan d)",
                                        parameters + " @ dynamic Bad(clock x, double y, chan &c, chan d)",
                                        "Inconsistent parameters @ process E(bool a) {",
                                        "Inconsistent parameters @ process F(int a, int b) {"}));
    // Bodies went to the declared templates; no new template was made for them.
    ASSERT_EQ(built->doc.templates.size(), 1u);
    // Bad is among the four: errors in its parameters do not remove the declaration.
    ASSERT_EQ(built->doc.dynamicTemplates.size(), 4u);
    const ZOLT::template_t& d = built->doc.dynamicTemplates.front();
    EXPECT_TRUE(d.isDynamic);
    // isDefined tells a dynamic template with a body from one that was only declared. The index
    // counts declarations from 0, so D, the first, has 0.
    EXPECT_TRUE(d.isDefined);
    EXPECT_EQ(d.dynamicIndex, 0);
    // Only own is counted; the four parameters are not variables.
    EXPECT_EQ(d.variables.size(), 1u);
    EXPECT_EQ(d.locations.size(), 1u);
    // The last one is F, whose body did not match its declaration.
    EXPECT_TRUE(built->doc.dynamicTemplates.back().isTA);
    // A dynamic declaration whose name is taken is reported and still made.
    auto twice = document("int D;\ndynamic D();\nprocess P() { state l; init l; }\nsystem P;");
    EXPECT_EQ(twice->errors(), std::vector<std::string>{"$Duplicate_definition_of D @ dynamic D()"});
    EXPECT_EQ(twice->doc.dynamicTemplates.size(), 1u);
}

}  // namespace
