// The parser driver: error messages, recovery, guarded builder calls, stack
// limits, fatal scanner errors and starting afresh after a failed parse.

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <stdexcept>
#include <string>

#include "model/parsing/grammar.h"
#include "model/parsing/keywords.h"
#include "model/parsing/parse_context.h"
#include "model/parsing/parser_messages.h"
#include "parse_support.h"

using namespace velmor_test;

namespace {

// These tests run short fragments through the scanner and parser and compare what reaches a
// RecordingBuilder: the ordered trace of calls, the reported errors with their ranges, and the
// parse result. Most use parse(), which makes a fresh builder each time. Tests that install a hook
// or parse twice into one target call parse_model_part themselves, because parse() offers no
// access to its builder beforehand. Builder positions run on from parse to parse, so offsets into
// a fragment are taken relative to the builder's first line entry. The first test checks the
// message translation alone, without a parse.
TEST(ParserMessages, TranslatesTheParsersTexts)
{
    using ZOLT::translate_parser_message;
    EXPECT_STREQ(translate_parser_message("syntax error"), "$syntax_error");
    EXPECT_STREQ(translate_parser_message("memory exhausted"), "$memory_exhausted");
    EXPECT_STREQ(translate_parser_message("syntax error, unexpected %s"), "$syntax_error: $unexpected %s");
    EXPECT_STREQ(translate_parser_message("syntax error, unexpected %s, expecting %s"),
                 "$syntax_error: $unexpected %s, $expecting %s");
    // The placeholders must survive translation in number and order, since the token names are
    // filled in afterwards. Here one %s stands for the unexpected token and four for the expected
    // ones, each later alternative introduced by $or.
    EXPECT_STREQ(translate_parser_message("syntax error, unexpected %s, expecting %s or %s or %s or %s"),
                 "$syntax_error: $unexpected %s, $expecting %s $or %s $or %s $or %s");
    // Same length as a known text, or unknown: unchanged.
    EXPECT_STREQ(translate_parser_message("syntax_error"), "syntax_error");
    EXPECT_STREQ(translate_parser_message("Deleting"), "Deleting");
}

TEST(ParserDriver, SyntaxErrorsNameTheUnexpectedToken)
{
    Parse declarator = parse("int x int y;", ZOLT::PART_DECLARATIONS);
    // ASSERT rather than EXPECT, because the lines below index errors()[0] and would read past the
    // end of an empty vector.
    ASSERT_EQ(declarator.errors().size(), 1u);
    // Few admissible tokens: listed after "$expecting", separated by "$or".
    EXPECT_TRUE(std::regex_match(declarator.errors()[0].message,
                                 std::regex{R"(\$syntax_error: \$unexpected T_INT, \$expecting .+ \$or .+)"}))
        << declarator.errors()[0].message;
    // Ranges are half open. In "int x int y;" the x fills 4 to 5 and the second "int" 6 to 9. The
    // declaration of x was already passed to the builder when the error was met, so its call is in
    // the trace.
    EXPECT_EQ(declarator.span(R"(decl_var("x", false))"), std::make_pair(4, 5));
    EXPECT_EQ(declarator.errors()[0].first - declarator.origin(), 6);  // at the second "int"
    EXPECT_EQ(declarator.errors()[0].last - declarator.origin(), 9);

    // Many admissible tokens: only the unexpected one is named.
    Parse operand = parse("1 +", ZOLT::PART_EXPRESSION);
    ASSERT_EQ(operand.errors().size(), 1u);
    EXPECT_EQ(operand.errors()[0].message, "$syntax_error: $unexpected end of file");

    // A stray double quote is no token of the grammar.
    Parse quote = parse("a \"", ZOLT::PART_EXPRESSION);
    ASSERT_FALSE(quote.errors().empty());
    // rfind with start 0 matches only at the beginning, so this is a prefix test. Whatever list of
    // expected tokens follows the unexpected one does not matter here.
    EXPECT_EQ(quote.errors()[0].message.rfind("$syntax_error: $unexpected invalid token", 0), 0u);

    // A lexical error is reported, then the parser rejects T_ERROR.
    Parse overflow = parse("x + 99999999999", ZOLT::PART_EXPRESSION);
    // The order is fixed: the scanner reports $Overflow while it is still producing the token, and
    // the parser can complain about T_ERROR only once it has received it.
    ASSERT_EQ(overflow.errors().size(), 2u);
    EXPECT_EQ(overflow.errors()[0].message, "$Overflow");
    EXPECT_EQ(overflow.errors()[1].message.rfind("$syntax_error: $unexpected T_ERROR", 0), 0u);
}

TEST(ParserDriver, ErrorsRightAfterAnErrorAreNotReported)
{
    // Fewer than three tokens shifted between the errors: one report.
    Parse close = parse("void f() { { x = ; = ; z = 1; } }", ZOLT::PART_DECLARATIONS);
    // A result of 0 means that the parser recovered and reached the end, not that the text was
    // free of errors. Callers have to look at the error list as well.
    EXPECT_EQ(close.result, 0);
    EXPECT_EQ(close.errors().size(), 1u);
    // Calls made before an error are not taken back: expr_identifier("x") stays in the trace
    // although its assignment never follows. After recovery, z = 1 is built normally and the block
    // and function are closed.
    EXPECT_EQ(close.trace(), calls(R"(type_void; decl_func_begin("f"); block_begin; expr_identifier("x"); )"
                                   R"(expr_identifier("z"); expr_nat(1); expr_assignment(89); expr_statement; )"
                                   R"(block_end; decl_func_end)"));

    // Between the two errors the parser now shifts a ; b ; which is four tokens. That is enough to
    // leave the recovery state, so the second stray "=" is reported too.
    Parse apart = parse("void f() { { x = ; a; b; = ; z = 1; } }", ZOLT::PART_DECLARATIONS);
    EXPECT_EQ(apart.result, 0);
    EXPECT_EQ(apart.errors().size(), 2u);
}

TEST(ParserDriver, ADeclarationTextEndsWhereNoDeclarationCanStart)
{
    // The list recovers at its start ...
    Parse start = parse("5; int y;", ZOLT::PART_DECLARATIONS);
    EXPECT_EQ(start.result, 0);
    EXPECT_EQ(start.errors().size(), 1u);
    EXPECT_EQ(start.trace(), calls(R"(type_int(0); type_duplicate; decl_var("y", false); type_pop)"));
    // ... but after a complete declaration a token that starts none closes the
    // text, and the parse fails there.
    Parse later = parse("int x; 5; int y;", ZOLT::PART_DECLARATIONS);
    // Unlike the text above, this one ends with -1. The trace stops after x, and "int y;" never
    // reaches the builder although it is well formed.
    EXPECT_EQ(later.result, -1);
    EXPECT_EQ(later.errors().size(), 1u);
    EXPECT_EQ(later.trace(), calls(R"(type_int(0); type_duplicate; decl_var("x", false); type_pop)"));
}

TEST(ParserDriver, ModelErrorsOfBuilderCallsAreRecordedAndParsingGoesOn)
{
    // The hook has to be in place before the parse starts, hence the direct call of
    // parse_model_part. It runs before the operation is recorded, so a call whose hook throws
    // leaves no entry in the trace.
    Parse parsed;
    parsed.builder.hook = [](const std::string& operation) {
        // decl_var is refused at "int x" and if_then inside the function body, which gives one
        // error each. The second shows that the guard still works after the first exception.
        if (operation == "decl_var" || operation == "if_then")
            throw ZOLT::TypeException{"$Duplicate_definition_of x"};
    };
    parsed.result = ZOLT::parse_model_part("int x; void f() { if (x) ; }", &parsed.builder, true,
                                           ZOLT::PART_DECLARATIONS, "");
    EXPECT_EQ(parsed.result, 0);
    ASSERT_EQ(parsed.errors().size(), 2u);
    EXPECT_EQ(parsed.errors()[0].message, "$Duplicate_definition_of x");
    EXPECT_EQ(parsed.errors()[0].first - parsed.origin(), 4);  // the declarator
    EXPECT_EQ(parsed.errors()[0].last - parsed.origin(), 5);
    // The rejected calls are missing; the next call of the same action runs.
    EXPECT_EQ(parsed.trace(), calls(R"(type_int(0); type_duplicate; type_pop; type_void; )"
                                    R"(decl_func_begin("f"); if_begin; expr_identifier("x"); if_condition; )"
                                    R"(empty_statement; if_end(false); decl_func_end)"));
}

std::string nested(int depth)
{
    // A depth of 2 gives "((1))". The depth must not be negative, as the conversion to size_t
    // would turn it into a huge length.
    return std::string(static_cast<size_t>(depth), '(') + "1" + std::string(static_cast<size_t>(depth), ')');
}

TEST(ParserDriver, StacksGrowForDeepNestingUpToTheirLimit)
{
    // Far beyond the 200 entries the stacks start with.
    Parse deep = parse(nested(3000), ZOLT::PART_EXPRESSION);
    EXPECT_EQ(deep.result, 0);
    EXPECT_TRUE(deep.errors().empty());
    // Parentheses make no builder calls of their own, so even 3000 levels leave just the number in
    // the trace.
    EXPECT_EQ(deep.trace(), calls("expr_nat(1)"));

    Parse tooDeep = parse(nested(20000), ZOLT::PART_EXPRESSION);
    // The limit lies somewhere between 3000 and 20000 levels. Exceeding it ends the parse with -1
    // and a single translated message. A change to the stack limit has to keep both depths on
    // their sides of it.
    EXPECT_EQ(tooDeep.result, -1);
    ASSERT_EQ(tooDeep.errors().size(), 1u);
    EXPECT_EQ(tooDeep.errors()[0].message, "$memory_exhausted");
}

TEST(ParserDriver, LongElseIfChainsAreAccepted)
{
    std::string body = "void f() { if (x == 0) x = 1;";
    // The loop runs from 1 to 1499 and, with the leading if, makes 1500 conditions. The closing
    // else belongs to the innermost one, so every if has an else part, and if_end(true) is
    // expected exactly 1500 times.
    for (int i = 1; i < 1500; ++i)
        body += " else if (x == " + std::to_string(i) + ") x = " + std::to_string(i + 1) + ";";
    body += " else x = 0; }";
    Parse parsed = parse(body, ZOLT::PART_DECLARATIONS);
    EXPECT_EQ(parsed.result, 0);
    EXPECT_TRUE(parsed.errors().empty());
    auto trace = parsed.trace();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "if_end(true)"), 1500);
    EXPECT_EQ(trace.back(), "decl_func_end");
}

