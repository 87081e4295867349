// saveStrategy and loadStrategy through the engine binary: the saved bytes are
// the printed strategy, failed saves leave what was there, and the checks of a
// load come in their order.

#include "e2e_session.h"
#include "engine_process.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <unistd.h>

using velmor::test::e2e_session;
using velmor::test::answer_status;
using velmor::test::answer_message;
using velmor::test::json_quote;

namespace {

namespace fs = std::filesystem;

/// The text of a JSON string body (escapes as our writer makes them).
std::string unescaped(const std::string& body)
{
    std::string out;
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\' || i + 1 == body.size()) {
            out += body[i];
            continue;
        }
        const char c = body[++i];
        switch (c) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u':
            out += static_cast<char>(std::stoi(body.substr(i + 1, 4), nullptr, 16));
            i += 4;
            break;
        default: out += c; break;
        }
    }
    return out;
}

/// The text getStrategyJson answers for the strategy.
std::string printed(e2e_session& session, const char* name)
{
    const std::string a = session.ask("getStrategyJson", json_quote(name));
    const std::string head = R"({"res":"ok","info":")";
    EXPECT_EQ(a.rfind(head, 0), 0u) << a;
    if (a.size() < head.size() + 2) return {};
    return unescaped(a.substr(head.size(), a.size() - head.size() - 2));
}

