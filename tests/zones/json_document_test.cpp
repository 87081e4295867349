// Whole documents read into values: what each text reads as, and the text
// and place of each fault.

#include "zones/json_document.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

namespace {

using velmor::test::PrintTo;

// A value in a compact form of our own: strings with bytes past ASCII in hex,
// objects marked ~ for spaced colons and / for values on new lines.
void show(std::ostream& out, const json_value& v)
{
    switch (v.kind) {
    case json_kind::null: out << "null"; break;
    // A boolean has no field of its own here; it is read from number, where nonzero means true.
    case json_kind::boolean: out << (v.number != 0 ? "true" : "false"); break;
    // Default stream formatting applies, so 2e3 shows as 2000 and the non-finite values as inf,
    // -inf and nan.
    case json_kind::number: out << v.number; break;
    case json_kind::string:
        out << '"';
        for (const char c : v.text) {
            // Where char is signed, a byte such as 0xc3 would be negative and print sign-extended.
            // As unsigned it gives <c3>, four characters and a terminator, which fits the buffer.
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x20 || b >= 0x7f) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "<%02x>", b);
                out << hex;
            } else {
                out << c;
            }
        }
        out << '"';
        break;
    case json_kind::array:
        out << '[';
        for (size_t i = 0; i < v.items.size(); ++i) {
            if (i > 0) out << ',';
            show(out, v.items[i]);
        }
        out << ']';
        break;
    case json_kind::object:
        out << '{' << (v.spaced_colons ? "~" : "") << (v.values_on_new_lines ? "/" : "");
        // Members are walked by position, not looked up by name, so their order and any repeated
        // names show in the result.
        for (size_t i = 0; i < v.members.size(); ++i) {
            if (i > 0) out << ',';
            out << v.members[i].first << ':';
            show(out, v.members[i].second);
        }
        out << '}';
        break;
    }
}

struct DocumentRow {
    const char* name;
    std::string text;
    std::string read;  ///< the values as shown, or "line:column: fault"
};

class JsonDocuments : public testing::TestWithParam<DocumentRow> {};

TEST_P(JsonDocuments, ReadAsWritten)
{
    const DocumentRow& row = GetParam();
    std::istringstream in(row.text);
    json_reader reader(in);
    std::ostringstream got;
    try {
        // The 3 is the nesting bound: three arrays around a number pass, an object inside three
        // arrays does not. The document is read in full before show starts, so on a fault got is
        // still empty and holds just the place and message.
        show(got, read_json_document(reader, 3));
    } catch (const json_reader::SyntaxError& e) {
        got << e.line << ':' << e.column << ": " << e.what();
    }
    EXPECT_EQ(got.str(), row.read);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, JsonDocuments,
    testing::Values(
        DocumentRow{"Literals", "[true,false,null]", "[true,false,null]"},
        DocumentRow{"Numbers", "[0,-1.5,2e3,+4,inf,-inf]", "[0,-1.5,2000,4,inf,-inf]"},
        DocumentRow{"NanIsANumber", "[nan]", "[nan]"},
        DocumentRow{"Escapes", R"(["a\"b\\c\/d\b\f\n\r\t"])", "[\"a\"b\\c/d<08><0c><0a><0d><09>\"]"},
        DocumentRow{"UnicodeEscapes", R"(["\u0041\u00e9\u20ac"])", "[\"A<c3><a9><e2><82><ac>\"]"},
        DocumentRow{"SurrogatePairIsOneCodePoint", R"(["\ud83d\ude00"])", "[\"<f0><9f><98><80>\"]"},
        DocumentRow{"LoneSurrogatesKeptAsTheyStand", R"(["\ud800x","\ud800\n","\ud800\u0041"])",
                    "[\"<ed><a0><80>x\",\"<ed><a0><80><0a>\",\"<ed><a0><80>A\"]"},
        DocumentRow{"LayoutOfMembers", "[{\"a\" : 1},{\"b\":\n2},{\"c\":3}]", "[{~a:1},{/b:2},{c:3}]"},
        DocumentRow{"RepeatedNamesKept", "{\"a\":1,\"a\":2}", "{a:1,a:2}"},
        DocumentRow{"BlanksAround", " \r\n\t[ ] \n", "[]"},
        DocumentRow{"NestingUpToTheBound", "[[[1]]]", "[[[1]]]"},
        DocumentRow{"NestingPastTheBound", "[[[{}]]]", "1:4: nesting deeper than 3"},
        DocumentRow{"PlaceAfterLineFeeds", "[1,\r\n 2,\n  x]", "3:3: 'x' is no number"},
        DocumentRow{"LineBreakTheColumnPastIt", "[\n \"ab\ncd\"]", "2:6: a line break inside a string"},
        DocumentRow{"UnknownEscapeAtItsLetter", R"(["a\qb"])", "1:5: unknown escape '\\q'"},
        DocumentRow{"LoneHalfThenUnknownEscape", R"(["\ud800\q"])", "1:10: unknown escape '\\q'"},
        DocumentRow{"HexDigitAtItsPlace", R"(["\u00G00000"])", "1:7: a hexadecimal digit expected"},
        DocumentRow{"EscapeCutByTheEnd", "[\"\\u0G", "1:5: the file ends inside an escape"},
        DocumentRow{"LiteralGluedAtTheTop", "nullx", "1:5: text after the document"},
        DocumentRow{"LiteralGluedInAnObject", "{\"a\":falsey}", "1:11: ',' expected"},
        DocumentRow{"NoValue", "[,]", "1:2: a value expected"},
        DocumentRow{"NoNumber", "[1.2.3]", "1:2: '1.2.3' is no number"},
        DocumentRow{"OutOfRangeIsNoNumber", "[1e999]", "1:2: '1e999' is no number"},
        DocumentRow{"MemberNameNotQuoted", "{a:1}", "1:2: a member name expected"},
        DocumentRow{"EndsInsideAnObject", "{\"a\":1", "1:7: the file ends inside an object"},
        DocumentRow{"EndsWhereAValueIsExpected", " ", "1:2: the file ends where a value is expected"},
        DocumentRow{"TextAfterTheDocument", "{}\n ]", "2:2: text after the document"}),
    velmor::test::RowName{});

struct NumberRow {
    const char* name;
    std::string token;
    double value;  ///< NaN: no number
};

class JsonNumberTokens : public testing::TestWithParam<NumberRow> {};

// NaN is the answer for a token that is no number, so the token nan cannot be told from a failure
// by the result alone, although a document does accept it as a number.
TEST_P(JsonNumberTokens, ReadWhole)
{
    const double x = json_number(GetParam().token);
    // NaN is unequal even to itself, so an equality check could never pass for these rows.
    if (std::isnan(GetParam().value)) EXPECT_TRUE(std::isnan(x)) << x;
    else EXPECT_EQ(x, GetParam().value);
}

// The whole token has to be a number, so 1x fails despite its leading digit. 1e400 gives NaN
// rather than infinity, and infinity is known only by its short spelling inf.
INSTANTIATE_TEST_SUITE_P(Rows, JsonNumberTokens,
                         testing::Values(NumberRow{"Decimal", "-2.5e1", -25}, NumberRow{"Infinity", "inf", INFINITY},
                                         NumberRow{"NegativeInfinity", "-inf", -INFINITY},
                                         NumberRow{"NanIsNoValue", "nan", NAN}, NumberRow{"Empty", "", NAN},
                                         NumberRow{"TrailingText", "1x", NAN}, NumberRow{"Overflow", "1e400", NAN},
                                         NumberRow{"SpelledInfinity", "Infinity", NAN}),
                         velmor::test::RowName{});

}  // namespace
