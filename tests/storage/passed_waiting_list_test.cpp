#include "storage/passed_waiting_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "pipeline/property_keys.h"
#include "runtime/errors.h"
#include "row_name.h"
#include "storage_fixture.h"
#include "zones/bound.h"
#include "zones/mingraph.h"

using namespace storage;
using namespace storage_fixture;
namespace keys = pipeline::keys;

namespace {

int32_t pruneByInt(const SymbolicState* s) { return s->ints[0]; }

/// Records what the list passes on, then recycles it.
class Collector : public pipeline::Sink<Successor> {
public:
    bool put(Successor* s) override
    {
        zones.push_back(s->state->zone.size());
        SymbolicState::recycle(s->state);
        return true;
    }
    std::vector<size_t> zones;
};

dbm::fed_t span(int32_t lo, int32_t hi)
{
    dbm::fed_t f(2);
    f = box(2, {{lo, hi}});
    return f;
}

struct ListFixture {
    StorageSystem sys{1, {3}, 1, 1};
    std::shared_ptr<CSS> css = sys.makeCSS();
    std::unique_ptr<PassedWaitingList> list;
    Collector next;

    explicit ListFixture(PassedWaitingList* made, WaitingOrder order = WaitingOrder::queue) : list(made)
    {
        list->setProperty({keys::STATE_ORDER, order});
        list->setProperty({keys::COLOR_STATE_SET, css});
        list->setProperty({keys::SYSTEM, sys.system.get()});
        list->setSink(&next);
        list->start();
    }
    ~ListFixture() { list->finish(); }

    bool put(dbm::fed_t zone, uint32_t location = 0, int32_t var = 0, int32_t meta = 0)
    {
        Successor s;
        s.state = sys.state({location}, {var}, zone, {meta});
        return list->put(&s);
    }
    /// Gets the next state; returns its zone (empty federation when none).
    SymbolicStateReference* get()
    {
        SymbolicStateReference* r = nullptr;
        return list->get(&r) ? r : nullptr;
    }
    dbm::fed_t load(SymbolicStateReference* r)
    {
        SymbolicState* t = SymbolicState::create(sys.system.get());
        r->getState(*t);
        dbm::fed_t z = t->zone;
        SymbolicState::recycle(t);
        return z;
    }
};

}  // namespace

TEST(PassedWaitingList, CoveredStatesAreDroppedAndNewZonesPassedOn)
{
    ListFixture fx(makeCSSPassedWaitingList());
    EXPECT_TRUE(fx.put(span(0, 5)));
    EXPECT_FALSE(fx.put(span(1, 3)));  // included, same cost
    EXPECT_EQ(fx.next.zones, (std::vector<size_t>{1}));

    // Two zones, one covered: stored and passed on with the new one only.
    dbm::fed_t two = span(1, 2);
    dbm::fed_t other = span(7, 9);
    two.appendFrom(other);
    EXPECT_TRUE(fx.put(two));
    EXPECT_EQ(fx.next.zones, (std::vector<size_t>{1, 1}));
    EXPECT_EQ(fx.list->size(), 2u);
    EXPECT_EQ(fx.list->stateCount(), 2u);

    // A dominating state deletes a waiting one; get skips it.
    EXPECT_TRUE(fx.put(span(0, 20)));
    EXPECT_EQ(fx.list->size(), 1u);
    SymbolicStateReference* r = fx.get();
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(fx.load(r).const_dbmt() == box(2, {{0, 20}}));
    r->update(false);
    EXPECT_EQ(fx.list->size(), 0u);
    EXPECT_EQ(fx.list->stateCount(), 1u);
    EXPECT_EQ(fx.get(), nullptr);
}

struct PayloadRow {
    const char* name;
    bool traced;
    // per stored state: the fixture's states have a meta slot, so blocks end
    // with a record index; breadth first, they also carry the entry's lineage
    size_t blockBytes;
};

class PayloadForms : public testing::TestWithParam<PayloadRow> {};

