// Several threads storing overlapping states in one shared state table,
// against a plain single-threaded form: whatever the order in which the
// threads meet, the table ends with exactly the largest zones of each
// discrete part (equal zones once), every stored zone is handed out once by
// take, and the counts of the accesses add up to the contents. Level by
// level, records freed by one thread come back to others: every take still
// hands out exactly the state that was put.

#include "storage/shared_state_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <barrier>
#include <cstdint>
#include <exception>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "storage/zone_storage.h"
#include "zones/dbm_body.h"

#include "row_name.h"

namespace {

using Table = storage::SharedStateTable;
constexpr uint32_t keyWords = 2;

/// Zone number k of a small family with many inclusions between its members:
/// x1 <= a, x2 <= b, x1 - x2 <= c; empty ones come back empty.
dbm::dbm_t zoneOf(uint32_t k)
{
    dbm::dbm_t z(3);
    z.setInit();
    const auto a = static_cast<int32_t>(k % 4) + 1;
    const auto b = static_cast<int32_t>(k / 4 % 4) + 1;
    const auto c = static_cast<int32_t>(k / 16 % 5) - 2;
    z.constrain(1, 0, dbm::dbm_bound(a, false));
    z.constrain(2, 0, dbm::dbm_bound(b, false));
    z.constrain(1, 2, dbm::dbm_bound(c, k % 3 == 0));
    return z;
}
constexpr uint32_t zoneFamily = 80;

struct Item {
    std::vector<int32_t> key;
    uint32_t zone;
};

using Content = std::vector<std::pair<std::vector<int32_t>, std::vector<dbm::raw_bound_t>>>;

std::vector<dbm::raw_bound_t> matrixOf(const dbm::dbm_t& z) { return {z(), z() + 9}; }

/// The plain form: for each discrete part, the zones no other zone of the
/// part strictly includes, equal ones once.
Content plainContent(const std::vector<Item>& items)
{
    std::vector<std::pair<std::vector<int32_t>, uint32_t>> distinct;
    for (const Item& item : items)
        if (!zoneOf(item.zone).isEmpty()) distinct.emplace_back(item.key, item.zone);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    Content kept;
    // Sorted: the zones of one part are neighbours.
    for (size_t first = 0, end = 0; first < distinct.size(); first = end) {
        while (end < distinct.size() && distinct[end].first == distinct[first].first) ++end;
        for (size_t i = first; i < end; ++i) {
            const dbm::dbm_t z = zoneOf(distinct[i].second);
            bool dominated = false;
            for (size_t j = first; j < end; ++j) {
                const dbm::dbm_t o = zoneOf(distinct[j].second);
                // Equal members of the family are one zone: the smaller number stands for it.
                if ((z <= o && !(z == o)) || (z == o && distinct[j].second < distinct[i].second)) dominated = true;
            }
            if (!dominated) kept.emplace_back(distinct[i].first, matrixOf(z));
        }
    }
    std::sort(kept.begin(), kept.end());
    return kept;
}

struct Row {
    const char* name;
    uint32_t threads;
    uint32_t keys;
    uint32_t zonesPerKey;  ///< drawn from the family, repeats allowed
    /// Each item is put by one thread only, and puts that find their bucket
    /// held are passed over and made again, waiting, after the thread's
    /// other puts (as a search worker stores).
    bool passBusy = false;
    /// Every part in one bucket, as parts whose hashes meet are: puts
    /// meet there all the time and hold it long.
    bool oneBucket = false;
};
using velmor::test::PrintTo;

const Row rows[] = {
    {"few_parts_many_zones_8_threads", 8, 16, 60},
    {"many_parts_4_threads", 4, 3000, 4},
    // Each thread's records fill more than one block.
    {"many_blocks_4_threads", 4, 70000, 1},
    // Every put meets the others at one bucket: waiters sleep and are woken.
    {"one_part_8_threads", 8, 1, 3000},
    {"one_part_passing_busy_buckets_8_threads", 8, 1, 3000, true},
    {"parts_in_one_bucket_8_threads", 8, 1000, 2, false, true},
    {"parts_in_one_bucket_passing_busy_buckets_8_threads", 8, 1000, 2, true, true},
};

class SharedStateTableTest : public testing::TestWithParam<Row> {};

}  // namespace

