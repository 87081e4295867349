/*
 * Checks which transitions a PriorityFilter lets through, in what order, with what zone, and which
 * of them gets the source state. Each test adds processes, edges and priorities to a Prio and then
 * calls run(), which finishes the model, joins transition filter, priority filter and collector,
 * and puts one state in. The collector's log ends with "flush" after a completed run, and its
 * states and conditions have the same index as the logged transitions. Several tests repeat their
 * case with totalPriorityOrder on and off, since each setting has its own algorithm.
 */
#include <gtest/gtest.h>

#include "pipeline/priority_filter.h"
#include "pipeline/property_keys.h"
#include "pipeline/transition_filter.h"
#include "sync_helpers.h"

#include <set>
#include <string>
#include <vector>

using namespace pipeline;
using model::Model;
using synctest::atLeast;
using synctest::Collector;
using synctest::sameZone;
using synctest::zoneOf;

namespace {

/// Transition filter -> priority filter -> collector over a model whose
/// priorities the test sets by hand.
struct Prio {
    Model m;
    TransitionFilter transitions;
    PriorityFilter filter;
    Collector out;
    explicit Prio(int clocks) : m(clocks) {}
    /// Channel x above channel y (0 = no synchronisation).
    void above(uint32_t x, uint32_t y)
    {
        // One row and column more than there are channels, as index 0 stands for no
        // synchronisation. With three channels n is 4, and channel 1 above channel 2 is entry 1 *
        // 4 + 2 = 6. Declare every channel before calling above(): a later one changes n and with
        // it the place of entries already set.
        const size_t n = m.system->channelCount() + 1;
        m.system->channelPriorities.resize(n * n, false);
        m.system->channelPriorities[x * n + y] = true;
        m.system->prioritised = true;
    }
    bool run(SymbolicState* s, bool total = true)
    {
        m.system->totalPriorityOrder = total;
        // Gives the relation its full size in tests that never call above(). After above() the
        // size is already right and the entries stay.
        m.system->channelPriorities.resize((m.system->channelCount() + 1) * (m.system->channelCount() + 1), false);
        // The processes get their edges only here, so this must come before the transition filter
        // is put to work.
        m.finish();
        transitions.setSink(&filter);
        filter.setSink(&out);
        transitions.setProperty({keys::SYSTEM, m.system.get()});
        filter.setProperty({keys::SYSTEM, m.system.get()});
        transitions.start();
        // From here the state belongs to the pipeline, which recycles it or hands it to a
        // survivor; the caller must not recycle it.
        return transitions.put(s);
    }
};

TEST(PriorityFilter, UntimedChannelPriorityKeepsOnlyTheHigherChannel)
{
    for (bool ordered : {true, false}) {
        Prio p(0);
        const int a = p.m.channel("a");
        const int b = p.m.channel("b");
        Process& s = p.m.process("S", 3);
        Process& r = p.m.process("R", 3);
        p.m.edge(s, 0, 1, a);
        p.m.edge(r, 0, 1, -a);
        p.m.edge(s, 0, 2, b);
        p.m.edge(r, 0, 2, -b);
        // Without this entry neither channel outranks the other, and both transitions must come
        // through.
        if (ordered) p.above(static_cast<uint32_t>(b), static_cast<uint32_t>(a));
        EXPECT_TRUE(p.run(p.m.initial()));
        const std::vector<std::string> expected =
            ordered ? std::vector<std::string>{"S.0>2+R.0>2", "flush"}
                    : std::vector<std::string>{"S.0>1+R.0>1", "S.0>2+R.0>2", "flush"};
        EXPECT_EQ(p.out.log, expected);
    }
}

TEST(PriorityFilter, UntimedProcessPriorityKeepsTheHigherProcess)
{
    // With no clock besides the reference there is no part of a zone to keep, so the lower process
    // loses outright.
    Prio p(0);
    Process& low = p.m.process("L", 2);
    Process& high = p.m.process("H", 2);
    low.priority = 1;
    high.priority = 2;
    p.m.edge(low, 0, 1);
    p.m.edge(high, 0, 1);
    SymbolicState* source = p.m.initial();
    p.run(source);
    EXPECT_EQ(p.out.log, (std::vector<std::string>{"H.0>1", "flush"}));
    EXPECT_EQ(p.out.states[0], source);  // the one survivor takes the source state
}

TEST(PriorityFilter, NoEnabledTransitionRecyclesTheStateAndOnlyFlushes)
{
    Prio p(1);
    p.m.process("P", 1);
    SymbolicState* source = p.m.initial();
    // Measured after the source was taken from the pool, so one state more at the end is the
    // source, returned exactly once.
    const size_t pooled = p.m.system->statePool.size();
    EXPECT_TRUE(p.run(source));
    EXPECT_EQ(p.out.log, std::vector<std::string>{"flush"});
    EXPECT_EQ(p.m.system->statePool.size(), pooled + 1);
}

TEST(PriorityFilter, TimedHigherGuardCutsTheLowerTransitionInBothAlgorithms)
{
    for (bool total : {true, false}) {
        // h (priority 2, x > 5) over l (priority 1).
        Prio p(1);
        Process& high = p.m.process("H", 2);
        Process& low = p.m.process("L", 2);
        high.priority = 2;
        low.priority = 1;
        // Written as 0 - x < -5, the form a difference bound needs for a lower limit on x.
        p.m.edge(high, 0, 1, 0, nullptr, model::bound(0, 1, -5, true));
        p.m.edge(low, 0, 1);
        p.run(p.m.initial(), total);
        ASSERT_EQ(p.out.log, (std::vector<std::string>{"H.0>1", "L.0>1", "flush"})) << total;
        // H has nothing above it and carries no condition; L was cut and carries one along with
        // its smaller zone.
        EXPECT_EQ(p.out.conditions[0], nullptr);
        ASSERT_NE(p.out.conditions[1], nullptr);
        // L keeps what H's guard leaves over: x >= 0 without x > 5 is 0 <= x <= 5. H leaves with
        // the whole zone, its own guard not yet applied to it.
        EXPECT_TRUE(sameZone(p.out.states[1]->zone, zoneOf(p.m, {model::bound(1, 0, 5)})));
        EXPECT_TRUE(sameZone(p.out.states[0]->zone, zoneOf(p.m, {})));
    }
}

TEST(PriorityFilter, TimedHigherGuardOnTheWholeZoneBlocksTheLowerOnes)
{
    for (bool total : {true, false}) {
        Prio p(1);
        Process& high = p.m.process("H", 2);
        Process& mid = p.m.process("M", 2);
        Process& low = p.m.process("L", 2);
        high.priority = 3;
        mid.priority = 2;
        low.priority = 1;
        // The guard holds throughout the initial zone, where each clock is at least 0, so nothing
        // remains for M or for L two levels down.
        p.m.edge(high, 0, 1, 0, nullptr, atLeast(1, 0));
        p.m.edge(mid, 0, 1);
        p.m.edge(low, 0, 1);
        p.run(p.m.initial(), total);
        EXPECT_EQ(p.out.log, (std::vector<std::string>{"H.0>1", "flush"})) << total;
    }
}

TEST(PriorityFilter, BroadcastBlocksOnlyWhereItsSenderGuardHoldsWithTheSendersPriority)
{
    Prio p(1);
    const int b = p.m.channel("b", true);
    Process& sender = p.m.process("S", 2);
    Process& receiver = p.m.process("R", 2);
    Process& low = p.m.process("L", 2);
    // S, R and L have 2, 0 and 1, so the broadcast beats L only if the sender's priority counts;
    // the receiver's 0 would lose.
    sender.priority = 2;
    receiver.priority = 0;
    low.priority = 1;
    p.m.edge(sender, 0, 1, b, nullptr, model::bound(0, 1, -5, true));
    // A broadcast sender does not wait for receivers, so this guard must not limit the blocking.
    // If it counted, L would keep everything below x = 100 instead of x <= 5.
    p.m.edge(receiver, 0, 1, -b, nullptr, atLeast(1, 100));
    p.m.edge(low, 0, 1);
    p.run(p.m.initial());
    // The broadcast comes first (higher); L is cut to x <= 5, not by the receiver's guard.
    ASSERT_EQ(p.out.log.size(), 3u);
    EXPECT_EQ(p.out.log[0], "S.0>1+R.0>1");
    EXPECT_EQ(p.out.log[1], "L.0>1");
    EXPECT_TRUE(sameZone(p.out.states[1]->zone, zoneOf(p.m, {model::bound(1, 0, 5)})));

    // With a low sender a broadcast loses to a higher plain edge, even with a high receiver.
    Prio q(0);
    const int c = q.m.channel("c", true);
    Process& s2 = q.m.process("S", 2);
    Process& r2 = q.m.process("R", 2);
    Process& l2 = q.m.process("L", 2);
    // The reverse case: the highest priority of the pair would be 5 and win against L's 1, while
    // the sender's 0 loses.
    s2.priority = 0;
    r2.priority = 5;
    l2.priority = 1;
    q.m.edge(s2, 0, 1, c);
    q.m.edge(r2, 0, 1, -c);
    q.m.edge(l2, 0, 1);
    q.run(q.m.initial());
    EXPECT_EQ(q.out.log, (std::vector<std::string>{"L.0>1", "flush"}));
}

TEST(PriorityFilter, PartialOrderKeepsArrivalOrderAndGivesTheSourceToTheLast)
{
    Prio p(0);
    const int a = p.m.channel("a");
    const int b = p.m.channel("b");
    const int c = p.m.channel("c");
    Process& s = p.m.process("S", 4);
    Process& r = p.m.process("R", 4);
    for (int k : {a, b, c}) {
        // k serves as target location and as channel, so each logged target tells which channel
        // fired.
        p.m.edge(s, 0, k, k);
        p.m.edge(r, 0, k, -k);
    }
    // Only a and b are ranked. c is unrelated to both, so it neither blocks nor is blocked, and
    // just b drops out.
    p.above(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
    SymbolicState* source = p.m.initial();
    p.run(source, false);
    EXPECT_EQ(p.out.log, (std::vector<std::string>{"S.0>1+R.0>1", "S.0>3+R.0>3", "flush"}));
    // An earlier survivor gets a clone because the source is still needed for those after it; the
    // last can take the source itself.
    EXPECT_NE(p.out.states[0], source);
    EXPECT_EQ(p.out.states[1], source);
    // hasPriorityOver reads the same relation.
    Edge* ta[3] = {s.outgoing[0][0].get(), r.outgoing[0][0].get(), nullptr};
    // Three slots for two edges, as a transition ends at its null entry.
    Edge* tb[3] = {s.outgoing[0][1].get(), r.outgoing[0][1].get(), nullptr};
    SymbolicState* probe = p.m.initial();
    EXPECT_TRUE(p.filter.hasPriorityOver(probe, Transition::view(ta), Transition::view(tb)));
    EXPECT_FALSE(p.filter.hasPriorityOver(probe, Transition::view(tb), Transition::view(ta)));
    // The relation is strict: a transition that outranked itself would be able to block itself.
    EXPECT_FALSE(p.filter.hasPriorityOver(probe, Transition::view(ta), Transition::view(ta)));
    SymbolicState::recycle(probe);
}

TEST(PriorityFilter, DownstreamErrorNeverRecyclesAStateTwice)
{
    for (bool total : {true, false}) {
        Prio p(1);
        Process& high = p.m.process("H", 2);
        Process& low = p.m.process("L", 2);
        high.priority = 2;
        p.m.edge(high, 0, 1, 0, nullptr, model::bound(0, 1, -5, true));
        p.m.edge(low, 0, 1);
        p.out.throwNext = true;
        SymbolicState* source = p.m.initial();
        const size_t before = p.m.system->statePool.size();
        EXPECT_THROW(p.run(source, total), std::runtime_error);
        // The collector recycled the clone it refused; the filter returned the
        // source and never the clone a second time.
        const auto& pool = p.m.system->statePool;
        // The set drops duplicates, so equal sizes mean that no state is in the pool twice. A
        // state pooled twice would later be given to two owners.
        EXPECT_EQ(std::set<SymbolicState*>(pool.begin(), pool.end()).size(), pool.size()) << total;
        EXPECT_GE(pool.size(), before + 1) << total;
        // The filter starts clean with the next state.
        p.transitions.put(p.m.initial());
        // One run's worth of entries: the refused transition was not logged, and nothing collected
        // before the error shows up again.
        EXPECT_EQ(p.out.log, (std::vector<std::string>{"H.0>1", "L.0>1", "flush"}));
    }
}

}  // namespace
