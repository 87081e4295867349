// The part of a Büchi round's winning states from which time passes, or the
// opponent moves, before the next goal: on the game fixture, where committed
// locations stop time, rows of winning parts and edges with the part found.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/row_name.h"
#include "game_fixture.h"
#include "games/buchi_progress.h"

using namespace game_fixture;

namespace {

struct ClockX : dbm::ClockAccessor {
    const std::string& getClockName(dbm::cindex_t) const override { return name; }
    std::string name = "x";
};
const ClockX names;

bool sameSet(const dbm::fed_t& a, const dbm::fed_t& b)
{
    dbm::fed_t ab = a, ba = b;
    ab -= b;
    ba -= a;
    return ab.isEmpty() && ba.isEmpty();
}

/// The part expected: none, all of [0, 10], or [0, 10) (the zone less its end,
/// where time cannot pass on).
enum class Part { none, all, beforeTheEnd };

dbm::fed_t part(Part p)
{
    if (p == Part::none) return dbm::fed_t(2);
    dbm::dbm_t z = interval(0, 10);
    if (p == Part::beforeTheEnd) z.constrain(1, 0, 20);  // x < 10
    return dbm::fed_t(z);
}

struct ProgressRow {
    const char* name;
    std::string committed;  // 'c' per committed location of L0..L2
    bool toL1;              // L0 -> L1 (c01); L1 -> L1 (c11) always
    bool toL2;              // L0 -> L2 (u02)
    Part inL0, inL1;        // the parts found; L0, L1 and L2 win all of [0, 10]
};
using velmor::test::PrintTo;

class ProgressTest : public ::testing::TestWithParam<ProgressRow> {};

TEST_P(ProgressTest, KeepsTheWinningStatesThatPassTimeOrLetTheOpponentMove)
{
    const ProgressRow& row = GetParam();
    Game g(row.committed);
    Entry* a = g.insert(0, interval(0, 10)).entry;
    Entry* b = g.insert(1, interval(0, 10)).entry;
    Entry* c = g.insert(2, interval(0, 10)).entry;
    if (row.toL1) g.set->addEdge(a, b, g.c01);
    if (row.toL2) g.set->addEdge(a, c, g.u02);
    g.set->addEdge(b, b, g.c11);
    for (Entry* e : {a, b, c}) e->win = dbm::fed_t(interval(0, 10));
    // The parts of goal entries are the ones asked for.
    for (Entry* e : {a, b}) {
        e->flags |= zuba::ZubaStateSet::WIN_GOAL;
        e->goal = e->win;
    }
    zuba::BuchiProgress progress;
    progress.compute(*g.set, *g.m.system);
    EXPECT_TRUE(sameSet(progress.of(a), part(row.inL0))) << progress.of(a).toString(names);
    EXPECT_TRUE(sameSet(progress.of(b), part(row.inL1))) << progress.of(b).toString(names);
}

const ProgressRow progressRows[] = {
    // Time passes in L1 until x = 10, where the zone ends.
    {"time_passes", "", true, false, Part::beforeTheEnd, Part::beforeTheEnd},
    // A committed L1 loops in no time: none of it; L0 still lets time pass.
    {"loop_in_no_time", ".c", true, false, Part::beforeTheEnd, Part::none},
    // A committed L0 whose only move takes it into the loop in no time.
    {"into_the_loop_in_no_time", "cc", true, false, Part::none, Part::none},
    // A committed L0 whose move leads where time passes.
    {"into_time_passing", "c", true, false, Part::beforeTheEnd, Part::beforeTheEnd},
    // A committed L0 where only the opponent can move: it must.
    {"the_opponent_must_move", "cc", false, true, Part::all, Part::none},
    // ... but not where the controller has a move of its own.
    {"the_controller_moves_instead", "cc", true, true, Part::none, Part::none},
};
INSTANTIATE_TEST_SUITE_P(Rows, ProgressTest, ::testing::ValuesIn(progressRows), velmor::test::RowName{});

}  // namespace
