// Bounds that are not integers are met where their value says, beside a
// process that moves at random: A waits in Wait and moves to Done, recording
// the time in tA, while N loops at rate 10 and touches nothing of A's. Every
// loop step is a delay summed into A's clock, so the clock reaches A's bound
// carrying their rounding.
//  - a row whose closing lies past its opening: the delay is uniform between them;
//  - a row whose closing is its opening (urgent, or an invariant that closes
//    where the guard opens): every run fires there.
// A second part generates forms that the compiler solves for the clock and
// checks that each answers, seed by seed, as its plain twin whose bound is
// the written form's boundary over doubles, found here by search.

#include "concrete/successor_windows.h"
#include "concrete/trace_generator.h"
#include "runtime/edge.h"
#include "runtime/process.h"

#include "row_name.h"
#include "smc_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>

using namespace smc_test;

namespace {

constexpr uint32_t seeds[] = {1, 2, 3};
constexpr double exact = 1e-9;

struct BoundRow {
    const char* name;
    const char* guard;
    const char* invariant;  // "" for none
    bool urgent;
    double opening;
    double closing;
};
using velmor::test::PrintTo;

GeneratedModel beside(const std::string& guard, const std::string& invariant, bool urgent, int noiseRate = 10)
{
    const std::string inv = invariant.empty() ? "" : "<label kind=\"invariant\">" + xmlEscaped(invariant) + "</label>";
    const std::string sync = urgent ? "<label kind=\"synchronisation\">u!</label>" : "";
    return {R"(<?xml version="1.0" encoding="utf-8"?><nta><declaration>urgent broadcast chan u;
int n = 0;
double tA = 0.0;
clock t;</declaration><template><name>Opener</name><declaration>clock x;</declaration>
<location id="w"><name>Wait</name>)" +
            inv + R"(</location><location id="d"><name>Done</name></location><init ref="w"/>
<transition><source ref="w"/><target ref="d"/><label kind="guard">)" +
            xmlEscaped(guard) + "</label>" + sync + R"(<label kind="assignment">tA = t</label></transition>
</template><template><name>Noise</name><location id="l"><name>L</name><label kind="exponentialrate">)" + std::to_string(noiseRate) + R"(</label></location>
<init ref="l"/><transition><source ref="l"/><target ref="l"/><label kind="assignment">n = n + 1</label></transition>
</template><system>A = Opener();
N = Noise();
system A, N;</system></nta>)"};
}

std::string number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

class NonIntegerBound : public testing::TestWithParam<BoundRow> {};

TEST_P(NonIntegerBound, RunsMeetItWithoutATimeLock)
{
    const BoundRow& row = GetParam();
    SmcModel m(beside(row.guard, row.invariant, row.urgent));
    // Time bounds are integers.
    const std::string after = std::to_string(static_cast<int>(row.closing) + 1);
    expectEstimate(m, seeds, "Pr[<=" + after + "](<> A.Done)", 1.0, 0.0);
    expectEstimate(m, seeds, "E[<=" + after + "; 100](max: tA)", (row.opening + row.closing) / 2,
                   row.closing > row.opening ? 0.0 : exact);
    const int inside = static_cast<int>(row.opening) + 1;
    if (inside < row.closing) {
        expectEstimate(m, seeds, "Pr[<=" + std::to_string(inside) + "](<> A.Done)",
                       (inside - row.opening) / (row.closing - row.opening), 0.0);
    }
}

