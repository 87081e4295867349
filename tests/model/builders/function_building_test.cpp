// Functions and their statements, the rules checked while they are built,
// statements the language does not have, and recovery after syntax errors.

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "builder_fixture.h"
#include "model/document/statement.h"

namespace {

using namespace ZOLT::Constants;
using builders_test::declarations;

// Finds the first function of that name; for a duplicate definition the tests use front() and
// back() instead. It returns the stored object itself, not a copy, so its address can be compared.
ZOLT::function_t& function(builders_test::Built& built, const std::string& name)
{
    for (auto& f : built.doc.globals.functions)
        if (f.uid.getName() == name)
            return f;
    throw std::logic_error("no function " + name);
}

// The body as text without indentation. It needs a function whose body is set.
std::string body(const ZOLT::function_t& f) { return f.body->toString(""); }

TEST(FunctionBuilding, StatementsAreBuiltInSourceOrder)
{
    auto built = declarations(
        "int g;\n"
        "int f(int a, int &b) {\n"
        "  int l = a;\n"
        "  if (a > 0) l = 1; else { int m = 2; l = m; }\n"
        "  for (l = 0; l < 3; l++) g++;\n"
        "  for (i : int[0,2]) { g += i; }\n"
        "  while (l > 0) l--;\n"
        "  do { l++; } while (l < 2);\n"
        "  assert(l == 2);\n"
        "  ;\n"
        "  return l;\n"
        "}\n");
    // The message is evaluated only when the assertion fails, so [0] is not applied to an empty
    // list.
    ASSERT_TRUE(built->errors().empty()) << built->errors()[0];
    ZOLT::function_t& f = function(*built, "f");
    // The symbol points back to its function_t, so the function must keep its address once it is
    // registered.
    EXPECT_EQ(f.uid.getData(), &f);
    ASSERT_NE(f.body, nullptr);
    const auto& statements = f.body->statements;
    // Eight, not nine: the declaration int l = a makes no statement. It appears among the
    // function's variables instead.
    ASSERT_EQ(statements.size(), 8u);
    auto* branch = dynamic_cast<ZOLT::IfStatement*>(statements[0].get());
    ASSERT_NE(branch, nullptr);
    EXPECT_NE(dynamic_cast<ZOLT::ExprStatement*>(branch->thenStatement.get()), nullptr);
    // The braces make the else branch a block with a scope for m, while the then branch is the
    // bare expression.
    EXPECT_NE(dynamic_cast<ZOLT::BlockStatement*>(branch->elseStatement.get()), nullptr);
    EXPECT_NE(dynamic_cast<ZOLT::ForStatement*>(statements[1].get()), nullptr);
    // The form with a type after the colon is an iteration over that type. The form with three
    // parts, just before it, is a ForStatement.
    auto* loop = dynamic_cast<ZOLT::IterationStatement*>(statements[2].get());
    ASSERT_NE(loop, nullptr);
    ASSERT_NE(loop->body, nullptr);
    EXPECT_TRUE(loop->symbol.getType().is(CONSTANT));  // the loop variable cannot be assigned
    // The loop variable sits in a frame that belongs to the loop, not in the frame of the
    // parameters.
    EXPECT_EQ(loop->symbol.getFrame(), loop->frame);
    EXPECT_NE(dynamic_cast<ZOLT::WhileStatement*>(statements[3].get()), nullptr);
    EXPECT_NE(dynamic_cast<ZOLT::DoWhileStatement*>(statements[4].get()), nullptr);
    EXPECT_NE(dynamic_cast<ZOLT::AssertStatement*>(statements[5].get()), nullptr);
    EXPECT_NE(dynamic_cast<ZOLT::EmptyStatement*>(statements[6].get()), nullptr);
    EXPECT_NE(dynamic_cast<ZOLT::ReturnStatement*>(statements[7].get()), nullptr);

    // Parameters and local variables live in the function, not in the globals.
    std::vector<std::string> locals;
    for (const auto& v : f.variables)
        locals.push_back(v.uid.getName());
    // Locals of nested blocks and loops are collected in one list in the order of their
    // declaration. The parameters a and b are not in it; they are found through the frame.
    EXPECT_EQ(locals, (std::vector<std::string>{"l", "m", "i"}));
    EXPECT_EQ(built->doc.globals.variables.size(), 1u);
    ZOLT::symbol_t b;
    ASSERT_TRUE(f.body->frame.resolve("b", b));
    EXPECT_EQ(b.getType().getKind(), REF);
    EXPECT_EQ(f.uid.getType().getKind(), FUNCTION);
    // Label 0 belongs to the return type, so a has 1 and b has 2.
    EXPECT_EQ(f.uid.getType().getLabel(2), "b");
    EXPECT_FALSE(built->builder.isType("l"));  // the function's scopes are closed
}

// Whether a function returns is judged by the form of its last statement, not by the values of
// conditions. An if needs both branches, and while and for do not count even with a condition of
// true. A do loop counts because its body runs at least once.
TEST(FunctionBuilding, ReturnRules)
{
    struct Case
    {
        const char* text;
        // Each entry is the message, then " @ " and the piece of source it is attached to. A
        // missing return is attached to the closing brace.
        std::vector<std::string> errors;
    };
    // chan c = 1 breaks two rules, and the order of its two messages is part of the expectation.
    // The last function case with scalars is refused because of the index type S, not because of
    // the element type.
    const Case cases[] = {
        {"int f(int a) { if (a) return 1; else return 2; }", {}},
        {"int f(int a) { if (a) return 1; }", {"$Return_statement_expected @ }"}},
        {"int f() { while (true) return 1; }", {"$Return_statement_expected @ }"}},
        {"int f(int a) { for (a = 0; a < 1; a++) return 1; }", {"$Return_statement_expected @ }"}},
        {"int f() { }", {"$Return_statement_expected @ }"}},
        {"int f() { do { return 1; } while (false); }", {}},
        {"void f() { }", {}},
        {"void f() { return 1; }", {"$return_with_a_value_in_function_returning_void @ return 1;"}},
        {"int f() { return; }", {"$return_with_no_value_in_function_returning_non-void @ return;"}},
        {"int f(int a) { return f(a); }", {"$Recursion_is_not_allowed @ f("}},
        {"int g() { return 1; } int f() { return g(); }", {}},
        {"void f() { } void f() { int x; }", {"$Duplicate_definition_of f @ void f"}},
        {"void f() { chan c; }", {"$Type_is_not_allowed_in_functions @ c"}},
        {"void f() { chan c = 1; }", {"$Cannot_have_initialiser @ c = 1", "$Type_is_not_allowed_in_functions @ c = 1"}},
        {"typedef scalar[2] S; void f() { int a[S]; }", {"$Type_is_not_allowed_in_functions @ a[S]"}},
        {"void f() { int x; int x; }", {"$Duplicate_definition_of x @ x"}},
    };
    for (const auto& c : cases) {
        auto built = declarations(c.text);
        // Compares the complete list, so an empty expectation means that the text is accepted
        // without any error.
        EXPECT_EQ(built->errors(), c.errors) << c.text;
    }
}

TEST(FunctionBuilding, VoidReturnKeepsItsValueAndDuplicateKeepsItsBody)
{
    auto built = declarations("void f() { return 1; } void f() { int x; x = 2; }");
    // The refused duplicate is stored as well: front() is the first f and back() the second.
    ASSERT_EQ(built->doc.globals.functions.size(), 2u);
    auto* ret = dynamic_cast<ZOLT::ReturnStatement*>(built->doc.globals.functions.front().body->back());
    ASSERT_NE(ret, nullptr);
    EXPECT_EQ(ret->value.str(), "1");
    // Only the assignment is printed. The declaration of x is not a statement and is checked
    // through the variables of the function.
    EXPECT_EQ(body(built->doc.globals.functions.back()), "x = 2;\n");
    EXPECT_EQ(built->doc.globals.functions.back().variables.size(), 1u);
}

TEST(FunctionBuilding, ReturnOutsideAFunctionIsReported)
{
    auto built = declarations("");
    // Puts a value on the expression stack for the return to take. As the return is refused before
    // it takes anything, the value is still there at the end.
    built->builder.expr_nat(1);
    built->builder.return_statement(true);
    ASSERT_EQ(built->doc.getErrors().size(), 1u);
    EXPECT_EQ(built->doc.getErrors()[0].msg, "$Cannot_return_outside_of_function_declaration");
    EXPECT_EQ(built->builder.getExpressions().size(), 1u);  // untouched
}

// --- Statements the language does not have ------------------------------------------

TEST(RefusedStatements, AreModelErrorsAndKeepTheFunctionInShape)
{
    // Supplies the global x that the calls made by hand refer to.
    auto built = declarations("int x;");
    ZOLT::DocumentBuilder& b = built->builder;
    b.type_void();
    b.decl_func_begin("f");
    // Expects a TypeException with exactly this text. A call that raises nothing is recorded as a
    // failure without leaving the test, while an exception of another type passes through and ends
    // it.
    auto expectRefused = [](const char* name, const std::function<void()>& call) {
        try {
            call();
            ADD_FAILURE() << name << " raised nothing";
        } catch (const ZOLT::TypeException& e) {
            EXPECT_EQ(std::string{e.what()}, std::string{name} + " is not supported");
        }
    };
    // while (true) { break; continue; }
    b.expr_true();
    // The condition stays on the expression stack while the body is built, and while_end() joins
    // the two.
    b.block_begin();
    expectRefused("break_statement", [&] { b.break_statement(); });
    expectRefused("continue_statement", [&] { b.continue_statement(); });
    b.block_end();
    b.while_end();
    // switch (x) { case 1: x = 2; default: ; }
    b.expr_identifier("x");
    // The call throws, yet the calls for the cases and the end of the switch still follow, as they
    // would from a parser that reads on. They have to work without a switch having been opened.
    expectRefused("switch_begin", [&] { b.switch_begin(); });
    b.expr_nat(1);
    b.case_begin();
    b.expr_identifier("x");
    b.expr_nat(2);
    b.expr_assignment(ASSIGN);
    b.expr_statement();
    b.case_end();
    b.default_begin();
    b.empty_statement();
    b.default_end();
    b.switch_end();
    // x = 3;
    b.expr_identifier("x");
    b.expr_nat(3);
    b.expr_assignment(ASSIGN);
    b.expr_statement();
    b.decl_func_end();

    // An operand left behind by a refused call, such as the x of the switch, would show up here.
    EXPECT_TRUE(b.getExpressions().empty());
    const ZOLT::function_t& f = built->doc.globals.functions.back();
    // The loop's block holds two empty statements, the switch became one.
    EXPECT_EQ(body(f), "while(true)\n{\n\n\n}\n\nx = 3;\n");
}

TEST(RefusedStatements, BreakInAModelIsAModelError)
{
    auto built = builders_test::model(
        "void f() { while (true) { break; } }\n"
        "process P() { state l; init l; }\n"
        "system P;");
    // The errors only have to exist; their wording is checked in the test above.
    EXPECT_FALSE(built->errors().empty());
    // The rest of the model is read.
    EXPECT_EQ(built->doc.processes.size(), 1u);
}

/// A builder that stores no declarations, as a query builder refuses them.
struct DeclarationRefusing : ZOLT::StatementBuilder
{
    using ZOLT::StatementBuilder::StatementBuilder;
    // Refuses each variable with an exception. The text "addVariable is not supported" that ends
    // up in the document is built from the name given here.
    ZOLT::variable_t* addVariable(ZOLT::type_t, const std::string&, ZOLT::expression_t, ZOLT::position_t) override
    {
        throw ZOLT::NotSupportedException{"addVariable"};
    }
    bool addFunction(ZOLT::type_t, const std::string&, ZOLT::position_t) override
    {
        throw ZOLT::NotSupportedException{"addFunction"};
    }
};

TEST(RefusedStatements, DeclarationsARefusingBuilderGetAreModelErrors)
{
    ZOLT::Document doc;
    DeclarationRefusing builder{doc, {}};
    const int result = ZOLT::parse_model_part(
        "int x = 1; int f(int a) { for (i : int[0,2]) { a = i; } return a; } bool b;", &builder, true,
        ZOLT::PART_DECLARATIONS, "");
    // Refused declarations are not syntax errors: parsing itself succeeds, and the refusals are
    // found in the document.
    EXPECT_EQ(result, 0);
    std::vector<std::string> messages;
    for (const auto& e : doc.getErrors())
        messages.push_back(e.msg);
    // In source order: the variable x, the function f, the loop variable i and the variable b. The
    // parameter a adds no message. The last two show that reading goes on after the function was
    // refused.
    EXPECT_EQ(messages, (std::vector<std::string>{"addVariable is not supported", "addFunction is not supported",
                                                  "addVariable is not supported", "addVariable is not supported"}));
    // The initialiser of x and the expressions in f must be used up even though their declarations
    // were refused.
    EXPECT_TRUE(builder.getExpressions().empty());
}

// --- Recovery after syntax errors ------------------------------------------------------------

TEST(SyntaxErrorRecovery, ScopesLeftOpenDoNotCaptureWhatFollows)
{
    struct Case
    {
        const char* text;
        // In the second case this is empty: the recovery from the unfinished quantifier also skips
        // the declaration of after.
        std::set<std::string> globals;  // what the parser's recovery leaves of them
    };
    const Case cases[] = {
        // The loop's body is cut short.
        {"void f() { int l; for (i : int[0,2]) { int inner; l = i +; }\n"
         "int after;\n"
         "process P() { int local; state s; init s; }\n"
         "system P;",
         {"after"}},
        // The quantifier never ends.
        {"int f() { int l; return forall (i : int[0,2]) i +\n"
         "}\n"
         "int after;\n"
         "process P() { int local; state s; init s; }\n"
         "system P;",
         {}},
    };
    for (const auto& [text, expected] : cases) {
        auto built = builders_test::document(text);
        EXPECT_FALSE(built->errors().empty()) << text;
        std::set<std::string> globals;
        for (const auto& v : built->doc.globals.variables)
            globals.insert(v.uid.getName());
        // Fails both when a local of f leaks into the globals and when after is taken by a scope
        // that was left open.
        EXPECT_EQ(globals, expected) << text;
        ASSERT_EQ(built->doc.templates.size(), 1u) << text;
        // The one variable is local, so the declarations of P went to P and not into the leftovers
        // of f.
        EXPECT_EQ(built->templ("P").variables.size(), 1u) << text;
        // Nothing of f is visible any more.
        const size_t before = built->doc.getErrors().size();
        // One name from the loop, one from the function and one from the loop's body. Each that
        // cannot be resolved adds one error, which makes the three expected below.
        built->parse(ZOLT::PART_EXPRESSION, "i + l + inner");
        EXPECT_EQ(built->doc.getErrors().size(), before + 3) << text;
    }
}

TEST(SyntaxErrorRecovery, UnmatchedEndsPopNothingTheyDidNotOpen)
{
    auto built = declarations("int x;");
    ZOLT::DocumentBuilder& b = built->builder;
    // Ends without beginnings, and operators without operands.
    b.block_end();
    b.iteration_end("i");
    b.expr_forall_end("i");
    b.expr_exists_end("i");
    b.decl_func_end();
    b.proc_edge_end("a", "b");
    b.proc_end();
    // Called twice on purpose: with only the global frame left, even repeated pops must not remove
    // it.
    b.popFrame();
    b.popFrame();
    b.type_pop();
    b.instantiation_end("I", 0, "T", 2);
    // There are no expressions on the stack at this point, so the operator has no operands to
    // combine.
    b.expr_binary(PLUS);
    b.expr_inline_if();
    b.for_end();
    b.if_end(true);
    b.gantt_entry_end();
    b.gantt_decl_end();
    b.switch_end();
    b.case_end();
    // The global frame is still the scope.
    b.expr_identifier("x");
    // Compares the symbols, not just the names, so x must be the global itself.
    EXPECT_EQ(b.getExpressions().back().getSymbol(), built->global("x"));
    // No type call comes before it, and the variable must still be declared, among the globals.
    b.decl_var("y", false);
    EXPECT_NO_THROW(built->global("y"));
}

TEST(SyntaxErrorRecovery, AnOpenQuantifierOrBlockEndsAtTheNextFunctionOrTemplate)
{
    auto built = declarations("int x;");
    ZOLT::DocumentBuilder& b = built->builder;
    // forall (x : int[0,1]) ... never ended
    b.expr_nat(0);
    b.expr_nat(1);
    // Takes the two numbers pushed before it as bounds, which gives int[0,1].
    b.type_bounded_int(0);
    // This bound x hides the global x for as long as the quantifier's frame is open, which is what
    // the check in g relies on.
    b.expr_forall_begin("x");
    // void f() { { ... never closed
    b.type_void();
    b.decl_func_begin("f");
    b.block_begin();
    b.block_begin();
    // the next function
    b.type_int(0);
    // Beginning g has to drop the two open blocks, the unfinished f and the frame of the
    // quantifier before it opens its own scope.
    b.decl_func_begin("g");
    b.expr_identifier("x");
    // If the frame of the quantifier were still open, this would be the bound x.
    EXPECT_EQ(b.getExpressions().back().getSymbol(), built->global("x"));
    // Takes the x pushed just above as its value.
    b.return_statement(true);
    b.decl_func_end();
    EXPECT_EQ(built->doc.globals.functions.back().body->toString(""), "return x;\n");
    // a template opened inside f's leftovers still gets its own declarations
    b.type_void();
    b.decl_func_begin("h");
    b.block_begin();
    b.proc_begin("P", true, "", "");
    b.type_int(0);
    b.decl_var("v", false);
    b.proc_end();
    EXPECT_EQ(built->templ("P").variables.size(), 1u);
    // The last function is h. With no variables in it, v was not captured by its open block.
    EXPECT_EQ(built->doc.globals.functions.back().variables.size(), 0u);
}

}  // namespace
