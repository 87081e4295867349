// The small stages of the partial-observation solver: the observation
// partition of a reached state, the split of a waited state into the part
// that keeps its class and the borders into other classes, and the member
// queue of a set node.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../support/row_name.h"
#include "../../support/test_job.h"
#include "games/partial/observation_stages.h"
#include "games/partial/partial_keys.h"
#include "partial_fixture.h"

using namespace partial_fixture;
using velmor::test::TestJob;

namespace {

/// A job whose observations are "x >= c" for each c, without objectives.
std::shared_ptr<TestJob> observing(const std::vector<int32_t>& lows)
{
    auto job = std::make_shared<TestJob>(ZOLT::PropInfo{});
    PartialObservationQuery query;
    for (int32_t c : lows) query.observations.push_back({"", model::bound(0, 1, -c)});
    job->record = std::move(query);
    return job;
}

/// A class as the integer values of x it holds among 0 .. 6.
struct Class {
    int32_t pid;
    int32_t lo;
    int32_t hi;
};

bool holdsExactly(const dbm::fed_t& zone, int32_t lo, int32_t hi)
{
    for (int32_t v = 0; v <= 6; ++v) {
        const int32_t point[2] = {0, v};
        if (zone.containsIntPoint(point, 2) != (lo <= v && v <= hi)) return false;
    }
    return true;
}

/// Takes every class from the buffer, in its order.
template <typename Buffer>
std::vector<std::pair<int32_t, dbm::fed_t>> drain(Buffer& buffer, System* system)
{
    std::vector<std::pair<int32_t, dbm::fed_t>> out;
    SymbolicState* s = SymbolicState::create(system);
    while (buffer.get(s)) out.emplace_back(s->partitionTag, s->zone);
    SymbolicState::recycle(s);
    return out;
}

void expectClasses(const std::vector<std::pair<int32_t, dbm::fed_t>>& got, const std::vector<Class>& expected)
{
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, expected[i].pid) << "class " << i;
        EXPECT_TRUE(holdsExactly(got[i].second, expected[i].lo, expected[i].hi)) << "class " << i;
    }
}

// ---- partition --------------------------------------------------------------------------

struct PartitionRow {
    const char* name;
    std::vector<int32_t> observations;  // "x >= c"
    std::vector<Class> classes;         // in the order get hands them out
};
using velmor::test::PrintTo;

class Partition : public testing::TestWithParam<PartitionRow> {};

TEST_P(Partition, SplitsAZoneIntoItsClassesNewestFirst)
{
    const PartitionRow& row = GetParam();
    Game g;
    auto job = observing(row.observations);
    zuba::POPartitionFilter partition;
    partition.setProperty({pipeline::keys::JOB, job.get()});
    partition.put(g.state(0, interval(0, 6), 0, 0));
    EXPECT_EQ(partition.size(), row.classes.size());
    expectClasses(drain(partition, g.system), row.classes);
    partition.finish();
}

INSTANTIATE_TEST_SUITE_P(
    Observations, Partition,
    testing::Values(PartitionRow{"NoObservableGivesOneClassWithMaskZero", {}, {{0, 0, 6}}},
                    PartitionRow{"HoldingEverywhereOnlySetsItsBit", {0}, {{1, 0, 6}}},
                    PartitionRow{"HoldingNowhereChangesNothing", {10}, {{0, 0, 6}}},
                    PartitionRow{"OneBorderGivesTwoClasses", {2}, {{1, 2, 6}, {0, 0, 1}}},
                    PartitionRow{"TwoBordersGiveThreeClasses", {2, 4}, {{3, 4, 6}, {1, 2, 3}, {0, 0, 1}}}),
    velmor::test::RowName{});

// ---- post-delay ---------------------------------------------------------------------------

struct PostDelayRow {
    const char* name;
    std::vector<int32_t> observations;
    int32_t pid;  // the waited state's class
    std::vector<Class> parts;
};

class PostDelay : public testing::TestWithParam<PostDelayRow> {};

