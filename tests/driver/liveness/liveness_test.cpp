/*
 * Exercises the waiting stack, the liveness checker, its delay filters and the leads-to checker on
 * tiny hand-built models, and compares the traces, step counts and pool sizes with worked-out
 * results. Check wires a liveness checker and starts it, and its run() puts in the initial state;
 * every trace lands in a Recorder, which sends STOP back to the checker. LeadsTo does the same for
 * the leads-to checker, with prepared start states in place of a real reachability search.
 * Symbolic states travel as raw pointers, so each must return to the pool exactly once, by whoever
 * holds it last.
 */
#include "driver/search/filter_registry.h"
#include "driver/liveness/leadsto_checker.h"
#include "driver/liveness/liveness_checker.h"
#include "driver/search/stop_sinks.h"
#include "driver/traces/trace_store.h"
#include "driver/jobs/verification_job.h"
#include "driver/liveness/waiting_stack.h"
#include "pipeline/liveness_transition_filter.h"
#include "pipeline/property_keys.h"
#include "runtime/errors.h"
#include "runtime/expressions.h"
#include "runtime/symbolic_contexts.h"
#include "storage/css.h"
#include "storage/discrete_storage.h"
#include "storage/passed_list.h"
#include "zones/data_allocator.h"

#include "../../pipeline/model.h"

#include "test_job.h"

#include <gtest/gtest.h>

#include <vector>

namespace keys = pipeline::keys;
using model::Model;

namespace {

// Matches the registry's factory signature and ignores the context. The registry then owns no
// element: each create gets a new list.
std::unique_ptr<pipeline::Connectable> makeExactPassedList(const SearchContext&)
{
    return std::unique_ptr<pipeline::Connectable>(storage::makeCSSPassedList());
}

using velmor::test::TestJob;

// The checkers report progress to a job, whose steps counter the tests read afterwards. The query
// is only a shell with a constant expression; the expressions that matter are set separately.
std::shared_ptr<TestJob> makeJob()
{
    ZOLT::PropInfo query;
    query.type = QueryKind::LeadsTo;
    query.expression = ZOLT::expression_t::createConstant(1);
    return std::make_shared<TestJob>(std::move(query));
}

/// Keeps every trace and stops the search at the first one, as the dispatch's sink does.
class Recorder : public pipeline::Sink<trace_t> {
public:
    // The trace is copied first, because STOP goes back into the checker while it is still inside
    // its own put(). With a null target nothing is stopped and further traces can follow.
    bool put(trace_t* t) override
    {
        traces.push_back(*t);
        if (target != nullptr) target->setProperty({keys::STOP, text});
        return true;
    }
    std::vector<trace_t> traces;
    pipeline::Connectable* target = nullptr;
    char text[5] = "stop";
};

// Holds in every state, so only the model itself decides whether a run can go on for ever.
std::shared_ptr<Expression> always() { return makeConstant(1); }
/// x_c > v
std::shared_ptr<Expression> above(uint32_t c, int32_t v) { return model::bound(0, c, -v, true); }
/// x_c <= v
std::shared_ptr<Expression> atMost(uint32_t c, int32_t v) { return model::bound(c, 0, v); }

/// One liveness check over a model: registry, CSS, trace store and checker.
struct Check {
    // Held by reference: the model must be declared before the Check and outlive it, since
    // finish() in the destructor still handles its states.
    Model& m;
    FilterConfiguration registry;
    std::shared_ptr<storage::CSS> css;
    MemoryTraceStore store;
    std::unique_ptr<LivenessChecker> checker;
    Recorder out;
    std::shared_ptr<TestJob> job = makeJob();

