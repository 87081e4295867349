// The expression builder: its state, positions and errors, strings, prefixes,
// types, and the expression forms as the parser drives them.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <set>

#include "builder_fixture.h"
#include "model/document/model_errors.h"

namespace {

using namespace ZOLT::Constants;
using builders_test::Built;
using builders_test::declarations;
using builders_test::expression;

/// A builder over a document that already has one position entry.
struct Direct
{
    // The document is declared before the builder because members are initialised in this order
    // and the builder is constructed from it.
    ZOLT::Document doc;
    ZOLT::DocumentBuilder builder{doc};
    // Without a position entry, handleError throws a std::logic_error, so the tests that call the
    // builder directly need this one.
    Direct() { builder.addPosition(0, 0, 1, std::make_shared<std::string>("test")); }
};

/// The kinds of a type from the outside in, following child 0.
std::vector<int> chain(ZOLT::type_t type)
{
    // For example, urgent int gives URGENT, RANGE, INT. The bounds of a range are not followed,
    // since only child 0 is.
    std::vector<int> kinds;
    while (!type.empty()) {
        kinds.push_back(type.getKind());
        // A type without children is followed by an empty one, which ends the loop.
        type = type.size() > 0 ? type[0] : ZOLT::type_t{};
    }
    return kinds;
}

TEST(ExpressionBuilderState, ErrorsCarryTheCurrentRangeAndNoContext)
{
    Direct d;
    // No range has been set yet, so the error gets an unknown position even though the document
    // has a position entry.
    d.builder.handleError(ZOLT::unknown_identifier_error("q"));
    d.builder.setPosition(7, 3);  // stored as given, first above last
    // Warnings go to a list of their own, so the earlier error stays the only one in the other
    // list.
    d.builder.handleWarning(ZOLT::TypeException{"$w"});
    ASSERT_EQ(d.doc.getErrors().size(), 1u);
    const auto& error = d.doc.getErrors()[0];
    EXPECT_EQ(error.msg, "$Unknown_identifier: q");
    EXPECT_EQ(error.context, "");
    EXPECT_TRUE(error.position.isUnknown());
    ASSERT_EQ(d.doc.getWarnings().size(), 1u);
    EXPECT_EQ(d.doc.getWarnings()[0].position, ZOLT::position_t(7, 3));
}

TEST(ExpressionBuilderState, PositionsMustNotDecrease)
{
    Direct d;
    // Position 5 may be added twice, since only a smaller one is refused. The rejected 4 is not
    // stored, which leaves the constructor's 0 and the two 5s.
    d.builder.addPosition(5, 0, 2, nullptr);
    d.builder.addPosition(5, 0, 3, nullptr);
    EXPECT_THROW(d.builder.addPosition(4, 0, 4, nullptr), std::logic_error);
    EXPECT_EQ(d.doc.positions.size(), 3u);
}

TEST(ExpressionBuilderState, ErrorWithoutPositionsIsALogicError)
{
    ZOLT::Document doc;
    ZOLT::DocumentBuilder builder{doc};
    // The exception comes before anything is recorded, so the error list stays empty.
    EXPECT_THROW(builder.handleError(ZOLT::TypeException{"$x"}), std::logic_error);
    EXPECT_TRUE(doc.getErrors().empty());
}

TEST(ExpressionBuilderState, TypeNamesAreTypeDefinitionsVisibleHere)
{
    // The T declared inside f is a variable of that body only. Once f has been read, T must again
    // mean the global type definition.
    auto built = declarations("typedef int[0,3] T; int v; void f() { int T; }");
    EXPECT_TRUE(built->builder.isType("T"));
    EXPECT_FALSE(built->builder.isType("v"));
    EXPECT_FALSE(built->builder.isType("f"));
    EXPECT_FALSE(built->builder.isType("undeclared"));
    // Inside a scope where a variable hides it, T is no type name.
    ZOLT::frame_t inner = ZOLT::frame_t::createFrame(built->doc.globals.frame);
    inner.addSymbol("T", ZOLT::type_t::createPrimitive(INT), {});
    // The frame's parent is the global one, so T would still be found there if the inner symbol
    // did not hide it.
    built->builder.pushFrame(inner);
    EXPECT_FALSE(built->builder.isType("T"));
    built->builder.popFrame();
    EXPECT_TRUE(built->builder.isType("T"));
}

TEST(ExpressionBuilderState, StringTokensAreReadAndInterned)
{
    Direct d;
    struct Case
    {
        const char* token;
        const char* value;
    };
    // A backslash is dropped and the character after it kept as it stands, so \n gives the letter
    // n and not a line break. A string that is not closed runs to the end of the token, a
    // backslash at the very end vanishes, and text without quotes stops at the first space.
    const Case cases[] = {
        {R"("a\"b")", "a\"b"},      {R"("back\\slash")", "back\\slash"}, {R"("\n")", "n"},
        {R"(  "never closed)", "never closed"}, {"word rest", "word"}, {R"("end\)", "end"},
        {"", ""},
    };
    for (const auto& c : cases) {
        ZOLT::expression_t e = d.builder.makeString(c.token);
        EXPECT_EQ(e.getStringValue(), c.value) << c.token;
        EXPECT_EQ(e.getKind(), CONSTANT);
        EXPECT_TRUE(e.getType().is(STRING));
    }
    // The count is taken after the cases have stored their strings, so only the growth by one is
    // checked: the second "shared" must find the first.
    const size_t before = d.doc.strings.size();
    ZOLT::expression_t first = d.builder.makeString(R"("shared")");
    ZOLT::expression_t second = d.builder.makeString(R"("shared")");
    EXPECT_EQ(first.getStringIndex(), second.getStringIndex());
    EXPECT_EQ(d.doc.strings.size(), before + 1);
}

