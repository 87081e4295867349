// Drives the real engine binary over its standard input and output.

#include "engine_process.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>

using velmor::test::engine_process;

namespace {
// The full text of the answer when input ends without "quit"; the line break that follows it is
// left to the comparison.
const std::string eof_answer = "{\"#error\":\"Unexpected EOF. Please terminate by issuing a 'quit' command.\"}";

// The greeting is still unread in the returned engine, so a test has to read it first or it will
// take "json" for the answer to its first request.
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
    // regex_match has to cover the whole line, so extra text before or after the version answer
    // fails too.
    EXPECT_TRUE(std::regex_match(*version, std::regex(R"(\{"res":"ok","info":"VELMOR version \d+\.\d+\.\d+ )"
                                                      R"(\(rev\. [0-9A-F]{16}\), [A-Z][a-z]+ \d{4} -- server\."\})")))
        << *version;

    engine.request("getSystemInfo");
    auto info = engine.read_line();
    ASSERT_TRUE(info);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(*info, m, std::regex(R"(\{"res":"ok","info":\{"virt":(\d+),"phys":(\d+),"swap":(\d+)\}\})")))
        << *info;
    // The three numbers must agree with each other: phys 8 and swap 2, for example, require virt
    // 10.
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
    // Command names are case-sensitive: "Quit" is refused like any unknown name and does not end
    // the engine.
    engine.send("{\"cmd\":\"Quit\",\"args\":\"\"}\n");
    EXPECT_EQ(engine.read_value(), "{\"#error\":\"Quit\"}");
    // Both fields are valid here, but "cmd" has to come first.
    engine.send("{\"args\":\"\",\"cmd\":\"getVersion\"}\n");
    EXPECT_EQ(engine.read_value(), "{\"#error\":\"Field name \\\"cmd\\\" expected, \\\"args\\\" found.\"}");
    // The error names only the first character, yet the whole line must be used up: a second error
    // for the rest would be read as the answer to the next request.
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
        // The greeting was read above, so anything left here would be an answer to the closing
        // request.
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
        // Waiting for the greeting keeps the signal from arriving while the process is still
        // starting up.
        ASSERT_EQ(engine.read_line(), "json");
        engine.signal(sig);
        EXPECT_EQ(engine.wait_exit(), 1) << name;
        // Unlike the other error answers, this one has a space after the colon, and it must be the
        // entire remaining output, with no line break at the end.
        EXPECT_EQ(engine.read_all(), std::string("{\"#error\": \"Server received ") + name + " signal\"}") << name;
    }
}

namespace {
// The json text goes into the request as it stands, without added quotes, so it decides the
// argument's JSON type.
struct WrongValue {
    const char* name;
    const char* json;
};

class WrongArgumentTypes : public ::testing::TestWithParam<WrongValue> {};

// Every command but "close" and "quit", with a model loaded so that each one
// gets as far as reading its argument.
const char* const argument_commands[] = {
    "getSystemInfo", "getVersion", "getOptionsInfo", "setOptions", "newXMLSystem3",
    "getInitialStateSymbolic", "getSuccessors", "modelCheck", "modelCheckState", "concreteGetInitial",
    "concreteGetSuccessor", "concreteGetRandom"};
}  // namespace

TEST_P(WrongArgumentTypes, AreOneErrorAnswerAndTheEngineStaysInStep)
{
    auto engine = start();
    engine.read_line();
    engine.request("newXMLSystem3", velmor::test::read_file(velmor::test::model_path("fischer.xml")));
    ASSERT_EQ(engine.read_value().value_or("").rfind("{\"res\":\"ok\"", 0), 0u);
    for (const std::string command : argument_commands) {
        engine.send("{\"cmd\":\"" + command + "\",\"args\":" + GetParam().json + "}\n");
        const std::string refused = engine.read_value().value_or("<no answer>");
        // Either form of refusal counts: a bare "#error" object or a result whose "res" is
        // "error".
        EXPECT_TRUE(refused.rfind("{\"#error\":", 0) == 0 || refused.rfind("{\"res\":\"error\"", 0) == 0)
            << command << ": " << refused;
        // A command that answered twice would leave its second answer to be read here, where it
        // fails the version prefix.
        engine.request("getVersion");
        const std::string next = engine.read_value().value_or("<no answer>");
        EXPECT_EQ(next.rfind("{\"res\":\"ok\",\"info\":\"VELMOR version", 0), 0u) << command << ": " << next;
    }
    // The model is still loaded.
    engine.request("getInitialStateSymbolic");
    // The loop also sent "newXMLSystem3" with a bad argument, so success here shows that a refused
    // load keeps the earlier model.
    EXPECT_EQ(engine.read_value().value_or("").rfind("{\"res\":\"ok\"", 0), 0u);
    engine.request("quit");
    EXPECT_EQ(engine.wait_exit(), 0);
}

// None of these is a JSON string; the array holds one, so an engine that looked inside it for an
// argument would be caught, and the negative number has a sign, a fraction and an exponent.
INSTANTIATE_TEST_SUITE_P(Json, WrongArgumentTypes,
                         ::testing::Values(WrongValue{"object", "{}"}, WrongValue{"array", "[\"x\"]"},
                                           WrongValue{"number", "12"}, WrongValue{"negative", "-1.5e3"},
                                           WrongValue{"true", "true"}, WrongValue{"null", "null"}),
                         velmor::test::RowName{});
