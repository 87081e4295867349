/*
 * Exercises the sinks that end a search or keep its best result, and the filters that report
 * progress or record traces on the way. The tests feed states by hand and look at the properties a
 * Recorder gets in place of the search, the answers put returns, and how many states lie in the
 * system's pool. The pool count shows ownership: a sink holds the state it keeps and gives it back
 * when that state is replaced or the sink is destroyed. Each test has a new system, so its pool
 * holds nothing left by another.
 */
#include "driver/search/filter_registry.h"
#include "driver/search/stop_sinks.h"
#include "driver/traces/trace_store_filter.h"
#include "runtime/edge.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {
// Records every property it receives, as the search element of a check would.
class Recorder : public pipeline::Connectable {
public:
    // A value comes out of as only when the property carries that key, so at most one field is
    // filled and the others keep their defaults.
    void setProperty(const pipeline::Property& property) override
    {
        Entry e{property.name()};
        if (auto* text = property.as(pipeline::keys::STOP)) e.text = *text;
        if (auto* state = property.as(pipeline::keys::REACHEDSTATE)) e.state = *state;
        if (auto* cost = property.as(pipeline::keys::MINCOST)) e.cost = *cost;
        received.push_back(e);
    }
    struct Entry {
        const char* key;
        const char* text = nullptr;
        SymbolicState* state = nullptr;
        int32_t cost = 0;
    };
    std::vector<Entry> received;
    template <typename T>
    size_t count(const pipeline::Key<T>& key) const
    {
        size_t n = 0;
        for (const auto& e : received) n += e.key == key.name;
        return n;
    }
};

// Answers a fixed value and recycles what it refuses, as a passed-waiting list does.
class Downstream : public pipeline::Sink<Successor> {
public:
    bool put(Successor* s) override
    {
        if (!accept) SymbolicState::recycle(s->state);
        seen.push_back(s ? s->state->storeIndex : -99);
        return accept;
    }
    bool accept = true;
    std::vector<int32_t> seen;
};

class SinkTest : public testing::Test {
protected:
    SinkTest() : system(std::make_shared<System>())
    {
        system->addClockVariable("#t(0)", false, false, 0.0);
        system->addClockVariable("x", false, false, 0.0);
    }
    // The tag doubles as the state's cost, which costOf reads back: state(9) costs 9.
    SymbolicState* state(int32_t tag)
    {
        SymbolicState* s = SymbolicState::create(system.get());
        s->userTag = tag;
        return s;
    }
    // Creating a state takes one from this pool when it can and recycling adds one, so the
    // difference from an earlier count shows whether a state was given back.
    size_t pooled() const { return system->statePool.size(); }

    static int32_t costOf(const SymbolicState* s) { return static_cast<int32_t>(s->userTag); }

    std::shared_ptr<System> system;
    Recorder target;
};

// Counts progress reports in steps. A filter takes a share in its job, so a shared_ptr must own
// the job before it is set.
class CountingJob : public AbstractJob {
public:
    CountingJob() : AbstractJob(ZOLT::PropInfo{}) {}
    void resetTelemetry() override {}
    void progress() override { ++steps; }
    void fail(const std::string&) override {}
    int steps = 0;
};
}  // namespace

TEST_F(SinkTest, StopSinkKeepsTheLatestStateAndStopsEveryTime)
{
    const size_t before = pooled();
    {
        StopSink sink(&target, costOf);
        // b costs more than a, 9 against 4, yet replaces it: this sink keeps the latest state, not
        // the cheapest.
        Successor a{state(4), Transition(), {}}, b{state(9), Transition(), {}};
        EXPECT_TRUE(sink.put(&a));
        EXPECT_TRUE(sink.put(&b));
        EXPECT_EQ(sink.reached, b.state);
        EXPECT_EQ(sink.cost, 9);
        EXPECT_EQ(pooled(), before + 1);  // the first state went back
        EXPECT_EQ(target.count(pipeline::keys::STOP), 2u);
        EXPECT_EQ(target.count(pipeline::keys::REACHEDSTATE), 2u);
        EXPECT_EQ(std::string(target.received[0].text), "Stopped by StopSink");
        EXPECT_EQ(target.received.back().state, b.state);

        // Null clears the sink: the answer is false and the kept b goes back, making two in the
        // pool with a.
        EXPECT_FALSE(sink.put(nullptr));
        EXPECT_EQ(sink.reached, nullptr);
        EXPECT_EQ(pooled(), before + 2);
        Successor c{state(1), Transition(), {}};  // taken from the pool again
        sink.put(&c);
        EXPECT_EQ(pooled(), before + 1);
    }
    EXPECT_EQ(pooled(), before + 2);  // the destructor gives the last one back

    StopSink free(&target, nullptr);
    Successor d{state(5), Transition(), {}};
    free.put(&d);
    EXPECT_EQ(free.cost, 0);
}