    // Prepares the registry and the store but no checker, so a test can still choose its own
    // properties before one is made, as the silent search does.
    explicit Check(Model& m) : m(m)
    {
        registry.setFactory(filter_names::PASSED_LIST, makeExactPassedList);
        // The zones stay exact: these models give no bounds to extrapolate by.
        registry.remove(filter_names::EXTRAPOLATION_FILTER);
        css = std::make_shared<storage::CSS>(true, std::make_shared<base::DataAllocator>(),
                                             storage::makeDiscreteStorage(
                                                 m.system, DiscreteRepresentation::compressed));
    }

    // Makes the checker and sets its properties, with the system first and the expression last
    // before start(). The Recorder is connected in both directions: as the sink, and with the
    // checker as its target for STOP.
    void build(const std::shared_ptr<Expression>& phi, bool traces = true)
    {
        checker.reset(makeLivenessChecker(registry));
        checker->setProperty({keys::SYSTEM, m.system.get()});
        checker->setProperty({keys::COLOR_STATE_SET, css});
        if (traces) {
            checker->setProperty({keys::TRACESTORE, &store});
            // Pushed before the search, so index 0 names the initial state and run(0) can refer to
            // it. The -1 says that it has no predecessor.
            store.push(pipeline::emptyTransition(), -1);  // record 0: the initial state
        }
        out.target = checker.get();
        checker->setSink(&out);
        checker->setProperty({keys::JOB, job.get()});
        checker->setProperty({keys::EXPRESSION, phi.get()});
        checker->start();
    }

    /// One search from the initial state; answers the traces found.
    const std::vector<trace_t>& run(int32_t initialIndex = -1)
    {
        SymbolicState* s = m.initial();
        // Pins all clocks to 0. Letting time pass is left to the checker's delay filter.
        s->zone.setZero();
        // This is the number the traces give for the start state. It need not be a record of the
        // store, so tests pass odd values such as 7 to see them come back unchanged.
        s->storeIndex = initialIndex;
        Successor initial{s, pipeline::emptyTransition(), nullptr};
        checker->put(&initial);
        // Both stacks must be empty after a search, whether it ran to its end or was stopped at a
        // trace.
        EXPECT_TRUE(checker->dfsStack().empty());
        EXPECT_EQ(checker->waitingStack().size(), 0u);
        // The Recorder is not cleared between runs, so a second run adds to the traces of the
        // first.
        return out.traces;
    }

