/*
 * Checks a passed-waiting list that groups states into levels by a progress measure and explores
 * the levels from lowest to highest. Each test registers the measure while its list is set up,
 * puts states whose first integer is their progress, and explores them while looking at the levels
 * and counters. States put ahead of the sweep are transient and go once it has passed their level.
 * Those put behind it are persistent, stay stored and are explored by another sweep. Two
 * expressions that read state integers stand in for a parsed measure and its guard.
 */
#include "storage/sweep_line_list.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>

#include "list_fixture.h"
#include "runtime/errors.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"

using namespace storage;
using namespace list_fixture;
namespace keys = pipeline::keys;

namespace {

/// Reads one integer of the state.
class IntAt : public TrivialExpression {
public:
    // The index is not checked against the number of integers, so a test must give its states at
    // least i + 1 of them.
    explicit IntAt(int i) : i(i) {}
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(EvaluationContext& c) override { return c.getSymbolicState()->ints[i]; }
    std::ostream& print(std::ostream& out) const override { return out << "i" << i; }

private:
    int i;
};

/// Progress: ints[0], guarded by ints[1] when `guarded`.
void progressOnFirstInt(Lists& fx, bool guarded = false)
{
    // A null guard means the measure applies to every state. With a guard, a zero in ints[1] sends
    // the state to the lowest level.
    fx.sys.system->progressMeasures.emplace_back(guarded ? std::make_shared<IntAt>(1) : nullptr,
                                                 std::make_shared<IntAt>(0));
}

// The reference cast throws when the list is not a sweep-line list. It also serves the convex-hull
// form, which is reached through the same type.
CSSSweepLinePassedWaitingList& sweepList(Lists& fx) { return dynamic_cast<CSSSweepLinePassedWaitingList&>(*fx.list); }

std::vector<int32_t> levelVectors(Lists& fx)
{
    std::vector<int32_t> out;
    // One measure is registered, so the first component is the whole progress vector of a level.
    for (const auto& l : sweepList(fx).getLevels()) out.push_back(l.vector.at(0));
    return out;
}

}  // namespace

TEST(ProgressExpression, FalseGuardGivesTheLowestValue)
{
    StorageSystem sys{1, {1}, 2, 0};
    ProgressExpression p(std::make_shared<IntAt>(1), std::make_shared<IntAt>(0));
    SymbolicState* s = sys.state({0}, {7, 0}, span(0, 1));
    SymbolicEvalContext c(s);
    // ints[1] is 0, so the guard fails and the 7 in ints[0] is not used. Setting ints[1] to 1
    // below brings the 7 out.
    EXPECT_EQ(p.evaluate(c), lowestProgress);
    s->ints[1] = 1;
    EXPECT_EQ(p.evaluate(c), 7);
    SymbolicState::recycle(s);
    std::ostringstream text;
    p.print(text);
    EXPECT_EQ(text.str(), "Progress(i1, i0)");
}

TEST(SweepLineList, LevelsAreOrderedByProgressAndSweptInOrder)
{
    Lists fx(makeCSSSweepLinePassedWaitingList(), WaitingOrder::queue, [](Lists& f) { progressOnFirstInt(f); });
    // The lowest level exists before anything is put, and it also outlives the sweep, as the last
    // level check shows.
    EXPECT_EQ(levelVectors(fx), (std::vector<int32_t>{lowestProgress}));
    // Pushed as 2, 0, 1 so that the sorted levels and the exploration 0, 1, 2 cannot come from
    // arrival order.
    for (int32_t v : {2, 0, 1}) EXPECT_TRUE(fx.put(span(0, 1), v, 0, v));
    EXPECT_FALSE(fx.put(span(0, 1), 2, 0, 2));
    EXPECT_EQ(levelVectors(fx), (std::vector<int32_t>{lowestProgress, 0, 1, 2}));
    EXPECT_EQ(fx.list->size(), 3u);  // the second 2 is covered
    EXPECT_EQ(fx.exploreAll(true), (std::vector<int32_t>{0, 1, 2}));
    // Levels the sweep left without persistent states are gone.
    EXPECT_EQ(levelVectors(fx), (std::vector<int32_t>{lowestProgress}));
    EXPECT_EQ(sweepList(fx).value(1), 0u);
    EXPECT_THROW(sweepList(fx).value(3), Bug);
}

TEST(SweepLineList, TransientStatesAreForgottenBehindTheSweepLine)
{
    Lists fx(makeCSSSweepLinePassedWaitingList(), WaitingOrder::queue, [](Lists& f) { progressOnFirstInt(f); });
    EXPECT_TRUE(fx.put(span(0, 1), 3));
    EXPECT_TRUE(fx.put(span(0, 1), 5));
    EXPECT_EQ(fx.explore(false), 3);
    EXPECT_FALSE(fx.put(span(0, 1), 3));  // its level is still at the sweep line
    EXPECT_EQ(fx.explore(false), 5);      // the sweep line left level 3
    // Of the two states put, the one at level 3 went when the sweep moved on to 5, which leaves
    // one.
    EXPECT_EQ(sweepList(fx).value(1), 1u);

    // Behind the sweep line: stored persistently, explored by a new sweep.
    EXPECT_TRUE(fx.put(span(0, 1), 3));
    const auto& levels = sweepList(fx).getLevels();
    // The lowest level comes first, so the second entry is level 3. The iterator is used again
    // after the next exploration, which works because the persistent state keeps this level in the
    // list.
    const auto level3 = std::next(levels.begin());
    EXPECT_EQ(level3->vector[0], 3);
    EXPECT_EQ(fx.css->counter(level3->persistent), 1u);
    EXPECT_EQ(fx.explore(true), 3);
    EXPECT_EQ(fx.css->counter(level3->persistent), 1u);  // persistent states stay whatever update says
    // Unlike the transient copy earlier, the persistent one still covers an equal state after
    // being explored, so the sweeps come to an end.
    EXPECT_FALSE(fx.put(span(0, 1), 3));
    EXPECT_EQ(fx.explore(), -1);
}

