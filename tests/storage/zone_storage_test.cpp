/*
 * Checks the storage that packs zones into compact handles and shares equal ones, for each kind of
 * encoding and for a kind number that is not listed. Tests build small matrices, store them under
 * a hash given by the caller, and compare loads, relations and unions through the handle with the
 * same operations on the plain matrices. Many of them clear the cache of unpacked zones at chosen
 * points, because results must not depend on what it holds. Every successful store adds a
 * reference, and a zone leaves the storage when its last one is released, unless its count has
 * saturated. Further tests cover saturation, table growth and misuse.
 */
#include "storage/zone_storage.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <random>
#include <vector>

#include "storage/dbm_storage.h"
#include "zones/dbm_raw.h"
#include "runtime/errors.h"
#include "zones/exceptions.h"

#include "row_name.h"

using storage::DBMStorage;
using storage::ZoneHandle;
using storage::ZoneStorageKind;

namespace {

// Hashes the whole raw matrix and folds 64 bits into 32, so equal matrices get equal hashes as the
// sharing of handles needs. An empty zone gets a value made from its dimension alone: dimension 3
// gives 7.
uint32_t hashOf(const dbm::dbm_t& z)
{
    const uint32_t dim = z.getDimension();
    if (z.isEmpty()) return dim << 1 | 1;
    const uint64_t h = XXH3_64bits_withSeed(z(), sizeof(int32_t) * dim * dim, 0);
    return static_cast<uint32_t>(h ^ (h >> 32));
}

/// x1 <= a, x2 <= b, x1 - x2 <= c over dimension 3 (or dimension dim with the
/// rest free).
dbm::dbm_t zone(int32_t a, int32_t b, int32_t c = 1000, uint32_t dim = 3)
{
    dbm::dbm_t z(dim);
    z.setInit();
    z.constrain(1, 0, dbm::dbm_bound(a, false));
    // With dimension 2 only a has an effect: b and c are ignored, so zone(c, 0, 1000, 2) is just
    // x1 <= c.
    if (dim > 2) z.constrain(2, 0, dbm::dbm_bound(b, false));
    if (dim > 2) z.constrain(1, 2, dbm::dbm_bound(c, false));
    return z;
}

std::shared_ptr<storage::ZoneStorage> make(storage::ZoneStorageKind kind)
{
    // Each storage gets its own allocator, so tests share neither memory nor handles.
    return storage::makeZoneStorage(std::make_shared<base::DataAllocator>(), 0, kind);
}

class ZoneStorageKinds : public testing::TestWithParam<storage::ZoneStorageKind> {};

/// A number outside the list of kinds.
constexpr auto unlisted = static_cast<storage::ZoneStorageKind>(7);

}  // namespace

TEST_P(ZoneStorageKinds, DimensionOneIsTheNullHandle)
{
    auto s = make(GetParam());
    dbm::dbm_t one(1);
    one.setInit();
    // A zone over the reference clock alone carries no information, so no entry is made for it and
    // null stands for it everywhere.
    EXPECT_EQ(s->store(one, hashOf(one)), nullptr);
    dbm::dbm_t loaded = zone(3, 4);
    EXPECT_EQ(s->load(loaded, nullptr), 1u);
    // Loading replaces the old dimension 3 matrix, so the target need not have the right size
    // beforehand.
    ASSERT_EQ(loaded.getDimension(), 1u);
    EXPECT_EQ(loaded(0, 0), 1);  // <= 0
    EXPECT_EQ(s->dimension(nullptr), 1u);
    s->release(nullptr);
    EXPECT_EQ(s->size(), 0u);

    ZoneHandle x = s->store(zone(1, 2), 7);
    // Against null, a zone of dimension 3 is still called equal and no dimension error is raised.
    // Between two handles, null relates as the smaller one.
    EXPECT_EQ(s->relation(zone(5, 5), nullptr), dbm::dbm_EQUAL);
    EXPECT_EQ(s->relation(nullptr, nullptr), dbm::dbm_EQUAL);
    EXPECT_EQ(s->relation(nullptr, x), dbm::dbm_SUBSET);
    EXPECT_EQ(s->relation(x, nullptr), dbm::dbm_SUPERSET);
    s->release(x);
}