    ~Check()
    {
        // The checker is null if build() was never reached. Finishing in the destructor body comes
        // before any member goes, so the sink, job and store are still there.
        if (checker) checker->finish();
    }
};

// ------------------------------------------------------------ waiting stack

TEST(WaitingStack, LastInFirstOutAndTheEndMarkerIsNotStored)
{
    Model m;
    auto& p = m.process("P", 3);
    // Two edges from the same location give two transitions that can be told apart when they are
    // popped.
    Edge& a = m.edge(p, 0, 1);
    Edge& b = m.edge(p, 0, 2);
    m.finish();
    Edge* ea[] = {&a, nullptr};
    Edge* eb[] = {&b, nullptr};
    SymbolicState* s1 = m.initial();
    SymbolicState* s2 = m.initial();

    WaitingStack stack;
    Successor out;
    EXPECT_FALSE(stack.get(&out));
    struct Row {
        SymbolicState* state;
        Transition t;
        unsigned long long size;
    };
    // The size column shows the rule: s1 with edge a makes 1, the empty transition is accepted but
    // leaves it at 1, and s2 with edge b makes 2.
    const Row rows[] = {{s1, Transition::view(ea), 1}, {s2, pipeline::emptyTransition(), 1}, {s2, Transition::view(eb), 2}};
    for (const Row& r : rows) {
        Successor in{r.state, r.t, always()};
        EXPECT_TRUE(stack.put(&in));
        EXPECT_EQ(stack.size(), r.size);
    }
    // Id 2 is the stack's load, so it equals the size; the unknown id 3 raises a Bug further down.
    EXPECT_EQ(stack.telemetryValue(2), 2);
    ASSERT_TRUE(stack.get(&out));
    EXPECT_EQ(out.state, s2);
    EXPECT_TRUE(Transition::equals(out.transition, Transition::view(eb)));
    // The condition put in is not kept: each entry went in with always() and comes out without
    // one.
    EXPECT_FALSE(out.condition);
    ASSERT_TRUE(stack.get(&out));
    EXPECT_EQ(out.state, s1);
    EXPECT_FALSE(stack.get(&out));
    // A get() on the empty stack leaves its argument as it was, so s1 from the call before is
    // still there.
    EXPECT_EQ(out.state, s1);
    EXPECT_THROW(stack.telemetryValue(3), Bug);
    // The stack only passes pointers through and never recycles. s2 was put twice but is one
    // state, so it goes back once.
    SymbolicState::recycle(s1);
    SymbolicState::recycle(s2);
}

TEST(WaitingStack, RegistersItsLoadAndMovesBetweenCollectors)
{
    // Both collectors live outside the block, so the second can be inspected after the stack is
    // gone.
    auto first = std::make_shared<DefaultTelemetryCollector>();
    auto second = std::make_shared<DefaultTelemetryCollector>();
    {
        WaitingStack stack;
        stack.setProperty({keys::TELEMETRY, first.get()});
        ASSERT_NE(first->find("Load"), nullptr);
        EXPECT_EQ(first->find("Load")->name, "Waiting stack");
        EXPECT_EQ(first->find("Load")->id, 2);
        stack.setProperty({keys::TELEMETRY, second.get()});
        // Moving to another collector withdraws the entry from the old one; without that, the
        // first would keep an entry for a stack it no longer serves.
        EXPECT_EQ(first->size(), 0u);
        EXPECT_EQ(second->size(), 1u);
    }
    // The stack's destructor takes its entry out as well.
    EXPECT_EQ(second->size(), 0u);
}

// ------------------------------------------------------------ liveness checker

TEST(LivenessChecker, MissingRequiredElementRaisesBug)
{
    Model m;
    m.process("P", 1);
    m.finish();
    for (const char* name : {filter_names::PASSED_LIST, filter_names::SUCCESSOR_FILTER_LIVENESS,
                             filter_names::TRANSITION_FILTER_LIVENESS, filter_names::TRANSITION_FILTER}) {
        FilterConfiguration registry;
        // Must come before the remove: in the round that drops the passed list, setting the
        // factory afterwards would put it back.
        registry.setFactory(filter_names::PASSED_LIST, makeExactPassedList);
        registry.remove(name);
        // The delete only runs if the call unexpectedly returns a checker, and then keeps it from
        // leaking.
        EXPECT_THROW(delete makeLivenessChecker(registry), Bug) << name;
    }
    FilterConfiguration registry;
    registry.setFactory(filter_names::PASSED_LIST, makeExactPassedList);
    std::unique_ptr<LivenessChecker> checker(makeLivenessChecker(registry));
    EXPECT_THROW(checker->start(), Bug);  // no expression yet
}

TEST(LivenessChecker, SelfLoopClosesALasso)
{
    // L0 (x <= 5) --x >= 2, x := 0--> L0
    Model m;
    // From x = 0 time passes up to 5, the edge fires from x = 2 on, and the reset leads back to x
    // = 0, which is the state the path began with.
    auto& p = m.process("P", 1);
    m.invariant(p, 0, atMost(1, 5));
    m.edge(p, 0, 0, 0, nullptr, model::bound(0, 1, -2), model::reset(1));
    m.finish();
    Check c(m);
    c.build(always());
    const auto& traces = c.run(0);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].first, 0);   // the initial state ...
    // A negative index would mean that the closing state was never recorded in the trace store.
    EXPECT_GE(traces[0].second, 0);  // ... reached again through the store
    EXPECT_GT(c.job->steps, 0);
}

