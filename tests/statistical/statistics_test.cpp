// Run counts for an accuracy, Wald's sequential test, Student's t interval and the extremes of a sample.
#include "statistical/statistics.h"
#include "zones/exceptions.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// runCountForAccuracy answers this value when the count is infinite or too large for 64 bits, so
// it must stay apart from real counts.
constexpr uint64_t most = std::numeric_limits<uint64_t>::max();

// One accuracy request and the exact run count it needs; epsilon is the half-width of the interval
// and alpha its error probability.
struct RunCountRow {
    const char* name;
    double epsilon;
    double alpha;
    uint64_t runs;
};
using velmor::test::PrintTo;

class RunCount : public testing::TestWithParam<RunCountRow> {};

TEST_P(RunCount, IsTheHoeffdingBoundOverOnePointNine)
{
    // The count is ln(2 / alpha) / (2 * epsilon^2) / 1.9, rounded up. For 0.05 and 0.05 that is
    // 3.689 / 0.0095 = 388.3, hence 389; for epsilon 0.01 it is 9707.6, hence 9708. With epsilon
    // 1e-10 it is about 9.7e19, past the 1.8e19 that 64 bits hold.
    EXPECT_EQ(runCountForAccuracy(GetParam().epsilon, GetParam().alpha), GetParam().runs);
}

INSTANTIATE_TEST_SUITE_P(Accuracies, RunCount,
                         testing::Values(RunCountRow{"default_options", 0.05, 0.05, 389},
                                         RunCountRow{"fine_epsilon", 0.01, 0.05, 9708},
                                         RunCountRow{"epsilon_zero_saturates", 0, 0.05, most},
                                         RunCountRow{"alpha_zero_saturates", 0.05, 0, most},
                                         RunCountRow{"both_zero_saturate", 0, 0, most},
                                         RunCountRow{"beyond_64_bits_saturates", 1e-10, 0.05, most}),
                         velmor::test::RowName{});

TEST(RunCount, CountsAbove2To63ConvertExactly)
{
    // About 1.0e19 runs: above 2^63, below 2^64.
    const double epsilon = std::sqrt(std::log(40.0) / 3.8e19);
    // Epsilon is the run count formula solved for 1e19 runs. A conversion by way of a signed
    // 64-bit integer would break here, since the count lies above 2^63.
    const uint64_t runs = runCountForAccuracy(epsilon, 0.05);
    EXPECT_GT(runs, uint64_t{1} << 63);
    EXPECT_NE(runs, most);
    // Neighbouring doubles are 2048 apart at this size and epsilon is itself rounded, so the test
    // allows a margin instead of asking for an exact count.
    EXPECT_NEAR(static_cast<double>(runs), 1e19, 1e6);
}

struct TIntervalRow {
    const char* name;
    std::vector<double> values;
    double alpha;
    ConfidenceInterval expected;
};

class StudentT : public testing::TestWithParam<TIntervalRow> {};

TEST_P(StudentT, IntervalOfTheMean)
{
    const TIntervalRow& row = GetParam();
    const ConfidenceInterval ci = studentTInterval(row.values, row.alpha);
    EXPECT_NEAR(ci.lower, row.expected.lower, 1e-12);
    EXPECT_NEAR(ci.upper, row.expected.upper, 1e-12);
    EXPECT_DOUBLE_EQ(ci.estimate, row.expected.estimate);
    // The alpha reported is compared exactly because it is not always the one asked for: a single
    // value comes back with alpha 1.
    EXPECT_EQ(ci.alpha, row.expected.alpha);
}

// Two degrees of freedom: the 0.975 quantile is 4.302652729749461 in closed form.
constexpr double halfWidth = 4.302652729749461 * 0.5773502691896258;

// For 1, 2, 3 the mean is 2 and the sample variance (1 + 0 + 1) / 2 = 1, so the standard error is
// 1 / sqrt(3) = 0.577. Times the quantile 4.303 this gives a half-width of 2.484 and the interval
// from -0.484 to 4.484.
INSTANTIATE_TEST_SUITE_P(
    Samples, StudentT,
    testing::Values(TIntervalRow{"three_values", {1, 2, 3}, 0.05, {2 - halfWidth, 2 + halfWidth, 2, 0.05}},
                    TIntervalRow{"one_value_is_certain", {5}, 0.05, {5, 5, 5, 1}},
                    TIntervalRow{"alpha_one_has_no_width", {1, 2, 3}, 1, {2, 2, 2, 1}},
                    // No finite quantile: the point estimate, without an interval.
                    TIntervalRow{"alpha_zero_gives_the_point", {1, 2, 3}, 0, {2, 2, 2, 0}},
                    TIntervalRow{"alpha_above_one_gives_the_point", {1, 2, 3}, 1.5, {2, 2, 2, 1.5}}),
    velmor::test::RowName{});

TEST(StudentT, NoValuesIsALogicError)
{
    try {
        studentTInterval({}, 0.05);
        FAIL() << "accepted";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "no samples for Student's t-test");
    }
}

