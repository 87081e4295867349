// The Clopper-Pearson interval of a proportion and the two printed forms of an
// interval, against closed forms (k = 0: upper = 1 - (alpha/2)^(1/n)) and
// high-precision quantiles of the beta distribution.
#include "sampling/confidence_interval.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct ProportionRow {
    const char* name;
    uint64_t trials;
    uint64_t successes;
    double alpha;
    // In the order lower, upper, estimate, alpha, as in the braced intervals further down.
    ConfidenceInterval expected;
};
using velmor::test::PrintTo;

class ClopperPearson : public testing::TestWithParam<ProportionRow> {};

TEST_P(ClopperPearson, BoundsTheProportion)
{
    const ProportionRow& row = GetParam();
    // Three arguments compute the interval, whereas four braced values set its fields directly.
    const ConfidenceInterval ci(row.trials, row.successes, row.alpha);
    EXPECT_NEAR(ci.lower, row.expected.lower, 1e-12);
    EXPECT_NEAR(ci.upper, row.expected.upper, 1e-12);
    EXPECT_DOUBLE_EQ(ci.estimate, row.expected.estimate);
    // Compared with the expected alpha and not with the input, because they can differ: without
    // trials, 0.05 becomes 1, meaning no confidence in the range [0,1].
    EXPECT_EQ(ci.alpha, row.expected.alpha);
}

// Swapping successes and failures mirrors the interval: the lower end for 100 of 100 is 1 -
// 0.0362167 = 0.9637833, and the two ends for 5 of 10 add up to 1.
INSTANTIATE_TEST_SUITE_P(
    Counts, ClopperPearson,
    testing::Values(ProportionRow{"no_success", 100, 0, 0.05, {0, 0.03621669264517646, 0, 0.05}},
                    ProportionRow{"all_successes", 100, 100, 0.05, {0.9637833073548235, 1, 1, 0.05}},
                    ProportionRow{"half", 10, 5, 0.05, {0.187086028447398534, 0.812913971552601428, 0.5, 0.05}},
                    ProportionRow{"three_in_ten", 10, 3, 0.05, {0.0667395111777344685, 0.652452850059997241, 0.3, 0.05}},
                    ProportionRow{"no_trials_no_confidence", 0, 0, 0.05, {0, 1, 0.5, 1}},
                    // alpha 0: the whole range, only the estimate says something.
                    ProportionRow{"alpha_zero", 10, 3, 0, {0, 1, 0.3, 0}}),
    velmor::test::RowName{});

TEST(ClopperPearson, MoreSuccessesThanTrialsIsALogicError)
{
    try {
        ConfidenceInterval(3, 5, 0.05);
        // FAIL returns from the test and does not throw by default, so the catch sees only what
        // the constructor threw.
        FAIL() << "accepted";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Number of successes is larger than trials");
    }
}

struct PrintRow {
    const char* name;
    ConfidenceInterval interval;
    const char* intervalText;
    const char* estimateText;
};

class IntervalText : public testing::TestWithParam<PrintRow> {};

TEST_P(IntervalText, PrintsBothForms)
{
    EXPECT_EQ(intervalToString(GetParam().interval), GetParam().intervalText);
    EXPECT_EQ(estimateToString(GetParam().interval), GetParam().estimateText);
}

// The estimate form normally shows the middle of the interval and not the estimate: [0.2,0.4]
// gives 0.3 ± 0.1 although the estimate is 0.25. An estimate of 0 or 1 leaves a single bound, the
// upper or the lower end. With equal ends the interval form shows the end, 0.25, and the estimate
// form the estimate, 0.3.
INSTANTIATE_TEST_SUITE_P(
    Forms, IntervalText,
    testing::Values(PrintRow{"midpoint_and_half_width", {0.2, 0.4, 0.25, 0.05}, "[0.2,0.4] (95% CI)", "0.3 ± 0.1 (95% CI)"},
                    PrintRow{"estimate_zero_gives_upper_end", {0, 0.0362167, 0, 0.05}, "[0,0.0362167] (95% CI)",
                             "≤ 0.0362167 (95% CI)"},
                    PrintRow{"estimate_one_gives_lower_end", {0.963783, 1, 1, 0.01}, "[0.963783,1] (99% CI)",
                             "≥ 0.963783 (99% CI)"},
                    PrintRow{"equal_ends_have_no_level", {0.3, 0.3, 0.3, 0.05}, "≈ 0.3", "≈ 0.3"},
                    PrintRow{"equal_ends_show_estimate", {0.25, 0.25, 0.3, 0.05}, "≈ 0.25", "≈ 0.3"},
                    PrintRow{"nothing_known", {0, 1, 0.5, 1}, "[0,1] (0% CI)", "0.5 ± 0.5 (0% CI)"}),
    velmor::test::RowName{});

TEST(IntervalText, PrintersUseTheGivenStreamFormat)
{
    std::ostringstream out;
    // The caller's precision applies to the printed numbers: the middle 0.223456 becomes 0.22. The
    // string forms above show up to six digits, as in 0.0362167.
    out.precision(2);
    printEstimate(out, {0.123456, 0.323456, 0.2, 0.05});
    EXPECT_EQ(out.str(), "0.22 ± 0.1 (95% CI)");
}

}  // namespace
