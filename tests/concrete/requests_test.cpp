/*
 * Checks the requests of the concrete simulation on small hand-built systems: successor windows,
 * random steps and horizon plots. A model gets its processes, invariants and edges, is closed with
 * finish, and then start gives the state in which a request begins. A successor request moves its
 * own state forward, while random steps and horizon plots leave the given state as it was. Clock 1
 * measures global time in all tests, and clock 2 is the one that guards and rates act on. Bad
 * client values and states without a way out must end in exceptions with a fixed type or text.
 */
#include "concrete/concrete_errors.h"
#include "concrete/concrete_requests.h"
#include "concrete/horizon_plot.h"
#include "concrete_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace concrete_fixture;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// The edge list has no length; a null pointer marks its end and has to be there.
Transition single(Edge& e)
{
    Edge* list[2] = {&e, nullptr};
    return Transition::intern(list);
}

// A list that consists of its end mark alone stands for a step without edges.
Transition none()
{
    Edge* list[1] = {nullptr};
    return Transition::intern(list);
}

}  // namespace

// The replayed edge resets clock 2, so the windows that follow must be counted from the new state
// and not from the start.
TEST(ConcreteRequests, SuccessorReplaysTheStepThenListsWindows)
{
    Model m(2);
    Process& p = m.process("P", 3);
    Edge& a = m.edge(p, 0, 1, 0, nullptr, ge(2, 1), model::reset(2));
    m.edge(p, 1, 2, 0, nullptr, between(2, 2, 3));
    m.finish();
    VerificationOptions options;
    SuccessorRequest request(m.system.get());
    request.state = start(m);
    // The delay brings clock 2 to 1.5, which meets the guard x2 >= 1 of the chosen edge.
    request.delay = 1.5;
    request.transition = single(a);
    request.interval = 10;
    const SuccessorWindows w = concreteSuccessors(*m.system, nullptr, options, request);
    EXPECT_EQ(request.state.getLocation(0), p.locations[1]);
    EXPECT_EQ(clock(request.state, 1), 1.5);
    // Global time keeps the 1.5, but clock 2 was reset by the edge after the delay.
    EXPECT_EQ(clock(request.state, 2), 0.0);
    ASSERT_EQ(w.transitions.size(), 1u);
    // Clock 2 stands at 0 in the new location and the guard asks for 2 to 3, so the window of
    // delays is the same 2 to 3.
    EXPECT_EQ(w.transitions[0].windows, (WindowList{{2, 3}}));

    // No delay and no edge: the windows of the state itself.
    SuccessorRequest same(m.system.get());
    same.state = start(m);
    same.transition = none();
    const SuccessorWindows v = concreteSuccessors(*m.system, nullptr, options, same);
    ASSERT_EQ(v.transitions.size(), 1u);
    // The state has not moved, so the first edge is offered: x2 >= 1 from x2 = 0 opens at delay 1
    // and never closes.
    EXPECT_EQ(v.transitions[0].windows, (WindowList{{1, inf}}));
}

TEST(ConcreteRequests, ClientValuesThatRunTimeBackwardsAreRefused)
{
    Model m(2);
    m.process("P", 1);
    m.finish();
    VerificationOptions options;
    // NaN is tried as well because it compares false with any number, so a plain test for delay <
    // 0 would let it through.
    for (double delay : {-1.0, std::nan(""), inf}) {
        SuccessorRequest r(m.system.get());
        r.state = start(m);
        r.delay = delay;
        r.transition = none();
        EXPECT_THROW(concreteSuccessors(*m.system, nullptr, options, r), std::logic_error) << delay;
        // The refusal has to come before the state is changed: its global time is still 0.
        EXPECT_EQ(clock(r.state, 1), 0.0);
    }
    SuccessorRequest r(m.system.get());
    r.state = start(m);
    r.transition = none();
    r.interval = -1;
    EXPECT_THROW(concreteSuccessors(*m.system, nullptr, options, r), std::logic_error);
    // Both kinds of random step must check the horizon, so each is asked for with a negative one
    // and with NaN.
    for (int semantics : {0, 1}) {
        RandomStepRequest q(m.system.get());
        q.state = start(m);
        q.semantics = semantics;
        q.horizon = -2;
        EXPECT_THROW(concreteRandomStep(*m.system, nullptr, options, q), std::logic_error);
        q.horizon = std::nan("");
        EXPECT_THROW(concreteRandomStep(*m.system, nullptr, options, q), std::logic_error);
    }
}