TEST_P(SharedStateTableTest, ThreadsEndWithThePlainFormsLargestZones)
{
    const Row& row = GetParam();
    std::mt19937 draw(row.keys);
    std::vector<Item> items;
    for (uint32_t k = 0; k < row.keys; ++k) {
        const std::vector<int32_t> key = {static_cast<int32_t>(k * 7), static_cast<int32_t>(k % 5) - 2};
        for (uint32_t z = 0; z < row.zonesPerKey; ++z) items.push_back({key, static_cast<uint32_t>(draw() % zoneFamily)});
    }

    auto zones = storage::makeSharedZoneTable(storage::ZoneStorageKind::minimalGraph16);
    Table table(zones, keyWords, storage::TraceReferences::kept);
    std::vector<int64_t> stored(row.threads, 0);
    std::vector<uint64_t> handedOut(row.threads, 0);
    std::barrier<> putsStart(row.threads);
    std::barrier<> putsDone(row.threads);
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < row.threads; ++t) {
        threads.emplace_back([&, t] {
            dbm::ThreadZonePools pools;
            Table::Access access(table);
            // Every thread puts every item, in an order of its own.
            std::vector<uint32_t> order(items.size());
            for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
            std::shuffle(order.begin(), order.end(), std::mt19937(t + 1));
            std::vector<Table::Index> added;
            std::vector<uint32_t> busy;
            auto put = [&](uint32_t i, bool wait) {
                dbm::fed_t zone(3);
                const dbm::dbm_t z = zoneOf(items[i].zone);
                if (!z.isEmpty()) zone = z;
                const uint32_t hash = row.oneBucket ? 0 : access.prepare(items[i].key.data());
                const size_t before = added.size();
                if (access.put(items[i].key.data(), hash, zone, static_cast<uint16_t>(t), static_cast<int32_t>(i), 1,
                               0, 1, added, wait) == storage::Placement::busy) {
                    if (added.size() != before) ADD_FAILURE() << "a busy put stored something";
                    busy.push_back(i);
                }
            };
            putsStart.arrive_and_wait();  // together, so that they meet at buckets
            for (const uint32_t i : order)
                if (!row.passBusy) {
                    put(i, true);
                } else if (i % row.threads == t) {
                    put(i, false);
                }
            for (const uint32_t i : busy) put(i, true);
            putsDone.arrive_and_wait();
            // Deleted nodes answer null; the rest are handed out once.
            for (const Table::Index node : added) {
                dbm::dbm_t z(1);
                int32_t key[keyWords];
                uint16_t worker = 0;
                int32_t record = 0;
                uint8_t mark = 0;
                if (access.take(node, key, z, worker, record, mark)) {
                    ++handedOut[t];
                    const Item& item = items[static_cast<size_t>(record)];
                    if (worker != t || mark != 1 || !(z == zoneOf(item.zone)) ||
                        !std::equal(item.key.begin(), item.key.end(), key))
                        ADD_FAILURE() << "a node handed out another state than was put";
                }
            }
            stored[t] = access.stored();
        });
    }
    for (std::thread& thread : threads) thread.join();

    const Content expected = plainContent(items);
    Content got;
    const auto reader = table.zoneStorage();
    table.forEach([&](const int32_t* key, storage::ZoneHandle handle) {
        dbm::dbm_t z(1);
        reader->load(z, handle);
        got.emplace_back(std::vector<int32_t>(key, key + keyWords), matrixOf(z));
    });
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    int64_t storedSum = 0;
    uint64_t handedSum = 0;
    for (uint32_t t = 0; t < row.threads; ++t) {
        storedSum += stored[t];
        handedSum += handedOut[t];
    }
    EXPECT_EQ(storedSum, static_cast<int64_t>(expected.size()));
    EXPECT_EQ(handedSum, expected.size());
}

INSTANTIATE_TEST_SUITE_P(Rows, SharedStateTableTest, testing::ValuesIn(rows), velmor::test::RowName{});

namespace {

struct LevelRow {
    const char* name;
    uint32_t threads;
    uint32_t keys;
    uint32_t zonesPerKey;
    uint32_t levels;
    bool forget;  ///< every third item is stored with mark 0 and leaves when taken
};

const LevelRow levelRows[] = {
    {"kept_4_threads", 4, 8000, 10, 6, false},
    {"forgotten_4_threads", 4, 20000, 3, 6, true},
    {"few_parts_8_threads", 8, 60, 60, 6, true},
};

class SharedStateTableLevels : public testing::TestWithParam<LevelRow> {};

}  // namespace

