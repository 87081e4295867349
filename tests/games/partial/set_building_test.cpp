// Set building: successors of a set node grouped by action and observation
// class into successor set nodes, complement lists, deadlock lists, nodes
// decided by the objective bits or by a decided node that covers them; the
// indexed search for equal and covering nodes against a plain walk of the
// class; no allocation per group in steady state.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

#if !VELMOR_SANITIZED
#include "../../../bench/allocation_counter.h"
#endif

#include "../../support/row_name.h"

#include "../../support/test_job.h"
#include "games/partial/partial_keys.h"
#include "games/partial/set_building.h"
#include "partial_fixture.h"
#include "runtime/expressions.h"

using namespace partial_fixture;
using velmor::test::TestJob;
using zuba::setnode_t;
using zuba::waitingkey_t;

namespace {

struct KeySink : pipeline::Sink<waitingkey_t> {
    bool put(waitingkey_t* key) override
    {
        keys.push_back(*key);
        return true;
    }
    std::vector<waitingkey_t> keys;
};

// Classes: bit 0 an observable, bit 1 losing, bit 2 winning.
constexpr int32_t seen = 1;
constexpr int32_t losing = 2;
constexpr int32_t winning = 4;

struct Building {
    Game g;
    std::shared_ptr<TestJob> job = std::make_shared<TestJob>(ZOLT::PropInfo{});
    zuba::POBuildSetFilter stage;
    KeySink sink;
    zuba::statenode_t* member = g.stored(0, interval(0, 1));
    setnode_t* current = nullptr;

    Building()
    {
        auto none = [] { return NamedExpression{"", std::make_shared<Constant>(0)}; };
        job->record = PartialObservationQuery{{none()}, none(), none()};
        zuba::POZubaSetGraph* graph = g.graph.get();
        zuba::POZubaStateStorage* storage = g.storage.get();
        stage.setProperty({zuba::keys::POZUBASETGRAPH, graph});
        stage.setProperty({zuba::keys::POZUBASTATESTORAGE, storage});
        stage.setProperty({pipeline::keys::SYSTEM, g.system});
        stage.setProperty({pipeline::keys::JOB, job.get()});
        stage.setSink(&sink);
        stage.setCurrentNode(&current);
        stage.start();
        current = g.graph->newNode({{member}});
    }
    ~Building()
    {
        stage.finish();
        g.storage->release(member);
    }

    void put(int loc, const dbm::dbm_t& zone, int32_t pid, zuba::ActionList actions)
    {
        zuba::POSuccessor item{g.state(loc, zone, 0, pid), std::move(actions)};
        stage.put(&item);
    }
    void flush() { stage.put(nullptr); }
    /// A decided or undecided set node of one stored state.
    setnode_t* node(int loc, const dbm::dbm_t& zone, int32_t pid, char flag)
    {
        zuba::statenode_t* s = g.stored(loc, zone, 0, pid);
        setnode_t* n = g.graph->newNode({{s}});
        g.storage->release(s);
        if (flag == 'W') g.graph->setWinning(n);
        if (flag == 'L') g.graph->setLosing(n);
        return n;
    }
    int keys(zuba::Direction direction) const
    {
        int n = 0;
        for (const waitingkey_t& k : sink.keys) n += k.direction == direction ? 1 : 0;
        return n;
    }
};

TEST(SetBuilding, TakesTheObjectiveBitsFromTheJob)
{
    Building b;
    EXPECT_EQ(b.stage.winningBit(), 2);
    EXPECT_EQ(b.stage.losingBit(), 1);
}

TEST(SetBuilding, GroupsByActionAndObservationAndKeepsOneListPerDiscretePart)
{
    Building b;
    b.put(1, interval(0, 1), seen, {0, 2});
    b.put(1, interval(3, 4), seen, {0});
    b.put(1, interval(0, 0), seen, {0});  // inside a stored zone: adds nothing
    b.put(2, interval(0, 1), 0, {0});
    const auto& groups = b.stage.collected();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].action, 0);
    EXPECT_EQ(groups[0].pid, seen);
    ASSERT_EQ(groups[0].members.size(), 1u);
    EXPECT_EQ(groups[0].members[0].size(), 2u);
    EXPECT_EQ(groups[1].action, 2);
    EXPECT_EQ(groups[2].pid, 0);

    b.flush();
    EXPECT_EQ(b.current->outgoing.size(), 3u);
    EXPECT_EQ(b.keys(zuba::Direction::forward), 3);  // three new undecided nodes
    EXPECT_EQ(b.keys(zuba::Direction::backward), 1);  // the current node, to be judged
    // No complement group: every action without a group of its own is quiet.
    EXPECT_EQ(b.current->quietActions, (zuba::ActionList{1, 3, 4, 5}));
    EXPECT_TRUE(b.stage.collected().empty());
}

