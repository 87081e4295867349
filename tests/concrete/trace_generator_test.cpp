/*
 * Drives TraceGenerator from its smallest parts up to whole runs: moving clocks, bounding delays,
 * firing transitions with checks, integrating rates that depend on clocks, and drawing random
 * steps. Tests of single parts set by hand the fields they depend on, such as processRecords,
 * delayBound or nextProcess. Tests of whole runs call prepareRun with a start state and then step,
 * which works on currentState. Tests that count frequencies seed the random source, so their draws
 * repeat.
 */
#include "concrete/concrete_errors.h"
#include "concrete/trace_generator.h"
#include "concrete_model.h"
#include "pipeline/strategy_interface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace concrete_fixture;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

struct SnapRow {
    double start;
    double d;
    double expected;
};

}  // namespace

TEST(TraceGeneratorTime, AdvanceSnapsOnlyAfterRealDelays)
{
    Model m(2);
    m.process("P", 1);
    m.finish();
    VerificationOptions options;
    TraceGenerator g(*m.system, options);
    // advance snaps within 2e-9 of an integer, and only when d > 2e-9.
    const SnapRow rows[] = {
        {1.9999999995, 1.0, 3.0},
        {1.99999999, 1.0, 2.99999999},
        {2.9999999995, 1e-9, 2.9999999995 + 1e-9},
        {0.5, 0.25, 0.75},
    };
    // Row one reaches 2.9999999995, 5e-10 from 3, and snaps. Row two ends 1e-8 away and stays. Row
    // three also ends 5e-10 from 3, but its delay of 1e-9 is too short to snap. EXPECT_DOUBLE_EQ
    // tolerates a few units in the last place, far less than these distances.
    for (const SnapRow& r : rows) {
        ConcreteState s = start(m);
        setClock(s, 2, r.start);
        g.advance(s, r.d);
        EXPECT_DOUBLE_EQ(clock(s, 2), r.expected) << r.start << " + " << r.d;
    }
    // advanceLinear: strictly less than 1e-10 away, whatever the delay.
    ConcreteState s = start(m);
    // This value is 5e-11 from 3, so it snaps even after a delay of 1e-12. The next case ends at
    // 3.9999999995, which is 5e-10 from 4 and too far for this method, though advance would snap
    // it.
    setClock(s, 2, 2.99999999995);
    g.advanceLinear(s, 1e-12);
    EXPECT_EQ(clock(s, 2), 3.0);
    setClock(s, 2, 2.9999999995);
    g.advanceLinear(s, 1.0);
    EXPECT_NE(clock(s, 2), 4.0);
}

TEST(TraceGeneratorTime, RatesOfTheLocationMoveClocks)
{
    Model m(2);
    Process& p = m.process("P", 1);
    m.finish();
    // The first argument is the clock index and the second its rate. Clock 1 gets no entry and
    // runs at the default rate 1, so a delay of 4 moves the clocks by 4 and 2.
    p.locations[0]->addRate(makeConstant(2), makeDoubleConstant(0.5));
    VerificationOptions options;
    TraceGenerator g(*m.system, options);
    ConcreteState s = start(m);
    std::vector<double> rates;
    g.computeRates(s, rates);
    ASSERT_EQ(rates.size(), s.getSize());
    EXPECT_EQ(rates[1], 1.0);
    EXPECT_EQ(rates[2], 0.5);
    g.advanceLinear(s, 4.0);
    EXPECT_EQ(clock(s, 1), 4.0);
    EXPECT_EQ(clock(s, 2), 2.0);
}