TEST_P(ZoneStorageKinds, EqualZonesShareOneHandleUntilTheLastRelease)
{
    auto s = make(GetParam());
    const dbm::dbm_t z = zone(3, 5, 1);
    ZoneHandle a = s->store(z, hashOf(z));
    dbm::dbm_t copy = zone(3, 5, 1);
    ZoneHandle b = s->store(copy, hashOf(copy));
    EXPECT_EQ(a, b);
    // One entry with two references: the second store returned the existing handle and only raised
    // its count.
    EXPECT_EQ(DBMStorage::referenceCount(a), 2u);
    EXPECT_EQ(s->size(), 1u);
    EXPECT_EQ(s->dimension(a), 3u);

    // The first release must leave the zone loadable; only the second one below removes it.
    s->release(a);
    dbm::dbm_t loaded(3);
    EXPECT_EQ(s->load(loaded, a), 3u);
    EXPECT_TRUE(loaded == z);
    // A count of 1 shows that the caller does not share the loaded matrix with the cache, so
    // writing to it cannot change what later loads return.
    EXPECT_EQ(loaded.getReferenceCount(), 1u);  // private and writable
    s->release(a);
    EXPECT_EQ(s->size(), 0u);

    // Equal contents under different hashes are different entries.
    ZoneHandle c = s->store(z, 1);
    ZoneHandle d = s->store(z, 2);
    EXPECT_NE(c, d);
    s->release(c);
    s->release(d);
}

TEST_P(ZoneStorageKinds, RelationsAreTheSameWhateverTheCacheHolds)
{
    auto s = make(GetParam());
    auto* impl = dynamic_cast<DBMStorage*>(s.get());
    ASSERT_NE(impl, nullptr);
    // big contains small. other reaches x1 = 20, which big lacks, but stops at x2 = 1, so it
    // neither contains nor is contained in the other two.
    const dbm::dbm_t big = zone(10, 10), small = zone(3, 4, 0), other = zone(20, 1);
    ZoneHandle hb = s->store(big, hashOf(big));
    ZoneHandle hs = s->store(small, hashOf(small));
    ZoneHandle ho = s->store(other, hashOf(other));

    struct Row {
        ZoneHandle a, b;
        dbm::relation_t expected;
    };
    const Row rows[] = {{hb, hs, dbm::dbm_SUPERSET},
                        {hs, hb, dbm::dbm_SUBSET},
                        {hb, hb, dbm::dbm_EQUAL},
                        {hb, ho, dbm::dbm_DIFFERENT},
                        {ho, hs, dbm::dbm_DIFFERENT}};
    // The two bits of mode choose which operands are unpacked beforehand: 0 none, 1 only a, 2 only
    // b, 3 both.
    for (int mode = 0; mode < 4; ++mode) {
        for (const Row& r : rows) {
            // Cleared for every row, since the loads and relations of the row before may have left
            // zones in the cache.
            impl->clearCache();
            dbm::dbm_t scratch(3);
            if (mode & 1) s->load(scratch, r.a);  // a cached
            if (mode & 2) s->load(scratch, r.b);  // b cached
            EXPECT_EQ(s->relation(r.a, r.b), r.expected) << "mode " << mode;
        }
    }
    // The first pass runs on whatever earlier calls cached, the second clears before each call so
    // that the stored form has to serve.
    for (bool cached : {true, false}) {
        if (!cached) impl->clearCache();
        EXPECT_EQ(s->relation(big, hs), dbm::dbm_SUPERSET);
        if (!cached) impl->clearCache();
        EXPECT_EQ(s->relation(small, hb), dbm::dbm_SUBSET);
        if (!cached) impl->clearCache();
        EXPECT_EQ(s->relation(small, hs), dbm::dbm_EQUAL);
        if (!cached) impl->clearCache();
        EXPECT_EQ(s->relation(other, hs), dbm::dbm_DIFFERENT);
        // A raw matrix relates as its zone does.
        for (const dbm::dbm_t* z : {&big, &small, &other}) {
            if (!cached) impl->clearCache();
            EXPECT_EQ(s->relation((*z)(), 3, hs), z->relation(small));
        }
    }
    // A zone about to be stored relates the same way, and whatever its test
    // leaves in the cache (it may not unpack the stored zone) is that zone.
    for (const dbm::dbm_t* z : {&big, &small, &other}) {
        impl->clearCache();
        EXPECT_EQ(s->relationBeforeStore(*z, hs), z->relation(small));
        dbm::dbm_t loaded(3);
        s->load(loaded, hs);
        EXPECT_TRUE(loaded == small);
    }
    s->release(hb);
    s->release(hs);
    s->release(ho);
}