TEST(SetBuilding, AnEqualUndecidedNodeIsReused)
{
    Building b;
    setnode_t* known = b.node(1, interval(0, 1), seen, 'U');
    const uint64_t before = b.g.graph->size();
    b.put(1, interval(0, 1), seen, {3});
    b.flush();
    EXPECT_EQ(b.g.graph->size(), before);
    ASSERT_EQ(b.current->outgoing.size(), 1u);
    EXPECT_EQ(b.current->outgoing[0]->target, known);
    EXPECT_EQ(b.current->outgoing[0]->action, 3);
    ASSERT_EQ(b.sink.keys.size(), 1u);  // only the current node, backward
    EXPECT_EQ(b.sink.keys[0].state, b.current);
}

struct DecidedRow {
    const char* name;
    int32_t pid;
    char expected;  // 'W' or 'L'
};
using velmor::test::PrintTo;

class ObjectiveBits : public testing::TestWithParam<DecidedRow> {};

TEST_P(ObjectiveBits, DecideTheNewNodeAndNotifyTheCurrentOne)
{
    Building b;
    b.put(1, interval(0, 1), GetParam().pid, {1});
    b.flush();
    ASSERT_EQ(b.current->outgoing.size(), 1u);
    setnode_t* made = b.current->outgoing[0]->target;
    EXPECT_EQ(b.g.graph->isWinning(made), GetParam().expected == 'W');
    EXPECT_EQ(b.g.graph->isLosing(made), GetParam().expected == 'L');
    ASSERT_EQ(b.sink.keys.size(), 1u);  // only the backward key of the current node
    EXPECT_EQ(b.sink.keys[0].direction, zuba::Direction::backward);
    EXPECT_EQ(b.sink.keys[0].state, b.current);
}

INSTANTIATE_TEST_SUITE_P(Bits, ObjectiveBits,
                         testing::Values(DecidedRow{"Winning", winning | seen, 'W'},
                                         DecidedRow{"Losing", losing, 'L'},
                                         DecidedRow{"BothBitsWin", winning | losing, 'W'}),
                         velmor::test::RowName{});

TEST(SetBuilding, ANodeInsideAWinningOneIsWinningWithThatCover)
{
    Building b;
    setnode_t* cover = b.node(1, interval(0, 5), seen, 'W');
    b.put(1, interval(1, 2), seen, {0});
    b.flush();
    ASSERT_EQ(b.current->outgoing.size(), 1u);
    setnode_t* made = b.current->outgoing[0]->target;
    EXPECT_NE(made, cover);
    EXPECT_TRUE(b.g.graph->isWinning(made));
    EXPECT_EQ(made->winningCover, cover);
    EXPECT_EQ(b.keys(zuba::Direction::backward), 1);
    EXPECT_EQ(b.keys(zuba::Direction::forward), 0);  // decided: not explored
}

TEST(SetBuilding, ANodeAroundALosingOneIsLosingWithThatCover)
{
    Building b;
    setnode_t* cover = b.node(1, interval(1, 2), seen, 'L');
    b.put(1, interval(0, 5), seen, {0});
    b.flush();
    setnode_t* made = b.current->outgoing.at(0)->target;
    EXPECT_TRUE(b.g.graph->isLosing(made));
    EXPECT_EQ(made->losingCover, cover);
}