TEST(TraceGeneratorTime, MaxDelayFollowsInvariantsAndStopsAtUrgency)
{
    Model m(2);
    // The last string holds one mark per location, so L1 is the urgent one and L0 is plain.
    Process& p = m.process("P", 2, "", " u");
    Process& q = m.process("Q", 1);
    m.invariant(p, 0, le(2, 5));
    m.finish();
    VerificationOptions options;
    TraceGenerator g(*m.system, options);
    ConcreteState s = start(m);
    setClock(s, 2, 2.0);
    // The invariant allows clock 2 up to 5 and it stands at 2, which leaves 3.
    EXPECT_DOUBLE_EQ(g.maxDelay(s), 3.0);
    s.setLocation(0, p.locations[1]);
    EXPECT_EQ(g.maxDelay(s), 0.0);
    // Nothing bounds Q alone.
    s.setLocation(0, nullptr);
    (void)q;
    // A null location means the process is inactive, so neither the invariant of L0 nor the
    // urgency of L1 applies, and Q has no bound of its own.
    EXPECT_EQ(g.maxDelay(s), inf);
    // A violated invariant is an error of its own class.
    s.setLocation(0, p.locations[0]);
    setClock(s, 2, 6.0);
    // Subtracting would give 5 - 6 = -1; a state already outside its invariant throws instead of
    // returning a negative delay.
    EXPECT_THROW(g.maxDelay(s), ViolatedInvariantError);
}

TEST(TraceGeneratorTransitions, CheckedFiringReportsWhatDoesNotFit)
{
    Model m(2);
    Process& p = m.process("P", 2);
    m.edge(p, 0, 1, 0, lambda([](EvaluationContext&) { return 0; }), nullptr);
    m.edge(p, 0, 1, 0, nullptr, ge(2, 3), model::reset(2));
    m.edge(p, 1, 0, 0);
    // The strict form asks for clock 2 < 0, which fails even right after the reset to 0 on the
    // edge into L1.
    m.invariant(p, 1, le(2, 0, true));
    m.finish();
    VerificationOptions options;
    TraceGenerator g(*m.system, options);
    // Edge lists end with a null pointer, so a single edge needs an array of two.
    auto single = [](const std::shared_ptr<Edge>& e) {
        Edge* list[2] = {e.get(), nullptr};
        return Transition::intern(list);
    };
    const auto& edges = p.outgoing[0];
    // The same state serves the checks below one after another. This relies on a refused firing
    // leaving P in L0 and clock 2 at its value, as the later messages show.
    ConcreteState s = start(m);
    setClock(s, 2, 1.0);
    try {
        g.fireChecked(s, single(edges[1]));
        FAIL();
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_STREQ(e.what(), "Clock guard not satisfied");
    }
    setClock(s, 2, 4.0);
    try {
        g.fireChecked(s, single(edges[0]));
        FAIL();
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_STREQ(e.what(), "Integer guard not satisfied");
    }
    try {
        // This edge leaves L1 while P is in L0, so the mismatch is reported before any question of
        // guards.
        g.fireChecked(s, single(p.outgoing[1][0]));
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(),
                     "Tried to move from location not in state for process P. Current location: L0, Edge origin "
                     "location: L1");
    }
    // x < 0 after the reset fails: the invariant is checked after the update.
    try {
        g.fireChecked(s, single(edges[1]));
        FAIL();
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_STREQ(e.what(), "Invariant not satisfied");
    }
}

TEST(TraceGeneratorTransitions, EdgeOfAnInactiveProcessIsRefusedBeforeItsLocationIsRead)
{
    Model m(1);
    Process& p = m.process("P", 2);
    m.edge(p, 0, 1);
    m.finish();
    VerificationOptions options;
    TraceGenerator g(*m.system, options);
    ConcreteState s = start(m);
    // Building the usual "Current location" message would have to read a location that is not
    // there, so activity must be checked first. The refusal also has to leave the process
    // inactive.
    s.setLocation(0, nullptr);
    Edge* list[2] = {p.outgoing[0][0].get(), nullptr};
    try {
        g.fireChecked(s, Transition::intern(list));
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("process P is not active"), std::string::npos) << e.what();
    }
    EXPECT_EQ(s.getLocation(0), nullptr);
}

