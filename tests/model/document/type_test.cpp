/*
 * Checks types as trees of shared nodes, each with a kind, labelled children and possibly an
 * expression, compared by node identity. Queries such as is, strip, getRange and getSub look
 * through prefixes and labels to the type beneath, and the tests fix where each walk stops and
 * what an empty child yields. Renaming and substitution build new trees and leave the original
 * alone. The last tests cover the two text forms: a parenthesised diagnostic form that shows the
 * tree, and a declaration form close to model source.
 */
#include "model/document/expression.h"
#include "model/document/type.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace ZOLT;
using namespace ZOLT::Constants;

namespace {

// Makes a new node on each call, so two results of the same kind are not equal.
type_t prim(node_kind_t k) { return type_t::createPrimitive(k); }
expression_t num(int32_t v) { return expression_t::createConstant(v); }

// The node gets three children: the base type, then one child for each bound. The bounds stay
// expressions.
type_t range(int32_t lo, int32_t hi) { return type_t::createRange(prim(INT), num(lo), num(hi)); }

// An array declared with size n: the size type is the range [0, n - 1].
type_t arrayOf(type_t element, expression_t n)
{
    // The subtraction is kept as an expression and not folded, so size 4 prints as "4 - 1". The
    // declaration form turns this shape back into the declared size.
    auto upper = expression_t::createBinary(MINUS, n, num(1));
    return type_t::createArray(std::move(element), type_t::createRange(prim(INT), num(0), upper));
}

}  // namespace

TEST(Types, EmptyHandleIsTheUnknownType)
{
    type_t t;
    EXPECT_EQ(t.getKind(), UNKNOWN);
    EXPECT_TRUE(t.isUnknown());
    EXPECT_FALSE(t.isPrefix());
    EXPECT_TRUE(t.is(UNKNOWN));
    EXPECT_FALSE(t.is(INT));
    EXPECT_TRUE(t.strip().empty());
    EXPECT_TRUE(t.stripArray().empty());
    // The index is not checked on an empty handle: even the largest 32-bit int gets this fixed
    // answer.
    EXPECT_EQ(t.getFieldName(2147483647), "location");
    EXPECT_EQ(t.getFieldCount(), 0u);
    // No fields to find: the same answer as for a missing name, also below a
    // prefix whose child is empty.
    EXPECT_EQ(t.findIndexOf("a"), std::nullopt);
    // A prefix node with one child slot that was left empty.
    EXPECT_EQ(type_t::create(CONSTANT, {}, 1).findIndexOf("a"), std::nullopt);
    // A real node of kind UNKNOWN counts as unknown just like a handle without a node, though the
    // two print differently in the diagnostic form.
    EXPECT_TRUE(prim(UNKNOWN).isUnknown());
    EXPECT_TRUE(prim(UNKNOWN).is(UNKNOWN));
}