TEST(ExpressionBuilderState, PrefixCodes)
{
    Direct d;
    const ZOLT::type_t base = ZOLT::type_t::createPrimitive(CHANNEL);
    // The codes do not simply add up. 6 combines 2 and 4 into BROADCAST around URGENT, but 3 and
    // 5, which would add 1 to 2 or to 4, leave the type without a prefix.
    const std::pair<int32_t, std::vector<int>> cases[] = {
        {0, {CHANNEL}},          {1, {CONSTANT, CHANNEL}},          {2, {URGENT, CHANNEL}},
        {3, {CHANNEL}},          {4, {BROADCAST, CHANNEL}},         {5, {CHANNEL}},
        {6, {BROADCAST, URGENT, CHANNEL}}, {8, {META, CHANNEL}},    {16, {HYBRID, CHANNEL}},
    };
    for (const auto& [prefix, kinds] : cases)
        EXPECT_EQ(chain(d.builder.applyPrefix(prefix, base)), kinds) << prefix;
}

TEST(ExpressionBuilderState, AnExpressionBuilderAloneBuildsExpressionsOnly)
{
    // The base builder is used without the document builder's declaration handling. The parser
    // returns 0 when it succeeds, and a declaration makes it throw out of the call.
    ZOLT::Document doc;
    ZOLT::ExpressionBuilder builder{doc};
    EXPECT_EQ(ZOLT::parse_model_part("1 + 2 * 3", &builder, true, ZOLT::PART_EXPRESSION, ""), 0);
    ASSERT_EQ(builder.getExpressions().size(), 1u);
    EXPECT_EQ(builder.getExpressions().back().str(), "1 + 2 * 3");
    EXPECT_FALSE(builder.allowProcessReferences());
    // Declarations are not its business.
    EXPECT_THROW(ZOLT::parse_model_part("int x;", &builder, true, ZOLT::PART_DECLARATIONS, ""),
                 ZOLT::NotSupportedException);
}

// --- Types ---------------------------------------------------------------------------

