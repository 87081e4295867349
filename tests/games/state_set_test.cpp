// The game state set: insertion, covering, superseding, edges, key release
// and telemetry.

#include <gtest/gtest.h>

#include <vector>

#include "../support/row_name.h"
#include "driver/jobs/telemetry.h"
#include "game_fixture.h"
#include "runtime/errors.h"

using namespace game_fixture;
using zuba::ZubaStateSet;

namespace {

struct Zone {
    int loc;
    int32_t lo, hi, v;
};

struct InsertRow {
    const char* name;
    std::vector<Zone> stored;
    Zone inserted;
    bool result;
    // Net change of the entry count: one new entry that supersedes two stored ones gives 1 - 2 =
    // -1.
    int countChange;
};
using velmor::test::PrintTo;

class InsertTest : public ::testing::TestWithParam<InsertRow> {};

TEST_P(InsertTest, CoversOrStores)
{
    const InsertRow& row = GetParam();
    // Each row runs with both ways of storing zones, which must give the same answers.
    for (bool compact : {false, true}) {
        Game g("", compact);
        for (const Zone& z : row.stored) g.insert(z.loc, interval(z.lo, z.hi), z.v);
        const uint64_t before = g.set->count;
        const Zone& in = row.inserted;
        const Game::Inserted r = g.insert(in.loc, interval(in.lo, in.hi), in.v);
        EXPECT_EQ(r.result, row.result) << compact;
        // Stored entries still have their forward key here, so a covered state asks for no
        // exploration and both answers agree.
        EXPECT_EQ(r.explore, row.result) << compact;
        EXPECT_EQ(static_cast<int64_t>(g.set->count) - static_cast<int64_t>(before), row.countChange) << compact;
        // For a covered row this must give the older, larger entry that insertion handed out, such
        // as the one for [0, 5] when looking up [1, 2].
        SymbolicState* again = g.state(in.loc, interval(in.lo, in.hi), in.v);
        EXPECT_EQ(g.set->find(*again), r.entry) << "find gives the entry that covers the state; " << compact;
        SymbolicState::recycle(again);
    }
}

const InsertRow insertRows[] = {
    {"same_state_twice", {{0, 0, 5, 0}}, {0, 0, 5, 0}, false, 0},
    {"smaller_zone_is_covered", {{0, 0, 5, 0}}, {0, 1, 2, 0}, false, 0},
    {"overlapping_zone_is_new", {{0, 0, 3, 0}}, {0, 2, 5, 0}, true, 1},
    {"other_variable_value", {{0, 0, 5, 0}}, {0, 0, 5, 1}, true, 1},
    {"other_location", {{0, 0, 5, 0}}, {1, 0, 5, 0}, true, 1},
    {"larger_zone_supersedes_two", {{0, 0, 1, 0}, {0, 3, 4, 0}}, {0, 0, 5, 0}, true, -1},
};
INSTANTIATE_TEST_SUITE_P(Rows, InsertTest, ::testing::ValuesIn(insertRows), velmor::test::RowName{});

TEST(StateSet, SupersedingMergesFederationsEdgesAndFlags)
{
    Game g;
    Entry* a = g.insert(0, interval(0, 1)).entry;
    Entry* b = g.insert(0, interval(3, 4)).entry;
    Entry* target = g.insert(1, interval(0, -1)).entry;
    g.set->addEdge(a, target, g.c01);
    g.set->addEdge(b, target, g.c01);  // the same edge once a and b are one entry
    g.set->addEdge(b, target, g.u02);
    g.set->addEdge(target, a, g.c11);
    g.set->addEdge(a, a, g.c11);
    g.set->addEdge(b, b, g.c11);  // both loops become one loop of the new entry
    // The winning part is put on one entry and the losing part on the other, so the merged entry
    // can have both only if it takes over the results of each.
    a->win = dbm::fed_t(interval(0, 1));
    b->lose = dbm::fed_t(interval(3, 4));
    b->flags |= ZubaStateSet::WIN_GOAL | ZubaStateSet::DECIDED;
    g.set->initial = a;
    const uint64_t before = g.set->count;

    // [0, 5] includes both [0, 1] and [3, 4], so this single insertion supersedes a and b
    // together.
    const Game::Inserted r = g.insert(0, interval(0, 5));
    Entry* e = r.entry;
    EXPECT_EQ(g.set->count, before + 1 - 2);
    EXPECT_EQ(g.set->initial, e) << "the superseding entry becomes the initial one";
    EXPECT_EQ(g.set->detached, 2u) << "both superseded entries are still held by their keys";
    EXPECT_TRUE(e->has(ZubaStateSet::CHANGED));
    EXPECT_TRUE(e->has(ZubaStateSet::WIN_GOAL));
    EXPECT_EQ(e->win.exactRelation(dbm::fed_t(interval(0, 1))), dbm::dbm_EQUAL);
    EXPECT_EQ(e->lose.exactRelation(dbm::fed_t(interval(3, 4))), dbm::dbm_EQUAL);
    // Five outgoing edges of a and b become three: the two c01 edges to the target merge, and so
    // do the two loops.
    EXPECT_EQ(e->outgoingCount, 3u) << "c01 once, u02 once, the loop once";
    EXPECT_EQ(target->incomingCount, 2u);
    EXPECT_EQ(e->incomingCount, 2u) << "from target, and the loop";
    EXPECT_EQ(target->outgoingCount, 1u);
    // Moving an edge must also rewrite the end that names the old entry, otherwise a walk would
    // lead back to a superseded one.
    for (auto* edge = e->outgoing; edge != nullptr; edge = edge->nextOutgoing) EXPECT_EQ(edge->source, e);
    for (auto* edge = e->incoming; edge != nullptr; edge = edge->nextIncoming) EXPECT_EQ(edge->target, e);
    EXPECT_EQ(a->incoming, nullptr);
    EXPECT_EQ(a->outgoing, nullptr);
    // Reading a is still allowed here only because its forward key holds it. Once that key is
    // released below, the pointer must not be used again.
    EXPECT_FALSE(a->has(ZubaStateSet::STORED));

    g.set->releaseForward(a);
    g.set->releaseForward(b);
    EXPECT_EQ(g.set->detached, 0u) << "the last key of a detached entry destroys it";
}

TEST(StateSet, ContainedStateRequeuesAnUnexploredEntry)
{
    Game g;
    Entry* stored = g.insert(0, interval(0, 5)).entry;
    // The entry stays in the table, but its queue marks go and it counts as unexplored again.
    g.set->reset();
    EXPECT_EQ(stored->flags, uint32_t{ZubaStateSet::STORED | ZubaStateSet::UNEXPLORED});

    SymbolicState* s = g.state(0, interval(1, 2));
    Entry* out = nullptr;
    bool explore = false;
    // The state [1, 2] lies within the stored [0, 5], yet the answer is true: it tells that the
    // entry has to be explored, not that a new one was made.
    EXPECT_TRUE(g.set->insert(*s, out, explore));
    EXPECT_TRUE(explore);
    EXPECT_EQ(out, stored);
    EXPECT_TRUE(stored->has(ZubaStateSet::FORWARD_QUEUED));
    EXPECT_TRUE(stored->has(ZubaStateSet::HELD));
    EXPECT_TRUE(stored->has(ZubaStateSet::CHANGED));
    // The queued entry stands for all of [0, 5], so exploring from just [1, 2] would miss
    // successors of the rest.
    EXPECT_EQ(s->zone.exactRelation(dbm::fed_t(interval(0, 5))), dbm::dbm_EQUAL)
        << "the state takes the stored zone";
    EXPECT_FALSE(g.set->insert(*s, out, explore)) << "queued once only";
    SymbolicState::recycle(s);
}

TEST(StateSet, AddEdgeIsIdempotent)
{
    Game g;
    Entry* a = g.insert(0, interval(0, 5)).entry;
    Entry* b = g.insert(1, interval(0, 5)).entry;
    for (int k = 0; k < 3; ++k) g.set->addEdge(a, b, g.c01);
    g.set->addEdge(b, b, g.c11);
    g.set->addEdge(b, b, g.c11);
    EXPECT_EQ(a->outgoingCount, 1u);
    // The loop counts once on each side of b: its incoming edges are the one from a and the loop,
    // its outgoing edge is the loop alone.
    EXPECT_EQ(b->incomingCount, 2u);
    EXPECT_EQ(b->outgoingCount, 1u);
    g.set->addEdge(a, b, g.u02);
    EXPECT_EQ(a->outgoingCount, 2u) << "another transition is another edge";
}

TEST(StateSet, ReleasingKeysKeepsTheOtherDirectionsHold)
{
    Game g;
    Entry* e = g.insert(0, interval(0, 5)).entry;
    ASSERT_TRUE(g.set->queueBackward(e, true));
    EXPECT_FALSE(g.set->queueBackward(e, true)) << "one backward key at a time";
    g.set->releaseForward(e);
    // Both directions share the one HELD flag, so it may be cleared only when neither key is left.
    // Clearing it with the first release would let go of an entry that a key still names.
    EXPECT_TRUE(e->has(ZubaStateSet::HELD)) << "the backward key still holds it";
    EXPECT_FALSE(e->has(ZubaStateSet::FORWARD_QUEUED));
    g.set->releaseBackward(e);
    EXPECT_FALSE(e->has(ZubaStateSet::HELD | ZubaStateSet::CHANGED | ZubaStateSet::BACKWARD_QUEUED));
    // With both keys released the entry can be queued forward anew.
    EXPECT_TRUE(g.set->queueForward(e));
}

TEST(StateSet, InitialIsDecidedByFlagOrByTheZeroPoint)
{
    struct Case {
        const char* name;
        uint32_t flags;
        // Empty is written as -1 because 0 is a real starting point, and the one that matters
        // here.
        int32_t winFrom, loseFrom;  // -1: empty
        bool decided;
    };
    const Case cases[] = {
        {"open", 0, -1, -1, false},
        {"decided_flag", ZubaStateSet::DECIDED, -1, -1, true},
        {"wins_at_zero", 0, 0, -1, true},
        {"loses_at_zero", 0, -1, 0, true},
        {"wins_later_only", 0, 1, -1, false},
    };
    for (const Case& c : cases) {
        Game g;
        Entry* e = g.insert(0, interval(0, 5)).entry;
        g.set->initial = e;
        e->flags |= c.flags;
        if (c.winFrom >= 0) e->win = dbm::fed_t(interval(c.winFrom, 5));
        if (c.loseFrom >= 0) e->lose = dbm::fed_t(interval(c.loseFrom, 5));
        // Play starts at x = 0, so a part decides the game only if it contains that point: [0, 5]
        // does, [1, 5] does not.
        EXPECT_EQ(g.set->isInitialDecided(), c.decided) << c.name;
    }
}

TEST(StateSet, TelemetryAnswersTheEntryCountOnly)
{
    Game g;
    auto collector = std::make_shared<DefaultTelemetryCollector>();
    TelemetryCollector* given = collector.get();
    g.set->setProperty(pipeline::Property(pipeline::keys::TELEMETRY, given));
    ASSERT_EQ(collector->size(), 1u);
    const TelemetryMetric& metric = collector->metrics().front();
    EXPECT_EQ(metric.id, 1);
    EXPECT_EQ(metric.name, "State set");
    EXPECT_EQ(metric.category, "Size");
    EXPECT_EQ(metric.unit, "states");
    g.insert(0, interval(0, 5));
    EXPECT_EQ(g.set->telemetryValue(1), 1);
    // Only id 1 is registered, and asking for another one throws instead of returning a default
    // value.
    for (int32_t id : {2, 3}) EXPECT_THROW(g.set->statistic(id), Bug) << id;
    // The set is destroyed while the collector is still alive. Left to the end of the test, the
    // collector would go first, as locals are destroyed in reverse order.
    g.set.reset();
    EXPECT_EQ(collector->size(), 0u) << "the set leaves its collector";
}

TEST(StateSet, DestructionGivesBackEveryHandle)
{
    // Values too large to be their own handles, so each is a counted entry.
    constexpr int32_t big = 1 << 30;
    Game g;
    g.insert(0, interval(0, 5), big);
    g.insert(1, interval(0, 5), big + 3);
    g.insert(0, interval(3, 9), big + 2);
    // Three different values mean three entries in the store, and also three discrete parts, so no
    // insertion covers another.
    EXPECT_EQ(g.store->entryCount(), 3u);
    g.set.reset();
    // The set is gone but the store remains, so a handle that was not given back would still be
    // counted here.
    EXPECT_EQ(g.store->entryCount(), 0u);
}

}  // namespace
