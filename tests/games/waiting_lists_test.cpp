// The game waiting lists: service orders, the purge rule, REVISIT, discarding
// backward work and releasing keys.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../support/row_name.h"
#include "driver/jobs/telemetry.h"
#include "game_fixture.h"
#include "games/game_keys.h"
#include "games/waiting_lists.h"
#include "runtime/errors.h"

using namespace game_fixture;
using zuba::Direction;
using zuba::waitingkey_t;
using zuba::ZubaStateSet;

namespace {

/// A game whose entries e[0..5] sit in L0 with v = 0..5, plus one list.
struct Lists {
    // The list is given g.set and holds keys that point at its entries, so it has to go before g
    // does. Members are destroyed in reverse order, and the destructor resets the list first in
    // any case.
    Game g;
    std::vector<Entry*> e;
    std::unique_ptr<zuba::WaitingList> list;

    explicit Lists(std::unique_ptr<zuba::WaitingList> made) : list(std::move(made))
    {
        for (int32_t v = 0; v < 6; ++v) {
            Entry* entry = g.insert(0, interval(0, 5), v).entry;
            // Clears the forward mark by hand, so that every entry starts out unqueued and put
            // alone decides which keys exist.
            entry->flags &= ~ZubaStateSet::FORWARD_QUEUED;
            e.push_back(entry);
        }
        ZubaStateSet* set = g.set.get();
        list->setProperty(pipeline::Property(zuba::keys::ZUBASTATESET, set));
    }
    ~Lists() { list.reset(); }

