// The grammar entries: the builtin prelude, paths and the choice of syntax.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "parse_support.h"

using namespace velmor_test;

namespace {

// Runs the builtin declarations through the ordinary declarations entry, so the text must parse
// like a user's own. The checks then work on the recorded calls: totals by kind first, then single
// entries whose spelling or place matters.
TEST(GrammarEntries, PreludeDeclaresConstantsAndIntegerTypes)
{
    // No type names are passed in, so the prelude can lean only on types it declares itself.
    Parse prelude = parse(ZOLT::builtin_declarations(), ZOLT::PART_DECLARATIONS);
    EXPECT_EQ(prelude.result, 0);
    EXPECT_TRUE(prelude.errors().empty());
    auto trace = prelude.trace();
    // Counts calls by how they begin. rfind with position 0 matches at the start only, so the
    // arguments that follow the bracket play no part.
    auto count = [&](const std::string& prefix) {
        return std::count_if(trace.begin(), trace.end(),
                             [&](const std::string& call) { return call.rfind(prefix, 0) == 0; });
    };
    // 25 variables and 5 typedefs make 30 declarations, one fewer than the 31 line entries
    // expected below. A text gets an entry for its first line and one for each newline, as the
    // path test shows with two entries for one newline.
    EXPECT_EQ(count("decl_var("), 25);
    EXPECT_EQ(count("decl_typedef("), 5);
    // INT32_MIN is written as the least 32-bit integer after a minus sign.
    auto int32Min = std::find(trace.begin(), trace.end(), R"(decl_var("INT32_MIN", true))");
    // Must be fatal: the next check reads the element before this iterator, which means nothing if
    // the declaration was not found.
    ASSERT_NE(int32Min, trace.end());
    // An initialiser is recorded before the variable it belongs to, so the value is the call just
    // before decl_var.
    EXPECT_EQ(*(int32Min - 1), "expr_nat(-2147483648)");
    EXPECT_NE(std::find(trace.begin(), trace.end(), R"(decl_typedef("int8_t"))"), trace.end());
    EXPECT_NE(std::find(trace.begin(), trace.end(), R"(decl_var("M_SQRT1_2", true))"), trace.end());
    // One declaration a line.
    EXPECT_EQ(prelude.builder.lines.size(), 31u);
}

// Both texts are empty, so whatever is recorded comes from the prelude. The last argument chooses
// the syntax: true for the new one, false for the old one.
TEST(GrammarEntries, WholeModelTextsReadThePreludeInTheNewSyntaxOnly)
{
    RecordingBuilder fresh;
    ZOLT::parse_model_text_buffer("", &fresh, true);
    ASSERT_FALSE(fresh.calls.empty());
    // The prelude opens with a constant int; the 1 is the mark that "const int" gets in the
    // traces.
    EXPECT_EQ(fresh.calls[0].text, "type_int(1)");
    EXPECT_EQ(fresh.lines.at(0).path, "");
    auto trace = fresh.trace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), R"(decl_var("INT8_MIN", true))"), trace.end());

    RecordingBuilder old;
    ZOLT::parse_model_text_buffer("", &old, false);
    auto oldTrace = old.trace();
    // Finding the end means the name is absent, so the old syntax declares no INT8_MIN.
    EXPECT_EQ(std::find(oldTrace.begin(), oldTrace.end(), R"(decl_var("INT8_MIN", true))"), oldTrace.end());
}

// Parses two lines under a path and checks the entry kept for each. Lines count from 1 and offsets
// from 0: "int x;" and its newline take 7 characters, so the second line starts at offset 7.
TEST(GrammarEntries, PathOfAPartIsRecordedWithItsLines)
{
    RecordingBuilder builder;
    EXPECT_EQ(ZOLT::parse_model_part("int x;\nint y;", &builder, true, ZOLT::PART_DECLARATIONS,
                                     "/nta/declaration"),
              0);
    ASSERT_EQ(builder.lines.size(), 2u);
    EXPECT_EQ(builder.lines[0].path, "/nta/declaration");
    EXPECT_EQ(builder.lines[0].line, 1u);
    EXPECT_EQ(builder.lines[0].offset, 0u);
    EXPECT_EQ(builder.lines[1].path, "/nta/declaration");
    EXPECT_EQ(builder.lines[1].line, 2u);
    EXPECT_EQ(builder.lines[1].offset, 7u);
    // Only the distance is compared, since the scale need not start at 0 for the first line.
    EXPECT_EQ(builder.lines[1].position, builder.lines[0].position + 7);
}

}  // namespace

namespace {

// Checks absolute positions, where most tests subtract the origin. With the origin at 1, the
// single character "x" covers 1 up to, but not including, 2.
TEST(GrammarEntries, RestartingThePositionScale)
{
    Parse parsed = parse("x", ZOLT::PART_EXPRESSION);
    EXPECT_EQ(parsed.origin(), 1);  // setPath moves on by one
    EXPECT_EQ(parsed.builder.rangeOf(R"(expr_identifier("x"))"), std::make_pair(1, 2));
}

}  // namespace