TEST(LivenessChecker, InitialStateOutsidePhiGivesNothing)
{
    Model m;
    auto& p = m.process("P", 1);
    m.edge(p, 0, 0, 0, nullptr, nullptr, model::reset(1));
    m.finish();
    Check c(m);
    // phi is x > 5 while the search starts at x = 0. Waiting would make it true, but phi has to
    // hold from the very start, so the state is refused before any step is counted.
    c.build(above(1, 5));
    EXPECT_TRUE(c.run().empty());
    EXPECT_EQ(c.job->steps, 0);
}

TEST(LivenessChecker, DeadlockInsidePhiGivesTheOneStateTrace)
{
    Model m;
    auto& p = m.process("P", 1);
    // The upper bound on x rules out endless waiting, which leaves the missing edge, a deadlock,
    // as the only reason for a trace.
    m.invariant(p, 0, atMost(1, 5));
    m.finish();
    Check c(m);
    c.build(always());
    const auto& traces = c.run(7);
    ASSERT_EQ(traces.size(), 1u);
    // The path has one state, so both ends of the trace carry the index given to run().
    EXPECT_EQ(traces[0].first, 7);
    EXPECT_EQ(traces[0].second, 7);
}

TEST(LivenessChecker, DivergenceInsidePhi)
{
    // L0 without invariant --x >= 3--> L1; phi: in L0. Time can pass for ever in L0.
    Model m;
    auto& p = m.process("P", 2);
    m.edge(p, 0, 1, 0, nullptr, model::bound(0, 1, -3));
    m.finish();
    // Captured as a pointer, so the predicate compares locations by identity.
    Location* l0 = p.locations[0];
    auto inL0 = model::lambda([l0](EvaluationContext& ctx) {
        return ctx.getSymbolicState()->getLocation(0) == l0 ? 1 : 0;
    });
    Check c(m);
    c.build(inL0);
    const auto& traces = c.run(3);
    ASSERT_EQ(traces.size(), 1u);
    // Taking the edge leaves phi, so the witness is the initial state alone and both ends name it.
    EXPECT_EQ(traces[0].first, 3);
    EXPECT_EQ(traces[0].second, 3);
}

TEST(LivenessChecker, NoWitnessWhenTheCycleRunsOutOfPhi)
{
    // L0 --x >= 1, x := 0--> L0 under y <= 10: every turn costs time, so the
    // loop test's fixpoint empties and no run stays in phi for ever.
    Model m(2);
    // Clock 1 is x and clock 2 is y, which no edge resets. Each turn needs at least one time unit,
    // so after ten turns y is at least 10 and an eleventh would break phi.
    auto& p = m.process("P", 1);
    m.edge(p, 0, 0, 0, nullptr, model::bound(0, 1, -1), model::reset(1));
    m.finish();
    for (bool convex : {true, false}) {
        Check c(m);
        std::shared_ptr<Expression> phi = atMost(2, 10);
        // Both halves are the same bound, so the meaning does not change; only isConvex() turns
        // false, which sends the same question through the handling of non-convex conditions.
        if (!convex) phi = std::make_shared<OrExpr>(phi, atMost(2, 10));
        ASSERT_EQ(phi->isConvex(), convex);
        c.build(phi);
        EXPECT_TRUE(c.run().empty()) << convex;
        // The whole path was explored and remembered: a second search finds nothing new.
        const int before = c.job->steps;
        EXPECT_TRUE(c.run().empty());
        // The initial state is already in the checker's store, so the repeated search drops it
        // without a step.
        EXPECT_EQ(c.job->steps, before);
    }
}