TEST(SampleExtremes, FirstOfEqualsAndInfinityForNone)
{
    EXPECT_EQ(sampleMin({3, -1, 7, -1}), -1);
    EXPECT_EQ(sampleMax({3, -1, 7, -1}), 7);
    EXPECT_EQ(sampleMin({}), std::numeric_limits<double>::infinity());
    // The maximum of no values is positive infinity too, not negative infinity, so a caller cannot
    // tell the two empty answers apart by sign.
    EXPECT_EQ(sampleMax({}), std::numeric_limits<double>::infinity());
    // A later NaN compares false and is passed over.
    EXPECT_EQ(sampleMax({1, NAN, 2}), 2);
}

}  // namespace

namespace {

// Wald's test decides once the log-likelihood ratio passes a line: with every
// run alike, after ceil(line / step) runs.
struct WaldRow {
    const char* name;
    // p0 is the upper and p1 the lower probability; alpha and beta are the error bounds that place
    // the two lines.
    double p0, p1, alpha, beta;
    bool success;      ///< the outcome of every run
    int runsToDecide;  ///< closed form: ceil(line / step)
    bool accepts;      ///< "p >= p0" accepted, else "p <= p1"
};
using velmor::test::PrintTo;

class Wald : public testing::TestWithParam<WaldRow> {};

TEST_P(Wald, DecidesAfterTheClosedFormRunCount)
{
    const WaldRow& row = GetParam();
    const WaldTest test(row.p0, row.p1, row.alpha, row.beta);
    double llr = 0;
    int runs = 0;
    // The ratio starts at 0, between a negative accept line and a positive reject line. The cap of
    // 1000 ends the loop if the steps never reach a line, and the run count below then fails.
    while (test.accept < llr && llr < test.reject && runs < 1000) {
        // A success adds ln(p1 / p0), which is negative, and a failure adds ln((1 - p1) / (1 -
        // p0)), which is positive. With 0.6 and 0.4 a success adds -0.405: five of them reach
        // -2.03, short of the accept line at -2.20, and the sixth reaches -2.43.
        llr += test.step(row.success);
        ++runs;
    }
    EXPECT_EQ(runs, row.runsToDecide);
    EXPECT_EQ(llr <= test.accept, row.accepts);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Wald,
    testing::Values(
        // ln(0.1 / 0.9) / ln(0.4 / 0.6) = 5.42
        WaldRow{"successes_accept_the_upper_hypothesis", 0.6, 0.4, 0.1, 0.1, true, 6, true},
        WaldRow{"failures_accept_the_lower_hypothesis", 0.6, 0.4, 0.1, 0.1, false, 6, false},
        // ln(0.05 / 0.95) / ln(0.9 / 0.95) = 54.46
        WaldRow{"a_narrow_band_needs_many_successes", 0.95, 0.9, 0.05, 0.05, true, 55, true},
        // ln(0.95 / 0.05) / ln(0.1 / 0.05) = 4.25
        WaldRow{"a_narrow_band_rejects_on_few_failures", 0.95, 0.9, 0.05, 0.05, false, 5, false},
        // ln(0.2 / 0.9) / ln(0.4 / 0.6) = 3.71: a larger beta moves the accept line in
        WaldRow{"a_larger_beta_accepts_sooner", 0.6, 0.4, 0.1, 0.2, true, 4, true}),
    velmor::test::RowName{});

// A pair of probabilities the constructor must refuse. The message calls p0 theta+delta and p1
// theta-delta.
struct WaldRefusalRow {
    const char* name;
    double p0, p1;
    const char* message;
};

class WaldRefusal : public testing::TestWithParam<WaldRefusalRow> {};

TEST_P(WaldRefusal, NamesTheBadProbability)
{
    const WaldRefusalRow& row = GetParam();
    try {
        // The object is dropped at once, as only the constructor's check matters; alpha and beta
        // are valid, so the refusal can come only from p0 or p1.
        WaldTest(row.p0, row.p1, 0.05, 0.05);
        FAIL() << "accepted";
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(), row.message);
    }
}

// The limits themselves are refused, p0 at 1 and p1 at 0, since a step would then take the
// logarithm of zero or divide by zero. With both out of range p0 is reported, so it must be
// checked first.
INSTANTIATE_TEST_SUITE_P(Bounds, WaldRefusal,
                         testing::Values(WaldRefusalRow{"p0_at_one", 1, 0.9, "Invalid theta+delta = 1"},
                                         WaldRefusalRow{"p0_negative", -0.1, 0.5, "Invalid theta+delta = -0.1"},
                                         WaldRefusalRow{"p1_at_zero", 0.1, 0, "Invalid theta-delta = 0"},
                                         WaldRefusalRow{"both_bad_names_p0_first", 1.5, -1,
                                                        "Invalid theta+delta = 1.5"}),
                         velmor::test::RowName{});

}  // namespace
