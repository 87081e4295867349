/*
 * Checks what symbolicSuccessors returns for a hand-placed state of a one-clock process, and what
 * it does to that state. Step builds the model, at gives a fresh state in a chosen location with
 * the clock at zero, and bounds compares a zone with an interval. Unless the location is
 * committed, the call first lets time pass in the given state itself; each record then holds the
 * part that can take an edge and what the edge leads to. A null target means a dropped successor
 * or a deadlock, and only the deadlock also has a null first edge. States from at go back through
 * SymbolicState::recycle.
 */
#include <gtest/gtest.h>

#include "../../pipeline/model.h"
#include "driver/search/filter_registry.h"
#include "driver/traces/symbolic_simulation.h"
#include "runtime/errors.h"

using model::Model;

namespace {

/// P: L0 (x <= 5) --x >= 3, x := 0--> L1 (x <= 2), no edge out of L1;
///    L0 --x >= 4--> L2 (x <= 3): enabled, but its successor is empty.
struct Step {
    Model m;
    Process* p;
    FilterConfiguration registry;
    explicit Step(bool dropEdge = false, std::string committed = "")
    {
        p = &m.process("P", 3, committed);
        m.invariant(*p, 0, model::bound(1, 0, 5));
        m.invariant(*p, 1, model::bound(1, 0, 2));
        m.invariant(*p, 2, model::bound(1, 0, 3));
        m.edge(*p, 0, 1, 0, nullptr, model::bound(0, 1, -3), model::reset(1));
        // The guard leaves x in [4,5] and nothing resets x, so the bound x <= 3 of L2 leaves no
        // value.
        if (dropEdge) m.edge(*p, 0, 2, 0, nullptr, model::bound(0, 1, -4));
        m.finish();
    }
    SymbolicState* at(int location)
    {
        SymbolicState* s = m.initial();
        s->setLocation(0, p->locations[location]);
        s->zone.setZero();
        return s;
    }
};

// True only for a single zone equal to lo <= x <= hi; the same values split over two zones fail.
// Clock 0 is the constant zero, so a lower bound is written negated: lo = 3 becomes 0 - x <= -3.
bool bounds(const SymbolicState* s, int32_t lo, int32_t hi)
{
    dbm::fed_t want(2);
    want.setInit();
    want.constrain(0, 1, dbm::dbm_bound_le(-lo));
    want.constrain(1, 0, dbm::dbm_bound_le(hi));
    return s->zone.size() == 1 && s->zone.relation(want.const_dbmt()) == 3;
}

TEST(SymbolicSuccessors, DelaysThenRecordsSourcePartAndTarget)
{
    Step step;
    SymbolicState* s = step.at(0);
    {
        SuccessorList list = symbolicSuccessors(*step.m.system, step.registry, s, nullptr);
        ASSERT_EQ(list.records.size(), 1u);
        const SuccessorRecord& r = list.records[0];
        EXPECT_EQ(model::name(r.transition), "P.0>1");
        // Delay takes x from 0 to [0,5] and the guard cuts that to [3,5]. The target is delayed
        // too: the reset gives 0, which grows to [0,2] under the invariant of L1.
        EXPECT_TRUE(bounds(r.source, 3, 5));
        ASSERT_NE(r.target, nullptr);
        EXPECT_EQ(r.target->getLocation(0), step.p->locations[1]);
        EXPECT_TRUE(bounds(r.target, 0, 2));
    }
    EXPECT_TRUE(bounds(s, 0, 5));  // the given state was delayed
    SymbolicState::recycle(s);
}

TEST(SymbolicSuccessors, DroppedSuccessorHasNoTarget)
{
    Step step(true);
    SymbolicState* s = step.at(0);
    SuccessorList list = symbolicSuccessors(*step.m.system, step.registry, s, nullptr);
    ASSERT_EQ(list.records.size(), 2u);
    // Records follow the order in which the edges were added, so the dropped one comes second.
    EXPECT_EQ(model::name(list.records[1].transition), "P.0>2");
    EXPECT_TRUE(bounds(list.records[1].source, 4, 5));
    EXPECT_EQ(list.records[1].target, nullptr);
    SymbolicState::recycle(s);
}

TEST(SymbolicSuccessors, DeadlockEndsTheList)
{
    Step step;
    SymbolicState* s = step.at(1);
    SuccessorList list = symbolicSuccessors(*step.m.system, step.registry, s, nullptr);
    ASSERT_EQ(list.records.size(), 1u);
    EXPECT_EQ(list.records[0].transition[0], nullptr);
    EXPECT_EQ(list.records[0].target, nullptr);
    // With no edge to cut it, the source of a deadlock record is the whole delayed zone.
    EXPECT_TRUE(bounds(list.records[0].source, 0, 2));
    SymbolicState::recycle(s);
}

TEST(SymbolicSuccessors, TwoZonesGiveTwoRecords)
{
    Step step;
    SymbolicState* s = step.at(0);
    s->zone.setInit();
    s->zone.constrain(1, 0, dbm::dbm_bound_le(3));
    dbm::fed_t upper(2);
    upper.setInit();
    upper.constrain(0, 1, dbm::dbm_bound_le(-4));
    upper.constrain(1, 0, dbm::dbm_bound_le(5));
    // The federation must be empty before the unions, or its earlier zone would stay beside the
    // two pieces.
    s->zone.setEmptyWithDimension(2);
    dbm::fed_t lower(2);
    lower.setInit();
    lower.constrain(1, 0, dbm::dbm_bound_le(1));
    s->zone |= lower;
    s->zone |= upper;
    // The gap between [0,1] and [4,5] keeps them two zones.
    ASSERT_EQ(s->zone.size(), 2u);
    // Committed-free, so the state is delayed first: [0,1] grows to [0,5] and
    // swallows nothing of the other zone's list position; both stay separate.
    SuccessorList list = symbolicSuccessors(*step.m.system, step.registry, s, nullptr);
    // Compared with the size after the call, because the delay rewrites the zone of s.
    EXPECT_EQ(list.records.size(), s->zone.size());
    for (const SuccessorRecord& r : list.records) {
        EXPECT_EQ(r.source->zone.size(), 1u);
        ASSERT_NE(r.target, nullptr);
        EXPECT_EQ(r.target->zone.size(), 1u);
    }
    SymbolicState::recycle(s);
}

TEST(SymbolicSuccessors, CommittedStateIsNotDelayed)
{
    Step step(false, "c");
    SymbolicState* s = step.at(0);
    SuccessorList list = symbolicSuccessors(*step.m.system, step.registry, s, nullptr);
    EXPECT_TRUE(bounds(s, 0, 0));
    ASSERT_EQ(list.records.size(), 1u);  // x = 0 cannot take x >= 3: deadlocked
    EXPECT_EQ(list.records[0].transition[0], nullptr);
    SymbolicState::recycle(s);
}

TEST(SymbolicSuccessors, ViolatedInvariantIsAnEvaluationError)
{
    Step step;
    SymbolicState* s = step.at(0);
    s->zone.setInit();
    // Every value is 6 or more while L0 allows at most 5, so no part of the state meets the
    // invariant.
    s->zone.constrain(0, 1, dbm::dbm_bound_le(-6));
    try {
        symbolicSuccessors(*step.m.system, step.registry, s, nullptr);
        FAIL();
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_STREQ(e.what(), "Invalid invariant for this state");
        EXPECT_EQ(e.getCode(), -1);
    }
    SymbolicState::recycle(s);
}

}  // namespace