TEST(Types, IsLooksThroughPrefixesWrappersAndNames)
{
    type_t i = prim(INT);
    type_t cu = i.createPrefix(URGENT).createPrefix(CONSTANT);
    for (node_kind_t k : {CONSTANT, URGENT, INT})
        EXPECT_TRUE(cu.is(k)) << k;
    EXPECT_FALSE(cu.is(DOUBLE));
    EXPECT_TRUE(cu.isPrefix());
    // Both prefixes come off and the very node i comes back, not an equal copy.
    EXPECT_EQ(cu.strip(), i);

    type_t r = range(0, 5);
    EXPECT_TRUE(r.is(RANGE));
    EXPECT_TRUE(r.is(INT));
    EXPECT_FALSE(r.isPrefix());
    // strip goes further than prefixes: the range layer is removed as well, although a range is no
    // prefix.
    EXPECT_EQ(r.strip().getKind(), INT);
    EXPECT_EQ(r.getFieldCount(), 3u);

    // Builds the chain REF, LABEL, RANGE, INT. Each kind on the way down matches, and CONSTANT,
    // which is not on it, does not.
    type_t named = r.createLabel("small").createPrefix(REF);
    EXPECT_TRUE(named.is(LABEL));
    EXPECT_TRUE(named.is(REF));
    EXPECT_TRUE(named.is(RANGE));
    EXPECT_TRUE(named.is(INT));
    EXPECT_FALSE(named.is(CONSTANT));
    EXPECT_TRUE(named.is_integral());

    // A base kind stops the walk: an array of int is no int.
    type_t arr = type_t::createArray(i, range(0, 2));
    EXPECT_FALSE(arr.is(INT));
    EXPECT_TRUE(arr.createPrefix(CONSTANT).is(ARRAY));
    // Takes off the prefix and the array layer, leaving the element node itself.
    EXPECT_EQ(arr.createPrefix(META).stripArray(), i);

    // Leaf kinds match only themselves; childless prefix nodes are not descended.
    type_t pv = prim(PROCESS_VAR);
    EXPECT_TRUE(pv.is(PROCESS_VAR));
    EXPECT_FALSE(pv.is(INT));
    EXPECT_FALSE(pv.isPrefix());
    // Integral by its own kind, although is(INT) is false for it.
    EXPECT_TRUE(pv.is_integral());
    EXPECT_TRUE(prim(SUM_DYNAMIC_TYPE).is(SUM_DYNAMIC_TYPE));
    type_t list = prim(LIST);
    EXPECT_TRUE(list.is(LIST));
    EXPECT_TRUE(list.isPrefix());
    // LIST counts as a prefix but has no child here, so strip must stop at the node itself instead
    // of reading child 0.
    EXPECT_EQ(list.strip(), list);
    EXPECT_EQ(list.getFieldCount(), 0u);

    // An empty child met on the way strips to nothing.
    EXPECT_TRUE(type_t::create(CONSTANT, {}, 1).strip().empty());
    // The walk ends at the empty child, and an empty handle answers UNKNOWN as its kind.
    EXPECT_TRUE(type_t::create(CONSTANT, {}, 1).is(UNKNOWN));
}

TEST(Types, IsPrefixByKind)
{
    // Kinds are given by number, so renumbering node_kind_t means revisiting both lists. The
    // printing tests tie some numbers to names: 17 is FRACTION and 160 is LOCATION, while 183
    // (HYBRID) and 188 (META) are in the prefix list below.
    for (int32_t k : {16, 17, 138, 152, 160, 170, 172, 175, 176, 177, 178, 179, 184, 187, 189, 191, 209, 210})
        EXPECT_FALSE(prim(node_kind_t(k)).isPrefix()) << k;
    // The answer is decided kind by kind and not by one range: 171 is a prefix, while its
    // neighbours 170 and 172 are not.
    for (int32_t k : {0, 89, 136, 137, 144, 171, 180, 181, 182, 183, 188, 192, 208, 211})
        EXPECT_TRUE(prim(node_kind_t(k)).isPrefix()) << k;
}

TEST(Types, HandlesCompareByIdentity)
{
    type_t a = prim(INT), b = prim(INT), c = a;
    EXPECT_NE(a, b);
    EXPECT_EQ(a, c);
    // Distinct nodes are ordered one way or the other; the test does not fix which comes first.
    EXPECT_NE(a < b, b < a);
}

TEST(Types, RecordsFunctionsAndFrames)
{
    type_t rec = type_t::createRecord({prim(CLOCK), prim(BOOL)}, {"a", "b"}, {3, 4});
    // Field queries on the label pass through to the record, so named answers with the record's
    // two fields.
    type_t named = rec.createLabel("S");
    EXPECT_EQ(named.getFieldCount(), 2u);
    EXPECT_EQ(named.getFieldName(1), "b");
    EXPECT_EQ(named.findIndexOf("b"), 1u);
    EXPECT_EQ(named.findIndexOf("c"), std::nullopt);
    EXPECT_EQ(rec.getPosition(), position_t(3, 4));
    // With a real record the index is checked, in contrast to the empty handle, which answers any
    // index.
    EXPECT_THROW(named.getFieldName(5), std::out_of_range);

    type_t fn = type_t::createFunction(prim(VOID_TYPE), {prim(INT), prim(BOOL)}, {"n", "f"});
    EXPECT_EQ(fn.getKind(), FUNCTION);
    // Child 0 is the return type with an empty label, and parameters start at 1. Two parameters
    // therefore give size 3, with f at 2.
    ASSERT_EQ(fn.size(), 3u);
    EXPECT_EQ(fn[0].getKind(), VOID_TYPE);
    EXPECT_EQ(fn.getLabel(0), "");
    EXPECT_EQ(fn.getLabel(2), "f");
    EXPECT_EQ(type_t::createExternalFunction(prim(INT), {}, {}).getKind(), FUNCTION_EXTERNAL);

    frame_t params = frame_t::createFrame();
    params.addSymbol("p", prim(INT), {});
    params.addSymbol("q", prim(CLOCK), {});
    // The fields follow the frame's symbols in order, name and type alike, so q becomes field 1.
    type_t proc = type_t::createProcess(params);
    EXPECT_EQ(proc.getFieldName(1), "q");
    EXPECT_EQ(proc.get(1).getKind(), CLOCK);
    EXPECT_EQ(type_t::createInstance(params).getKind(), INSTANCE);
    EXPECT_EQ(type_t::createLscInstance(params).getKind(), LSC_INSTANCE);
    type_t set = type_t::createProcessSet(type_t::createInstance(params));
    EXPECT_EQ(set.getKind(), PROCESS_SET);
    EXPECT_EQ(set.getLabel(0), "p");
    // Equality is identity, so the set and the process share the type node of p.
    EXPECT_EQ(set.get(0), proc.get(0));

    type_t def = type_t::createTypeDef("T", rec);
    EXPECT_EQ(def.getLabel(0), "T");
    EXPECT_EQ(def.get(0), rec);
}

