#include "model/document/library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <utility>

TEST(Library, OpensLooksUpAndMovesOwnership)
{
    library_t lib{"libm.so.6"};
    EXPECT_FALSE(lib.empty());
    EXPECT_NE(lib.lookup("cos"), nullptr);
    EXPECT_THROW(lib.lookup("no_such_symbol_anywhere"), std::runtime_error);

    library_t moved{std::move(lib)};
    EXPECT_TRUE(lib.empty());
    EXPECT_FALSE(moved.empty());
    EXPECT_NE(moved.lookup("sin"), nullptr);
    EXPECT_THROW(lib.lookup("sin"), std::runtime_error);

    library_t assigned;
    assigned = std::move(moved);
    EXPECT_TRUE(moved.empty());
    EXPECT_NE(assigned.lookup("sin"), nullptr);
}

TEST(Library, MissingLibraryReportsTheLoadersMessage)
{
    try {
        library_t lib{"/nonexistent/libnothing"};
        FAIL();
    } catch (const std::runtime_error& e) {
        // The second attempt, with ".dylib", gives the message.
        EXPECT_NE(std::string{e.what()}.find("libnothing.dylib"), std::string::npos) << e.what();
    }
    try {
        library_t lib{"/nonexistent/libnothing.so"};
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string{e.what()}.find("so.so"), std::string::npos) << e.what();
    }
}

namespace {

/// Whether `name` is loaded in this process, without loading it.
bool isLoaded(const char* name)
{
    void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
    if (handle != nullptr)
        dlclose(handle);  // the probe took a reference of its own
    return handle != nullptr;
}

}  // namespace

TEST(Library, StaysOpenWhileAShareLives)
{
    // zlib is linked into nothing of this test, so only our shares hold it.
    const char* const name = "libz.so.1";
    if (isLoaded(name))
        GTEST_SKIP() << name << " is already loaded by this process";

    library_t kept;
    {
        library_t loaded{name};
        kept = loaded.share();
        EXPECT_EQ(kept.useCount(), 2);
    }
    // The original went; code bound through the share may still call in.
    EXPECT_TRUE(isLoaded(name));
    EXPECT_EQ(kept.useCount(), 1);
    using version_t = const char* (*)();
    auto version = reinterpret_cast<version_t>(kept.lookup("zlibVersion"));
    EXPECT_EQ(std::strncmp(version(), "1.", 2), 0);

    library_t moved{std::move(kept)};
    EXPECT_TRUE(kept.empty());
    EXPECT_TRUE(kept.share().empty());
    EXPECT_TRUE(isLoaded(name));
    moved = library_t{};
    EXPECT_FALSE(isLoaded(name));
}
