// Insertion that screens stored zones by their summaries against the plain
// form that walks the hash chain and compares every zone of the discrete part
// in full: on generated runs of three-clock zones, both must cover, store and
// supersede alike, in the chain's order also while the table doubles under
// them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "game_fixture.h"

using namespace game_fixture;
using zuba::ZubaStateSet;

namespace {

constexpr int clocks = 3;
constexpr dbm::cindex_t dim = clocks + 1;

/// A non-empty zone from a few random bounds on small constants, so that
/// zones often include one another.
dbm::dbm_t randomZone(std::mt19937& rng)
{
    std::uniform_int_distribution<int> index(0, dim - 1);
    std::uniform_int_distribution<int> constant(0, 4);
    std::uniform_int_distribution<int> count(0, 5);
    for (;;) {
        dbm::dbm_t z(dim);
        z.setInit();
        bool empty = false;
        const int bounds = count(rng);
        for (int k = 0; k < bounds && !empty; ++k) {
            const int i = index(rng);
            const int j = index(rng);
            if (i == j) continue;
            // Upper bounds non-negative, lower bounds and differences either way.
            const int32_t c = i == 0 ? -constant(rng) : constant(rng) - (j == 0 ? 0 : 2);
            empty = !z.constrain(static_cast<dbm::cindex_t>(i), static_cast<dbm::cindex_t>(j), le(c));
        }
        if (!empty && !z.isEmpty()) return z;
    }
}

/// One valuation of integers up to 6, as a zone: points seldom include one
/// another, so a discrete part gathers many of them.
dbm::dbm_t randomPoint(std::mt19937& rng)
{
    std::uniform_int_distribution<int> constant(0, 6);
    dbm::dbm_t z(dim);
    z.setInit();
    for (dbm::cindex_t k = 1; k < dim; ++k) z.constrainEqual(k, constant(rng));
    return z;
}

/// Entries numbered in the order they were first handed out.
struct Numbering {
    std::map<const Entry*, int> number;
    std::vector<Entry*> entries;

    int of(Entry* e)
    {
        auto [it, added] = number.emplace(e, static_cast<int>(entries.size()));
        if (added) entries.push_back(e);
        return it->second;
    }
};

/// Gives back the keys that insert took for every entry, so the sets end clean.
void releaseAll(Game& g, Numbering& n)
{
    for (Entry* e : n.entries) {
        if (e->has(ZubaStateSet::HELD)) g.set->releaseForward(e);
    }
}

/// The entries that the table's chains hold, counted by walking them.
uint64_t chainedEntries(const Game& g)
{
    uint64_t n = 0;
    ChainedHashTable::iterator it(g.set->table);
    for (ChainedHashNode* node; it.next(node);) ++n;
    return n;
}

TEST(StateSetScreening, GeneratedInsertionsMatchThePlainForm)
{
    constexpr int runs = 150;
    int superseding = 0, covered = 0, grownBetween = 0;
    size_t largest = 0;  // the most entries stored at once in one run
    // Long runs grow one discrete part past the blocks of slots screened at
    // once (and the entries superseded are unlinked from longer chains).
    for (const int insertsPerRun : {40, 600}) {
    // Two buckets to start with: the table doubles every few entries, and
    // discrete parts of other values share the buckets.
    for (bool smallTable : {false, true}) {
        for (bool compact : {false, true}) {
            for (int run = 0; run < (insertsPerRun > 40 ? runs / 10 : runs); ++run) {
                std::mt19937 rng(static_cast<uint32_t>(run * 7919 + (compact ? 1 : 0) + (smallTable ? 3 : 0)));
                Game screened("", compact, clocks);
                Game plain("", compact, clocks);
                plain.set->screenBySummary = false;
                if (smallTable) {
                    screened.set->table.reset(1);
                    plain.set->table.reset(1);
                }
                Numbering a, b;
                std::uniform_int_distribution<int> location(0, 1);
                std::uniform_int_distribution<int> value(0, smallTable ? 2 : 0);
                const int32_t firstShift = plain.set->table.getShift();
                for (int k = 0; k < insertsPerRun; ++k) {
                    const int loc = insertsPerRun > 40 ? 0 : location(rng);
                    const int32_t v = value(rng);
                    const bool point = insertsPerRun > 40 && k % 32 != 31;
                    const dbm::dbm_t zone = point ? randomPoint(rng) : randomZone(rng);
                    const uint64_t before = plain.set->count;
                    const Game::Inserted x = screened.insert(loc, zone, v);
                    const Game::Inserted y = plain.insert(loc, zone, v);
                    if (!y.result && plain.set->table.getShift() != firstShift) ++grownBetween;
                    const std::string where = "run " + std::to_string(run) + " insert " + std::to_string(k) +
                                              (compact ? " (compact)" : " (copies)") + (smallTable ? " small" : "");
                    ASSERT_EQ(x.result, y.result) << where;
                    ASSERT_EQ(x.explore, y.explore) << where;
                    ASSERT_EQ(a.of(x.entry), b.of(y.entry)) << where;
                    ASSERT_EQ(screened.set->count, plain.set->count) << where;
                    ASSERT_EQ(x.entry->flags, y.entry->flags) << where;
                    ASSERT_EQ(chainedEntries(screened), screened.set->count) << where;
                    ASSERT_EQ(chainedEntries(plain), plain.set->count) << where;
                    largest = std::max<size_t>(largest, plain.set->count);
                    if (y.result && plain.set->count <= before) ++superseding;
                    if (!y.result) ++covered;
                }
                ASSERT_EQ(a.entries.size(), b.entries.size());
                for (size_t i = 0; i < a.entries.size(); ++i) {
                    ASSERT_EQ(a.entries[i]->has(ZubaStateSet::STORED), b.entries[i]->has(ZubaStateSet::STORED)) << i;
                    if (!b.entries[i]->has(ZubaStateSet::STORED)) continue;
                    EXPECT_EQ(screened.set->zoneOf(a.entries[i]).exactRelation(plain.set->zoneOf(b.entries[i])), dbm::dbm_EQUAL) << i;
                }
                releaseAll(screened, a);
                releaseAll(plain, b);
            }
        }
    }
    }
    // The generated runs must exercise both covering and superseding.
    EXPECT_GT(covered, runs);
    EXPECT_GT(superseding, runs / 4);
    EXPECT_GT(grownBetween, runs) << "coverings must also follow doublings of the table";
    EXPECT_GT(largest, 64u) << "one discrete part must outgrow two blocks of slots";
}

}  // namespace
