// The time-optimal game's bound stage on states of the small game: successors
// that cannot meet the bound are dropped back to the pool, the rest are cut to it.

#include <gtest/gtest.h>

#include <memory>

#include "game_fixture.h"
#include "games/optimal_filter.h"
#include "pipeline/successor.h"
#include "row_name.h"
#include "runtime/expressions.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

namespace {

using game_fixture::interval;

struct Taken : pipeline::Sink<Successor> {
    bool put(Successor* s) override
    {
        zone = s->state->zone;
        ++count;
        return true;
    }
    dbm::fed_t zone{2};
    int count = 0;
};

struct BoundRow {
    const char* name;
    int32_t lo, hi;  // the successor's zone: lo <= x <= hi
    int32_t estimate;
    int32_t bound;
    int32_t cutHi;  // -1: dropped
};

class UpperBound : public testing::TestWithParam<BoundRow> {};

TEST_P(UpperBound, DropsOrCutsToTheBoundLessTheEstimate)
{
    const BoundRow& row = GetParam();
    game_fixture::Game game;
    System* system = game.m.system.get();
    ASSERT_EQ(system->timeClock, 1);  // the fixture's one clock stands for the time clock
    zuba::ZubaUpperBoundFilter stage;
    stage.setProperty({pipeline::keys::SYSTEM, system});
    stage.estimate = std::make_shared<Constant>(row.estimate);
    stage.bound = row.bound;
    Taken taken;
    stage.setSink(&taken);

    SymbolicState* state = SymbolicState::create(system);
    state->zone = interval(row.lo, row.hi);
    Successor successor{state, pipeline::emptyTransition(), nullptr};
    const bool passed = stage.put(&successor);
    if (row.cutHi < 0) {
        EXPECT_FALSE(passed);
        EXPECT_EQ(taken.count, 0);
        // The dropped state is the next one the pool hands out.
        SymbolicState* next = SymbolicState::create(system);
        EXPECT_EQ(next, state);
        SymbolicState::recycle(next);
        return;
    }
    EXPECT_TRUE(passed);
    ASSERT_EQ(taken.count, 1);
    EXPECT_EQ(taken.zone.exactRelation(dbm::fed_t(interval(row.lo, row.cutHi))), dbm::dbm_EQUAL);
    SymbolicState::recycle(state);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpperBound,
    testing::Values(BoundRow{"CutToTheBound", 0, 10, 0, 5, 5},
                    BoundRow{"TheEstimateLowersTheCut", 0, 10, 2, 5, 3},
                    BoundRow{"AlreadyWithin", 0, 2, 2, 5, 2},
                    BoundRow{"JustMeetsIt", 3, 10, 2, 5, 3},
                    BoundRow{"EstimateAboveTheBound", 0, 10, 6, 5, -1},
                    BoundRow{"NothingLeft", 4, 10, 2, 5, -1}),
    velmor::test::RowName{});

}  // namespace
