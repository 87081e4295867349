// The pooled symbolic state: pool order, clean creation, copies sharing the
// zone, relation under the cost hook, and the zone side of ContinuousState.

#include <gtest/gtest.h>

#include <sstream>

#include "runtime/errors.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/transition.h"
#include "symbolic_fixture.h"
#include "zones/logic_error.h"

using namespace symbolic_fixture;

namespace {

// Each test gets its own system, so no state pooled by one test can turn up in another and the
// pointer that create returns can be predicted. In the constraints below clock 0 is the reference
// clock, 2 is x and 3 is y; a constraint {i, j, b} bounds the difference of clock i and clock j by
// b.
class SymbolicStateTest : public ::testing::Test {
protected:
    SymbolicSystem sys;
    // Initialised from sys, so it must stay declared after it. The pointer is only borrowed; sys
    // keeps the ownership.
    System* system = sys.system.get();
};

TEST_F(SymbolicStateTest, PoolIsLastInFirstOut)
{
    SymbolicState* a = SymbolicState::create(system);
    SymbolicState* b = SymbolicState::create(system);
    ASSERT_NE(a, b);
    SymbolicState::recycle(a);
    EXPECT_EQ(SymbolicState::create(system), a);
    SymbolicState::recycle(a);
    // b is returned after a and therefore lies on top: the next create must give b, the one after
    // it a.
    SymbolicState::recycle(b);
    EXPECT_EQ(SymbolicState::create(system), b);
    EXPECT_EQ(SymbolicState::create(system), a);
    // Both pooled states are handed out again, so a state leaves the pool when create returns it
    // and cannot be given to two callers.
    EXPECT_TRUE(system->statePool.empty());
    SymbolicState::recycle(a);
    SymbolicState::recycle(b);
}

TEST_F(SymbolicStateTest, CreateReturnsACleanStateAlsoWhenReused)
{
    sys.addProcess("P", {"a"});
    system->addStateVariable("n", 0, 10, 0, false);
    SymbolicState* s = sys.state(zone(sys.dim(), {}));
    // Each part gets a value that differs from its clean one, so that anything create forgets to
    // reset shows up below.
    s->userTag = 7;
    s->partitionTag = 3;
    s->storeIndex = 12;
    s->userWords = {1, 2, 3};
    s->ints[0] = 5;
    SymbolicState::recycle(s);
    // Reading through s is still possible here because a recycled state stays allocated in the
    // pool. The zone must already be empty at this point, not only after the next create, or
    // pooled states would keep zones alive.
    EXPECT_TRUE(s->zone.isEmpty()) << "recycling releases the zone";

    SymbolicState* again = SymbolicState::create(system);
    // The checks that follow mean something only if this is the used state again, hence the
    // ASSERT.
    ASSERT_EQ(again, s);
    EXPECT_TRUE(again->zone.isEmpty());
    EXPECT_EQ(again->zone.getDimension(), sys.dim());
    EXPECT_EQ(again->userTag, 0);
    EXPECT_EQ(again->partitionTag, 0);
    EXPECT_EQ(again->storeIndex, -1);
    EXPECT_TRUE(again->userWords.empty());
    // Three words were stored before recycling, so emptying the vector without giving up its
    // memory leaves room for at least three.
    EXPECT_GE(again->userWords.capacity(), 3u) << "capacity is kept";
    EXPECT_EQ(again->ints, std::vector<int32_t>{0});
    EXPECT_EQ(again->getLocation(0), nullptr);
    SymbolicState::recycle(again);

    // Takes the only pooled state, which leaves the pool empty and forces the next create to
    // allocate. Both ways of getting a state must give the same clean result.
    SymbolicState* fresh = SymbolicState::create(system);
    SymbolicState* other = SymbolicState::create(system);  // newly allocated
    EXPECT_EQ(other->storeIndex, -1);
    EXPECT_EQ(other->userTag, 0);
    EXPECT_EQ(other->partitionTag, 0);
    EXPECT_TRUE(other->zone.isEmpty());
    EXPECT_EQ(other->zone.getDimension(), sys.dim());
    SymbolicState::recycle(fresh);
    SymbolicState::recycle(other);
}

TEST_F(SymbolicStateTest, ACopyIntoAReusedStateKeepsNothingOfIt)
{
    // copy takes a pooled state without cleaning it first: every part must
    // come from the source, also where the source's is empty or zero.
    sys.addProcess("P", {"a", "b"});
    system->addStateVariable("n", 0, 10, 0, false);
    system->addFPVariable("d", false, 0.0);
    SymbolicState* source = sys.state(zone(sys.dim(), {}));
    // The state to be reused differs from the source in its zone (x<=3 against no bound), its
    // location, both variables and its tags, so a part that copy skips keeps a visibly wrong
    // value.
    SymbolicState* dirty = sys.state(zone(sys.dim(), {{2, 0, le(3)}}));
    dirty->setLocation(0, nullptr);
    dirty->ints[0] = 6;
    dirty->doubles[0] = 2.5;
    dirty->userTag = 7;
    dirty->partitionTag = 3;
    dirty->storeIndex = 12;
    dirty->userWords = {1, 2, 3};
    SymbolicState::recycle(dirty);
    SymbolicState* copy = source->copy();
    // Proves that copy took the pooled state. With a newly allocated one the comparisons below
    // could pass without testing reuse.
    ASSERT_EQ(copy, dirty);
    EXPECT_TRUE(copy->zone.sameAs(source->zone));
    EXPECT_EQ(copy->locations, source->locations);
    EXPECT_EQ(copy->ints, source->ints);
    EXPECT_EQ(copy->doubles, source->doubles);
    EXPECT_EQ(copy->userTag, source->userTag);
    EXPECT_EQ(copy->partitionTag, source->partitionTag);
    EXPECT_EQ(copy->storeIndex, source->storeIndex);
    // The source has no user words, so the three left by the last use must be dropped; copying
    // zero elements over them without setting the size would keep them.
    EXPECT_TRUE(copy->userWords.empty());
    SymbolicState::recycle(copy);
    SymbolicState::recycle(source);
}

TEST_F(SymbolicStateTest, CopySharesTheZoneAndCopiesEveryPart)
{
    sys.addProcess("P", {"a", "b"});
    system->addStateVariable("n", 0, 10, 0, false);
    system->addFPVariable("d", false, 0.0);
    SymbolicState* s = sys.state(zone(sys.dim(), {{2, 0, le(5)}}));
    s->ints[0] = 4;
    s->doubles[0] = 1.5;
    s->userTag = 1;
    s->partitionTag = 2;
    s->storeIndex = 3;
    s->userWords = {9};
    // The list is built before the body first runs, so all three copies exist and share the zone
    // of s at once. Narrowing the first one must therefore leave s and also the copies still
    // waiting untouched; the sameAs check at the top of each later round would notice.
    for (SymbolicState* copy : {s->copy(), s->duplicate(), s->clone()}) {
        EXPECT_TRUE(copy->zone.sameAs(s->zone)) << "zones are shared, not copied";
        EXPECT_EQ(copy->locations, s->locations);
        EXPECT_EQ(copy->ints, s->ints);
        EXPECT_EQ(copy->doubles, s->doubles);
        EXPECT_EQ(copy->userTag, 1);
        EXPECT_EQ(copy->partitionTag, 2);
        EXPECT_EQ(copy->storeIndex, 3);
        EXPECT_EQ(copy->userWords, std::vector<uint64_t>{9});
        // Copy-on-write: narrowing the copy leaves the original alone.
        const dbm::clock_constraint_t x2{2, 0, le(2)};
        // x<=2 lies within x<=5, so the zone stays non-empty and the call returns true.
        EXPECT_TRUE(copy->constrainAll(&x2, 1));
        EXPECT_FALSE(copy->zone.sameAs(s->zone));
        EXPECT_EQ(s->zone.maxUpperBound(2), le(5));
        SymbolicState::recycle(copy);
    }
    SymbolicState* target = SymbolicState::create(system);
    target->zone = zone(sys.dim(), {});
    // A second handle on the same zone. sameAs asks for the shared zone itself, so even replacing
    // it by an equal one would be noticed.
    const dbm::fed_t before = target->zone;
    s->copyDiscreteTo(*target);
    EXPECT_TRUE(target->zone.sameAs(before)) << "copyDiscreteTo leaves the zone";
    EXPECT_EQ(target->ints, s->ints);
    EXPECT_EQ(target->partitionTag, 2);  // the observation class travels with the discrete part
    *target = *s;
    // Assignment, unlike copyDiscreteTo just before, also takes over the zone, and again by
    // sharing it.
    EXPECT_TRUE(target->zone.sameAs(s->zone));
    SymbolicState::recycle(target);
    SymbolicState::recycle(s);
}

// Short arrays are copied element by element and longer ones in one piece:
// at every length a copy into a pooled state of the same sizes must take
// each element from the source, none from the state's last use.
TEST(SymbolicStateCopies, EveryLengthTakesEachElement)
{
    // n is the number of int slots and also of double slots; the location array has two entries in
    // every round. A new system per length is needed because the slots are declared on the system,
    // and it also starts each round with its own pool.
    for (const uint32_t n : {0u, 1u, 2u, 3u, 4u, 7u}) {
        SymbolicSystem sys;
        sys.addProcess("P", {"a", "b"});
        sys.addProcess("Q", {"a", "b"});
        for (uint32_t k = 0; k < n; ++k) sys.system->addStateVariable("v" + std::to_string(k), -100, 100, 0, false);
        for (uint32_t k = 0; k < n; ++k) sys.system->addFPVariable("d" + std::to_string(k), false, 0.0);
        System* system = sys.system.get();
        SymbolicState* source = sys.state(zone(sys.dim(), {}));
        SymbolicState* dirty = sys.state(zone(sys.dim(), {}));
        for (uint32_t k = 0; k < n; ++k) {
            source->ints[k] = static_cast<int32_t>(k) + 1;
            source->doubles[k] = 0.5 + k;
            // No element agrees with the source's: for k = 2 the source holds 3 and 2.5, this
            // state -52 and -7.0. The lowest value, -56 at k = 6, stays within the declared range.
            dirty->ints[k] = -static_cast<int32_t>(k) - 50;
            dirty->doubles[k] = -7.0;
        }
        // Moves Q to its second location in the source only, so the copied location array differs
        // from the pooled state's as well.
        source->setLocation(1, system->processes[1]->locations[1]);
        SymbolicState::recycle(dirty);
        SymbolicState* copy = source->copy();
        ASSERT_EQ(copy, dirty) << n;
        EXPECT_EQ(copy->ints, source->ints) << n;
        EXPECT_EQ(copy->doubles, source->doubles) << n;
        EXPECT_EQ(copy->locations, source->locations) << n;
        SymbolicState::recycle(copy);
        SymbolicState::recycle(source);
    }
}

// One case of the relation with costs. The result can be read as two bits: 1 says that a covers b,
// 2 that b covers a, and 3 is both. With the cost hook on, a bit survives only if the covering
// state costs no more than the covered one. For costs 5 and 7 and equal zones, bit 1 stays (5 <=
// 7) and bit 2 goes (7 > 5), so 3 becomes 1; for costs 7 and 5 with a including b, nothing is left
// and the result is 0.
struct RelationRow {
    int costA, costB;
    int zoneRelation;  // 3 equal, 1 a includes b, 2 a inside b
    int expected;
};

TEST_F(SymbolicStateTest, RelationLetsOnlyTheBetterStateCoverWhenStatesCostTheirDepth)
{
    sys.addProcess("P", {"a", "b"});
    // Depth can serve as cost only once a counter for it exists, so enableDepthCounter has to come
    // before costByDepth(true).
    EXPECT_THROW(system->costByDepth(true), Bug);  // no depth counter yet
    system->enableDepthCounter();                  // the only meta slot
    const std::vector<RelationRow> rows{
        {5, 7, 3, 1}, {7, 5, 3, 2}, {5, 5, 3, 3}, {5, 7, 1, 1}, {7, 5, 1, 0}, {5, 7, 2, 0}, {7, 5, 2, 2}, {5, 5, 2, 2},
    };
    const dbm::fed_t small = zone(sys.dim(), {{2, 0, le(3)}});
    const dbm::fed_t big = zone(sys.dim(), {{2, 0, le(8)}});
    for (const RelationRow& row : rows) {
        // Turns the wanted relation into zones: 3 makes both big, 1 makes only b small, and 2
        // makes only a small. small (x<=3) lies strictly inside big (x<=8).
        SymbolicState* a = sys.state(row.zoneRelation == 2 ? small : big);
        SymbolicState* b = sys.state(row.zoneRelation == 1 ? small : big);
        a->metas[0] = row.costA;
        b->metas[0] = row.costB;
        // With the hook off, the depths just written must not matter: the relation is that of the
        // zones alone and the cost is 0.
        system->costByDepth(false);
        EXPECT_EQ(a->relation(*b), row.zoneRelation);
        EXPECT_EQ(a->cost(), 0);
        system->costByDepth(true);
        EXPECT_EQ(a->relation(*b), row.expected) << row.costA << " " << row.costB << " " << row.zoneRelation;
        EXPECT_EQ(a->cost(), row.costA);
        system->costByDepth(false);
        SymbolicState::recycle(a);
        SymbolicState::recycle(b);
    }
}

TEST_F(SymbolicStateTest, RelationOfDifferentDiscretePartsIsDifferent)
{
    Process* p = sys.addProcess("P", {"a", "b"});
    system->addStateVariable("n", 0, 10, 0, false);
    SymbolicState* a = sys.state(zone(sys.dim(), {}));
    SymbolicState* b = sys.state(zone(sys.dim(), {}));
    // The two zones were built separately, so equality here rests on their contents and not on
    // sharing.
    EXPECT_EQ(a->relation(*b), 3);
    b->setLocation(0, p->locations[1]);
    EXPECT_EQ(a->relation(*b), 0);
    // Puts the location back, so that only the variable can make the next relation 0.
    b->setLocation(0, p->locations[0]);
    b->ints[0] = 1;
    EXPECT_EQ(a->relation(*b), 0);
    b->ints[0] = 0;
    b->metas.assign(b->metas.size(), 1);
    b->userTag = 9;
    EXPECT_TRUE(a->equalsDiscrete(*b)) << "metas and tags are not compared";
    SymbolicState::recycle(a);
    SymbolicState::recycle(b);
}

TEST_F(SymbolicStateTest, ZoneSideOfContinuousState)
{
    // Hybrid clock indices are handed out downwards from just below the base, so the first one
    // gets sys.dim(), the first index that the zone does not have.
    system->setClockIndexBase(sys.dim() + 1);  // the hybrid clock follows the plain ones
    auto hybrid = system->addClockVariable("h", false, true, 0.0);
    auto dynamicClock = system->addClockVariable("dyn", true, false, 0.0);
    SymbolicState* s = sys.state(zone(sys.dim(), {}));
    // The guard stands in for a recycle call at the end, which an ASSERT_ failure below would skip
    // by leaving the test early.
    Recycled guard{s};

    EXPECT_TRUE(s->satisfiesDouble(2, 0, false, 1073741823.0));
    EXPECT_TRUE(s->satisfiesDouble(2, 0, true, 1073741823.0));
    // Apart from the one large bound accepted above, bounds and clock values as doubles have no
    // meaning on a zone, and asking for them raises Bug.
    EXPECT_THROW(s->satisfiesDouble(2, 0, false, 3.5), Bug);
    EXPECT_THROW(s->tightenDouble(2, 0, false, 3.0), Bug);
    EXPECT_THROW(s->getClockDouble(2), Bug);

    s->setClockDouble(2, nullptr, 4.0);
    // Setting a clock pins it from both sides: x<=4, and 0-x<=-4, which is x>=4.
    EXPECT_EQ(s->zone.maxUpperBound(2), le(4));
    EXPECT_EQ(s->zone.maxBoundAt(2), le(-4));
    // One value is not whole and the other is negative. Both are refused with the same message,
    // and the error names the clock by its variable, x.
    for (double bad : {4.5, -1.0}) {
        try {
            s->setClockDouble(2, nullptr, bad);
            ADD_FAILURE() << bad << " accepted";
        } catch (const SymbolicEvaluationError& e) {
            EXPECT_EQ(e.getContext(), "x");
            EXPECT_NE(std::string(e.what()).find("Symbolic methods cannot use values other than integers."),
                      std::string::npos);
        }
    }

    // Clocks outside the zone: a reset is ignored, a copy or constraint refused.
    const dbm::fed_t before = s->zone;
    const auto h = static_cast<uint32_t>(static_cast<ClockVariable&>(*hybrid).getClockIndex());
    const auto d = static_cast<uint32_t>(static_cast<ClockVariable&>(*dynamicClock).getClockIndex());
    // The rest of the test speaks about clocks outside the zone only if both indices really lie
    // past its last row.
    ASSERT_GE(h, sys.dim());
    ASSERT_GE(d, sys.dim());
    s->setClock(h, 3);
    EXPECT_TRUE(s->zone.sameAs(before));
    // The outside index stands once on each side for both kinds of clock, since checking only one
    // operand would let the other read beyond the matrix. 1000 is the index of no declared clock
    // at all.
    for (auto [i, j] : std::vector<std::pair<uint32_t, uint32_t>>{{2, h}, {h, 2}, {2, d}, {d, 3}, {2, 1000}}) {
        EXPECT_THROW(s->copyClock(i, j), SymbolicEvaluationError) << i << " " << j;
        const dbm::clock_constraint_t bad{i, j, le(1)};
        EXPECT_THROW(s->constrainAll(&bad, 1), SymbolicEvaluationError);
        EXPECT_THROW(s->satisfies(i, j, le(1)), SymbolicEvaluationError);
    }
    // A refused operation must fail before it writes: after all the throws the state still holds
    // the very same shared zone.
    EXPECT_TRUE(s->zone.sameAs(before));
    // The target comes first: y takes the value of x, which was set to exactly 4 above.
    s->copyClock(3, 2);
    EXPECT_EQ(s->zone.maxUpperBound(3), le(4));
}

TEST_F(SymbolicStateTest, AvoidsLoopEntries)
{
    Process* p = sys.addProcess("P", {"a", "b"});
    sys.addEdge(p, 0, 1);
    // Closes the cycle from a to b and back. activate has to run after both edges are added, as a
    // is expected to be marked as loop entry from then on.
    sys.addEdge(p, 1, 0);
    system->activate();
    ASSERT_TRUE(p->locations[0]->isLoopEntry());
    SymbolicState* s = sys.state(zone(sys.dim(), {}));
    Recycled guard{s};
    // An edge list ends with a null pointer, so this one has no edges. It must be answered like
    // the default Transition.
    Edge* empty[] = {nullptr};
    EXPECT_FALSE(s->avoidsLoopEntries(Transition()));
    EXPECT_FALSE(s->avoidsLoopEntries(Transition::intern(empty)));
    Edge* edge[] = {p->edges[0].get(), nullptr};
    EXPECT_FALSE(s->avoidsLoopEntries(Transition::intern(edge)));  // P is in a, a loop entry
    s->setLocation(0, p->locations[1]);
    // The edge is the same as before; only the location of P in the state changed. b is on the
    // cycle but is not its entry, so the answer turns to true.
    EXPECT_TRUE(s->avoidsLoopEntries(Transition::intern(edge)));
}

TEST_F(SymbolicStateTest, DelayHoldsStoppedClocks)
{
    Process* p = sys.addProcess("P", {"a"});
    // Stops y in the only location of P by giving it rate 0. x has no rate and keeps running.
    p->locations[0]->addRate(c(static_cast<int32_t>(sys.clock("y"))), c(0));
    system->hasStopwatches = true;
    SymbolicState* s = sys.state(dbm::fed_t(sys.dim()));
    Recycled guard{s};
    // Starting from the single point where all clocks are 0, a running clock loses its upper bound
    // in the delay and a held one keeps 0, so the two are easy to tell apart.
    s->zone.setZero();
    s->delay();
    // hasStopwatches was set by the test, while this flag is raised by the delay that held a
    // clock. It is what makes assertNoStopwatches throw at the end.
    EXPECT_TRUE(system->stopwatchesUsed);
    EXPECT_EQ(s->zone.maxUpperBound(sys.clock("y")), le(0));
    EXPECT_EQ(s->zone.maxUpperBound(sys.clock("x")), dbm::dbm_LS_INFINITY);
    EXPECT_THROW(system->assertNoStopwatches(), LogicError);
}

TEST_F(SymbolicStateTest, PrintReadable)
{
    SymbolicSystem bare(std::vector<std::string>{});
    bare.addProcess("P", {"idle"});
    SymbolicState* s = bare.state(zone(bare.dim(), {}));
    std::ostringstream out;
    s->printReadable(out);
    EXPECT_EQ(out.str(), "( P.idle )") << "no zone part with only the reference and time clocks";
    SymbolicState::recycle(s);

    sys.addProcess("P", {"idle"});
    s = sys.state(zone(sys.dim(), {{2, 0, le(5)}, {0, 3, ls(-2)}, {2, 3, le(1)}}));
    std::ostringstream two;
    s->printReadable(two);
    // The order is not that of the list above. 0-y<-2 has the reference clock on the left and is
    // turned round into y>2, and a bound between two clocks prints as a difference.
    EXPECT_EQ(two.str(), "( P.idle )\ny>2 and x<=5 and x-y<=1");
    // x>=9 does not meet x<=5, so the union has to keep two separate zones, which print as
    // alternatives.
    s->zone |= zone(sys.dim(), {{0, 2, le(-9)}});
    std::ostringstream union_;
    s->printReadable(union_);
    EXPECT_NE(union_.str().find(") or ("), std::string::npos) << union_.str();
    SymbolicState::recycle(s);
}

}  // namespace