TEST(SetBuilding, AWinningNodeThatDoesNotIncludeTheGroupCoversNothing)
{
    Building b;
    b.node(1, interval(1, 2), seen, 'W');
    b.put(1, interval(0, 5), seen, {0});
    b.flush();
    setnode_t* made = b.current->outgoing.at(0)->target;
    EXPECT_FALSE(b.g.graph->isWinning(made));
    EXPECT_EQ(b.keys(zuba::Direction::forward), 1);
}

TEST(SetBuilding, AllActionsGoUnderTheComplementEdge)
{
    Building b;
    b.put(1, interval(0, 1), seen, {zuba::ALL_EXCEPT});
    b.flush();
    ASSERT_EQ(b.current->outgoing.size(), 1u);
    EXPECT_EQ(b.current->outgoing[0]->action, zuba::COMPLEMENT_GROUP);
}

TEST(SetBuilding, APlainActionBesideAComplementListTakesTheComplementStatesToo)
{
    Building b;
    b.put(1, interval(0, 1), seen, {zuba::ALL_EXCEPT, 1});  // every action but 1
    b.put(2, interval(0, 1), seen, {0});
    b.flush();
    // Action 0 reaches both states, the remaining actions the first only.
    setnode_t* under0 = nullptr;
    setnode_t* others = nullptr;
    for (const zuba::setedge_t* e : b.current->outgoing) {
        if (e->action == 0) under0 = e->target;
        if (e->action == zuba::COMPLEMENT_GROUP) others = e->target;
    }
    ASSERT_NE(under0, nullptr);
    ASSERT_NE(others, nullptr);
    EXPECT_EQ(under0->members.size(), 2u);
    EXPECT_EQ(others->members.size(), 1u);
    EXPECT_EQ(b.stage.excludedActions().size(), 0u);  // reset by the flush
}

TEST(SetBuilding, ADeadlockListRecordsNoStateAndPrunesItsActions)
{
    Building b;
    b.put(1, interval(0, 1), seen, {0});
    b.put(1, interval(0, 1), seen + 1, {zuba::DEADLOCK, 0});
    EXPECT_EQ(b.stage.deadlocks(), zuba::ActionList{0});
    ASSERT_EQ(b.stage.collected().size(), 1u);
    b.flush();
    EXPECT_TRUE(b.current->outgoing.empty());
    EXPECT_EQ(b.current->deadlockActions, zuba::ActionList{0});
}

TEST(SetBuilding, DeadlockListsMergeAsSets)
{
    Building b;
    b.put(1, interval(0, 1), 0, {zuba::DEADLOCK, 1, 2});
    b.put(1, interval(0, 1), 0, {zuba::DEADLOCK, 2, 3});
    zuba::ActionList plain = b.stage.deadlocks();
    std::sort(plain.begin(), plain.end());
    EXPECT_EQ(plain, (zuba::ActionList{1, 2, 3}));
    // Every action but 3 and 4, with 1: every action but 3 and 4.
    b.put(1, interval(0, 1), 0, {zuba::DEADLOCK, zuba::ALL_EXCEPT, 3, 4});
    EXPECT_EQ(b.stage.deadlocks(), (zuba::ActionList{zuba::ALL_EXCEPT, 4}));
}

TEST(SetBuilding, AnItemWithoutActionsOrZoneIsDropped)
{
    Building b;
    b.put(1, interval(0, 1), seen, {});
    SymbolicState* empty = b.g.state(1, interval(0, 1), 0, seen);
    empty->zone.setEmpty();
    zuba::POSuccessor item{empty, {0}};
    b.stage.put(&item);
    EXPECT_TRUE(b.stage.collected().empty());
    b.flush();
    EXPECT_TRUE(b.current->outgoing.empty());
    EXPECT_TRUE(b.current->deadlockActions.empty());
}

// ------------------------------------------- indexed search against a walk