TEST(TraceGeneratorOptions, TooSmallDiscretizationIsRefused)
{
    Model m(1);
    m.process("P", 1);
    m.finish();
    // NaN compares false with every number, so a plain "too small" comparison would let it
    // through; it has to be refused like the others.
    for (double d : {0.0, 1e-11, -1.0, std::nan("")}) {
        VerificationOptions options;
        options.discretization = d;
        EXPECT_THROW(TraceGenerator(*m.system, options), std::logic_error) << d;
    }
}

// ---------------------------------------------------------------- integration

namespace {

/// P in a location where clock 2 grows at the rate of its own value (x' = x).
struct Growth {
    Model m{2};
    Process* p;
    Growth()
    {
        p = &m.process("P", 1);
        m.finish();
        Location* l = p->locations[0];
        // The real-valued rate is handed back through c.result, and the returned integer 0 is not
        // the rate. Started at 1, the clock follows e^t.
        l->addRate(makeConstant(2), lambda([](EvaluationContext& c) {
                       c.result = c.getClockDouble(2, nullptr);
                       return 0;
                   }));
        // Records that a rate reads clock 2. Constant rates can be applied in one linear move, but
        // here the slope changes while time passes, so the delay has to be integrated.
        l->rateDependentClocks.insert(2);
    }
};

}  // namespace

TEST(RateIntegration, ZeroErrorEstimateNeverLoopsAndTheStepGrowsBoundedly)
{
    // Every entry stopped: both embedded solutions agree exactly (error 0).
    Model m(2);
    Process& p = m.process("P", 1);
    m.finish();
    p.locations[0]->addRate(makeConstant(1), makeConstant(0));
    p.locations[0]->addRate(makeConstant(2), makeConstant(0));
    VerificationOptions options;
    TraceGenerator g(*m.system, options);
    ConcreteState s = start(m);
    setClock(s, 2, 3.0);
    // Has to come before rkfStep, as in the other tests that call rkfStep directly.
    g.prepareStages(s);
    const StepProposal a = g.rkfStep(s, 0.01, 0.01);
    EXPECT_EQ(a.taken, 0.01);
    // A step factor obtained by dividing by the error would be unbounded at 0, so growth is
    // capped: 0.01 doubles to 0.02.
    EXPECT_EQ(a.next, 0.02);
    EXPECT_EQ(clock(s, 2), 3.0);  // the valuation is left as found

    // Tiny but finite errors follow the step control and end.
    Model n(2);
    n.process("Q", 1);
    n.finish();
    TraceGenerator h(*n.system, options);
    ConcreteState t = start(n);
    h.prepareStages(t);
    const StepProposal b = h.rkfStep(t, 0.01, 0.01);
    // How small the error gets here depends on rounding, so the test asks for a positive step and
    // a finite proposal instead of exact values.
    EXPECT_GT(b.taken, 0.0);
    EXPECT_TRUE(std::isfinite(b.next));
    EXPECT_EQ(clock(t, 1), 0.0);
}

TEST(RateIntegration, UnmetToleranceShrinksToTheDiscretization)
{
    Growth gr;
    VerificationOptions options;
    // No real step can meet a tolerance this small, so the proposed step of 1.0 is cut again and
    // again until it reaches the discretization, which is accepted as the floor whatever the
    // error.
    options.truncationError = 1e-300;
    options.truncationTimeError = 1e-300;
    TraceGenerator g(*gr.m.system, options);
    ConcreteState s = start(gr.m);
    setClock(s, 2, 1.0);
    g.prepareStages(s);
    const StepProposal p = g.rkfStep(s, 1.0, 1.0);
    EXPECT_EQ(p.taken, options.discretization);
    EXPECT_EQ(p.next, options.discretization);

    // A tolerance of exactly 0 has to end at the same floor, not shrink without end.
    options.truncationTimeError = 0;  // tolerance 0
    const StepProposal q = g.rkfStep(s, 0.5, 0.5);
    EXPECT_EQ(q.taken, options.discretization);
}

