/*
 * Checks the text that expression trees turn into, through str() and through print() on a stream.
 * The trees are built by hand, and most tests hand a table of expected text and tree to one
 * comparing function. The cases fix where parentheses appear, how constants follow their type, how
 * the assignment syntax flag travels down a tree, and which operands a query prints. The last
 * tests cover trees that cannot be printed and the exceptions they raise.
 */
#include "model/document/expression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <variant>

using namespace ZOLT;
using namespace ZOLT::Constants;

namespace {

class ExpressionPrint : public ::testing::Test
{
protected:
    frame_t frame = frame_t::createFrame();
    type_t intType = type_t::createPrimitive(INT);
    type_t boolType = type_t::createPrimitive(BOOL);
    // Strings are referred to by their index in this table. Entry 1 contains quotes and a
    // backslash, to show where printing escapes them and where it does not.
    std::vector<std::string> strings{"strategy.json", "say \"hi\" \\ now"};

    // The first use of a name declares it, as an int unless a type is given. A later call returns
    // the same symbol and ignores the type argument, so a test must pass the special type the
    // first time.
    expression_t id(const std::string& name, type_t type = {})
    {
        symbol_t s;
        if (!frame.resolve(name, s))
            s = frame.addSymbol(name, type.empty() ? intType : type, {});
        return expression_t::createIdentifier(s);
    }
    static expression_t num(int32_t v) { return expression_t::createConstant(v); }
    static expression_t dbl(double v) { return expression_t::createDouble({}, v); }
    static expression_t bin(node_kind_t k, expression_t a, expression_t b)
    {
        return expression_t::createBinary(k, std::move(a), std::move(b));
    }
    static expression_t un(node_kind_t k, expression_t a) { return expression_t::createUnary(k, std::move(a)); }
    static expression_t nary(node_kind_t k, std::vector<expression_t> subs)
    {
        return expression_t::createNary(k, std::move(subs));
    }
    // The bool type makes the printer write false or true where the same value would otherwise
    // appear as a number.
    expression_t boolConst(int32_t v)
    {
        auto e = num(v);
        e.setType(boolType);
        return e;
    }
    expression_t str(size_t i) { return expression_t::createString(strings, i); }
};

struct Case
{
    const char* text;
    expression_t expr;
};

// EXPECT_EQ lets the remaining cases run after a mismatch, but an exception from str() leaves the
// loop and ends the test.
void expectAll(const std::vector<Case>& cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(c.expr.str(), c.text);
}

}  // namespace

TEST_F(ExpressionPrint, InfixParenthesesGroupToTheLeft)
{
    auto a = id("a"), b = id("b"), c = id("c");
    // A right operand of equal precedence gets parentheses and a left one does not: a + (b - c)
    // against a + b - c. Power follows the same rule, so a ** (b ** c) keeps them. The xor form
    // differs, as it wraps even the lone identifier a.
    expectAll({
        {"a + (b - c)", bin(PLUS, a, bin(MINUS, b, c))},
        {"a + b - c", bin(MINUS, bin(PLUS, a, b), c)},
        {"a - (b - c)", bin(MINUS, a, bin(MINUS, b, c))},
        {"(a + b) * c", bin(MULT, bin(PLUS, a, b), c)},
        {"a * b + c", bin(PLUS, bin(MULT, a, b), c)},
        {"a ** (b ** c)", bin(POW, a, bin(POW, b, c))},
        {"a && b || c", bin(OR, bin(AND, a, b), c)},
        {"a && (b || c)", bin(AND, a, bin(OR, b, c))},
        {"(a | b) & c", bin(BIT_AND, bin(BIT_OR, a, b), c)},
        {"a ^ b & c", bin(BIT_XOR, a, bin(BIT_AND, b, c))},
        {"a << 1 < b", bin(LT, bin(LSHIFT, a, num(1)), b)},
        {"a <? (b >? c)", bin(MIN, a, bin(MAX, b, c))},
        {"a == (b != c)", bin(EQ, a, bin(NEQ, b, c))},
        {"a : b", bin(FRACTION, a, b)},
        {"(a) xor (b + 1)", bin(BOOL_XOR, a, bin(PLUS, b, num(1)))},
    });
}

