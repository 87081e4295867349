#include "model/document/library.h"

#include <gtest/gtest.h>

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
        // The second attempt, with the suffix, gives the message.
        EXPECT_NE(std::string{e.what()}.find("libnothing.so"), std::string::npos) << e.what();
    }
    try {
        library_t lib{"/nonexistent/libnothing.so"};
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string{e.what()}.find("so.so"), std::string::npos) << e.what();
    }
}
