// The observation-based strategy: its four views and their exact texts.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "../../support/row_name.h"
#include "../../support/test_job.h"
#include "games/partial/po_strategy.h"
#include "partial_fixture.h"
#include "runtime/errors.h"

using namespace partial_fixture;
using zuba::setnode_t;

namespace {

/// A game whose job has the observation expressions 10, 20 and 30 (bits 0 to 2).
struct Strategy {
    // Declared first and so destroyed last, after the strategy that is made from its system and
    // graph.
    Game g;
    zuba::statenode_t* initialState = nullptr;
    std::shared_ptr<velmor::test::TestJob> job = std::make_shared<velmor::test::TestJob>(ZOLT::PropInfo{});
    std::shared_ptr<zuba::POStrategy> strategy;
    setnode_t* initial = nullptr;

    explicit Strategy(int32_t observation = 1)
    {
        // One observation, then the losing and the goal bits.
        job->record = PartialObservationQuery{{{"10", nullptr}}, {"20", nullptr}, {"30", nullptr}};
        strategy = std::make_shared<zuba::POStrategy>(g.system, job);
        strategy->setGraph(g.graph);
        SymbolicState* s = g.state(0, interval(0, 1), 0, observation);
        // The graph stores the state itself, so the pooled one can be recycled at once.
        initial = g.graph->initialNode(*s);
        SymbolicState::recycle(s);
        initialState = initial->members[0][0];
    }

    setnode_t* node(int32_t observation, char flag = 'U')
    {
        // The observation doubles as the value of v, so nodes with different observations also
        // differ in their discrete part.
        SymbolicState* s = g.state(1, interval(0, 1), observation, observation);
        zuba::statenode_t* stored = g.storage->findOrInsert(*s);
        SymbolicState::recycle(s);
        // A new set node is made on each call, even for an observation used before; some tests
        // need two such nodes with different flags.
        setnode_t* n = g.graph->newNode({{stored}});
        // Drops the reference of findOrInsert; the set node keeps the state stored.
        g.storage->release(stored);
        if (flag == 'W') g.graph->setWinning(n);
        if (flag == 'L') g.graph->setLosing(n);
        return n;
    }

    std::string print(bool answer, bool inverted)
    {
        // The pair selects the view: (true, false) to win, (true, true) to not lose, (false, true)
        // lost, (false, false) cannot win.
        strategy->setResult(answer, inverted);
        std::ostringstream out;
        strategy->print(out);
        return out.str();
    }
};

}  // namespace

TEST(POStrategy, WinningStrategyNamesActionsObservationsAndTargets)
{
    Strategy s(0b001);
    // From 0b001 to 0b011 only bit 1 changes, which prints as "++ (  20  )". The step to 0b100
    // below switches bit 2 on and bit 0 off, hence "++ (  30  )" and "-- (  10  )".
    setnode_t* a = s.node(0b011, 'W');
    setnode_t* b = s.node(0b100, 'W');
    s.g.graph->setWinning(s.initial);
    s.g.graph->setWinningActions(s.initial, {1});
    s.g.graph->addEdge(s.initial, a, 1);
    s.g.graph->addEdge(s.initial, b, 2);  // not a winning action
    s.g.graph->addEdge(s.initial, b, 1);
    const std::string first = s.print(true, false);
    // Numbers follow the order in which targets are met: the start is 0, a is 1, b is 2. Neither
    // target has winning actions, so each ends with the list of its set bits. The edge under
    // action 2 leaves no trace.
    EXPECT_EQ(first,
              "Displaying the strategies to win:\n\n"
              "Node n\xC2\xB0 0\n"
              "  ==> a1\n"
              "    ++ (  20  )\n"
              "    GOTO 1\n"
              "    ++ (  30  )\n"
              "    -- (  10  )\n"
              "    GOTO 2\n"
              "\n"
              "Node n\xC2\xB0 1\n"
              "  Observations: 10  20  \n"
              "  End Of Strategy\n\n"
              "Node n\xC2\xB0 2\n"
              "  Observations: 30  \n"
              "  End Of Strategy\n\n");
    EXPECT_EQ(s.strategy->getRoot(), s.strategy->node(s.initial));
    // A second print reuses the view.
    EXPECT_EQ(s.print(true, false), first);
}

TEST(POStrategy, ANodeReachedTwiceIsPrintedOnce)
{
    Strategy s(0);
    setnode_t* a = s.node(0, 'W');
    s.g.graph->setWinning(s.initial);
    // Both actions lead to the same node, so both print GOTO 1 and its block appears once. The
    // observation stays 0, so there are no ++ or -- lines. In the expected text a2 comes before
    // a1.
    s.g.graph->setWinningActions(s.initial, {1, 2});
    s.g.graph->addEdge(s.initial, a, 1);
    s.g.graph->addEdge(s.initial, a, 2);
    EXPECT_EQ(s.print(true, false),
              "Displaying the strategies to win:\n\n"
              "Node n\xC2\xB0 0\n"
              "  ==> a2\n"
              "    GOTO 1\n"
              "\n"
              "  ==> a1\n"
              "    GOTO 1\n"
              "\n"
              "Node n\xC2\xB0 1\n"
              "  Observations: \n"
              "  End Of Strategy\n\n");
}