TEST(TypeBuilding, BasicTypesAndRanges)
{
    // Taken together, the declarations cover a type without prefix, each kind of prefix, explicit
    // bounds and a type name. The checks compare the nesting of kinds from the outside in.
    auto built = declarations(
        "int i; const int c = 1; urgent int u; meta int m; int[0, 10] b; const string s = \"x\";"
        "hybrid clock h; urgent broadcast chan ub; typedef int[0,3] T; const T t = 1;");
    ASSERT_TRUE(built->errors().empty()) << built->errors()[0];
    auto type = [&](const char* name) { return built->global(name).getType(); };

    // A plain int is given the default range -32768 to 32767, while const int below has no range
    // at all.
    EXPECT_EQ(chain(type("i")), (std::vector<int>{RANGE, INT}));
    auto [lower, upper] = type("i").getRange();
    EXPECT_EQ(lower.getValue(), -32768);
    EXPECT_EQ(upper.getValue(), 32767);
    EXPECT_EQ(chain(type("c")), (std::vector<int>{CONSTANT, INT}));
    EXPECT_EQ(chain(type("u")), (std::vector<int>{URGENT, RANGE, INT}));
    EXPECT_EQ(chain(type("m")), (std::vector<int>{META, RANGE, INT}));
    EXPECT_EQ(type("b").getRange().second.getValue(), 10);
    EXPECT_EQ(chain(type("s")), (std::vector<int>{CONSTANT, STRING}));
    EXPECT_EQ(chain(type("h")), (std::vector<int>{HYBRID, CLOCK}));
    // The nesting does not follow the written order: urgent broadcast chan has BROADCAST on the
    // outside.
    EXPECT_EQ(chain(type("ub")), (std::vector<int>{BROADCAST, URGENT, CHANNEL}));
    // The constant prefix goes around the label, so the name T and the range it stands for are
    // both still reachable.
    EXPECT_EQ(chain(type("t")), (std::vector<int>{CONSTANT, LABEL, RANGE, INT}));
    EXPECT_EQ(type("t")[0].getLabel(0), "T");
    EXPECT_EQ(built->global("T").getType().getKind(), TYPEDEF);
    // The bounds were taken off the stack.
    EXPECT_TRUE(built->builder.getExpressions().empty());
}

TEST(TypeBuilding, OnlyPlainChannelsMarkTheDocument)
{
    // What counts is whether broadcast is present: urgent changes nothing. A parameter or a type
    // definition sets the mark too, even though no channel variable is declared.
    const std::pair<const char*, bool> cases[] = {
        {"broadcast chan b;", false},
        {"urgent broadcast chan b;", false},
        {"chan c;", true},
        {"urgent chan c;", true},
        {"void f(chan &c) {}", true},
        {"typedef chan C;", true},
    };
    // A new document for each text, so a mark set by one case cannot show up in the next.
    for (const auto& [text, marked] : cases)
        EXPECT_EQ(declarations(text)->doc.hasNonBroadcastChannel, marked) << text;
}

TEST(TypeBuilding, ScalarSetsAreNumberedPerBuilderAndNamedPerTemplate)
{
    // Three scalar sets in three scopes. The number runs on across the templates, giving 0 for G,
    // 1 for P's S and 2 for Q's S, so the two types named S remain distinct.
    auto built = builders_test::model(
        "typedef scalar[2] G;\n"
        "process P() { typedef scalar[3] S; S s; state l; init l; }\n"
        "process Q() { const int n = 4; const int m = n; typedef scalar[m] S; state l; init l; }\n"
        "system P, Q;");
    ASSERT_TRUE(built->errors().empty()) << built->errors()[0];
    // Child 0 steps through the TYPEDEF to the type it defines.
    const ZOLT::type_t global = built->global("G").getType()[0];
    EXPECT_EQ(chain(global), (std::vector<int>{LABEL, RANGE, SCALAR}));
    EXPECT_EQ(global.getLabel(0), "#scalarset0");

    ZOLT::symbol_t s;
    ASSERT_TRUE(built->templ("P").frame.resolve("S", s));
    const ZOLT::type_t inP = s.getType()[0];
    // Inside a template there is one more label around the numbered one, and it holds the
    // template's name. The global set above has only the numbered label.
    EXPECT_EQ(chain(inP), (std::vector<int>{LABEL, LABEL, RANGE, SCALAR}));
    EXPECT_EQ(inP.getLabel(0), "P::");
    EXPECT_EQ(inP[0].getLabel(0), "#scalarset1");

    // The bound's symbols, through the initialisers of constants, restrict Q.
    ZOLT::template_t& q = built->templ("Q");
    ASSERT_TRUE(q.frame.resolve("S", s));
    // The first child is the defined type with Q's label, the second the numbered label inside it.
    EXPECT_EQ(s.getType()[0][0].getLabel(0), "#scalarset2");
    std::set<std::string> restricted;
    for (const auto& symbol : q.restricted)
        restricted.insert(symbol.getName());
    EXPECT_EQ(restricted, (std::set<std::string>{"m", "n"}));
    // The size of P's set is the literal 3, which names no symbol.
    EXPECT_TRUE(built->templ("P").restricted.empty());
}

