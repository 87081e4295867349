/*
 * Checks how protocol_handler answers requests and failures, how it reads replies to progress
 * reports, and how model errors turn into error_info. The loop tests go through serve, which feeds
 * a string to a handler with two commands and returns everything written, so greeting, answers and
 * the end-of-input answer are compared as one text. The progress tests call report directly, with
 * the client's replies already waiting in the input. The error_info tests convert hand-built
 * errors, and the last test sends one through the loop.
 */
#include "driver/engine_session.h"
#include "driver/errors.h"
#include "frontend/error_info.h"
#include "frontend/protocol_errors.h"
#include "frontend/protocol_handler.h"
#include "games/strategy.h"
#include "zones/exceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <memory>
#include <sstream>
#include <tuple>

namespace {

// Runs the loop over `input` with one command "fail" that throws what `thrower`
// throws, after reading its arguments, and one command "ok".
std::string serve(const std::string& input, std::function<void()> thrower)
{
    std::istringstream in(input);
    std::ostringstream out;
    const engine_session session;
    protocol_handler h(in, out, session);
    // The arguments and the closing brace are read before the throw, so the input already stands
    // at the next request. The answer begun here is left unfinished on purpose: none of it may
    // show up in the output.
    h.commands["fail"] = [thrower](message_reader& r, message_writer& w) {
        std::string args;
        r.read_string_field("args", args);
        r.end_object();
        w.begin_object();
        w.write_string_field("res", "half an answer");
        thrower();
    };
    h.commands["ok"] = [](message_reader& r, message_writer& w) {
        std::string args;
        r.read_string_field("args", args);
        r.end_object();
        w.write_answer("ok", args);
    };
    // Returns at the end of input, so the requests need no closing "quit".
    h.run();
    return out.str();
}

// This answer ends with a line break, unlike the other "#error" answers expected below, which run
// straight into the next answer.
const std::string eof_answer = "{\"#error\":\"Unexpected EOF. Please terminate by issuing a 'quit' command.\"}\n";

// The answer for a failure reported as an error in the model or query, with an empty path and zero
// positions. msg is inserted as it is, so it must need no escaping.
std::string positioned(const std::string& msg)
{
    return "{\"res\":\"error\",\"info\":{\"path\":\"\",\"begln\":0,\"begcol\":0,\"endln\":0,\"endcol\":0,\"msg\":\"" +
           msg + "\",\"ctx\":\"\"}}\n";
}

}  // namespace

TEST(CommandLoop, EmptyInputGetsTheGreetingAndTheEndOfInputAnswer)
{
    EXPECT_EQ(serve("", [] {}), "json\n" + eof_answer);
}

TEST(CommandLoop, EveryFailureIsAnsweredAndTheLoopGoesOn)
{
    struct row {
        const char* name;
        std::function<void()> thrower;
        std::string answer;
    };
    // The type thrown decides the form of the answer: a positioned error or a bare "#error". The
    // successor error answers with its message key alone, without "s" and "t". The text for
    // bad_function_call comes from the standard library, which is free to word it differently.
    const row rows[] = {
        {"logic error", [] { throw LogicError("bad query"); }, positioned("bad query")},
        {"interruption", [] { throw InterruptedException("Interrupted by the user"); },
         positioned("Interrupted by the user")},
        {"protocol error", [] { throw protocol_error("No document received"); },
         "{\"#error\":\"No document received\"}"},
        {"other logic error", [] { throw protocol::ProtocolError("$State_inconsistent_with_current_system"); },
         "{\"#error\":\"$State_inconsistent_with_current_system\"}"},
        {"run-time error", [] { throw std::runtime_error("broken"); }, "{\"#error\":\"broken\"}"},
        {"memory", [] { throw std::bad_alloc(); }, "{\"#error\":\"$memory_exhausted\"}"},
        {"engine run-time error", [] { throw RuntimeException("Model Checker requested when not initialized"); },
         "{\"#error\":\"Model Checker requested when not initialized\"}"},
        {"engine error with a message key",
         [] { throw SuccessorException("s", "t", "$Combinatorial_explosion_caused_overflow"); },
         positioned("$Combinatorial_explosion_caused_overflow")},
        {"other standard exception", [] { throw std::bad_function_call(); },
         "{\"#error\":\"bad_function_call\"}"},
        {"foreign exception", [] { throw 42; }, "{\"#error\":\"Unknown error\"}"},
        {"losing state under a strategy", [] { throw zuba::ReachedLosing(); },
         positioned("Strategies only work from winning states.")},
    };
    for (const auto& r : rows) {
        // The "ok" request follows in the same input, so its answer shows that the loop neither
        // stopped nor lost its place after the failure.
        std::string out = serve(R"({"cmd":"fail","args":""}{"cmd":"ok","args":"after"})", r.thrower);
        EXPECT_EQ(out, "json\n" + r.answer + "{\"res\":\"ok\",\"info\":\"after\"}\n" + eof_answer) << r.name;
    }
}

