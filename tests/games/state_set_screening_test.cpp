// Insertion that screens stored zones by their summaries against the plain
// form that walks the hash chain and compares every zone of the discrete part
// in full: on generated runs of three-clock zones, both must cover, store and
// supersede alike, in the chain's order also while the table doubles under
// them.

#include <gtest/gtest.h>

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

TEST(StateSetScreening, GeneratedInsertionsMatchThePlainForm)
{
    constexpr int runs = 150;
    constexpr int insertsPerRun = 40;
    int superseding = 0, covered = 0, grownBetween = 0;
    // Two buckets to start with: the table doubles every few entries, and
    // discrete parts of other values share the buckets.
    for (bool smallTable : {false, true}) {
        for (bool compact : {false, true}) {
            for (int run = 0; run < runs; ++run) {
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
                    const int loc = location(rng);
                    const int32_t v = value(rng);
                    const dbm::dbm_t zone = randomZone(rng);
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
    // The generated runs must exercise both covering and superseding.
    EXPECT_GT(covered, runs);
    EXPECT_GT(superseding, runs / 4);
    EXPECT_GT(grownBetween, runs) << "coverings must also follow doublings of the table";
}

}  // namespace