TEST_P(ZoneStorageKinds, ConvexUnionWidensTheZone)
{
    auto s = make(GetParam());
    auto* impl = dynamic_cast<DBMStorage*>(s.get());
    const dbm::dbm_t a = zone(3, 10, 1), b = zone(10, 3, 1000);
    ZoneHandle hb = s->store(b, hashOf(b));
    dbm::dbm_t expected = a;
    // The plain matrix union is the reference. Here x1 <= 3 widens to 10, x2 stays at 10, and x1 -
    // x2 <= 1 widens to 10.
    expected += b;
    for (bool cached : {true, false}) {
        if (!cached) impl->clearCache();
        // z starts by sharing its body with a, so the union has to detach it before writing; the
        // check on a below would notice a write into the shared body.
        dbm::dbm_t z = a;
        s->convexUnion(z, hb);
        EXPECT_TRUE(z == expected);
        EXPECT_TRUE(a == zone(3, 10, 1));  // the shared body was not written
    }
    dbm::dbm_t empty(3);
    // A union with an empty zone gives the stored zone itself, and a union with null below changes
    // nothing.
    s->convexUnion(empty, hb);
    EXPECT_TRUE(empty == b);
    dbm::dbm_t untouched = a;
    s->convexUnion(untouched, nullptr);
    EXPECT_TRUE(untouched == a);
    s->release(hb);
}

TEST_P(ZoneStorageKinds, RandomZonesRoundTripAndRelateLikeTheMatrices)
{
    auto s = make(GetParam());
    auto* impl = dynamic_cast<DBMStorage*>(s.get());
    // The kind is part of the seed, so each encoding meets its own sequence of zones, the same in
    // every run.
    std::mt19937 rng(static_cast<uint32_t>(GetParam()) + 11);
    std::uniform_int_distribution<int> bound(-2, 40000);  // beyond 16 bits sometimes
    std::vector<dbm::dbm_t> zones;
    std::vector<ZoneHandle> handles;
    for (int k = 0; k < 200; ++k) {
        dbm::dbm_t z(5);
        z.setInit();
        for (int c = 0; c < 6; ++c) {
            const uint32_t i = rng() % 5, j = rng() % 5;
            if (i == j) continue;
            // Even k keep the constants below 30 and odd k let them reach 39999. A raw bound is
            // about twice its constant, so constants from 16384 upward no longer fit 16 bits.
            int v = bound(rng) % (k % 2 ? 40000 : 30);
            // Row 0 holds lower bounds, which are kept between -19 and 0. A constraint that
            // empties the zone ends the loop, and the zone is skipped below because an empty one
            // cannot be stored.
            if (!z.constrain(i, j, dbm::dbm_bound(i == 0 ? -std::abs(v) % 20 : std::abs(v), rng() % 2))) break;
        }
        if (z.isEmpty()) continue;
        zones.push_back(z);
        handles.push_back(s->store(z, hashOf(z)));
    }
    for (size_t k = 0; k < zones.size(); ++k) {
        // Clearing on every third k here and every second k below mixes warm and cold cache for
        // both the load and the relation.
        if (k % 3 == 0) impl->clearCache();
        dbm::dbm_t loaded(5);
        s->load(loaded, handles[k]);
        EXPECT_TRUE(loaded == zones[k]);
        // Pairs each zone with another one further along; k = 0 meets itself and so covers the
        // equal case.
        const size_t other = (k * 7) % zones.size();
        if (k % 2 == 0) impl->clearCache();
        EXPECT_EQ(s->relation(zones[k], handles[other]), zones[k].relation(zones[other]));
    }
    // Repeated zones appear in the list once per store, so one release for each entry returns
    // exactly the references taken.
    for (ZoneHandle h : handles) s->release(h);
    EXPECT_EQ(s->size(), 0u);
}

