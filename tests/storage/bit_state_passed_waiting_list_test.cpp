/*
 * Tests a list that stores a state in full only while it waits and remembers an explored one by a
 * single bit in a hash table. A put compares the arrival with the waiting states; the bit is
 * looked at only when a state is about to be handed out, so a state seen before can be queued and
 * then silently skipped. Two states that share a bit therefore hide each other, which the small
 * tables here provoke. Changing the table size drops the table until the next start.
 */
#include "storage/bit_state_passed_waiting_list.h"

#include <gtest/gtest.h>

#include <map>

#include "list_fixture.h"
#include "runtime/errors.h"

using namespace storage;
using namespace list_fixture;
namespace keys = pipeline::keys;

namespace {

CSSBitStateHashingPassedWaitingList& bitState(Lists& fx)
{
    // The cast is to a reference, so a list of another kind throws instead of giving a null
    // pointer.
    return dynamic_cast<CSSBitStateHashingPassedWaitingList&>(*fx.list);
}

void setBits(Lists& fx, uint32_t n) { fx.list->setProperty({keys::PASSEDSIZE, n}); }

/// Two values of ints[0] whose states (same zone) share a bit of a 32-bit table.
std::pair<int32_t, int32_t> collidingPair(Lists& fx, const dbm::fed_t& zone)
{
    BitStateHasher h;
    std::map<uint32_t, int32_t> seen;
    // The loop needs no limit: a table of 2^5 = 32 bits forces a repeated index within 33 values
    // at the latest.
    for (int32_t v = 0;; ++v) {
        SymbolicState* s = fx.sys.state({0}, {v, 0}, zone);
        // The index must be computed as the list does it, from the discrete part and the zone
        // together, with the same 5 as the list's size setting.
        const uint32_t b = BitStateHasher::index(h.discrete(*s), s->zone.const_dbmt(), 5);
        SymbolicState::recycle(s);
        auto [it, fresh] = seen.emplace(b, v);
        if (!fresh) return {it->second, v};
    }
}

}  // namespace

TEST(BitStatePassedWaitingList, TableSize)
{
    Lists fx(makeCSSBitStateHashingPassedWaitingList());
    auto& list = bitState(fx);
    // The size is an exponent: 27 stands for 2^27 bits, or 16 MiB.
    EXPECT_EQ(list.getBits(), 27u);
    EXPECT_TRUE(list.hasTable());
    setBits(fx, 27);  // unchanged: the table stays
    EXPECT_TRUE(list.hasTable());
    setBits(fx, 3);
    // Sizes below 5 are raised to 5, the smallest table of 32 bits.
    EXPECT_EQ(list.getBits(), 5u);
    EXPECT_FALSE(list.hasTable());
    list.start();
    EXPECT_TRUE(list.hasTable());
    uint32_t wide = 36;  // would overflow the table size
    EXPECT_THROW(list.setProperty({keys::PASSEDSIZE, wide}), Bug);
    EXPECT_EQ(list.getBits(), 5u);
}

TEST(BitStatePassedWaitingList, ExploredStatesLeaveTheStoreAndKeepABit)
{
    Lists fx(makeCSSBitStateHashingPassedWaitingList());
    auto& list = bitState(fx);
    dbm::fed_t two = span(0, 1);
    dbm::fed_t more = span(5, 6);
    two.appendFrom(more);
    EXPECT_TRUE(fx.put(two, 1));
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list.stateCount(), 0u);
    EXPECT_EQ(list.getStates(), nullptr);
    EXPECT_FALSE(fx.put(span(0, 1), 1));  // covered by a waiting state
    // The federation was split into one entry for each of its two zones, so the value 1 comes out
    // twice.
    EXPECT_EQ(fx.exploreAll(), (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(fx.css->size(), 0u);
    EXPECT_EQ(list.bitsSet(), 2u);

    // Seen before: stored and queued again, but never handed out.
    EXPECT_TRUE(fx.put(span(0, 1), 1));
    EXPECT_EQ(fx.explore(), -1);
    EXPECT_EQ(list.value(1), 1u);  // stays stored until cleared
    EXPECT_THROW(list.value(2), Bug);

    // Removed without a bit: an equal state is explored again.
    EXPECT_TRUE(fx.put(span(0, 1), 7));
    EXPECT_EQ(fx.explore(true), 7);
    // The put succeeds because the removal also took the state out of the store, where it would
    // have covered this one.
    EXPECT_TRUE(fx.put(span(0, 1), 7));
    EXPECT_EQ(fx.explore(), 7);
    list.clear();
    EXPECT_EQ(list.bitsSet(), 0u);
    EXPECT_EQ(list.size(), 0u);
}

TEST(BitStatePassedWaitingList, ATinyTableLosesStatesThatCollide)
{
    // The size is set in the fixture's set-up function, as a later change would leave the list
    // without a table.
    Lists fx(makeCSSBitStateHashingPassedWaitingList(), WaitingOrder::queue, [](Lists& f) { setBits(f, 5); });
    const auto [a, b] = collidingPair(fx, span(0, 3));
    EXPECT_TRUE(fx.put(span(0, 3), a));
    EXPECT_EQ(fx.explore(), a);
    EXPECT_TRUE(fx.put(span(0, 3), b));
    EXPECT_EQ(fx.explore(), -1);  // b was never explored

    // Many distinct states: with 32 bits, at most 32 are explored.
    for (int32_t v = 100; v < 200; ++v) fx.put(span(0, 3), v);
    // Each state handed out must find its bit clear and then sets it, so the number of bits limits
    // the number of explored states.
    EXPECT_LE(fx.exploreAll().size(), 32u);
}

TEST(BitStatePassedWaitingList, PruningAndStoreMarks)
{
    Lists fx(makeCSSBitStateHashingPassedWaitingList(), WaitingOrder::stack, [](Lists& f) {
        // The plus sign turns the lambda into a plain function pointer.
        f.list->setProperty({keys::PRUNING, +[](const SymbolicState* s) { return s->ints[0]; }});
    });
    int32_t ten = 10;
    fx.list->setProperty({keys::MINCOST, ten});
    // A cost equal to the bound is already pruned; 9 is the largest that passes a bound of 10.
    EXPECT_FALSE(fx.put(span(0, 1), 10));
    EXPECT_TRUE(fx.put(span(0, 1), 9, 0, 0, 0));
    SymbolicStateReference* r = nullptr;
    ASSERT_TRUE(fx.list->get(&r));
    SymbolicState* t = SymbolicState::create(fx.sys.system.get());
    r->getState(*t);
    EXPECT_EQ(t->userTag, 0);
    EXPECT_EQ(t->storeIndex, -1);
    SymbolicState::recycle(t);
    r->update(false);
    fx.list->clear();  // resets the bound
    EXPECT_TRUE(fx.put(span(0, 1), 50));
}