namespace {

TEST(SymbolicStateText, CostRatePrintAndDump)
{
    SymbolicSystem sys;
    Process* p = sys.addProcess("P", {"a"});
    Process* q = sys.addProcess("Q", {"b"});
    p->locations[0]->setCostRate(c(2));
    q->locations[0]->setCostRate(c(5));
    sys.system->addStateVariable("n", 0, 9, 0, false);
    SymbolicState* s = sys.state(zone(sys.dim(), {{2, 0, le(5)}}));
    Recycled guard{s};
    s->ints[0] = 4;
    // The rates of the current locations add up: 2 from P.a and 5 from Q.b.
    EXPECT_EQ(s->costRate(), 7);
    std::ostringstream printed;
    s->print(printed);
    EXPECT_EQ(printed.str(), "( P.a Q.b ) n=4(x<=5)\n");
    std::ostringstream dumped;
    s->dumpRaw(dumped, true);
    // rfind with start position 0 tests for a prefix. The dump begins with the location numbers, 0
    // for both processes, and a line with a dot closes each section.
    EXPECT_EQ(dumped.str().rfind("0 0 \n.\n", 0), 0u) << dumped.str();
    // The constraint x<=5 appears as its two clock indices followed by the bound, which the dump
    // gives as 10.
    EXPECT_NE(dumped.str().find("2 0 10\n.\n"), std::string::npos) << dumped.str();
    // The variables come last; 4 is the value given to n above.
    EXPECT_TRUE(dumped.str().ends_with(".\n4 \n.\n")) << dumped.str();
}

}  // namespace