TEST(Types, RangesArraysAndSubTypes)
{
    type_t r = range(0, 5);
    // getRange looks through the label and the prefix to the range node below.
    auto [lo, hi] = r.createPrefix(CONSTANT).createLabel("N").getRange();
    EXPECT_EQ(lo.getValue(), 0);
    EXPECT_EQ(hi.getValue(), 5);
    // A bound is held by a child of unknown kind that exists to carry the expression.
    EXPECT_TRUE(r[1].isUnknown());
    EXPECT_EQ(r[1].getExpression(), lo);

    type_t i = prim(INT);
    type_t arr = arrayOf(i, num(4));
    type_t carr = arr.createPrefix(CONSTANT);
    // Child 0 of an array is the element type and child 1 the size type; the prefix is skipped on
    // the way.
    EXPECT_EQ(carr.getArraySize(), arr[1]);
    EXPECT_EQ(carr.getArraySize().getRange().second.str(), "4 - 1");

    type_t sub = carr.getSub();
    // Taking an element of a constant array gives a constant element: the prefix is put around i
    // again. The wrapper is a new node, so it has no position and differs from carr.
    EXPECT_EQ(sub.getKind(), CONSTANT);
    EXPECT_NE(sub, carr);
    EXPECT_TRUE(sub.getPosition().isUnknown());
    EXPECT_EQ(sub[0], i);

    type_t b = prim(BOOL);
    // A label names the whole array and is dropped, so the bare element node comes back.
    EXPECT_EQ(arrayOf(b, num(2)).createLabel("A").getSub(), b);
    // The REF prefix is not carried over to the field, unlike CONSTANT on an array element above.
    EXPECT_EQ(type_t::createRecord({i, b}, {"a", "b"}).createPrefix(REF).getSubAt(1), b);
}

TEST(Types, Constancy)
{
    type_t i = prim(INT);
    type_t ci = i.createPrefix(CONSTANT);
    EXPECT_TRUE(ci.isConstant());
    EXPECT_FALSE(ci.isNonConstant());
    EXPECT_FALSE(i.isConstant());
    EXPECT_TRUE(i.isNonConstant());
    EXPECT_TRUE(ci.createLabel("T").isConstant());

    type_t empty = type_t::createRecord({}, {});
    // With no fields there is none to fail either test, so an empty record is both constant and
    // non-constant.
    EXPECT_TRUE(empty.isConstant());
    EXPECT_TRUE(empty.isNonConstant());
    type_t mixed = type_t::createRecord({ci, i}, {"a", "b"});
    // One constant and one plain field fail both tests. isNonConstant is therefore not the
    // negation of isConstant, and callers must pick the one they mean.
    EXPECT_FALSE(mixed.isConstant());
    EXPECT_FALSE(mixed.isNonConstant());
    EXPECT_TRUE(type_t::createRecord({ci, ci}, {"a", "b"}).isConstant());

    frame_t f = frame_t::createFrame();
    // A process is neither, even with no fields, so the rule for empty records does not extend to
    // it.
    EXPECT_FALSE(type_t::createProcess(f).isConstant());
    EXPECT_FALSE(type_t::createProcess(f).isNonConstant());
    // The constant return type does not make the function type constant.
    EXPECT_FALSE(type_t::createFunction(ci, {}, {}).isConstant());
}

