// Learned strategies saved into files and loaded back through the engine
// binary: the loaded strategy writes the same document, steers simulation
// as the learned one did, and files that do not fit the model or are not
// whole documents fail the load with a message.

#include "e2e_session.h"
#include "engine_process.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using velmor::test::e2e_session;
using velmor::test::json_quote;
using velmor::test::read_file;
using velmor::test::value_of;

namespace {

// Drives a real engine session per test: learn strategy S, write it to a file, load that file as
// L, then compare the engine's answers for the two. The fixture supplies a private directory plus
// the learn and load steps, and the parameterised tests reuse both on damaged copies of a good
// file. Within a session the order is fixed, since S must be learned before it can be saved and
// the file must exist before L is loaded.
const auto field = &velmor::test::string_field;

// Collects each edge id in the answer, in order and followed by a space: {"eid":0,"x":1} gives "0
// ". The 6 is the length of "eid": with its quotes and colon, and an answer without ids gives an
// empty string.
std::string edgeIds(const std::string& answer)
{
    std::string out;
    for (size_t at = answer.find("\"eid\":"); at != std::string::npos; at = answer.find("\"eid\":", at + 1))
        out += answer.substr(at + 6, answer.find_first_of(",}", at) - at - 6) + " ";
    return out;
}

class LearnedFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("velmor-learned-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A parameterised test has a slash in its name, so dir can be more than one level deep and
        // its parents must be created too.
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    /// Learns S on the route race from a fixed seed.
    static void learn(e2e_session& session)
    {
        // The options go first because the query below learns with whatever seed and run counts
        // are set by then. A failed assertion here returns only from learn, not from the calling
        // test.
        session.ask("setOptions",
                    json_quote("--seed 5 --learning-method 4 --max-iterations 3 --total-runs 50 --good-runs 20"));
        ASSERT_EQ(field(session.ask("modelCheck", json_quote("strategy S = minE(x)[<=10] {} -> {} : <> P.G")),
                        "status"),
                  "T");
    }
    // Returns the raw answer unchecked, since some tests expect the load to succeed and others
    // expect an error.
    static std::string load(e2e_session& session, const fs::path& file)
    {
        return session.ask("modelCheck",
                           json_quote("strategy L = loadStrategy {} -> {} (\"" + file.string() + "\")"));
    }

    fs::path dir;
};

TEST_F(LearnedFiles, SaveAndLoadRoundTrip)
{
    e2e_session session("learn_race.xml");
    learn(session);
    const fs::path file = dir / "s.json";
    const std::string saved = session.ask("modelCheck", json_quote("saveStrategy(\"" + file.string() + "\", S)"));
    ASSERT_EQ(field(saved, "status"), "T") << saved;
    const std::string learned = session.ask("getStrategyJson", "\"S\"");
    EXPECT_EQ(learned, "{\"res\":\"ok\",\"info\":" + json_quote(read_file(file.string())) + "}");
    const std::string loaded = load(session, file);
    ASSERT_EQ(field(loaded, "status"), "T") << loaded;
    EXPECT_EQ(session.ask("getStrategyJson", "\"L\""), learned);
    // The loaded strategy steers simulation as the learned one does.
    const std::string state = value_of(session.ask("concreteGetInitial"), "info");
    const std::string random = R"({"state":)" + state + R"(,"semantics":0,"horizon":100})";
    EXPECT_EQ(session.ask("setStrategy", "\"L\""), R"({"res":"ok","info":""})");
    // Comparing with exactly "0 " also rejects an answer that names a second edge, not just one
    // that starts with another.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(edgeIds(session.ask("concreteGetRandom", random)), "0 ");
}

TEST_F(LearnedFiles, SavingWhereNoFileCanBeIsAnError)
{
    e2e_session session("learn_race.xml");
    learn(session);
    const fs::path file = dir / "missing" / "s.json";
    const std::string saved = session.ask("modelCheck", json_quote("saveStrategy(\"" + file.string() + "\", S)"));
    EXPECT_EQ(field(saved, "status"), "E") << saved;
    EXPECT_FALSE(fs::exists(file));
}

// The message is searched for in the raw JSON answer, so quotes inside it must be written in their
// escaped form.
struct FileRow {
    const char* name;
    std::string (*text)(const std::string& saved);
    const char* message;  ///< a part of the error's message
};
using velmor::test::PrintTo;

// Takes only the parameter interface, because LearnedFiles already derives from Test and
// TestWithParam would bring in a second Test base.
class BadFiles : public LearnedFiles, public ::testing::WithParamInterface<FileRow> {};

TEST_P(BadFiles, FailTheLoadWithAMessage)
{
    e2e_session session("learn_race.xml");
    learn(session);
    const fs::path good = dir / "good.json";
    session.ask("modelCheck", json_quote("saveStrategy(\"" + good.string() + "\", S)"));
    const fs::path file = dir / "bad.json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the engine reads it.
    std::ofstream(file, std::ios::binary) << GetParam().text(read_file(good.string()));
    const std::string answer = load(session, file);
    EXPECT_EQ(field(answer, "status"), "E") << answer;
    EXPECT_NE(answer.find(GetParam().message), std::string::npos) << answer;
    EXPECT_EQ(session.ask("getStrategyJson", "\"L\""), R"({"res":"err","info":"No such strategy"})");
    // What was loaded before is still there.
    EXPECT_NE(session.ask("getStrategyJson", "\"S\"").find("WAIT"), std::string::npos);
}

// The replacing rows rely on the text the engine saves: if the pattern were absent, the file would
// stay good and the load would not fail. AnotherModel expects the message to name P.S->P.A, the
// edge taken out, rather than the P.S->P.C put in its place.
INSTANTIATE_TEST_SUITE_P(
    LearnedFiles, BadFiles,
    ::testing::Values(
        FileRow{"Truncated", [](const std::string& s) { return s.substr(0, s.size() / 2); }, "Strategy file, line"},
        FileRow{"DeeplyNested", [](const std::string&) { return std::string(5000, '['); }, "nesting deeper than"},
        FileRow{"NoWait",
                [](const std::string& s) { return std::regex_replace(s, std::regex("\"WAIT\""), "\"HOLD\""); },
                "no \\\"WAIT\\\" action"},
        FileRow{"AnotherModel",
                [](const std::string& s) { return std::regex_replace(s, std::regex("P\\.S->P\\.A"), "P.S->P.C"); },
                "Could not match \\\"P.S->P.A"}),
    velmor::test::RowName{});

}  // namespace
