// When runs take their transitions: step bounds over guards that are stepped
// through time, delays drawn again when another process writes what a
// location's invariant or guards read, and guards over values that hold
// still between transitions opening at their exact time. Each estimate is
// checked against its value worked out by hand (in the model's comment),
// from several seeds.

#include "concrete/trace_generator.h"

#include "row_name.h"
#include "smc_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace smc_test;

namespace {

constexpr uint32_t seeds[] = {3, 7, 11};

struct EstimateRow {
    const char* name;
    const char* model;
    const char* query;
    double value;  // known exactly
};
using velmor::test::PrintTo;

class KnownValue : public testing::TestWithParam<EstimateRow> {};

TEST_P(KnownValue, IntervalHoldsItFromEverySeed)
{
    const EstimateRow& row = GetParam();
    SmcModel m(row.model);
    for (const uint32_t seed : seeds) {
        auto job = m.check(row.query, seed);
        ASSERT_EQ(job->status, ZOLT::SATISFIED) << "seed " << seed << ": " << m.checker->message();
        // A 95% interval misses one time in twenty; half as wide again on
        // each side it misses about one in three hundred, while the old
        // rules stay many widths away.
        const ConfidenceInterval& ci = job->interval;
        const double slack = (ci.upper - ci.lower) / 4.0;
        EXPECT_LE(ci.lower - slack, row.value) << "seed " << seed << ": " << m.checker->message();
        EXPECT_GE(ci.upper + slack, row.value) << "seed " << seed << ": " << m.checker->message();
    }
}

const double ln2 = std::log(2.0);

// smc_ode_guard: A's guard opens at ln 2 and is found by stepping; alone, its
// transition is the run's first step. With a racer of rate 1 beside it (the
// _race model), A is first with 1/2 and within two steps with (1 + ln 2) / 2.
// smc_double_guard: x >= b + 1.0 (b a double) opens at 1.5.
INSTANTIATE_TEST_SUITE_P(
    StepBounds, KnownValue,
    testing::Values(EstimateRow{"SteppedGuardIsTheFirstStep", "smc_ode_guard.xml", "Pr[#<=1](<> A.Done)", 1.0},
                    EstimateRow{"SteppedGuardAfterRacerFirst", "smc_ode_guard_race.xml", "Pr[#<=1](<> A.Done)", 0.5},
                    EstimateRow{"SteppedGuardWithinTwoSteps", "smc_ode_guard_race.xml", "Pr[#<=2](<> A.Done)",
                                (1.0 + ln2) / 2.0},
                    EstimateRow{"DoubleGuardIsTheFirstStep", "smc_double_guard.xml", "Pr[#<=1](<> A.Done)", 1.0},
                    EstimateRow{"DoubleGuardFiresAtItsOpening", "smc_double_guard.xml", "E[#<=1; 200](max: tA)", 1.5}),
    velmor::test::RowName{});

// smc_shared_bound: W sets every bound at time 1 (values in the model).
INSTANTIATE_TEST_SUITE_P(
    SharedBounds, KnownValue,
    testing::Values(EstimateRow{"IntInvariantHeldAfterTheWrite", "smc_shared_bound.xml",
                                "Pr[<=10](<> I.Wait && I.x > 3)", 0.0},
                    EstimateRow{"IntInvariantDrawnAgain", "smc_shared_bound.xml", "Pr[<=2](<> I.Done)", 0.625},
                    EstimateRow{"IntInvariantMeanTime", "smc_shared_bound.xml", "E[<=10; 1000](max: I.tP)", 1.625},
                    EstimateRow{"CellInvariantHeldAfterTheWrite", "smc_shared_bound.xml",
                                "Pr[<=10](<> C.Wait && C.x > 3)", 0.0},
                    EstimateRow{"CellInvariantDrawnAgain", "smc_shared_bound.xml", "Pr[<=2](<> C.Done)", 0.625},
                    EstimateRow{"CellInvariantMeanTime", "smc_shared_bound.xml", "E[<=10; 1000](max: C.tP)", 1.625},
                    EstimateRow{"DoubleInvariantHeldAfterTheWrite", "smc_shared_bound.xml",
                                "Pr[<=10](<> D.Wait && D.x > 3)", 0.0},
                    EstimateRow{"DoubleInvariantDrawnAgain", "smc_shared_bound.xml", "Pr[<=2](<> D.Done)", 0.625},
                    EstimateRow{"DoubleInvariantMeanTime", "smc_shared_bound.xml", "E[<=10; 1000](max: D.tP)", 1.625},
                    EstimateRow{"IntGuardDrawnAgain", "smc_shared_bound.xml", "Pr[<=2](<> GI.Done)", 1.0 / 3.0},
                    EstimateRow{"IntGuardMeanTime", "smc_shared_bound.xml", "E[<=10; 1000](max: GI.tP)", 2.5},
                    EstimateRow{"CellGuardDrawnAgain", "smc_shared_bound.xml", "Pr[<=2](<> GC.Done)", 1.0 / 3.0},
                    EstimateRow{"CellGuardMeanTime", "smc_shared_bound.xml", "E[<=10; 1000](max: GC.tP)", 2.5},
                    EstimateRow{"DoubleGuardDrawnAgain", "smc_shared_bound.xml", "Pr[<=2](<> GD.Done)", 1.0 / 3.0},
                    EstimateRow{"DoubleGuardMeanTime", "smc_shared_bound.xml", "E[<=10; 1000](max: GD.tP)", 2.5},
                    // The same bounds read as globals by name.
                    EstimateRow{"GlobalIntInvariantHeld", "smc_shared_global.xml", "Pr[<=10](<> P.Wait && P.x > 3)", 0.0},
                    EstimateRow{"GlobalIntInvariantDrawnAgain", "smc_shared_global.xml", "Pr[<=2](<> P.Done)", 0.625},
                    EstimateRow{"GlobalIntInvariantMeanTime", "smc_shared_global.xml", "E[<=10; 1000](max: P.tP)", 1.625},
                    EstimateRow{"GlobalCellInvariantDrawnAgain", "smc_shared_global.xml", "Pr[<=2](<> C.Done)", 0.625},
                    EstimateRow{"GlobalDoubleInvariantDrawnAgain", "smc_shared_global.xml", "Pr[<=2](<> D.Done)", 0.625},
                    EstimateRow{"GlobalDoubleGuardDrawnAgain", "smc_shared_global.xml", "Pr[<=2](<> G.Done)", 1.0 / 3.0}),
    velmor::test::RowName{});

// A guard over a double opens at a time found in closed form, not on the
// integration grid: every run of smc_double_guard fires at 1.5 exactly,
// whatever the discretization. The stepped one (smc_ode_guard) fires at the
// first integration step past ln 2.
struct OpeningRow {
    const char* name;
    double discretization;
};

class GuardOpening : public testing::TestWithParam<OpeningRow> {};

/// The time of every run's transition, from runs of the generator.
template <typename Check>
void eachFiring(const char* model, double discretization, Check check)
{
    VerificationOptions options;
    options.discretization = discretization;
    SmcModel m(model, options);
    TraceGenerator g(m.system(), m.checker->getOptions());
    const auto origin = m.initial();
    const auto time = static_cast<size_t>(m.system().timeClock);
    for (const uint32_t seed : seeds) {
        setRandomSeed(seed);
        for (int run = 0; run < 20; ++run) {
            g.prepareRun(*origin);
            const auto [transition, elapsed] = g.step(10);
            ASSERT_TRUE(transition) << "seed " << seed;
            check(g.currentState->getValuation()[time], elapsed);
        }
    }
}

TEST_P(GuardOpening, DoubleBoundFiresOnTime)
{
    eachFiring("smc_double_guard.xml", GetParam().discretization, [](double time, double elapsed) {
        EXPECT_NEAR(time, 1.5, 1e-12);
        EXPECT_NEAR(elapsed, 1.5, 1e-12);
    });
}

TEST_P(GuardOpening, SteppedGuardFiresOnItsFirstStepPast)
{
    const double d = GetParam().discretization;
    // Within the integration's error of y before, at most a step after.
    eachFiring("smc_ode_guard.xml", d, [&](double time, double) {
        EXPECT_GE(time, ln2 - 2e-3);
        EXPECT_LE(time, ln2 + std::max(d, 0.05));
    });
}

INSTANTIATE_TEST_SUITE_P(Discretizations, GuardOpening,
                         testing::Values(OpeningRow{"tenth", 0.1}, OpeningRow{"seventh", 1.0 / 7.0},
                                         OpeningRow{"hundredth", 0.01}, OpeningRow{"third_of_a_hundredth", 0.003},
                                         OpeningRow{"four_tenths", 0.4}),
                         velmor::test::RowName{});

}  // namespace
