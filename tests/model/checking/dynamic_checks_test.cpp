// Typing of the dynamic-process forms: spawn, exit, numof and the sums and
// quantifiers over the processes of a dynamic template.
#include "model/checking/type_checker.h"
#include "model_text_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ZOLT;
using namespace ZOLT::Constants;

const char* const model =
    "dynamic Worker(int id, int load);\n"
    "dynamic Late(int id);\n"
    "process Worker(int id, int load) {\n"
    "  int x; double w; clock y; const string name = \"w\";\n"
    "  state run; init run;\n"
    "  trans run -> run { assign exit(); };\n"
    "}\n"
    "process Main() {\n"
    "  int k; double r; state s0; init s0;\n"
    "  trans s0 -> s0 { assign k = spawn Worker(1, 2); },\n"
    "        s0 -> s0 { assign k = spawn Worker(1); },\n"
    "        s0 -> s0 { assign k = spawn Main(); },\n"
    "        s0 -> s0 { assign k = spawn Late(1); },\n"
    "        s0 -> s0 { assign k = spawn Worker(1, r); },\n"
    "        s0 -> s0 { assign exit(); };\n"
    "}\n"
    "system Main;";

/// The model read and checked; later expressions are read over it.
struct Dynamic : testing::Test, model_test::ModelText
{
    void SetUp() override
    {
        ASSERT_EQ(parse(PART_DOCUMENT, model), 0);
        ASSERT_TRUE(doc.errors.empty()) << doc.errors[0].msg;
        TypeChecker checker{doc};
        doc.accept(checker);
    }

    std::vector<std::string> errors() const { return describe(doc.errors); }

    /// `source` read over the model and checked; answers whether it passed.
    bool check(const std::string& source, expression_t& expr)
    {
        doc.errors.clear();
        parse(PART_EXPRESSION, source);
        expr = builder.getExpressions().back();
        builder.getExpressions().clear();
        TypeChecker checker{doc};
        return checker.checkExpression(expr);
    }
};

TEST_F(Dynamic, SpawnAndExitInAModel)
{
    EXPECT_EQ(errors(), (std::vector<std::string>{
                            "Wrong number of arguments @ spawn Worker(1)",
                            "It appears your trying to spawn a non-dynamic template @ spawn Main()",
                            "Template is only declared - not defined @ spawn Late(1)",
                            "$Incompatible_argument @ r",
                            "Exit can only be used in templates declared as dynamic @ exit()",
                        }));
    // The update of the first edge of Main: a spawn is an int.
    const edge_t& first = doc.templates.front().edges.front();
    EXPECT_EQ(first.assign[1].getKind(), SPAWN);
    EXPECT_EQ(first.assign[1].getType().getKind(), INT);
}

TEST_F(Dynamic, SumsOverDynamicProcesses)
{
    struct Case
    {
        const char* text;
        int type;  // 0: fails
    };
    const Case cases[] = {
        {"sum (w : Worker) (w.x)", INT},
        {"sum (w : Worker) (w.w)", DOUBLE},
        {"sum (w : Worker) (w.y <= 3)", SUM_DYNAMIC_TYPE},
        {"sum (w : Worker) (w.name)", 0},
    };
    for (const Case& c : cases) {
        expression_t e;
        const bool passed = check(c.text, e);
        EXPECT_EQ(passed, c.type != 0) << c.text;
        if (c.type != 0) {
            EXPECT_EQ(errors(), std::vector<std::string>{}) << c.text;
            EXPECT_TRUE(e.getType().is(static_cast<node_kind_t>(c.type))) << c.text;
        } else {
            EXPECT_EQ(errors(), std::vector<std::string>{
                                    "A sum can only  be made over integer, double, invariant or guard expressions. @ " +
                                    std::string{c.text}});
        }
    }
}

TEST_F(Dynamic, QuantifiersNumofAndExitOutsideTemplates)
{
    // The dynamic forall keeps its bool, whatever its body's type.
    expression_t e;
    EXPECT_TRUE(check("forall (w : Worker) (w.w)", e));
    EXPECT_EQ(e.getType().getKind(), BOOL);
    EXPECT_TRUE(check("exists (w : Worker) (w.x > 1)", e));
    EXPECT_EQ(e.getType().getKind(), BOOL);

    // No template is being checked: exit has no process to end.
    EXPECT_FALSE(check("exit()", e));
    EXPECT_EQ(errors(), std::vector<std::string>{"Exit can only be used in templates declared as dynamic @ exit()"});

    // numOf is a word of property text: built by direct calls.
    doc.errors.clear();
    for (const char* name : {"Worker", "Main"}) {
        builder.expr_identifier(name);
        builder.expr_numof();
    }
    TypeChecker checker{doc};
    expression_t main = builder.getExpressions().back();
    expression_t worker = builder.getExpressions().front();
    builder.getExpressions().clear();
    EXPECT_TRUE(checker.checkExpression(worker));
    EXPECT_EQ(worker.getType().getKind(), INT);
    EXPECT_FALSE(checker.checkExpression(main));
    ASSERT_EQ(doc.errors.size(), 1u);
    EXPECT_EQ(doc.errors[0].msg, "Not a dynamic template");
}

}  // namespace