TEST(CommandLoop, FatalErrorIsAnsweredThenEndsTheEngine)
{
    // The statement runs in a child process, because the fatal error ends the process it occurs
    // in. Exit code 1 is required; the empty pattern accepts any error output.
    EXPECT_EXIT(
        {
            std::string out = serve(R"({"cmd":"fail","args":""})",
                                    [] { throw FatalError("Wrong number of clock values"); });
        },
        testing::ExitedWithCode(1), "");
}

TEST(CommandLoop, OneRequestGetsExactlyOneAnswer)
{
    // After a bad request the rest of it must be dropped without a second error. The brace inside
    // the string "}" must not end the skipping early, and stray text is dropped up to its line
    // break.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"cmd":"foo","args":{"nested":"}"}})", "{\"#error\":\"foo\"}"},
        {R"({"args":"","cmd":"ok"})", "{\"#error\":\"Field name \\\"cmd\\\" expected, \\\"args\\\" found.\"}"},
        {"stray text\n", "{\"#error\":\"Expected '{', found 's'.\"}"},
        {"}x\n", "{\"#error\":\"Expected '{', found '}'.\"}"},
        {R"({"cmd":"ok","args":"x","extra":1})", "{\"#error\":\"Expected '}', found ','.\"}"},
    };
    for (const auto& [request, answer] : cases) {
        std::string out = serve(request + R"({"cmd":"ok","args":"next"})", [] {});
        EXPECT_EQ(out, "json\n" + answer + "{\"res\":\"ok\",\"info\":\"next\"}\n" + eof_answer) << request;
    }
}

TEST(CommandLoop, ARequestCutOffByTheEndOfInputIsAnsweredThenTheEnd)
{
    EXPECT_EQ(serve(R"({"cmd":"ok","args":"unterminated)", [] {}),
              "json\n{\"#error\":\"Expected string literal\"}" + eof_answer);
    // The unknown command is answered by name first; skipping its unclosed arguments then meets
    // the end of input, which adds only the usual last answer.
    EXPECT_EQ(serve(R"({"cmd":"foo","args":{"a":[1,)", [] {}), "json\n{\"#error\":\"foo\"}" + eof_answer);
}

TEST(ProgressReport, RepliesInterruptOrContinue)
{
    // Each call of report takes one reply from here, in this order.
    std::istringstream in(R"({"cmd":"continue","args":""} {"cmd":"interrupt","args":""} {"cmd":"quit","args":""})");
    std::ostringstream out;
    const engine_session session;
    protocol_handler h(in, out, session);
    progress_info info;
    info.load = -3;
    info.vm = 10;
    info.timestamp = 99;
    // The result tells the caller whether to stop: false for "continue", true for "interrupt".
    // Other commands raise an exception.
    EXPECT_FALSE(h.report(info));
    EXPECT_TRUE(h.report(info));
    EXPECT_THROW(h.report(info), unexpected_command_error);
    const std::string line =
        "{\"res\":\"prog\",\"info\":{\"load\":-3,\"vm\":10,\"rss\":0,\"cache\":0,\"avail\":0,\"swap\":0,"
        "\"swapfree\":0,\"user\":0,\"sys\":0,\"timestamp\":99}}\n";
    // The third line is there although its call threw, since the progress line is written before
    // the reply is read. Figures that were not set appear as 0.
    EXPECT_EQ(out.str(), line + line + line);
}

TEST(ProgressReport, AReplyWithoutArgsIsMalformed)
{
    std::istringstream in(R"({"cmd":"continue"})");
    std::ostringstream out;
    const engine_session session;
    protocol_handler h(in, out, session);
    EXPECT_THROW(h.report(progress_info{}), json_reader::ParseError);
}

