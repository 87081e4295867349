#include "storage/discrete_storage.h"

#include <gtest/gtest.h>

#include <vector>

#include "storage/simple_int_storage.h"
#include "runtime/errors.h"

#include "row_name.h"

using namespace storage;

namespace {

DiscreteLayout layoutOf(std::vector<uint32_t> locations, uint32_t ints, uint32_t metas)
{
    DiscreteLayout l;
    l.locationCounts = std::move(locations);
    l.integerCount = ints;
    l.metaCount = metas;
    return l;
}

class DiscreteKinds : public testing::TestWithParam<int32_t> {
protected:
    std::shared_ptr<DiscreteStorage> make(const DiscreteLayout& l) { return makeDiscreteStorage(l, GetParam()); }
};

}  // namespace

TEST_P(DiscreteKinds, EmptyPartsAreHandleZero)
{
    auto s = make(layoutOf({}, 0, 0));
    EXPECT_EQ(s->storeLocations(nullptr, 1, false).handle, 0u);
    EXPECT_TRUE(s->storeLocations(nullptr, 1, false).found);
    EXPECT_TRUE(s->storeVariables(nullptr, 1, false).found);
    EXPECT_TRUE(s->storeMetaVariables(nullptr, 1, false).found);
    EXPECT_TRUE(s->equalLocations(nullptr, 0));
    EXPECT_TRUE(s->equalVariables(nullptr, 0));
    s->loadLocations(nullptr, 0);
    s->releaseLocations(0);
    EXPECT_EQ(s->entryCount(), 0u);

    auto t = make(layoutOf({3}, 1, 0));
    const uint32_t loc[] = {2};
    const int32_t var[] = {4};
    EXPECT_FALSE(t->equalLocations(loc, 0));
    EXPECT_FALSE(t->equalVariables(var, 0));
    uint32_t out[] = {7};
    t->loadLocations(out, 0);
    EXPECT_EQ(out[0], 7u);
}

TEST_P(DiscreteKinds, StoresInternLoadAndRelease)
{
    // Wide enough that no location vector is its own handle.
    auto s = make(layoutOf({1u << 20, 1u << 20, 7}, 3, 3));
    const uint32_t a[] = {3, 1, 6}, b[] = {0, 0, 5};
    StoreResult r1 = s->storeLocations(a, 10, false);
    StoreResult r2 = s->storeLocations(b, 11, false);
    EXPECT_EQ(r1.handle, 1u);
    EXPECT_FALSE(r1.found);
    EXPECT_EQ(r2.handle, 2u);
    StoreResult again = s->storeLocations(a, 10, false);
    EXPECT_EQ(again.handle, 1u);
    EXPECT_TRUE(again.found);
    auto* impl = dynamic_cast<SimpleIntStorage<AlignedEncoder>*>(s.get());
    auto* copy = dynamic_cast<SimpleIntStorage<CopyEncoder>*>(s.get());
    auto refs = [&](DiscreteHandle h) { return impl ? impl->referenceCount(h) : copy->referenceCount(h); };
    EXPECT_EQ(refs(1), 2u);
    EXPECT_FALSE(s->isUniqueLocations(1));
    EXPECT_TRUE(s->isUniqueLocations(2));

    uint32_t out[3];
    s->loadLocations(out, 1);
    EXPECT_TRUE(std::equal(out, out + 3, a));
    EXPECT_TRUE(s->equalLocations(a, 1));
    EXPECT_FALSE(s->equalLocations(b, 1));

    // Equal parts under different hashes are different entries; different
    // parts under one hash share a chain and stay apart.
    EXPECT_NE(s->storeLocations(a, 99, false).handle, 1u);
    const uint32_t c[] = {1, 1, 1};
    StoreResult rc = s->storeLocations(c, 10, false);
    EXPECT_FALSE(rc.found);
    EXPECT_EQ(s->storeLocations(a, 10, true).handle, 1u);
    EXPECT_EQ(s->storeLocations(c, 10, true).handle, rc.handle);

    // Integer and meta variables with the same bytes and hash share one entry.
    const int32_t v[] = {1, -7, 300};
    StoreResult iv = s->storeVariables(v, 5, false);
    StoreResult mv = s->storeMetaVariables(v, 5, false);
    EXPECT_EQ(iv.handle, mv.handle);
    EXPECT_TRUE(mv.found);
    s->releaseMetaVariables(mv.handle);
    int32_t vout[3] = {};
    s->loadVariables(vout, iv.handle);
    EXPECT_TRUE(std::equal(vout, vout + 3, v));
    s->loadMetaVariables(vout, iv.handle);
    EXPECT_TRUE(s->equalVariables(v, iv.handle));
    EXPECT_TRUE(s->isUniqueVariables(iv.handle));
    EXPECT_TRUE(s->isUniqueMetaVariables(iv.handle));
    EXPECT_EQ(s->addVariablesReference(iv.handle), iv.handle);
    EXPECT_EQ(refs(iv.handle), 2u);

    // A release of the wrong map, or of a dead handle, is an internal error.
    s->releaseVariables(iv.handle);
    EXPECT_THROW(s->releaseLocations(iv.handle), Bug);
    EXPECT_THROW(s->releaseLocations(1000), Bug);
}

