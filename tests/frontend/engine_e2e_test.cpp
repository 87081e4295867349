// Drives the real engine binary over its standard input and output.

#include "engine_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>

using velmor::test::engine_process;

namespace {
const std::string eof_answer = "{\"#error\":\"Unexpected EOF. Please terminate by issuing a 'quit' command.\"}";

engine_process start()
{
    return engine_process(VELMOR_ENGINE_PATH);
}
}  // namespace

TEST(EngineE2E, GreetsAnswersInformationCommandsAndEndsCleanlyAtEndOfInput)
{
    auto engine = start();
    EXPECT_EQ(engine.read_line(), "json");

    engine.request("getVersion");
    auto version = engine.read_line();
    ASSERT_TRUE(version);
    EXPECT_TRUE(std::regex_match(*version, std::regex(R"(\{"res":"ok","info":"VELMOR version \d+\.\d+\.\d+ )"
                                                      R"(\(rev\. [0-9A-F]{16}\), [A-Z][a-z]+ \d{4} -- server\."\})")))
        << *version;

    engine.request("getSystemInfo");
    auto info = engine.read_line();
    ASSERT_TRUE(info);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(*info, m, std::regex(R"(\{"res":"ok","info":\{"virt":(\d+),"phys":(\d+),"swap":(\d+)\}\})")))
        << *info;
    EXPECT_EQ(std::stoull(m[1]), std::stoull(m[2]) + std::stoull(m[3]));

    engine.close_input();
    EXPECT_EQ(engine.read_all(), eof_answer + "\n");
    EXPECT_EQ(engine.wait_exit(), 0);
}

TEST(EngineE2E, UnknownAndMalformedRequestsGetOneAnswerEach)
{
    auto engine = start();
    engine.read_line();
    engine.send("{\"cmd\":\"foo\",\"args\":\"x\"}\n");
    EXPECT_EQ(engine.read_value(), "{\"#error\":\"foo\"}");
    engine.send("{\"cmd\":\"Quit\",\"args\":\"\"}\n");
    EXPECT_EQ(engine.read_value(), "{\"#error\":\"Quit\"}");
    engine.send("{\"args\":\"\",\"cmd\":\"getVersion\"}\n");
    EXPECT_EQ(engine.read_value(), "{\"#error\":\"Field name \\\"cmd\\\" expected, \\\"args\\\" found.\"}");
    engine.send("not json at all\n");
    EXPECT_EQ(engine.read_value(), "{\"#error\":\"Expected '{', found 'n'.\"}");
    // The engine is still in step: the next request is answered normally.
    engine.request("getVersion");
    auto next = engine.read_value();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->rfind("{\"res\":\"ok\"", 0), 0u) << *next;
    engine.request("quit");
    EXPECT_EQ(engine.wait_exit(), 0);
}

TEST(EngineE2E, CloseAndQuitEndTheEngineWithoutAnAnswer)
{
    for (std::string request : {"{\"cmd\":\"quit\"}", "{\"cmd\":\"close\",\"args\":\"x\"}"}) {
        auto engine = start();
        engine.read_line();
        engine.send(request + "\n");
        EXPECT_EQ(engine.wait_exit(), 0) << request;
        EXPECT_EQ(engine.read_all(), "") << request;
    }
}

TEST(EngineE2E, SignalsAreAnsweredAndEndTheEngineWithStatusOne)
{
    const std::pair<int, const char*> signals[] = {
        {SIGSEGV, "SIGSEGV"}, {SIGILL, "SIGILL"}, {SIGABRT, "SIGABRT"},
        {SIGFPE, "SIGFPE"},   {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"},
    };
    for (const auto& [sig, name] : signals) {
        auto engine = start();
        ASSERT_EQ(engine.read_line(), "json");
        engine.signal(sig);
        EXPECT_EQ(engine.wait_exit(), 1) << name;
        EXPECT_EQ(engine.read_all(), std::string("{\"#error\": \"Server received ") + name + " signal\"}") << name;
    }
}
