#include "driver/file_replace.h"

#include <gtest/gtest.h>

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
        dir = fs::temp_directory_path() / ("velmor_replace_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                           "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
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
    std::ofstream(target) << "old text that is longer";
    replaceFileContents(target.string(), [](std::ostream& o) { o << "new"; });
    EXPECT_EQ(read(target), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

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