TEST_P(DiscreteKinds, FreedHandlesAreReusedAndTheLastReleaseClears)
{
    // Values too large to be their own handles.
    constexpr int32_t base = 1 << 30;
    auto s = make(layoutOf({}, 1, 0));
    std::vector<DiscreteHandle> handles;
    for (int32_t k = 0; k < 8; ++k) {
        const int32_t value = base + k;
        handles.push_back(s->storeVariables(&value, static_cast<uint32_t>(k), false).handle);
    }
    EXPECT_EQ(handles.back(), 8u);
    s->releaseVariables(5);
    const int32_t fresh = base + 100;
    EXPECT_EQ(s->storeVariables(&fresh, 100, false).handle, 5u);
    EXPECT_THROW(s->releaseVariables(9), Bug);

    // A lookup-only store of an unseen part changes nothing.
    const int32_t unseen = base + 55;
    StoreResult look = s->storeVariables(&unseen, 55, true);
    EXPECT_FALSE(look.found);
    EXPECT_EQ(s->entryCount(), 8u);
    look = s->storeVariables(&unseen, 3, true);  // known hash, other content
    EXPECT_FALSE(look.found);
    EXPECT_EQ(look.handle, 0u);

    // Freed handles come back most recently freed first; lookups leave
    // nothing behind, so the last release clears and numbering restarts.
    for (DiscreteHandle h = 1; h <= 7; ++h) s->releaseVariables(h);
    EXPECT_EQ(s->entryCount(), 1u);
    EXPECT_EQ(s->storeVariables(&fresh, 100, false).handle, 7u);
    s->releaseVariables(7);
    s->releaseVariables(8);
    EXPECT_EQ(s->entryCount(), 0u);
    EXPECT_EQ(s->storeVariables(&fresh, 100, false).handle, 1u);

    auto t = make(layoutOf({}, 1, 0));
    const int32_t one = base + 1, two = base + 2;
    t->storeVariables(&one, 1, false);
    t->storeVariables(&two, 2, false);
    t->releaseVariables(1);
    t->releaseVariables(2);
    EXPECT_EQ(t->storeVariables(&two, 2, false).handle, 1u);  // cleared: numbering restarts
}

TEST_P(DiscreteKinds, PartsOfEightBytesStayInline)
{
    auto s = make(layoutOf({}, 2, 3));
    const int32_t two[] = {1000000, -1000000}, three[] = {1000000, -1000000, 77777};
    const DiscreteHandle h2 = s->storeVariables(two, 1, false).handle;
    const DiscreteHandle h3 = s->storeMetaVariables(three, 2, false).handle;
    auto inlined = [&](DiscreteHandle h) {
        if (auto* a = dynamic_cast<SimpleIntStorage<AlignedEncoder>*>(s.get())) return a->isInline(h);
        return dynamic_cast<SimpleIntStorage<CopyEncoder>*>(s.get())->isInline(h);
    };
    EXPECT_TRUE(inlined(h2));
    EXPECT_FALSE(inlined(h3));
    int32_t out[3] = {};
    s->loadMetaVariables(out, h3);
    EXPECT_TRUE(std::equal(out, out + 3, three));
    s->releaseMetaVariables(h3);
    const int32_t other[] = {1000001, -1000000, 77777};  // reuses the released buffer
    const DiscreteHandle h4 = s->storeMetaVariables(other, 3, false).handle;
    s->loadMetaVariables(out, h4);
    EXPECT_TRUE(std::equal(out, out + 3, other));
}