// Untraced, blocks leave the payload out; both forms hand back what was
// stored (a store mark of 0, an unusual payload), also for a block that a
// deleted entry gave back.
TEST_P(PayloadForms, StatesComeBackWithTheirTraceReferenceAndStoreMark)
{
    const PayloadRow& row = GetParam();
    ListFixture fx(makeCSSPassedWaitingList());
    fx.list->setProperty({keys::TRACESTORE, row.traced ? reinterpret_cast<TraceStore*>(&fx) : nullptr});
    struct Stored {
        int32_t traceReference;
        int32_t storeMark;
        int32_t var;
    };
    const Stored stored[] = {{-1, 1, 0}, {7, 1, 1}, {-1, 0, 2}, {-1, 2, 3}};
    auto put = [&](const Stored& in, int32_t lo, int32_t hi) {
        Successor s;
        s.state = fx.sys.state({0}, {in.var}, span(lo, hi), {0});
        s.state->storeIndex = in.traceReference;
        s.state->userTag = in.storeMark;
        return fx.list->put(&s);
    };
    for (const Stored& in : stored) ASSERT_TRUE(put(in, 0, 2));
    EXPECT_EQ(fx.css->memory().entries, 4 * row.blockBytes);
    // A larger zone deletes the unusual entry of var 1; its block is reused
    // by the usual state stored next.
    ASSERT_TRUE(put({-1, 1, 1}, 0, 9));
    SymbolicState* t = SymbolicState::create(fx.sys.system.get());
    std::vector<Stored> seen;
    while (SymbolicStateReference* r = fx.get()) {
        r->getState(*t);
        seen.push_back({t->storeIndex, t->userTag, t->ints[0]});
        r->update(false);
    }
    SymbolicState::recycle(t);
    ASSERT_EQ(seen.size(), 4u);
    for (const Stored& out : seen) {
        const Stored& in = out.var == 1 ? Stored{-1, 1, 1} : stored[out.var];
        EXPECT_EQ(out.traceReference, in.traceReference) << out.var;
        EXPECT_EQ(out.storeMark, in.storeMark) << out.var;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PayloadForms,
                         testing::Values(PayloadRow{"traced", true, sizeof(CSS::Entry) + 8 + 8 + 8},
                                         PayloadRow{"untraced", false, sizeof(CSS::Entry) + 8 + 8}),
                         velmor::test::RowName{});

TEST(PassedWaitingList, BreadthFirstHandsOutTheLargerZonesOfALevelFirst)
{
    ListFixture fx(makeCSSPassedWaitingList());
    fx.put(span(0, 5));
    SymbolicStateReference* r = fx.get();
    ASSERT_NE(r, nullptr);
    r->update(false);
    // The next level, of distinct discrete parts.
    fx.put(span(2, 3), 1);
    fx.put(span(0, 9), 1, 1);
    fx.put(span(1, 4), 2);
    fx.put(span(0, 20), 0, 1);  // pushed before the level is handed out: still this level
    std::vector<dbm::fed_t> out;
    for (r = fx.get(); r != nullptr; r = fx.get()) {
        out.push_back(fx.load(r));
        r->update(false);
        if (out.size() == 1) fx.put(span(0, 30), 2, 1);  // the level after
    }
    ASSERT_EQ(out.size(), 5u);
    EXPECT_TRUE(out[0].const_dbmt() == box(2, {{0, 20}}));
    EXPECT_TRUE(out[1].const_dbmt() == box(2, {{0, 9}}));
    EXPECT_TRUE(out[2].const_dbmt() == box(2, {{1, 4}}));
    EXPECT_TRUE(out[3].const_dbmt() == box(2, {{2, 3}}));
    EXPECT_TRUE(out[4].const_dbmt() == box(2, {{0, 30}}));
}

TEST(PassedWaitingList, BreadthFirstPutsADominatingZoneInThePlaceOfTheWaitingOneItDeletes)
{
    ListFixture fx(makeCSSPassedWaitingList());
    fx.put(span(0, 1), 0, 1);
    fx.get()->update(false);
    fx.put(span(0, 9), 1);
    fx.put(span(2, 3), 2);
    fx.put(span(1, 4));
    std::vector<dbm::fed_t> out;
    for (SymbolicStateReference* r = fx.get(); r != nullptr; r = fx.get()) {
        out.push_back(fx.load(r));
        r->update(false);
        if (out.size() == 1) {
            fx.put(span(0, 30), 1, 1);  // the next level
            fx.put(span(0, 20), 2);     // deletes [2,3], still waiting in this level
        }
    }
    ASSERT_EQ(out.size(), 4u);
    EXPECT_TRUE(out[0].const_dbmt() == box(2, {{0, 9}}));
    EXPECT_TRUE(out[1].const_dbmt() == box(2, {{1, 4}}));
    EXPECT_TRUE(out[2].const_dbmt() == box(2, {{0, 20}}));
    EXPECT_TRUE(out[3].const_dbmt() == box(2, {{0, 30}}));
    EXPECT_EQ(fx.list->stateCount(), 5u);
}

struct DepthFirstRow {
    const char* name;
    bool defer;  // DEFER_REVISITS
    // The zones ([lo, hi] of the one clock) in the order get hands them out:
    // first after the puts of the first round, then of the second.
    std::vector<std::pair<int32_t, int32_t>> first, second;
};

class DepthFirstOrders : public testing::TestWithParam<DepthFirstRow> {};

// Depth first, a zone of a part seen before that deletes none of its zones
// waits, first in first out, until the stack is empty; a zone of a new part
// and one that deletes zones of its part go on the stack.
TEST_P(DepthFirstOrders, HandOutRevisitsOnceTheStackIsEmpty)
{
    const DepthFirstRow& row = GetParam();
    ListFixture fx(makeCSSPassedWaitingList(), WaitingOrder::stack);
    fx.list->setProperty({keys::DEFER_REVISITS, row.defer});
    auto drain = [&] {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (SymbolicStateReference* r = fx.get(); r != nullptr; r = fx.get()) {
            const dbm::dbm_t z = fx.load(r).const_dbmt();
            out.emplace_back(-dbm::dbm_bound_constant(z(0, 1)), dbm::dbm_bound_constant(z(1, 0)));
            r->update(false);
        }
        return out;
    };
    fx.put(span(0, 5));  // part 0
    EXPECT_EQ(drain().size(), 1u);
    fx.put(span(3, 9));    // part 0 again, beside [0,5]: a revisit
    fx.put(span(0, 1), 1);  // a new part
    fx.put(span(0, 20), 2);
    fx.put(span(6, 12));   // part 0, beside both
    fx.put(span(0, 7), 1);  // deletes the waiting [0,1] of its part
    EXPECT_EQ(drain(), row.first);
    fx.put(span(2, 15));   // deletes [3,9] and [6,12] of part 0: widens it
    fx.put(span(20, 25));  // part 0, beside everything: a revisit
    fx.put(span(0, 1), 2, 1);  // a new part
    EXPECT_EQ(drain(), row.second);
    EXPECT_EQ(fx.list->stateCount(), 6u);  // [3,9], [6,12] and the first [0,1] deleted
}

INSTANTIATE_TEST_SUITE_P(Rows, DepthFirstOrders,
                         testing::Values(DepthFirstRow{"deferred", true,
                                                       {{0, 7}, {0, 20}, {3, 9}, {6, 12}},
                                                       {{0, 1}, {2, 15}, {20, 25}}},
                                         DepthFirstRow{"plain", false,
                                                       {{0, 7}, {6, 12}, {0, 20}, {3, 9}},
                                                       {{0, 1}, {20, 25}, {2, 15}}}),
                         velmor::test::RowName{});

// The parallel search meets all workers at each level's end. A list whose
// level ends in deleted states must then stop there, not go on into the next
// level while the other workers still store into it.
TEST(PassedWaitingList, OneLevelAtATimeStopsWhereTheLevelEndsInDeletedStates)
{
    for (const bool atATime : {false, true}) {
        SCOPED_TRACE(atATime ? "one level at a time" : "levels run on");
        ListFixture fx(makeCSSPassedWaitingList());
        fx.list->setProperty({keys::LEVEL_AT_A_TIME, atATime});
        fx.put(span(0, 1), 0, 1);
        if (atATime) {
            EXPECT_EQ(fx.get(), nullptr);  // not opened yet
        }
        fx.list->openLevel();
        fx.get()->update(false);
        fx.put(span(0, 9), 1);
        fx.put(span(2, 3), 2);
        fx.put(span(5, 9), 2);
        fx.list->openLevel();
        SymbolicStateReference* r = fx.get();
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(fx.load(r).const_dbmt() == box(2, {{0, 9}}));
        r->update(false);
        fx.put(span(0, 20), 2);     // deletes both waiting states of its part, taking one's place
        fx.put(span(0, 30), 1, 1);  // the next level
        std::vector<dbm::fed_t> level;
        for (r = fx.get(); r != nullptr; r = fx.get()) {
            level.push_back(fx.load(r));
            r->update(false);
        }
        ASSERT_EQ(level.size(), atATime ? 1u : 2u);
        EXPECT_TRUE(level[0].const_dbmt() == box(2, {{0, 20}}));
        if (atATime) {
            EXPECT_TRUE(fx.list->atLevelEnd());
            EXPECT_EQ(fx.get(), nullptr);
            fx.list->openLevel();
            r = fx.get();
            ASSERT_NE(r, nullptr);
            level.push_back(fx.load(r));
            r->update(false);
            EXPECT_EQ(fx.get(), nullptr);
        }
        EXPECT_TRUE(level[1].const_dbmt() == box(2, {{0, 30}}));
    }
}

TEST(PassedWaitingList, AStateHandedOutStoredLoadsAsItsStoredForm)
{
    // A state another worker explores goes with its zone as the list keeps
    // it; decoded, it is the zone a load gives, with the same discrete part.
    ListFixture fx(makeCSSPassedWaitingList());
    for (int32_t k = 0; k < 12; ++k) {
        Successor s;
        s.state = fx.sys.state({static_cast<uint32_t>(k % 3)}, {k % 5}, span(k, k + 1 + k % 4), {k});
        s.state->userTag = k % 2;  // the store mark
        fx.list->put(&s);
    }
    uint32_t handed = 0;
    int32_t marked = 0;
    while (SymbolicStateReference* r = fx.get()) {
        SymbolicState* loaded = SymbolicState::create(fx.sys.system.get());
        SymbolicState* stored = SymbolicState::create(fx.sys.system.get());
        r->getState(*loaded);
        const uint32_t* words = r->getStateStored(*stored);
        ASSERT_NE(words, nullptr);
        std::vector<dbm::raw_bound_t> decoded(4, 0);
        ASSERT_EQ(dbm::mingraph_decode(decoded.data(), words), 2u);
        EXPECT_EQ(decoded, std::vector<dbm::raw_bound_t>(loaded->zone.const_dbmt()(),
                                                         loaded->zone.const_dbmt()() + 4));
        EXPECT_EQ(stored->locations, loaded->locations);
        EXPECT_EQ(stored->ints, loaded->ints);
        EXPECT_EQ(stored->metas, loaded->metas);
        EXPECT_EQ(stored->userTag, loaded->userTag);
        marked += loaded->userTag;
        EXPECT_EQ(stored->storeIndex, loaded->storeIndex);
        SymbolicState::recycle(loaded);
        SymbolicState::recycle(stored);
        r->update(false);
        ++handed;
    }
    EXPECT_EQ(handed, 12u);
    EXPECT_EQ(marked, 6);
}

TEST(PassedWaitingList, SizesFollowUpdates)
{
    ListFixture fx(makeCSSPassedWaitingList(), WaitingOrder::stack);
    fx.put(span(0, 1), 0);
    fx.put(span(0, 1), 1);
    fx.put(span(0, 1), 2);
    auto* list = dynamic_cast<CSSPassedWaitingList*>(fx.list.get());
    EXPECT_EQ(list->value(1), 3u);
    EXPECT_EQ(list->value(2), 3u);
    EXPECT_THROW(list->value(3), Bug);

    fx.get()->update(true);
    EXPECT_EQ(fx.list->size(), 2u);
    EXPECT_EQ(fx.list->stateCount(), 2u);
    SymbolicStateReference* r = fx.get();
    SymbolicState* t = SymbolicState::create(fx.sys.system.get());
    r->getState(*t);
    EXPECT_EQ(t->locations[0]->localIndex, 1);  // stack order
    SymbolicState::recycle(t);
    r->update(false);
    EXPECT_EQ(fx.list->size(), 1u);
    EXPECT_EQ(fx.list->stateCount(), 2u);
}

TEST(PassedWaitingList, HandedOutStatesAreReleasedOnce)
{
    ListFixture fx(makeCSSPassedWaitingList());
    // Variables too large to be their own handles, so they are counted entries.
    constexpr int32_t big = 1 << 30;
    dynamic_cast<CSSPassedWaitingList*>(fx.list.get())->update(false);  // nothing handed out: nothing happens
    fx.put(span(0, 2), 0, big, big);
    SymbolicStateReference* r = fx.get();
    ASSERT_NE(r, nullptr);
    // While the state is explored, a successor dominates it and deletes it.
    EXPECT_TRUE(fx.put(span(0, 9), 0, big, big));
    EXPECT_EQ(fx.list->stateCount(), 1u);
    r->update(false);  // its entry goes back to the pool, its parts are not released again
    r->update(false);
    EXPECT_EQ(fx.list->stateCount(), 1u);
    EXPECT_EQ(fx.list->size(), 1u);
    // The one state's variables and meta variables (equal bytes: one entry).
    EXPECT_EQ(fx.css->discreteStorage().entryCount(), 1u);

    // A get without update drops the earlier hand-out; the state stays stored.
    ASSERT_NE(fx.get(), nullptr);
    fx.put(span(20, 30), 0, big, big);
    ASSERT_NE(fx.get(), nullptr);
    EXPECT_EQ(fx.list->stateCount(), 2u);
    fx.list->clear();
    EXPECT_EQ(fx.list->stateCount(), 0u);
    EXPECT_EQ(fx.css->size(), 0u);
    EXPECT_EQ(fx.css->discreteStorage().entryCount(), 0u);
}

TEST(PassedWaitingList, PruningDropsAndSweeps)
{
    ListFixture fx(makeCSSPassedWaitingList());
    fx.list->setProperty({keys::PRUNING, &pruneByInt});
    for (int32_t v = 0; v < 20; ++v) fx.put(span(0, 1), 0, v);
    EXPECT_EQ(fx.list->size(), 20u);
    int32_t bound = 10;
    fx.list->setProperty({keys::MINCOST, bound});
    EXPECT_FALSE(fx.put(span(0, 1), 1, 10));  // at the bound: dropped at once
    EXPECT_TRUE(fx.put(span(0, 1), 1, 9));
    // Gets 1 to 1000 do not sweep; the 1001st does.
    size_t handed = 0;
    for (int k = 0; k < 1000; ++k) {
        SymbolicStateReference* r = fx.get();
        if (r != nullptr) {
            ++handed;
            r->update(false);
        }
    }
    EXPECT_EQ(fx.list->stateCount(), 21u);
    fx.get();
    EXPECT_EQ(fx.list->stateCount(), 11u);  // every state with a value of 10 or more is gone
}

TEST(PassedWaitingList, ANewStateSetEmptiesTheListAndGivesFreshColours)
{
    ListFixture fx(makeCSSPassedWaitingList());
    auto* list = dynamic_cast<CSSPassedWaitingList*>(fx.list.get());
    fx.put(span(0, 1));
    const uint32_t oldWaiting = list->waitingColor();
    fx.list->setProperty({keys::COLOR_STATE_SET, fx.css});
    EXPECT_EQ(fx.list->stateCount(), 0u);
    EXPECT_GT(list->waitingColor(), oldWaiting);
    EXPECT_EQ(fx.css->size(), 0u);
    EXPECT_TRUE(fx.put(span(0, 1)));  // accepted again

}

TEST(PassedWaitingList, CostsDecideCoverage)
{
    ListFixture fx(makeCSSPassedWaitingList());
    fx.sys.costByFirstMeta();
    fx.put(span(0, 5), 0, 0, 3);
    EXPECT_TRUE(fx.put(span(1, 2), 0, 0, 2));   // cheaper: not covered
    EXPECT_FALSE(fx.put(span(1, 2), 0, 0, 4));  // dearer: covered
    EXPECT_TRUE(fx.put(span(0, 5), 0, 0, 1));   // equal zone, cheaper: replaces the first
    EXPECT_EQ(fx.list->stateCount(), 1u);       // and the [1,2] one it dominates
}

TEST(PassedWaitingList, EnumerationSurvivesTableGrowth)
{
    StorageSystem sys(1, {2}, 1, 0);
    auto css = sys.makeCSS();
    CSSPassedWaitingList list;
    const storage::WaitingOrder order = storage::WaitingOrder::queue;
    list.setProperty({keys::STATE_ORDER, order});
    list.setProperty({keys::COLOR_STATE_SET, css});
    auto put = [&](int32_t v) {
        Successor s;
        s.state = sys.state({0}, {v}, span(0, 1));
        list.put(&s);
    };
    for (int32_t v = 0; v < 100; ++v) put(v);
    std::unique_ptr<pipeline::Source<SymbolicStateReference*>> states(list.getStates());
    std::set<int32_t> seen;
    SymbolicStateReference* r = nullptr;
    SymbolicState* t = SymbolicState::create(sys.system.get());
    int32_t next = 100;
    while (states->get(&r)) {
        r->getState(*t);
        EXPECT_TRUE(seen.insert(t->ints[0]).second) << t->ints[0];
        if (next < 20000) {
            for (int k = 0; k < 200; ++k) put(next++);  // far past the table's first capacity
        }
    }
    SymbolicState::recycle(t);
    EXPECT_GE(seen.size(), 100u);
    for (int32_t v = 0; v < 100; ++v) EXPECT_TRUE(seen.count(v)) << v;
    states.reset();
    put(next++);  // growth resumes once the enumeration is gone
    EXPECT_GT(css->bucketCount(), 4096u);
}

TEST(CHPassedWaitingList, KeepsTheHullOfEachDiscretePart)
{
    ListFixture fx(makeCHPassedWaitingList());
    EXPECT_TRUE(fx.put(span(0, 1)));
    EXPECT_TRUE(fx.put(span(2, 3)));
    EXPECT_EQ(fx.list->size(), 1u);
    SymbolicStateReference* r = fx.get();
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(fx.load(r).const_dbmt() == box(2, {{0, 3}}));
    r->update(false);
    EXPECT_FALSE(fx.put(span(1, 2)));  // inside the hull

    // reinsert puts exact zones in the place of the approximation, with its colour.
    SymbolicState* exact = fx.sys.state({0}, {0}, span(0, 1));
    dbm::fed_t more = span(2, 3);
    exact->zone.appendFrom(more);
    fx.list->reinsert(exact);
    EXPECT_EQ(fx.list->stateCount(), 2u);
    EXPECT_EQ(fx.list->size(), 0u);  // it was passed: it stays passed
    fx.list->erase(exact);
    EXPECT_EQ(fx.list->stateCount(), 1u);
    SymbolicState::recycle(exact);
}

TEST(CHPassedWaitingList, KeepsThePartsNamedExactAsTheExactListDoes)
{
    ListFixture fx(makeCHPassedWaitingList());
    SymbolicState* named = fx.sys.state({0}, {0}, span(0, 1));
    EXPECT_TRUE(fx.list->keepExact(*named));
    EXPECT_FALSE(fx.list->keepExact(*named));  // known already
    SymbolicState::recycle(named);
    // Location 0 keeps its two zones apart: what lies between them is new.
    EXPECT_TRUE(fx.put(span(0, 1), 0));
    EXPECT_TRUE(fx.put(span(2, 3), 0));
    EXPECT_EQ(fx.list->size(), 2u);
    EXPECT_FALSE(fx.put(span(2, 3), 0));
    // Location 1, another part, takes their hull, which holds what lies between.
    EXPECT_TRUE(fx.put(span(0, 1), 1));
    EXPECT_TRUE(fx.put(span(2, 3), 1));
    EXPECT_FALSE(fx.put(span(1, 2), 1));
    EXPECT_EQ(fx.list->size(), 3u);
    // So it stays after the list is emptied.
    fx.list->clear();
    EXPECT_TRUE(fx.put(span(0, 1)));
    EXPECT_TRUE(fx.put(span(2, 3)));
    EXPECT_EQ(fx.list->size(), 2u);
}

// A list against a brute-force set of stored zones: zones are boxes on two
// clocks over a small grid, so inclusion happens often in both directions.
TEST(PassedWaitingList, HeldSuccessorsAreStoredAndPassedOnInOrderAtTheFlush)
{
    ListFixture fx(makeCSSPassedWaitingList());
    fx.list->setProperty({keys::HOLD_SUCCESSORS, true});
    struct Order : pipeline::Sink<Successor> {
        bool put(Successor* s) override
        {
            bounds.push_back(s->state->zone.const_dbmt()(1, 0) >> 1);
            edges.push_back(s->transition[0]);
            passed = s->transition;
            SymbolicState::recycle(s->state);
            return true;
        }
        std::vector<int32_t> bounds;
        std::vector<Edge*> edges;
        Transition passed;
    } next;
    fx.list->setSink(&next);
    Edge* const fakeEdges[] = {reinterpret_cast<Edge*>(0x10), reinterpret_cast<Edge*>(0x20),
                               reinterpret_cast<Edge*>(0x30)};
    auto put = [&](dbm::fed_t zone, Edge* edge) {
        // The transition is a view of an array gone before the flush.
        std::vector<Edge*> edges{edge, nullptr};
        Successor s{fx.sys.state({0}, {0}, zone, {0}), Transition::view(edges.data()), {}};
        return fx.list->put(&s);
    };
    EXPECT_TRUE(put(span(0, 5), fakeEdges[0]));
    EXPECT_TRUE(put(span(1, 3), fakeEdges[1]));  // covered by the one before it
    EXPECT_TRUE(put(span(7, 9), fakeEdges[2]));
    EXPECT_TRUE(next.bounds.empty());
    fx.list->flush();
    EXPECT_EQ(next.bounds, (std::vector<int32_t>{5, 9}));
    EXPECT_EQ(next.edges, (std::vector<Edge*>{fakeEdges[0], fakeEdges[2]}));
    EXPECT_EQ(fx.list->stateCount(), 2u);

    // get, the counts and the end marker store what is held first.
    EXPECT_TRUE(put(span(0, 20), fakeEdges[0]));
    EXPECT_EQ(fx.list->size(), 1u);
    EXPECT_TRUE(put(span(30, 40), fakeEdges[1]));
    EXPECT_TRUE(fx.list->put(nullptr));
    EXPECT_EQ(next.bounds.size(), 4u);
    EXPECT_TRUE(put(span(50, 60), fakeEdges[2]));
    SymbolicStateReference* r = fx.get();
    ASSERT_NE(r, nullptr);
    r->update(false);
    EXPECT_EQ(next.bounds.size(), 5u);

    // An interned transition is passed on as it is.
    Edge* const pair[] = {fakeEdges[1], nullptr};
    const Transition interned = Transition::intern(pair);
    Successor s{fx.sys.state({0}, {0}, span(90, 95), {0}), interned, {}};
    EXPECT_TRUE(fx.list->put(&s));
    fx.list->flush();
    EXPECT_EQ(next.passed, interned);

    // Emptying the list gives held states back to the pool unstored.
    const size_t pooled = fx.sys.system->statePool.size();
    EXPECT_TRUE(put(span(70, 80), fakeEdges[0]));
    fx.list->clear();
    EXPECT_EQ(fx.sys.system->statePool.size(), pooled);
    EXPECT_EQ(fx.list->stateCount(), 0u);
    EXPECT_EQ(next.bounds.size(), 6u);
}

class HeldOrNot : public testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(PassedWaitingList, HeldOrNot, testing::Bool());

TEST_P(HeldOrNot, RandomPutsMatchABruteForceStore)
{
    const bool held = GetParam();
    std::mt19937 rng(2024);
    StorageSystem sys(2, {2}, 1, 0);
    auto css = sys.makeCSS();
    CSSPassedWaitingList list;
    const storage::WaitingOrder order = storage::WaitingOrder::stack;
    list.setProperty({keys::STATE_ORDER, order});
    list.setProperty({keys::COLOR_STATE_SET, css});
    list.setProperty({keys::HOLD_SUCCESSORS, held});
    Collector sink;
    list.setSink(&sink);

    struct Stored {
        uint32_t location;
        dbm::dbm_t zone;
    };
    std::vector<Stored> oracle;
    auto pick = [&](int n) { return static_cast<int32_t>(rng() % n); };
    for (int step = 0; step < 3000; ++step) {
        const uint32_t location = rng() % 2;
        const int32_t a = pick(6), b = a + pick(5), c = pick(6), d = c + pick(5);
        const dbm::dbm_t z = box(3, {{a, b}, {c, d}});
        const bool covered = std::any_of(oracle.begin(), oracle.end(),
                                         [&](const Stored& s) { return s.location == location && z <= s.zone; });
        if (!covered) {
            std::erase_if(oracle, [&](const Stored& s) { return s.location == location && s.zone <= z; });
            oracle.push_back({location, z});
        }
        Successor s;
        dbm::fed_t f(3);
        f = z;
        s.state = sys.state({location}, {0}, f);
        ASSERT_EQ(list.put(&s), held || !covered) << step;
        if (step % 7 == 0) {
            SymbolicStateReference* r = nullptr;
            if (list.get(&r)) r->update(false);
        }
        // Held puts are checked a few at a time, at the flush a count makes.
        if (!held || step % 5 == 0) { ASSERT_EQ(list.stateCount(), oracle.size()) << step; }
    }
    // The stored zones are exactly the oracle's.
    std::unique_ptr<pipeline::Source<SymbolicStateReference*>> states(list.getStates());
    SymbolicStateReference* r = nullptr;
    SymbolicState* t = SymbolicState::create(sys.system.get());
    size_t found = 0;
    while (states->get(&r)) {
        r->getState(*t);
        const uint32_t location = static_cast<uint32_t>(t->locations[0]->localIndex);
        ASSERT_EQ(t->zone.size(), 1u);
        const dbm::dbm_t& z = t->zone.const_dbmt();
        EXPECT_TRUE(std::any_of(oracle.begin(), oracle.end(),
                                [&](const Stored& s) { return s.location == location && s.zone == z; }));
        ++found;
    }
    SymbolicState::recycle(t);
    EXPECT_EQ(found, oracle.size());
}

struct ListEndRow {
    const char* name;
    bool lastHolder;  // the list holds the only reference to its set
    bool traced;      // payloads in the entry blocks
};

class ListsThatEnd : public testing::TestWithParam<ListEndRow> {};

TEST_P(ListsThatEnd, GiveBackEveryStateZoneBlockAndDiscreteReference)
{
    // A list that ends with passed, waiting and handed-out states and with
    // successors held back; the set's storages outlive it.
    const ListEndRow& row = GetParam();
    StorageSystem sys(1, {4}, 3, 1);
    sys.costByFirstMeta();
    auto words = std::make_shared<base::DataAllocator>();
    auto parts = makeDiscreteStorage(sys.system, DiscreteRepresentation::compressed);
    // More pooled states than the test ever holds at once: every state it
    // takes comes from the pool, and all of them must come back.
    std::vector<SymbolicState*> warm;
    for (int k = 0; k < 16; ++k) warm.push_back(SymbolicState::create(sys.system.get()));
    for (SymbolicState* w : warm) SymbolicState::recycle(w);
    const size_t pooled = sys.system->statePool.size();
    {
        auto css = std::make_shared<CSS>(true, words, parts);
        Collector sink;
        CSSPassedWaitingList list;
        list.setProperty({keys::TRACESTORE, row.traced ? reinterpret_cast<TraceStore*>(&sink) : nullptr});
        list.setProperty({keys::STATE_ORDER, storage::WaitingOrder::queue});
        list.setProperty({keys::COLOR_STATE_SET, css});
        list.setSink(&sink);
        if (row.lastHolder) css.reset();
        auto put = [&](uint32_t location, int32_t lo, int32_t cost) {
            Successor s;
            dbm::fed_t f(2);
            f = box(2, {{lo, lo + 3}});
            s.state = sys.state({location}, {lo % 5, 100000, 200000}, f, {cost});  // stored, not own handles
            list.put(&s);
        };
        for (int32_t k = 0; k < 60; ++k) put(static_cast<uint32_t>(k % 4), k / 4, k % 2);
        for (int k = 0; k < 20; ++k) {
            SymbolicStateReference* r = nullptr;
            if (list.get(&r)) r->update(k % 3 == 0);
        }
        SymbolicStateReference* r = nullptr;
        ASSERT_TRUE(list.get(&r));  // handed out when the list ends
        list.setProperty({keys::HOLD_SUCCESSORS, true});
        for (int32_t k = 0; k < 6; ++k) put(1, 100 + k, 0);
        ASSERT_GT(parts->entryCount(), 0u);
    }
    EXPECT_EQ(parts->entryCount(), 0u);
    EXPECT_EQ(bytesInUse(*words), 0u);
    EXPECT_EQ(sys.system->statePool.size(), pooled);
}

INSTANTIATE_TEST_SUITE_P(PassedWaitingList, ListsThatEnd,
                         testing::Values(ListEndRow{"LastHolder", true, false}, ListEndRow{"SetOutlivesIt", false, false},
                                         ListEndRow{"LastHolderTraced", true, true}),
                         velmor::test::RowName{});

TEST(PassedWaitingList, UnconfiguredListsRefuseAndGiveTheStateBack)
{
    StorageSystem sys(1, {2}, 1, 0);
    CSSPassedWaitingList list;
    Successor s;
    s.state = sys.state({0}, {0}, span(0, 1));
    EXPECT_THROW(list.put(&s), Bug);  // the sanitizer build checks that the state went back
    SymbolicStateReference* r = nullptr;
    EXPECT_THROW(list.get(&r), Bug);
    EXPECT_TRUE(list.put(nullptr));  // the flush signal means nothing to a list
    EXPECT_EQ(list.getStates(), nullptr);
    EXPECT_EQ(list.stateCount(), 0u);
}
