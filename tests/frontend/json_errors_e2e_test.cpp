// Malformed requests and strategy files through the engine binary: the answer
// to each is exactly the one the engine has always given (texts and places of
// the fault), and what follows a bad request is read as usual. Well-formed
// variants of a strategy file (other line ends, escaped characters) load into
// the same strategy.

#include "e2e_session.h"
#include "engine_process.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using velmor::test::e2e_session;
using velmor::test::engine_process;
using velmor::test::json_quote;
using velmor::test::PrintTo;

namespace {

// ------------------------------------------------------------ requests

struct RequestRow {
    const char* name;
    bool model;          ///< learn_race.xml is loaded first
    std::string input;   ///< sent as it stands, then the input ends
    // Leaves out the greeting, the answer to loading the model, followAnswer and endAnswer, which
    // the test deals with itself. Empty means that the engine writes nothing but endAnswer.
    std::string answers;  ///< what the engine writes for it
    // Stays false where the input breaks off inside a request, since a follow-up would be read as
    // the rest of the broken one.
    bool resumes = false;  ///< a good request follows and is answered
};

// Shows that the engine has found its place again after a fault: it is answered only if reading
// resumes at its opening brace. It needs no model, so it fits the rows without one too.
const std::string follow = "{\"cmd\":\"setStrategy\",\"args\":\"\"}\n";
const std::string followAnswer = "{\"res\":\"ok\",\"info\":\"\"}\n";
// Expected at the end of each row, because the test closes the input without ever sending "quit".
const std::string endAnswer = "{\"#error\":\"Unexpected EOF. Please terminate by issuing a 'quit' command.\"}\n";
// The initial concrete state of learn_race.xml.
const std::string state = "{\"locs\":[0,0],\"vars\":[0],\"fpvars\":[],\"clocks\":[0.0,0.0,0.0],"
                          "\"lim\":{\"max\":1.0,\"strict\":false}}";

// Found by gtest through the row's type. Without it a failure would show the raw bytes of the
// struct instead of the row's name.
void PrintTo(const RequestRow& row, std::ostream* out) { *out << row.name; }

class RequestErrors : public testing::TestWithParam<RequestRow> {};

// Feeds one row to a fresh engine process and compares everything written until it exits, so that
// an extra, missing or reordered answer fails as surely as a wrong text.
TEST_P(RequestErrors, AreAnsweredAsEver)
{
    const RequestRow& row = GetParam();
    engine_process engine(VELMOR_ENGINE_PATH);
    // The greeting has to be taken off first, or it would turn up at the head of what read_all
    // returns below.
    ASSERT_EQ(engine.read_line().value_or("<none>"), "json");
    if (row.model) {
        engine.request("newXMLSystem3", velmor::test::read_file(velmor::test::model_path("learn_race.xml")));
        // Reading this line keeps the load's answer out of the comparison. Only its beginning is
        // checked, as the rest describes the model.
        ASSERT_EQ(engine.read_line().value_or("<none>").rfind("{\"res\":\"ok\"", 0), 0u);
    }
    // Bad input and follow-up go out as one piece, before any answer is read, so the engine has to
    // find the border between them from the text alone.
    engine.send(row.input + (row.resumes ? follow : ""));
    // The end of input is what makes the engine finish; without it read_all would wait for an
    // engine that is itself waiting for the next request.
    engine.close_input();
    // An error is expected without a line feed after it and a good answer with one, so the texts
    // are joined with nothing between them: after an error, followAnswer starts on the same line.
    EXPECT_EQ(engine.read_all(), row.answers + (row.resumes ? followAnswer : "") + endAnswer);
    // Running out of input is reported as an error in the output but still counts as a normal
    // exit.
    EXPECT_EQ(engine.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, RequestErrors,
    testing::Values(
    RequestRow{"KeysOutOfOrder", false, "{\"args\":\"\",\"cmd\":\"x\"}\n",
               "{\"#error\":\"Field name \\\"cmd\\\" expected, \\\"args\\\" found.\"}", true},
    RequestRow{"HyphenInKey", false, "{\"my-key\":\"x\"}\n",
               "{\"#error\":\"Expected '\\\"', found '-'.\"}", true},
    RequestRow{"KeyStartsWithADigit", false, "{\"1cmd\":\"x\"}\n",
               "{\"#error\":\"Invalid identifier character '1' found.\"}", true},
    RequestRow{"StrayTextBeforeARequest", false, "x{\"cmd\":\"setStrategy\",\"args\":\"\"}\n",
               "{\"#error\":\"Expected '{', found 'x'.\"}{\"res\":\"ok\",\"info\":\"\"}\n", true},
    RequestRow{"StrayTextWithAQuote", false, "x\"y\n", "{\"#error\":\"Expected '{', found 'x'.\"}", true},
    RequestRow{"StrayQuoteOnItsOwnLine", false, "\"\n",
               "{\"#error\":\"Expected '{', found '\\\"'.\"}", true},
    RequestRow{"MissingColon", false, "{\"cmd\" \"x\"}\n",
               "{\"#error\":\"Expected ':', found '\\\"'.\"}", true},
    RequestRow{"MissingComma", false, "{\"cmd\":\"setStrategy\"\"args\":\"\"}\n",
               "{\"#error\":\"Expected ',', found '\\\"'.\"}", true},
    RequestRow{"EscapeInAKey", false, "{\"c\\u0041\":\"x\"}\n",
               "{\"#error\":\"UnicodeEscapeSequence not yet supported\"}", true},
    RequestRow{"ObjectForAString", false, "{\"cmd\":{\"a\":\"}\"},\"args\":\"\"}\n",
               "{\"#error\":\"Expected string literal\"}", true},
    RequestRow{"NumberForAString", false, "{\"cmd\":12,\"args\":\"\"}\n",
               "{\"#error\":\"Expected string literal\"}", true},
    RequestRow{"BadHexEscape", false, "{\"cmd\":\"setStrategy\",\"args\":\"\\u12G4\"}\n",
               "{\"#error\":\"Expected string literal\"}", true},
    RequestRow{"BrokenSurrogatePair", false, "{\"cmd\":\"setStrategy\",\"args\":\"\\ud800\\n\"}\n",
               "{\"#error\":\"Expected string literal\"}", true},
    RequestRow{"HighSurrogateThenOtherLow", false, "{\"cmd\":\"setStrategy\",\"args\":\"\\ud800\\u0041\"}\n",
               "{\"#error\":\"Expected string literal\"}", true},
    RequestRow{"TextAfterARequest", false, "{\"cmd\":\"setStrategy\",\"args\":\"\"} junk\n",
               "{\"res\":\"ok\",\"info\":\"\"}\n{\"#error\":\"Expected '{', found 'j'.\"}", true},
    RequestRow{"EndInsideAString", false, "{\"cmd\":\"setStr",
               "{\"#error\":\"Expected string literal\"}"},
    RequestRow{"EndInsideARequest", false, "{\"cmd\":\"setStrategy\",",
               ""},
    RequestRow{"EndInsideAnEscape", false, "{\"cmd\":\"setStrategy\",\"args\":\"\\u12",
               "{\"#error\":\"Expected string literal\"}"},
    RequestRow{"EmptyInput", false, "",
               ""},
    RequestRow{"UnknownCommandNameDecoded", false, "{\"cmd\":\"no\\u00e9\\ud83d\\ude00\\/\\\"pe\",\"args\":\"\"}\n",
               "{\"#error\":\"no\303\251\360\237\230\200/\\\"pe\"}", true},
    RequestRow{"UnquotedWord", false, "{\"cmd\":setStrategy,\"args\":\"\"}\n",
               "{\"res\":\"ok\",\"info\":\"\"}\n"},
    RequestRow{"SpreadOverLines", false, "\n {\t\"cmd\"\n:\r\n\"setStrategy\" ,\n\"args\" : \"\"\n}\n",
               "{\"res\":\"ok\",\"info\":\"\"}\n"},
    RequestRow{"InfinityWordMisspelt", true, "{\"cmd\":\"concreteGetRandom\",\"args\":{\"state\":" + state + ",\"semantics\":0,\"horizon\":Inf}}\n",
               "{\"#error\":\"Expected number, got unknown identifier\"}", true},
    RequestRow{"TextForANumber", true, "{\"cmd\":\"concreteGetRandom\",\"args\":{\"state\":" + state + ",\"semantics\":0,\"horizon\":\"x\"}}\n",
               "{\"#error\":\"Expected number\"}", true},
    RequestRow{"InfinityForAnInteger", true, "{\"cmd\":\"concreteGetRandom\",\"args\":{\"state\":" + state + ",\"semantics\":Infinity,\"horizon\":1}}\n",
               "{\"#error\":\"Expected integer, got a non-finite number\"}", true},
    RequestRow{"IntegerOutOfRange", true, "{\"cmd\":\"concreteGetRandom\",\"args\":{\"state\":" + state + ",\"semantics\":2147483648,\"horizon\":1}}\n",
               "{\"#error\":\"Expected number\"}", true},
    RequestRow{"ArrayWithoutComma", true, "{\"cmd\":\"concreteGetRandom\",\"args\":{\"state\":{\"locs\":[0 0],\"vars\":[0],\"fpvars\":[],\"clocks\":[0.0,0.0,0.0],\"lim\":{\"max\":1.0,\"strict\":false}},\"semantics\":0,\"horizon\":1}}\n",
               "{\"#error\":\"Expected ']', found '0'.\"}", true},
    RequestRow{"ArrayTrailingComma", true, "{\"cmd\":\"concreteGetRandom\",\"args\":{\"state\":{\"locs\":[0,],\"vars\":[0],\"fpvars\":[],\"clocks\":[0.0,0.0,0.0],\"lim\":{\"max\":1.0,\"strict\":false}},\"semantics\":0,\"horizon\":1}}\n",
               "{\"#error\":\"Expected number\"}", true},
    RequestRow{"ArrayNegativeUnsigned", true, "{\"cmd\":\"concreteGetRandom\",\"args\":{\"state\":{\"locs\":[-1,0],\"vars\":[0],\"fpvars\":[],\"clocks\":[0.0,0.0,0.0],\"lim\":{\"max\":1.0,\"strict\":false}},\"semantics\":0,\"horizon\":1}}\n",
               "{\"#error\":\"$State_inconsistent_with_current_system\"}", true},
    RequestRow{"ArrayFraction", true, "{\"cmd\":\"concreteGetRandom\",\"args\":{\"state\":{\"locs\":[0.5,0],\"vars\":[0],\"fpvars\":[],\"clocks\":[0.0,0.0,0.0],\"lim\":{\"max\":1.0,\"strict\":false}},\"semantics\":0,\"horizon\":1}}\n",
               "{\"#error\":\"Expected ']', found '.'.\"}", true},
    RequestRow{"ClockInfinityAfterABlank", true, "{\"cmd\":\"concreteGetRandom\",\"args\":{\"state\":{\"locs\":[0,0],\"vars\":[0],\"fpvars\":[],\"clocks\":[0.0, Infinity,0.0],\"lim\":{\"max\":1.0,\"strict\":false}},\"semantics\":0,\"horizon\":1}}\n",
               "{\"#error\":\"Expected number\"}", true},
    RequestRow{"ClockInfinityAfterAComma", true, "{\"cmd\":\"concreteGetRandom\",\"args\":{\"state\":{\"locs\":[0,0],\"vars\":[0],\"fpvars\":[],\"clocks\":[0.0,Infinity,0.0],\"lim\":{\"max\":1.0,\"strict\":false}},\"semantics\":0,\"horizon\":1}}\n",
               "{\"#error\":\"Deadlock: There are no outgoing transitions to choose from\"}", true},
    RequestRow{"ArrayEndsEarly", true, "{\"cmd\":\"concreteGetRandom\",\"args\":{\"state\":{\"locs\":[0,0",
               ""}),
    velmor::test::RowName{});

// ------------------------------------------------------------ strategy files

// A document for learn_race.xml in the layout the engine writes.
const std::string head =
    "{\"version\":1.0,\"type\":\"state->regressor\",\"representation\":\"map\",\"actions\":{"
    "\n\t\t\"0\":\"P.S->P.A { 1, tau, x := 0 }\",\n\t\t\"1\":\"P.S->P.B { 1, tau, x := 0 }\",\n\t\t\"2\":\"WAIT\""
    "\n\t},\"statevars\":[\n\t],\"pointvars\":[\n\t],\"locationnames\":{\n\t},\"regressors\":{";
const std::string entry = "\n\t\t\"(1)\":\n\t\t\t{\"type\":\"act->point->val\",\"representation\":\"simpletree\","
                          "\"minimize\":1,\"regressor\":\n\t\t\t\t{\n\t\t\t\t\"0\" : 1.5\n\t\t\t\t}\n\t\t\t}";
const std::string tail = "\n\t}\n}";
const std::string good = head + entry + tail;

// Replaces each occurrence and returns the changed copy. A text without a match comes back
// unchanged, which would turn a row meant to fail into one that loads. `from` must not be empty,
// or the loop would never end.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, since that may contain `from` again. With "\n"
    // at 5 turned into "\r\n", it resumes at 7; from 5 it would find the same line feed at 6 for
    // ever.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// One strategy file and its outcome; whether `message` is empty decides which half of the test
// runs.
struct FileRow {
    const char* name;
    std::string text;
    std::string message;  ///< the whole "msg" of the failed load; empty: it loads
};

// Keeps a failure readable by naming the row instead of dumping the struct.
void PrintTo(const FileRow& row, std::ostream* out) { *out << row.name; }

// Gives each test a directory of its own for the files it has the engine load.
class StrategyFileTexts : public testing::TestWithParam<FileRow> {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running side by side apart, the test's name the rows
        // within one process.
        dir = fs::temp_directory_path() /
              ("velmor-json-files-" + std::to_string(getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        // The name of a parameterised test contains a slash (LoadOrFailWithTheirPlace/ and the
        // row's suffix), so the path is two levels deep and both may have to be made.
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Writes the text to a file and has the engine load it as a strategy. `name` serves as file
    // name and as strategy name, so it has to be an identifier of the query language, and two
    // loads in one test need different names. Returns the engine's answer as it came, for success
    // and failure alike.
    std::string load(e2e_session& session, const std::string& name, const std::string& text)
    {
        const fs::path file = dir / name;
        // Binary mode keeps the line ends as the row gives them, which the CrLf rows depend on.
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the engine opens it.
        std::ofstream(file, std::ios::binary) << text;
        return session.ask("modelCheck", json_quote("strategy " + name + " = loadStrategy {} -> {} (\"" +
                                                    file.string() + "\")"));
    }

    fs::path dir;
};

// A row with a message must fail with exactly that text and leave no strategy behind; a row
// without one must load into the same strategy as the unchanged document.
TEST_P(StrategyFileTexts, LoadOrFailWithTheirPlace)
{
    const FileRow& row = GetParam();
    e2e_session session("learn_race.xml");
    const std::string answer = load(session, "L", row.text);
    if (!row.message.empty()) {
        EXPECT_EQ(velmor::test::answer_status(answer), "E") << answer;
        // The message is compared in its escaped form, as it stands inside the answer, so the
        // expected text is quoted the same way and loses only its outer quotes.
        const std::string quoted = json_quote(row.message);
        EXPECT_EQ(velmor::test::answer_message(answer), quoted.substr(1, quoted.size() - 2));
        // A failed load must not register the name, not even with the part read before the fault.
        EXPECT_EQ(session.ask("getStrategyJson", "\"L\""), R"({"res":"err","info":"No such strategy"})");
        return;
    }
    // A variant of the written layout is the same strategy as the written one.
    ASSERT_EQ(velmor::test::answer_status(answer), "T") << answer;
    // Loaded into the same session under a second name, so that one engine prints both and only
    // the files can make a difference.
    ASSERT_EQ(velmor::test::answer_status(load(session, "W", good)), "T");
    const std::string printed = session.ask("getStrategyJson", "\"L\"");
    EXPECT_EQ(printed, session.ask("getStrategyJson", "\"W\""));
    // Equality alone would also hold for two equal error answers; finding the value shows that a
    // strategy was printed. The quotes carry backslashes because the strategy is text inside a
    // JSON string.
    EXPECT_NE(printed.find("\\\"0\\\" : 1.5"), std::string::npos) << printed;
}

INSTANTIATE_TEST_SUITE_P(
    Engine, StrategyFileTexts,
    testing::Values(
        FileRow{"Empty", "", "Strategy file is empty"},
        FileRow{"Blank", " \n\t\r\n", "Strategy file is empty"},
        FileRow{"NotJson", "hello", "Strategy file, line 1, column 1: 'hello' is no number"},
        FileRow{"LiteralGluedAtTheTop", "truex", "Strategy file, line 1, column 5: text after the document"},
        FileRow{"LiteralGluedInAList", "[nullx]", "Strategy file, line 1, column 6: ',' expected"},
        FileRow{"TextAfterTheDocument", good + "\n}", "Strategy file, line 17, column 1: text after the document"},
        FileRow{"EndsInsideAString", good.substr(0, 60),
                "Strategy file, line 1, column 61: the file ends inside a string"},
        FileRow{"LineBreakInAString", "{\"actions\":{\"0\":\"a\nb\"}}",
                "Strategy file, line 1, column 20: a line break inside a string"},
        FileRow{"UnknownEscape", "{\"actions\":{\"0\":\"a\\q\"}}",
                "Strategy file, line 1, column 20: unknown escape '\\q'"},
        FileRow{"HexDigitExpected", "{\"actions\":{\"0\":\"\\u12G4\"}}",
                "Strategy file, line 1, column 22: a hexadecimal digit expected"},
        FileRow{"EndsInsideAnEscape", "{\"actions\":{\"0\":\"\\u1G\"",
                "Strategy file, line 1, column 20: the file ends inside an escape"},
        FileRow{"EndsAfterABackslash", "{\"actions\":{\"0\":\"\\",
                "Strategy file, line 1, column 19: the file ends inside a string"},
        FileRow{"EndsWhereAValueIsExpected", "{\"actions\":",
                "Strategy file, line 1, column 12: the file ends where a value is expected"},
        FileRow{"EndsWhereAColonIsExpected", "{\"actions\"",
                "Strategy file, line 1, column 11: the file ends where ':' is expected"},
        FileRow{"ColonExpected", "{\"actions\" x", "Strategy file, line 1, column 12: ':' expected"},
        FileRow{"MemberNameExpected", "{\"actions\":{]}", "Strategy file, line 1, column 13: a member name expected"},
        FileRow{"CommaExpected", "{\"actions\":{} \"regressors\":{}}", "Strategy file, line 1, column 15: ',' expected"},
        FileRow{"EndsInsideAnObject", "{\"actions\":{}",
                "Strategy file, line 1, column 14: the file ends inside an object"},
        FileRow{"EndsInsideAList", "[1,2", "Strategy file, line 1, column 5: the file ends inside a list"},
        FileRow{"ValueExpected", "[1,]", "Strategy file, line 1, column 4: a value expected"},
        FileRow{"NoNumber", "{\"actions\":{},\"regressors\":{\"(1)\":12abc}}",
                "Strategy file, line 1, column 35: '12abc' is no number"},
        FileRow{"NegativeNanIsNoNumber", "[-nan]", "Strategy file, line 1, column 2: '-nan' is no number"},
        FileRow{"DeeplyNested", std::string(1001, '['),
                "Strategy file, line 1, column 1001: nesting deeper than 1000"},
        FileRow{"NotAnObject", "[1,2]", "Strategy file, line 1, column 1: an object expected"},
        FileRow{"NoActions", "{\"regressors\":{}}", "Strategy file, line 1, column 1: member \"actions\" missing"},
        FileRow{"ActionNumberOutOfRange", "{\"actions\":{\"5\":\"a\"},\"regressors\":{}}",
                "Strategy file, line 1, column 17: \"5\" is no action number of the file"},
        FileRow{"KeyOfText", head + replaced(entry, "(1)", "(x)") + tail,
                "Strategy file, line 10, column 4: the state key \"(x)\" holds no number"},
        FileRow{"UnknownType", head + replaced(entry, "act->point->val", "state->act") + tail,
                "Strategy file, line 10, column 12: unknown regressor type \"state->act\""},
        FileRow{"MinimizeNotABit", head + replaced(entry, "\"minimize\":1", "\"minimize\":2") + tail,
                "Strategy file, line 10, column 71: \"minimize\" must be 0 or 1"},
        FileRow{"CrLfLinesCountedByLineFeeds",
                replaced(replaced(good, "\n", "\r\n"), "\"minimize\":1", "\"minimize\":2"),
                "Strategy file, line 10, column 71: \"minimize\" must be 0 or 1"},
        FileRow{"AsWritten", good, ""},
        FileRow{"CrLfLineEnds", replaced(good, "\n", "\r\n"), ""},
        FileRow{"EscapedCharacters",
                replaced(replaced(good, "\"P.S->P.A", "\"\\u0050.S-\\u003eP\\u002eA"), "\"2\":\"WAIT\"",
                         "\"2\":\"\\u0057\\u0041IT\""),
                ""}),
    velmor::test::RowName{});

}  // namespace