TEST_P(DiscreteKinds, HeapPartsSurviveAClearAndRefill)
{
    // Fresh entries start from nothing and a clear frees only handed-out
    // ones: long parts stored, all released, stored again, read back right.
    auto s = make(layoutOf({}, 0, 3));
    for (int32_t round = 0; round < 2; ++round) {
        std::vector<DiscreteHandle> handles;
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t part[] = {1000000 + k + round, -1000000, 77777 * round};
            handles.push_back(s->storeMetaVariables(part, static_cast<uint32_t>(k), false).handle);
        }
        EXPECT_EQ(handles.front(), 1u);
        for (int32_t k = 0; k < 4; ++k) {
            int32_t out[3] = {};
            s->loadMetaVariables(out, handles[static_cast<size_t>(k)]);
            EXPECT_EQ(out[0], 1000000 + k + round);
            EXPECT_EQ(out[2], 77777 * round);
        }
        for (DiscreteHandle h : handles) s->releaseMetaVariables(h);
        EXPECT_EQ(s->entryCount(), 0u);
    }
}

TEST_P(DiscreteKinds, SmallPartsAreTheirOwnHandles)
{
    auto s = make(layoutOf({4}, 1, 0));
    const uint32_t a[] = {3}, b[] = {1};
    const StoreResult first = s->storeLocations(a, 1, false);
    EXPECT_TRUE(first.found);
    EXPECT_EQ(s->storeLocations(a, 2, true).handle, first.handle) << "the handle depends on the part only";
    EXPECT_NE(s->storeLocations(b, 1, false).handle, first.handle);
    EXPECT_EQ(s->entryCount(), 0u);
    EXPECT_EQ(s->addLocationsReference(first.handle), first.handle);
    s->releaseLocations(first.handle);
    s->releaseLocations(first.handle);
    uint32_t out[1] = {};
    s->loadLocations(out, first.handle);
    EXPECT_EQ(out[0], a[0]);
    EXPECT_TRUE(s->equalLocations(a, first.handle));
    EXPECT_FALSE(s->equalLocations(b, first.handle));
    EXPECT_FALSE(s->isUniqueLocations(first.handle));

    // Values at the edge of what fits: the largest own handle, and the
    // smallest part that is interned (and compares unequal to the other).
    const int32_t fits = (1 << 29) - 1, interned = 1 << 29;
    const StoreResult own = s->storeVariables(&fits, 3, false);
    const StoreResult kept = s->storeVariables(&interned, 3, false);
    EXPECT_EQ(s->entryCount(), 1u);
    int32_t value = 0;
    s->loadVariables(&value, own.handle);
    EXPECT_EQ(value, fits);
    s->loadVariables(&value, kept.handle);
    EXPECT_EQ(value, interned);
    EXPECT_FALSE(s->equalVariables(&interned, own.handle));
    EXPECT_FALSE(s->equalVariables(&fits, kept.handle));
    const int32_t negative = -1;
    const DiscreteHandle minus = s->storeVariables(&negative, 4, false).handle;
    s->loadVariables(&value, minus);
    EXPECT_EQ(value, -1);
}

INSTANTIATE_TEST_SUITE_P(BothEncoders, DiscreteKinds, testing::Values(0, 1),
                         velmor::test::RowNameBy{discreteStorageName});

TEST(DiscreteStorage, KindsAndNames)
{
    const DiscreteLayout l = layoutOf({2}, 1, 0);
    EXPECT_NE(dynamic_cast<SimpleIntStorage<CopyEncoder>*>(makeDiscreteStorage(l, 0).get()), nullptr);
    EXPECT_NE(dynamic_cast<SimpleIntStorage<AlignedEncoder>*>(makeDiscreteStorage(l, 1).get()), nullptr);
    EXPECT_NE(dynamic_cast<SimpleIntStorage<AlignedEncoder>*>(makeDiscreteStorage(l, 2).get()), nullptr);
    EXPECT_STREQ(discreteStorageName(0), "HashMap + Copy integers");
    EXPECT_STREQ(discreteStorageName(1), "HashMap + Compress integers");
    EXPECT_STREQ(discreteStorageName(-3), "HashMap + Compress integers");
}

TEST(DiscreteStorage, The120001stEntryOpensASecondBlock)
{
    auto s = std::make_shared<SimpleIntStorage<CopyEncoder>>(layoutOf({}, 1, 0));
    for (int32_t k = 0; k < 120000; ++k) {
        const int32_t value = k | 1 << 30;  // not its own handle
        s->storeVariables(&value, static_cast<uint32_t>(k * 2654435761u), false);
    }
    EXPECT_EQ(s->blockCount(), 1u);
    const int32_t last = -1;
    EXPECT_EQ(s->storeVariables(&last, 7, false).handle, 120001u);
    EXPECT_EQ(s->blockCount(), 2u);
    int32_t out = 0;
    s->loadVariables(&out, 120001);
    EXPECT_EQ(out, -1);
    s->loadVariables(&out, 120000);
    EXPECT_EQ(out, 119999 | 1 << 30);
}