TEST_F(ExpressionPrint, RateOperandIsNeverParenthesised)
{
    // RATE writes its operand as it stands and puts the quote after it, unlike NOT, which prints
    // !(a && x) for an operator operand.
    EXPECT_EQ(un(RATE, bin(PLUS, id("a"), num(1))).str(), "a + 1'");
}

TEST_F(ExpressionPrint, UnaryPostfixArrayDotInlineIf)
{
    auto a = id("a"), x = id("x"), i = id("i");
    // Members are chosen by position, so index 0 prints f and index 1 prints g.
    type_t rec = type_t::createRecord({intType, intType}, {"f", "g"});
    auto s = id("s", rec);
    // Equal precedence also brings parentheses to unary and postfix forms: without them -(-x)
    // would read as the decrement --x. An inline if nested in the last branch and an assignment
    // used as a right-hand side get them too, while assignments joined by a comma stay bare.
    expectAll({
        {"!(!a)", un(NOT, un(NOT, a))},
        {"-x", un(UNARY_MINUS, x)},
        {"-(-x)", un(UNARY_MINUS, un(UNARY_MINUS, x))},
        {"!(a && x)", un(NOT, bin(AND, a, x))},
        {"++x", un(PRE_INCREMENT, x)},
        {"x--", un(POST_DECREMENT, x)},
        {"(a[i])++", un(POST_INCREMENT, bin(ARRAY, a, i))},
        {"a[i + 1]", bin(ARRAY, a, bin(PLUS, i, num(1)))},
        {"(a + 1)[i]", bin(ARRAY, bin(PLUS, a, num(1)), i)},
        {"s.g", expression_t::createDot(s, 1)},
        {"(s.f)++", un(POST_INCREMENT, expression_t::createDot(s, 0))},
        {"(s.f)[i]", bin(ARRAY, expression_t::createDot(s, 0), i)},
        {"x > 0 ? a : (i ? 1 : 2)",
         expression_t::createTernary(INLINE_IF, bin(GT, x, num(0)), a,
                                     expression_t::createTernary(INLINE_IF, i, num(1), num(2)))},
        {"x = 1, i = 2", bin(COMMA, bin(ASSIGN, x, num(1)), bin(ASSIGN, i, num(2)))},
        {"x = (i = 2)", bin(ASSIGN, x, bin(ASSIGN, i, num(2)))},
        {"x += i * 2", bin(ASS_PLUS, x, bin(MULT, i, num(2)))},
        {"x <<= 1", bin(ASS_LSHIFT, x, num(1))},
        {"x |= 1", bin(ASS_OR, x, num(1))},
        {"deadlock", expression_t::createDeadlock()},
    });
}

TEST_F(ExpressionPrint, DotPrintsOnlyOnProcessesAndStructs)
{
    auto untyped = id("u");
    // Member names come from the operand's type, so once the type is removed there is nothing to
    // look up, and the whole node, operand included, prints as an empty string.
    untyped.setType({});
    EXPECT_EQ(expression_t::createDot(untyped, 0).str(), "");
    EXPECT_EQ(expression_t::createDot(id("n"), 0).str(), "");  // an int operand

    frame_t locals = frame_t::createFrame();
    locals.addSymbol("v", intType, {});
    // The process type wraps the frame of locals, and index 0 therefore finds v.
    auto p = id("P", type_t::createProcess(locals));
    EXPECT_EQ(expression_t::createDot(p, 0).str(), "P.v");
    // The largest int32_t is a reserved index that stands for the location of the process, not for
    // a symbol in its frame.
    EXPECT_EQ(expression_t::createDot(p, std::numeric_limits<int32_t>::max()).str(), "P.location");
    // Through a type name and a const prefix.
    type_t named = type_t::createRecord({intType}, {"f"}).createLabel("R").createPrefix(CONSTANT);
    EXPECT_EQ(expression_t::createDot(id("r", named), 0).str(), "r.f");
}

TEST_F(ExpressionPrint, AssignmentForms)
{
    auto e = bin(ASSIGN, id("x"), num(1));
    EXPECT_EQ(e.str(), "x = 1");
    // The flag selects the := spelling; without an argument str() uses the plain equals sign.
    EXPECT_EQ(e.str(true), "x := 1");
    // The flag reaches nested assignments; other operators are unaffected.
    auto nested = bin(COMMA, e, bin(ASS_PLUS, id("y"), bin(ASSIGN, id("z"), num(2))));
    EXPECT_EQ(nested.str(true), "x := 1, y += (z := 2)");
    std::ostringstream os;
    // Passing false to print() gives the same spelling as str() without an argument.
    nested.print(os, false);
    EXPECT_EQ(os.str(), "x = 1, y += (z = 2)");
}

