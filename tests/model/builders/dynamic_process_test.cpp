// Expressions over dynamic processes: spawn, exit, numof and the quantifiers
// over the live processes of a dynamic template.

#include <gtest/gtest.h>

#include "builder_fixture.h"

namespace {

using namespace ZOLT::Constants;
using builders_test::Built;

// Worker comes first because workerMember reads the front of the dynamic templates. Late is
// declared without a body for the test that quantifies over it too early. Only P is in the system
// line, since the dynamic templates get their processes by spawn.
const char* const workers =
    "dynamic Worker(int id);\n"
    "dynamic Helper(int id);\n"
    "dynamic Late(int id);\n"
    "process Worker(int id) { int load; double cost; state idle, busy; init idle; }\n"
    "process Helper(int id) { int x; state l; init l; }\n"
    "process P() { state l; init l; }\n"
    "system P;";

// Reads the workers model and then the expression with the same builder, so the expression can
// name the templates and its result is left on the builder's stack for top().
std::unique_ptr<Built> over(const std::string& expression)
{
    auto built = builders_test::document(workers);
    // Checked before the expression is read, so that a later error can only come from the
    // expression.
    EXPECT_EQ(built->errors(), std::vector<std::string>{});
    built->parse(ZOLT::PART_EXPRESSION, expression);
    return built;
}

/// The template Worker's own symbol `name`.
ZOLT::symbol_t workerMember(Built& built, const std::string& name)
{
    ZOLT::symbol_t symbol;
    // EXPECT is used because a fatal ASSERT needs a function returning void. If the name is not
    // found, the default symbol is returned and the caller's comparison has to fail on it.
    EXPECT_TRUE(built.doc.dynamicTemplates.front().frame.resolve(name, symbol));
    return symbol;
}

// Quantifiers are first read from text, then two forms are built by calling the builder in the
// parser's place, and finally the member nodes and the printed form are checked.
TEST(DynamicProcesses, QuantifiersOverLiveProcesses)
{
    struct Case
    {
        const char* text;
        int kind;
        int typeKind;  // of the node's type
    };
    // The type of a sum follows its body: load is an int and cost a double. The two logical
    // quantifiers give a bool.
    const Case cases[] = {
        {"forall (w : Worker) (w.load > 0)", FORALL_DYNAMIC, BOOL},
        {"exists (w : Worker) (w.busy)", EXISTS_DYNAMIC, BOOL},
        // The body of a sum is one operand: a compound one is parenthesised.
        {"sum (w : Worker) (w.load)", SUM_DYNAMIC, INT},
        {"sum (w : Worker) (w.cost)", SUM_DYNAMIC, DOUBLE},
    };
    for (const Case& c : cases) {
        auto built = over(c.text);
        EXPECT_EQ(built->errors(), std::vector<std::string>{}) << c.text;
        ASSERT_EQ(built->builder.getExpressions().size(), 1u) << c.text;
        const ZOLT::expression_t e = built->top();
        EXPECT_EQ(e.getKind(), c.kind) << c.text;
        EXPECT_TRUE(e.getType().is(static_cast<ZOLT::Constants::node_kind_t>(c.typeKind))) << c.text;
        // The children are the bound variable, the template's identifier and the body, in that
        // order. The tests below index them by these positions.
        ASSERT_EQ(e.getSize(), 3u) << c.text;
        EXPECT_EQ(e[0].getKind(), IDENTIFIER);
        EXPECT_EQ(e[0].getSymbol().getName(), "w");
        EXPECT_EQ(e[0].getType().getKind(), PROCESS_VAR);
        EXPECT_EQ(e[1].getSymbol().getName(), "Worker");

        // The variable and its binding end with the quantifier.
        built->parse(ZOLT::PART_EXPRESSION, "w.load");
        // An unknown name is replaced by the constant false, so reading .load from it gives a
        // second message that speaks of false and not of w.
        EXPECT_EQ(built->errors(), (std::vector<std::string>{"$Unknown_identifier: w @ w",
                                                             "false $is_not_a_structure @ w.load"}))
            << c.text;
    }

    // foreach and numOf are words of property text: built by direct calls.
    auto direct = over("true");
    ZOLT::DocumentBuilder& b = direct->builder;
    // The constant true from over() is still on the stack and would spoil the size check below.
    b.getExpressions().clear();
    // The order of calls matters: the template's identifier is pushed first, begin binds w, the
    // body w.load = 0 is built while w is bound, and end folds everything into one node.
    b.expr_identifier("Worker");
    b.expr_foreach_dynamic_begin("w", "Worker");
    b.expr_identifier("w");
    b.expr_dot("load");
    b.expr_nat(0);
    b.expr_assignment(ASSIGN);
    b.expr_foreach_dynamic_end("w");
    ASSERT_EQ(b.getExpressions().size(), 1u);
    EXPECT_EQ(direct->top().getKind(), FOREACH_DYNAMIC);
    EXPECT_EQ(direct->top().getType().getKind(), INT);
    EXPECT_EQ(direct->top()[2].getKind(), ASSIGN);
    // expr_numof takes its operand from the stack, so the template's identifier has to be pushed
    // just before it.
    b.expr_identifier("Worker");
    b.expr_numof();
    EXPECT_EQ(direct->top().getKind(), NUMOF);
    EXPECT_EQ(direct->top()[0].getSymbol().getName(), "Worker");
    EXPECT_EQ(direct->top().getType().getKind(), INT);
    EXPECT_EQ(direct->errors(), std::vector<std::string>{});

    // Members read the template's own declarations; a location is a bool.
    auto built = over("exists (w : Worker) (w.busy)");
    const ZOLT::expression_t member = built->top()[2];
    EXPECT_EQ(member.getKind(), PROCESS_MEMBER);
    // The symbols themselves are compared, not their names, so the member must lead to Worker's
    // own declaration of busy.
    EXPECT_EQ(member[1].getSymbol(), workerMember(*built, "busy"));
    EXPECT_EQ(member.getType().getKind(), BOOL);
    // Printed as written: the process variable, then the member (which has
    // no precedence, so it is parenthesised as an operand).
    EXPECT_EQ(built->top().str(), "exists(w : Worker )( w.busy)");
    EXPECT_EQ(over("sum (w : Worker) (w.load + 1)")->top().str(), "sum(w : Worker )( (w.load) + 1)");
}

TEST(DynamicProcesses, SpawnAndExit)
{
    // The template is child 0 and the arguments follow it, so one argument gives two children.
    auto built = over("spawn Worker(1 + 2)");
    ZOLT::expression_t spawn = built->top();
    EXPECT_EQ(spawn.getKind(), SPAWN);
    ASSERT_EQ(spawn.getSize(), 2u);
    EXPECT_EQ(spawn[0].getSymbol().getName(), "Worker");
    EXPECT_EQ(spawn[1].str(), "1 + 2");
    // The spawn node takes the type of the template's identifier.
    EXPECT_EQ(spawn.getType().getKind(), spawn[0].getType().getKind());

    built->parse(ZOLT::PART_EXPRESSION, "spawn Worker()");
    // Worker has a parameter, but the builder does not count the arguments: without one, only the
    // template is left as a child and no error is reported.
    EXPECT_EQ(built->top().getSize(), 1u);
    built->parse(ZOLT::PART_EXPRESSION, "exit()");
    EXPECT_EQ(built->top().getKind(), EXIT);
    EXPECT_EQ(built->top().getType().getKind(), VOID_TYPE);
    // parse() does not clear the stack, so the two spawns and the exit are all still on it.
    EXPECT_EQ(built->builder.getExpressions().size(), 3u);
    EXPECT_EQ(built->errors(), std::vector<std::string>{});
}

TEST(DynamicProcesses, TemplatesThatCannotBeQuantifiedOver)
{
    // The name is reported twice, once as an identifier and once as a dynamic template. Both
    // messages end at "Nope", before the closing parenthesis, because they arise when the
    // quantifier begins. The node is still built, so the stack keeps its single result.
    auto unknown = over("forall (w : Nope) (true)");
    EXPECT_EQ(unknown->errors(), (std::vector<std::string>{"$Unknown_identifier: Nope @ forall (w : Nope",
                                                           "Unknown dynamic template Nope @ forall (w : Nope"}));
    EXPECT_EQ(unknown->top().getKind(), FORALL_DYNAMIC);
    EXPECT_EQ(unknown->builder.getExpressions().size(), 1u);

    // Declared, and its body not given yet.
    auto late = over("exists (w : Late) (w.id > 0)");
    // Here the second message covers all of w.id, and no message about a structure follows. That
    // differs from a w outside any quantifier, which is reported alone and replaced by false.
    EXPECT_EQ(late->errors(), (std::vector<std::string>{"Template referenced before used @ exists (w : Late",
                                                        "$Unknown_identifier: w @ w.id"}));
    EXPECT_EQ(late->top().getKind(), EXISTS_DYNAMIC);
}

TEST(DynamicProcesses, NestedQuantifiersGiveTheOuterBindingBack)
{
    // The inner w ranges over Helper; after it, w is Worker's again.
    auto built = over("forall (w : Worker) (exists (w : Helper) (w.x > 0) && w.load > 0)");
    EXPECT_EQ(built->errors(), std::vector<std::string>{});
    // Child 2 is the outer body. The parentheses end the inner quantifier, so the body is an AND
    // with exists on its left and w.load > 0 on its right.
    const ZOLT::expression_t body = built->top()[2];
    ASSERT_EQ(body.getKind(), AND);
    // The path goes from the exists node to its body w.x > 0, then to the left operand w.x, and
    // then to the member's identifier.
    EXPECT_EQ(body[0][2][0][1].getSymbol().getName(), "x");
    EXPECT_EQ(body[1][0][1].getSymbol(), workerMember(*built, "load"));

    // An inner quantifier that failed bound nothing, and unbinds nothing.
    auto failed = over("forall (w : Worker) (forall (w : Nope) (true) && w.load > 0)");
    EXPECT_EQ(failed->errors(), (std::vector<std::string>{"$Unknown_identifier: Nope @ forall (w : Nope",
                                                          "Unknown dynamic template Nope @ forall (w : Nope"}));
    // The path is the outer body, its right operand w.load > 0, the member w.load and its
    // identifier. Reaching Worker's load shows that the failed inner quantifier did not remove the
    // outer binding.
    EXPECT_EQ(failed->top()[2][1][0][1].getSymbol(), workerMember(*failed, "load"));
}

TEST(DynamicProcesses, MITLBodiesChooseTheProcessForms)
{
    // The expression is parsed only to get a condition with the model loaded. It is kept in a
    // variable, and the stack is emptied so that each case starts from nothing.
    auto built = over("true");
    ZOLT::DocumentBuilder& b = built->builder;
    auto& stack = b.getExpressions();
    const ZOLT::expression_t condition = built->top();
    stack.clear();

    struct Case
    {
        ZOLT::expression_t body;
        bool forall;
        int kind;
    };
    // The same condition is used as a bare atom and under MITL_NEXT. Only the second is a real
    // MITL formula, so only it should select the MITL kinds.
    const ZOLT::expression_t atom = b.makeMITLAtom(condition);
    const ZOLT::expression_t next = ZOLT::expression_t::createUnary(MITL_NEXT, atom);
    const Case cases[] = {
        {next, true, MITL_FORALL_DYNAMIC},
        {next, false, MITL_EXISTS_DYNAMIC},
        {atom, true, FORALL_DYNAMIC},
        {atom, false, EXISTS_DYNAMIC},
    };
    for (const Case& c : cases) {
        // The same order as for text: identifier, begin, body, end. The body is pushed by hand
        // because it was built in advance.
        b.expr_identifier("Worker");
        if (c.forall)
            b.expr_forall_dynamic_begin("w", "Worker");
        else
            b.expr_exists_dynamic_begin("w", "Worker");
        stack.push_back(c.body);
        if (c.forall)
            b.expr_forall_dynamic_end("w");
        else
            b.expr_exists_dynamic_end("w");
        // The identifier, the variable and the body must have become one node. The check is fatal
        // because back() on an empty stack is undefined.
        ASSERT_EQ(stack.size(), 1u);
        const ZOLT::expression_t e = stack.back();
        stack.clear();
        EXPECT_EQ(e.getKind(), c.kind);
        EXPECT_EQ(e.getType().getKind(), BOOL);
        if (c.body.getKind() == MITL_ATOM) {
            // The atom gives way to a copy of its condition.
            EXPECT_EQ(e[2].getKind(), condition.getKind());
            EXPECT_EQ(e[2].getValue(), condition.getValue());
        } else {
            // A body that is not an atom goes into the quantifier unchanged.
            EXPECT_EQ(e[2], c.body);
        }
    }
    EXPECT_EQ(built->errors(), std::vector<std::string>{});
}

}  // namespace
