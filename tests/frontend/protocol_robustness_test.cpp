// Arbitrary bytes on standard input never end the engine: every request gets
// an answer and the loop reaches the end of input.

#include "driver/engine_session.h"
#include "frontend/protocol_handler.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

// Feeds protocol_handler strings glued together from JSON fragments, broken escapes and stray
// bytes, and checks how its output begins and ends. Each round draws a new input from one
// generator with a fixed seed and gives it to a fresh handler with its own streams, while a single
// const session serves the whole run.
std::string random_input(std::mt19937& rng)
{
    static const std::string pieces[] = {
        "{", "}", "[", "]", ",", ":", "\"", "\\", "\\u12", "\\ud800", " ", "\n", "cmd", "args", "\"cmd\"",
        "\"args\"", "\"ok\"", "\"echo\"", "Infinity", "-", "NaN", "1e999", "12", "x", "\xff", "\0"};
    std::string s;
    // Both bounds are inclusive, so n can be 0, and the handler then meets the end of input at
    // once.
    int n = std::uniform_int_distribution<int>(0, 40)(rng);
    for (int i = 0; i < n; ++i) s += pieces[std::uniform_int_distribution<size_t>(0, std::size(pieces) - 1)(rng)];
    return s;
}

}  // namespace

TEST(ProtocolRobustness, RandomInputIsAnsweredUntilTheEnd)
{
    std::mt19937 rng(12345);
    const engine_session session;
    for (int round = 0; round < 3000; ++round) {
        std::string input = random_input(rng);
        std::istringstream in(input);
        std::ostringstream out;
        protocol_handler h(in, out, session);
        h.commands["echo"] = [](message_reader& r, message_writer& w) {
            double d = 0;
            std::string s;
            r.read_double_field("args", d);
            r.read_string_field("more", s);
            r.end_object();
            w.begin_object();
            w.write_string_field("res", s);
            w.write_separator();
            w.write_key("d");
            w.write_double(d);
            w.end_answer();
        };
        ASSERT_NO_THROW(h.run()) << testing::PrintToString(input);
        const std::string text = out.str();
        // With position 0, rfind can match only at the start, so this is a prefix test. It has to
        // be fatal: passing it proves text is not empty, which text.back() below relies on.
        ASSERT_EQ(text.rfind("json\n", 0), 0u) << testing::PrintToString(input);
        // The last answer is always the end-of-input one, then a line feed.
        EXPECT_NE(text.find("Unexpected EOF"), std::string::npos) << testing::PrintToString(input);
        EXPECT_EQ(text.back(), '\n') << testing::PrintToString(input);
    }
}