TEST(LivenessChecker, SilentSearchReportsNoProgress)
{
    Model m;
    auto& p = m.process("P", 1);
    m.invariant(p, 0, atMost(1, 5));
    m.edge(p, 0, 0, 0, nullptr, model::bound(0, 1, -2), model::reset(1));
    m.finish();
    Check c(m);
    bool silent = true;
    // Wired by hand because build() neither sets SILENT nor leaves a chance to set it before
    // start().
    c.checker.reset(makeLivenessChecker(c.registry));
    c.checker->setProperty({keys::SYSTEM, m.system.get()});
    c.checker->setProperty({keys::COLOR_STATE_SET, c.css});
    c.checker->setProperty({keys::SILENT, silent});
    c.out.target = c.checker.get();
    c.checker->setSink(&c.out);
    c.checker->setProperty({keys::JOB, c.job.get()});
    auto phi = always();
    c.checker->setProperty({keys::EXPRESSION, phi.get()});
    c.checker->start();
    // Without the trace store every trace names the start state.
    const auto& traces = c.run(4);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].first, 4);
    EXPECT_EQ(traces[0].second, 4);
    // The loop was found, so states were explored, yet the job saw none of it.
    EXPECT_EQ(c.job->steps, 0);
}

TEST(LivenessChecker, DeadlockWithDivergenceSendsBothTraces)
{
    // No edge and no invariant: the run ends in a deadlock and time also diverges.
    Model m;
    m.process("P", 1);
    m.finish();
    Check c(m);
    c.build(always());
    c.out.target = nullptr;  // keep listening after the first trace
    const auto& traces = c.run(2);
    // One trace comes from the deadlock and one from the divergence, and both name the start
    // state. With the target left in place, the first would have sent STOP.
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[1].first, 2);
}

TEST(LivenessChecker, GuardErrorLeavesThePathToFinish)
{
    // The plain transition filter recycles its source when a guard throws; the
    // path must not return that state a second time.
    Model m;
    auto& p = m.process("P", 2);
    m.invariant(p, 0, atMost(1, 5));
    m.invariant(p, 1, atMost(1, 5));
    // Captured by reference so that the guard starts to fail only once the search is about to run,
    // not while the model and checker are set up.
    bool throwing = false;
    m.edge(p, 0, 1, 0, nullptr, nullptr, model::reset(1));
    // The failing guard sits on the second edge, so the path already holds the initial state and
    // its successor when the exception comes.
    m.edge(p, 1, 1, 0, model::lambda([&throwing](EvaluationContext&) -> int32_t {
               if (throwing) throw CannotEvaluateExpression("guard", {});
               return 1;
           }));
    m.finish();
    Check c(m);
    c.build(always());
    throwing = true;
    // Done without run(), whose checks for empty stacks apply only to a search that returned
    // normally.
    SymbolicState* s = m.initial();
    s->zone.setZero();
    Successor initial{s, pipeline::emptyTransition(), nullptr};
    EXPECT_THROW(c.checker->put(&initial), CannotEvaluateExpression);
    // Clears the path that the exception left behind. The destructor of Check calls finish()
    // again, so it has to bear being called twice.
    c.checker->finish();
    EXPECT_TRUE(c.checker->dfsStack().empty());
}

