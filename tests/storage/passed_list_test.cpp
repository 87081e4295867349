#include "storage/passed_list.h"

#include <gtest/gtest.h>

#include <memory>

#include "pipeline/property_keys.h"
#include "runtime/errors.h"
#include "storage_fixture.h"

using namespace storage;
using namespace storage_fixture;
namespace keys = pipeline::keys;

namespace {

struct Counter : pipeline::Sink<Successor> {
    int calls = 0;
    bool put(Successor* s) override
    {
        ++calls;
        SymbolicState::recycle(s->state);
        return false;  // a passed list answers true anyway
    }
};

dbm::fed_t span(int32_t lo, int32_t hi)
{
    dbm::fed_t f(2);
    f = box(2, {{lo, hi}});
    return f;
}

struct PassedFixture {
    StorageSystem sys{1, {2}, 1, 0};
    std::shared_ptr<CSS> css = sys.makeCSS();
    Counter next;

    bool put(PassedList& list, dbm::fed_t zone, uint32_t location = 0)
    {
        Successor s;
        s.state = sys.state({location}, {0}, zone);
        return list.put(&s);
    }
    void add(PassedList& list, dbm::fed_t zone, uint32_t location = 0)
    {
        SymbolicState* s = sys.state({location}, {0}, zone);
        list.add(s);
        SymbolicState::recycle(s);
    }
    std::unique_ptr<PassedList> make(PassedList* list)
    {
        list->setProperty({keys::COLOR_STATE_SET, css});
        list->setSink(&next);
        list->start();
        return std::unique_ptr<PassedList>(list);
    }
};

}  // namespace

TEST(CSSPassedList, RemembersAddedStatesOnly)
{
    PassedFixture fx;
    auto list = fx.make(makeCSSPassedList());
    EXPECT_TRUE(fx.put(*list, span(0, 5)));
    EXPECT_TRUE(fx.put(*list, span(0, 5)));  // put remembers nothing
    fx.add(*list, span(0, 5));
    EXPECT_FALSE(fx.put(*list, span(1, 2)));
    dbm::fed_t two = span(1, 2), other = span(7, 8);
    two.appendFrom(other);
    EXPECT_TRUE(fx.put(*list, two));         // only [7,8] goes on
    EXPECT_TRUE(fx.put(*list, span(0, 5), 1));  // another discrete part
    EXPECT_EQ(fx.next.calls, 4);

    // Another list of the same set sees nothing of this one; clear forgets.
    auto second = fx.make(makeCSSPassedList());
    EXPECT_TRUE(fx.put(*second, span(1, 2)));
    list->clear();
    EXPECT_TRUE(fx.put(*list, span(1, 2)));
    EXPECT_EQ(fx.css->size(), 0u);
}

TEST(CHPassedList, KeepsOneHullPerDiscretePart)
{
    PassedFixture fx;
    auto list = fx.make(makeCHPassedList());
    fx.add(*list, span(0, 1));
    fx.add(*list, span(2, 3));
    EXPECT_EQ(fx.css->size(), 1u);
    EXPECT_FALSE(fx.put(*list, span(1, 2)));  // inside x <= 3
    EXPECT_TRUE(fx.put(*list, span(2, 6)));   // widened to the hull and passed on
    fx.add(*list, span(1, 1));                // covered: nothing stored
    EXPECT_EQ(fx.css->size(), 1u);
}

TEST(BitStatePassedList, OneBitPerZoneHash)
{
    PassedFixture fx;
    auto list = fx.make(makeBitStatePassedList());
    EXPECT_TRUE(fx.put(*list, span(0, 5)));
    EXPECT_TRUE(fx.put(*list, span(0, 5)));
    fx.add(*list, span(0, 5));
    EXPECT_FALSE(fx.put(*list, span(0, 5)));
    EXPECT_TRUE(fx.put(*list, span(0, 4)));  // a different zone (unless its bit collides)
    list->clear();
    EXPECT_TRUE(fx.put(*list, span(0, 5)));
}

TEST(BitStatePassedList, TableSizesOutsideFiveToThirtyTwoAreRefused)
{
    PassedFixture fx;
    BitStatePassedList list;
    list.setSink(&fx.next);
    EXPECT_EQ(list.getBits(), 27u);
    EXPECT_THROW(fx.put(list, span(0, 1)), Bug);  // before start: no table
    for (uint32_t bad : {0u, 4u, 33u, 36u, 0xFFFFFFFFu}) {
        EXPECT_THROW(list.setProperty({keys::PASSEDSIZE, bad}), Bug) << bad;
    }
    uint32_t five = 5;
    list.setProperty({keys::PASSEDSIZE, five});
    list.start();
    ASSERT_TRUE(list.hasTable());

    // With 32 bits in the table, two zones of one discrete part soon share a bit.
    SymbolicState* probe = fx.sys.state({0}, {0}, span(0, 0));
    const uint32_t first = list.indexOf(*probe, span(0, 0).const_dbmt());
    int32_t hi = 1;
    while (list.indexOf(*probe, span(0, hi).const_dbmt()) != first) ++hi;
    SymbolicState::recycle(probe);
    fx.add(list, span(0, 0));
    EXPECT_FALSE(fx.put(list, span(0, hi)));  // never seen, but lost to the collision

    list.setProperty({keys::PASSEDSIZE, five});  // the same size keeps the bits
    EXPECT_FALSE(fx.put(list, span(0, 0)));
    uint32_t six = 6;
    list.setProperty({keys::PASSEDSIZE, six});  // another size drops them until start
    EXPECT_FALSE(list.hasTable());
    list.start();
    EXPECT_TRUE(fx.put(list, span(0, 0)));
}
