// The set waiting lists: the order of every priority order and search order,
// the turns of the forward-first and alternate lists, telemetry, and the
// edges of get.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "../../support/row_name.h"
#include "driver/jobs/telemetry.h"
#include "games/game_keys.h"
#include "games/partial/set_graph.h"
#include "games/partial/set_waiting_lists.h"
#include "runtime/errors.h"

using zuba::Direction;
using zuba::waitingkey_t;

namespace {

// One case for a list that gets its keys first and is then emptied. The expected order depends
// only on the priority order, the search orders that are given and the put order.
struct OrderRow {
    const char* name;
    PriorityOrder order;
    std::optional<BackwardsOrder> defaultSearch;  // each: absent when not given
    std::optional<SearchOrder> forwardSearch;
    std::optional<BackwardsOrder> backwardSearch;
    const char* keys;       // put order: F or B and the node's number
    // Order in which get must hand the keys back, in the notation of keys, with single spaces
    // between.
    const char* served;
};
using velmor::test::PrintTo;

class POSetWaitingListOrder : public ::testing::TestWithParam<OrderRow> {};

constexpr auto breadth = BackwardsOrder::breadthFirst;
constexpr auto depth = BackwardsOrder::depthFirst;
constexpr auto forwardBreadth = SearchOrder::breadthFirst;
constexpr auto forwardDepth = SearchOrder::depthFirst;
constexpr auto unset = std::nullopt;
// No option gives it; a stray number must still mean one of the two orders.
constexpr auto unlistedBackward = static_cast<BackwardsOrder>(2);

// Worked through for forward_first, with B2 F0 F1 B3 put: the first forward turn serves one key,
// F0; the backward list is then emptied newest first, B3 B2; the next forward turn gives F1. In
// alternate_starts_forward the backward list is empty after B4 B3, so its turns are passed over
// and F1 F2 F5 follow each other.
const OrderRow orderRows[] = {
    {"automatic_default_depth_first", PriorityOrder::automatic, depth, unset, unset, "F0 F1 B2 B3", "B3 B2 F0 F1"},
    {"automatic_default_breadth_first", PriorityOrder::automatic, breadth, unset, unset, "F0 F1 B2 B3",
     "F0 F1 B2 B3"},
    {"automatic_ignores_search_orders", PriorityOrder::automatic, depth, forwardDepth, breadth, "F0 F1 B2 B3",
     "B3 B2 F0 F1"},
    {"mixed_depth_first", PriorityOrder::mixed, breadth, forwardDepth, depth, "F0 F1 B2 B3", "B3 B2 F1 F0"},
    {"mixed_breadth_first", PriorityOrder::mixed, unset, forwardBreadth, breadth, "F0 B1 F2 B3", "F0 B1 F2 B3"},
    {"forward_first", PriorityOrder::forwardFirst, unset, forwardBreadth, depth, "B2 F0 F1 B3", "F0 B3 B2 F1"},
    {"forward_first_depth_first", PriorityOrder::forwardFirst, unset, forwardDepth, depth, "B2 F0 F1 B3",
     "F1 B3 B2 F0"},
    {"forward_search_above_1_is_breadth_first", PriorityOrder::forwardFirst, unset, SearchOrder::randomDepthFirst,
     unlistedBackward, "F0 F1 B2 B3", "F0 B3 B2 F1"},
    {"backward_first", PriorityOrder::backwardFirst, unset, forwardBreadth, depth, "F0 F1 B2 B3", "B3 B2 F0 F1"},
    {"backward_first_breadth_first", PriorityOrder::backwardFirst, unset, forwardBreadth, breadth, "F0 F1 B2 B3",
     "B2 B3 F0 F1"},
    {"alternate_starts_forward", PriorityOrder::alternate, unset, forwardBreadth, depth, "F0 F1 F2 F5 B3 B4",
     "F0 B4 B3 F1 F2 F5"},
};

}  // namespace

