// Guards and invariants that read a clock inside arithmetic open and close
// when their value says so, in runs and in the client's concrete simulation.
// One process waits in Wait and moves to Done, recording the time in tA:
//  - urgent rows: the guard holds from sqrt 2 ~ 1.4142 on and the edge sends
//    on an urgent broadcast channel, so every run fires at 1.4142;
//  - bounded rows: no channel, the guard opens at 1.4142 and the invariant
//    closes at 3, so the delay is uniform on [1.4142, 3]:
//    Pr[<=2] = (2 - 1.4142) / (3 - 1.4142), and nothing is left after 3.
// Linear forms in one clock with constant factors are solved exactly; the
// others (fabs, x * x, a clock in the bound, a variable factor) are stepped
// and fire within a step past 1.4142.

#include "concrete/successor_windows.h"
#include "concrete/trace_generator.h"

#include "row_name.h"
#include "smc_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace smc_test;

namespace {

constexpr uint32_t seeds[] = {3, 7, 11};
constexpr double opening = 1.4142;
constexpr double closing = 3.0;
constexpr double boundedPr2 = (2.0 - opening) / (closing - opening);

struct FormRow {
    const char* name;
    const char* guard;
    const char* invariant;  // "" for none
    bool urgent;
    double tolerance;  // how far past the opening a run may fire
};
using velmor::test::PrintTo;

constexpr double exact = 1e-9;
constexpr double stepped = 0.011;  // one step of the default discretization, 0.01

GeneratedModel opener(const FormRow& row)
{
    const std::string invariant =
        *row.invariant ? "<label kind=\"invariant\">" + xmlEscaped(row.invariant) + "</label>" : std::string();
    const std::string sync = row.urgent ? "<label kind=\"synchronisation\">u!</label>" : "";
    return {R"(<?xml version="1.0" encoding="utf-8"?><nta><declaration>double b = 0.5;
const double k = 2.0;
urgent broadcast chan u;
double tA = 0.0;
clock t;</declaration><template><name>Opener</name><declaration>clock x;</declaration>
<location id="w"><name>Wait</name>)" +
            invariant + R"(</location><location id="d"><name>Done</name></location><init ref="w"/>
<transition><source ref="w"/><target ref="d"/><label kind="guard">)" +
            xmlEscaped(row.guard) + "</label>" + sync + R"(<label kind="assignment">tA = t</label></transition>
</template><system>A = Opener();
system A;</system></nta>)"};
}

class ClockArithmetic : public testing::TestWithParam<FormRow> {};

TEST_P(ClockArithmetic, RunsFireWhenTheValueSaysSo)
{
    const FormRow& row = GetParam();
    SmcModel m(opener(row));
    if (row.urgent) {
        expectEstimate(m, seeds, "Pr[<=2](<> A.Done)", 1.0, 0.0);
        expectEstimate(m, seeds, "Pr[#<=1](<> A.Done)", 1.0, 0.0);
        expectEstimate(m, seeds, "E[<=3; 200](max: tA)", opening + row.tolerance / 2, row.tolerance / 2);
    } else {
        expectEstimate(m, seeds, "Pr[<=2](<> A.Done)", boundedPr2, 0.0);
        // No time-lock at 3, where the guard holds.
        expectEstimate(m, seeds, "Pr[<=5](<> A.Done)", 1.0, 0.0);
        expectEstimate(m, seeds, "E[<=5; 200](max: tA)", (opening + closing) / 2, 0.0);
    }
}

/// The client's windows: the edge is offered from the opening on (urgent:
/// there only), and a random step fires where a run would.
TEST_P(ClockArithmetic, ConcreteSimulationOpensWhereRunsFire)
{
    const FormRow& row = GetParam();
    SmcModel m(opener(row));
    TraceGenerator g(m.system(), m.checker->getOptions());
    auto origin = m.initial();
    const SuccessorWindows w = successorWindows(m.system(), g, *origin, 10.0);
    ASSERT_EQ(w.transitions.size(), 1u);
    ASSERT_FALSE(w.transitions[0].windows.empty());
    const TimeWindow first = w.transitions[0].windows.front();
    // The windows step ahead with the integrator, whose steps double while
    // no rate asks for finer ones: a stepped guard is seen within one of them.
    const double windowTolerance = row.tolerance == exact ? exact : 0.1;
    EXPECT_GE(first.start, opening - exact);
    EXPECT_LE(first.start, opening + windowTolerance);
    // A stepped invariant's closing is refined within its step: the windows
    // and the runs end where it closes, not a step later.
    constexpr double closingTolerance = 1e-6;
    if (!row.urgent) {
        EXPECT_NEAR(w.transitions[0].windows.back().finish, closing, closingTolerance);
    }

    const auto time = static_cast<size_t>(m.system().timeClock);
    for (const uint32_t seed : seeds) {
        setRandomSeed(seed);
        for (int run = 0; run < 10; ++run) {
            g.prepareRun(*origin);
            const auto [transition, elapsed] = g.step(10);
            ASSERT_TRUE(transition) << "seed " << seed;
            const double fired = g.currentState->getValuation()[time];
            EXPECT_GE(fired, opening - exact) << "seed " << seed;
            EXPECT_LE(fired, row.urgent ? opening + row.tolerance : closing + closingTolerance) << "seed " << seed;
            EXPECT_NEAR(elapsed, fired, 1e-9) << "seed " << seed;
        }
    }
}