// The edge is enabled from delay 0 without an upper end, and the horizon passed is only 1. The
// drawn delay must be at least 10 all the same, so the horizon does not cap it.
TEST(ConcreteRequests, UniformStepDrawsOverTheWholeSpan)
{
    Model m(2);
    Process& p = m.process("P", 3);
    m.edge(p, 0, 1, 0, nullptr, ge(2, 0));
    m.finish();
    VerificationOptions options;
    // The delay is random, so a single draw that fits would say little; fifty are checked.
    for (int k = 0; k < 50; ++k) {
        const RandomStep r = uniformRandomStep(*m.system, nullptr, options, start(m), 1.0);
        EXPECT_GE(r.delay, 10.0);
        EXPECT_EQ(model::name(r.transition), "P.0>1");
    }
    // A single point window gives exactly its delay; the horizon is ignored in closed form.
    Model n(2);
    Process& q = n.process("Q", 2);
    n.edge(q, 0, 1, 0, nullptr, between(2, 7, 7));
    n.finish();
    EXPECT_EQ(uniformRandomStep(*n.system, nullptr, options, start(n), 1.0).delay, 7.0);

    // A single location without edges leaves nothing to choose in a system whose clocks just run
    // on.
    Model dead(2);
    dead.process("D", 1);
    dead.finish();
    try {
        uniformRandomStep(*dead.system, nullptr, options, start(dead), 5.0);
        FAIL();
    } catch (const NoTransitionAvailableException& e) {
        EXPECT_STREQ(e.what(), "Deadlock: There are no outgoing transitions to choose from");
    }
}

// The invariant lets the process stay until x2 = 4, while the guard is open from 1 to 3. The delay
// is checked against the lower end of the guard and the upper end of the invariant.
TEST(ConcreteRequests, StochasticStepAndUnknownSemantics)
{
    Model m(2);
    Process& p = m.process("P", 2);
    m.invariant(p, 0, le(2, 4));
    m.edge(p, 0, 1, 0, nullptr, between(2, 1, 3));
    m.finish();
    VerificationOptions options;
    RandomStepRequest q(m.system.get());
    q.state = start(m);
    q.semantics = 1;
    // An infinite horizon is accepted here, unlike the negative and NaN values refused above.
    q.horizon = inf;
    const RandomStep r = concreteRandomStep(*m.system, nullptr, options, q);
    EXPECT_EQ(model::name(r.transition), "P.0>1");
    EXPECT_GE(r.delay, 1.0);
    EXPECT_LE(r.delay, 4.0);
    EXPECT_EQ(q.state.getLocation(0), p.locations[0]);  // the request's state is untouched

    // Semantics 0 and 1 are both in use, so 2 is the first value that must be refused.
    q.semantics = 2;
    try {
        concreteRandomStep(*m.system, nullptr, options, q);
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Unknown random semantics selected");
    }

    Model dead(2);
    dead.process("D", 1);
    dead.finish();
    try {
        stochasticRandomStep(*dead.system, nullptr, options, start(dead), 5.0);
        FAIL();
    } catch (const NoTransitionAvailableException& e) {
        EXPECT_STREQ(e.what(), "Deadlock: There are no outgoing transitions to choose from");
    }
}

namespace {

/// One process whose single location lets clock 2 decay: x2' = -x2.
void decayingClock(Model& m)
{
    Process& p = m.process("P", 1);
    // The model is closed in here, so callers add no processes or edges afterwards and go straight
    // on to make a state.
    m.finish();
    Location* l = p.locations[0];
    // The rate is an expression that leaves its value in the context's result and returns 0.
    l->addRate(makeConstant(2), lambda([](EvaluationContext& c) {
                   c.result = -c.getClockDouble(2, nullptr);
                   return 0;
               }));
    // The rate reads the very clock it drives, so the clock is entered here in addition to the
    // rate itself.
    l->rateDependentClocks.insert(2);
}

}  // namespace