TEST_F(ExpressionPrint, ConstantsByType)
{
    // Doubles use the default stream format of six significant digits: 123456.7 becomes 123457,
    // 1250000.25 becomes 1.25e+06, and 3.0 loses its point and looks like an integer. Any nonzero
    // bool, here 5, prints as true. A string printed on its own has neither quotes nor escapes.
    expectAll({
        {"3", dbl(3.0)},
        {"0.5", dbl(0.5)},
        {"1e-07", dbl(0.0000001)},
        {"0.0001", dbl(0.0001)},
        {"1.25e+06", dbl(1250000.25)},
        {"123457", dbl(123456.7)},
        {"-2.5", dbl(-2.5)},
        {"inf", dbl(INFINITY)},
        {"42", num(42)},
        {"-7", num(-7)},
        {"false", boolConst(0)},
        {"true", boolConst(5)},
        {"strategy.json", str(0)},
        {"say \"hi\" \\ now", str(1)},
        {"9", expression_t::createIntLeaf(9)},
    });
}

TEST_F(ExpressionPrint, DoublesFollowTheCallersStreamFormatting)
{
    std::ostringstream os;
    // Eighteen digits in scientific form differ from the default output 0.5, so the test notices
    // if the printer formats with a stream of its own or resets the settings.
    os.precision(18);
    os << std::scientific;
    dbl(0.5).print(os);
    EXPECT_EQ(os.str(), "5.000000000000000000e-01");
}

TEST_F(ExpressionPrint, ListsAndCalls)
{
    // The callee is operand 0 of a call node, so a call without arguments still has one operand.
    auto f = id("f");
    // A list is bare on its own but gets parentheses as an operand, even with a single element, as
    // in a + (1). Calls separate arguments with a comma and a blank, built-in functions with a
    // comma alone. An undirected synchronisation adds no mark. The last cases show kinds that
    // print nothing, among them a value beyond SUM_DYNAMIC_TYPE.
    expectAll({
        {"", nary(LIST, {})},
        {"1, 2, 3", nary(LIST, {num(1), num(2), num(3)})},
        {"(1, 2) + a", bin(PLUS, nary(LIST, {num(1), num(2)}), id("a"))},
        {"a + (1)", bin(PLUS, id("a"), nary(LIST, {num(1)}))},
        {"f()", nary(FUNCALL, {f})},
        {"f(1, a + 2)", nary(FUNCALL, {f, num(1), bin(PLUS, id("a"), num(2))})},
        {"f(1)", nary(FUNCALL_EXT, {f, num(1)})},
        {"fma(1,2,3)", expression_t::createTernary(FN_FMA, num(1), num(2), num(3))},
        {"isunordered(a)", un(FN_ISUNORDERED, id("a"))},
        {"random_weibull(1,2)", bin(FN_RANDOM_WEIBULL, num(1), num(2))},
        {"abs(-a)", un(FN_ABS, un(UNARY_MINUS, id("a")))},
        {"c?", expression_t::createSync(id("c"), SYNC_RECEIVE)},
        {"c[1]!", expression_t::createSync(bin(ARRAY, id("c"), num(1)), SYNC_SEND)},
        {"c", expression_t::createSync(id("c"), SYNC_UNDIRECTED)},
        {"typedef", expression_t::createNary(TYPEDEF, {})},
        {"", un(PMAX, id("a"))},
        {"", expression_t::createNary(CLOCK, {})},
        {"", expression_t::createNary(static_cast<node_kind_t>(SUM_DYNAMIC_TYPE + 20), {})},
    });
}

TEST_F(ExpressionPrint, QuantifiersShowTheBoundVariableAndItsType)
{
    // The bound variable goes into a nested frame and is added directly, because it needs the
    // range type and not the int that id() would give it.
    frame_t bound = frame_t::createFrame(frame);
    auto range = type_t::createRange(intType, num(0), num(3));
    symbol_t i = bound.addSymbol("i", range, {});
    auto body = bin(ARRAY, id("a"), expression_t::createIdentifier(i));
    // The type is printed in its own bracketed form with the bounds 0 and 3 as quoted expressions,
    // and the body follows without parentheses.
    EXPECT_EQ(bin(FORALL, expression_t::createIdentifier(i), body).str(), "forall(i:(range (int) \"0\" \"3\")) a[i]");
    EXPECT_EQ(bin(SUM, expression_t::createIdentifier(i), body).str(), "sum(i:(range (int) \"0\" \"3\")) a[i]");
}