TEST(SweepLineList, CoveringAPersistentStateMakesTheSuccessorPersistent)
{
    Lists fx(makeCSSSweepLinePassedWaitingList(), WaitingOrder::queue, [](Lists& f) { progressOnFirstInt(f); });
    fx.put(span(0, 1), 4);
    fx.put(span(0, 1), 6);
    // Both states must be explored first: only once the sweep stands at 6 does a put at 4 count as
    // behind it.
    EXPECT_EQ(fx.explore(), 4);
    EXPECT_EQ(fx.explore(), 6);
    fx.put(span(0, 1), 4);  // persistent at level 4
    const auto level4 = std::next(sweepList(fx).getLevels().begin());
    fx.put(span(0, 5), 4);  // dominates it: replaces it, persistent too
    EXPECT_EQ(fx.css->counter(level4->persistent), 1u);
    EXPECT_EQ(fx.css->counter(level4->transient), 0u);
    // The level is explored once, with the wider zone; the replaced entry does not turn up as a
    // second 4.
    EXPECT_EQ(fx.exploreAll(), (std::vector<int32_t>{4}));
}

TEST(SweepLineList, GuardedMeasuresPruningAndEmptyLists)
{
    Lists fx(makeCSSSweepLinePassedWaitingList(), WaitingOrder::stack, [](Lists& f) {
        progressOnFirstInt(f, true);
        // The unary plus turns the lambda into a plain function pointer, so the property receives
        // a pointer and not a closure type.
        f.list->setProperty({keys::PRUNING, +[](const SymbolicState* s) { return s->ints[0]; }});
    });
    EXPECT_EQ(fx.explore(), -1);
    // A false guard puts the state on the initial level.
    EXPECT_TRUE(fx.put(span(0, 1), 9, 0));
    EXPECT_EQ(levelVectors(fx), (std::vector<int32_t>{lowestProgress}));
    int32_t ten = 10;
    fx.list->setProperty({keys::MINCOST, ten});
    // The cost is ints[0], and a cost equal to the bound is already refused: 10 is dropped against
    // 10, while 8 passes.
    EXPECT_FALSE(fx.put(span(0, 1), 10, 1));
    EXPECT_TRUE(fx.put(span(0, 1), 8, 1));
    // The 9 comes first although 8 is smaller and was put last into a stack: its failed guard
    // placed it on the lowest level.
    EXPECT_EQ(fx.exploreAll(), (std::vector<int32_t>{9, 8}));
    fx.list->clear();
    // Clearing also lifts the cost bound, since 100 would be refused against 10.
    EXPECT_TRUE(fx.put(span(0, 1), 100, 1));
}

TEST(SweepLineList, StoreMarksAndTraceReferencesTravelWithTheEntries)
{
    Lists fx(makeCSSSweepLinePassedWaitingList(), WaitingOrder::queue, [](Lists& f) { progressOnFirstInt(f); });
    Successor s;
    s.state = fx.sys.state({0}, {1, 0}, span(0, 1));
    // Tag and store index belong to neither the discrete part nor the zone, so the list has to
    // carry them along with its entry.
    s.state->userTag = 1;
    s.state->storeIndex = 42;
    fx.list->put(&s);
    SymbolicStateReference* r = nullptr;
    ASSERT_TRUE(fx.list->get(&r));
    SymbolicState* t = SymbolicState::create(fx.sys.system.get());
    r->getState(*t);
    EXPECT_EQ(t->userTag, 1);
    EXPECT_EQ(t->storeIndex, 42);
    SymbolicState::recycle(t);
    r->update(false);
}

TEST(SweepLineList, ConvexHullKeepsOneZonePerDiscretePartAndLevel)
{
    Lists fx(makeCHSweepLinePassedWaitingList(), WaitingOrder::queue, [](Lists& f) { progressOnFirstInt(f); });
    dbm::fed_t two = span(0, 1);
    dbm::fed_t more = span(5, 6);
    // The state now holds two separate zones, 0 to 1 and 5 to 6. Their hull is 0 to 6, which is
    // why 2 to 3 counts as covered although neither zone contains it.
    two.appendFrom(more);
    EXPECT_TRUE(fx.put(two, 1));
    EXPECT_EQ(fx.list->size(), 1u);
    EXPECT_FALSE(fx.put(span(2, 3), 1));  // inside the hull
    EXPECT_TRUE(fx.put(span(4, 9), 1));   // widens it
    EXPECT_EQ(sweepList(fx).value(1), 1u);
    EXPECT_EQ(fx.exploreAll(), (std::vector<int32_t>{1}));
}

TEST(SweepLineList, ANewStateSetDropsTheLevelsOfTheOldOne)
{
    Lists fx(makeCSSSweepLinePassedWaitingList(), WaitingOrder::queue, [](Lists& f) { progressOnFirstInt(f); });
    fx.put(span(0, 1), 1);
    auto other = fx.sys.makeCSS();
    fx.list->setProperty({keys::COLOR_STATE_SET, other});
    // fx.css still refers to the old set, which must be emptied when the list lets go of it. The
    // new set starts without the earlier state, so there is nothing to explore.
    EXPECT_EQ(fx.css->size(), 0u);
    fx.list->start();
    EXPECT_EQ(fx.explore(), -1);
}