TEST(TypeBuilding, Mistakes)
{
    struct Case
    {
        const char* text;
        const char* declared;
        std::string error;
    };
    // The quoted source text is the type as written, including its prefix, and not the variable's
    // name.
    const Case cases[] = {
        {"string s;", "s", "$Strings_should_always_be_const @ string"},
        {"meta string s;", "s", "$Strings_should_always_be_const @ meta string"},
    };
    for (const auto& c : cases) {
        auto built = declarations(c.text);
        EXPECT_EQ(built->errors(), std::vector<std::string>{c.error}) << c.text;
        // The declaration goes on with void.
        EXPECT_EQ(built->global(c.declared).getType().getKind(), VOID_TYPE) << c.text;
    }
    // The scanner tells type names by the builder's isType, so only a direct
    // call can name something that is not a type.
    Direct d;
    d.builder.decl_var("v", false);  // void v: nothing on the stack yet
    // v is declared but is a variable, so the call throws instead of reporting an error in the
    // document.
    EXPECT_THROW(d.builder.type_name(1, "v"), ZOLT::TypeException);
    ASSERT_EQ(d.builder.getExpressions().size(), 0u);
    // The builder can still be used after the exception. No type was left for w, so it becomes
    // void just as v did.
    d.builder.decl_var("w", false);
    ZOLT::symbol_t w;
    ASSERT_TRUE(d.doc.globals.frame.resolve("w", w));
    EXPECT_EQ(w.getType().getKind(), VOID_TYPE);
}

TEST(TypeBuilding, DuplicateAndPopLeaveTheStackAsBefore)
{
    Direct d;
    // One type is pushed and then duplicated, so the two pops that follow empty the type stack.
    d.builder.type_bool(0);
    d.builder.type_duplicate();
    d.builder.type_pop();
    d.builder.type_pop();
    // Nothing left: a further pop is harmless.
    d.builder.type_pop();
    // After the surplus pop the stack must still accept a type and hand it to a declaration.
    d.builder.type_int(0);
    d.builder.decl_parameter("p", false);
    // Nothing is compared here: the test passes if none of the calls throws or crashes.
    SUCCEED();
}

// --- Expressions ----------------------------------------------------------------------

TEST(ExpressionBuilding, OperatorsAndTheirProvisionalTypes)
{
    const std::string decls = "int x; int y; bool b; clock c; int a[3];";
    struct Case
    {
        const char* text;
        int kind;
        bool typed;  // carries a type (that of the named operand)
        const char* printed;
    };
    // Many results have no type yet: x + y * 2 and x++ carry none, while x = y and ++x take that
    // of x. A unary plus makes no node, so +x is just the identifier. Indexing the plain int in
    // x[1] is built without an error, only without a type.
    const Case cases[] = {
        {"-x", UNARY_MINUS, true, "-x"},
        {"+x", IDENTIFIER, true, "x"},
        {"!b", NOT, true, "!b"},
        {"c'", RATE, true, "c'"},
        {"x = y", ASSIGN, true, "x = y"},
        {"x += 1", ASS_PLUS, true, "x += 1"},
        {"x++", POST_INCREMENT, false, "x++"},
        {"++x", PRE_INCREMENT, true, "++x"},
        {"x--", POST_DECREMENT, false, "x--"},
        {"--x", PRE_DECREMENT, true, "--x"},
        {"x + y * 2", PLUS, false, "x + y * 2"},
        {"x <? y", MIN, false, "x <? y"},
        {"b ? x : y", INLINE_IF, false, "b ? x : y"},
        {"a[1]", ARRAY, true, "a[1]"},
        {"x[1]", ARRAY, false, "x[1]"},
        {"pow(x, 2)", FN_POW, true, "pow(x,2)"},
        {"sqrt(x)", FN_SQRT, false, "sqrt(x)"},
        {"fma(x, y, 1)", FN_FMA, true, "fma(x,y,1)"},
    };
    for (const auto& c : cases) {
        auto built = expression(decls, c.text);
        // Fatal, because an expression with errors would make the checks below misleading. The
        // first error is read for the message only when there is one.
        ASSERT_TRUE(built->errors().empty()) << c.text << ": " << built->errors()[0];
        ASSERT_EQ(built->builder.getExpressions().size(), 1u) << c.text;
        const ZOLT::expression_t e = built->top();
        EXPECT_EQ(e.getKind(), c.kind) << c.text;
        EXPECT_EQ(!e.getType().empty(), c.typed) << c.text;
        EXPECT_EQ(e.str(), c.printed) << c.text;
    }
}