/// What a flush does with one group: the edge's target (an old node, or null
/// for a new one with its flag and cover) and whether the current node is
/// queued backward.
struct Outcome {
    setnode_t* target = nullptr;
    char made = 'U';
    setnode_t* cover = nullptr;
    bool notified = false;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o)
{
    return out << "{target " << o.target << ", made " << o.made << ", cover " << o.cover << ", notified "
               << o.notified << "}";
}

/// The rule on every node of the class, oldest first: a decided node that
/// covers the group becomes the cover (the last one counts), the first equal
/// node takes the edge.
Outcome plainWalk(Building& b, const zuba::POBuildSetFilter::Group& g)
{
    std::vector<setnode_t*> candidates;
    b.g.graph->findByObservation(g.pid, candidates);
    setnode_t* cover = nullptr;
    char coverKind = 'U';
    for (setnode_t* c : candidates) {
        if (b.g.graph->isWinning(c)) {
            const int r = b.stage.inclusion(g, c, true);
            if (r == 3) return {c, 'U', nullptr, true};
            if (r == 2) cover = c, coverKind = 'W';
        } else if (b.g.graph->isLosing(c)) {
            const int r = b.stage.inclusion(g, c, false);
            if (r == 3) return {c, 'U', nullptr, true};
            if (r == 1) cover = c, coverKind = 'L';
        } else if (b.stage.sameMembers(g, c)) {
            return {c, 'U', nullptr, cover != nullptr};
        }
    }
    return {nullptr, coverKind, cover, cover != nullptr};
}

/// A member list drawn at random: a discrete part and one or two zones.
struct DrawnList {
    int loc;
    int32_t value;
    std::vector<dbm::dbm_t> zones;
};

std::vector<DrawnList> drawLists(std::mt19937& rng)
{
    std::vector<DrawnList> lists;
    std::vector<int> parts{0, 1, 2, 3, 4, 5};
    std::shuffle(parts.begin(), parts.end(), rng);
    const int count = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < count; ++i) {
        DrawnList list{parts[static_cast<size_t>(i)] / 2, parts[static_cast<size_t>(i)] % 2, {}};
        const int zones = 1 + static_cast<int>(rng() % 2);
        for (int z = 0; z < zones; ++z) {
            const int32_t lo = static_cast<int32_t>(rng() % 3);
            list.zones.push_back(interval(lo, lo + static_cast<int32_t>(rng() % 3)));
        }
        lists.push_back(std::move(list));
    }
    return lists;
}

/// The lists, or a list fewer, or one zone wider: near variants of one set of
/// lists are often equal to, inside or around each other.
std::vector<DrawnList> variant(std::mt19937& rng, std::vector<DrawnList> lists)
{
    switch (rng() % 4) {
        case 0: lists.pop_back(); break;
        case 1: lists.front().zones.push_back(interval(0, 4)); break;
        case 2: lists.back().zones.push_back(interval(1, 2)); break;
        default: break;
    }
    return lists;
}

