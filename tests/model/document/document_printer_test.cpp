/*
 * Checks the exact text that print and str give for variables, declarations, functions, locations,
 * edges, priorities, simregions, cuts and instances. Types and expressions are put together by
 * hand, so no parser is involved and every character of the expected text comes from the printers.
 * Records that belong to a model are made through the Document's add calls, while small ones such
 * as messages and cuts are plain local objects. Symbols must be in a frame before an expression
 * can name them, which sets the order of steps in each test.
 */
#include "model/document/document.h"
#include "model/document/statement.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace ZOLT;
using namespace ZOLT::Constants;

namespace {

class DocumentPrinting : public ::testing::Test
{
protected:
    Document doc;
    // This must stay above constInt, which is made from it during initialisation.
    type_t intType = type_t::createPrimitive(INT);
    type_t constInt = intType.createPrefix(CONSTANT);

    static expression_t num(int32_t v) { return expression_t::createConstant(v); }
    static expression_t id(const symbol_t& s) { return expression_t::createIdentifier(s); }
    type_t range(int32_t lower, int32_t upper) const { return type_t::createRange(intType, num(lower), num(upper)); }
    /// The array type the builder makes for a declared size n.
    static type_t arrayOf(type_t element, int32_t n, type_t index)
    {
        // A size of n is stored as an index range from 0 to the expression n - 1. For n = 3 the
        // upper bound is 3 - 1, yet the expected text is int a[3], so the printer has to recover
        // the size from the bound.
        type_t size = type_t::createRange(index, num(0), expression_t::createBinary(MINUS, num(n), num(1)));
        return type_t::createArray(std::move(element), std::move(size));
    }
    // Works for any record with a print method, so a test can compare the stream output with what
    // str returns.
    template <typename T>
    static std::string printed(const T& record)
    {
        std::ostringstream os;
        record.print(os);
        return os.str();
    }
};

}  // namespace

TEST_F(DocumentPrinting, Variables)
{
    struct Case
    {
        type_t type;
        const char* name;
        expression_t init;
        const char* text;
    };
    // In the nested case the inner size 2 is printed before the outer size 3. A const prefix on
    // the array goes in front of the element type. A label replaces the whole type, so Row r shows
    // neither int nor the size.
    const Case cases[] = {
        {intType, "x", {}, "int x"},
        {constInt, "N", num(3), "const int N = 3"},
        {arrayOf(intType, 3, intType), "a", {}, "int a[3]"},
        {arrayOf(range(0, 5), 3, intType), "b", {}, "int[0,5] b[3]"},
        {arrayOf(arrayOf(intType, 2, intType), 3, intType), "m", {}, "int m[2][3]"},
        {arrayOf(intType, 3, intType).createPrefix(CONSTANT), "k", {}, "const int k[3]"},
        {arrayOf(intType, 3, intType).createLabel("Row"), "r", {}, "Row r"},
    };
    // One frame serves all cases, which works because each case has its own variable name.
    frame_t frame = frame_t::createFrame();
    for (const auto& c : cases) {
        variable_t v;
        v.uid = frame.addSymbol(c.name, c.type, {});
        v.init = c.init;
        EXPECT_EQ(v.str(), c.text);
        EXPECT_EQ(printed(v), c.text);
    }
}