TEST(RateIntegration, IntegrateEndsAtTheRequestedTimeAndFollowsTheSolution)
{
    Growth gr;
    VerificationOptions options;
    options.truncationError = 1e-6;
    options.truncationTimeError = 1e-6;
    TraceGenerator g(*gr.m.system, options);
    ConcreteState s = start(gr.m);
    setClock(s, 2, 1.0);
    // Makes sure the delay below really takes the integrating path.
    ASSERT_TRUE(g.locationsNeedIntegration(s));
    g.delay(s, 1.2345);
    // Clock 1 runs at rate 1 and so measures elapsed time; the last step has to be shortened for
    // the steps to add up to 1.2345.
    EXPECT_DOUBLE_EQ(clock(s, 1), 1.2345);
    // The state moves along the slope at the end of each step: close, not exact.
    EXPECT_NEAR(clock(s, 2), std::exp(1.2345), 0.05);
}

TEST(RateIntegration, OverflowNamesTheVariable)
{
    Growth gr;
    VerificationOptions options;
    TraceGenerator g(*gr.m.system, options);
    ConcreteState s = start(gr.m);
    // The largest double is about 1.8e308, so growing by a factor of 18 is enough to overflow. At
    // x' = x that takes about 2.9 time units, long before the requested 1000. The message names
    // the clock with index 2 as x1.
    setClock(s, 2, 1e307);
    try {
        g.delay(s, 1000.0);
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Try decreasing the discretization step in Options->Statistical Parameters:\n"
                  "Overflow while integrating x1");
    }
}

// ---------------------------------------------------------------- stochastic

TEST(StochasticStep, UniformDelayWithinTheWindowElseTheInvariantBound)
{
    Model m(2);
    Process& p = m.process("P", 2);
    m.invariant(p, 0, le(2, 5));
    m.edge(p, 0, 1, 0, nullptr, between(2, 2, 3));
    m.finish();
    VerificationOptions options;
    TraceGenerator g(*m.system, options);
    g.random.seed(7);
    ConcreteState s = start(m);
    int atBound = 0;
    const int runs = 3000;
    for (int k = 0; k < runs; ++k) {
        // Each pass starts from a blank record and no bound, so one draw cannot affect the next.
        g.processRecords.assign(1, ProcessRecord{});
        g.delayBound = inf;
        g.sampleProcessDelay(s, 0, false);
        const double d = g.processRecords[0].delay;
        if (d == 5.0) {
            ++atBound;
            EXPECT_FALSE(false);
        } else {
            EXPECT_GE(d, 2.0);
            EXPECT_LE(d, 3.0);
        }
    }
    // Delays range from the earliest enabled one, 2, to the invariant's 5. The part beyond the
    // guard's 3 ends up at the bound, giving (5 - 3) / (5 - 2) = 2/3. With 3000 draws the standard
    // deviation is about 0.009, so 0.04 leaves ample room.
    EXPECT_NEAR(static_cast<double>(atBound) / runs, 2.0 / 3.0, 0.04);
}

TEST(StochasticStep, UnboundedLocationsNeedAnExponentialRate)
{
    Model m(2);
    Process& p = m.process("P", 2);
    // The guard has no upper side and L0 no invariant, so there is no finite range for a uniform
    // draw and the location needs a rate.
    m.edge(p, 0, 1, 0, nullptr, ge(2, 1));
    m.finish();
    VerificationOptions options;
    TraceGenerator g(*m.system, options);
    ConcreteState s = start(m);
    g.processRecords.assign(1, ProcessRecord{});
    g.delayBound = inf;
    try {
        g.sampleProcessDelay(s, 0, false);
        FAIL();
    } catch (const MissingInvariantAndRate& e) {
        EXPECT_EQ(e.getContext(), "P.L0");
    }
    p.locations[0]->setExponentialRate(makeDoubleConstant(-2.0), {});
    try {
        g.sampleProcessDelay(s, 0, false);
        FAIL();
    } catch (const NegativeExponentialRate& e) {
        EXPECT_EQ(e.getContext(), "Rate -2.000000 in P.L0");
        EXPECT_STREQ(e.what(), "$Exponential_rate_is_negative");
    }
    // Rate 0 is legal and means the process does not act by itself, so its delay is infinite.
    p.locations[0]->setExponentialRate(makeConstant(0), {});
    g.sampleProcessDelay(s, 0, false);
    EXPECT_EQ(g.processRecords[0].delay, inf);
    p.locations[0]->setExponentialRate(makeConstant(3), {});
    g.sampleProcessDelay(s, 0, false);
    // The exponential part comes on top of the earliest enabled delay, 1.
    EXPECT_GE(g.processRecords[0].delay, 1.0);
    EXPECT_LT(g.processRecords[0].delay, inf);
}