TEST_F(SinkTest, MinCostSinkKeepsTheCheapestAndNeverStops)
{
    const size_t before = pooled();
    {
        MinCostSink sink(&target, costOf);
        // Construction already sends one MINCOST, holding noCost, before any state arrives.
        ASSERT_EQ(target.received.size(), 1u);
        EXPECT_EQ(target.received[0].key, pipeline::keys::MINCOST.name);
        EXPECT_EQ(target.received[0].cost, MinCostSink::noCost);
        // 5 is kept as the first; 7 is dearer and goes back at once with no report; 3 replaces 5,
        // which goes back too. That makes two states in the pool and, with the one sent at
        // construction, three MINCOST properties.
        std::vector<SymbolicState*> states{state(5), state(7), state(3)};
        for (SymbolicState* s : states) {
            Successor succ{s, Transition(), {}};
            EXPECT_TRUE(sink.put(&succ));
        }
        EXPECT_EQ(sink.reached, states[2]);
        EXPECT_EQ(sink.cost, 3);
        EXPECT_EQ(target.count(pipeline::keys::MINCOST), 3u);  // at construction, for 5 and for 3
        EXPECT_EQ(target.count(pipeline::keys::STOP), 0u);
        EXPECT_EQ(target.received.back().cost, 3);
        EXPECT_EQ(pooled(), before + 2);
    }
    EXPECT_EQ(pooled(), before + 3);

    MinCostSink empty(&target, costOf);
    EXPECT_EQ(empty.reached, nullptr);
    EXPECT_EQ(empty.cost, 0x3FFFFFFF);
}

TEST_F(SinkTest, TraceStopSinkAndSimpleStop)
{
    // Keeps the trace's two values and sends STOP alone, with no reached state.
    TraceStopSink sink(&target);
    EXPECT_FALSE(sink.found);
    trace_t t{3, 8};
    EXPECT_TRUE(sink.put(&t));
    EXPECT_TRUE(sink.found);
    EXPECT_EQ(sink.trace.first, 3);
    EXPECT_EQ(sink.trace.second, 8);
    ASSERT_EQ(target.received.size(), 1u);
    EXPECT_EQ(target.received[0].key, pipeline::keys::STOP.name);
    EXPECT_EQ(std::string(target.received[0].text), "Stopped by TraceStopSink");

    SimpleStop stop;
    bool yes = true, no = false;
    EXPECT_TRUE(stop.put(&yes));
    EXPECT_TRUE(stop.value);
    EXPECT_FALSE(stop.put(&no));
    EXPECT_FALSE(stop.value);
}

TEST_F(SinkTest, JobProgressFilterCountsAndHoldsItsJob)
{
    FilterConfiguration registry;
    std::unique_ptr<pipeline::Connectable> made = makeJobProgressFilter(registry.context());
    auto* filter = dynamic_cast<JobProgressFilter<SymbolicState>*>(made.get());
    ASSERT_NE(filter, nullptr);
    EXPECT_FALSE(filter->job);

    // Answers true to the first put and false to the second. It does not recycle the state, so the
    // test can put the same one twice and give it back itself.
    struct Counter : pipeline::Sink<SymbolicState> {
        bool put(SymbolicState*) override { return ++n < 2; }
        int n = 0;
    } next;
    filter->setSink(&next);
    auto first = std::make_shared<CountingJob>();
    auto second = std::make_shared<CountingJob>();
    // The property carries a bare pointer, from which the filter obtains shared ownership; the use
    // count of 2 is the test's pointer and the filter's.
    filter->setProperty({pipeline::keys::JOB, first.get()});
    EXPECT_EQ(first.use_count(), 2);
    filter->setProperty({pipeline::keys::STOP, nullptr});  // ignored
    SymbolicState* s = state(0);
    EXPECT_TRUE(filter->put(s));
    EXPECT_FALSE(filter->put(s));  // the next sink's answer
    EXPECT_EQ(first->steps, 2);
    filter->setProperty({pipeline::keys::JOB, second.get()});
    EXPECT_EQ(first.use_count(), 1);  // the first job is let go
    EXPECT_EQ(second.use_count(), 2);
    SymbolicState::recycle(s);

    // No shared_ptr owns this job, so there is no ownership to share and setting it throws.
    CountingJob unshared;
    EXPECT_THROW(filter->setProperty({pipeline::keys::JOB, &unshared}), std::bad_weak_ptr);
}

