// Storages of several threads over one shared zone table, against one plain
// storage on the same zones: every thread gets one handle per distinct zone,
// the same one, and the table ends with exactly the plain storage's zones.

#include "storage/zone_storage.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "storage/dbm_storage.h"
#include "zones/dbm_body.h"
#include "zones/dbm_raw.h"

#include "row_name.h"

namespace {

uint32_t hashOf(const dbm::dbm_t& z)
{
    const uint64_t h = XXH3_64bits_withSeed(z(), sizeof(int32_t) * z.getDimension() * z.getDimension(), 0);
    return static_cast<uint32_t>(h ^ (h >> 32));
}

/// The zone of number k: x1 <= a, x2 <= b, x3 <= c, distinct for k below 42^3.
dbm::dbm_t zoneOf(uint32_t k)
{
    dbm::dbm_t z(4);
    z.setInit();
    for (uint32_t clock = 1; clock < 4; ++clock, k /= 42)
        z.constrain(clock, 0, dbm::dbm_bound(static_cast<int32_t>(k % 42) + 1, false));
    return z;
}

struct Row {
    const char* name;
    storage::ZoneStorageKind kind;
    uint32_t threads;
    uint32_t zones;  ///< above 65,536 the table grows while the threads store
};
using velmor::test::PrintTo;

const Row rows[] = {
    {"copy_2_threads", storage::ZoneStorageKind::copy16, 2, 5000},
    {"minimal_graph_4_threads", storage::ZoneStorageKind::minimalGraph16, 4, 5000},
    {"minimal_graph_4_threads_growing", storage::ZoneStorageKind::minimalGraph16, 4, 70000},
    {"copy_8_threads_growing", storage::ZoneStorageKind::copy, 8, 70000},
};

class SharedZoneTable : public testing::TestWithParam<Row> {};

}  // namespace