TEST(LivenessDelayFilters, RestrictedFilterCutsTheFutureOfViolations)
{
    // phi = x <= 2 || x >= 5 from x = 0: the convex filter keeps both parts,
    // the restricted one only what no violation precedes.
    Model m;
    m.process("P", 1);
    m.finish();
    auto phi = std::make_shared<OrExpr>(atMost(1, 2), model::bound(0, 1, -5));
    struct Row {
        bool restricted;
        bool reachesFive;
    };
    // The same input goes through both filters: from x = 0 the restricted one stops at 2, before
    // the gap where phi fails, while the convex one also lets x = 5 through.
    for (const Row r : {Row{true, false}, Row{false, true}}) {
        std::unique_ptr<pipeline::Filter<Successor, Successor>> filter;
        if (r.restricted) {
            filter = std::make_unique<RestrictedDelayFilter>();
        } else {
            filter = std::make_unique<ConvexDelayFilter>();
        }
        filter->setProperty({keys::EXPRESSION, phi.get()});
        SymbolicState* kept = nullptr;
        filter->setSinkFunction([&kept](Successor* s) {
            kept = s->state;
            return true;
        });
        SymbolicState* s = m.initial();
        s->zone.setZero();
        Successor in{s, pipeline::emptyTransition(), nullptr};
        EXPECT_TRUE(filter->put(&in));
        ASSERT_EQ(kept, s);
        // Tested on a copy, as constrain() narrows the zone it is called on. It answers whether
        // anything is left, here whether x >= 5 is reachable.
        dbm::fed_t five = s->zone;
        EXPECT_EQ(five.constrain(0, 1, dbm::dbm_bound_le(-5)), r.reachesFive) << r.restricted;
        SymbolicState::recycle(s);

        // A successor outside phi before any delay is dropped and recycled.
        SymbolicState* outside = m.initial();
        outside->zone.setZero();
        // Opens the zone from 0 upwards so that the two strict bounds below can cut it to 2 < x <
        // 5, which lies wholly in the gap of phi.
        outside->zone.up();
        outside->zone.constrain(0, 1, dbm::dbm_bound_ls(-2));
        outside->zone.constrain(1, 0, dbm::dbm_bound_ls(5));
        const size_t pooled = m.system->statePool.size();
        Successor dropped{outside, pipeline::emptyTransition(), nullptr};
        kept = nullptr;
        EXPECT_FALSE(filter->put(&dropped));
        EXPECT_EQ(kept, nullptr);
        // Exactly one more state in the pool shows that the filter recycled the dropped one, so
        // the test must not do it again.
        EXPECT_EQ(m.system->statePool.size(), pooled + 1);
    }
}

// ------------------------------------------------------------ leads-to

/// Stands in for the reachability search: sends every prepared state that
/// satisfies EXPRESSION, until STOP.
class ListReachability : public pipeline::AbstractFilter<Successor, Successor> {
public:
    void setProperty(const pipeline::Property& property) override
    {
        // Takes shared ownership from the raw pointer in the property, as put() needs the
        // expression later.
        if (auto* expression = property.as(keys::EXPRESSION)) target = (*expression)->shared_from_this();
        if (property.as(keys::STOP)) stopped = true;
        if (property.as(keys::SUP_FEEDBACK)) feedbackCleared = true;
    }
    bool put(Successor* initial) override
    {
        // The prepared states replace the search from the initial one, but put() has still taken
        // that state over and must give it back.
        SymbolicState::recycle(initial->state);
        for (SymbolicState* s : states) {
            // Looked at before each state, because STOP arrives from within sink->put() for the
            // state before.
            if (stopped) break;
            // The checker uses up what it is sent, while the prepared states stay in the list
            // until the fixture recycles them.
            SymbolicState* copy = s->clone();
            SymbolicEvalContext context(copy);
            if (target->evaluate(context) == 0) {
                SymbolicState::recycle(copy);
                continue;
            }
            ++handed;
            Successor out{copy, pipeline::emptyTransition(), nullptr};
            sink->put(&out);
        }
        return true;
    }
    // Filled by addStart() and recycled by the destructor of LeadsTo; this class only clones them.
    std::vector<SymbolicState*> states;
    std::shared_ptr<Expression> target;
    bool stopped = false;
    bool feedbackCleared = false;
    int handed = 0;
};

// Bundles a one-process model with everything a leads-to check needs, so a test adds its start
// states and calls check() once.
struct LeadsTo {
    // L0 (x <= 2) --x >= 1, x := 0--> L0
    Model m{1};
    Process* p;
    FilterConfiguration registry;
    std::shared_ptr<storage::CSS> css;
    ListReachability reach;
    Recorder out;
    std::shared_ptr<TestJob> job = makeJob();