TEST(POStrategy, CyclicSafetyStrategyLoopsBack)
{
    Strategy s(0);
    setnode_t* a = s.node(0);
    // Action -1 prints as "delay". Neither node is decided: this view follows the non-losing
    // actions and does not ask for a flag.
    s.g.graph->setNonLosingActions(s.initial, {-1});
    s.g.graph->setNonLosingActions(a, {0});
    s.g.graph->addEdge(s.initial, a, -1);
    // The edge back to the start must print GOTO 0 and end the walk there, since that node already
    // has its number; otherwise the walk would not end.
    s.g.graph->addEdge(a, s.initial, 0);
    EXPECT_EQ(s.print(true, true),
              "Displaying the strategies to not lose:\n\n"
              "Node n\xC2\xB0 0\n"
              "  ==> delay\n"
              "    GOTO 1\n"
              "\n"
              "Node n\xC2\xB0 1\n"
              "  ==> a0\n"
              "    GOTO 0\n"
              "\n");
}

TEST(POStrategy, LostGameShowsLosingMovesAndDeadlocks)
{
    Strategy s(0);
    setnode_t* lost = s.node(0b010, 'L');
    setnode_t* open = s.node(0);
    s.g.graph->setLosing(s.initial);
    // The target is undecided, so this move is no proof of losing and is left out; only action 3,
    // to the losing node, is shown.
    s.g.graph->addEdge(s.initial, open, 1);
    s.g.graph->addEdge(s.initial, lost, 3);
    // The leading -2 turns the list into its complement, so {-2, 3} prints as "all actions except
    // a3".
    s.g.graph->setDeadlockActions(s.initial, {-2, 3});
    EXPECT_EQ(s.print(false, true),
              "Displaying strategies that you lose:\n\n"
              "Node n\xC2\xB0 0\n"
              "  ==> a3\n"
              "    ++ (  20  )\n"
              "    GOTO 1\n"
              "\n"
              "  ==> Deadlocks: all actions except a3 \n\n"
              "Node n\xC2\xB0 1\n"
              "  Observations: 20  \n"
              "  End Of Strategy\n\n");
}

TEST(POStrategy, CannotWinFollowsEveryTargetThatIsNotWinning)
{
    Strategy s(0);
    setnode_t* won = s.node(0, 'W');
    setnode_t* open = s.node(0);
    // Action 1 has a winning and an undecided target. Only the undecided one is followed, so it
    // gets number 1 and the winning node is never printed.
    s.g.graph->addEdge(s.initial, won, 1);
    s.g.graph->addEdge(s.initial, open, 1);
    s.g.graph->addEdge(s.initial, open, 2);
    // A list without the leading -2 names its actions directly, so this prints as "Deadlocks: a4".
    s.g.graph->setDeadlockActions(s.initial, {4});
    EXPECT_EQ(s.print(false, false),
              "Displaying strategies that you can't win:\n\n"
              "Node n\xC2\xB0 0\n"
              "  ==> a1\n"
              "    GOTO 1\n"
              "\n"
              "  ==> a2\n"
              "    GOTO 1\n"
              "\n"
              "  ==> Deadlocks: a4 \n\n"
              "Node n\xC2\xB0 1\n"
              "  Observations: \n"
              "  End Of Strategy\n\n");
}

namespace {

struct OneLineRow {
    const char* name;
    bool answer, inverted;
    char initial;  ///< W, L or U
    const char* text;
};
using velmor::test::PrintTo;

class POStrategyOneLine : public ::testing::TestWithParam<OneLineRow> {};

// In each row the flag of the start rules out the view that the two booleans select.
const OneLineRow oneLineRows[] = {
    {"win_view_of_an_undecided_start", true, false, 'U', "Initset is not winning."},
    {"not_lose_view_of_a_losing_start", true, true, 'L', "Initset is losing."},
    {"lose_view_of_an_undecided_start", false, true, 'U', "Initset is not losing."},
    {"cannot_win_view_of_a_winning_start", false, false, 'W', "Initset is winning."},
};

}  // namespace

TEST_P(POStrategyOneLine, SaysWhyThereIsNothingToShowWithoutALineFeed)
{
    const OneLineRow& r = GetParam();
    Strategy s;
    if (r.initial == 'W') s.g.graph->setWinning(s.initial);
    if (r.initial == 'L') s.g.graph->setLosing(s.initial);
    // Compared as a whole, so a trailing line feed would fail the test.
    EXPECT_EQ(s.print(r.answer, r.inverted), r.text);
    // No view was built, so there is no root to return.
    EXPECT_EQ(s.strategy->getRoot(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Rows, POStrategyOneLine, ::testing::ValuesIn(oneLineRows), velmor::test::RowName{});

TEST(POStrategy, RefusesActionsOutsideItsSlotsAndPrintingWithoutAGame)
{
    Strategy s(0);
    // Action -2 lies below -1, the delay, and has no slot of its own; as an edge label it must be
    // refused rather than printed.
    s.g.graph->addEdge(s.initial, s.node(0), -2);
    std::ostringstream out;
    // Called directly, so no setResult is needed to choose the view.
    EXPECT_THROW(s.strategy->printCannotWin(out), Bug);

    Game g;
    // With neither a job nor a graph there is nothing to print from, and print must throw instead
    // of writing an empty view.
    zuba::POStrategy empty(g.system, nullptr);
    EXPECT_THROW(empty.print(out), Bug);
}