TEST(ExpressionBuilding, CommaTakesTheTypeOfItsRightOperand)
{
    auto built = declarations("int x; bool b;");
    // The comma needs the expression list start. x is an int and b a bool, so the result shows
    // which side the type came from.
    built->parse(ZOLT::PART_EXPRESSION_LIST, "x, b");
    EXPECT_EQ(built->top().getKind(), COMMA);
    EXPECT_TRUE(built->top().getType().is(BOOL));
}

TEST(ExpressionBuilding, Constants)
{
    auto built = declarations("");
    // The results pile up on the stack, and top() reads the latest. The lambda returns the
    // expression so that the caller can check the value, which is stored differently for integers,
    // doubles and strings.
    auto check = [&](const char* text, int typeKind) {
        built->parse(ZOLT::PART_EXPRESSION, text);
        const ZOLT::expression_t e = built->top();
        EXPECT_EQ(e.getKind(), CONSTANT) << text;
        EXPECT_EQ(e.getType().getKind(), typeKind) << text;
        return e;
    };
    EXPECT_EQ(check("true", BOOL).getValue(), 1);
    EXPECT_EQ(check("false", BOOL).getValue(), 0);
    EXPECT_EQ(check("5", INT).getValue(), 5);
    EXPECT_DOUBLE_EQ(check("1.5", DOUBLE).getDoubleValue(), 1.5);
    EXPECT_EQ(check("\"s\"", STRING).getStringValue(), "s");
}

TEST(ExpressionBuilding, MITLOperandsMakeMITLConnectives)
{
    Direct d;
    // Pushes the constant true and then wraps it in place, so the stack grows by one formula.
    const auto formula = [&] {
        d.builder.expr_true();
        d.builder.getExpressions().back() =
            ZOLT::expression_t::createUnary(MITL_NEXT, d.builder.getExpressions().back());
    };
    const std::pair<int, int> cases[] = {{AND, MITL_AND}, {OR, MITL_OR}};
    for (const auto& [op, kind] : cases) {
        // Only the right operand is a formula. The plain 1 on the left has to be wrapped in an
        // atom so that both sides of the connective are formulas.
        d.builder.expr_nat(1);
        formula();
        d.builder.expr_binary(op);
        const ZOLT::expression_t e = d.builder.getExpressions().back();
        EXPECT_EQ(e.getKind(), kind);
        EXPECT_EQ(e[0].getKind(), MITL_ATOM);
        EXPECT_TRUE(e[0].getPosition().isUnknown());
        EXPECT_EQ(e[1].getKind(), MITL_NEXT);
        // Leaves the stack empty for the other connective.
        d.builder.getExpressions().clear();
    }
    // Any other operator keeps its kind and its operands, for the type checker to reject.
    d.builder.expr_nat(1);
    formula();
    d.builder.expr_binary(PLUS);
    const ZOLT::expression_t e = d.builder.getExpressions().back();
    EXPECT_EQ(e.getKind(), PLUS);
    EXPECT_EQ(e[0].getKind(), CONSTANT);
    EXPECT_EQ(e[1].getKind(), MITL_NEXT);
}

TEST(ExpressionBuilding, CallsAndMembers)
{
    // The name f is used both for a function and for a field of r, so r.f must be looked up in the
    // record and not among the globals.
    const std::string decls =
        "int f(int a, int b) { return a + b; } int x;"
        "struct { int g; int f; } r; const struct { int k; } cr = { 1 };";
    {
        auto built = expression(decls, "f(1, 2)");
        const ZOLT::expression_t call = built->top();
        EXPECT_EQ(call.getKind(), FUNCALL);
        // The function's identifier is child 0, followed by the two arguments.
        EXPECT_EQ(call.getSize(), 3u);
        EXPECT_TRUE(call.getType().is(INT));
    }
    {
        auto built = expression(decls, "r.f");
        EXPECT_EQ(built->top().getKind(), DOT);
        // Fields are counted from 0: g is 0 and f is 1.
        EXPECT_EQ(built->top().getRecordIndex(), 1);
    }
    {
        auto built = expression(decls, "cr.k");
        // k itself is a plain int. It becomes constant because the record it is read from is.
        EXPECT_TRUE(built->top().getType().is(CONSTANT));
    }
    struct Case
    {
        const char* text;
        std::string error;
        const char* left;  // what stands on the stack afterwards
    };
    // After a mistake one expression is still left, so that building can go on. A wrong argument
    // count keeps the call, a failed member access leaves what stood before the dot, and calling a
    // non-function leaves 0. An unknown name becomes false, hence "false + 1".
    const Case cases[] = {
        {"f(1)", "$Wrong_number_of_arguments @ f(1)", "f(1)"},
        {"x(1)", "$Function_expected @ x(1)", "0"},
        {"r.h", "$has_no_member_named h @ r.h", "r"},
        {"x.f", "x $is_not_a_structure @ x.f", "x"},
        {"x.location", "x $is_not_a_process @ x.location", "x"},
        {"nobody + 1", "$Unknown_identifier: nobody @ nobody", "false + 1"},
    };
    for (const auto& c : cases) {
        auto built = expression(decls, c.text);
        EXPECT_EQ(built->errors(), std::vector<std::string>{c.error}) << c.text;
        ASSERT_EQ(built->builder.getExpressions().size(), 1u) << c.text;
        EXPECT_EQ(built->top().str(), c.left) << c.text;
    }
}

