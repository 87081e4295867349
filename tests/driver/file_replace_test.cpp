/*
 * Exercises replaceFileContents on real files: a callback writes the new text to a stream, and the
 * target must then hold that text and nothing else. The fixture gives a test its own folder under
 * the system's temporary directory, made before the test body and removed after it. A stray
 * temporary shows up as a second entry in that folder, so several tests count the entries as well
 * as read the target. The failure tests check that an unusable target is reported and that a
 * writer that throws leaves the old file in place.
 */
#include "driver/file_replace.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

class FileReplaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A slash left in the name would make the path below name a nested folder instead of a
        // single one.
        std::replace(name.begin(), name.end(), '/', '_');  // a row's name
        dir = fs::temp_directory_path() /
              ("velmor_replace_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" + name);
        // Clears what an interrupted run may have left under the same name, as the entry counts
        // rely on starting from an empty folder.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string read(const fs::path& p)
    {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The message must quote the path exactly as it was passed. An exception of another type is
    // not caught here, so it fails the calling test.
    static void expectRefused(const std::string& path)
    {
        try {
            replaceFileContents(path, [](std::ostream& o) { o << "new"; });
            FAIL() << "no error for " << path;
        } catch (const std::system_error& e) {
            EXPECT_NE(std::string(e.what()).find("Failed to write to file \"" + path + "\""), std::string::npos) << e.what();
        }
    }

    fs::path dir;
};

TEST_F(FileReplaceTest, ReplacesContentsAndLeavesNoTemporary)
{
    const auto target = dir / "s.txt";
    // The stream is a temporary, closed at the end of the statement, so the old text is on disk
    // before the replacement starts. Being longer than "new", it would leave a tail if the file
    // were overwritten without truncation.
    std::ofstream(target) << "old text that is longer";
    replaceFileContents(target.string(), [](std::ostream& o) { o << "new"; });
    EXPECT_EQ(read(target), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

struct SavedText {
    const char* name;
    size_t length;   ///< bytes of the new text
    bool inWorkingFolder;  ///< the target named without a folder
};
using velmor::test::PrintTo;

class FileReplaceRows : public FileReplaceTest, public ::testing::WithParamInterface<SavedText> {};

// Whatever its size and wherever its folder is named, the saved file holds
// every byte of the new text, and only it.
TEST_P(FileReplaceRows, TheSavedFileIsComplete)
{
    const SavedText& row = GetParam();
    std::string text(row.length, '\0');
    // Each block of 26 letters starts one letter further on: byte 0 is 'a', byte 26 is (182 + 1) %
    // 26 = 1, so 'b'. A block written twice or in the wrong place therefore changes the text.
    for (size_t k = 0; k < text.size(); ++k) text[k] = static_cast<char>('a' + (k * 7 + k / 26) % 26);
    const auto target = dir / "saved.json";
    std::ofstream(target) << "an old text the new one replaces";
    const fs::path before = fs::current_path();
    // The working folder belongs to the whole process. EXPECT_NO_THROW below swallows an
    // exception, so the line that restores the folder is reached either way.
    if (row.inWorkingFolder) fs::current_path(dir);
    const std::string named = row.inWorkingFolder ? "saved.json" : target.string();
    EXPECT_NO_THROW(replaceFileContents(named, [&](std::ostream& o) { o << text; }));
    fs::current_path(before);
    EXPECT_EQ(fs::file_size(target), text.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print both texts, which run to 3 MiB
    // in one row.
    EXPECT_TRUE(read(target) == text);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(FileReplace, FileReplaceRows,
                         ::testing::Values(SavedText{"Empty", 0, false}, SavedText{"Short", 100, false},
                                           SavedText{"ManyBuffers", 3u << 20, false},
                                           SavedText{"InTheWorkingFolder", 5000, true}),
                         velmor::test::RowName{});

TEST_F(FileReplaceTest, RefusedTargetsKeepWhatWasThere)
{
    expectRefused("");
    expectRefused(dir.string());
    expectRefused((dir / "missing" / "s.txt").string());
    EXPECT_TRUE(fs::is_directory(dir));
}

TEST_F(FileReplaceTest, AWriterThatThrowsLeavesTheOldFile)
{
    const auto target = dir / "s.txt";
    std::ofstream(target) << "old";
    // The exception must reach the caller with its own type, and the "half" already written must
    // not appear in the target.
    EXPECT_THROW(replaceFileContents(target.string(),
                                     [](std::ostream& o) {
                                         o << "half";
                                         throw std::runtime_error("stop");
                                     }),
                 std::runtime_error);
    EXPECT_EQ(read(target), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

}  // namespace