TEST(ParserDriver, FatalScannerErrorFailsTheParseInsteadOfTheProcess)
{
    // Reading a directory fails: the scanner's input error.
    FILE* directory = std::fopen("/", "r");
    // On Linux, fopen accepts a directory for reading and the failure appears only at the first
    // read, which is inside the scanner.
    ASSERT_NE(directory, nullptr);
    RecordingBuilder builder;
    {
        // Context and input live in an inner block so that both are gone before the stream is
        // closed and before the next parse begins. The input refers to the context and must be
        // created after it.
        ZOLT::ParseContext context{&builder, ZOLT::MODE_NEW, T_NEW_DECLARATION};
        ZOLT::ScannerInput input{context, directory};
        // By default flex ends the process on a fatal error. Here the same condition has to come
        // back as -1, with flex's own text recorded as an untranslated error.
        EXPECT_EQ(ZOLT::run_parser(context, input), -1);
    }
    std::fclose(directory);
    ASSERT_EQ(builder.errors.size(), 1u);
    EXPECT_EQ(builder.errors[0].message, "input in flex scanner failed");

    // The next parse starts afresh.
    Parse next = parse("int y;", ZOLT::PART_DECLARATIONS);
    EXPECT_EQ(next.result, 0);
    EXPECT_TRUE(next.errors().empty());
}

