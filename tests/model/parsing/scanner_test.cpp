// The scanner: tokens and their values per mode, positions and line entries,
// lexical errors and expectation comments.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/parsing/grammar.h"
#include "model/parsing/keywords.h"
#include "model/parsing/parse_context.h"
#include "model/parsing/position_tracker.h"
#include "recording_builder.h"

#include "row_name.h"

using namespace velmor_test;

namespace {

// These tests call the scanner function directly, without a parser. scan() sets up a context and
// an input for one text, reads tokens until the end code 0 and returns them, while the
// RecordingBuilder collects errors, positions, line entries and expectations. A table of ScanCase
// rows checks the token codes and error messages for each mode. The single tests after it cover
// values, locations, line counting, long lexemes and the start token. Except in the last test, no
// start token is requested, so the first token returned comes from the text.
struct Token
{
    int code;
    // Which member is valid depends on the code. The string member points into the context, which
    // is gone once scan() returns, so tests have to use `text` instead.
    VELMOR_MODEL_STYPE value;
    ZOLT::position_t location;
    std::string text;  ///< copy of a name or literal
};

/// Scans the whole text in `mode`, starting a new text in the tracker first.
std::vector<Token> scan(const std::string& text, int32_t mode, RecordingBuilder& builder)
{
    ZOLT::ParseContext context{&builder, mode, 0};
    ZOLT::ScannerInput input{context, text.c_str()};
    context.positions.setPath(builder, "scanned");
    std::vector<Token> tokens;
    // One Token serves the whole loop and `text` is assigned only for the three codes tested
    // below. For other codes it holds whatever was there before, so it is meaningful only for
    // names and literals.
    Token token{};
    // The end code 0 stops the loop and is not stored, so an empty text would give an empty
    // vector.
    while ((token.code = velmor_model_lex(&token.value, &token.location, input.handle())) != 0) {
        // Names and literals point into the context: copy them out.
        if (token.code == T_ID || token.code == T_TYPENAME || token.code == T_CHARARR)
            token.text = token.value.string;
        tokens.push_back(token);
    }
    return tokens;
}

std::vector<int> codes(const std::vector<Token>& tokens)
{
    std::vector<int> result;
    for (const auto& token : tokens)
        result.push_back(token.code);
    return result;
}

std::vector<std::string> messages(const RecordingBuilder& builder)
{
    std::vector<std::string> result;
    for (const auto& error : builder.errors)
        result.push_back(error.message);
    return result;
}

constexpr int32_t OLD = ZOLT::MODE_OLD;
constexpr int32_t NEW = ZOLT::MODE_NEW;
constexpr int32_t PROP = ZOLT::MODE_PROPERTY;

struct ScanCase
{
    int32_t mode;
    const char* text;
    std::vector<int> expected;
    // Empty by default, so a row without this field also asserts that its text causes no error.
    std::vector<std::string> errors = {};
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of ScanCase. Without it, a failing row would be printed as raw bytes.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << "mode " << c.mode << ": " << c.text; }

/// The row's name: its mode, then its text.
std::string scanName(const ScanCase& c)
{
    // The mode is part of the name because GoogleTest needs unique names and the same text occurs
    // in several modes: "const" gives "old const", "new const" and "property const".
    return std::string(c.mode == OLD ? "old " : c.mode == NEW ? "new " : "property ") + c.text;
}

class ScannerTable : public testing::TestWithParam<ScanCase> {};

TEST_P(ScannerTable, Tokens)
{
    const ScanCase& c = GetParam();
    RecordingBuilder builder;
    // T is the one type name known to the table, so "T t" gives T_TYPENAME and then T_ID.
    builder.typeNames = {"T"};
    auto tokens = scan(c.text, c.mode, builder);
    EXPECT_EQ(codes(tokens), c.expected);
    EXPECT_EQ(messages(builder), c.errors);
}

// Reported once for each character or byte the scanner does not know, together with a T_ERROR
// token: "`~" gives two of each, and so do the two bytes of a UTF-8 letter.
const std::string unknown = "$Unknown_symbol";
// Reported for values above 2147483648. 2147483647 is still a T_NAT, while 2147483648 has its own
// token because it fits a 32-bit integer only with a minus sign. Leading zeros do not count:
// 02147483648 passes and 0002147483649 does not.
const std::string overflow = "$Overflow";

INSTANTIATE_TEST_SUITE_P(
    Scanner, ScannerTable,
    testing::Values(
        ScanCase{NEW, "a$b#c _x1", {T_ID, T_ID}},
        ScanCase{NEW, "$x", {T_ERROR, T_ID}, {unknown}},
        ScanCase{NEW, "T t", {T_TYPENAME, T_ID}},
        // Reserved words depend on the mode.
        ScanCase{OLD, "const", {T_OLDCONST}},
        ScanCase{NEW, "const", {T_CONST}},
        ScanCase{PROP, "const", {T_ID}},
        ScanCase{OLD, "select", {T_ID}},
        ScanCase{NEW, "select", {T_SELECT}},
        ScanCase{PROP, "deadlock numOf", {T_DEADLOCK, T_NUMOF}},
        ScanCase{NEW, "deadlock numOf", {T_ID, T_ID}},
        ScanCase{PROP, "Pmax", {T_ID}},
        ScanCase{OLD, "location locations", {T_LOCATION, T_ID}},
        ScanCase{PROP, "location", {T_LOCATION}},
        ScanCase{NEW, "break continue switch case nexttoward", {T_ID, T_ID, T_ID, T_ID, T_ID}},
        ScanCase{PROP, "int system true imply", {T_INT, T_SYSTEM, T_TRUE, T_KW_IMPLY}},
        ScanCase{NEW, "Int", {T_ID}},
        // Numbers.
        ScanCase{NEW, "2147483647 0000", {T_NAT, T_NAT}},
        ScanCase{NEW, "2147483648 02147483648", {T_POS_NEG_MAX, T_POS_NEG_MAX}},
        ScanCase{NEW, "2147483649", {T_ERROR}, {overflow}},
        ScanCase{NEW, "0002147483649", {T_ERROR}, {overflow}},
        ScanCase{NEW, "99999999999999999999", {T_ERROR}, {overflow}},
        ScanCase{NEW, "1e5 1E+5 12.34E-10", {T_FLOATING, T_FLOATING, T_FLOATING}},
        ScanCase{NEW, "1.5e", {T_FLOATING, T_ID}},
        ScanCase{NEW, "1. .5", {T_NAT, '.', '.', T_NAT}},
        // Operators: the longest match wins.
        ScanCase{PROP, "E<>* E[]* A< A[]+ E<>+ A[]* A<> A[] E<> E[]",
                 {T_EF_MULT, T_EG, T_MULT, 'A', T_LT, T_AG_PLUS, T_EF_PLUS, T_AG_MULT, T_AF, T_AG, T_EF, T_EG}},
        ScanCase{NEW, "-u- -u-> -> -->", {T_MINUS, T_ID, T_MINUS, T_UNCONTROL_ARROW, T_ARROW, T_LEADS_TO}},
        ScanCase{NEW, "**= ** *", {T_POWOP, T_ASSIGNMENT, T_POWOP, T_MULT}},
        ScanCase{NEW, "= := += -= *= /= %= |= &= ^= <<= >>=",
                 {T_ASSIGNMENT, T_ASSIGNMENT, T_ASSPLUS, T_ASSMINUS, T_ASSMULT, T_ASSDIV, T_ASSMOD, T_ASSOR,
                  T_ASSAND, T_ASSXOR, T_ASSLSHIFT, T_ASSRSHIFT}},
        ScanCase{NEW, "<? >? << >> || && | & ^ <= >= < > == != ++ -- ! % /",
                 {T_MIN, T_MAX, T_LSHIFT, T_RSHIFT, T_BOOL_OR, T_BOOL_AND, T_OR, '&', T_XOR, T_LEQ, T_GEQ, T_LT,
                  T_GT, T_EQ, T_NEQ, T_INCREMENT, T_DECREMENT, T_EXCLAM, T_MOD, T_DIV}},
        ScanCase{NEW, "/\\ \\/ [] <> # . , ; : { } [ ] ( ) ? '",
                 {T_MITL_AND, T_MITL_OR, T_BOX, T_DIAMOND, T_HASH, '.', ',', ';', ':', '{', '}', '[', ']', '(',
                  ')', '?', '\''}},
        ScanCase{NEW, "A U R W E M", {'A', 'U', 'R', 'W', 'E', T_ID}},
        ScanCase{OLD, "=< =>", {T_LEQ, T_GEQ}},
        ScanCase{NEW, "=<", {T_ERROR}, {unknown}},
        ScanCase{PROP, "=>", {T_ERROR}, {unknown}},
        // Stray characters.
        ScanCase{NEW, "a\\b", {T_ID, '\\', T_ID}},
        ScanCase{NEW, "\"\"", {'"', '"'}},
        ScanCase{NEW, "\"open", {'"', T_ID}},
        ScanCase{NEW, "`~", {T_ERROR, T_ERROR}, {unknown, unknown}},
        ScanCase{NEW, "\xc3\xa9", {T_ERROR, T_ERROR}, {unknown, unknown}},  // bytes from 128 up
        ScanCase{NEW, "a\rb", {T_ID, T_ERROR, T_ID}, {unknown}},
        // Strings may span lines.
        ScanCase{NEW, "\"a\nb\" x", {T_CHARARR, T_ID}},
        // Line breaks are tokens in properties only.
        ScanCase{PROP, "a\n\nb\r\nc", {T_ID, '\n', T_ID, '\n', T_ID}},
        ScanCase{NEW, "a\n\nb\r\nc", {T_ID, T_ID, T_ID}},
        // Comments.
        ScanCase{NEW, "a // b\nc /* d\n e */ f", {T_ID, T_ID, T_ID}},
        ScanCase{NEW, "a /* b /* c */ d */", {T_ID, T_ID, T_MULT, T_DIV}},
        ScanCase{NEW, "a /* b", {T_ID}, {"$Comment_not_closed"}},
        ScanCase{NEW, "a \\  \nb", {T_ID, T_ID}}),
    velmor::test::RowNameBy{scanName});

TEST(Scanner, TokenValues)
{
    RecordingBuilder builder;
    auto tokens = scan("abc 0042 12.5e1 \"x y\" -2147483648 sup", NEW, builder);
    // The minus sign is a token of its own, which makes seven tokens out of six words. The check
    // has to stop the test, as the lines below index up to 6.
    ASSERT_EQ(tokens.size(), 7u);
    EXPECT_EQ(tokens[0].text, "abc");
    // Leading zeros do not make a number octal: 0042 is 42, not 34.
    EXPECT_EQ(tokens[1].value.number, 42);
    EXPECT_DOUBLE_EQ(tokens[2].value.floating, 125.0);
    EXPECT_EQ(tokens[3].text, "\"x y\"");  // the quotes are kept
    EXPECT_EQ(tokens[4].code, T_MINUS);
    EXPECT_EQ(tokens[5].code, T_POS_NEG_MAX);
    EXPECT_EQ(tokens[6].code, T_ID);  // "sup" is a property word only
    EXPECT_EQ(tokens[6].text, "sup");
}

TEST(Scanner, LexemesArePositionedAndReported)
{
    RecordingBuilder builder;
    auto tokens = scan("ab  c\nd", NEW, builder);
    // Positions need not start at 0, so the locations below are compared relative to the entry
    // that setPath made.
    const uint32_t origin = builder.lines.at(0).position;
    ASSERT_EQ(tokens.size(), 3u);
    // Locations are half open and count bytes. In "ab  c\nd" the name ab fills 0 to 2, c 4 to 5
    // and d 6 to 7, with the blanks and the line break taking up the gaps.
    EXPECT_EQ(tokens[0].location, (ZOLT::position_t{origin, origin + 2}));
    EXPECT_EQ(tokens[1].location, (ZOLT::position_t{origin + 4, origin + 5}));
    EXPECT_EQ(tokens[2].location, (ZOLT::position_t{origin + 6, origin + 7}));
    // Each lexeme, white space included, was announced with setPosition; the
    // last one is "d".
    EXPECT_EQ(builder.first, static_cast<int32_t>(origin + 6));
    EXPECT_EQ(builder.last, static_cast<int32_t>(origin + 7));
    // The text's entry, then one after the line break, marking "d".
    ASSERT_EQ(builder.lines.size(), 2u);
    EXPECT_EQ(builder.lines[0].line, 1u);
    EXPECT_EQ(builder.lines[0].offset, 0u);
    EXPECT_EQ(builder.lines[0].path, "scanned");
    EXPECT_EQ(builder.lines[1].position, origin + 6);
    EXPECT_EQ(builder.lines[1].offset, 6u);
    EXPECT_EQ(builder.lines[1].line, 2u);
    EXPECT_EQ(builder.lines[1].path, "scanned");
}

TEST(Scanner, LineEntriesForEveryKindOfBreak)
{
    RecordingBuilder builder;
    scan("a\n\n/* x\n */ b \\ \nc\r\n\r\nd", NEW, builder);
    std::vector<uint32_t> lines;
    for (const auto& entry : builder.lines)
        lines.push_back(entry.line);
    // Two newlines at once give one entry; a comment's newline, a line
    // continuation and CR LF pairs count too.
    EXPECT_EQ(lines, (std::vector<uint32_t>{1, 3, 4, 5, 7}));
    EXPECT_TRUE(builder.errors.empty());
}

TEST(Scanner, LexicalErrorsAreReportedAtTheLexeme)
{
    RecordingBuilder builder;
    scan("x 2147483649", NEW, builder);
    const int32_t origin = static_cast<int32_t>(builder.lines.at(0).position);
    ASSERT_EQ(builder.errors.size(), 1u);
    // In "x 2147483649" the number starts at 2 and has ten digits, so the range is 2 to 12. The
    // error takes the range last announced with setPosition, which must therefore be set before
    // the report.
    EXPECT_EQ(builder.errors[0].first - origin, 2);
    EXPECT_EQ(builder.errors[0].last - origin, 12);
}

TEST(Scanner, UnclosedCommentIsReportedOnceAtTheLastLexeme)
{
    RecordingBuilder builder;
    auto tokens = scan("a /* b", NEW, builder);
    const int32_t origin = static_cast<int32_t>(builder.lines.at(0).position);
    ASSERT_EQ(builder.errors.size(), 1u);
    // The error is raised at the end of the text, when no new lexeme has moved the range. It
    // therefore points at the b and not at the opening of the comment.
    EXPECT_EQ(builder.errors[0].first - origin, 5);  // the "b" inside the comment
}

TEST(Scanner, ExpectationComments)
{
    RecordingBuilder builder;
    scan("/* EXPECT:T,10s */ // EXPECT:F\n/* say EXPECT: x */", PROP, builder);
    EXPECT_EQ(builder.expectations, (std::vector<std::string>{"T,10s", ""}));
}

TEST(Scanner, LongIdentifiersAreCutAndReportedLongStringsKeptWhole)
{
    RecordingBuilder builder;
    const std::string name(5000, 'n');
    // Only the full 5000 characters are registered, so T_TYPENAME below shows that the builder was
    // asked before the name was cut.
    builder.typeNames = {name};  // asked with the whole name
    const std::string literal = "\"" + std::string(9000, 's') + "\"";
    auto tokens = scan(name + " " + literal, NEW, builder);
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].code, T_TYPENAME);
    EXPECT_EQ(tokens[0].text, name.substr(0, 4000));
    // There is exactly one message, so the literal of 9002 characters causes none. The limit
    // applies to names alone.
    EXPECT_EQ(messages(builder), std::vector<std::string>{"$Identifier_is_too_long._Limit_length_is_4000."});
    EXPECT_EQ(tokens[1].code, T_CHARARR);
    EXPECT_EQ(tokens[1].text, literal);
}

TEST(Scanner, StartTokenComesFirstWithoutReadingText)
{
    RecordingBuilder builder;
    ZOLT::ParseContext context{&builder, NEW, T_EXPRESSION};
    // setPath is not called here, so the context's positions are as they were constructed. The
    // test compares locations with each other and not with offsets.
    ZOLT::ScannerInput input{context, "x"};
    VELMOR_MODEL_STYPE value;
    ZOLT::position_t location;
    // Saved before the first call, because reading x moves lastToken on. The start token has no
    // text of its own and must carry this location unchanged.
    const ZOLT::position_t before = context.positions.lastToken;
    EXPECT_EQ(velmor_model_lex(&value, &location, input.handle()), T_EXPRESSION);
    EXPECT_EQ(location, before);
    // The start token is delivered once. The next call reads the text from its beginning, and x
    // has not been lost.
    EXPECT_EQ(velmor_model_lex(&value, &location, input.handle()), T_ID);
    EXPECT_EQ(velmor_model_lex(&value, &location, input.handle()), 0);
    EXPECT_EQ(location, context.positions.lastToken);  // the end keeps the last location
}

}  // namespace
