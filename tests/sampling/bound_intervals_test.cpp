/*
 * Checks the text printed for raw, integer and confidence intervals and for an expression, and how
 * setSingleInterval replaces a list. The printers write to a stream they are given, so most tests
 * collect the output in a string stream; the failure line is also checked against the captured
 * standard streams.
 */
#include "sampling/bound_intervals.h"
#include "model/document/expression.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace {
template <typename F>
std::string text(F print)
{
    std::ostringstream out;
    print(out);
    return out.str();
}
}  // namespace

TEST(BoundIntervals, RawIntervalsPrintWithStrictnessAndInfinity)
{
    // A raw end is twice its value, with the low bit set when the end is included: 7 is 3
    // included, 6 is 3 excluded. So {11, 11} is the single point 5. The negative row multiplies by
    // 2 because shifting a negative number left is undefined before C++20.
    struct row { RawInterval interval; const char* text; };
    const row rows[] = {
        {{(3 << 1) | 1, (7 << 1) | 0}, "[3,7)"},
        {{(3 << 1) | 0, 0x7FFFFFFE}, "(3,∞)"},
        {{11, 11}, "5"},
        {{(-2 * 2) | 1, (4 << 1) | 1}, "[-2,4]"},
        {{(0 << 1) | 0, (1 << 1) | 0}, "(0,1)"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(text([&](std::ostream& o) { printRawInterval(o, r.interval); }), r.text);
    std::vector<RawInterval> list{rows[0].interval, {(9 << 1) | 1, 0x7FFFFFFE}};
    EXPECT_EQ(text([&](std::ostream& o) { printRawIntervals(o, list); }), "[3,7),[9,∞)");
}

TEST(BoundIntervals, IntIntervalListsAndSingleIntervals)
{
    std::vector<IntInterval> list{{2, 2}, {4, 9}};
    EXPECT_EQ(text([&](std::ostream& o) { printIntIntervals(o, list); }), "2,[4,9]");
    EXPECT_EQ(text([&](std::ostream& o) { printIntIntervals(o, {}); }), "");
    EXPECT_EQ(text([&](std::ostream& o) { printIntInterval(o, {-3, -1}); }), "[-3,-1]");

    // A lower end above the upper one empties the list and stores no reversed interval.
    setSingleInterval(list, 5, 4);
    EXPECT_TRUE(list.empty());
    setSingleInterval(list, 4, 4);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].lower, 4);
    std::vector<RawInterval> raw{{1, 3}, {5, 7}};
    // Raw ends are stored as given, without doubling, so the extreme values fit. The minimum is a
    // subtraction because the literal 2147483648 does not fit an int.
    setSingleInterval(raw, -2147483647 - 1, 2147483647);
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].upper, 2147483647);
}

TEST(BoundIntervals, TestFailureLineGoesToItsOwnStreamNotStandardOutput)
{
    ConfidenceInterval ci{0.25, 0.5, 0.4, 0.05};
    std::ostringstream err;
    testing::internal::CaptureStdout();
    printTestFailure(ci, 0.75, err);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(err.str(), " -- Test failed: expected 0.75, got [0.25,0.5] (95% CI).\n");

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Without a stream argument the line goes to standard error.
    printTestFailure({0.5, 0.5, 0.5, 0.1}, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), " -- Test failed: expected 1, got ≈ 0.5.\n");
}

TEST(BoundIntervals, ExpressionsPrintAsModelText)
{
    auto e = ZOLT::expression_t::createConstant(42);
    EXPECT_EQ(text([&](std::ostream& o) { printExpression(o, e); }), "42");
}