TEST_F(DocumentPrinting, DeclarationSections)
{
    // A declarations_t made by hand is given a frame before use, since both adding variables and
    // looking for type definitions go through it.
    declarations_t empty;
    empty.frame = frame_t::createFrame();
    EXPECT_EQ(empty.str(), "\n\n\n");

    declarations_t onlyConstant;
    onlyConstant.frame = frame_t::createFrame();
    doc.addVariable(onlyConstant, constInt, "N", num(3), {});
    // The variables heading appears although the one entry is a constant, while the headings for
    // type definitions and functions are left out.
    EXPECT_EQ(onlyConstant.str(), "// constants\nconst int N = 3;\n\n\n// variables\n\n");

    declarations_t& g = doc.globals;
    // x is added before N but printed after it: the const prefix decides the section, not the
    // order of adding.
    doc.addVariable(g, intType, "x", num(1), {});
    doc.addVariable(g, constInt, "N", num(3), {});
    // The type definition exists only as a symbol in the frame, so the printer has to look through
    // the frame to find it.
    g.frame.addSymbol("small", type_t::createTypeDef("small", range(0, 5)), {});
    // addFunction sets this pointer to the new record. The body is attached through it afterwards
    // and belongs to the function.
    function_t* f = nullptr;
    doc.addFunction(g, type_t::createFunction(type_t::createPrimitive(VOID_TYPE), {}, {}), "reset", {}, f);
    f->body = std::make_unique<BlockStatement>(frame_t::createFrame(g.frame));
    f->body->push(std::make_unique<ExprStatement>(
        expression_t::createBinary(ASSIGN, id(g.variables.front().uid), num(0))));
    EXPECT_EQ(g.str(), "// constants\n"
                       "const int N = 3;\n"
                       "\n"
                       "// type definitions\n"
                       "typedef int[0,5] small;\n"
                       "\n"
                       "// variables\n"
                       "int x = 1;\n"
                       "\n"
                       "// functions\n"
                       "void reset()\n{\n\tx = 0;\n}\n\n");
}

TEST_F(DocumentPrinting, Functions)
{
    declarations_t& g = doc.globals;
    function_t* f = nullptr;
    // The second parameter is a ranged int with a reference prefix, and the expected text puts ref
    // before the type and its range.
    type_t fType = type_t::createFunction(intType, {intType, range(0, 3).createPrefix(REF)}, {"a", "b"});
    doc.addFunction(g, fType, "f", {}, f);
    frame_t body = frame_t::createFrame(g.frame);
    // The local is recorded in the function's variables and in the body's frame. This has to
    // happen before the frame is moved into the block below.
    doc.addVariableTo(*f, body, intType, "l", num(1), {});
    f->body = std::make_unique<BlockStatement>(std::move(body));
    f->body->push(std::make_unique<ReturnStatement>(id(f->variables.front().uid)));
    // The local comes from the function's variable list and is indented by four spaces, whereas
    // the statement comes from the body and is indented by a tab.
    EXPECT_EQ(f->str(), "int f(int a, ref int[0,3] b)\n{\n    int l = 1;\n\treturn l;\n}");

    function_t* g2 = nullptr;
    doc.addFunction(g, type_t::createFunction(intType, {}, {}), "g", {}, g2);
    g2->body = std::make_unique<BlockStatement>(frame_t::createFrame());
    EXPECT_EQ(g2->str(), "int g()\n{\n}");
}

TEST_F(DocumentPrinting, LocationsEdgesAndPriorities)
{
    symbol_t x = doc.addVariable(doc.globals, type_t::createPrimitive(CLOCK), "x", {}, {}).uid;
    symbol_t c = doc.addVariable(doc.globals, type_t::createPrimitive(CHANNEL), "c", {}, {}).uid;
    template_t& t = doc.addTemplate("P", frame_t::createFrame(), {});
    // The second argument is printed as the second field and the third as the last one. A has no
    // third value and B no second, and the commas stay in place for both.
    location_t& a = t.addLocation("A", expression_t::createBinary(LE, id(x), num(5)), {}, {});
    location_t& b = t.addLocation("B", {}, num(2), {});
    branchpoint_t& bp = t.addBranchpoint("X", {});
    EXPECT_EQ(a.str(), "LOCATION (A, x <= 5, )");
    EXPECT_EQ(b.str(), "LOCATION (B, , 2)");

    // The edge is created without labels and gets its guard, synchronisation and assignment
    // afterwards. The text is made from the record as it stands when str is called.
    edge_t& e = t.addEdge(a.uid, b.uid, false, "");
    e.guard = expression_t::createBinary(GT, id(x), num(1));
    e.sync = expression_t::createSync(id(c), SYNC_SEND);
    e.assign = expression_t::createBinary(ASSIGN, id(x), num(0));
    EXPECT_EQ(e.str(), "EDGE (LOCATION (A, x <= 5, ) LOCATION (B, , 2))\n\tx > 1, c!, x = 0");
    // An edge from a branchpoint prints that end as BRANCHPOINT. With no labels set, the second
    // line still has its two commas.
    edge_t& fromBranch = t.addEdge(bp.uid, a.uid, false, "");
    EXPECT_EQ(fromBranch.str(), "EDGE (BRANCHPOINT (X) LOCATION (A, x <= 5, ))\n\t, , ");

    doc.beginChanPriority(id(c));
    // x is a clock here, not a channel. It merely supplies a second name, since these calls and
    // the printer do not look at its type.
    doc.addChanPriority(',', id(x));
    doc.addChanPriority('<', id(c));
    EXPECT_EQ(doc.chanPriorities.front().str(), "chan priority c, x < c");
    // Each begin call opens a new priority list, and later add calls go to the newest one, hence
    // back() below. An empty head expression is printed as default.
    doc.beginChanPriority({});
    doc.addChanPriority('<', id(c));
    EXPECT_EQ(doc.chanPriorities.back().str(), "chan priority default < c");
}

