// Whole-query operations of the game state set: goals, Büchi rounds, time
// restriction, preparation, action lists and the entry of a concrete state.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "../support/row_name.h"
#include "game_fixture.h"
#include "games/discrete_hash.h"
#include "games/game_keys.h"
#include "games/waiting_lists.h"
#include "runtime/concrete_state.h"
#include "runtime/expressions.h"

using namespace game_fixture;
using zuba::Direction;
using zuba::waitingkey_t;
using zuba::ZubaStateSet;

namespace {

/// x >= 3 wins, x <= 1 loses.
std::shared_ptr<Expression> winExpr() { return model::bound(0, 1, -3); }
// The arguments form a difference bound: clock 1 minus clock 0, which is constantly zero, is at
// most 1, so x <= 1. The winning bound is written the other way round, 0 - x <= -3, which gives x
// >= 3.
std::shared_ptr<Expression> loseExpr() { return model::bound(1, 0, 1); }

struct RecordingSink : pipeline::Sink<waitingkey_t> {
    bool put(waitingkey_t* key) override
    {
        // Entries are kept in order of arrival and with repeats, so a test can tell both which
        // entries were queued and whether one was queued twice.
        keys.push_back(static_cast<const Entry*>(key->state));
        return true;
    }
    std::vector<const Entry*> keys;
};

/// Forget the keys insert asked for.
void settle(const std::vector<Entry*>& entries)
{
    // No waiting list will consume the keys taken by insertion, so their flags are cleared by
    // hand. Queue flags found later then stem from the operation under test.
    for (Entry* e : entries) e->flags &= ~(ZubaStateSet::HELD | ZubaStateSet::FORWARD_QUEUED);
}

/// Entries a (location 0) and b (location 1), both x in [0, 10], joined by
/// the controllable edge a -> b, with a initial.
std::pair<Entry*, Entry*> initialEdge(Game& g)
{
    Entry* a = g.insert(0, interval(0, 10)).entry;
    Entry* b = g.insert(1, interval(0, 10)).entry;
    settle({a, b});
    g.set->addEdge(a, b, g.c01);
    g.set->initial = a;
    return {a, b};
}

TEST(StateSetGoals, ReinitialiseGoalsRecomputesAndQueues)
{
    Game g;
    Entry* a = g.insert(0, interval(0, 5)).entry;
    Entry* b = g.insert(1, interval(3, 10)).entry;
    settle({a, b});
    g.set->addEdge(a, b, g.c01);
    // DECIDED is set by hand although nothing supports it, so the test can see it being taken
    // away.
    a->flags |= ZubaStateSet::LOSE_GOAL | ZubaStateSet::DECIDED;
    b->flags |= ZubaStateSet::WIN_GOAL;
    b->lose = dbm::fed_t(interval(3, 4));  // stale, must go
    RecordingSink sink;
    g.set->reinitialiseGoals(sink, true, *winExpr(), true, *loseExpr());

    // The zone [0, 5] meets x <= 1 in [0, 1], which leaves the part above 1 open. The zone of b,
    // [3, 10], lies wholly within x >= 3, so b is decided. The relation is computed exactly
    // because two federations can describe one set with different zones.
    EXPECT_EQ(a->lose.exactRelation(dbm::fed_t(interval(0, 1))), dbm::dbm_EQUAL);
    EXPECT_FALSE(a->has(ZubaStateSet::DECIDED)) << "part of its zone is still open";
    EXPECT_TRUE(b->has(ZubaStateSet::DECIDED)) << "all of it wins";
    EXPECT_TRUE(b->lose.isEmpty());
    EXPECT_TRUE(b->goal.isEmpty()) << "not a Büchi game";
    EXPECT_EQ(sink.keys, (std::vector<const Entry*>{a})) << "a once, for itself and as b's predecessor";
    EXPECT_TRUE(a->has(ZubaStateSet::CHANGED | ZubaStateSet::BACKWARD_QUEUED | ZubaStateSet::HELD));
}

struct BuchiRow {
    const char* name;
    int32_t bWinFrom;  // b: goal [3, 10], win [bWinFrom, 10] (11: empty)
    int32_t cWinFrom;  // c: the same; -1: c is no goal
    bool cHasPredecessor;  // a -> c besides a -> b
    bool again;
    size_t keys;
};
using velmor::test::PrintTo;

class BuchiTest : public ::testing::TestWithParam<BuchiRow> {};

// The goal part that should survive a round is the old goal [3, 10] cut with the winning part: 5
// gives [5, 10], 0 gives [3, 10] and 11 gives the empty federation.
dbm::fed_t keptGoal(int32_t winFrom)
{
    if (winFrom > 10) return dbm::fed_t(2);
    return dbm::fed_t(interval(std::max(3, winFrom), 10));
}

TEST_P(BuchiTest, NextRoundRunsWhenAnAcceptingPartShrank)
{
    const BuchiRow& row = GetParam();
    Game g;
    Entry* a = g.insert(0, interval(0, 10)).entry;
    Entry* b = g.insert(1, interval(0, 10), 0).entry;
    // b and c have the same location and zone, so only the integer value, 0 against 1, keeps them
    // apart. With equal values the second insertion would be covered by the first.
    Entry* c = g.insert(1, interval(0, 10), 1).entry;
    settle({a, b, c});
    g.set->addEdge(a, b, g.c01);
    if (row.cHasPredecessor) g.set->addEdge(a, c, g.c01);
    auto goal = [](Entry* e, int32_t winFrom) {
        e->flags |= ZubaStateSet::WIN_GOAL;
        e->goal = dbm::fed_t(interval(3, 10));
        e->win = winFrom > 10 ? dbm::fed_t(2) : dbm::fed_t(interval(winFrom, 10));
    };
    goal(b, row.bWinFrom);
    if (row.cWinFrom >= 0) goal(c, row.cWinFrom);
    auto list = zuba::makeMixedWaitingList();
    ZubaStateSet* set = g.set.get();
    list->setProperty(pipeline::Property(zuba::keys::ZUBASTATESET, set));

    // The return type is spelled out because a lambda would otherwise deduce a plain value and
    // copy the federation at each call.
    auto winning = [](const Entry* e) -> const dbm::fed_t& { return e->win; };
    EXPECT_EQ(g.set->nextBuchiRound(false, *list, winning), row.again);
    EXPECT_EQ(b->goal.exactRelation(keptGoal(row.bWinFrom)), dbm::dbm_EQUAL);
    // The goal flag lasts only as long as some goal part does: when b wins nowhere its goal
    // becomes empty and the flag must go with it.
    EXPECT_EQ(b->has(ZubaStateSet::WIN_GOAL), !b->goal.isEmpty());
    if (row.cWinFrom >= 0) {
        EXPECT_EQ(c->goal.exactRelation(keptGoal(row.cWinFrom)), dbm::dbm_EQUAL);
    }
    // When b shrinks to [5, 10], b and its predecessor a are queued, which makes 2 keys. With c as
    // a second goal there are 3, since a shared predecessor counts once. When the goal of b
    // vanishes there is nothing left to queue, although another round is still asked for.
    EXPECT_EQ(list->size(), row.keys);
    EXPECT_EQ(a->has(ZubaStateSet::BACKWARD_QUEUED), row.keys != 0) << "discarded keys are released";
    // A round that changes nothing is the last one and must keep its winning parts as the result;
    // b still has [3, 10] in those rows.
    EXPECT_EQ(b->win.isEmpty(), row.again) << "a new round starts without winning parts";
    list->finish();
}

// A new round queues every goal entry that keeps a goal part (its goal is met
// by waiting too) and their predecessors, each once.
const BuchiRow buchiRows[] = {
    {"accepting_part_stays_winning", 3, -1, false, false, 0},
    {"accepting_part_shrinks", 5, -1, false, true, 2},
    {"accepting_part_vanishes", 11, -1, false, true, 0},
    // A shrink counts even where the shared predecessor was already queued for
    // the other goal (which of b and c the walk meets first is not fixed).
    {"c_shrinks_beside_b", 3, 5, true, true, 3},
    {"b_shrinks_beside_c", 5, 3, true, true, 3},
    {"goal_without_predecessors_shrinks", 3, 5, false, true, 3},
    {"both_goals_stay_winning", 3, 0, true, false, 0},
};
INSTANTIATE_TEST_SUITE_P(Rows, BuchiTest, ::testing::ValuesIn(buchiRows), velmor::test::RowName{});

TEST(StateSetRestrict, ABoundThatEmptiesAllButTheInitialEntryLeavesItAlone)
{
    Game g;
    Entry* a = g.insert(0, interval(0, 5)).entry;
    Entry* b = g.insert(1, interval(3, 9)).entry;
    Entry* c = g.insert(2, interval(4, 9)).entry;
    settle({a, b, c});
    g.set->addEdge(a, b, g.c01);
    g.set->addEdge(a, c, g.u02);
    // A loop sits in both the incoming and the outgoing list of b, so removing b has to cope with
    // meeting the same edge from either side.
    g.set->addEdge(b, b, g.c11);
    g.set->initial = a;
    a->win = dbm::fed_t(interval(0, 1));

    // The bound is x <= 2 - 0. It cuts a from [0, 5] to [0, 2], while b starts at 3 and c at 4, so
    // both become empty and are removed.
    std::unique_ptr<zuba::SingleWaitingList> list = g.set->restrict(1, 2, *makeConstant(0), *winExpr(), *loseExpr());
    EXPECT_EQ(list->size(), 0u);
    EXPECT_EQ(g.set->count, 1u);
    // After settle no key holds b or c, so they are destroyed at once and are not kept as detached
    // entries.
    EXPECT_EQ(g.set->detached, 0u);
    EXPECT_EQ(a->outgoing, nullptr);
    EXPECT_EQ(a->outgoingCount, 0u);
    EXPECT_TRUE(a->win.isEmpty()) << "no goal bits: the federations start over";
    EXPECT_EQ(g.set->zoneOf(a).exactRelation(dbm::fed_t(interval(0, 2))), dbm::dbm_EQUAL);
}

TEST(StateSetRestrict, GoalEntriesAreReevaluatedAndQueuedWithTheirPredecessors)
{
    Game g;
    const auto [a, b] = initialEdge(g);
    // b starts with the winning goal flag alone and a false DECIDED, so the flags checked below
    // must come from evaluating both expressions again.
    b->flags |= ZubaStateSet::WIN_GOAL | ZubaStateSet::DECIDED;

    // The offset 1 moves the bound to x <= 5 - 1.
    std::unique_ptr<zuba::SingleWaitingList> list = g.set->restrict(1, 5, *makeConstant(1), *winExpr(), *loseExpr());
    EXPECT_EQ(list->size(), 2u) << "b and its predecessor a";
    // The cut zone [0, 4] wins on [3, 4] and loses on [0, 1], which leaves the stretch between 1
    // and 3 undecided.
    EXPECT_FALSE(b->has(ZubaStateSet::DECIDED));
    EXPECT_TRUE(b->has(ZubaStateSet::WIN_GOAL));
    EXPECT_TRUE(b->has(ZubaStateSet::LOSE_GOAL));
    EXPECT_EQ(b->win.exactRelation(dbm::fed_t(interval(3, 4))), dbm::dbm_EQUAL);
    EXPECT_EQ(b->lose.exactRelation(dbm::fed_t(interval(0, 1))), dbm::dbm_EQUAL);
    list->finish();
}

TEST(StateSetRestrict, LaterInsertionsMeetTheCutZoneNotTheOldOne)
{
    Game g;
    const auto [a, b] = initialEdge(g);
    std::unique_ptr<zuba::SingleWaitingList> list = g.set->restrict(1, 4, *makeConstant(0), *winExpr(), *loseExpr());
    ASSERT_EQ(list->size(), 0u);

    // b is now x <= 4: a zone of its location that holds only the cut zone takes its place.
    const Game::Inserted larger = g.insert(1, interval(0, 6));
    // The old zone [0, 10] would have covered [0, 6], but the cut zone [0, 4] does not. A true
    // result therefore shows that insertion compares with the zone after the restriction.
    EXPECT_TRUE(larger.result);
    EXPECT_EQ(g.set->count, 2u) << "b was superseded";
    ASSERT_NE(larger.entry->incoming, nullptr);
    EXPECT_EQ(larger.entry->incoming->source, a) << "the edge into b now ends in its successor";
    // [5, 6] lies outside the cut zone of b, so only the entry for [0, 6] can cover it.
    EXPECT_EQ(g.insert(1, interval(5, 6)).entry, larger.entry) << "covered by the new entry";
    settle({larger.entry});
}

TEST(StateSetActions, ExclusiveListSplitsTheOpenPartOfTheZone)
{
    Game g;
    Entry* a = g.insert(0, interval(0, 10)).entry;
    Entry* b1 = g.insert(1, interval(0, 6)).entry;
    Entry* b2 = g.insert(1, interval(4, 7)).entry;
    Entry* c = g.insert(2, interval(0, 10)).entry;
    g.set->addEdge(a, b1, g.c01);
    g.set->addEdge(a, b2, g.c01);
    g.set->addEdge(a, c, g.u02);  // uncontrollable: not a move of side 0
    // The losing part is closed at 9, so the open part of the zone is [0, 9), without the point 9.
    // The list has to divide exactly this set.
    a->lose = dbm::fed_t(interval(9, 10));

    auto list = g.set->makeActionList(a, 0, false, true);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->locations, a->locations);
    EXPECT_EQ(list->hash, a->hash);
    // One action for each of the two controllable edges, and a delay for what they leave over. The
    // targets [0, 6] and [4, 7] overlap on [4, 6], which an exclusive list may give to only one of
    // them.
    ASSERT_EQ(list->actions.size(), 3u);
    EXPECT_FALSE(list->actions.back().first) << "the rest of the zone is a delay";
    dbm::fed_t all(2);
    for (size_t i = 0; i < list->actions.size(); ++i) {
        for (size_t j = i + 1; j < list->actions.size(); ++j) {
            EXPECT_FALSE(list->actions[i].second.intersects(list->actions[j].second)) << i << " and " << j;
        }
        // Disjoint parts alone would not prove a split, as some of the zone could be missing. The
        // union is therefore collected and compared with the open part too.
        all |= list->actions[i].second;
    }
    dbm::fed_t open = g.set->zoneOf(a);
    open -= a->lose;
    EXPECT_EQ(all.exactRelation(open), dbm::dbm_EQUAL);

