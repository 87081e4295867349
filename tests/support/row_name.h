#pragma once
// Names for the rows of parameterised tests. gtest lists a row as
// Prefix/Suite.Test/RowName, and a failing row prints its name, not its bytes:
//
//   struct Row { const char* name; int input; int expected; };
//   using velmor::test::PrintTo;  // beside Row, so gtest finds it
//   INSTANTIATE_TEST_SUITE_P(Rows, Suite, ValuesIn(rows), velmor::test::RowName{});
//
// Rows keyed by a text of their own are named by it:
// velmor::test::RowNameBy{&Row::text}, or RowWordsBy for command lines. Two
// rows of one instantiation whose texts give the same name are told apart by
// a number (x_2, x_3, ...), since gtest refuses duplicate names.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace velmor::test {

/// `text` as a test name: letters, digits and underscores kept, operators
/// spelt as words ("x <= 5" gives x_le_5), every other run of characters one
/// underscore, none leading or trailing. "empty" for a text without any of them.
std::string gtest_name(std::string_view text);

/// The letters, digits and underscores of `text`, every other run of characters
/// one underscore: "--search-order 2" gives search_order_2. "empty" when none.
std::string gtest_words(std::string_view text);

/// `name`, or `name` with "_2", "_3" ... appended when an earlier row of the
/// same instantiation took it. `index` is the row's index: 0 starts a new
/// instantiation (gtest names the rows of one instantiation in order).
std::string unique_row_name(std::string name, std::size_t index);

/// A row with a `name` member that reads as text.
template <class Row>
concept named_row = requires(const Row& row) { std::string_view{row.name}; };

/// Prints a named row as its name (found by gtest through the using-declaration
/// beside the row type).
template <named_row Row>
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

/// Name generator (the fourth argument of INSTANTIATE_TEST_SUITE_P) naming each
/// row by its `name` member.
struct RowName {
    template <named_row Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const
    {
        return unique_row_name(gtest_name(info.param.name), info.index);
    }
};

/// Name generator naming each row by `name_of(row)`: a member pointer to a text
/// field, or a callable giving text.
template <class F>
struct RowNameBy {
    F name_of;

    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const
    {
        return unique_row_name(gtest_name(std::invoke(name_of, info.param)), info.index);
    }
};
template <class F>
RowNameBy(F) -> RowNameBy<F>;

/// Name generator naming each row by the words of one of its text fields
/// (gtest_words), for rows keyed by command-line options: RowWordsBy{&Row::options}.
template <class Row, class Text>
struct RowWordsBy {
    Text Row::*field;

    std::string operator()(const ::testing::TestParamInfo<Row>& info) const
    {
        return unique_row_name(gtest_words(info.param.*field), info.index);
    }
};

}  // namespace velmor::test