TEST(StochasticStep, BranchWeightsDecideTheEdge)
{
    Model m(1);
    Process& p = m.process("P", 3);
    Edge& a = m.edge(p, 0, 1);
    Edge& b = m.edge(p, 0, 2);
    // The shared mark joins the two edges into one branching, within which their weights are
    // compared.
    a.branchMark = b.branchMark = 1;
    a.setProbability(makeConstant(1), {});
    b.setProbability(makeConstant(3), {});
    m.finish();
    VerificationOptions options;
    TraceGenerator g(*m.system, options);
    g.random.seed(11);
    ConcreteState s = start(m);
    // Normally known from the sampled delays; set by hand because randomStep is called here
    // without them.
    g.nextProcess = 0;
    int second = 0;
    const int runs = 4000;
    // The state is not moved between draws, so each one chooses again among the edges of L0.
    for (int k = 0; k < runs; ++k) second += g.randomStep(s) == &b;
    // Weights 1 and 3 give the second edge 3 / (1 + 3) = 0.75. Over 4000 draws the standard
    // deviation is about 0.007, well inside 0.03.
    EXPECT_NEAR(static_cast<double>(second) / runs, 0.75, 0.03);

    // With both weights 0 there is no proportion to draw from, so the step throws instead of
    // favouring an edge.
    a.setProbability(makeConstant(0), {});
    b.setProbability(makeConstant(0), {});
    try {
        g.randomStep(s);
        FAIL();
    } catch (const NonPositiveSumOfWeights& e) {
        EXPECT_STREQ(e.what(), "$Sum_of_branch_weights_must_be_greater_than_0");
        EXPECT_EQ(e.getContext(), "");
    }
}

TEST(StochasticStep, ReceiversJoinTheSenderOnePerProcess)
{
    Model m(1);
    const int c = m.channel("c");
    Process& s = m.process("S", 2);
    Process& r1 = m.process("R", 2);
    Process& r2 = m.process("Q", 2);
    m.edge(s, 0, 1, c);
    m.edge(r1, 0, 1, -c);
    m.edge(r2, 0, 1, -c);
    m.finish();
    VerificationOptions options;
    TraceGenerator g(*m.system, options);
    ConcreteState st = start(m);
    const auto& edges = g.completeTransitions(st, s.outgoing[0][0].get());
    // The list holds the sender first, then one edge for each receiving process in the order they
    // were added, then the closing null.
    ASSERT_EQ(edges.size(), 4u);
    EXPECT_EQ(edges[1], r1.outgoing[0][0].get());
    EXPECT_EQ(edges[2], r2.outgoing[0][0].get());
    EXPECT_EQ(edges[3], nullptr);

    Model n(1);
    const int d = n.channel("d");
    Process& sender = n.process("S", 2);
    Process& twice = n.process("R", 2);
    n.edge(sender, 0, 1, d);
    n.edge(twice, 0, 1, -d);
    // A second enabled edge of the same process on this channel makes the choice ambiguous, since
    // a process can take part with one edge.
    n.edge(twice, 0, 0, -d);
    n.finish();
    TraceGenerator h(*n.system, options);
    ConcreteState nt = start(n);
    EXPECT_THROW(h.completeTransitions(nt, sender.outgoing[0][0].get()), NonDeterministicInputs);

    // A sender naming a channel the system does not have.
    Edge& lost = *sender.outgoing[0][0];
    // The system has one channel, so 5 is outside its table; the error has to point at this
    // expression's position.
    lost.syncExpression = lambda([](EvaluationContext&) { return 5; });
    lost.syncExpression->setPosition({3, 4});
    try {
        h.completeTransitions(nt, &lost);
        FAIL();
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_EQ(e.getPosition(), (ZOLT::position_t{3, 4}));
    }
}