TEST(ParserDriver, OtherExceptionsPassThroughAndTheNextParseStartsAfresh)
{
    RecordingBuilder failing;
    // A std::runtime_error is not a model error, so it is not recorded but leaves
    // parse_model_part. It is thrown when the number is built, while all 500 parentheses are still
    // open.
    failing.hook = [](const std::string& operation) {
        if (operation == "expr_nat")
            throw std::runtime_error{"stop"};
    };
    // The exception leaves the parser deep in a nested expression and in a
    // block comment's neighbourhood; nothing of it may stay behind.
    const std::string text = "/* c */ " + nested(500);
    EXPECT_THROW(ZOLT::parse_model_part(text.c_str(), &failing, true, ZOLT::PART_EXPRESSION, ""),
                 std::runtime_error);
    // This is read right after the failure, as the later parse into the same builder moves the
    // scale on.
    const uint32_t afterFailure = failing.runningScale().next;

    Parse next = parse("f(2)", ZOLT::PART_EXPRESSION);
    EXPECT_EQ(next.result, 0);
    EXPECT_EQ(next.trace(), calls(R"(expr_identifier("f"); expr_call_begin; expr_nat(2); expr_call_end(1))"));
    // The failed parse's target goes on past what it read.
    failing.hook = nullptr;
    // Clearing the entries makes lines.at(0) the first one of the coming parse. Otherwise it would
    // still be that of the failed text and the comparison below would fail.
    failing.lines.clear();
    EXPECT_EQ(ZOLT::parse_model_part("f(2)", &failing, true, ZOLT::PART_EXPRESSION, ""), 0);
    EXPECT_GT(failing.lines.at(0).position, afterFailure);
}