TEST(ConcreteRequests, WithoutTransitionsIntegratedDynamicsNameTheHorizon)
{
    Model m(2);
    decayingClock(m);
    VerificationOptions options;
    ConcreteState s = start(m);
    setClock(s, 2, 1.0);
    // Both functions have the same signature and can share a loop. Default arguments are not
    // carried by function pointers, so the last nullptr must be written out.
    for (auto step : {uniformRandomStep, stochasticRandomStep}) {
        try {
            step(*m.system, nullptr, options, s, 1.0, nullptr);
            FAIL();
        } catch (const NoTransitionAvailableException& e) {
            // The text differs from the deadlock message that the models without integrated rates
            // give, because here the answer holds only as far as the horizon.
            EXPECT_EQ(std::string(e.what()), concrete_messages::horizonText);
        }
    }
}

TEST(ConcreteRequests, HorizonFollowsIntegratedDynamicsStepByStep)
{
    Model m(2);
    decayingClock(m);
    VerificationOptions options;
    HorizonRequest request(m.system.get());
    request.state = start(m);
    setClock(request.state, 2, 1.0);
    request.horizon = 1.0;
    const HorizonPlot plot = concreteHorizon(*m.system, nullptr, options, request);
    EXPECT_EQ(clock(request.state, 2), 1.0);  // the request's state is left alone
    // The combined list must hold each group's series and nothing besides.
    ASSERT_EQ(plot.series.size(), plot.clockSeries.size() + plot.intSeries.size() + plot.doubleSeries.size() +
                                      plot.metaSeries.size());
    // The series begin with the clocks in order of their index, so 1 is global time and 2 the
    // decaying clock.
    const std::vector<PlotPoint>& decay = *plot.series[2].points;
    ASSERT_GT(decay.size(), 2u);  // a curve keeps a point per step
    EXPECT_EQ(decay.front().x, 0.0);
    EXPECT_EQ(decay.front().y, 1.0);
    EXPECT_DOUBLE_EQ(decay.back().x, 1.0);
    // The last point is where the generator's own steps end.
    TraceGenerator g(*m.system, options);
    ConcreteState s(request.state);
    // A step may cover less than the span it is offered, so the time reached is read back from
    // clock 1 and the rest is offered again until 1 is reached.
    for (double now = 0; now < 1; now = clock(s, 1)) g.integrationStep(s, 1 - now);
    // Exact equality is meant: the plot has to end where the same steps end, not merely near it.
    EXPECT_EQ(decay.back().y, clock(s, 2));
    for (size_t i = 1; i < decay.size(); ++i) {
        EXPECT_LT(decay[i - 1].x, decay[i].x);
        EXPECT_GT(decay[i - 1].y, decay[i].y);
    }
    // The global time is a straight line: its two ends alone.
    const std::vector<PlotPoint>& time = *plot.series[1].points;
    ASSERT_EQ(time.size(), 2u);
    EXPECT_DOUBLE_EQ(time.back().y, 1.0);
    EXPECT_EQ(plot.series[2].type, "pl");
    EXPECT_EQ(plot.series[2].color, "red");
}

TEST(ConcreteRequests, HorizonThatIsNotANumberOrInfiniteIsRefusedBeforeAnyStep)
{
    Model m(2);
    m.process("P", 1);
    m.finish();
    VerificationOptions options;
    // The negative infinity and NaN are included because a test for values that are too large
    // would catch neither.
    for (double span : {inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
        HorizonRequest request(m.system.get());
        request.state = start(m);
        request.horizon = span;
        try {
            concreteHorizon(*m.system, nullptr, options, request);
            FAIL() << span;
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "Invalid horizon: Cannot be infinite or NaN");
        }
    }
}

namespace {

/// The value at `x` of the broken line through `points` (sorted by x).
double lineAt(const std::vector<PlotPoint>& points, double x)
{
    for (size_t i = 1; i < points.size(); ++i) {
        // Because the points are sorted, the first one not left of x is the right end of the
        // segment wanted.
        if (x > points[i].x) continue;
        const PlotPoint& a = points[i - 1];
        const PlotPoint& b = points[i];
        // Two points with the same x would divide by zero, so the later value is taken. Otherwise
        // the value is interpolated: between (0, 1) and (2, 5) the value at 1 is 1 + 4 * 1 / 2 =
        // 3.
        return b.x == a.x ? b.y : a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
    }
    return points.back().y;
}

/// A request from x2 = 1 (x2' = -x2 comes to rest at 0 once the generator
/// snaps it there, after about 20 time units).
HorizonRequest fading(Model& m)
{
    HorizonRequest request(m.system.get());
    request.state = start(m);
    setClock(request.state, 2, 1.0);
    return request;
}

}  // namespace