TEST(StochasticStep, RunsStepByStepAndReportsTimeLocks)
{
    Model m(2);
    Process& p = m.process("P", 2);
    m.invariant(p, 0, le(2, 2));
    // Guard [1, 2], the bound of 2 and the reset repeat in both locations, so each step takes
    // between 1 and 2 and the next one starts with clock 2 at 0.
    m.edge(p, 0, 1, 0, nullptr, between(2, 1, 2), model::reset(2));
    m.edge(p, 1, 0, 0, nullptr, between(2, 1, 2), model::reset(2));
    m.invariant(p, 1, le(2, 2));
    m.finish();
    VerificationOptions options;
    TraceGenerator g(*m.system, options);
    ConcreteState s = start(m);
    // Hands the start state over to the run; from here on the moving state is g.currentState.
    g.prepareRun(s);
    double time = 0;
    for (int k = 0; k < 50; ++k) {
        const auto [t, d] = g.step(inf);
        ASSERT_TRUE(t);
        EXPECT_GE(d, 1.0);
        EXPECT_LE(d, 2.0);
        time += d;
        EXPECT_EQ(clock(*g.currentState, 2), 0.0);
    }
    // Clock 1 is not reset, so it has to equal the sum of the 50 delays; the tolerance covers
    // rounding.
    EXPECT_NEAR(clock(*g.currentState, 1), time, 1e-9);

    // Only the invariant bounds time and nothing can fire: a time-lock.
    Model n(2);
    Process& q = n.process("Q", 1);
    // Time must stop when clock 2 reaches 5, and Q has no edge to leave by, so the run is stuck.
    n.invariant(q, 0, le(2, 5));
    n.finish();
    TraceGenerator h(*n.system, options);
    ConcreteState st = start(n);
    h.prepareRun(st);
    try {
        h.step(inf);
        FAIL();
    } catch (const TimeLockError& e) {
        // rfind from position 0 is a prefix test. The text goes straight on to the state, without
        // an "in" line naming a location.
        EXPECT_EQ(std::string(e.what()).rfind("Time-lock error:\nState:\n", 0), 0u) << e.what();
    }
}

TEST(StochasticStep, UnboundedHorizonWithEndlessPartialStepsStops)
{
    Growth gr;
    VerificationOptions options;
    options.discretization = 0.5;
    TraceGenerator g(*gr.m.system, options);
    // P has neither an edge nor an invariant, so under an infinite horizon no event ends the step.
    // The cap on partial steps does, and 50 keeps the test short.
    g.maxPartialSteps = 50;
    ConcreteState s = start(gr.m);
    setClock(s, 2, 1e-6);
    g.prepareRun(s);
    EXPECT_THROW(g.step(inf), std::logic_error);
}

TEST(StochasticStep, EventsWithoutTimePassingEndInAZenoError)
{
    Model m(2);
    // No time may pass in an urgent location, and the edge below leads back into it, so events
    // follow one another at time 0.
    Process& p = m.process("P", 1, "", "u");
    m.edge(p, 0, 0);
    m.finish();
    VerificationOptions options;
    TraceGenerator g(*m.system, options);
    ConcreteState s = start(m);
    g.prepareRun(s);
    int steps = 0;
    try {
        // The counter grows after a call returns, so 99999 at the end means that 99999 calls
        // succeeded and call number 100000 threw. The limit of 200000 keeps the test finite if no
        // error comes.
        for (; steps < 200000; ++steps) g.step(inf);
        FAIL();
    } catch (const ZenoError& e) {
        EXPECT_EQ(steps, 99999);
        const std::string text = e.what();
        EXPECT_NE(text.find("\nExecuted more than 100000 discrete transition while delaying only 0 time units.\n"),
                  std::string::npos)
            << text;
    }
}