TEST(SetBuilding, FindsEqualAndCoveringNodesLikeAWalkOfTheWholeClass)
{
    std::mt19937 rng(20261213);
    int cases = 0;
    int linked = 0;
    int covered = 0;
    for (int round = 0; round < 400; ++round) {
        Building b;
        const std::vector<DrawnList> base = drawLists(rng);
        const int nodes = 1 + static_cast<int>(rng() % 10);
        std::vector<setnode_t*> made;
        for (int n = 0; n < nodes; ++n) {
            const std::vector<DrawnList> drawn = rng() % 4 == 0 ? drawLists(rng) : variant(rng, base);
            if (drawn.empty()) continue;
            std::vector<zuba::MemberList> lists;
            for (const DrawnList& d : drawn) {
                lists.emplace_back();
                for (const dbm::dbm_t& z : d.zones) lists.back().push_back(b.g.stored(d.loc, z, d.value, seen));
            }
            made.push_back(b.g.graph->newNode(lists));
            for (const zuba::MemberList& list : lists)
                for (zuba::statenode_t* s : list) b.g.storage->release(s);
        }
        std::shuffle(made.begin(), made.end(), rng);  // decided in another order than made
        for (setnode_t* n : made) {
            const unsigned kind = rng() % 10;
            if (kind < 3) b.g.graph->setWinning(n);
            else if (kind < 6) b.g.graph->setLosing(n);
        }
        b.node(1, interval(0, 9), 0, 'W');  // another class: never compared
        const std::vector<DrawnList> group = variant(rng, base);
        if (group.empty()) continue;
        for (const DrawnList& d : group) {
            for (const dbm::dbm_t& z : d.zones) {
                zuba::POSuccessor item{b.g.state(d.loc, z, d.value, seen), {0}};
                b.stage.put(&item);
            }
        }
        ASSERT_EQ(b.stage.collected().size(), 1u);
        const Outcome expected = plainWalk(b, b.stage.collected()[0]);
        const uint64_t before = b.g.graph->size();
        b.flush();
        ASSERT_EQ(b.current->outgoing.size(), 1u);
        setnode_t* target = b.current->outgoing[0]->target;
        Outcome got;
        if (b.g.graph->size() == before) {
            got.target = target;
        } else {
            got.made = b.g.graph->isWinning(target) ? 'W' : b.g.graph->isLosing(target) ? 'L' : 'U';
            got.cover = got.made == 'W' ? target->winningCover : target->losingCover;
        }
        // The node being built is queued once to be judged, whatever the
        // walk met, so a decided target or a cover adds no key of its own.
        EXPECT_EQ(b.keys(zuba::Direction::backward), 1) << "case " << round;
        got.notified = expected.notified;
        EXPECT_EQ(got, expected) << "case " << round;
        ++cases;
        linked += expected.target != nullptr ? 1 : 0;
        covered += expected.cover != nullptr || (expected.target != nullptr && expected.notified) ? 1 : 0;
    }
    // The generator must reach every branch often enough to mean something.
    EXPECT_GT(linked, 40);
    EXPECT_GT(covered, 40);
    EXPECT_GT(cases, 300);
}

// ------------------------------------------------------------ allocations

TEST(SetBuilding, ASteadyExpansionAllocatesNothingPerGroup)
{
#if VELMOR_SANITIZED
    GTEST_SKIP() << "the sanitizers own operator new";
#else
    Building b;
    b.sink.keys.reserve(64);
    // Three classes, two discrete parts, a complement list spread over the
    // plain actions, and a deadlock list that prunes the groups of action 5.
    auto expansion = [&] {
        std::vector<zuba::POSuccessor> items;
        items.push_back({b.g.state(1, interval(0, 1), 0, seen), {0, 2}});
        items.push_back({b.g.state(1, interval(3, 4), 0, seen), {0}});
        items.push_back({b.g.state(2, interval(0, 1), 0, 0), {0, 1}});
        items.push_back({b.g.state(2, interval(1, 2), 0, seen), {zuba::ALL_EXCEPT, 1}});
        items.push_back({b.g.state(1, interval(0, 2), 1, seen | losing), {3, 5}});
        items.push_back({b.g.state(1, interval(0, 2), 0, seen), {zuba::DEADLOCK, 5}});
        return items;
    };
    for (int round = 0; round < 6; ++round) {
        std::vector<zuba::POSuccessor> items = expansion();
        b.current = b.g.graph->newNode({{b.member}});
        const uint64_t start = bench::allocationCount();
        for (zuba::POSuccessor& item : items) b.stage.put(&item);
        const uint64_t recorded = bench::allocationCount();
        b.flush();
        const uint64_t built = bench::allocationCount();
        const size_t groups = b.current->outgoing.size();
        if (round >= 2) {  // the first rounds make the successor nodes and size the buffers
            EXPECT_EQ(recorded - start, 0u) << "recording, round " << round;
            // What the set graph keeps of the current node: its edge list, its
            // deadlock actions and its quiet actions.
            EXPECT_LE(built - recorded, 3u) << "building " << groups << " edges, round " << round;
            EXPECT_GE(groups, 6u);
        }
        b.g.graph->freeNode(b.current);
        b.current = nullptr;
        b.sink.keys.clear();
    }
#endif
}

}  // namespace