    LeadsTo()
    {
        // The second location has no edge leading to it; every run stays in location 0.
        p = &m.process("P", 2);
        m.invariant(*p, 0, atMost(1, 2));
        m.edge(*p, 0, 0, 0, nullptr, model::bound(0, 1, -1), model::reset(1));
        m.finish();
        registry.setFactory(filter_names::PASSED_LIST, makeExactPassedList);
        // The zones stay exact: these models give no bounds to extrapolate by.
        registry.remove(filter_names::EXTRAPOLATION_FILTER);
        css = std::make_shared<storage::CSS>(true, std::make_shared<base::DataAllocator>(),
                                             storage::makeDiscreteStorage(
                                                 m.system, DiscreteRepresentation::compressed));
    }
    ~LeadsTo()
    {
        // Runs in the destructor body, while the model whose pool takes the states still exists.
        for (SymbolicState* s : reach.states) SymbolicState::recycle(s);
    }
    void addStart(int32_t storeIndex)
    {
        SymbolicState* s = m.initial();
        s->zone.setZero();
        // The index tells the start states apart in a trace, since their zones are all the same.
        s->storeIndex = storeIndex;
        reach.states.push_back(s);
    }
    /// expression 0 = p, expression 1 = the nested search's phi.
    std::vector<trace_t> check(std::shared_ptr<Expression> p0, std::shared_ptr<Expression> phi)
    {
        // The position is what counts: p0 becomes expression 0, which selects the start states,
        // and phi becomes expression 1.
        job->addExpression(ZOLT::expression_t::createConstant(1), p0);
        job->addExpression(ZOLT::expression_t::createConstant(1), phi);
        std::unique_ptr<LeadsToChecker> checker(makeLeadsToChecker(&reach, registry));
        checker->setProperty({keys::SYSTEM, m.system.get()});
        checker->setProperty({keys::COLOR_STATE_SET, css});
        out.target = checker.get();
        checker->setSink(&out);
        checker->setProperty({keys::JOB, job.get()});
        checker->start();
        SymbolicState* s = m.initial();
        // Its zone is left as it is, because ListReachability recycles this state without looking
        // at it.
        Successor initial{s, pipeline::emptyTransition(), nullptr};
        checker->put(&initial);
        checker->finish();
        return out.traces;
    }
};

TEST(LeadsToChecker, NestedSearchFindsTheLoopAndStopsBoth)
{
    LeadsTo t;
    t.addStart(1);
    t.addStart(2);
    const auto traces = t.check(always(), always());
    ASSERT_EQ(traces.size(), 1u);
    // The trace begins at the start state with index 1, the first one handed over.
    EXPECT_EQ(traces[0].first, 1);
    EXPECT_TRUE(t.reach.stopped);
    EXPECT_TRUE(t.reach.feedbackCleared);
    EXPECT_EQ(t.reach.handed, 1);
}

TEST(LeadsToChecker, VacuousWhenNoStateSatisfiesTheTarget)
{
    LeadsTo t;
    t.addStart(1);
    EXPECT_TRUE(t.check(makeConstant(0), always()).empty());
    EXPECT_EQ(t.reach.handed, 0);
    EXPECT_EQ(t.job->steps, 0);
}

TEST(LeadsToChecker, LaterNestedSearchesSkipWhatEarlierOnesExplored)
{
    // phi = x <= 0: the loop needs time outside phi, so no run stays inside;
    // the second start state is the first one again and is dropped at once.
    LeadsTo t;
    t.addStart(1);
    t.addStart(1);
    EXPECT_TRUE(t.check(always(), atMost(1, 0)).empty());
    // No trace means no STOP, so both start states were handed over.
    EXPECT_EQ(t.reach.handed, 2);
    const int steps = t.job->steps;
    EXPECT_GT(steps, 0);
    LeadsTo once;
    once.addStart(1);
    EXPECT_TRUE(once.check(always(), atMost(1, 0)).empty());
    // A fixture with one start state needs just as many steps, so the repeated state in the first
    // fixture cost none.
    EXPECT_EQ(once.job->steps, steps);
}

}  // namespace