TEST(ExpressionBuilding, ProcessMembersAndProcessSets)
{
    // Q fixes N to 3 and is a single process. S passes its own parameters a and b on to R, so it
    // stands for a set of processes from which one is chosen by two arguments.
    auto built = builders_test::model(
        "process P(const int N) { int x[N]; state l; init l; }\n"
        "process R(int[0,1] a, int[0,2] b) { state k; init k; }\n"
        "Q = P(3);\n"
        "S(int[0,1] a, int[0,2] b) = R(a, b);\n"
        "system Q, S;");
    ASSERT_TRUE(built->errors().empty()) << built->errors()[0];

    built->parse(ZOLT::PART_EXPRESSION, "Q.x");
    ZOLT::expression_t member = built->top();
    EXPECT_EQ(member.getKind(), DOT);
    // The size range of x is that of Q's argument.
    ZOLT::expression_t upper = member.getType().getArraySize().getRange().second;
    // N is replaced by the argument 3, and the result is not folded to 2.
    EXPECT_EQ(upper.str(), "3 - 1");

    built->parse(ZOLT::PART_EXPRESSION, "Q.l");
    // A location read as a member of a process is a bool, although it is declared as a state.
    EXPECT_TRUE(built->top().getType().is(BOOL));

    built->parse(ZOLT::PART_EXPRESSION, "Q.location");
    EXPECT_EQ(built->top().getKind(), DOT);
    // location is not one of the process's declared members, so INT_MAX stands where the member's
    // index would be.
    EXPECT_EQ(built->top().getRecordIndex(), INT_MAX);
    EXPECT_EQ(built->top().getType().getKind(), LOCATION_EXPR);

    built->parse(ZOLT::PART_EXPRESSION, "S(1, 2)");
    ZOLT::expression_t selected = built->top();
    // Arguments given to a process set become indices, one array level for each. S is
    // two-dimensional, S[1] is still an array, and S[1][2] is a single process.
    EXPECT_EQ(selected.str(), "S[1][2]");
    EXPECT_EQ(selected.getType().getKind(), PROCESS);
    EXPECT_EQ(selected[0].getType().getKind(), ARRAY);
    EXPECT_EQ(selected[0][0].getType().getKind(), ARRAY);  // S itself, now two-dimensional
    EXPECT_TRUE(built->errors().empty()) << built->errors()[0];

    built->parse(ZOLT::PART_EXPRESSION, "S(1)");
    // Both arguments have to be given at once: S(1) does not yield the remaining one-dimensional
    // set.
    EXPECT_EQ(built->errors(), std::vector<std::string>{"$Wrong_number_of_arguments @ S(1)"});
}

// --- Quantifiers -------------------------------------------------------------------------