TEST_F(ExpressionPrint, TemporalProperties)
{
    auto p = id("p"), q = id("q");
    // Path operators do not parenthesise their operand, so A<> p && q covers the whole
    // conjunction. The bracketed until forms and the Buchi form end with a blank, which the exact
    // comparison requires. The three control_t kinds share one keyword and differ in printing two,
    // one or no bounds before the colon.
    expectAll({
        {"E<> p", un(EF, p)},
        {"A[] !p", un(AG, un(NOT, p))},
        {"E[] p", un(EG, p)},
        {"A<> p && q", un(AF, bin(AND, p, q))},
        {"p --> q", bin(LEADS_TO, p, q)},
        {"A[p U q] ", bin(A_UNTIL, p, q)},
        {"A[p W q] ", bin(A_WEAK_UNTIL, p, q)},
        {"A[] ((p) and A<> q) ", bin(A_BUCHI, p, q)},
        {"control: A[] p", un(CONTROL, un(AG, p))},
        {"E<> control: p", un(CONTROL_EF, p)},
        {"{ p} control: A<> q", bin(PO_CONTROL, p, un(AF, q))},
        {"control_t*(p,q): A<> p", expression_t::createTernary(CONTROL_T3, p, q, un(AF, p))},
        {"control_t*(p): A<> q", bin(CONTROL_T2, p, un(AF, q))},
        {"control_t*: A<> q", un(CONTROL_T1, un(AF, q))},
        {"sup{p}: q", bin(SUP, p, q)},
        {"inf{p}: q", bin(INF, p, q)},
        {"bounds{p}: q", bin(BOUNDS, p, q)},
    });
}

// The bound kind selects the prefix. The constant 1 gives <=10, the constant 0 gives #<=10, and
// another expression such as x is printed itself, as x<=10.
TEST_F(ExpressionPrint, StatisticalQueriesAndBoundPrefixes)
{
    // Nodes as the builders lay them out: the run count first, then the bound
    // kind and value; an estimation ends with the right operand of an until,
    // none for a plain path (an until whose right operand is true stays one).
    auto p = id("p"), q = id("q"), x = id("x");
    // The last operand depends on the kind. For PR_DIAMOND an empty one prints <> p and a present
    // one prints an until, even if it is the constant true. PR_BOX prints [] p with or without it,
    // and the _GE kinds read it as the probability. The run count is not shown for any of them.
    auto pr = [&](node_kind_t k, expression_t runs, expression_t b, expression_t last) {
        return nary(k, {runs, b, num(10), p, last});
    };
    // An expectation prints its aggregation operand 1 as max and 0 as min. A filtered simulation
    // takes its last two operands from the end in reverse: with x, p, q, 3 after the bound, 3
    // follows the first colon, q the second, and x and p fill the braces. With just p and q the
    // braces stay empty.
    expectAll({
        {"Pr[<=10](<> p)", pr(PR_DIAMOND, num(-1), num(1), {})},
        {"Pr[#<=10](<> p)", pr(PR_DIAMOND, num(-1), num(0), {})},
        {"Pr[x<=10]([] p)", pr(PR_BOX, num(100), x, {})},
        {"Pr[<=10](p U true)", pr(PR_DIAMOND, num(-1), num(1), boolConst(1))},
        {"Pr[<=10](p U q)", pr(PR_DIAMOND, num(-1), num(1), q)},
        {"Pr[<=10]([] p)", pr(PR_BOX, num(-1), num(1), q)},
        {"Pr[<=10]([] p) >= 0.25", pr(PR_BOX_GE, num(-1), num(1), dbl(0.25))},
        {"Pr[#<=10](<> p) >= 1", pr(PR_DIAMOND_GE, num(-1), num(0), dbl(1.0))},
        {"Pr[x<=10](<> p) >= 0.5", pr(PR_DIAMOND_GE, num(-1), x, dbl(0.5))},
        {"Pr[<=10] ([] p) >= Pr[x<=5] (<> q)",
         nary(PR_COMPARE, {num(1), num(10), num(BOX_MARK), p, x, num(5), num(DIAMOND_MARK), q})},
        {"E[<=10; 100] (max: x)", nary(EXPECTATION, {num(100), num(1), num(10), num(1), x})},
        {"E[#<=10; -1] (min: x)", nary(EXPECTATION, {num(-1), num(0), num(10), num(0), x})},
        {"E[x<=10; 5] (min: p + 1)", nary(EXPECTATION, {num(5), x, num(10), num(0), bin(PLUS, p, num(1))})},
        {"simulate[<=10; 5] {}", nary(SIMULATE, {num(5), num(1), num(10)})},
        {"simulate[x<=10; 5] {p, q}", nary(SIMULATE, {num(5), x, num(10), p, q})},
        {"simulate[<=10; 5] {} : q : p", nary(SIMULATE_FILTERED, {num(5), num(1), num(10), p, q})},
        {"simulate[<=10; 5] {x, p} : 3 : q", nary(SIMULATE_FILTERED, {num(5), num(1), num(10), x, p, q, num(3)})},
        {"control[#<=5]: A<> p", expression_t::createTernary(CONTROL_BOUNDED, num(0), num(5), un(AF, p))},
        {"[]", nary(BOX_MARK, {})},
        {"<>", nary(DIAMOND_MARK, {})},
    });
    // The bound prefix always prints clocks in the new syntax.
    auto clockBound = pr(PR_DIAMOND, num(-1), bin(ASSIGN, x, num(1)), {});
    // An assignment serves as the bound because it is a node whose text the flag could change; if
    // the flag reached it, the result would contain x := 1.
    EXPECT_EQ(clockBound.str(true), "Pr[x = 1<=10](<> p)");
}