TEST_F(DocumentPrinting, SimregionsAndCuts)
{
    symbol_t c = doc.globals.frame.addSymbol("c", type_t::createPrimitive(CHANNEL), {});
    symbol_t x = doc.globals.frame.addSymbol("x", intType, {});
    message_t m;
    m.label = expression_t::createSync(id(c), SYNC_SEND);
    condition_t hot;
    hot.isHot = true;
    hot.label = expression_t::createBinary(GT, id(x), num(1));
    update_t u;
    u.label = expression_t::createBinary(ASSIGN, id(x), num(1));

    // The regions keep pointers to the three local elements. Parts are printed in the order
    // message, condition, update, and a missing one leaves no gap or extra space.
    simregion_t all, messageAndUpdate, onlyCondition, none;
    all.message = &m;
    all.condition = &hot;
    all.update = &u;
    messageAndUpdate.message = &m;
    messageAndUpdate.update = &u;
    onlyCondition.condition = &hot;
    EXPECT_EQ(all.str(), "s(m:c! c: HOT x > 1 u:x = 1)");
    EXPECT_EQ(messageAndUpdate.str(), "s(m:c! u:x = 1)");
    EXPECT_EQ(onlyCondition.str(), "s(c: HOT x > 1)");
    EXPECT_EQ(none.str(), "s()");
    // The region sees this change because it points at the condition, so the HOT mark disappears
    // without the region being touched.
    hot.isHot = false;
    EXPECT_EQ(onlyCondition.str(), "s(c:x > 1)");

    cut_t cut;
    EXPECT_EQ(cut.str(), "CUT()");
    // The cut prints its regions in stored order with a space between them, and an empty region
    // still shows as s().
    cut.simregions = {messageAndUpdate, none};
    EXPECT_EQ(cut.str(), "CUT(s(m:c! u:x = 1) s())");
}

TEST_F(DocumentPrinting, InstancePrinters)
{
    frame_t params = frame_t::createFrame();
    params.addSymbol("a", intType, {});
    params.addSymbol("b", range(0, 3), {});
    template_t& t = doc.addTemplate("P", params, {});
    frame_t free = frame_t::createFrame();
    free.addSymbol("f", intType, {});
    // Both of P's parameters get a value while f stays free, so the instance has three parameters
    // and two arguments of its own.
    instance_t& i = doc.addInstance("Q", t, free, {num(7), num(8)}, {});

    std::ostringstream parameters, arguments, mapping;
    t.printParameters(parameters);
    EXPECT_EQ(parameters.str(), "int a, int[0,3] b");
    i.printArguments(arguments);
    EXPECT_EQ(arguments.str(), "f, 7, 8");  // a free parameter stands for itself
    i.printMapping(mapping);
    // The mapping is walked in symbol order, which follows neither the names nor the positions.
    // The expected text is therefore chosen by making the same comparison.
    const bool aFirst = t.parameters[0] < t.parameters[1];
    EXPECT_EQ(mapping.str(), aFirst ? "a = 7\nb = 8\n" : "b = 8\na = 7\n");
}