TEST(ConcreteRequests, HorizonEndsFlatOnceTheCurvesComeToRestAsStepsToTheEndWould)
{
    Model m(2);
    decayingClock(m);
    VerificationOptions options;
    // Far beyond what steps of the decay's size could reach.
    HorizonRequest far = fading(m);
    // Ten thousand steps suffice because the curve rests after about 20 time units; from there the
    // plot can go to the end in one piece.
    far.horizon = 1e308;
    far.stepLimit = 10000;
    const HorizonPlot rest = concreteHorizon(*m.system, nullptr, options, far);
    const std::vector<PlotPoint>& decay = *rest.series[2].points;
    ASSERT_GE(decay.size(), 3u);
    EXPECT_EQ(decay.back().x, 1e308);
    // Exactly zero, since the decay alone would only come near it; the generator's snap to 0 is
    // what lets the curve count as resting.
    EXPECT_EQ(decay.back().y, 0.0);
    EXPECT_EQ(rest.series[1].points->back().y, 1e308);  // the global time runs on

    // Against the plain form: every integration step up to the horizon.
    HorizonRequest near = fading(m);
    near.horizon = 200;
    const HorizonPlot fast = concreteHorizon(*m.system, nullptr, options, near);
    HorizonPlot plain;
    ConcreteState s(near.state);
    // The lists are indexed by clock and must have their size before the first values are
    // recorded.
    plain.samples.resize(s.getSize());
    plain.clockSeries.resize(s.getSize());
    recordClockValues(plain, s, 0.0);
    TraceGenerator g(*m.system, options);
    for (double now = 0; now < 200; now = clock(s, 1))
        recordClockValues(plain, s, g.integrationStep(s, 200 - now));
    // Clocks 1 and 2 are compared, the global time and the decaying one.
    for (size_t k : {size_t{1}, size_t{2}}) {
        const std::vector<PlotPoint>& a = fast.clockSeries[k];
        const std::vector<PlotPoint>& b = plain.clockSeries[k];
        EXPECT_EQ(a.back().x, b.back().x) << k;
        EXPECT_EQ(a.back().y, b.back().y) << k;
        // Equal within what the merging of points in line lets a curve move.
        for (const auto* from : {&a, &b})
            for (const PlotPoint& q : *from) EXPECT_NEAR(lineAt(a, q.x), lineAt(b, q.x), 1e-8) << k << " at " << q.x;
    }
}

TEST(ConcreteRequests, HorizonWhoseCurvesNeverRestIsRefusedPastItsStepLimit)
{
    Model m(3);
    Process& p = m.process("P", 1);
    m.finish();
    Location* l = p.locations[0];
    // x2' = x3, x3' = (1 - x2^2) x3 - x2: a cycle the curves keep turning round.
    l->addRate(makeConstant(2), lambda([](EvaluationContext& c) {
                   c.result = c.getClockDouble(3, nullptr);
                   return 0;
               }));
    l->addRate(makeConstant(3), lambda([](EvaluationContext& c) {
                   const double x = c.getClockDouble(2, nullptr);
                   const double y = c.getClockDouble(3, nullptr);
                   c.result = (1 - x * x) * y - x;
                   return 0;
               }));
    l->rateDependentClocks.insert(2);
    l->rateDependentClocks.insert(3);
    VerificationOptions options;
    HorizonRequest request(m.system.get());
    request.state = start(m);
    // With both clocks at 0 the two rates are 0 and the curves would rest at once, so the start
    // must lie away from that point.
    setClock(request.state, 2, 1.0);
    request.stepLimit = 2000;
    request.horizon = 1e308;
    try {
        concreteHorizon(*m.system, nullptr, options, request);
        FAIL();
    } catch (const std::logic_error& e) {
        // Searching backwards from position 0 can match only at the start, which makes this a test
        // for the prefix. The time that follows in the message depends on the step sizes and is
        // left open.
        EXPECT_EQ(std::string(e.what()).rfind("Invalid horizon: 2000 integration steps reach only up to time ", 0), 0u)
            << e.what();
    }
    // A horizon the steps reach is answered.
    request.horizon = 10;
    const HorizonPlot plot = concreteHorizon(*m.system, nullptr, options, request);
    EXPECT_DOUBLE_EQ(plot.series[1].points->back().x, 10.0);
}
