// The small game pipeline stages: keys to states and the serializer.

#include <gtest/gtest.h>

#include <vector>

#include "../support/row_name.h"
#include "game_fixture.h"
#include "games/pipeline_stages.h"

using namespace game_fixture;

namespace {

/// Records every successor's state and zone; answers false on the put numbered `refuse` (from 1).
struct Recorder : pipeline::Sink<Successor> {
    // The successor is recorded before the answer is worked out, so a refused put still shows up
    // in both lists and the test can count it.
    bool put(Successor* s) override
    {
        states.push_back(s->state);
        // The zone is copied at the time of the put, so it can still be checked if the stage later
        // gives the same state another zone.
        zones.push_back(s->state->zone);
        // The count after the push is the number of this put: with `refuse` 2 the second put
        // answers false. The default 0 refuses nothing, as the count is at least 1 here.
        return static_cast<int>(states.size()) != refuse;
    }
    std::vector<SymbolicState*> states;
    std::vector<dbm::fed_t> zones;
    int refuse = 0;
};

struct SerializerRow {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> zones;
    int refuse;
    bool result;
};
using velmor::test::PrintTo;

class SerializerTest : public ::testing::TestWithParam<SerializerRow> {};

TEST_P(SerializerTest, SplitsAFederationZoneByZone)
{
    const SerializerRow& row = GetParam();
    Game g;
    SymbolicState* state = g.state(0, interval(0, 0));
    state->zone = dbm::fed_t(2);
    for (auto [lo, hi] : row.zones) state->zone |= interval(lo, hi);
    const dbm::fed_t original = state->zone;
    // The expected order is read from the federation and not from the row, because a union need
    // not keep its zones in the order they were added.
    std::vector<dbm::dbm_t> order(original.begin(), original.end());

    zuba::Serializer serializer;
    Recorder sink;
    sink.refuse = row.refuse;
    serializer.setSink(&sink);
    Successor successor{state, pipeline::emptyTransition(), nullptr};
    EXPECT_EQ(serializer.put(&successor), row.result);
    EXPECT_EQ(successor.state, state);

    // An empty federation still makes one put, hence the minimum of 1; three zones make three
    // puts.
    const size_t puts = std::max<size_t>(order.size(), 1);
    ASSERT_EQ(sink.states.size(), puts) << "every zone goes on, even after a refusal";
    if (order.size() <= 1) {
        EXPECT_TRUE(sink.zones[0].sameAs(original)) << "passed on unchanged";
    } else {
        for (size_t k = 0; k < puts; ++k) {
            EXPECT_EQ(sink.zones[k].size(), 1u);
            EXPECT_TRUE(sink.zones[k].begin()->sameAs(order[k])) << "zone " << k << " in the federation's order";
            EXPECT_EQ(sink.states[k] == state, k + 1 == puts) << "copies first, the incoming state last";
            // The copies are the receiver's to give back. The incoming state is left out because
            // it is recycled once after the loop, and doing both would recycle it twice.
            if (sink.states[k] != state) SymbolicState::recycle(sink.states[k]);
        }
    }
    SymbolicState::recycle(state);
}

const SerializerRow serializerRows[] = {
    {"empty_federation", {}, 0, true},
    {"one_zone", {{0, 1}}, 0, true},
    {"three_zones", {{0, 1}, {3, 4}, {6, 7}}, 0, true},
    {"three_zones_second_refused", {{0, 1}, {3, 4}, {6, 7}}, 2, false},
};
INSTANTIATE_TEST_SUITE_P(Rows, SerializerTest, ::testing::ValuesIn(serializerRows), velmor::test::RowName{});

struct StateSink : pipeline::Sink<SymbolicState> {
    bool put(SymbolicState* s) override
    {
        state = s;
        return true;
    }
    SymbolicState* state = nullptr;
};

TEST(KeyToState, LoadsTheEntryWithTheKeysPayload)
{
    Game g;
    SymbolicState* inserted = g.state(1, interval(2, 4), 7);
    inserted->userTag = 5;
    Entry* entry = nullptr;
    bool explore = false;
    g.set->insert(*inserted, entry, explore);
    // The state is given back before the stage runs, so the location, integer, tag and zone seen
    // by the sink must come from the entry.
    SymbolicState::recycle(inserted);

    zuba::ZubaKey2SymbolicState stage(*g.set);
    System* system = g.m.system.get();
    stage.setProperty(pipeline::Property(pipeline::keys::SYSTEM, system));
    StateSink sink;
    stage.setSink(&sink);
    // Both keys name the same entry and differ only in payload, which shows that `userWords`
    // follows the key while `userTag` stays 5 from the entry.
    for (const std::vector<uint64_t>& payload : {std::vector<uint64_t>{}, std::vector<uint64_t>{9, 10}}) {
        zuba::waitingkey_t key{entry, zuba::Direction::forward, payload};
        EXPECT_TRUE(stage.put(&key));
        ASSERT_NE(sink.state, nullptr);
        EXPECT_EQ(sink.state->getLocation(0), g.p->locations[1]);
        EXPECT_EQ(sink.state->ints[0], 7);
        EXPECT_EQ(sink.state->userTag, 5);
        EXPECT_EQ(sink.state->storeIndex, -1);
        EXPECT_EQ(sink.state->zone.exactRelation(dbm::fed_t(interval(2, 4))), dbm::dbm_EQUAL);
        EXPECT_EQ(sink.state->userWords, payload);
        SymbolicState::recycle(sink.state);
    }
}

}  // namespace
