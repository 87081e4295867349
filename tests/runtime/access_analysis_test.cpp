// Read/write analysis of expressions and the per-process access analysis:
// locality, shared writes, urgency aids and loop entries.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/access_analysis.h"
#include "runtime/channels.h"
#include "symbolic_fixture.h"

using namespace symbolic_fixture;

namespace {

/// Stands in for compiled code: reports fixed read and write sets.
class AccessExpression : public TrivialExpression {
public:
    // Both sets arrive by value and are moved in, so each expression owns what it reports and a
    // caller may pass temporaries.
    AccessExpression(IntervalSet reads, IntervalSet writes) : reads(std::move(reads)), writes(std::move(writes)) {}
    void accept(ExpressionVisitor& v) override
    {
        // The cast yields null for any other kind of visitor, which then learns nothing from this
        // node. Only a ReadWriteVisitor is handed the two sets.
        if (auto* rw = dynamic_cast<ReadWriteVisitor*>(&v)) rw->addProgramAccesses(reads, writes);
    }
    int32_t evaluate(EvaluationContext&) override { return 1; }
    std::ostream& print(std::ostream& out) const override { return out << "code"; }

private:
    IntervalSet reads, writes;
};

// Leaving out the second argument gives an expression that only reads; tests of writes pass an
// empty first set instead.
std::shared_ptr<Expression> code(IntervalSet reads, IntervalSet writes = {})
{
    return std::make_shared<AccessExpression>(std::move(reads), std::move(writes));
}

// Intervals include both ends, so {v, v} holds exactly the one id v.
IntervalSet one(int32_t v) { return IntervalSet{{v, v}}; }

class AccessAnalysis : public ::testing::Test {
protected:
    // Must stay the first member: members are initialised in order of declaration, and every
    // initialiser below goes through sys or the system pointer taken from it. That pointer does
    // not own the system.
    SymbolicSystem sys;
    System* system = sys.system.get();
    int32_t global = system->addStateVariable("g", 0, 9, 0, false)->getId();
    int32_t localVar = system->addStateVariable("l", 0, 9, 0, false)->getId();
    int32_t localDouble = system->addFPVariable("d", false, 0.0)->getId();
    int32_t xId = system->getClock(sys.clock("x"))->getId();
};

TEST_F(AccessAnalysis, CollectTellsWhetherAnExpressionReadsAClock)
{
    ReadWriteVisitor v(system);
    // With i = 0 and j = x this reads 0 - x < -3, which is x > 3.
    SimpleConstraintExpr xAbove3(0, sys.clock("x"), ls(-3));
    EXPECT_TRUE(v.collect(xAbove3));
    EXPECT_EQ(v.clockReads, one(xId));
    EXPECT_FALSE(v.collect(*system->getVariable(static_cast<size_t>(global))));
    EXPECT_EQ(v.dataReads, one(global));
    IntervalSet reads;
    reads.insert(global);
    reads.insert(xId);
    // The set mixes a variable id and a clock id and sits in the right operand. The walk therefore
    // has to go past the constant on the left and sort the ids into clock reads and data reads.
    AndExpr both(c(1), code(reads));
    EXPECT_EQ(v.clockReadsOf(both), one(xId));
    EXPECT_EQ(v.dataReads, one(global));
}

TEST_F(AccessAnalysis, LocationReadsAreComputedOncePerWalk)
{
    Process* p = sys.addProcess("P", {"a", "b"});
    auto at = system->addLocationVariable(0, p->locations[1], false);
    ReadWriteVisitor v(system);
    // The expression reads only the variable's id. The walk must translate it into the id of the
    // location behind the variable, which is why locationsRead is compared with the location's id
    // and not with that of `at`.
    v.clockReadsOf(*code(one(at->getId())));
    EXPECT_EQ(v.locationsRead, one(static_cast<int32_t>(p->locations[1]->getId())));
    const IntervalSet& first = v.locationReads();
    EXPECT_EQ(first, one(0));
    // Changing the input set behind the visitor's back shows that the result is kept: the second
    // call returns the same object with the same content, although 1000 was added.
    v.locationsRead.insert(1000);  // not looked at again until a reset
    EXPECT_EQ(&v.locationReads(), &first);
    EXPECT_EQ(v.locationReads(), one(0));
}

TEST_F(AccessAnalysis, LocalityOfLocationsAndEdges)
{
    Process* p = sys.addProcess("P", {"globalInv", "localInv", "rated", "recv", "send"});
    // The two reads of location 1 are covered by different sets, localVar by locals and
    // localDouble by fpVariables. The location is local only if both sets count as the process's
    // own.
    p->locals = one(localVar);
    p->fpVariables = one(localDouble);
    IntervalSet localReads;
    localReads.insert(localVar);
    localReads.insert(localDouble);
    p->locations[0]->setInvariant(code(one(global)), {});
    p->locations[1]->setInvariant(code(localReads), {});
    p->locations[2]->addRate(c(static_cast<int32_t>(sys.clock("x"))), c(1));
    auto receive = sys.addEdge(p, 3, 0);
    receive->setGuard(code(one(global)), c(1), {});
    // The sign of the synchronisation value gives the direction: -1 receives on channel 1 and 1
    // sends on it. Both edges carry the same guard on a global variable, so the direction alone
    // explains why location 3 is local and location 4 is not.
    receive->setSync(c(-1), IntervalSet{{-1, -1}}, {});
    auto send = sys.addEdge(p, 4, 0);
    send->setGuard(code(one(global)), c(1), {});
    send->setSync(c(1), IntervalSet{{1, 1}}, {});
    // The first channel gets number 1, the number both edges already refer to. It is added before
    // activate(), whose results the expectations below read.
    system->addChannel(false, false, "ch");
    system->activate();
    EXPECT_FALSE(p->locations[0]->local);
    EXPECT_TRUE(p->locations[1]->local);
    EXPECT_FALSE(p->locations[2]->local) << "a rate alone makes a location non-local";
    EXPECT_TRUE(p->locations[3]->local) << "a receiver's guard does not count";
    EXPECT_FALSE(p->locations[4]->local);
    // The edges have moved from pendingEdges to edges, each with its process filled in. outgoing
    // and incoming are indexed by the location's position in the process, so both edges appear
    // under incoming[0].
    EXPECT_EQ(p->edges.size(), 2u);
    EXPECT_TRUE(p->pendingEdges.empty());
    EXPECT_EQ(receive->process, p);
    EXPECT_EQ(p->outgoing[3].size(), 1u);
    EXPECT_EQ(p->incoming[0].size(), 2u);
    EXPECT_EQ(p->locations[4]->syncChannels, one(1));
}

TEST_F(AccessAnalysis, SharedWrites)
{
    Process* p = sys.addProcess("P", {"a"});
    // Ownership is declared by hand: localVar and clock x belong to the process, while the global
    // variable and clock y do not.
    p->locals = one(localVar);
    p->clocks = one(xId);
    auto writesGlobal = sys.addEdge(p, 0, 0, nullptr, code({}, one(global)));
    auto writesLocal = sys.addEdge(p, 0, 0, nullptr, code({}, one(localVar)));
    // A reset is modelled as a write to the clock's id. It is judged like a variable write: x is
    // in p->clocks and stays private, y is not and makes the edge a shared writer.
    auto resetsOwnClock = sys.addEdge(p, 0, 0, nullptr, code({}, one(xId)));
    auto resetsOther = sys.addEdge(p, 0, 0, nullptr, code({}, one(system->getClock(sys.clock("y"))->getId())));
    system->activate();
    EXPECT_TRUE(writesGlobal->writesShared);
    EXPECT_FALSE(writesLocal->writesShared);
    EXPECT_FALSE(resetsOwnClock->writesShared);
    EXPECT_TRUE(resetsOther->writesShared);
}

TEST_F(AccessAnalysis, UrgentChannels)
{
    // Two ordinary channels come first so that the urgent one gets number 3. Its bit then differs
    // from the lowest one, and a mistake in the shift would show.
    for (int k = 1; k <= 2; ++k) system->addChannel(false, false, "c" + std::to_string(k));
    system->addChannel(true, false, "urgent");     // id 3
    system->addChannel(true, true, "urgentCast");  // id 4
    Process* p = sys.addProcess("P", {"a", "b", "c"});
    auto sendUrgent = sys.addEdge(p, 0, 1);
    sendUrgent->setSync(c(3), IntervalSet{{3, 3}}, {});
    auto sendCast = sys.addEdge(p, 1, 0);
    sendCast->setSync(c(4), IntervalSet{{4, 4}}, {});
    auto receiveCast = sys.addEdge(p, 2, 0);
    receiveCast->setSync(c(-4), IntervalSet{{-4, -4}}, {});
    system->activate();
    const Location* a = p->locations[0];
    ASSERT_EQ(a->urgentSend.size(), 1u);
    // Channel n occupies bit n - 1, so channel 3 sets bit 2 and the word is 4.
    EXPECT_EQ(a->urgentSend[0], 1u << 2);
    EXPECT_EQ(a->urgentEdges.size(), 1u);
    const Location* b = p->locations[1];
    // A send on an urgent broadcast channel is kept apart: it sets no bit in urgentSend and does
    // not enter urgentEdges, but is listed in urgentBroadcastSends.
    EXPECT_EQ(b->urgentSend[0], 0u);
    EXPECT_EQ(b->urgentBroadcastSends.size(), 1u);
    EXPECT_TRUE(b->urgentEdges.empty());
    const Location* cl = p->locations[2];
    // Receiving on the urgent broadcast channel leaves no trace in any of the three aids.
    EXPECT_TRUE(cl->urgentEdges.empty());
    EXPECT_TRUE(cl->urgentBroadcastSends.empty());
    EXPECT_EQ(cl->urgentReceive[0], 0u);
}

TEST_F(AccessAnalysis, LoopEntries)
{
    // Only location a is an entry, because the edge b to a closes the cycle there. Being on the
    // cycle is not enough, as b shows.
    Process* cycle = sys.addProcess("Cycle", {"a", "b"});
    sys.addEdge(cycle, 0, 1);
    sys.addEdge(cycle, 1, 0);
    Process* line = sys.addProcess("Line", {"a", "b", "c"});
    sys.addEdge(line, 0, 1);
    sys.addEdge(line, 1, 2);
    // Gives c a second incoming path without a cycle, so reaching a location twice must not be
    // taken for a loop.
    sys.addEdge(line, 0, 2);
    Process* self = sys.addProcess("Self", {"a", "b"});
    sys.addEdge(self, 0, 1);
    // A self-loop makes its own location the entry.
    sys.addEdge(self, 1, 1);
    system->activate();
    EXPECT_TRUE(cycle->locations[0]->isLoopEntry());
    EXPECT_FALSE(cycle->locations[1]->isLoopEntry());
    for (Location* l : line->locations) EXPECT_FALSE(l->isLoopEntry());
    EXPECT_FALSE(self->locations[0]->isLoopEntry());
    EXPECT_TRUE(self->locations[1]->isLoopEntry());

    SymbolicSystem other;
    Process* skipped = other.addProcess("P", {"a", "b"});
    other.addEdge(skipped, 0, 1);
    other.addEdge(skipped, 1, 0);
    // The shape is the same as in Cycle above, but with true as the second argument the loop
    // entries are not computed and the flag stays false.
    skipped->analyseAccesses(*other.system, true);
    EXPECT_FALSE(skipped->locations[0]->isLoopEntry());
}

TEST_F(AccessAnalysis, LoopEntriesOfAVeryLongProcess)
{
    // A chain far deeper than any call stack would take, closed by one back
    // edge, plus a side branch visited after the chain.
    constexpr int32_t n = 300000;
    // Locations 0 to n - 1 form the chain and location n is the side branch, hence n + 1 places.
    auto p = std::make_shared<Process>(system, "Long", "Long", n + 1);
    for (int32_t k = 0; k <= n; ++k) {
        p->setLocation(k, system->locations.addLocation(0, k, "l" + std::to_string(k), {}, false, false, false));
    }
    p->initial = p->locations[0];
    system->addProcess(p, false);
    std::vector<std::shared_ptr<Edge>> edges;
    // Edges get only a source and a target, and are collected first so that setEdges() takes them
    // all at once.
    auto edge = [&](int32_t a, int32_t b) {
        auto e = std::make_shared<Edge>();
        e->source = p->locations[a];
        e->target = p->locations[b];
        edges.push_back(e);
    };
    // Stops at the edge from n - 2 to n - 1, which keeps location n out of the chain.
    for (int32_t k = 0; k + 1 < n; ++k) edge(k, k + 1);
    edge(n - 1, n / 2);
    edge(0, n);
    // Closes a second cycle through location 0. That makes 0 an entry but not n, while location 1
    // lies on no cycle at all.
    edge(n, 0);
    p->setEdges(std::move(edges));
    p->analyseAccesses(*system, false);
    EXPECT_TRUE(p->locations[n / 2]->isLoopEntry());
    EXPECT_TRUE(p->locations[0]->isLoopEntry());
    EXPECT_FALSE(p->locations[n]->isLoopEntry());
    EXPECT_FALSE(p->locations[1]->isLoopEntry());
}

TEST(UniteIntervals, JoinsTouchingIntervals)
{
    // The intervals hold integers, so 3 and 4 are neighbours and the two merge into {1, 6}. In the
    // next case 4 is missing and the gap keeps them apart.
    EXPECT_EQ(uniteIntervals(IntervalSet{{1, 3}}, IntervalSet{{4, 6}}), (IntervalSet{{1, 6}}));
    EXPECT_EQ(uniteIntervals(IntervalSet{{1, 3}}, IntervalSet{{5, 6}}), (IntervalSet{{1, 3}, {5, 6}}));
    EXPECT_EQ(uniteIntervals(IntervalSet{}, IntervalSet{{5, 6}}), (IntervalSet{{5, 6}}));
    // The second interval is cut at the end of the first: {8, 12} becomes {8, 10}.
    EXPECT_EQ(intersectSets(IntervalSet{{1, 10}}, IntervalSet{{3, 4}, {8, 12}}), (IntervalSet{{3, 4}, {8, 10}}));
    EXPECT_TRUE(containedIn(IntervalSet{{3, 4}}, IntervalSet{{1, 10}}));
    EXPECT_FALSE(containedIn(IntervalSet{{3, 11}}, IntervalSet{{1, 10}}));
    EXPECT_TRUE(containedIn(IntervalSet{}, IntervalSet{}));
}

}  // namespace