TEST_P(NonIntegerBound, ConcreteStepsMeetIt)
{
    const BoundRow& row = GetParam();
    SmcModel m(beside(row.guard, row.invariant, row.urgent));
    TraceGenerator g(m.system(), m.checker->getOptions());
    auto origin = m.initial();
    Location* done = m.system().processes[0]->locations[1];
    Edge* edge[] = {m.system().processes[0]->edges[0].get(), nullptr};
    const Transition take = Transition::intern(edge);

    // Random steps, N's among them, until A moves.
    const auto time = static_cast<size_t>(m.system().timeClock);
    for (const uint32_t seed : seeds) {
        setRandomSeed(seed);
        for (int run = 0; run < 10; ++run) {
            g.prepareRun(*origin);
            ConcreteState& s = *g.currentState;
            for (int k = 0; k < 10000 && s.getLocation(0) != done; ++k) {
                try {
                    g.step(row.closing + 1);
                } catch (const std::exception& e) {
                    FAIL() << "seed " << seed << ": " << e.what();
                }
            }
            ASSERT_EQ(s.getLocation(0), done) << "seed " << seed;
            const double fired = s.getValuation()[time];
            EXPECT_GE(fired, row.opening * (1 - exact)) << "seed " << seed;
            EXPECT_LE(fired, row.closing * (1 + exact)) << "seed " << seed;
        }
    }

    // The client's windows open at the bound, and a step there is taken:
    // straight from the start, and from a state whose clocks lie a unit in
    // the last place short of it, as a sum of delays may leave them.
    const SuccessorWindows w = successorWindows(m.system(), g, *origin, row.closing + 1);
    bool offered = false;
    for (const TransitionWindows& t : w.transitions) {
        if (t.transition[0] != edge[0]) continue;
        offered = true;
        ASSERT_FALSE(t.windows.empty());
        EXPECT_NEAR(t.windows.front().start, row.opening, row.opening * exact);
        if (!row.urgent) {
            EXPECT_NEAR(t.windows.back().finish, row.closing, row.closing * exact);
        }
    }
    EXPECT_TRUE(offered);
    ConcreteState fresh(*origin);
    EXPECT_NO_THROW(g.replayStep(fresh, take, row.opening));
    EXPECT_EQ(fresh.getLocation(0), done);
    ConcreteState shortState(*origin);
    const double shortOf = std::nextafter(row.opening, 0.0);
    for (const char* clock : {"t", "A.x"}) (*shortState.valuation())[m.clockIndex(clock)] = shortOf;
    (*shortState.valuation())[time] = shortOf;
    EXPECT_NO_THROW(g.replayStep(shortState, take, 0.0));
    EXPECT_EQ(shortState.getLocation(0), done);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, NonIntegerBound,
    testing::Values(
        // Two lower bounds: the window opens at the larger, in either order.
        BoundRow{"SmallerFirst", "x >= 1.0 && x >= 1.4142", "x <= 3", false, 1.4142, 3.0},
        BoundRow{"LargerFirst", "x >= 1.4142 && x >= 1.0", "x <= 3", false, 1.4142, 3.0},
        BoundRow{"SmallerFirstScaled", "x >= 1.0 && 2.0 * x >= 2.8284", "x <= 3", false, 1.4142, 3.0},
        BoundRow{"StrictFirst", "x > 0.5 && x + 0.0 >= 1.4142", "x <= 3", false, 1.4142, 3.0},
        BoundRow{"SmallerFirstUrgent", "x >= 1.0 && x >= 1.4142", "", true, 1.4142, 1.4142},
        // Divided clocks: the written comparison's boundary, not one
        // reached through a rounded reciprocal (which lies above it).
        BoundRow{"DividedBy49", "x / 49 >= 1", "x <= 49", false, 49.0, 49.0},
        BoundRow{"DividedBy3", "x / 3 >= 1.7", "x <= 5.1", false, 5.1, 5.1},
        BoundRow{"DividedBy49Half", "x / 49 >= 0.5", "x <= 24.5", false, 24.5, 24.5},
        BoundRow{"DividedBy3Range", "x / 3 >= 1.3", "x <= 5", false, 3.9, 5.0},
        BoundRow{"DividedUrgent", "x / 3 >= 1.7", "", true, 5.1, 5.1},
        // Plain bounds that are not integers, met by a clock that is a sum of delays.
        BoundRow{"PlainUrgent", "x >= 1.5", "", true, 1.5, 1.5},
        BoundRow{"DoubledUrgent", "2 * x >= 3", "", true, 1.5, 1.5},
        BoundRow{"GuardAtTheInvariant", "x >= 1.5", "x <= 1.5", false, 1.5, 1.5},
        BoundRow{"InvariantThreeTenths", "x >= 0.3", "x <= 0.3", false, 0.3, 0.3}),
    velmor::test::RowName{});

// ---- rewritten forms against their plain twins

/// A form of one clock as the model writes it: its text with the clock as
/// "x", and its value computed as the engine does, one rounding per operation.
struct Form {
    std::string text;
    std::function<bool(double)> holds;
    bool holdsAbove;  // true for large x
    bool strict;
};