    void put(int i, Direction d, const std::vector<uint64_t>& payload = {})
    {
        waitingkey_t key;
        key.state = e[static_cast<size_t>(i)];
        key.direction = d;
        // The set queues the entry before the list gets the key, because the list may release keys
        // by itself, in a purge, discardBackward or finish, and the entry must be marked as queued
        // by then.
        key.payload = payload;
        (d == Direction::forward ? g.set->queueForward(e[static_cast<size_t>(i)])
                                 : g.set->queueBackward(e[static_cast<size_t>(i)], false));
        list->put(&key);
    }
    /// Every key in service order as "F2" / "B4".
    std::string drain()
    {
        // Keys are matched to entries by address. Each key ends in a space, so an expected string
        // needs a trailing one too. Taking a key does not release its entry; a test that cares
        // does so after draining.
        std::string out;
        waitingkey_t key;
        while (list->get(&key)) {
            for (size_t i = 0; i < e.size(); ++i) {
                if (key.state == e[i]) out += (key.direction == Direction::forward ? "F" : "B") + std::to_string(i);
            }
            out += ' ';
        }
        return out;
    }
};

struct OrderRow {
    const char* name;
    std::function<std::unique_ptr<zuba::WaitingList>()> make;
    std::optional<BackwardsOrder> defaultSearch;  // each: absent when not given
    std::optional<SearchOrder> forwardSearch;
    std::optional<BackwardsOrder> backwardSearch;
    const char* keys;  // put order: F/B and entry, '*' after an entry marks it CHANGED first
    const char* served;
};
using velmor::test::PrintTo;

class OrderTest : public ::testing::TestWithParam<OrderRow> {};

// Sets only the orders the row gives, before the first key goes in, then compares the whole
// service order as one string.
TEST_P(OrderTest, ServesKeysInItsOrder)
{
    const OrderRow& row = GetParam();
    Lists l(row.make());
    if (row.defaultSearch) l.list->setProperty(pipeline::Property(zuba::keys::ZUBADEFAULTSEARCH, *row.defaultSearch));
    if (row.forwardSearch) l.list->setProperty(pipeline::Property(zuba::keys::ZUBAFORWARDSEARCH, *row.forwardSearch));
    if (row.backwardSearch) {
        l.list->setProperty(pipeline::Property(zuba::keys::ZUBABACKWARDSEARCH, *row.backwardSearch));
    }
    const std::string keys = row.keys;
    // Keys are two characters long, and a star makes one three. In "F0B1*F2F3*" the keys start at
    // 0, 2, 5 and 7, the extra step over the star being the ++k below. The flag is set before the
    // put, so the list already sees a changed entry when its key arrives.
    for (size_t k = 0; k + 1 < keys.size(); k += 2) {
        const int i = keys[k + 1] - '0';
        const Direction d = keys[k] == 'F' ? Direction::forward : Direction::backward;
        if (k + 2 < keys.size() && keys[k + 2] == '*') {
            l.e[static_cast<size_t>(i)]->flags |= ZubaStateSet::CHANGED;
            ++k;
        }
        l.put(i, d);
    }
    // Stars are not keys: "F0B1*F2F3*" has 10 characters and 2 stars, so (10 - 2) / 2 = 4 keys are
    // expected.
    EXPECT_EQ(l.list->size(), (keys.size() - std::count(keys.begin(), keys.end(), '*')) / 2);
    EXPECT_EQ(l.drain(), row.served);
    EXPECT_EQ(l.list->size(), 0u);
}

constexpr auto breadth = BackwardsOrder::breadthFirst;
constexpr auto depth = BackwardsOrder::depthFirst;
// Converts to an empty optional of either order type, so one name serves all three columns; the
// test then leaves that property unset.
constexpr auto unset = std::nullopt;
// No option gives it; a stray number must still mean one of the two orders.
constexpr auto unlistedBackward = static_cast<BackwardsOrder>(2);

// Without given orders, forward keys are served oldest first and backward keys newest first, as in
// "F1 F3 B2 B0 ". Keys of changed entries come before both, newest first and whatever their
// direction, hence F3 then B1. The alternate list starts with a forward key and switches after
// each one; when one side runs dry it goes on with the other, so F0F1F2B3 gives F0 B3 F1 F2.
const OrderRow orderRows[] = {
    {"automatic_default_breadth_first_is_fifo", zuba::makeAutomaticWaitingList, breadth, unset, unset, "F0B1F2B3",
     "F0 B1 F2 B3 "},
    {"automatic_default_depth_first_serves_backward_first", zuba::makeAutomaticWaitingList, depth, unset, unset,
     "F0B1F2B3", "B3 B1 F0 F2 "},
    {"automatic_ignores_search_orders", zuba::makeAutomaticWaitingList, breadth, SearchOrder::depthFirst, breadth,
     "F0F1B2", "F0 F1 B2 "},
    {"mixed_depth_first_forward", zuba::makeMixedWaitingList, unset, SearchOrder::depthFirst, depth, "F0F1F2",
     "F2 F1 F0 "},
    {"forward_order_above_1_is_breadth_first", zuba::makeMixedWaitingList, unset, SearchOrder::randomDepthFirst,
     unset, "F0F1F2", "F0 F1 F2 "},
    {"backward_order_above_1_is_depth_first", zuba::makeMixedWaitingList, unset, unset, unlistedBackward, "B0B1B2",
     "B2 B1 B0 "},
    {"backward_order_0_is_breadth_first", zuba::makeMixedWaitingList, unset, unset, breadth, "B0B1B2", "B0 B1 B2 "},
    {"forward_first", zuba::makeForwardFirstWaitingList, unset, unset, unset, "B0F1B2F3", "F1 F3 B2 B0 "},
    {"forward_first_changed_keys_lead", zuba::makeForwardFirstWaitingList, unset, unset, unset, "F0B1*F2F3*",
     "F3 B1 F0 F2 "},
    {"backward_first", zuba::makeBackwardFirstWaitingList, unset, unset, unset, "B0F1B2F3", "B2 B0 F1 F3 "},
    {"alternate_takes_turns", zuba::makeAlternateWaitingList, unset, unset, unset, "B0B1F2F3", "F2 B1 F3 B0 "},
    {"alternate_one_list_left", zuba::makeAlternateWaitingList, unset, unset, unset, "F0F1F2B3", "F0 B3 F1 F2 "},
};
INSTANTIATE_TEST_SUITE_P(Rows, OrderTest, ::testing::ValuesIn(orderRows), velmor::test::RowName{});

struct PurgeRow {
    const char* name;
    int held;
    bool purges;
};

class PurgeTest : public ::testing::TestWithParam<PurgeRow> {};

// Builds a list with a known share of keys whose entries have left the table, then puts one more
// key, which is what sets off the purge. The rows sit on both sides of the limit: 3 detached are
// more than a quarter of 8, which is 2, but not more than a quarter of 12, which is 3.
TEST_P(PurgeTest, DropsKeysOfDetachedEntriesOnceTheyOutweighAQuarter)
{
    const PurgeRow& row = GetParam();
    Lists l(zuba::makeMixedWaitingList());
    // Keys of e[0..2], then of e[5]; e[0..2] then leave the table under a larger zone.
    Game& g = l.g;
    for (int i = 0; i < 3; ++i) l.put(i, Direction::forward);
    // Repeated keys of one entry count separately, so e[5] pads the list up to the wanted size
    // with keys that must survive.
    for (int k = 3; k < row.held; ++k) l.put(5, Direction::backward);
    // Does by hand what replacing an entry amounts to: table, STORED flag and the two counters
    // have to change together, or the set's figures would contradict its entries. The keys put
    // above still refer to the entries.
    for (int i = 0; i < 3; ++i) {
        g.set->table.remove(l.e[static_cast<size_t>(i)]);
        l.e[static_cast<size_t>(i)]->flags &= ~ZubaStateSet::STORED;
        --g.set->count;
        ++g.set->detached;
    }
    l.put(5, Direction::backward);
    // A purge drops 3 keys and the new one is added, so 8 becomes 6. Without a purge 12 becomes
    // 13.
    EXPECT_EQ(l.list->size(), static_cast<uint64_t>(row.purges ? row.held - 2 : row.held + 1));
    EXPECT_EQ(g.set->detached, row.purges ? 0u : 3u) << "released keys destroy detached entries";
    // In the row that keeps its keys, this is where the three detached entries finally go, as
    // their last keys are released.
    l.list->finish();
    EXPECT_EQ(g.set->detached, 0u) << "finish releases every key";
}

const PurgeRow purgeRows[] = {
    {"eight_keys_three_detached_purge", 8, true},
    {"twelve_keys_three_detached_keep", 12, false},
};
INSTANTIATE_TEST_SUITE_P(Rows, PurgeTest, ::testing::ValuesIn(purgeRows), velmor::test::RowName{});

struct RevisitRow {
    const char* name;
    std::function<std::unique_ptr<zuba::WaitingList>()> make;
    BackwardsOrder backwardSearch;
    bool changed;
    bool revisit;
};

class RevisitTest : public ::testing::TestWithParam<RevisitRow> {};

// Looks at the entry's flags right after get, since taking the key is what may turn a backward
// visit into a postponed one.
TEST_P(RevisitTest, OnlyDepthFirstOrPriorityBackwardKeysPostpone)
{
    const RevisitRow& row = GetParam();
    Lists l(row.make());
    l.list->setProperty(pipeline::Property(zuba::keys::ZUBABACKWARDSEARCH, row.backwardSearch));
    if (row.changed) l.e[0]->flags |= ZubaStateSet::CHANGED;
    l.put(0, Direction::backward);
    waitingkey_t key;
    ASSERT_TRUE(l.list->get(&key));
    EXPECT_EQ(l.e[0]->has(ZubaStateSet::REVISIT), row.revisit);
    // REVISIT takes the place of CHANGED: an entry that is postponed must not keep the older mark.
    EXPECT_EQ(l.e[0]->has(ZubaStateSet::CHANGED), row.changed && !row.revisit);
    // The key was taken out by get, so the list no longer answers for it and the test has to
    // release it.
    l.g.set->releaseBackward(l.e[0]);
}

// The changed entry is paired with breadth-first order on purpose: that order alone does not
// postpone, so the mark can only come from the priority route.
const RevisitRow revisitRows[] = {
    {"depth_first_backward", zuba::makeMixedWaitingList, depth, false, true},
    {"breadth_first_backward", zuba::makeMixedWaitingList, breadth, false, false},
    {"changed_entry_from_priority", zuba::makeMixedWaitingList, breadth, true, true},
    {"double_list_depth_first", zuba::makeBackwardFirstWaitingList, depth, false, true},
};
INSTANTIATE_TEST_SUITE_P(Rows, RevisitTest, ::testing::ValuesIn(revisitRows), velmor::test::RowName{});

// Mixes three forward keys with two backward ones, of which one belongs to a changed entry. Both
// backward keys must go, with their entries released, and the forward keys must keep their
// relative order.
TEST(WaitingList, DiscardBackwardKeepsForwardKeysOfStoredEntriesInOrder)
{
    Lists l(zuba::makeMixedWaitingList());
    l.put(0, Direction::forward);
    l.put(1, Direction::backward);
    l.put(2, Direction::forward);
    // Marked before its put, so that this key takes the route of changed entries and discarding is
    // checked there as well as among the ordinary keys.
    l.e[3]->flags |= ZubaStateSet::CHANGED;
    l.put(3, Direction::backward);
    l.put(4, Direction::forward);
    l.list->discardBackward();
    EXPECT_EQ(l.list->size(), 3u);
    EXPECT_FALSE(l.e[1]->has(ZubaStateSet::HELD | ZubaStateSet::BACKWARD_QUEUED));
    EXPECT_FALSE(l.e[3]->has(ZubaStateSet::HELD | ZubaStateSet::BACKWARD_QUEUED));
    EXPECT_EQ(l.drain(), "F0 F2 F4 ");
    // drain only takes the keys out, so the entries are released here.
    for (int i : {0, 2, 4}) l.g.set->releaseForward(l.e[static_cast<size_t>(i)]);
}

TEST(WaitingList, PayloadTravelsWithTheKey)
{
    Lists l(zuba::makeMixedWaitingList());
    l.put(0, Direction::forward, {7, 8});
    waitingkey_t key;
    ASSERT_TRUE(l.list->get(&key));
    EXPECT_EQ(key.payload, (std::vector<uint64_t>{7, 8}));
    EXPECT_FALSE(l.list->get(&key));
    l.g.set->releaseForward(l.e[0]);
}

// Setting the collector makes the list register its metric. The provider then answers for id 2
// with the number of keys, 1 after one put, and raises Bug for id 1.
TEST(WaitingList, TelemetryReportsTheLoad)
{
    Lists l(zuba::makeAlternateWaitingList());
    auto collector = std::make_shared<DefaultTelemetryCollector>();
    TelemetryCollector* given = collector.get();
    l.list->setProperty(pipeline::Property(pipeline::keys::TELEMETRY, given));
    const TelemetryMetric* load = collector->find("Load");
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->id, 2);
    EXPECT_EQ(load->name, "Waiting set");
    EXPECT_EQ(load->unit, "states");
    l.put(0, Direction::forward);
    EXPECT_EQ(load->provider->telemetryValue(2), 1);
    EXPECT_THROW(load->provider->telemetryValue(1), Bug);
    l.list->finish();
    // Destroying the list must take its metric out of the collector. It is also done here because
    // the collector is declared after l and would otherwise be destroyed before the list.
    l.list.reset();
    EXPECT_EQ(collector->size(), 0u);
}