    a->lose = dbm::fed_t(interval(0, 10));
    EXPECT_FALSE(g.set->makeActionList(a, 0, false, true)) << "nothing open, no list";
}

struct ConcreteRow {
    const char* name;
    bool firstEdges, firstDecided, secondEdges, secondDecided;
    double x;
    int expected;  // 1: the older entry [0,3], 2: the newer [1,5], 0: none
};

class FindConcreteTest : public ::testing::TestWithParam<ConcreteRow> {};

TEST_P(FindConcreteTest, PrefersDecidedEntriesWithEdges)
{
    const ConcreteRow& row = GetParam();
    Game g;
    Entry* first = g.insert(0, interval(0, 3)).entry;
    // Neither [0, 3] nor [1, 5] includes the other, so both stay stored and a point such as x = 2
    // has two candidates.
    Entry* second = g.insert(0, interval(1, 5)).entry;  // ahead of first in the chain
    Entry* other = g.insert(1, interval(0, 10)).entry;
    if (row.firstEdges) g.set->addEdge(first, other, g.c01);
    if (row.secondEdges) g.set->addEdge(second, other, g.c01);
    if (row.firstDecided) first->win = dbm::fed_t(interval(0, 3));
    if (row.secondDecided) second->lose = dbm::fed_t(interval(1, 5));
    ConcreteState s(g.m.system.get());
    s.setLocation(0, g.p->locations[0]);
    (*s.valuation())[1] = row.x;
    const Entry* expected = row.expected == 1 ? first : row.expected == 2 ? second : nullptr;
    // Being decided counts before having edges: in "decided_before_edges" the older entry wins
    // without any edge. Edges count next, and an equal pair falls back to the chain, where the
    // newer entry comes first. At x = 4 only [1, 5] contains the point, so the preferences do not
    // matter.
    EXPECT_EQ(g.set->findConcrete(s), expected);
}