TEST_F(SinkTest, JobProgressFilterGivesTheStateBackWhenTheReportThrows)
{
    // A client's bad reply to a progress line throws out of the job's report.
    struct ThrowingJob : CountingJob {
        void progress() override { throw std::runtime_error("bad reply"); }
    };
    auto job = std::make_shared<ThrowingJob>();
    struct Never : pipeline::Sink<SymbolicState> {
        bool put(SymbolicState*) override { return ADD_FAILURE() << "passed on", true; }
    } never;
    JobProgressFilter<SymbolicState> states;
    states.setSink(&never);
    states.setProperty({pipeline::keys::JOB, job.get()});
    Downstream downstream;
    JobProgressFilter<Successor> successors;
    successors.setSink(&downstream);
    successors.setProperty({pipeline::keys::JOB, job.get()});

    // Both states exist before the count is taken, so each throwing put must raise it by exactly
    // one. The filter has to give the state back itself, since the sink that would take it over is
    // not reached.
    SymbolicState* lone = state(0);
    Successor s{state(0), pipeline::emptyTransition(), nullptr};
    const size_t before = pooled();
    EXPECT_THROW(states.put(lone), std::runtime_error);
    EXPECT_EQ(pooled(), before + 1);
    EXPECT_THROW(successors.put(&s), std::runtime_error);
    EXPECT_EQ(pooled(), before + 2);
    EXPECT_TRUE(downstream.seen.empty());
}

TEST_F(SinkTest, TraceStoreFilterRecordsKeptSuccessorsOnly)
{
    FilterConfiguration registry;
    std::unique_ptr<pipeline::Connectable> made(registry.create(filter_names::TRACESTORE_FILTER));
    auto* filter = dynamic_cast<TraceStoreFilter*>(made.get());
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->store, nullptr);

    MemoryTraceStore store;
    filter->setProperty({pipeline::keys::TRACESTORE, nullptr});  // ignored
    filter->setProperty({pipeline::keys::REACHEDSTATE, nullptr});  // another key: ignored
    EXPECT_EQ(filter->store, nullptr);
    filter->setProperty({pipeline::keys::TRACESTORE, static_cast<TraceStore*>(&store)});
    Downstream next;
    filter->setSink(&next);

    Edge e1, e2;
    Edge* l1[] = {&e1, nullptr};
    Edge* l2[] = {&e2, nullptr};
    // Index 0, a record without a parent, so the first kept successor gets index 1.
    const int32_t root = static_cast<int32_t>(store.push(Transition(), -1));
    SymbolicState* a = state(0);
    a->storeIndex = root;
    Successor sa{a, Transition::view(l1), {}};  // a view: the filter must intern it
    EXPECT_TRUE(filter->put(&sa));
    EXPECT_EQ(a->storeIndex, 1);
    EXPECT_EQ(store.size(), 2u);

    next.accept = false;
    SymbolicState* b = state(0);
    b->storeIndex = a->storeIndex;
    Successor sb{b, Transition::view(l2), {}};
    EXPECT_FALSE(filter->put(&sb));
    EXPECT_EQ(store.size(), 2u);  // the refused successor left no record

    next.accept = true;
    SymbolicState* c = state(0);
    // The refusal of b freed index 2, so c gets it, again with a's record as its parent.
    c->storeIndex = a->storeIndex;
    Successor sc{c, Transition::view(l2), {}};
    EXPECT_TRUE(filter->put(&sc));
    // Runs from the root to c. The root's own transition is not a step, which leaves l1 and l2,
    // compared here in their interned form.
    auto trace = store.getTrace(c->storeIndex);
    std::vector<Transition> steps;
    for (trace->rewind(); !trace->atEnd(); trace->next()) steps.push_back(trace->current());
    EXPECT_EQ(steps, (std::vector<Transition>{Transition::intern(l1), Transition::intern(l2)}));
    EXPECT_EQ(next.seen, (std::vector<int32_t>{1, 2, 2}));
    // b is not recycled here: Downstream gave it back when it refused it.
    SymbolicState::recycle(a);
    SymbolicState::recycle(c);
}
