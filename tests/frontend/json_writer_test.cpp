/*
 * Checks json_writer by comparing the exact text it puts on a string stream. Text is held in the
 * writer until send, end_answer or, for a large answer, send_committed_part passes it on, so each
 * test reads the stream after one of these calls. The stream's own number format decides how
 * doubles look, which is why most tests share one helper to set it up.
 */
#include "frontend/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {
std::ostringstream scientific_stream()
{
    std::ostringstream out;
    out.precision(18);
    out.setf(std::ios::scientific, std::ios::floatfield);
    return out;
}
}  // namespace

TEST(JsonWriter, StringsAreEscapedAsStandardJson)
{
    auto out = scientific_stream();
    json_writer w(out);
    w.write_answer("ok", "quote \" back \\ line\n tab\t bell\x07");
    EXPECT_EQ(out.str(), "{\"res\":\"ok\",\"info\":\"quote \\\" back \\\\ line\\n tab\\t bell\\u0007\"}\n");
}

TEST(JsonWriter, DoublesUseTheStreamFormatAndSignedInfinity)
{
    const std::pair<double, std::string> cases[] = {
        {0.25, "2.500000000000000000e-01"},
        {1, "1.000000000000000000e+00"},
        {INFINITY, "Infinity"},
        {-INFINITY, "-Infinity"},
        {NAN, "NaN"},
    };
    for (const auto& [value, text] : cases) {
        auto out = scientific_stream();
        json_writer w(out);
        w.write_double(value);
        w.send();
        EXPECT_EQ(out.str(), text);
    }
    EXPECT_EQ(json_writer::bar_kind_text(0.5), "b(0.500000)");
}

TEST(JsonWriter, NothingReachesTheStreamBeforeTheAnswerIsComplete)
{
    auto out = scientific_stream();
    json_writer w(out);
    w.begin_object();
    w.write_string_field("res", "ok");
    EXPECT_EQ(out.str(), "");
    // Discarding must also forget that a field was written, or the next object would open with a
    // comma.
    w.discard();
    w.begin_object();
    w.write_string_field("a", "1");
    w.write_null_field("b");
    w.end_answer();
    EXPECT_EQ(out.str(), "{\"a\":\"1\",\"b\":null}\n");
}

TEST(JsonWriter, ACommittedAnswerGoesOutInPartsThatJoinToTheWhole)
{
    auto out = scientific_stream();
    json_writer w(out);
    w.begin_answer("ok");
    w.write_raw("[");
    const std::string name(100, 'n');
    std::string expected = "{\"res\":\"ok\",\"info\":[";
    size_t sent_before_end = 0;
    for (int k = 0; k < 30000; ++k) {
        w.write_string(name);
        expected += "\"" + name + "\"";
        w.send_committed_part();
        sent_before_end = static_cast<size_t>(out.tellp());
    }
    // Small answers stay whole until they end; large ones leave in parts.
    EXPECT_GT(sent_before_end, size_t{1} << 20);
    // The whole text is 20 + 30000 * 102 = 3060020 bytes here, of which less than 1048576 may
    // still be waiting.
    EXPECT_LT(expected.size() - sent_before_end, size_t{1} << 20);
    w.write_raw("]");
    w.end_answer();
    EXPECT_EQ(out.str(), expected + "]}\n");

    auto small = scientific_stream();
    json_writer v(small);
    v.begin_answer("ok");
    v.write_string(name);
    v.send_committed_part();
    EXPECT_EQ(small.str(), "");
}

TEST(UnsignedField, WritesSeparatorKeyAndValue)
{
    std::ostringstream out;
    json_writer w(out);
    w.begin_object();
    w.write_unsigned_field("i", 3);
    w.write_unsigned_field("j", 0);
    // Unlike end_answer, end_object adds no newline.
    w.end_object();
    w.send();
    EXPECT_EQ(out.str(), R"({"i":3,"j":0})");
}
