// Back-propagation of set decisions on hand-built set graphs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../support/row_name.h"
#include "games/partial/back_propagation.h"
#include "partial_fixture.h"
#include "runtime/errors.h"

using namespace partial_fixture;
using zuba::ActionList;
using zuba::setnode_t;
using zuba::waitingkey_t;

namespace {

/// Collects the keys put into it.
struct KeySink : pipeline::Sink<waitingkey_t> {
    bool put(waitingkey_t* key) override
    {
        keys.push_back(*key);
        return true;
    }
    std::vector<waitingkey_t> keys;
};

struct Graph {
    Game g;
    zuba::statenode_t* member = g.stored(0, interval(0, 1));
    KeySink sink;
    zuba::POBackPropagateFilter filter;

    explicit Graph(bool inverted = false) : filter(inverted)
    {
        zuba::POZubaSetGraph* graph = g.graph.get();
        filter.setProperty(pipeline::Property(zuba::keys::POZUBASETGRAPH, graph));
        filter.setProperty(pipeline::Property(pipeline::keys::SYSTEM, g.system));
        filter.setSink(&sink);
        filter.start();
    }
    ~Graph() { g.storage->release(member); }

    /// A set node with the flags 'W' winning, 'L' losing, 'U' undecided.
    setnode_t* node(char flag = 'U')
    {
        setnode_t* n = g.graph->newNode({{member}});
        if (flag == 'W') g.graph->setWinning(n);
        if (flag == 'L') g.graph->setLosing(n);
        return n;
    }
    void decide(setnode_t* n)
    {
        waitingkey_t key{n, zuba::Direction::backward, {}};
        filter.put(&key);
    }
};

char flagOf(const setnode_t* n) { return n->has(setnode_t::WINNING) ? 'W' : n->has(setnode_t::LOSING) ? 'L' : 'U'; }

struct EdgeTo {
    int32_t action;
    char target;  ///< W, L or U
};

struct DecideRow {
    const char* name;
    std::vector<EdgeTo> edges;  ///< oldest first
    char decided;
    ActionList winning;    ///< the node's list held [5] before
    ActionList nonLosing;  ///< likewise
    bool inverted = false;
    ActionList quiet = {};      ///< actions without any edge
    ActionList deadlocks = {};  ///< of them, those that end in a time lock
};
using velmor::test::PrintTo;

class POBackPropagation : public ::testing::TestWithParam<DecideRow> {};

const DecideRow decideRows[] = {
    {"winning_beside_undecided_stays_undecided", {{0, 'W'}, {0, 'U'}}, 'U', {5}, {0}},
    {"one_action_only_to_winning", {{1, 'W'}, {0, 'W'}, {0, 'L'}}, 'W', {1}, {1}},
    {"winning_and_safe_actions_newest_first", {{0, 'W'}, {1, 'U'}, {2, 'W'}}, 'W', {2, 0}, {2, 1, 0}},
    {"every_action_has_a_losing_target", {{0, 'L'}, {0, 'W'}, {1, 'U'}, {1, 'L'}}, 'L', {5}, {5}},
    {"complement_group_uses_row_0", {{-1, 'W'}, {2, 'W'}}, 'W', {2, -1}, {2, -1}},
    {"complement_group_losing", {{-1, 'L'}}, 'L', {5}, {5}},
    // Without edges every play stays in the node's observation.
    {"no_outgoing_edge_loses_reachability", {}, 'L', {5}, {5}},
    {"no_outgoing_edge_is_safe", {}, 'U', {5}, {0, 1, 2, 3, 4, 5}, true, {0, 1, 2, 3, 4, 5}},
    // A quiet action: safe when inverted, never winning, losing for reachability.
    {"quiet_action_is_safe", {{0, 'L'}}, 'U', {5}, {3}, true, {3}},
    {"quiet_action_loses_reachability", {{0, 'L'}}, 'L', {5}, {5}, false, {3}},
    {"quiet_action_never_wins", {{0, 'W'}, {1, 'L'}}, 'W', {0}, {0}, false, {3}},
    {"time_locked_quiet_action_is_not_safe", {{0, 'L'}}, 'L', {5}, {5}, true, {3}, {3}},
    {"time_locked_all_but_one", {{0, 'L'}}, 'U', {5}, {4}, true, {3, 4}, {-2, 4}},
    // With every action listed or quiet, the complement group chooses nothing.
    {"complement_without_an_action_left", {{-1, 'W'}, {0, 'L'}}, 'L', {5}, {5}, false, {1, 2, 3, 4, 5}},
    {"complement_with_an_action_left", {{-1, 'W'}, {0, 'L'}}, 'W', {-1}, {-1}, false, {1, 2, 3, 4}},
};

}  // namespace