TEST(Types, RenameAndSubstCopyTheTree)
{
    frame_t g = frame_t::createFrame();
    symbol_t n = g.addSymbol("N", prim(INT), {});
    auto upper = expression_t::createBinary(MINUS, expression_t::createIdentifier(n), num(1));
    // The tree is CONSTANT, LABEL, RANGE, so r[0] below is the label node.
    type_t r = type_t::createRange(prim(INT), num(0), upper).createLabel("from").createPrefix(CONSTANT);

    type_t renamed = r.rename("from", "to");
    EXPECT_EQ(r[0].getLabel(0), "from");
    EXPECT_EQ(renamed[0].getLabel(0), "to");
    // Renaming builds new nodes, which is why the original still reads "from" afterwards.
    EXPECT_NE(renamed[0], r[0]);
    EXPECT_EQ(renamed.getRange().second, upper);  // expressions shared
    // A label that does not match the old name is kept as it is.
    EXPECT_EQ(r.rename("other", "x")[0].getLabel(0), "from");

    type_t five = r.subst(n, num(5));
    // N is replaced inside the bound, and the result is not evaluated: "N - 1" becomes "5 - 1",
    // not 4.
    EXPECT_EQ(five.getRange().second.str(), "5 - 1");
    EXPECT_EQ(r.getRange().second.str(), "N - 1");
    EXPECT_EQ(five.getRange().first, r.getRange().first);  // untouched bound stays shared
}

TEST(TypePrinting, DiagnosticForm)
{
    type_t rec = type_t::createRecord({prim(CLOCK), prim(BOOL)}, {"x", "y"});
    struct Case { const char* text; type_t type; };
    for (const Case& c : {
             // A handle without a node prints as a bare word, while a node of kind UNKNOWN gets
             // parentheses. Kinds without a text of their own print as type(n) with the numeric
             // value, even a negative one such as -4. Empty child slots print as "unknown", so
             // MULT with two of them shows the word twice.
             Case{"unknown", type_t{}},
             Case{"(unknown)", prim(UNKNOWN)},
             Case{"(clock)", prim(CLOCK)},
             Case{"(range (int) \"0\" \"5\")", range(0, 5)},
             Case{"(range (int) \"-32768\" \"32767\")", range(-32768, 32767)},
             Case{"(struct x:(clock) y:(bool))", rec},
             Case{"(const (urgent (channel)))", prim(CHANNEL).createPrefix(URGENT).createPrefix(CONSTANT)},
             Case{"(broadcast (channel))", prim(CHANNEL).createPrefix(BROADCAST)},
             Case{"(label T:(struct x:(clock) y:(bool)))", rec.createLabel("T")},
             Case{"(def T:(int))", type_t::createTypeDef("T", prim(INT))},
             Case{"(array (bool) (range (int) \"0\" \"3 - 1\"))", arrayOf(prim(BOOL), num(3))},
             Case{"(function (void) n:(ref (int)))",
                  type_t::createFunction(prim(VOID_TYPE), {prim(INT).createPrefix(REF)}, {"n"})},
             Case{"(external_function (double))", type_t::createExternalFunction(prim(DOUBLE), {}, {})},
             Case{"(fraction)", prim(FRACTION)},
             Case{"(rate)", prim(RATE)},
             Case{"(location)", prim(LOCATION_EXPR)},
             Case{"(instance line)", prim(INSTANCE_LINE)},
             Case{"(LSC_instance)", prim(LSC_INSTANCE)},
             Case{"(process_var)", prim(PROCESS_VAR)},
             Case{"(type(186) a:(int))", type_t::createProcessSet(type_t::createRecord({prim(INT)}, {"a"}))},
             Case{"(type(183) (clock))", prim(CLOCK).createPrefix(HYBRID)},
             Case{"(type(188) (int))", prim(INT).createPrefix(META)},
             Case{"(type(165))", prim(RATE_INVARIANT)},
             Case{"(type(-4))", prim(node_kind_t(-4))},
             Case{"(type(2) unknown unknown)", type_t::create(MULT, {}, 2)},
         }) {
        EXPECT_EQ(c.type.str(), c.text);
        // The stream operator and str must give the same text.
        std::ostringstream os;
        os << c.type;
        EXPECT_EQ(os.str(), c.text);
    }
}