TEST(ParserDriver, PositionsKeepIncreasingAcrossParsesIntoOneTargetAndStartAfreshInAnother)
{
    RecordingBuilder target;
    ASSERT_EQ(ZOLT::parse_model_part("a + b", &target, true, ZOLT::PART_EXPRESSION, ""), 0);
    const auto [firstStart, firstEnd] = target.rangeOf(R"(expr_binary(0))");
    // rangeOf returns the first match, so without this the second lookup would find the call of
    // the first parse again.
    target.calls.clear();
    ASSERT_EQ(ZOLT::parse_model_part("a + b", &target, true, ZOLT::PART_EXPRESSION, ""), 0);
    const auto [secondStart, secondEnd] = target.rangeOf(R"(expr_binary(0))");
    EXPECT_EQ(firstEnd - firstStart, 5);
    EXPECT_EQ(secondEnd - secondStart, 5);
    EXPECT_GT(secondStart, firstEnd);
    // The text has no line break, so the last entry is the one made at the start of the second
    // text, where its expression begins too.
    EXPECT_EQ(static_cast<int32_t>(target.lines.back().position), secondStart);

    Parse other = parse("a + b", ZOLT::PART_EXPRESSION);
    EXPECT_EQ(other.builder.rangeOf(R"(expr_binary(0))").first, firstStart);
}

TEST(ParserDriver, EdgeLabelAndTemplateFragments)
{
    // Operands come before their operator: x, 1, the comparison, y, the conjunction. proc_guard
    // follows once the whole expression is complete.
    EXPECT_EQ(parse("x > 1 && y", ZOLT::PART_GUARD).trace(),
              calls(R"(expr_identifier("x"); expr_nat(1); expr_binary(23); expr_identifier("y"); )"
                    R"(expr_binary(10); proc_guard)"));
    Parse emptyGuard = parse("", ZOLT::PART_GUARD);
    // An empty text is no guard: the parse fails and proc_guard is not called.
    EXPECT_EQ(emptyGuard.result, -1);
    EXPECT_TRUE(emptyGuard.trace().empty());
    EXPECT_EQ(parse("x = 0, y++", ZOLT::PART_ASSIGN).trace(),
              calls(R"(expr_identifier("x"); expr_nat(0); expr_assignment(89); expr_identifier("y"); )"
                    R"(expr_post_increment; expr_comma; proc_update)"));
    EXPECT_EQ(parse("3", ZOLT::PART_PROBABILITY).trace(), calls("expr_nat(3); proc_prob"));
    // Invariants and exponential rates only build their expression. No proc_ call closes them,
    // unlike the guard, update and probability above.
    EXPECT_EQ(parse("x <= 5", ZOLT::PART_INVARIANT).trace(),
              calls(R"(expr_identifier("x"); expr_nat(5); expr_binary(19))"));
    EXPECT_EQ(parse("1 : 4", ZOLT::PART_EXPONENTIAL_RATE).trace(),
              calls("expr_nat(1); expr_nat(4); expr_binary(17)"));
    // id_t has to be in the list of type names. Otherwise isType would answer false and the
    // scanner would deliver a plain name.
    EXPECT_EQ(parse("i : int[0,3], j : id_t", ZOLT::PART_SELECT, {"id_t"}).trace(),
              calls(R"(expr_nat(0); expr_nat(3); type_bounded_int(0); proc_select("i"); )"
                    R"(type_name(0, "id_t"); proc_select("j"))"));
    EXPECT_EQ(parse("c!", ZOLT::PART_SYNC).trace(), calls(R"(expr_identifier("c"); proc_sync(1))"));
    EXPECT_EQ(parse("c[1]?", ZOLT::PART_SYNC).trace(),
              calls(R"(expr_identifier("c"); expr_nat(1); expr_array; proc_sync(0))"));
    // The argument of proc_sync tells the marks apart: 1 for "!", 0 for "?" and 2 when there is
    // none.
    EXPECT_EQ(parse("c", ZOLT::PART_SYNC).trace(), calls(R"(expr_identifier("c"); proc_sync(2))"));
    // Text between the channel and its mark is skipped; the sync is made.
    Parse skipped = parse("c d!", ZOLT::PART_SYNC);
    EXPECT_EQ(skipped.errors().size(), 1u);
    EXPECT_EQ(skipped.trace(), calls(R"(expr_identifier("c"); proc_sync(1))"));
}

TEST(ParserDriver, OldSyntaxModeOfTheScanner)
{
    // "=<" is "<=" in the old syntax; "select" is a name there.
    EXPECT_EQ(parse("a =< select", ZOLT::PART_EXPRESSION, {}, false).trace(),
              calls(R"(expr_identifier("a"); expr_identifier("select"); expr_binary(19))"));
    EXPECT_FALSE(parse("a =< b", ZOLT::PART_EXPRESSION).errors().empty());
}

TEST(ParserDriver, ExpectationCommentsInModelTextReachTheBuilder)
{
    // The expectation arrives through handle_expect, which the recording builder keeps apart from
    // its calls, so it has to be looked up in expectations and not in the trace.
    Parse parsed = parse("int x; /* EXPECT:T,10s */", ZOLT::PART_DECLARATIONS);
    EXPECT_EQ(parsed.builder.expectations, std::vector<std::string>{"T,10s"});
}

}  // namespace
