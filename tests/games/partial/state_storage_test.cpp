// Stored states and the set graph: what makes two states one, relations,
// loading, reference counts, set nodes with their members, look-up by
// observation, edges and queued flags.

#include <gtest/gtest.h>

#include <vector>

#include "../../support/row_name.h"
#include "partial_fixture.h"
#include "runtime/errors.h"

using namespace partial_fixture;
using zuba::MemberList;
using zuba::setnode_t;
using zuba::statenode_t;

namespace {

// A state to look up against the one stored state, with the answers expected from find and from
// relation.
struct FindRow {
    const char* name;
    int loc;
    int32_t lo, hi, value, meta, observation;
    // True only when find must return the stored node; inclusion of the zone is not enough.
    bool found;
    // How the looked-up state relates to the stored one, in that direction: 1..4 against the
    // stored 0..5 is a subset.
    dbm::relation_t relation;
};
using velmor::test::PrintTo;

class POStateStorageFind : public ::testing::TestWithParam<FindRow> {};

// The stored state: L1, v = 3, 0 <= x <= 5, w = 1, observation 4.
const FindRow findRows[] = {
    {"other_meta_and_observation", 1, 0, 5, 3, 7, 9, true, dbm::dbm_EQUAL},
    {"strict_subset_zone", 1, 1, 4, 3, 1, 4, false, dbm::dbm_SUBSET},
    {"superset_zone", 1, 0, 9, 3, 1, 4, false, dbm::dbm_SUPERSET},
    {"other_location", 2, 0, 5, 3, 1, 4, false, dbm::dbm_DIFFERENT},
    {"other_integer", 1, 0, 5, 4, 1, 4, false, dbm::dbm_DIFFERENT},
};

}  // namespace

