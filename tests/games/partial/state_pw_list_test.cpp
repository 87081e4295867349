// The state passed/waiting list: the algebra of action lists (reduction by
// equal and including entries, merging, withdrawal by deadlock lists), the
// refusal of action numbers outside the tables, and the release of entries.

// GCC 12 at -O3 takes the empty action lists of the static row table for
// uninitialised when it inlines their destructors at exit (inside <vector>).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../support/row_name.h"
#include "partial_fixture.h"
#include "runtime/errors.h"

using namespace partial_fixture;
using zuba::ActionList;
using zuba::pwentry_t;

namespace {

/// The list with its marker first and its numbers sorted (their order is not significant).
ActionList normal(ActionList list)
{
    const auto from = list.begin() + (!list.empty() && list.front() < 0 ? 1 : 0);
    std::sort(from, list.end());
    return list;
}

struct Arrival {
    int32_t lo, hi;  ///< lo <= x <= hi in L0
    ActionList actions;
    bool expanded;  ///< the entry it gives is then handed out and expanded
};

struct PutRow {
    const char* name;
    std::vector<Arrival> before;  ///< each must make a new entry
    Arrival arrival;
    int result;  ///< -1 null, -2 a new entry, else the index of an earlier entry
    std::vector<ActionList> pending;  ///< of every entry in order of making, normalised
};
using velmor::test::PrintTo;

class POStatePWListPut : public ::testing::TestWithParam<PutRow> {};

const PutRow putRows[] = {
    {"all_against_all_but_4_reopens_with_4", {{0, 5, {-2, 4}, true}}, {0, 5, {-2}, false}, 0, {{4}}},
    {"scheduled_included_state_gives_null", {{0, 9, {1, 2}, true}}, {2, 3, {2, 1}, false}, -1, {{}}},
    {"included_state_keeps_unscheduled_actions", {{0, 9, {1, 2}, true}}, {2, 3, {1, 3}, false}, -2, {{}, {3}}},
    {"same_state_twice_gives_null", {{0, 5, {1, 2}, false}}, {0, 5, {1, 2}, false}, -1, {{1, 2}}},
    {"merge_into_queued_entry_gives_null", {{0, 5, {1}, false}}, {0, 5, {2}, false}, -1, {{1, 2}}},
    {"merge_into_expanded_entry_reopens", {{0, 5, {1}, true}}, {0, 5, {1, 2}, false}, 0, {{2}}},
    {"all_against_plain_schedule", {{0, 5, {1, 2}, true}}, {0, 5, {-2}, false}, 0, {{-2, 1, 2}}},
    {"plain_against_all_but_schedule", {{0, 5, {-2, 1, 2}, true}}, {0, 5, {2, 3}, false}, 0, {{2}}},
    {"all_inside_all_but_3_leaves_3", {{0, 9, {-2, 3}, true}}, {2, 3, {-2}, false}, -2, {{}, {3}}},
    {"superset_is_not_reduced", {{2, 3, {1}, true}}, {0, 9, {1}, false}, -2, {{}, {1}}},
    {"empty_list_without_cover_makes_an_entry", {}, {0, 5, {}, false}, -2, {{}}},
    {"deadlock_withdraws_from_every_entry",
     {{0, 1, {1, 2, 3}, false}, {2, 3, {-2, 1}, false}, {4, 5, {5}, false}, {6, 7, {-2, 2, 5}, false}},
     {0, 1, {-3, 2, 5}, false},
     -1,
     {{1, 3}, {-2, 1, 2, 5}, {}, {-2, 2, 5}}},
    {"deadlock_all_but_1_keeps_only_1",
     {{0, 1, {1, 2, 3}, false}, {2, 3, {-2, 1}, false}, {4, 5, {5}, false}, {6, 7, {-2, 2, 5}, false}},
     {8, 9, {-3, -2, 1}, false},
     -1,
     {{1}, {}, {}, {1}}},
};

}  // namespace