TEST_P(SharedZoneTable, ThreadsGetOneHandlePerDistinctZone)
{
    const Row& row = GetParam();
    // The plain form: distinct zones get distinct handles.
    auto plain = storage::makeZoneStorage(std::make_shared<base::DataAllocator>(), 0, row.kind);
    for (uint32_t k = 0; k < row.zones; ++k) {
        const dbm::dbm_t z = zoneOf(k);
        plain->store(z, hashOf(z));
    }
    ASSERT_EQ(plain->size(), row.zones);

    auto table = storage::makeSharedZoneTable(row.kind);
    std::vector<std::shared_ptr<storage::ZoneStorage>> storages;
    for (uint32_t t = 0; t < row.threads; ++t) storages.push_back(storage::makeZoneStorage(table));
    std::vector<std::vector<storage::ZoneHandle>> handles(row.threads,
                                                         std::vector<storage::ZoneHandle>(row.zones, nullptr));
    std::vector<uint32_t> mismatches(row.threads, 0);
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < row.threads; ++t) {
        threads.emplace_back([&, t] {
            dbm::ThreadZonePools pools;
            // Each thread in an order of its own, every zone twice, so that
            // threads meet on zones others are adding.
            std::vector<uint32_t> order(2 * size_t{row.zones});
            std::iota(order.begin(), order.end(), 0u);
            std::shuffle(order.begin(), order.end(), std::mt19937(t + 1));
            storage::ZoneStorage& s = *storages[t];
            std::vector<uint8_t> stores(row.zones, 0);
            for (const uint32_t i : order) {
                const uint32_t k = i % row.zones;
                dbm::dbm_t z = zoneOf(k);
                // Fetched ahead as the state table does, without a lock, while the table may grow.
                s.prefetchBucket(hashOf(z));
                const storage::ZoneHandle h = s.store(z, hashOf(z));
                if (handles[t][k] != nullptr && handles[t][k] != h) ++mismatches[t];
                handles[t][k] = h;
                // Only at the second store, so that one reference stays: a
                // zone nobody holds may be swept and come back elsewhere.
                if (++stores[k] == 2 && (k & 1) == 0) s.release(h);
                if (s.relation(z, h) != dbm::dbm_EQUAL) ++mismatches[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (uint32_t t = 0; t < row.threads; ++t) EXPECT_EQ(mismatches[t], 0u) << "thread " << t;
    EXPECT_EQ(storages[0]->size(), plain->size());
    std::set<storage::ZoneHandle> distinct(handles[0].begin(), handles[0].end());
    EXPECT_EQ(distinct.size(), row.zones);
    uint32_t differing = 0;
    for (uint32_t t = 1; t < row.threads; ++t)
        for (uint32_t k = 0; k < row.zones; ++k) differing += handles[t][k] != handles[0][k] ? 1 : 0;
    EXPECT_EQ(differing, 0u);
    for (uint32_t k = 0; k < row.zones; k += 97) {
        dbm::dbm_t loaded(4);
        storages[k % row.threads]->load(loaded, handles[0][k]);
        EXPECT_TRUE(loaded == zoneOf(k)) << "zone " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SharedZoneTable, testing::ValuesIn(rows), velmor::test::RowName{});

TEST(SharedZoneTableSweep, BlocksOfSweptZonesAreNotReadAsTheOldZones)
{
    // Two storages, one table: the first caches its zones, lets them all go
    // (a sweep frees them), and then meets new zones in the freed blocks.
    auto table = storage::makeSharedZoneTable(storage::ZoneStorageKind::minimalGraph16);
    auto first = storage::makeZoneStorage(table);
    auto second = storage::makeZoneStorage(table);
    constexpr uint32_t n = 10000;
    std::vector<storage::ZoneHandle> old(n);
    for (uint32_t k = 0; k < n; ++k) {
        const dbm::dbm_t z = zoneOf(k);
        old[k] = first->store(z, hashOf(z));
    }
    for (const storage::ZoneHandle h : old) first->release(h);
    EXPECT_LT(first->size(), n);  // swept
    std::vector<storage::ZoneHandle> fresh(n);
    for (uint32_t k = 0; k < n; ++k) {
        const dbm::dbm_t z = zoneOf(k + n);
        fresh[k] = second->store(z, hashOf(z));
    }
    uint32_t wrong = 0;
    for (uint32_t k = 0; k < n; ++k) {
        dbm::dbm_t z = zoneOf(k + n);
        wrong += first->store(z, hashOf(z)) != fresh[k] ? 1 : 0;
        wrong += first->relation(z, fresh[k]) != dbm::dbm_EQUAL ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(first->size(), second->size());
}

TEST(SharedZoneTableSweep, UnreferencedZonesStayAFewOfTheTable)
{
    // A window of zones in use slides over new ones, as states are replaced
    // in a search: the zones let go may stay linked for a while, but never
    // more than the minimum sweep or an eighth of the table.
    auto table = storage::makeSharedZoneTable(storage::ZoneStorageKind::minimalGraph16);
    auto zones = storage::makeZoneStorage(table);
    constexpr uint32_t window = 20000;
    constexpr uint32_t total = 70000;
    constexpr uint64_t minimum = storage::AbstractZoneStorage::Table::minimumSweep;
    std::vector<storage::ZoneHandle> held(total);
    uint64_t worst = 0;
    uint32_t over = 0;
    for (uint32_t k = 0; k < total; ++k) {
        const dbm::dbm_t z = zoneOf(k);
        held[k] = zones->store(z, hashOf(z));
        if (k < window) continue;
        zones->release(held[k - window]);
        const uint64_t live = window;
        const uint64_t unreferenced = zones->size() - live;
        worst = std::max(worst, unreferenced);
        over += unreferenced > std::max(minimum, zones->size() / 8) ? 1 : 0;
    }
    EXPECT_EQ(over, 0u) << "at most " << worst << " unreferenced zones";
    EXPECT_GE(worst, minimum - 1);  // the window did let zones go
}

TEST(SharedZoneTableSweep, ThreadsStoreWhileAnotherSweeps)
{
    // Each thread slides a window of held zones over a drawn sequence of
    // zones that the threads share, so that unreferenced zones pile up and
    // sweeps run while the others store, release and compare. Every handle
    // must give back its zone, and at the end threads holding one zone hold
    // one handle for it.
    constexpr uint32_t threads = 4;
    constexpr uint32_t window = 3000;
    constexpr uint32_t steps = 40000;
    constexpr uint32_t drawn = 30000;
    auto table = storage::makeSharedZoneTable(storage::ZoneStorageKind::minimalGraph16);
    std::vector<std::shared_ptr<storage::ZoneStorage>> storages;
    for (uint32_t t = 0; t < threads; ++t) storages.push_back(storage::makeZoneStorage(table));
    std::vector<uint32_t> wrong(threads, 0);
    std::vector<std::vector<std::pair<uint32_t, storage::ZoneHandle>>> held(threads);
    std::vector<std::thread> pool;
    for (uint32_t t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            dbm::ThreadZonePools pools;
            storage::ZoneStorage& s = *storages[t];
            std::mt19937 draw(t + 11);
            std::vector<std::pair<uint32_t, storage::ZoneHandle>>& mine = held[t];
            for (uint32_t step = 0; step < steps; ++step) {
                const uint32_t k = static_cast<uint32_t>(draw() % drawn);
                const dbm::dbm_t z = zoneOf(k);
                const storage::ZoneHandle h = s.store(z, hashOf(z));
                if (s.relation(z, h) != dbm::dbm_EQUAL) ++wrong[t];
                mine.emplace_back(k, h);
                if (mine.size() > window) {
                    const auto& [oldK, oldH] = mine[mine.size() - window - 1];
                    // A zone held for a while: its block is still its own.
                    if (s.relation(zoneOf(oldK), oldH) != dbm::dbm_EQUAL) ++wrong[t];
                    s.release(oldH);
                }
            }
            mine.erase(mine.begin(), mine.end() - window);
        });
    }
    for (std::thread& thread : pool) thread.join();

    for (uint32_t t = 0; t < threads; ++t) EXPECT_EQ(wrong[t], 0u) << "thread " << t;
    std::map<uint32_t, storage::ZoneHandle> handleOf;
    uint32_t differing = 0;
    for (uint32_t t = 0; t < threads; ++t)
        for (const auto& [k, h] : held[t]) {
            const auto [at, added] = handleOf.emplace(k, h);
            if (!added && at->second != h) ++differing;
            dbm::dbm_t loaded(4);
            storages[t]->load(loaded, h);
            if (!(loaded == zoneOf(k))) ++differing;
        }
    EXPECT_EQ(differing, 0u);
    // Unreferenced zones were swept along the way.
    EXPECT_LT(storages[0]->size(), 20000u);  // of about 30,000 drawn
}