// The guard of each form, on an urgent edge.
INSTANTIATE_TEST_SUITE_P(
    UrgentGuards, ClockArithmetic,
    testing::Values(FormRow{"MinusDouble", "x - b >= 0.9142", "", true, exact},
                    FormRow{"PlainDoubleBound", "x >= b + 0.9142", "", true, exact},
                    FormRow{"TimesConstant", "2.0 * x >= 2.8284", "", true, exact},
                    FormRow{"ClockTwice", "x + x >= 2.8284", "", true, exact},
                    FormRow{"MinusZero", "x - 0.0 >= 1.4142", "", true, exact},
                    FormRow{"PlusZero", "x + 0.0 >= 1.4142", "", true, exact},
                    FormRow{"Negated", "-x <= -1.4142", "", true, exact},
                    FormRow{"Divided", "x / 2.0 >= 0.7071", "", true, exact},
                    FormRow{"DeclaredConstantFactor", "k * x >= 2.8284", "", true, exact},
                    FormRow{"ConstantOnTheRight", "2.8284 <= x * 2.0", "", true, exact},
                    FormRow{"Equality", "2.0 * x == 2.8284", "", true, exact},
                    FormRow{"Conjunction", "t >= 0 && x - b >= 0.9142", "", true, exact},
                    FormRow{"ConjunctionWithInteger", "x - 0.0 >= 1.4142 && b > 0.0", "", true, exact},
                    FormRow{"Fabs", "fabs(x) >= 1.4142", "", true, stepped},
                    FormRow{"Square", "x * x >= 2.0", "", true, stepped},
                    FormRow{"VariableFactor", "(b + 1.5) * x >= 2.8284", "", true, stepped},
                    FormRow{"ClockInTheBound", "x >= b * x + 0.7071", "", true, stepped},
                    FormRow{"SteppedConjunction", "t >= 0 && x * x >= 2.0", "", true, stepped}),
    velmor::test::RowName{});

// Without a channel: the guard of each linear form under x <= 3, and the
// invariant of each form over x >= 1.4142.
INSTANTIATE_TEST_SUITE_P(
    BoundedDelays, ClockArithmetic,
    testing::Values(FormRow{"GuardMinusDouble", "x - b >= 0.9142", "x <= 3", false, exact},
                    FormRow{"GuardTimesConstant", "2.0 * x >= 2.8284", "x <= 3", false, exact},
                    FormRow{"GuardClockTwice", "x + x >= 2.8284", "x <= 3", false, exact},
                    FormRow{"GuardPlusZero", "x + 0.0 >= 1.4142", "x <= 3", false, exact},
                    FormRow{"GuardMinusZero", "x - 0.0 >= 1.4142", "x <= 3", false, exact},
                    FormRow{"GuardNegated", "-x <= -1.4142", "x <= 3", false, exact},
                    FormRow{"GuardDivided", "x / 2.0 >= 0.7071", "x <= 3", false, exact},
                    FormRow{"InvariantMinusDouble", "x >= 1.4142", "x - b <= 2.5", false, exact},
                    FormRow{"InvariantTimesConstant", "x >= 1.4142", "2.0 * x <= 6.0", false, exact},
                    FormRow{"InvariantClockTwice", "x >= 1.4142", "x + x <= 6.0", false, exact},
                    FormRow{"InvariantPlusZero", "x >= 1.4142", "x + 0.0 <= 3.0", false, exact},
                    FormRow{"InvariantNegated", "x >= 1.4142", "-x >= -3.0", false, exact},
                    FormRow{"InvariantDivided", "x >= 1.4142", "x / 2.0 <= 1.5", false, exact},
                    FormRow{"InvariantConjunction", "x >= 1.4142", "x + 0.0 <= 3.0 && b > 0.0", false, exact},
                    FormRow{"BothArithmetic", "x - 0.0 >= 1.4142", "3.0 >= x + 0.0", false, exact},
                    FormRow{"InvariantFabs", "x >= 1.4142", "fabs(x) <= 3.0", false, stepped},
                    FormRow{"InvariantSquare", "x >= 1.4142", "x * x <= 9.0", false, stepped},
                    FormRow{"InvariantVariableFactor", "x >= 1.4142", "(b + 1.5) * x <= 6.0", false, stepped},
                    FormRow{"InvariantSteppedConjunction", "x >= 1.4142", "b > 0.0 && x * x <= 9.0", false, stepped}),
    velmor::test::RowName{});

// A stepped guard without urgency is refused as the general hybrid guard it
// is once it opens with time left, not left closed.
TEST(ClockArithmeticRefusals, SteppedGuardWithoutUrgencyIsNamedOnceOpen)
{
    for (const char* guard : {"fabs(x) >= 1.4142", "x * x >= 2.0"}) {
        SmcModel m(opener(FormRow{"", guard, "x <= 3", false, stepped}));
        auto job = m.check("Pr[<=5](<> A.Done)", 3);
        EXPECT_EQ(job->status, ZOLT::ERROR) << guard;
        ASSERT_FALSE(m.document.errors.empty()) << guard;
        EXPECT_EQ(m.document.errors.back().msg, "A general hybrid guard is enabled without urgent synchronisation")
            << guard;
    }
}

}  // namespace