TEST_P(PostDelay, GivesTheUnchangedClassFirstThenTheBordersIntoOthers)
{
    const PostDelayRow& row = GetParam();
    Game g;
    auto job = observing(row.observations);
    zuba::PostDelayFilter post;
    post.setProperty({pipeline::keys::JOB, job.get()});
    // Waited from x = 0 up to an invariant x <= 6.
    Successor waited{g.state(0, interval(0, 6), 0, row.pid), pipeline::emptyTransition(), {}};
    post.put(&waited);
    expectClasses(drain(post, g.system), row.parts);
    post.finish();
}

INSTANTIATE_TEST_SUITE_P(
    Observations, PostDelay,
    testing::Values(PostDelayRow{"NoChangeGivesOnlyTheUnchangedPart", {10}, 0, {{0, 0, 6}}},
                    // x >= 2 begins to hold: the rest, then the border x = 2.
                    PostDelayRow{"AnObservationStartingToHold", {2}, 0, {{0, 0, 1}, {1, 2, 2}}},
                    // Waiting meets x = 2 first; x >= 4 lies beyond that border,
                    // in the next class's own waiting.
                    PostDelayRow{"OnlyTheFirstBorderCounts", {2, 4}, 0, {{0, 0, 1}, {1, 2, 2}}},
                    // x >= 2 holds and stops holding nowhere: no border.
                    PostDelayRow{"AClassThatStaysGivesNoBorder", {0}, 1, {{1, 0, 6}}}),
    velmor::test::RowName{});

// ---- member queue -----------------------------------------------------------------------

struct Queue {
    Game g;
    std::shared_ptr<zuba::POStatePWList> list = g.pwList();
    zuba::POStateWaitingList queue;

    Queue()
    {
        zuba::POStatePWList* l = list.get();
        queue.setProperty({zuba::keys::POZUBAPWLIST, l});
    }
    ~Queue() { queue.clear(); }

    std::vector<zuba::pwentry_t*> entries()
    {
        std::vector<zuba::pwentry_t*> out;
        const void* e = nullptr;
        while (queue.get(&e)) out.push_back(static_cast<zuba::pwentry_t*>(const_cast<void*>(e)));
        return out;
    }
};

TEST(StateWaitingList, SplitsAStateOfTwoZonesIntoTwoMembers)
{
    Queue q;
    SymbolicState* s = q.g.state(1, interval(0, 1));
    s->zone |= dbm::fed_t(interval(3, 4));
    zuba::POSuccessor item{s, {2}};
    EXPECT_TRUE(q.queue.put(&item));
    EXPECT_EQ(q.queue.size(), 2u);
    EXPECT_EQ(q.list->size(), 2u);
    for (zuba::pwentry_t* e : q.entries()) {
        EXPECT_EQ(q.list->pending(e), zuba::ActionList{2});
        EXPECT_EQ(e->flags & zuba::pwentry_t::QUEUED, 0u);  // taken: no longer queued
    }
}

TEST(StateWaitingList, RecordsADeadlockListWithoutQueueing)
{
    Queue q;
    zuba::POSuccessor item{q.g.state(1, interval(0, 1)), {1, 2}};
    q.queue.put(&item);
    std::vector<zuba::pwentry_t*> taken = q.entries();
    ASSERT_EQ(taken.size(), 1u);
    zuba::POSuccessor stuck{q.g.state(1, interval(0, 1)), {zuba::DEADLOCK, 1}};
    EXPECT_TRUE(q.queue.put(&stuck));
    EXPECT_EQ(q.queue.size(), 0u);
    EXPECT_EQ(q.list->pending(taken[0]), zuba::ActionList{2});
}

TEST(StateWaitingList, DropsAnItemWithoutActions)
{
    Queue q;
    zuba::POSuccessor item{q.g.state(1, interval(0, 1)), {}};
    EXPECT_FALSE(q.queue.put(&item));
    EXPECT_EQ(q.list->size(), 0u);
}

}  // namespace