TEST(QuantifierBuilding, BoundVariableIsConstantInItsOwnScope)
{
    // The global i has the same name as the bound variable, so the body shows which of the two is
    // found.
    auto built = expression("int a[4]; typedef scalar[2] S; int i;", "forall (i : int[0,3]) a[i] > 0");
    ASSERT_TRUE(built->errors().empty()) << built->errors()[0];
    ZOLT::expression_t e = built->top();
    EXPECT_EQ(e.getKind(), FORALL);
    // Child 0 is the variable and child 1 the body. In the body a[i] > 0, the path [0][1] leads to
    // the index i.
    const ZOLT::symbol_t bound = e[0].getSymbol();
    EXPECT_EQ(chain(bound.getType()), (std::vector<int>{CONSTANT, RANGE, INT}));
    // It hides the global i inside the body only.
    EXPECT_EQ(e[1][0][1].getSymbol(), bound);
    EXPECT_NE(bound, built->global("i"));

    // A type name for a scalar set is accepted as a range, and the variable becomes constant there
    // too.
    built->parse(ZOLT::PART_EXPRESSION, "sum (s : S) 1");
    EXPECT_EQ(built->top().getKind(), SUM);
    EXPECT_EQ(built->top()[0].getType().getKind(), CONSTANT);

    built->parse(ZOLT::PART_EXPRESSION, "exists (j : const int[0,1]) true");
    // The range is already constant, and no second CONSTANT is put around it.
    EXPECT_EQ(chain(built->top()[0].getType()), (std::vector<int>{CONSTANT, RANGE, INT}));
}

TEST(QuantifierBuilding, NonIntegerRangeIsReportedAndBuilt)
{
    auto built = expression("", "forall (i : bool) true");
    EXPECT_EQ(built->errors(),
              std::vector<std::string>{"$Quantifier_must_range_over_integer_or_scalar_set @ forall (i : bool)"});
    // The quantifier is built in spite of the error, so the parser still finds a result on the
    // stack.
    EXPECT_EQ(built->top().getKind(), FORALL);
}

TEST(QuantifierBuilding, NestedQuantifierReusingANameRestoresTheOuterOne)
{
    auto built = expression("int a[3]; int b[3][3];",
                            "forall (i : int[0,2]) (exists (i : int[0,2]) a[i] > 0) && b[i][i] > 0");
    ASSERT_TRUE(built->errors().empty()) << built->errors()[0];
    // The outer body extends over the &&: outer[1][0] is the exists node, and outer[1][1] is
    // b[i][i] > 0, which comes after the inner scope has ended.
    const ZOLT::expression_t outer = built->top();
    const ZOLT::symbol_t outerI = outer[0].getSymbol();
    const ZOLT::expression_t inner = outer[1][0];
    ASSERT_EQ(inner.getKind(), EXISTS);
    const ZOLT::symbol_t innerI = inner[0].getSymbol();
    EXPECT_NE(innerI, outerI);
    // The path leads to the index of a[i] inside the exists, which must be the nearer i.
    EXPECT_EQ(inner[1][0][1].getSymbol(), innerI);
    // After the inner quantifier, i is the outer one again.
    EXPECT_EQ(outer[1][1][0][1].getSymbol(), outerI);

    // And after both, i is unknown.
    built->parse(ZOLT::PART_EXPRESSION, "i");
    EXPECT_EQ(built->errors(), std::vector<std::string>{"$Unknown_identifier: i @ i"});
}

// Process variables of dynamic quantifiers: a nested binding of the same name
// hides the outer one only until it is undone.
struct DynamicBindings : ZOLT::DocumentBuilder
{
    using ZOLT::DocumentBuilder::DocumentBuilder;
    using ZOLT::DocumentBuilder::bindDynamicFrame;
    using ZOLT::DocumentBuilder::dynamicFrames;
    using ZOLT::DocumentBuilder::unbindDynamicFrame;
};

TEST(QuantifierBuilding, NestedDynamicBindingRestoresTheOuterFrame)
{
    // The bindings are tested without any parsing, through the members that DynamicBindings makes
    // accessible.
    ZOLT::Document doc;
    DynamicBindings builder{doc};
    const ZOLT::frame_t outer = ZOLT::frame_t::createFrame();
    const ZOLT::frame_t inner = ZOLT::frame_t::createFrame();
    builder.bindDynamicFrame("p", outer);
    // The map holds one frame for p, so the second binding has to put the first one aside for it
    // to come back later.
    builder.bindDynamicFrame("p", inner);
    EXPECT_EQ(builder.dynamicFrames.at("p"), inner);
    // The call takes no name and undoes the latest binding, so binding and unbinding must be
    // nested.
    builder.unbindDynamicFrame();
    EXPECT_EQ(builder.dynamicFrames.at("p"), outer);
    builder.unbindDynamicFrame();
    // With no outer binding to return to, the entry is removed altogether and p is unknown again.
    EXPECT_EQ(builder.dynamicFrames.count("p"), 0u);
    builder.unbindDynamicFrame();  // nothing bound: harmless
}

}  // namespace
