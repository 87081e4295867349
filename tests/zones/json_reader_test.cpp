/*
 * Drives the streaming reader over string streams: requests with fixed fields, single strings and
 * numbers, recovery after a failed request, and position tracking. The reader is pulled by the
 * caller, who names each field in the order it must appear, and malformed text surfaces as a
 * ParseError. After such an error, skip_request has to run before the next begin_object so that
 * reading resumes at a fresh request.
 */
#include "zones/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

struct request {
    std::string cmd, args;
};

// Fields must come as cmd, then args; any other order is a ParseError. Each call puts a new reader
// on the stream, so it can continue where an earlier reader stopped.
request read_request(std::istream& in)
{
    json_reader r(in);
    request q;
    r.begin_object();
    r.read_string_field("cmd", q.cmd);
    r.read_string_field("args", q.args);
    r.end_object();
    return q;
}

// Gives the message of the ParseError, or a fixed text when the request reads well. Other
// exceptions pass through and fail the calling test.
std::string parse_error_of(const std::string& text)
{
    std::istringstream in(text);
    try {
        read_request(in);
    } catch (const json_reader::ParseError& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace

TEST(JsonReader, WhitespaceBetweenTokensReadsLikeTheCompactForm)
{
    std::istringstream in("\n {\t\"cmd\"\n:\r\n\"getVersion\" ,\n\"args\" : \"\"\n}");
    request q = read_request(in);
    EXPECT_EQ(q.cmd, "getVersion");
    EXPECT_EQ(q.args, "");
    // Blanks inside the quotes of a field name are skipped as well, so " cmd " matches cmd.
    std::istringstream blanks("{\" cmd \":\"x\",\"args\":\"\"}");
    EXPECT_EQ(read_request(blanks).cmd, "x");
}

TEST(JsonReader, MalformedRequestsNameWhatWentWrong)
{
    // Each text breaks at a different step, and the message names the first step that fails. Names
    // are read as identifiers: in my-key the identifier ends at the dash, where the closing quote
    // is then expected.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"args":"","cmd":"x"})", "Field name \"cmd\" expected, \"args\" found."},
        {R"({"my-key":"x"})", "Expected '\"', found '-'."},
        {R"({"1cmd":"x"})", "Invalid identifier character '1' found."},
        {R"(x{"cmd":"x"})", "Expected '{', found 'x'."},
        {R"({"cmd" "x"})", "Expected ':', found '\"'."},
        {R"({"cmd":"x""args":""})", "Expected ',', found '\"'."},
        {R"({"c\u0041":"x"})", "UnicodeEscapeSequence not yet supported"},
    };
    for (const auto& [text, message] : cases) {
        EXPECT_EQ(parse_error_of(text), message) << text;
    }
}

TEST(JsonReader, EndOfInputIsAPlainRuntimeError)
{
    std::istringstream in("   ");
    json_reader r(in);
    try {
        r.begin_object();
        FAIL();
    } catch (const json_reader::ParseError&) {
        FAIL() << "must not be a ParseError";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unexpected EOF. Please terminate by issuing a 'quit' command.");
    }
    EXPECT_TRUE(r.at_end());
}

TEST(JsonReader, StringsDecodeStandardEscapes)
{
    // A raw line feed inside quotes is kept, and a string without quotes is accepted and ends
    // before the brace. The code points 00e9 and 20ac come out as two and three bytes of UTF-8.
    const std::pair<std::string, std::string> cases[] = {
        {R"("a\"b")", "a\"b"},
        {R"("back\\slash")", "back\\slash"},
        {R"("line\nfeed\ttab")", "line\nfeed\ttab"},
        {R"("\u00e9\u20ac")", "\xc3\xa9\xe2\x82\xac"},
        {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
        {R"("a\/b")", "a/b"},
        {"\"raw\nline\"", "raw\nline"},
        {"word}", "word"},
    };
    for (const auto& [text, value] : cases) {
        std::istringstream in(text);
        json_reader r(in);
        std::string got;
        r.read_string(got);
        EXPECT_EQ(got, value) << text;
    }
    // Input that ends inside a string is a ParseError, unlike input that ends before any token.
    std::istringstream unterminated("\"abc");
    json_reader r(unterminated);
    std::string got;
    EXPECT_THROW(r.read_string(got), json_reader::ParseError);
}

TEST(JsonReader, NumbersAndTheNonFiniteWords)
{
    const std::pair<std::string, double> doubles[] = {
        {"0.25", 0.25}, {"-3", -3}, {"1e3", 1000}, {" 2.5", 2.5}, {"Infinity", INFINITY}, {"-Infinity", -INFINITY},
    };
    for (const auto& [text, value] : doubles) {
        std::istringstream in(text);
        json_reader r(in);
        double got = 0;
        r.read_double(got);
        EXPECT_EQ(got, value) << text;
    }
    {
        // Kept apart from the table above because NaN never compares equal to itself.
        std::istringstream in("NaN");
        json_reader r(in);
        double got = 0;
        r.read_double(got);
        EXPECT_TRUE(std::isnan(got));
    }
    const std::pair<std::string, std::string> bad[] = {
        {"Infinite", "Expected number, got unknown identifier"},
        {"abc", "Expected number"},
        {"1.2.3", "Expected number"},
    };
    for (const auto& [text, message] : bad) {
        std::istringstream in(text);
        json_reader r(in);
        double got = 0;
        try {
            r.read_double(got);
            ADD_FAILURE() << text;
        } catch (const json_reader::ParseError& e) {
            EXPECT_EQ(std::string(e.what()), message) << text;
        }
    }
}

TEST(JsonReader, IntegersRejectInfinityAndOverflow)
{
    // 2147483648 is one above INT32_MAX and must be refused rather than wrapped, while -2147483648
    // below is the lowest value that still fits.
    for (std::string text : {"Infinity", "-Infinity", "2147483648", "1.5", "NaN"}) {
        std::istringstream in(text);
        json_reader r(in);
        int32_t got = 0;
        EXPECT_THROW(r.read_int(got), json_reader::ParseError) << text;
    }
    std::istringstream in("-2147483648");
    json_reader r(in);
    int32_t got = 0;
    r.read_int(got);
    EXPECT_EQ(got, INT32_MIN);
}

TEST(JsonReader, SkipRequestDropsTheRestOfAFailedObject)
{
    // Fails at the unknown key; the nested braces and the brace inside a string
    // belong to the failed request, the next request reads cleanly.
    std::istringstream in(R"({"cmd":"x","bad":{"a":"}{","b":[1,{}]}} {"cmd":"next","args":""})");
    json_reader r(in);
    std::string cmd, args;
    r.begin_object();
    r.read_string_field("cmd", cmd);
    EXPECT_THROW(r.read_string_field("args", args), json_reader::ParseError);
    // begin_object has already consumed the outer brace. Outside strings the rest of the failed
    // request opens two braces and closes three, so the skip has to count the outer one as still
    // open to stop at the right place.
    r.skip_request();
    r.begin_object();
    r.read_string_field("cmd", cmd);
    EXPECT_EQ(cmd, "next");
}

TEST(JsonReader, SkipRequestDropsStrayTextUpToTheNextRequest)
{
    std::istringstream in("garbage here {\"cmd\":\"next\",\"args\":\"\"}");
    json_reader r(in);
    EXPECT_THROW(r.begin_object(), json_reader::ParseError);
    r.skip_request();
    // A second reader on the same stream finds the whole request, so the skip must leave the
    // opening brace unread.
    EXPECT_EQ(read_request(in).cmd, "next");
}

TEST(JsonReader, PositionFollowsEveryCharacterRead)
{
    // Numbers of arrays, blanks and line feeds inside strings all count.
    std::istringstream in("{\"a\":[1,\n  -2 ],\n\"s\":\"x\ny\"}");
    json_reader r(in);
    std::vector<int32_t> values;
    std::string s;
    r.begin_object();
    r.read_int_array_field("a", values);
    EXPECT_EQ(values, (std::vector<int32_t>{1, -2}));
    EXPECT_EQ(std::make_pair(r.line(), r.column()), std::make_pair(size_t{2}, size_t{7}));
    r.read_string_field("s", s);
    r.end_object();
    EXPECT_EQ(s, "x\ny");
    EXPECT_EQ(std::make_pair(r.line(), r.column()), std::make_pair(size_t{4}, size_t{4}));
}