TEST(TypePrinting, DeclarationForm)
{
    type_t i = prim(INT);
    type_t smallRange = range(0, 5);
    type_t rec = type_t::createRecord({i}, {"x"});
    frame_t f = frame_t::createFrame();
    f.addSymbol("a", i, {});
    struct Case { const char* text; type_t type; };
    for (const Case& c : {
             // A range prints as plain int only when both bounds are the defaults, so 0 to 32767
             // keeps its brackets. A size bound "5 - 1" prints as [5], and nested arrays print the
             // inner size first: bool of 3 inside an array of 2 gives bool[3][2]. A label prints
             // its name alone, while a typedef spells out the type. FRACTION has a word in the
             // diagnostic form but only its number here.
             Case{"unknown", type_t{}},
             Case{"unknown", prim(UNKNOWN)},
             Case{"const int[0,5]", smallRange.createPrefix(CONSTANT)},
             Case{"int", range(-32768, 32767)},
             Case{"int[0,32767]", range(0, 32767)},
             Case{"int[-32768,0]", range(-32768, 0)},
             Case{"int[5]", arrayOf(range(-32768, 32767), num(5))},
             Case{"bool[3][2]", arrayOf(arrayOf(prim(BOOL), num(3)), num(2))},
             Case{"broadcast chan", prim(CHANNEL).createPrefix(BROADCAST)},
             Case{"urgent chan", prim(CHANNEL).createPrefix(URGENT)},
             Case{"struct x:int", rec},
             Case{"typedef int[0,5] small", type_t::createTypeDef("small", smallRange)},
             Case{"small", smallRange.createLabel("small")},
             Case{"const small", smallRange.createLabel("small").createPrefix(CONSTANT)},
             Case{"type(160)", prim(LOCATION)},
             Case{"type(17)", prim(FRACTION)},
             Case{"type(186) a:int", type_t::createProcessSet(type_t::createProcess(f))},
             Case{"function void n:int b:ref bool",
                  type_t::createFunction(prim(VOID_TYPE), {i, prim(BOOL).createPrefix(REF)}, {"n", "b"})},
             Case{"process a:int", type_t::createProcess(f)},
             Case{"clock", prim(CLOCK)},
             Case{"double", prim(DOUBLE)},
             Case{"type(183) clock", prim(CLOCK).createPrefix(HYBRID)},
         }) {
        EXPECT_EQ(c.type.declaration(), c.text);
        std::ostringstream os;
        // Streaming must write exactly what declaration returns.
        c.type.printDeclaration(os);
        EXPECT_EQ(os.str(), c.text);
    }
}

TEST(TypePrinting, ArraysIndexedByOtherTypes)
{
    type_t scalarSet = prim(SCALAR).createLabel("id_t");
    // The index type is a named scalar set and not a size range, so its name goes between the
    // brackets.
    EXPECT_EQ(type_t::createArray(prim(INT), scalarSet).declaration(), "int[id_t]");
    // This range does not have the 0 to n - 1 shape, so it is printed in full as the index type
    // and not reduced to a size.
    EXPECT_EQ(type_t::createArray(prim(BOOL), range(1, 4)).declaration(), "bool[int[1,4]]");
    // A non-integer bound is simply printed; it is never the default range.
    type_t odd = type_t::createRange(prim(INT), expression_t::createDouble({}, 0.5), num(32767));
    EXPECT_EQ(odd.declaration(), "int[0.5,32767]");
}

TEST(TypePrinting, FrameTextForm)
{
    frame_t f = frame_t::createFrame();
    std::ostringstream empty;
    empty << f;
    EXPECT_EQ(empty.str(), "{}");
    f.addSymbol("x", prim(CLOCK), {});
    f.addSymbol("b", prim(BOOL), {});
    std::ostringstream os;
    os << f;
    // Each entry is the type in its diagnostic form followed by the name, in order of addition.
    EXPECT_EQ(os.str(), "{(clock) x, (bool) b}");
}