// Stores one state, asks for another and checks both answers. Meta variables and observation must
// not count: the first row differs in both and is still equal.
TEST_P(POStateStorageFind, ComparesLocationsIntegersAndZoneOnly)
{
    const FindRow& r = GetParam();
    Game g;
    statenode_t* stored = g.stored(1, interval(0, 5), 3, 4, 1);
    // Observation comes before meta in this call, while the row lists meta first.
    SymbolicState* s = g.state(r.loc, interval(r.lo, r.hi), r.value, r.observation, r.meta);
    EXPECT_EQ(g.storage->find(*s), r.found ? stored : nullptr);
    EXPECT_EQ(g.storage->relation(*s, stored), r.relation);
    EXPECT_EQ(g.storage->size(), 1u);  // find stores nothing
    // Neither find nor relation takes the state over, so the test hands it back itself.
    SymbolicState::recycle(s);
    g.storage->release(stored);
    EXPECT_EQ(g.storage->size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, POStateStorageFind, ::testing::ValuesIn(findRows), velmor::test::RowName{});

// Gives each part a value of its own, so that a part loaded from the wrong place shows up.
TEST(POStateStorage, LoadGivesBackEveryStoredPart)
{
    Game g;
    statenode_t* stored = g.stored(2, interval(1, 7), 42, 5, 3);
    SymbolicState* s = g.storage->load(stored);
    EXPECT_EQ(s->getLocation(0), g.p->locations[2]);
    EXPECT_EQ(s->ints[0], 42);
    EXPECT_EQ(s->metas[0], 3);
    EXPECT_EQ(s->partitionTag, 5);
    EXPECT_TRUE(holds(s->zone, interval(1, 7)));
    SymbolicState::recycle(s);

    // Dimension 2 is the reference clock and x.
    dbm::fed_t zone(2);
    g.storage->loadZone(zone, stored);
    EXPECT_TRUE(holds(zone, interval(1, 7)));
    g.storage->loadZone(zone, nullptr);  // nothing to load
    EXPECT_TRUE(holds(zone, interval(1, 7)));
    g.storage->release(stored);
}

// Storing an equal state again gives the same node with one more reference, so each call to stored
// needs its own release.
TEST(POStateStorage, CountsReferencesAndRelatesStoredZones)
{
    Game g;
    statenode_t* big = g.stored(0, interval(0, 9));
    statenode_t* again = g.stored(0, interval(0, 9));
    EXPECT_EQ(again, big);
    statenode_t* small = g.stored(0, interval(2, 3));
    // The relation is read from the first argument to the second, so swapping them turns superset
    // into subset.
    EXPECT_EQ(g.storage->storedRelation(big, small), dbm::dbm_SUPERSET);
    EXPECT_EQ(g.storage->storedRelation(small, big), dbm::dbm_SUBSET);
    EXPECT_EQ(g.storage->dbmRelation(interval(2, 3)(), small), dbm::dbm_EQUAL);
    // 0..1 and 2..3 share no point, and zones of which neither includes the other are reported as
    // different.
    EXPECT_EQ(g.storage->dbmRelation(interval(0, 1)(), small), dbm::dbm_DIFFERENT);
    EXPECT_TRUE(g.storage->sameDiscrete(big, small));
    // States that differ only in their zone must hash alike, or a look-up by hash could not bring
    // a state together with one that includes it.
    EXPECT_EQ(g.storage->hash(big), g.storage->hash(small));  // the zone is not hashed

    g.storage->release(big);
    // The state was stored twice, so after one release both nodes are still there; the second
    // release removes it.
    EXPECT_EQ(g.storage->size(), 2u);
    g.storage->release(big);
    g.storage->release(small);
    EXPECT_EQ(g.storage->size(), 0u);
}

TEST(POStateStorage, RefusesWorkBeforeItHasASystem)
{
    auto storage = zuba::makeStateStorage();
    // Only supplies a state; the storage under test stays without a system.
    Game g;
    SymbolicState* s = g.state(0, interval(0, 1));
    EXPECT_THROW(storage->insert(*s), Bug);
    EXPECT_THROW(storage->find(*s), Bug);
    // Both calls threw without taking the state, so it is still the test's to recycle.
    SymbolicState::recycle(s);
}

// ---------------------------------------------------------------- set graph

TEST(POSetGraph, InitialNodeHoldsTheStoredInitialState)
{
    Game g;
    SymbolicState* s = g.state(0, interval(0, 5), 0, 6);
    setnode_t* initial = g.graph->initialNode(*s);
    SymbolicState::recycle(s);
    EXPECT_TRUE(g.graph->isInitial(initial));
    EXPECT_EQ(initial->observation, 6);
    EXPECT_EQ(initial->flags, 0u);
    std::vector<MemberList> members;
    g.graph->members(initial, members);
    ASSERT_EQ(members.size(), 1u);
    ASSERT_EQ(members[0].size(), 1u);
    EXPECT_EQ(g.storage->observation(members[0][0]), 6);
}

TEST(POSetGraph, NewNodeRoundTripsItsMembersAndCountsThem)
{
    Game g;
    statenode_t* a = g.stored(0, interval(0, 1), 0, 3);
    statenode_t* b = g.stored(0, interval(2, 3), 0, 3);
    statenode_t* c = g.stored(1, interval(0, 1), 0, 3);
    // The grouping is part of what must come back: two states of L0 in one list, one of L1 in
    // another.
    const std::vector<MemberList> given{{a, b}, {c}};
    setnode_t* node = g.graph->newNode(given);
    EXPECT_EQ(node->observation, 3);
    // Starts with an entry, to show that members adds behind what is there and does not clear the
    // vector.
    std::vector<MemberList> members{{c}};
    g.graph->members(node, members);  // appends
    EXPECT_EQ(members, (std::vector<MemberList>{{c}, {a, b}, {c}}));

    // Drops the test's own references. All three states stay, because the node took one for each
    // member.
    for (statenode_t* s : {a, b, c}) g.storage->release(s);
    EXPECT_EQ(g.storage->size(), 3u);  // the node holds them
    g.graph->freeNode(node);
    EXPECT_EQ(g.graph->size(), 0u);
    EXPECT_EQ(g.storage->size(), 0u);
    // A node without any member is refused.
    EXPECT_THROW(g.graph->newNode({}), Bug);
}

// The nodes of an observation are visited newest first and each is put at the front, so the vector
// ends up oldest first: second goes before other, then first before second.
TEST(POSetGraph, FindByObservationPrependsNewestFirst)
{
    Game g;
    statenode_t* s1 = g.stored(0, interval(0, 1), 0, 1);
    statenode_t* s2 = g.stored(0, interval(0, 1), 1, 2);
    setnode_t* first = g.graph->newNode({{s1}});
    setnode_t* other = g.graph->newNode({{s2}});
    setnode_t* second = g.graph->newNode({{s1}});
    std::vector<setnode_t*> found{other};
    g.graph->findByObservation(1, found);
    EXPECT_EQ(found, (std::vector<setnode_t*>{first, second, other}));
    // An observation that no node has leaves the vector as it was.
    g.graph->findByObservation(77, found);
    EXPECT_EQ(found.size(), 3u);
    g.storage->release(s1);
    g.storage->release(s2);
}

TEST(POSetGraph, EdgesFlagsAndActionLists)
{
    Game g;
    statenode_t* s = g.stored(0, interval(0, 1));
    setnode_t* a = g.graph->newNode({{s}});
    setnode_t* b = g.graph->newNode({{s}});
    zuba::setedge_t* ab = g.graph->addEdge(a, b, 2);
    // An edge from a node to itself must appear in both the outgoing and the incoming list of that
    // node.
    zuba::setedge_t* aa = g.graph->addEdge(a, a, -1);
    EXPECT_EQ(a->outgoing, (std::vector<zuba::setedge_t*>{ab, aa}));
    EXPECT_EQ(b->incoming, (std::vector<zuba::setedge_t*>{ab}));
    EXPECT_EQ(a->incoming, (std::vector<zuba::setedge_t*>{aa}));

    zuba::waitingkey_t forward{a, zuba::Direction::forward, {}};
    zuba::waitingkey_t backward{a, zuba::Direction::backward, {}};
    g.graph->markQueued(forward);
    EXPECT_TRUE(g.graph->isQueued(forward));
    EXPECT_FALSE(g.graph->isQueued(backward));
    g.graph->markQueued(backward);
    // Each direction has its own flag, so taking the forward mark away must leave the backward one
    // set.
    g.graph->unmarkQueued(forward);
    EXPECT_EQ(a->flags, uint32_t{setnode_t::QUEUED_BACKWARD});

    g.graph->setDeadlockActions(a, {4});
    // Adds to the list and does not replace it: {4} and {-2, 1} give {-2, 1, 4}, with the marker
    // -2 in front, where action lists carry it.
    g.graph->setDeadlockActions(a, {-2, 1});
    EXPECT_EQ(a->deadlockActions, (zuba::ActionList{-2, 1, 4}));
    // The argument is a reference into the node being changed, so the setter must cope with source
    // and target being the same list.
    g.graph->setWinningActions(a, a->winningActions);  // its own list: no change
    g.graph->setWinningActions(a, {3, 1});
    EXPECT_EQ(a->winningActions, (zuba::ActionList{3, 1}));

    // Freeing b takes its edge out of a.
    g.graph->freeNode(b);
    // Only the edge to b goes. An edge left behind would point to a freed node; the loop on a
    // stays.
    EXPECT_EQ(a->outgoing, (std::vector<zuba::setedge_t*>{aa}));
    g.storage->release(s);
}

// Both nodes hold the same stored state, so it has three references at first: the test's and one
// from each node.
TEST(POSetGraph, DestructionReleasesEveryMember)
{
    Game g;
    statenode_t* s = g.stored(0, interval(0, 1));
    g.graph->newNode({{s}});
    g.graph->newNode({{s}});
    g.storage->release(s);
    EXPECT_EQ(g.storage->size(), 1u);
    // The graph goes while the storage still exists, because it gives its members back to that
    // storage as it is destroyed.
    g.graph.reset();
    EXPECT_EQ(g.storage->size(), 0u);
}