/// The comparison of the plain twin: x against the boundary of `f` over
/// doubles, found by bisection down to neighbouring doubles.
std::string plainTwin(const Form& f)
{
    // `in` holds the form, `out` does not; x = 0 lies on the side below.
    double in = 1, out = 0;
    if (!f.holdsAbove) std::swap(in, out);
    double& far = f.holdsAbove ? in : out;
    while (f.holds(far) != f.holdsAbove) far *= 2;
    for (;;) {
        const double mid = out + (in - out) / 2;
        if (mid == in || mid == out) break;
        (f.holds(mid) ? in : out) = mid;
    }
    // Non-strict: the last value that holds; strict: the first that does not.
    const double bound = f.strict ? out : in;
    const char* relation = f.holdsAbove ? (f.strict ? " > " : " >= ") : (f.strict ? " < " : " <= ");
    return "x" + std::string(relation) + number(bound);
}

/// Keeps a product or quotient from being fused with what follows.
double rounded(double v)
{
    volatile double r = v;
    return r;
}

// Fewer forms under the sanitizers, whose runs are many times slower.
#ifdef VELMOR_SANITIZED
constexpr int lowerForms = 8, upperForms = 3;
#else
constexpr int lowerForms = 24, upperForms = 8;
#endif

std::vector<Form> generatedForms()
{
    std::mt19937 random(117);
    std::uniform_int_distribution<int> divisor(1, 100), tenths(1, 100), kind(0, 3);
    std::vector<Form> forms;
    for (int k = 0; k < lowerForms; ++k) {
        const int n = divisor(random);
        const double d = tenths(random) / 10.0;
        const std::string dt = number(d), nt = std::to_string(n);
        switch (kind(random)) {
        case 0: forms.push_back({"x / " + nt + " >= " + dt, [=](double x) { return rounded(x / n) >= d; }, true, false}); break;
        case 1: forms.push_back({"x / " + nt + " > " + dt, [=](double x) { return rounded(x / n) > d; }, true, true}); break;
        case 2: {
            const double a = n / 10.0;
            forms.push_back({number(a) + " * x >= " + dt, [=](double x) { return rounded(a * x) >= d; }, true, false});
            break;
        }
        default: {
            // An offset below the bound, so that the form is shut at 0.
            const double c = n / 100.0, e = rounded(c + d);
            forms.push_back({"x + " + number(c) + " >= " + number(e),
                             [=](double x) { return rounded(x + c) >= e; }, true, false});
        }
        }
    }
    // Upper bounds, as invariants.
    for (int k = 0; k < upperForms; ++k) {
        const int n = divisor(random);
        const double d = tenths(random) / 10.0;
        forms.push_back({"x / " + std::to_string(n) + " <= " + number(d), [=](double x) { return rounded(x / n) <= d; },
                         false, false});
    }
    return forms;
}

/// The mean and interval of the time A moves, as text to the last digit.
std::string answer(SmcModel& m, uint32_t seed, int horizon)
{
    auto job = m.check("E[<=" + std::to_string(horizon) + "; 30](max: tA)", seed);
    if (job->status == ZOLT::ERROR) {
        const std::string error = m.document.errors.empty() ? std::string() : m.document.errors.back().msg;
        m.document.errors.clear();
        return "error " + error;
    }
    return number(job->interval.lower) + " " + number(job->interval.upper) + " " + m.checker->message();
}

TEST(RewrittenForms, AnswerSeedBySeedAsTheirPlainTwins)
{
    for (const Form& f : generatedForms()) {
        const std::string twin = plainTwin(f);
        const double bound = std::stod(twin.substr(twin.find_last_of(' ') + 1));
        // A lower bound under an invariant that closes exactly there, then
        // one with room; an upper bound as the invariant of a guard that is
        // always open.
        std::vector<std::pair<std::string, std::string>> shapes;
        if (f.holdsAbove) {
            if (!f.strict) shapes.emplace_back(f.text, "x <= " + number(bound));
            shapes.emplace_back(f.text, "x <= " + number(bound + 1.5));
        } else {
            shapes.emplace_back("x >= 0", f.text);
        }
        for (const auto& [guard, invariant] : shapes) {
            const bool upper = !f.holdsAbove;
            // Bounds reach a thousand here: a slower neighbour keeps runs short.
            SmcModel written(beside(guard, invariant, false, 1));
            SmcModel plain(beside(upper ? guard : twin, upper ? twin : invariant, false, 1));
            const int horizon = static_cast<int>(bound) + 3;
            for (const uint32_t seed : {5u, 6u})
                EXPECT_EQ(answer(written, seed, horizon), answer(plain, seed, horizon))
                    << guard << " under " << invariant << " against " << twin << ", seed " << seed;
        }
    }
}

}  // namespace