TEST_F(ExpressionPrint, StrategyQueries)
{
    auto p = id("p"), x = id("x"), y = id("y");
    type_t listType = type_t::createPrimitive(LIST);
    // The list is cloned before its type is set below, so the type goes onto the copy.
    auto list = [&](std::vector<expression_t> v) { return nary(LIST, std::move(v)).clone(); };
    auto obs = list({x, y});
    obs.setType(listType);
    auto acts = list({p});
    acts.setType(listType);
    // This list keeps the type it was created with. It shows that the LIST type, not the node
    // kind, makes a strategy query print its braces.
    auto noList = nary(LIST, {});

    // With obs typed as a list and the number 3 in the place of the actions, both pairs of braces
    // appear and the second is empty. Without a typed list, neither pair does. The first operand
    // of saveStrategy is quoted and escaped while the second is written bare; loadStrategy quotes
    // its file name and prints it after the lists, although it is operand 0.
    expectAll({
        {"minE(x)[<=10] : <> p", nary(MIN_EXP, {num(1), num(10), p, x, num(0), num(0), num(0)})},
        {"maxE(x)[#<=10] {x, y} -> {p} : <> p", nary(MAX_EXP, {num(0), num(10), p, x, num(0), obs, acts})},
        {"maxE(x)[y<=10] {x, y} -> {} : <> p", nary(MAX_EXP, {y, num(10), p, x, num(0), obs, num(3)})},
        {"saveStrategy(\"say \\\"hi\\\" \\\\ now\", strategy.json)", bin(SAVE_STRATEGY, str(1), str(0))},
        {"loadStrategy{x, y} -> {p}(\"strategy.json\")", expression_t::createTernary(LOAD_STRATEGY, str(0), obs, acts)},
        {"loadStrategy(\"strategy.json\")", expression_t::createTernary(LOAD_STRATEGY, str(0), noList, noList)},
    });
    // The bound of minE/maxE follows the caller's syntax flag.
    EXPECT_EQ(nary(MIN_EXP, {bin(ASSIGN, x, num(1)), num(10), p, x, num(0), num(0), num(0)}).str(true),
              "minE(x)[x := 1<=10] : <> p");
}