TEST_P(SharedStateTableLevels, TakesHandOutWhatWasPutWhileFreedRecordsComeBack)
{
    const LevelRow& row = GetParam();
    std::mt19937 draw(row.keys + row.levels);
    std::vector<Item> items;
    std::vector<uint32_t> levelOf;
    for (uint32_t k = 0; k < row.keys; ++k) {
        const std::vector<int32_t> key = {static_cast<int32_t>(k * 5), static_cast<int32_t>(k % 3)};
        for (uint32_t z = 0; z < row.zonesPerKey; ++z) {
            items.push_back({key, static_cast<uint32_t>(draw() % zoneFamily)});
            levelOf.push_back(static_cast<uint32_t>(draw() % row.levels));
        }
    }
    auto markOf = [&](size_t i) -> uint8_t { return row.forget && i % 3 == 0 ? 0 : 1; };

    auto zones = storage::makeSharedZoneTable(storage::ZoneStorageKind::minimalGraph16);
    Table table(zones, keyWords, storage::TraceReferences::kept);
    std::vector<int64_t> stored(row.threads, 0);
    std::barrier<> levelEnd(row.threads);
    // A level's records, by the thread that put them (two levels, by parity):
    // each thread takes the next one's, and stores only every other level,
    // so that some threads free records while others store.
    std::vector<std::vector<Table::Index>> queued[2];
    queued[0].resize(row.threads);
    queued[1].resize(row.threads);
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < row.threads; ++t) {
        threads.emplace_back([&, t] {
            dbm::ThreadZonePools pools;
            Table::Access access(table);
            std::vector<Table::Index> added;
            std::vector<Table::Index> current;
            auto takeOne = [&](Table::Index node, uint32_t putter) {
                dbm::dbm_t z(1);
                int32_t key[keyWords];
                uint16_t worker = 0;
                int32_t record = 0;
                uint8_t mark = 0;
                try {
                    if (!access.take(node, key, z, worker, record, mark)) return;
                } catch (const std::exception& e) {
                    ADD_FAILURE() << e.what();
                    return;
                }
                const auto i = static_cast<size_t>(record);
                if (worker != putter || i >= items.size() || mark != markOf(i) || !(z == zoneOf(items[i].zone)) ||
                    !std::equal(items[i].key.begin(), items[i].key.end(), key))
                    ADD_FAILURE() << "a node handed out another state than was put";
            };
            auto takeAll = [&](const std::vector<Table::Index>& nodes, uint32_t putter) {
                // With a look ahead, as the search takes them.
                for (size_t k = 0; k < nodes.size(); ++k) {
                    if (k + 1 < nodes.size()) access.prefetchBucket(nodes[k + 1]);
                    takeOne(nodes[k], putter);
                }
            };
            std::mt19937 order(t + 1);
            for (uint32_t level = 0; level <= row.levels; ++level) {
                const uint32_t from = (t + 1) % row.threads;
                if (level > 0) takeAll(queued[(level - 1) % 2][from], from);
                std::vector<Table::Index>& mine = queued[level % 2][t];
                mine.clear();
                if (level == row.levels || (t + level) % 2 != 0) {
                    levelEnd.arrive_and_wait();
                    continue;
                }
                std::vector<uint32_t> puts;
                for (uint32_t i = 0; i < items.size(); ++i)
                    if (levelOf[i] == level) puts.push_back(i);
                std::shuffle(puts.begin(), puts.end(), order);
                for (const uint32_t i : puts) {
                    dbm::fed_t zone(3);
                    const dbm::dbm_t z = zoneOf(items[i].zone);
                    if (!z.isEmpty()) zone = z;
                    added.clear();
                    const uint32_t hash = access.prepare(items[i].key.data());
                    const storage::Placement placed =
                        access.put(items[i].key.data(), hash, zone, static_cast<uint16_t>(t), static_cast<int32_t>(i),
                                   markOf(i), static_cast<uint16_t>(level), static_cast<uint16_t>(level + 1), added);
                    auto& into = placed == storage::Placement::current ? current : mine;
                    into.insert(into.end(), added.begin(), added.end());
                }
                // Stored in place of a record still queued in this level: taken
                // within it, without a look ahead (the hint of a freed record must not stay).
                for (const Table::Index node : current) takeOne(node, t);
                current.clear();
                levelEnd.arrive_and_wait();
            }
            stored[t] = access.stored();
        });
    }
    for (std::thread& thread : threads) thread.join();

    Content got;
    const auto reader = table.zoneStorage();
    table.forEach([&](const int32_t* key, storage::ZoneHandle handle) {
        dbm::dbm_t z(1);
        reader->load(z, handle);
        got.emplace_back(std::vector<int32_t>(key, key + keyWords), matrixOf(z));
    });
    int64_t storedSum = 0;
    for (const int64_t s : stored) storedSum += s;
    EXPECT_EQ(storedSum, static_cast<int64_t>(got.size()));
    // Kept states leave only for larger ones: the plain form's largest zones stay.
    if (!row.forget) {
        std::sort(got.begin(), got.end());
        EXPECT_TRUE(got == plainContent(items));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SharedStateTableLevels, testing::ValuesIn(levelRows), velmor::test::RowName{});