TEST_P(POStatePWListPut, ReducesMergesAndWithdraws)
{
    const PutRow& r = GetParam();
    Game g;
    auto list = g.pwList();
    std::vector<pwentry_t*> entries;
    const auto put = [&](const Arrival& a) {
        zuba::POSuccessor successor{g.state(0, interval(a.lo, a.hi)), a.actions};
        pwentry_t* entry = list->put(successor);
        EXPECT_EQ(successor.state, nullptr);  // back in the pool
        if (entry != nullptr && a.expanded) {
            list->unqueue(entry);
            list->clearPending(entry);
        }
        return entry;
    };
    for (const Arrival& a : r.before) {
        pwentry_t* entry = put(a);
        ASSERT_NE(entry, nullptr);
        entries.push_back(entry);
    }
    pwentry_t* result = put(r.arrival);
    if (r.result == -1) {
        EXPECT_EQ(result, nullptr);
    } else if (r.result == -2) {
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(std::count(entries.begin(), entries.end(), result), 0);
        entries.push_back(result);
    } else {
        EXPECT_EQ(result, entries[static_cast<size_t>(r.result)]);
    }
    ASSERT_EQ(entries.size(), r.pending.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(normal(list->pending(entries[i])), normal(r.pending[i])) << "entry " << i;
    }
    if (result != nullptr) {
        EXPECT_EQ(result->flags, pwentry_t::QUEUED);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, POStatePWListPut, ::testing::ValuesIn(putRows), velmor::test::RowName{});

TEST(POStatePWList, MembersHaveEverythingScheduled)
{
    Game g;
    auto list = g.pwList();
    zuba::statenode_t* s = g.stored(0, interval(0, 5));
    pwentry_t* member = list->newMember(s);
    EXPECT_EQ(list->pending(member), (ActionList{-2}));
    EXPECT_EQ(member->flags, 0u);
    EXPECT_TRUE(list->isMember(member, -2));
    for (int32_t a = 0; a < Game::actions; ++a) EXPECT_TRUE(list->isMember(member, a));

    // An equal or included successor is dropped whatever its actions.
    for (const ActionList& actions : {ActionList{-2}, ActionList{0, 5}, ActionList{-2, 3}}) {
        zuba::POSuccessor successor{g.state(0, interval(1, 2)), actions};
        EXPECT_EQ(list->put(successor), nullptr);
    }
    list->setMember(member, 3, true);
    EXPECT_FALSE(list->isMember(member, 3));
    ActionList l{3, 4};
    list->subtract(member, l);
    EXPECT_EQ(l, (ActionList{3}));
    SymbolicState* loaded = list->load(member);
    EXPECT_TRUE(holds(loaded->zone, interval(0, 5)));
    SymbolicState::recycle(loaded);
    list->clear();
    g.storage->release(s);
    EXPECT_EQ(g.storage->size(), 0u);
}

namespace {

struct RangeRow {
    const char* name;
    ActionList actions;
};

class POStatePWListRange : public ::testing::TestWithParam<RangeRow> {};

const RangeRow rangeRows[] = {
    {"past_the_last_action", {6}},
    {"unnamed_edge_after_a_number", {1, -2}},
    {"complement_group", {-1}},
    {"two_deadlock_marks", {-3, -3, 1}},
    {"deadlock_past_the_last", {-3, 2, 6}},
    {"all_but_past_the_last", {-2, 6}},
};

}  // namespace

// An action outside the tables is refused before any byte is written.
TEST_P(POStatePWListRange, OutOfRangeActionsAreRefused)
{
    Game g;
    auto list = g.pwList();
    zuba::POSuccessor successor{g.state(0, interval(0, 5)), GetParam().actions};
    EXPECT_THROW(list->put(successor), Bug);
    EXPECT_EQ(successor.state, nullptr);
    EXPECT_EQ(list->size(), 0u);

    zuba::statenode_t* s = g.stored(0, interval(0, 5));
    pwentry_t* member = list->newMember(s);
    ActionList l = GetParam().actions;
    EXPECT_THROW(list->subtract(member, l), Bug);
    list->clear();
    g.storage->release(s);
}

INSTANTIATE_TEST_SUITE_P(Rows, POStatePWListRange, ::testing::ValuesIn(rangeRows), velmor::test::RowName{});

TEST(POStatePWList, SingleActionsOutsideTheTableAreRefused)
{
    Game g;
    auto list = g.pwList();
    zuba::statenode_t* s = g.stored(0, interval(0, 5));
    pwentry_t* member = list->newMember(s);
    for (int32_t bad : {-1, -3, 6}) {
        EXPECT_THROW(list->isMember(member, bad), Bug) << bad;
        EXPECT_THROW(list->setMember(member, bad, true), Bug) << bad;
    }
    list->clear();
    g.storage->release(s);
}

// Entries of a closure that failed half-way hold stored states; the list
// gives them back when it is cleared or destroyed. Run under the sanitizer
// build, this is also the leak check of the list.
TEST(POStatePWList, ReleasesEntriesLeftByAFailedExpansion)
{
    for (bool destroy : {true, false}) {
        Game g;
        auto list = g.pwList();
        zuba::statenode_t* member = g.stored(0, interval(0, 5));
        list->newMember(member);
        g.storage->release(member);  // the set node let go; the entry still holds it
        const auto expand = [&] {
            for (int32_t v = 1; v < 4; ++v) {
                zuba::POSuccessor successor{g.state(1, interval(0, 5), v), {-2, v}};
                list->put(successor);
            }
            throw std::runtime_error("evaluation failed");
        };
        EXPECT_THROW(expand(), std::runtime_error);
        EXPECT_EQ(list->size(), 4u);
        EXPECT_EQ(g.storage->size(), 4u);
        if (destroy) {
            list.reset();
        } else {
            list->clear();
            EXPECT_EQ(list->size(), 0u);
        }
        EXPECT_EQ(g.storage->size(), 0u) << (destroy ? "destroyed" : "cleared");
    }
}

TEST(POStatePWList, RefusesWorkBeforeStart)
{
    Game g;
    auto list = zuba::makeStatePWList();
    zuba::POSuccessor successor{g.state(0, interval(0, 5)), {1}};
    EXPECT_THROW(list->put(successor), Bug);
    EXPECT_EQ(successor.state, nullptr);
}