TEST_F(ExpressionPrint, MitlAndDynamicForms)
{
    auto p = id("p"), q = id("q"), P = id("P");
    // An atom adds no text of its own and prints just the expression it wraps.
    auto atom = [](expression_t e) { return expression_t::createUnary(MITL_ATOM, std::move(e)); };
    // The operands are the left formula, the lower and upper bound, and the right formula, which
    // gives the text pU[0;5]q.
    auto quad = [&](node_kind_t k) { return nary(k, {atom(p), num(0), num(5), atom(q)}).clone(); };
    // The MITL quantifiers print the same text as the plain dynamic ones. SPAWN writes its keyword
    // and leaves out its operands. PROCESS_VAR prints its single operand and nothing at all when
    // it has none.
    expectAll({
        {"MITL: pR[0;5]q", un(MITL_FORMULA, quad(MITL_RELEASE))},
        {"pU[0;5]q", quad(MITL_UNTIL)},
        {"p/\\q", bin(MITL_AND, atom(p), atom(q))},
        {"p\\/q", bin(MITL_OR, atom(p), atom(q))},
        {"X(p)", un(MITL_NEXT, atom(p))},
        {"exists(P : q )( p)", expression_t::createTernary(MITL_EXISTS_DYNAMIC, P, q, p)},
        {"forall(P : q )( p)", expression_t::createTernary(MITL_FORALL_DYNAMIC, P, q, p)},
        {"exists(P : q )( p)", expression_t::createTernary(EXISTS_DYNAMIC, P, q, p)},
        {"forall(P : q )( p)", expression_t::createTernary(FORALL_DYNAMIC, P, q, p)},
        {"sum(P : q )( p)", expression_t::createTernary(SUM_DYNAMIC, P, q, p)},
        {"foreach (P : q )( p)", expression_t::createTernary(FOREACH_DYNAMIC, P, q, p)},
        {"SPAWN", nary(SPAWN, {q, p})},
        {"EXIT", expression_t::createExit()},
        {"numof(q)", un(NUMOF, q)},
        {"P.p", bin(PROCESS_MEMBER, P, p)},
        {"p", un(PROCESS_VAR, p)},
        {"", nary(PROCESS_VAR, {})},
    });
}

TEST_F(ExpressionPrint, OperandWithoutPrecedenceRaises)
{
    // PMAX prints as an empty string on its own, so the failure below comes from comparing its
    // precedence as an operand and not from printing it.
    auto bad = un(PMAX, id("p"));
    // The trees put an operand without precedence on the right of a binary node, below a unary
    // one, as a MITL quantifier and as a bare type kind.
    for (auto e : {bin(PLUS, id("a"), bad), un(NOT, bad),
                   bin(MINUS, id("a"), expression_t::createTernary(MITL_FORALL_DYNAMIC, id("a"), id("b"), id("c"))),
                   bin(PLUS, id("a"), nary(INT, {}))}) {
        try {
            e.str();
            // FAIL() returns from the test function, so the first tree that does not throw also
            // stops the checks after the loop.
            FAIL() << "no exception";
        } catch (const std::logic_error& err) {
            EXPECT_STREQ(err.what(), "Unknown precedence of the expression");
        }
    }
    // The node itself may lack a precedence; only compared operands raise.
    EXPECT_EQ(un(EF, bad).str(), "E<> ");
    // Text written before the failure stays in the stream.
    std::ostringstream os;
    // The left operand and the operator are written before the precedence of the right operand is
    // looked up, which is why the stream ends with a blank.
    EXPECT_THROW(bin(PLUS, id("a"), bad).print(os), std::logic_error);
    EXPECT_EQ(os.str(), "a + ");
}

TEST_F(ExpressionPrint, MismatchedValuesRaiseBadVariantAccess)
{
    auto wrong = num(1);
    // The node still holds an integer while its type now says double. Printing follows the type
    // and asks the variant for the wrong alternative.
    wrong.setType(type_t::createPrimitive(DOUBLE));
    EXPECT_THROW(wrong.str(), std::bad_variant_access);
    // A test's probability and an expectation's aggregation are read as
    // they are stored: a double and an integer.
    auto pr = nary(PR_BOX_GE, {num(-1), num(1), num(10), id("p"), num(3)});
    EXPECT_THROW(pr.str(), std::bad_variant_access);
    // The aggregation is given as the double 1.0; the integer 1 in this place would print max.
    auto expectation = nary(EXPECTATION, {num(-1), num(1), num(10), dbl(1.0), id("x")});
    EXPECT_THROW(expectation.str(), std::bad_variant_access);
    // An absent expression is no mismatch: it prints as an empty string and raises nothing.
    EXPECT_EQ(expression_t().str(), "");
}