// Turns the key string into puts, takes until get refuses, and writes the served keys back in the
// same notation, so a failure shows both orders as text.
TEST_P(POSetWaitingListOrder, ServesKeysInOrder)
{
    const OrderRow& r = GetParam();
    // Keys point into this array, and a node's number is its index here. Six nodes allow only the
    // digits 0 to 5 in a row.
    zuba::setnode_t nodes[6];
    std::unique_ptr<zuba::SetWaitingList> list = zuba::makeSetWaitingList(r.order);
    ASSERT_NE(list, nullptr);
    // An order the row leaves out is not set at all, so the list keeps its own default. The
    // default search is set last: in mixed_depth_first it says breadth first, yet the list must
    // still serve depth first.
    if (r.forwardSearch) list->setProperty(pipeline::Property(zuba::keys::ZUBAFORWARDSEARCH, *r.forwardSearch));
    if (r.backwardSearch) list->setProperty(pipeline::Property(zuba::keys::ZUBABACKWARDSEARCH, *r.backwardSearch));
    if (r.defaultSearch) list->setProperty(pipeline::Property(zuba::keys::ZUBADEFAULTSEARCH, *r.defaultSearch));
    const std::string keys = r.keys;
    // Each key takes two characters and a space. "F0 F1 B2 B3" has 11 characters, so i is 0, 3, 6
    // and 9.
    for (size_t i = 0; i < keys.size(); i += 3) {
        waitingkey_t key{&nodes[keys[i + 1] - '0'], keys[i] == 'F' ? Direction::forward : Direction::backward, {}};
        // The key is a local of this pass, so the list must keep a copy and not its address.
        EXPECT_TRUE(list->put(&key));
    }
    // The last key has no space after it, hence the + 1: (11 + 1) / 3 = 4 keys.
    EXPECT_EQ(list->size(), (keys.size() + 1) / 3);
    std::string served;
    waitingkey_t key;
    while (list->get(&key)) {
        if (!served.empty()) served += ' ';
        served += key.direction == Direction::forward ? 'F' : 'B';
        // The distance from the start of the array gives the number back; this holds only while
        // every state points into nodes.
        served += static_cast<char>('0' + (static_cast<const zuba::setnode_t*>(key.state) - nodes));
    }
    EXPECT_EQ(served, r.served);
    EXPECT_EQ(list->size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, POSetWaitingListOrder, ::testing::ValuesIn(orderRows), velmor::test::RowName{});

// Turns, with keys put between takes: "F3"/"B3" puts a key of node 3, "." takes one.
struct TurnRow {
    const char* name;
    PriorityOrder order;
    // Single spaces separate the steps. The loop moves by fixed widths, so an extra space would
    // put it out of step.
    const char* script;
    // Keys from the takes that succeed. A take from an empty list adds nothing, so a script may
    // end with more takes than keys.
    const char* served;
};
using velmor::test::PrintTo;

class POSetWaitingListTurns : public ::testing::TestWithParam<TurnRow> {};

// In forward_turns_double the forward turns may serve 1, 1, 2 and 4 keys: F0, then F1, then F2 F3,
// then up to four, of which F4 F5 F6 are left. B9 arrives during the third turn and so waits until
// F3 is out. In the next row F2 is alone in a turn that could take two and counts as one, so the
// fourth turn has 1 + 1 + 1 = 3 keys and B7 comes before F6.
const TurnRow turnRows[] = {
    // A forward turn serves as many keys as the turns before it (one at
    // first), at most those waiting when it begins; the backward list is
    // emptied after it, then the next turn begins.
    {"forward_turns_double", PriorityOrder::forwardFirst, "F0 F1 F2 F3 F4 F5 F6 . B8 . . . B9 . . . . .",
     "F0 B8 F1 F2 F3 B9 F4 F5 F6"},
    {"forward_turn_at_most_the_waiting_keys", PriorityOrder::forwardFirst,
     "F0 . F1 . F2 . F3 F4 F5 F6 . B7 . . . . .", "F0 F1 F2 F3 F4 F5 B7 F6"},
    {"backward_list_emptied_between_turns", PriorityOrder::forwardFirst, "F0 . B1 . B2 F3 . .", "F0 B1 B2 F3"},
    {"empty_lists_serve_nothing", PriorityOrder::forwardFirst, ". F0 . .", "F0"},
    // Alternate: one forward key, then the backward keys waiting when the
    // backward turn begins.
    {"alternate_backward_turn_takes_all_waiting", PriorityOrder::alternate, "F0 F1 B2 B3 . B4 . . . .",
     "F0 B4 B3 B2 F1"},
    {"alternate_keys_put_in_a_turn_wait", PriorityOrder::alternate, "F0 F1 B2 . . B3 . . .", "F0 B2 F1 B3"},
    {"alternate_empty_forward_list_gives_its_turn", PriorityOrder::alternate, "B0 B1 . F2 . . .", "B1 B0 F2"},
};

// Sets no search order, so the rows also depend on the defaults: forward keys oldest first,
// backward keys newest first.
TEST_P(POSetWaitingListTurns, ServesKeysInTurns)
{
    const TurnRow& r = GetParam();
    // Ten nodes, one for each digit a script can name.
    zuba::setnode_t nodes[10];
    std::unique_ptr<zuba::SetWaitingList> list = zuba::makeSetWaitingList(r.order);
    const std::string script = r.script;
    std::string served;
    // A take is two characters wide with its space, a put three. The step is worked out after the
    // body, from the character just handled, and continue reaches it too.
    for (size_t i = 0; i < script.size(); i += script[i] == '.' ? 2 : 3) {
        if (script[i] == '.') {
            waitingkey_t key;
            // After a refused take the key holds nothing to read, so the step ends here.
            if (!list->get(&key)) continue;
            if (!served.empty()) served += ' ';
            served += key.direction == Direction::forward ? 'F' : 'B';
            served += static_cast<char>('0' + (static_cast<const zuba::setnode_t*>(key.state) - nodes));
            continue;
        }
        waitingkey_t key{&nodes[script[i + 1] - '0'], script[i] == 'F' ? Direction::forward : Direction::backward, {}};
        list->put(&key);
    }
    EXPECT_EQ(served, r.served);
}

INSTANTIATE_TEST_SUITE_P(Rows, POSetWaitingListTurns, ::testing::ValuesIn(turnRows), velmor::test::RowName{});

TEST(POSetWaitingList, RegistersItsLoadAndCopiesPayloads)
{
    auto collector = std::make_shared<DefaultTelemetryCollector>();
    auto list = zuba::makeSetWaitingList(PriorityOrder::forwardFirst);
    TelemetryCollector* c = collector.get();
    // The list gets a plain pointer. The collector is declared before the list and so outlives it,
    // which lets the list withdraw its metric when it is destroyed.
    list->setProperty(pipeline::Property(pipeline::keys::TELEMETRY, c));
    const TelemetryMetric* metric = collector->find("Load");
    ASSERT_NE(metric, nullptr);
    EXPECT_EQ(metric->id, 2);
    EXPECT_EQ(metric->name, "POWaiting set");
    EXPECT_EQ(metric->unit, "sets");
    EXPECT_EQ(metric->provider, list.get());
    EXPECT_FALSE(metric->flag1);
    EXPECT_TRUE(metric->flag2 && metric->flag3);
    // Only the id under which the metric was registered, 2, is asked for below; another id must
    // throw and not return a number.
    EXPECT_THROW(list->statistic(1), Bug);

    zuba::setnode_t node;
    waitingkey_t key{&node, Direction::backward, {7, 8}};
    list->put(&key);
    // Changed after the put: the 7 that comes out below shows that the list holds its own payload.
    key.payload[0] = 9;
    EXPECT_EQ(metric->provider->telemetryValue(2), 1);

    // Filled with another direction and a longer payload, so that get must replace every part;
    // appending or overwriting in place would leave some of 1 to 4 behind.
    waitingkey_t out{nullptr, Direction::forward, {1, 2, 3, 4}};
    ASSERT_TRUE(list->get(&out));
    EXPECT_EQ(out.state, &node);
    EXPECT_EQ(out.direction, Direction::backward);
    EXPECT_EQ(out.payload, (std::vector<uint64_t>{7, 8}));

    // An empty list leaves the out key as it was.
    EXPECT_FALSE(list->get(&out));
    EXPECT_EQ(out.state, &node);
    EXPECT_EQ(out.payload, (std::vector<uint64_t>{7, 8}));
    // Destroying the list must take its metric out of the collector, which would otherwise keep a
    // provider pointer to a dead list.
    list.reset();
    EXPECT_EQ(collector->size(), 0u);
}

TEST(POSetWaitingList, FactoriesFollowThePriorityOrder)
{
    for (int32_t order = 0; order <= 4; ++order) {
        EXPECT_NE(zuba::setWaitingListFactory(static_cast<PriorityOrder>(order)), nullptr) << order;
    }
    // The numbers just outside 0 to 4 give null, from the factory look-up as well as from the
    // making function, so callers must check before use.
    EXPECT_EQ(zuba::setWaitingListFactory(static_cast<PriorityOrder>(5)), nullptr);
    EXPECT_EQ(zuba::makeSetWaitingList(static_cast<PriorityOrder>(-1)), nullptr);
    auto automatic = zuba::makeSetWaitingList(PriorityOrder::automatic);
    auto mixed = zuba::makeSetWaitingList(PriorityOrder::mixed);
    // Automatic and mixed share one class and differ in this flag. A cast to a reference throws on
    // another type, so a wrong class fails the test too.
    EXPECT_TRUE(dynamic_cast<zuba::SingleSetWaitingList&>(*automatic).isDefaultSearch());
    EXPECT_FALSE(dynamic_cast<zuba::SingleSetWaitingList&>(*mixed).isDefaultSearch());
    EXPECT_NE(dynamic_cast<zuba::AlternateSetWaitingList*>(zuba::makeSetWaitingList(PriorityOrder::alternate).get()),
              nullptr);
}