TEST_P(POBackPropagation, DecidesFromSuccessorsAndQueuesPredecessorsOnce)
{
    const DecideRow& r = GetParam();
    Graph t(r.inverted);
    setnode_t* n = t.node();
    n->quietActions = r.quiet;
    n->deadlockActions = r.deadlocks;
    t.g.graph->setWinningActions(n, {5});
    t.g.graph->setNonLosingActions(n, {5});
    for (const EdgeTo& e : r.edges) t.g.graph->addEdge(n, t.node(e.target), e.action);
    // Predecessors: an undecided one by two edges, a winning one, a losing
    // one and an undecided one that is queued backward already.
    setnode_t* undecided = t.node();
    setnode_t* queued = t.node();
    t.g.graph->addEdge(undecided, n, 0);
    t.g.graph->addEdge(t.node('W'), n, 0);
    t.g.graph->addEdge(t.node('L'), n, 1);
    t.g.graph->addEdge(queued, n, 1);
    t.g.graph->addEdge(undecided, n, 2);
    t.g.graph->markQueued(waitingkey_t{queued, zuba::Direction::backward, {}});

    t.decide(n);
    EXPECT_EQ(flagOf(n), r.decided);
    EXPECT_EQ(n->winningActions, r.winning);
    EXPECT_EQ(n->nonLosingActions, r.nonLosing);
    if (r.decided == 'U') {
        EXPECT_TRUE(t.sink.keys.empty());
    } else {
        ASSERT_EQ(t.sink.keys.size(), 1u);
        EXPECT_EQ(t.sink.keys[0].state, undecided);
        EXPECT_EQ(t.sink.keys[0].direction, zuba::Direction::backward);
        EXPECT_TRUE(undecided->has(setnode_t::QUEUED_BACKWARD));
    }

    // The rows are clean again: a node whose every action meets an undecided
    // target stays undecided.
    setnode_t* later = t.node();
    for (int32_t a = -1; a < Game::actions; ++a) t.g.graph->addEdge(later, t.node('U'), a);
    t.decide(later);
    EXPECT_EQ(flagOf(later), 'U');
}

INSTANTIATE_TEST_SUITE_P(Rows, POBackPropagation, ::testing::ValuesIn(decideRows), velmor::test::RowName{});

// An unnamed edge's action (-2) or one past the table is refused before its
// row would be written, and the rows already written are cleaned.
TEST(POBackPropagation, ActionsOutsideTheTableAreRefused)
{
    for (int32_t bad : {-2, Game::actions}) {
        Graph t;
        setnode_t* n = t.node();
        t.g.graph->addEdge(n, t.node('L'), bad);
        t.g.graph->addEdge(n, t.node('L'), 0);  // newest: its row is written first
        EXPECT_THROW(t.decide(n), Bug) << bad;
        EXPECT_EQ(flagOf(n), 'U');

        setnode_t* m = t.node();
        t.g.graph->addEdge(m, t.node('U'), 0);
        t.decide(m);
        EXPECT_EQ(flagOf(m), 'U') << bad;
    }
}