const ConcreteRow concreteRows[] = {
    {"decided_with_edges_first", true, true, false, false, 2, 1},
    {"decided_before_edges", false, true, true, false, 2, 1},
    {"edges_before_plain", true, false, false, false, 2, 1},
    {"chain_order_otherwise", false, false, false, false, 2, 2},
    {"only_one_contains_it", true, true, false, false, 4, 2},
    {"outside_every_zone", false, false, false, false, 7, 0},
};
INSTANTIATE_TEST_SUITE_P(Rows, FindConcreteTest, ::testing::ValuesIn(concreteRows), velmor::test::RowName{});

TEST(StateSetPrepare, EntriesOfOneDiscretePartShareTheirFederations)
{
    Game g;
    g.set->table.reset(1);  // two buckets, so that other discrete parts share one
    SymbolicState* probe = g.state(0, interval(0, 1));
    // The bucket follows from the hash of the discrete part, so the probe's zone plays no role in
    // the search below.
    const size_t bucket = g.set->table.bucketIndex(zuba::discreteHashes(*g.store, *probe).entry);
    int32_t v = 1;
    // Looks for an integer value other than 0 that falls into the same bucket, so that a different
    // discrete part ends up in the chain of a1 and a2.
    for (;; ++v) {
        probe->ints[0] = v;
        if (g.set->table.bucketIndex(zuba::discreteHashes(*g.store, *probe).entry) == bucket) break;
    }
    SymbolicState::recycle(probe);
    Entry* a1 = g.insert(0, interval(0, 3)).entry;
    // Inserted between the two on purpose: collecting the entries of one discrete part has to step
    // over this one and still reach the other.
    Entry* between = g.insert(0, interval(0, 5), v).entry;
    Entry* a2 = g.insert(0, interval(2, 6)).entry;
    a1->win = dbm::fed_t(interval(0, 1));
    a2->win = dbm::fed_t(interval(5, 6));
    a2->lose = dbm::fed_t(interval(2, 2));
    between->win = dbm::fed_t(interval(0, 5));

    // The zones [0, 3] and [2, 6] overlap on [2, 3], so only results within that stretch can pass
    // from one entry to the other. The losing point 2 does, while the winning parts [0, 1] and [5,
    // 6] do not.
    g.set->prepare(false);
    const auto equal = [](const dbm::fed_t& f, dbm::fed_t expected) {
        return f.exactRelation(expected) == dbm::dbm_EQUAL;
    };
    EXPECT_TRUE(equal(a1->win, dbm::fed_t(interval(0, 1))));
    EXPECT_TRUE(equal(a1->lose, dbm::fed_t(interval(2, 2)))) << "a2's losing point lies in a1's zone";
    dbm::fed_t a2win(interval(5, 6));
    EXPECT_TRUE(equal(a2->win, a2win)) << "a1's winning part lies outside a2's zone";
    EXPECT_TRUE(equal(a2->lose, dbm::fed_t(interval(2, 2))));
    EXPECT_TRUE(equal(between->win, dbm::fed_t(interval(0, 5)))) << "another discrete part is not touched";
    // The mark must not outlast the call, on the entry of the other discrete part either.
    for (Entry* e : {a1, between, a2}) EXPECT_FALSE(e->has(ZubaStateSet::MARK));
}

}  // namespace