TEST(WaitingList, FactoriesFollowThePriorityOrder)
{
    // The temporary list lives until the end of the full expression, so the cast pointer is used
    // within it and not stored.
    EXPECT_TRUE(dynamic_cast<zuba::SingleWaitingList*>(zuba::makeWaitingList(PriorityOrder::automatic).get())
                    ->isAutomatic());
    EXPECT_FALSE(dynamic_cast<zuba::SingleWaitingList*>(zuba::makeWaitingList(PriorityOrder::mixed).get())
                     ->isAutomatic());
    EXPECT_NE(dynamic_cast<zuba::AlternateWaitingList*>(zuba::makeWaitingList(PriorityOrder::alternate).get()),
              nullptr);
    // A number without a list gives null here, and further down an empty factory at once, not a
    // factory that returns null.
    EXPECT_EQ(zuba::makeWaitingList(static_cast<PriorityOrder>(5)), nullptr);

    FilterConfiguration registry;
    registry.setFactory("zuba-waiting-list", zuba::waitingListFactory(PriorityOrder::backwardFirst));
    // create returns a raw pointer that the caller owns. The two casts below pin the type
    // together: a double list, but not the alternating one.
    std::unique_ptr<pipeline::Connectable> made(registry.create("zuba-waiting-list"));
    EXPECT_NE(dynamic_cast<zuba::DoubleWaitingList*>(made.get()), nullptr);
    EXPECT_EQ(dynamic_cast<zuba::AlternateWaitingList*>(made.get()), nullptr);
    EXPECT_EQ(zuba::waitingListFactory(static_cast<PriorityOrder>(5)), nullptr);
}

}  // namespace