namespace {

/// A second put of one discrete part after a first: where the second goes
/// depends on the level the first was queued in.
enum class First {
    queuedInCurrent,  ///< put in the previous level: queued in the current one
    queuedInNext,     ///< put in this level: queued in the next one
    taken,
};

struct PlacementRow {
    const char* name;
    First first;
    bool firstLarger;  ///< else the second includes the first
    storage::Placement expected;
};

const PlacementRow placementRows[] = {
    {"deletes_a_zone_queued_in_the_current_level", First::queuedInCurrent, false, storage::Placement::current},
    {"deletes_a_zone_queued_in_the_next_level", First::queuedInNext, false, storage::Placement::next},
    {"deletes_a_taken_zone", First::taken, false, storage::Placement::next},
    {"is_covered", First::queuedInCurrent, true, storage::Placement::none},
};

class SharedStatePlacement : public testing::TestWithParam<PlacementRow> {};

}  // namespace

TEST_P(SharedStatePlacement, SecondPutGoesWhereItsDeletedZoneWasQueued)
{
    const PlacementRow& row = GetParam();
    auto zones = storage::makeSharedZoneTable(storage::ZoneStorageKind::minimalGraph16);
    Table table(zones, keyWords, storage::TraceReferences::none);
    dbm::ThreadZonePools pools;
    Table::Access access(table);
    const int32_t key[keyWords] = {3, 4};
    const uint32_t hash = access.prepare(key);
    // Zone 0 (x1 <= 1, x2 <= 1) lies within zone 63 (x1 <= 4, x2 <= 4), both with x1 - x2 <= 1.
    const dbm::dbm_t small = zoneOf(0 + 16 * 3);
    const dbm::dbm_t large = zoneOf(3 + 4 * 3 + 16 * 3);
    ASSERT_TRUE(small <= large && !(small == large));
    // Level 7 is under way; the first put ran in level 6 or 7.
    const uint16_t current = 7;
    const uint16_t firstLevel = row.first == First::queuedInNext ? current : current - 1;
    std::vector<Table::Index> first;
    dbm::fed_t zone(3);
    zone = row.firstLarger ? large : small;
    access.put(key, hash, zone, 0, -1, 1, firstLevel, firstLevel + 1, first);
    ASSERT_EQ(first.size(), 1u);
    if (row.first == First::taken) {
        dbm::dbm_t z(1);
        int32_t out[keyWords];
        uint16_t worker = 0;
        int32_t record = 0;
        uint8_t mark = 0;
        ASSERT_TRUE(access.take(first[0], out, z, worker, record, mark));
    }
    std::vector<Table::Index> second;
    zone = row.firstLarger ? small : large;
    EXPECT_EQ(access.put(key, hash, zone, 0, -1, 1, current, current + 1, second), row.expected);
    EXPECT_EQ(access.stored(), 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, SharedStatePlacement, testing::ValuesIn(placementRows), velmor::test::RowName{});

namespace {

/// Zone k of a growing chain: x1 <= k + 1, x2 <= k + 1; each lies within the next.
dbm::dbm_t grownZone(uint32_t k)
{
    dbm::dbm_t z(3);
    z.setInit();
    z.constrain(1, 0, dbm::dbm_bound(static_cast<int32_t>(k) + 1, false));
    z.constrain(2, 0, dbm::dbm_bound(static_cast<int32_t>(k) + 1, false));
    return z;
}

struct RaceRow {
    const char* name;
    uint32_t takers;
    uint32_t putters;
    uint32_t keys;
    uint32_t rounds;  ///< zones of each key, each within the next
};

const RaceRow raceRows[] = {
    {"two_takers_two_putters", 2, 2, 6000, 4},
    {"four_takers_four_putters", 4, 4, 3000, 6},
};

class SharedStateTableRace : public testing::TestWithParam<RaceRow> {};

}  // namespace

TEST_P(SharedStateTableRace, TakesRacingDeletingPutsHandOutWhatWasPut)
{
    // Every key gets the first zone of its chain, queued for the level under
    // way. Then takers take those records while putters store the larger
    // zones of the same keys, both in key order so that they meet: a put
    // deletes a record being taken, or one just taken, which it frees and
    // soon cuts again for another state. A take must hand out exactly the
    // state put in its record or nothing, and the table end with each key's
    // largest zone.
    const RaceRow& row = GetParam();
    const uint32_t threads = row.takers + row.putters;
    auto zones = storage::makeSharedZoneTable(storage::ZoneStorageKind::minimalGraph16);
    Table table(zones, keyWords, storage::TraceReferences::kept);
    auto keyOf = [](uint32_t k) { return std::array<int32_t, keyWords>{static_cast<int32_t>(k), 7}; };
    std::vector<Table::Index> initial;
    std::vector<int64_t> stored(threads, 0);
    std::vector<uint64_t> wrong(threads, 0);
    std::barrier<> start(threads);
    std::vector<std::thread> pool;
    for (uint32_t t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            dbm::ThreadZonePools pools;
            Table::Access access(table);
            std::vector<Table::Index> added;
            auto putZone = [&](uint32_t k, uint32_t round, uint16_t current) {
                const auto key = keyOf(k);
                dbm::fed_t zone(3);
                zone = grownZone(round);
                access.put(key.data(), access.prepare(key.data()), zone, static_cast<uint16_t>(t),
                           static_cast<int32_t>(k * row.rounds + round), 1, current,
                           static_cast<uint16_t>(current + 1), added);
            };
            if (t == 0) {
                // Queued in level 1, which the others then run.
                for (uint32_t k = 0; k < row.keys; ++k) putZone(k, 0, 0);
                initial = added;
            }
            start.arrive_and_wait();
            if (t < row.takers) {
                for (size_t i = t; i < initial.size(); i += row.takers) {
                    if (i + row.takers < initial.size()) access.prefetchBucket(initial[i + row.takers]);
                    dbm::dbm_t z(1);
                    int32_t key[keyWords];
                    uint16_t worker = 0;
                    int32_t record = 0;
                    uint8_t mark = 0;
                    if (!access.take(initial[i], key, z, worker, record, mark)) continue;
                    const auto k = static_cast<uint32_t>(record) / row.rounds;
                    const auto round = static_cast<uint32_t>(record) % row.rounds;
                    const auto expected = keyOf(k);
                    if (round != 0 || worker != 0 || mark != 1 || !(z == grownZone(round)) ||
                        !std::equal(expected.begin(), expected.end(), key))
                        ++wrong[t];
                }
            } else {
                for (uint32_t round = 1; round < row.rounds; ++round)
                    for (uint32_t k = t - row.takers; k < row.keys; k += row.putters) putZone(k, round, 1);
            }
            stored[t] = access.stored();
        });
    }
    for (std::thread& thread : pool) thread.join();

    for (uint32_t t = 0; t < threads; ++t) EXPECT_EQ(wrong[t], 0u) << "thread " << t;
    int64_t storedSum = 0;
    for (const int64_t s : stored) storedSum += s;
    EXPECT_EQ(storedSum, static_cast<int64_t>(row.keys));
    uint32_t largest = 0;
    uint32_t found = 0;
    const auto reader = table.zoneStorage();
    table.forEach([&](const int32_t*, storage::ZoneHandle handle) {
        dbm::dbm_t z(1);
        reader->load(z, handle);
        ++found;
        largest += z == grownZone(row.rounds - 1) ? 1 : 0;
    });
    EXPECT_EQ(found, row.keys);
    EXPECT_EQ(largest, row.keys);
}

INSTANTIATE_TEST_SUITE_P(Rows, SharedStateTableRace, testing::ValuesIn(raceRows), velmor::test::RowName{});