std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// A directory of its own for each test, removed afterwards.
class StrategyFiles : public testing::Test {
protected:
    void SetUp() override
    {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / ("velmor-strategy-files-" + std::to_string(::getpid()) + "-" + test->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string save(e2e_session& session, const fs::path& file, const char* name = "S")
    {
        return session.ask("modelCheck", json_quote("saveStrategy(\"" + file.string() + "\", " + name + ")"));
    }

    fs::path dir;
};

TEST_F(StrategyFiles, TheSavedFileIsThePrintedStrategyByteForByte)
{
    e2e_session session("game_single_move.xml");
    ASSERT_EQ(answer_status(session.ask("modelCheck", R"("strategy S = control: A<> P.G")")), "T");
    const std::string a = save(session, dir / "s.txt");
    EXPECT_EQ(answer_status(a), "T") << a;
    const std::string text = contents(dir / "s.txt");
    EXPECT_EQ(text, printed(session, "S"));
    EXPECT_EQ(text.rfind("Initial state:\n", 0), 0u) << text;
    // Saving again, over the file and beside it, gives the same text.
    EXPECT_EQ(answer_status(save(session, dir / "s.txt")), "T");
    EXPECT_EQ(answer_status(save(session, dir / "again.txt")), "T");
    EXPECT_EQ(contents(dir / "s.txt"), text);
    EXPECT_EQ(contents(dir / "again.txt"), text);
    // Nothing else is left in the directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(StrategyFiles, ACooperativeStrategySavesTheSameTextTwice)
{
    e2e_session session("game_cooperative.xml");
    ASSERT_EQ(answer_status(session.ask("modelCheck", R"("strategy S = E<> control: A<> P.G")")), "T");
    ASSERT_EQ(answer_status(save(session, dir / "first.txt")), "T");
    ASSERT_EQ(answer_status(save(session, dir / "second.txt")), "T");
    const std::string text = contents(dir / "first.txt");
    EXPECT_NE(text.find("Cooperative strategy:"), std::string::npos) << text;
    EXPECT_EQ(contents(dir / "second.txt"), text);
    EXPECT_EQ(text, printed(session, "S"));
}

struct FailedSaveRow {
    const char* name;
    const char* target;   // relative to the test's directory
    const char* blocker;  // a directory made beforehand ("" for none; "%tmp" the engine's temporary)
    const char* reason;   // the system's text after the message
};

class FailedSave : public StrategyFiles, public testing::WithParamInterface<FailedSaveRow> {};

TEST_P(FailedSave, AnswersTheErrorAndLeavesWhatWasThere)
{
    const FailedSaveRow& row = GetParam();
    e2e_session session("game_single_move.xml");
    ASSERT_EQ(answer_status(session.ask("modelCheck", R"("strategy S = control: A<> P.G")")), "T");
    const fs::path target = dir / row.target;
    {
        std::ofstream old(dir / "old.txt");
        old << "kept\n";
    }
    if (std::string(row.blocker) == "%tmp") {
        // The target exists; the temporary the engine would write is a directory.
        std::ofstream(target) << "kept\n";
        fs::create_directory(target.string() + ".tmp" + std::to_string(session.engine().pid()));
    } else if (*row.blocker != '\0') {
        fs::create_directory(dir / row.blocker);
    }
    const std::string a = save(session, target);
    EXPECT_EQ(answer_status(a), "E") << a;
    EXPECT_EQ(answer_message(a), R"(Failed to write to file \")" + target.string() + R"(\": )" + row.reason) << a;
    EXPECT_EQ(contents(dir / "old.txt"), "kept\n");
    if (fs::is_regular_file(target)) {
        EXPECT_EQ(contents(target), "kept\n");
    }
    // The strategy is still there to be saved.
    EXPECT_EQ(answer_status(save(session, dir / "new.txt")), "T");
    EXPECT_EQ(contents(dir / "new.txt"), printed(session, "S"));
}

INSTANTIATE_TEST_SUITE_P(
    Targets, FailedSave,
    testing::Values(FailedSaveRow{"MissingDirectory", "missing/s.txt", "", "No such file or directory"},
                    FailedSaveRow{"ADirectory", "sub", "sub", "Is a directory"},
                    FailedSaveRow{"TemporaryCannotBeMade", "old.txt", "%tmp", "Is a directory"}),
    velmor::test::RowName{});

TEST_F(StrategyFiles, AStrategyNotHeldIsNotSaved)
{
    e2e_session session("game_spoiled.xml");
    // A lost game keeps no strategy under its name.
    ASSERT_EQ(answer_status(session.ask("modelCheck", R"("strategy S = control: A<> P.G")")), "F");
    const std::string a = save(session, dir / "s.txt");
    EXPECT_EQ(answer_status(a), "E") << a;
    EXPECT_EQ(answer_message(a), "Strategy 'S' does not exist") << a;
    EXPECT_FALSE(fs::exists(dir / "s.txt"));
}

struct LoadRow {
    const char* name;
    bool exists;           // the file is there
    const char* features;  // between "loadStrategy" and the file name
    const char* message;   // %f: the file's path
};

class Load : public StrategyFiles, public testing::WithParamInterface<LoadRow> {};

TEST_P(Load, ChecksTheFileFirstThenTheFeatures)
{
    const LoadRow& row = GetParam();
    e2e_session session("game_single_move.xml");
    const fs::path file = dir / "strategy.json";
    if (row.exists) std::ofstream(file) << "{}\n";
    const std::string a =
        session.ask("modelCheck", json_quote(std::string("strategy L = loadStrategy ") + row.features + " (\"" +
                                         file.string() + "\")"));
    EXPECT_EQ(answer_status(a), "E") << a;
    EXPECT_EQ(answer_message(a), std::regex_replace(row.message, std::regex("%f"), file.string())) << a;
    EXPECT_EQ(session.ask("getStrategyJson", R"("L")"), R"({"res":"err","info":"No such strategy"})");
}

INSTANTIATE_TEST_SUITE_P(
    Checks, Load,
    testing::Values(LoadRow{"MissingFile", false, "{} -> {}", R"(Failed to open file \"%f\": No such file or directory)"},
                    LoadRow{"MissingFileWithoutFeatures", false, "",
                            R"(Failed to open file \"%f\": No such file or directory)"},
                    LoadRow{"WithoutFeatures", true, "", "Current implementation of strategy load expects a feature-mapping"}),
    velmor::test::RowName{});

}  // namespace