TEST_P(ZoneStorageKinds, StoresShareExactlyTheEqualZonesWhateverTheCacheHolds)
{
    // Generated zones, stored under their own hash or under one of three
    // shared hashes (so that different zones meet in one chain with one tag),
    // with the cache cleared before some stores: a store must give the
    // handle of the equal zone stored under the same hash, and a new handle
    // otherwise. The plain oracle keeps every (zone, hash) stored so far.
    auto s = make(GetParam());
    auto* impl = dynamic_cast<DBMStorage*>(s.get());
    std::mt19937 rng(static_cast<uint32_t>(GetParam()) + 29);
    struct Stored {
        dbm::dbm_t zone;
        uint32_t hash;
        ZoneHandle handle;
        // How often this pair was stored, which is both the count expected from the storage and
        // the number of releases owed at the end.
        uint32_t references;
    };
    std::vector<Stored> oracle;
    int shared = 0, uncached = 0;
    for (int k = 0; k < 600; ++k) {
        const uint32_t dim = 2 + rng() % 4;
        dbm::dbm_t z(dim);
        z.setInit();
        // Few constraints with small constants, so that equal zones recur.
        for (int c = 0; c < 3; ++c) {
            const uint32_t i = rng() % dim, j = rng() % dim;
            if (i == j) continue;
            // Gives 0 to 3 for ordinary bounds and -3 to 0 for row 0. So few values over 2 to 5
            // dimensions make equal zones common.
            const int32_t v = static_cast<int32_t>(rng() % 4) - (i == 0 ? 3 : 0);
            if (!z.constrain(i, j, dbm::dbm_bound(i == 0 ? std::min(v, 0) : v, rng() % 2 == 0))) break;
        }
        if (z.isEmpty()) continue;
        // About half the stores use one of three fixed hashes. Different zones then collide on the
        // full hash, and only comparing their contents can tell them apart.
        const uint32_t hash = rng() % 2 == 0 ? hashOf(z) : 0x5A5A0000u + rng() % 3;
        const bool clear = rng() % 2 == 0;
        if (clear) impl->clearCache();
        const ZoneHandle h = s->store(z, hash);
        Stored* same = nullptr;
        for (Stored& o : oracle) {
            // Both parts must match: the same zone under its own hash and under a shared one
            // counts as two entries.
            if (o.hash == hash && o.zone == z) same = &o;
        }
        if (same != nullptr) {
            ASSERT_EQ(h, same->handle) << "store " << k;
            ++same->references;
            ++shared;
            uncached += clear ? 1 : 0;
        } else {
            // Nothing is released during this loop, so every handle stays live and a new entry
            // must differ from all earlier ones.
            for (const Stored& o : oracle) ASSERT_NE(h, o.handle) << "store " << k;
            oracle.push_back({z, hash, h, 1});
        }
        ASSERT_EQ(DBMStorage::referenceCount(h), same != nullptr ? same->references : 1u);
    }
    EXPECT_EQ(s->size(), oracle.size());
    // The generator must reach repeated zones, also with a cold cache.
    EXPECT_GT(shared, 50);
    EXPECT_GT(uncached, 20);
    for (const Stored& o : oracle) {
        impl->clearCache();
        // Starts with dimension 1 on purpose, as the stored zones have 2 to 5 and the load must
        // resize the target.
        dbm::dbm_t loaded(1);
        s->load(loaded, o.handle);
        EXPECT_TRUE(loaded == o.zone);
        for (uint32_t r = 0; r < o.references; ++r) s->release(o.handle);
    }
    EXPECT_EQ(s->size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, ZoneStorageKinds,
                         testing::Values(ZoneStorageKind::copy, ZoneStorageKind::copy16, ZoneStorageKind::minimalGraph,
                                         ZoneStorageKind::minimalGraph16, unlisted),
                         velmor::test::RowNameBy{storage::zoneStorageName});

TEST(ZoneStorage, KindNamesAndFallback)
{
    EXPECT_STREQ(storage::zoneStorageName(ZoneStorageKind::copy), "DBM copy without diagonal");
    EXPECT_STREQ(storage::zoneStorageName(ZoneStorageKind::copy16), "DBM copy on int16 without diagonal");
    EXPECT_STREQ(storage::zoneStorageName(ZoneStorageKind::minimalGraph), "DBM minimal graph reduction");
    EXPECT_STREQ(storage::zoneStorageName(ZoneStorageKind::minimalGraph16), "DBM minimal graph reduction on int16");
    EXPECT_STREQ(storage::zoneStorageName(unlisted), "Unsupported ZoneStorage chosen");

    // An unlisted kind encodes like copy16: 16-bit values when they fit, infinity alone never forces 32.
    auto s1 = make(ZoneStorageKind::copy16), s7 = make(unlisted), s0 = make(ZoneStorageKind::copy);
    // The raw form of 200 is 401 and fits 16 bits. That of 20000 is 40001, above 32767, so this
    // zone needs 32-bit values.
    const dbm::dbm_t small = zone(100, 200), huge = zone(100, 20000);
    for (const dbm::dbm_t* z : {&small, &huge}) {
        ZoneHandle a = s1->store(*z, 1), b = s7->store(*z, 1), c = s0->store(*z, 1);
        EXPECT_EQ(a[0], b[0]);
        // This bit of the first word is set when the values are stored on 16 bits: copy16 sets it
        // only for the small zone, and copy never does.
        EXPECT_EQ(a[0] & 0x10000u, z == &small ? 0x10000u : 0u);
        EXPECT_EQ(c[0] & 0x10000u, 0u);
    }
}

TEST(ZoneStorage, CountSaturatesAt0xFFFF)
{
    auto s = make(ZoneStorageKind::minimalGraph16);
    const dbm::dbm_t z = zone(2, 2);
    ZoneHandle h = nullptr;
    // Each round stores the same zone under the same hash, so h stays one handle and its count
    // climbs to the limit.
    for (int k = 0; k < 0xFFFF; ++k) h = s->store(z, 5);
    EXPECT_EQ(DBMStorage::referenceCount(h), 0xFFFFu);
    // One store past the limit must not wrap the count to 0, which would make a zone in use look
    // free.
    s->store(z, 5);
    // There are 131072 releases against 65536 stores, yet the zone stays: once saturated, the true
    // count is unknown, so releases no longer remove it.
    for (int k = 0; k < 0x20000; ++k) s->release(h);
    EXPECT_EQ(s->size(), 1u);
    dbm::dbm_t loaded(3);
    s->load(loaded, h);
    EXPECT_TRUE(loaded == z);
}

TEST(ZoneStorage, TableDoublesWhenThe65536thZoneArrives)
{
    auto s = make(ZoneStorageKind::copy);
    auto* impl = dynamic_cast<DBMStorage*>(s.get());
    // The bounds 0 to 65534 give 65535 different zones, one short of the bucket count, so the
    // table has not grown yet.
    for (int c = 0; c < 65535; ++c) {
        dbm::dbm_t z = zone(c, 0, 1000, 2);
        s->store(z, hashOf(z));
    }
    EXPECT_EQ(impl->bucketCount(), 65536u);
    // 70000 lies outside the range used above, so this is a new zone and its arrival triggers the
    // growth.
    dbm::dbm_t z = zone(70000, 0, 1000, 2);
    ZoneHandle last = s->store(z, hashOf(z));
    EXPECT_EQ(impl->bucketCount(), 131072u);
    // Every zone is still found after the move.
    for (int c = 0; c < 65535; c += 4097) {
        dbm::dbm_t again = zone(c, 0, 1000, 2);
        ZoneHandle h = s->store(again, hashOf(again));
        // A count of 2 proves that the moved entry was found; a lost one would have been stored
        // anew with a count of 1.
        EXPECT_EQ(DBMStorage::referenceCount(h), 2u);
    }
    EXPECT_EQ(DBMStorage::referenceCount(last), 1u);
}

TEST(ZoneStorage, ZonesStayFoundOnceTheBucketsFillHugePages)
{
    // 2^18 buckets of 8 bytes are the first array of 2 MiB: it and the
    // doubled one come aligned from the huge-page path.
    auto s = make(ZoneStorageKind::copy);
    auto* impl = dynamic_cast<DBMStorage*>(s.get());
    // The table doubles when the number of zones reaches the number of buckets. Zone 2^19
    // therefore brings it to 2^20, and the one extra zone is stored after that move.
    constexpr int zones = (1 << 19) + 1;
    std::vector<ZoneHandle> handles;
    handles.reserve(zones);
    for (int c = 0; c < zones; ++c) {
        dbm::dbm_t z = zone(c, 0, 1 << 21, 2);
        handles.push_back(s->store(z, hashOf(z)));
    }
    EXPECT_EQ(impl->bucketCount(), uint64_t{1} << 20);
    for (int c = 0; c < zones; c += 7919) {
        dbm::dbm_t again = zone(c, 0, 1 << 21, 2);
        EXPECT_EQ(s->store(again, hashOf(again)), handles[static_cast<size_t>(c)]);
        EXPECT_EQ(DBMStorage::referenceCount(handles[static_cast<size_t>(c)]), 2u);
    }
    for (ZoneHandle h : handles) s->release(h);
    // Zones at multiples of 7919 were stored twice, so one release each leaves them in place. That
    // is 524289 / 7919 rounded up, or 67 zones.
    EXPECT_EQ(s->size(), static_cast<uint64_t>((zones + 7918) / 7919));
}

TEST(ZoneStorage, MisuseRaisesAnInternalError)
{
    auto s = make(ZoneStorageKind::minimalGraph16);
    const dbm::dbm_t z = zone(2, 2);
    ZoneHandle h = s->store(z, 1);
    // Dimension 4 against a stored zone of dimension 3 is refused, for a zone and for a raw matrix
    // alike.
    EXPECT_THROW(s->relation(zone(1, 1, 1, 4), h), Bug);
    EXPECT_THROW(s->relation(zone(1, 1, 1, 4)(), 4, h), Bug);
    dbm::dbm_t wrong = zone(1, 1, 1, 4);
    EXPECT_THROW(s->convexUnion(wrong, h), Bug);
    // A matrix that never had setInit is empty, and the storage has no encoding for an empty zone.
    EXPECT_THROW(s->store(dbm::dbm_t(3), 1), Bug);

    // A corrupt stored zone: an unreadable header type.
    uint32_t corrupt[] = {3u | (2u << 16), 0, 0, 0, 0, 0, 0, 0};
    auto* impl = dynamic_cast<DBMStorage*>(s.get());
    // With an empty cache the calls below have to decode the given words.
    impl->clearCache();
    dbm::dbm_t out(3);
    EXPECT_THROW(s->load(out, corrupt), InternalError);
    EXPECT_THROW(s->relation(z, corrupt), InternalError);
    s->release(h);
}