namespace {
// line_start, start and end are offsets counted from the same origin; a column is the distance
// from line_start plus one. The line number is fixed at 3, and a null path leaves the error
// without one.
ZOLT::error_t model_error(uint32_t line_start, uint32_t start, uint32_t end, const char* path)
{
    ZOLT::error_t e;
    auto shared_path = path ? std::make_shared<std::string>(path) : nullptr;
    e.start = {line_start, 0, 3, shared_path};
    e.end = {line_start, 0, 3, shared_path};
    e.position = {start, end};
    e.msg = "$syntax_error";
    e.context = "own context";
    return e;
}
}  // namespace

TEST(ErrorInfo, ModelErrorsBecomeLinesColumnsAndContext)
{
    // Columns count from 1 from the first position of the line.
    error_info a = make_error_info(model_error(100, 104, 107, "/nta/declaration"));
    EXPECT_EQ(a.path, "/nta/declaration");
    // 104 - 100 + 1 = 5 and 107 - 100 + 1 = 8.
    EXPECT_EQ(std::tie(a.begln, a.begcol, a.endln, a.endcol), std::make_tuple(3u, 5u, 3u, 8u));
    EXPECT_EQ(a.ctx, "own context");

    // A range that lies before its line start has no usable position: none
    // at all, or, with the text it came with, the whole of that text.
    error_info b = make_error_info(model_error(100, 50, 107, "/nta"));
    EXPECT_EQ(std::tie(b.begln, b.begcol, b.endln, b.endcol), std::make_tuple(0u, 0u, 0u, 0u));
    const std::string lines = "A[] x\n  && y";
    error_info c = make_error_info(model_error(100, 50, 107, nullptr), &lines);
    // The whole text spans two lines. The second has six characters, so the end column 7 is one
    // past the last.
    EXPECT_EQ(std::tie(c.begln, c.begcol, c.endln, c.endcol), std::make_tuple(1u, 1u, 2u, 7u));
    // With neither a position nor a context of its own, the error takes both from the text.
    ZOLT::error_t unplaced = model_error(100, 104, 107, nullptr);
    unplaced.position = ZOLT::position_t::unknown();
    unplaced.context.clear();
    error_info d = make_error_info(unplaced, &lines);
    EXPECT_EQ(std::tie(d.begln, d.begcol, d.endln, d.endcol, d.ctx), std::make_tuple(1u, 1u, 2u, 7u, lines));

    // Without a path the context comes from the given text.
    std::string query = "E<> deadlock";
    // Offsets 104 to 112 less the line start 100 give characters 4 to 12 of the query. The given
    // text wins over the error's own context here.
    EXPECT_EQ(make_error_info(model_error(100, 104, 112, nullptr), &query).ctx, "deadlock");
    // With a line start of 0 the context is the whole query, not the range 4 to 12.
    EXPECT_EQ(make_error_info(model_error(0, 4, 12, nullptr), &query).ctx, query);
    EXPECT_EQ(make_error_info(model_error(100, 104, 112, nullptr)).ctx, "(bug: lost path to error context)");
    // A range beyond the text is clipped, never read outside it.
    EXPECT_EQ(make_error_info(model_error(100, 110, 190, nullptr), &query).ctx, "ck");
    // Offset 90 lies past the 12 characters, so nothing is left, while the range from 10 above
    // still yields the last two.
    EXPECT_EQ(make_error_info(model_error(100, 190, 199, nullptr), &query).ctx, "");
}

TEST(CommandLoop, ModelErrorsAreAnsweredWithTheirPosition)
{
    // The error object itself is thrown. Its columns are 12 - 10 + 1 = 3 and 14 - 10 + 1 = 5.
    std::string out = serve(R"({"cmd":"fail","args":""})", [] { throw model_error(10, 12, 14, "/nta"); });
    EXPECT_EQ(out, "json\n{\"res\":\"error\",\"info\":{\"path\":\"/nta\",\"begln\":3,\"begcol\":3,\"endln\":3,\"endcol\":5,"
                   "\"msg\":\"$syntax_error\",\"ctx\":\"own context\"}}\n" + eof_answer);
}
