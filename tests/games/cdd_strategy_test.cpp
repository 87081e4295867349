// The diagram strategy beside the federation strategy: the per-action
// diagram table, and the same moves giving the same printed strategy zones
// and the same symbolic answers under both stores.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/row_name.h"
#include "game_fixture.h"
#include "games/cdd_partition.h"
#include "games/cdd_strategy.h"
#include "games/fed_strategy.h"
#include "runtime/concrete_state.h"
#include "runtime/symbolic_state.h"

using namespace game_fixture;
using zuba::cdd_partition_t;
using zuba::moveKey;

namespace {

/// The diagram of a zone of x over dimension 2.
cdd::cdd_t diagram(const dbm::dbm_t& z)
{
    zuba::startDiagrams(0, 2, 0);
    return cdd::cdd_t(z(), 2);
}

dbm::fed_t federationOf(const cdd::cdd_t& d)
{
    cdd::cdd_t copy = d;
    return zuba::cddToFederation(copy, 2);
}

bool sameSet(const dbm::fed_t& a, const dbm::fed_t& b)
{
    dbm::fed_t ab = a, ba = b;
    ab -= b;
    ba -= a;
    return ab.isEmpty() && ba.isEmpty();
}

struct PartitionRow {
    const char* name;
    bool allWinning;
    uint64_t secondKey;
    dbm::dbm_t first, second;
    dbm::dbm_t expectedSecond;  // empty: nothing stored under the second key
};
using velmor::test::PrintTo;

class DiagramPartition : public ::testing::TestWithParam<PartitionRow> {};

TEST_P(DiagramPartition, StoresTheUncoveredPart)
{
    const PartitionRow& row = GetParam();
    cdd_partition_t table(row.allWinning);
    cdd::cdd_t a = diagram(row.first);
    table.addDiagram(7, a);
    EXPECT_TRUE(a.isFalse()) << "the added diagram is consumed";
    ASSERT_NE(table.getBody(), nullptr);
    EXPECT_EQ(table.getBody()->mask, 1u);
    cdd::cdd_t b = diagram(row.second);
    table.addDiagram(row.secondKey, b);
    const bool stored = !row.expectedSecond.isEmpty();
    EXPECT_EQ(table.getBody()->count, stored ? 2u : 1u);
    EXPECT_EQ(table.getBody()->mask, stored ? 3u : 1u) << "two slots grow to four with the second key";
    if (stored) {
        EXPECT_TRUE(sameSet(federationOf(table.lookup(row.secondKey)), dbm::fed_t(row.expectedSecond)));
    }
    dbm::fed_t all(row.first);
    all |= row.second;
    EXPECT_TRUE(sameSet(federationOf(table.getAll()), all));
}

const PartitionRow partitionRows[] = {
    {"all_winning_keeps_the_whole_region", true, 9, interval(0, 5), interval(3, 8), interval(3, 8)},
    {"otherwise_only_the_uncovered_part", false, 9, interval(0, 5), interval(3, 8),
     [] {
         dbm::dbm_t z = interval(5, 8);
         z.constrain(0, 1, -10);  // 5 < x
         return z;
     }()},
    {"waiting_keeps_only_the_uncovered_part_even_all_winning", true, 0, interval(0, 5), interval(3, 8),
     [] {
         dbm::dbm_t z = interval(5, 8);
         z.constrain(0, 1, -10);
         return z;
     }()},
    {"a_covered_region_stores_nothing", false, 9, interval(0, 5), interval(1, 2), dbm::dbm_t(2)},
};
INSTANTIATE_TEST_SUITE_P(Rows, DiagramPartition, ::testing::ValuesIn(partitionRows), velmor::test::RowName{});

TEST(DiagramPartition, SharedTablesCopyBeforeAChange)
{
    cdd_partition_t table;
    cdd::cdd_t a = diagram(interval(0, 5));
    table.addDiagram(1, a);
    const cdd_partition_t shared = table;
    cdd::cdd_t b = diagram(interval(7, 9));
    table.addDiagram(2, b);
    EXPECT_NE(shared.getBody(), table.getBody());
    EXPECT_TRUE(shared.lookup(2).isFalse());
    EXPECT_FALSE(table.lookup(2).isFalse());
    EXPECT_EQ(shared.lookup(1), table.lookup(1));
}

/// The table's rule written out plainly: the new part of d under key (all of
/// d when the flag is set and the key is not 0), the union of everything.
struct PlainPartition {
    bool flag;
    cdd::cdd_t all;
    std::map<uint64_t, cdd::cdd_t> slots;

    void add(uint64_t key, const cdd::cdd_t& d)
    {
        const cdd::cdd_t part = flag && key != 0 ? d : (d - all).reduce();
        if (part.isFalse()) return;
        all = (d | all).reduce();
        slots[key] = (part | slots[key]).reduce();
    }
};

class DiagramPartitionStream : public ::testing::TestWithParam<bool> {};

// Regions drawn from a few, so that many come again, as back-propagation
// brings them: the table keeps the very diagrams of the plain rule, also
// in a copy taken early that goes on with other regions than the original.
TEST_P(DiagramPartitionStream, KeepsTheDiagramsOfThePlainRule)
{
    std::mt19937 rng(61);
    std::vector<dbm::dbm_t> pool;
    for (int k = 0; k < 12; ++k) {
        const int lo = static_cast<int>(rng() % 30);
        pool.push_back(interval(lo, lo + 1 + static_cast<int>(rng() % 4)));
    }
    cdd_partition_t table(GetParam());
    PlainPartition plain{GetParam(), {}, {}};
    cdd_partition_t copy;
    PlainPartition plainCopy{GetParam(), {}, {}};
    auto expectSame = [](const cdd_partition_t& t, PlainPartition& p, int step) {
        EXPECT_EQ(t.getAll(), p.all) << "step " << step;
        for (uint64_t key = 0; key < 3; ++key) EXPECT_EQ(t.lookup(key), p.slots[key]) << "step " << step;
    };
    const int split = 12;
    for (int step = 0; step < 400; ++step) {
        if (step == split) {
            copy = table;
            plainCopy = plain;
        }
        const uint64_t key = rng() % 3;
        cdd::cdd_t d;
        for (int n = 1 + static_cast<int>(rng() % 2); n > 0; --n) d = (d | diagram(pool[rng() % pool.size()])).reduce();
        const bool toCopy = step >= split && (rng() & 1) != 0;
        (toCopy ? plainCopy : plain).add(key, d);
        (toCopy ? copy : table).addDiagram(key, d);
        expectSame(table, plain, step);
        if (step >= split) expectSame(copy, plainCopy, step);
    }
}

INSTANTIATE_TEST_SUITE_P(Flag, DiagramPartitionStream, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("AllWinning") : std::string("SomeWinning");
                         });

class DiagramPartitionDeferred : public ::testing::TestWithParam<bool> {};

// Additions (diagrams, or zones given as a federation) are carried out only
// when the table is read: a table read now and then, a copy taken with additions
// pending that goes its own way, and a handle sharing the body that is read
// while the original still adds, keep the very diagrams of the plain rule
// applied at once.
TEST_P(DiagramPartitionDeferred, ReadsSeeThePlainRuleAppliedAtOnce)
{
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(seed * 7919 + (GetParam() ? 1 : 0));
        // Zones over two clocks, some with a diagonal: a union of such
        // diagrams depends on the order of its operations.
        zuba::startDiagrams(0, 3, 0);
        std::vector<dbm::dbm_t> pool;
        while (pool.size() < 10) {
            dbm::dbm_t z(3);
            z.setInit();
            const int a = static_cast<int>(rng() % 12);
            const int b = static_cast<int>(rng() % 12);
            bool kept = z.constrain(0, 1, le(-a)) && z.constrain(1, 0, le(a + 1 + static_cast<int>(rng() % 6))) &&
                        z.constrain(0, 2, le(-b)) && z.constrain(2, 0, le(b + 1 + static_cast<int>(rng() % 6)));
            if (kept && rng() % 2 == 0) kept = z.constrain(1, 2, le(static_cast<int>(rng() % 7) - 3));
            if (kept) pool.push_back(z);
        }
        cdd_partition_t table(GetParam());
        PlainPartition plain{GetParam(), {}, {}};
        cdd_partition_t copy;
        PlainPartition plainCopy{GetParam(), {}, {}};
        auto expectSame = [seed](const cdd_partition_t& t, PlainPartition& p, int step) {
            EXPECT_EQ(t.getAll(), p.all) << "seed " << seed << " step " << step;
            for (uint64_t key = 0; key < 4; ++key)
                EXPECT_EQ(t.lookup(key), p.slots[key]) << "seed " << seed << " step " << step << " key " << key;
        };
        const int split = 5 + static_cast<int>(rng() % 10);  // no read before: the copy takes pending additions
        for (int step = 0; step < 120; ++step) {
            if (step == split) {
                copy = table;
                plainCopy = plain;
                // A third handle on the same body, read while the original adds more.
                const cdd_partition_t shared = table;
                cdd::cdd_t d(pool[rng() % pool.size()](), 3);
                plain.add(1, d);
                table.addDiagram(1, d);
                expectSame(shared, plainCopy, step);
            }
            const uint64_t key = rng() % 4;
            dbm::fed_t zones(3);
            for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n) zones |= pool[rng() % pool.size()];
            // Made at once, as the strategy store did before a read.
            cdd::cdd_t d;
            for (const dbm::dbm_t& z : zones) d = (d | cdd::cdd_t(z(), 3)).reduce();
            const bool toCopy = step >= split && (rng() & 1) != 0;
            (toCopy ? plainCopy : plain).add(key, d);
            if (rng() % 3 == 0) {
                (toCopy ? copy : table).addDiagram(key, d);
            } else {
                (toCopy ? copy : table).addFederation(key, zones);
            }
            if (step > split && rng() % 6 == 0) expectSame(table, plain, step);
            if (step > split && rng() % 6 == 0) expectSame(copy, plainCopy, step);
        }
        expectSame(table, plain, -1);
        expectSame(copy, plainCopy, -1);
    }
}

INSTANTIATE_TEST_SUITE_P(Flag, DiagramPartitionDeferred, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("AllWinning") : std::string("SomeWinning");
                         });

/// The zones of d in the order the conversion has always given them: each
/// zone taken out of the rest, the rest reduced, the zone added by a union
/// with inclusion tests. The printed strategy merges this very list.
dbm::fed_t zonesByAddingUnion(cdd::cdd_t d, dbm::cindex_t dim)
{
    dbm::fed_t f(dim);
    std::vector<dbm::raw_bound_t> m(size_t{dim} * dim);
    while (!d.isFalse()) {
        d = cdd::cdd_t(cdd::cdd_extract_dbm(d.handle(), m.data(), dim)).reduce();
        if (m[0] >= dbm::dbm_LE_ZERO) f |= m.data();
    }
    return f;
}

/// A closed non-empty zone over dim clocks from a few random constraints.
dbm::dbm_t randomZone(std::mt19937& rng, dbm::cindex_t dim)
{
    std::uniform_int_distribution<int> clock(0, static_cast<int>(dim) - 1);
    std::uniform_int_distribution<int> constant(-3, 6);
    while (true) {
        std::vector<dbm::raw_bound_t> m(size_t{dim} * dim);
        dbm::dbm_init(m.data(), dim);
        std::vector<dbm::clock_constraint_t> cs;
        for (int k = 1 + static_cast<int>(rng() % (dim + 1)); k > 0; --k) {
            const auto i = static_cast<dbm::cindex_t>(clock(rng));
            const auto j = static_cast<dbm::cindex_t>((static_cast<int>(i) + 1 + static_cast<int>(rng() % (dim - 1))) %
                                                      static_cast<int>(dim));
            const int c = constant(rng);
            cs.push_back({i, j, (rng() & 1) ? dbm::dbm_bound_le(c) : dbm::dbm_bound_ls(c)});
        }
        if (!dbm::dbm_constrain_all(m.data(), dim, cs.data(), cs.size())) continue;
        dbm::dbm_t z(dim);
        z.copyFrom(m.data(), dim);
        return z;
    }
}

class DiagramToFederation : public ::testing::TestWithParam<dbm::cindex_t> {};

// Strategies are printed by merging the zones of each region's diagram, so the
// conversion must give the same zones in the same order as the adding union,
// for unions of zones and for complements, which hold negative clock values.
TEST_P(DiagramToFederation, GivesTheZonesOfTheAddingUnionInItsOrder)
{
    const dbm::cindex_t dim = GetParam();
    zuba::startDiagrams(0, dim, 0);
    std::mt19937 rng(31 + dim);
    for (int round = 0; round < 40; ++round) {
        cdd::cdd_t region;
        dbm::fed_t zones(dim);
        for (int k = 1 + static_cast<int>(rng() % 6); k > 0; --k) {
            const dbm::dbm_t z = randomZone(rng, dim);
            region = (region | cdd::cdd_t(z(), dim)).reduce();
            zones |= z;
        }
        for (const cdd::cdd_t& d : {region, (!region).reduce()}) {
            const dbm::fed_t expected = zonesByAddingUnion(d, dim);
            cdd::cdd_t consumed = d;
            const dbm::fed_t got = zuba::cddToFederation(consumed, dim);
            EXPECT_TRUE(consumed.isFalse());
            ASSERT_EQ(got.size(), expected.size()) << "round " << round;
            auto g = got.begin();
            for (const dbm::dbm_t& e : expected) {
                EXPECT_TRUE(std::equal(e(), e() + size_t{dim} * dim, (*g)())) << "round " << round;
                ++g;
            }
        }
        EXPECT_TRUE(sameSet(zuba::cddToFederation(region, dim), zones)) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Clocks, DiagramToFederation, ::testing::Values(2u, 3u, 4u, 5u),
                         [](const ::testing::TestParamInfo<dbm::cindex_t>& info) {
                             return std::to_string(info.param) + "Clocks";
                         });

class PathZones : public ::testing::TestWithParam<dbm::cindex_t> {};

// The zones of a diagram's paths hold its valuations, and no two meet, for
// unions of zones and differences of such unions.
TEST_P(PathZones, HoldTheDiagramsValuationsWithoutOverlap)
{
    const dbm::cindex_t dim = GetParam();
    zuba::startDiagrams(0, dim, 0);
    std::mt19937 rng(47 + dim);
    for (int round = 0; round < 40; ++round) {
        cdd::cdd_t region, cut;
        dbm::fed_t zones(dim), cutZones(dim);
        for (int k = 1 + static_cast<int>(rng() % 6); k > 0; --k) {
            const dbm::dbm_t z = randomZone(rng, dim);
            region = (region | cdd::cdd_t(z(), dim)).reduce();
            zones |= z;
        }
        for (int k = static_cast<int>(rng() % 3); k > 0; --k) {
            const dbm::dbm_t z = randomZone(rng, dim);
            cut = (cut | cdd::cdd_t(z(), dim)).reduce();
            cutZones |= z;
        }
        dbm::fed_t expected = zones;
        expected -= cutZones;
        const cdd::cdd_t d = (region - cut).reduce();
        const dbm::fed_t got = zuba::cddPathZones(d, dim);
        EXPECT_TRUE(sameSet(got, expected)) << "round " << round;
        std::vector<dbm::dbm_t> list(got.begin(), got.end());
        for (size_t a = 0; a < list.size(); ++a)
            for (size_t b = a + 1; b < list.size(); ++b)
                EXPECT_FALSE(list[a].intersects(list[b])) << "round " << round << ": zones " << a << " and " << b;
    }
}

INSTANTIATE_TEST_SUITE_P(Clocks, PathZones, ::testing::Values(2u, 3u, 4u, 5u),
                         [](const ::testing::TestParamInfo<dbm::cindex_t>& info) {
                             return std::to_string(info.param) + "Clocks";
                         });

/// The table's rule with federations: the new part of f under key (all of it
/// when the flag is set and the key is not 0), the union of everything.
struct PlainZonePartition {
    bool flag;
    dbm::fed_t all;
    std::map<uint64_t, dbm::fed_t> slots;

    void add(uint64_t key, const dbm::fed_t& f)
    {
        dbm::fed_t part = f;
        if (!flag || key == 0) part -= all;
        if (part.isEmpty()) return;
        all |= f;
        auto [it, fresh] = slots.emplace(key, dbm::fed_t(f.getDimension()));
        (void)fresh;
        it->second |= part;
    }
};

struct BulkRow {
    const char* name;
    dbm::cindex_t dim;
    bool allWinning;
    int readAt;  // the step after which the table is read once (-1: only at the end)
};

class DiagramPartitionBulk : public ::testing::TestWithParam<BulkRow> {};

// Zones kept until a read and then divided all at once (or, after a read,
// one by one) hold, key by key, the valuations of the plain rule applied in
// order; a copy taken with zones pending goes its own way.
TEST_P(DiagramPartitionBulk, HoldsTheValuationsOfThePlainRule)
{
    const BulkRow& row = GetParam();
    zuba::startDiagrams(0, row.dim, 0);
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        std::mt19937 rng(seed * 131 + row.dim);
        std::vector<dbm::dbm_t> pool;
        for (int k = 0; k < 10; ++k) pool.push_back(randomZone(rng, row.dim));
        cdd_partition_t table(row.allWinning), copy;
        PlainZonePartition plain{row.allWinning, dbm::fed_t(row.dim), {}}, plainCopy = plain;
        auto zonesOf = [&](cdd::cdd_t d) { return zuba::cddToFederation(d, row.dim); };
        auto expectSame = [&](const cdd_partition_t& t, const PlainZonePartition& p, int step) {
            EXPECT_TRUE(sameSet(zonesOf(t.getAll()), p.all)) << "seed " << seed << " step " << step;
            for (uint64_t key = 0; key < 4; ++key) {
                const auto found = p.slots.find(key);
                const dbm::fed_t want = found == p.slots.end() ? dbm::fed_t(row.dim) : found->second;
                EXPECT_TRUE(sameSet(zonesOf(t.lookup(key)), want))
                    << "seed " << seed << " step " << step << " key " << key;
            }
        };
        const int steps = 60;
        for (int step = 0; step < steps; ++step) {
            if (step == steps / 2) {
                copy = table;
                plainCopy = plain;
            }
            const bool toCopy = step >= steps / 2 && (rng() & 1) != 0;
            const uint64_t key = rng() % 4;
            dbm::fed_t zones(row.dim);
            for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n) zones |= pool[rng() % pool.size()];
            (toCopy ? plainCopy : plain).add(key, zones);
            (toCopy ? copy : table).addZones(key, zones);
            EXPECT_TRUE(zones.isEmpty()) << "the zones are taken";
            if (step == row.readAt) expectSame(table, plain, step);
        }
        expectSame(table, plain, -1);
        expectSame(copy, plainCopy, -1);
    }
}

const BulkRow bulkRows[] = {
    {"two_clocks_read_at_the_end", 2, false, -1},
    {"three_clocks_all_winning", 3, true, -1},
    {"four_clocks_read_early", 4, false, 5},
    {"five_clocks_read_early_all_winning", 5, true, 12},
};
INSTANTIATE_TEST_SUITE_P(Rows, DiagramPartitionBulk, ::testing::ValuesIn(bulkRows), velmor::test::RowName{});

/// The same moves given to a strategy of each store.
struct BothStores {
    Game g;
    std::shared_ptr<zuba::Strategy> fed, cdd;

    explicit BothStores(bool allWinning = false)
    {
        fed = zuba::makeZubaStrategy(StrategyStore::federations,
                                     allWinning, g.set, *g.m.system, GenerateStrategy::some, false);
        cdd = zuba::makeZubaStrategy(StrategyStore::diagrams,
                                     allWinning, g.set, *g.m.system, GenerateStrategy::some, false);
        for (auto* s : {&fed, &cdd}) (*s)->result = true;
    }
    void add(Entry* e, Transition t, const std::vector<dbm::dbm_t>& zones, bool winSide = true)
    {
        for (auto* s : {&fed, &cdd}) {
            dbm::fed_t f(2);
            for (const dbm::dbm_t& z : zones) f |= z;
            (*s)->addMove(e->locations, e->integers, e->hash, f, moveKey(t), winSide);
        }
    }
    static std::string text(const zuba::Strategy& s)
    {
        std::ostringstream out;
        s.print(out);
        std::string t = out.str();
        // The federation store separates the wait line's zone with a tab, the diagram store with a blank.
        for (size_t at; (at = t.find("While you are in\t")) != std::string::npos;) t[at + 16] = ' ';
        // The zones of a region may come in another order: sort each region's disjuncts.
        std::string sorted;
        for (size_t at = 0; at < t.size();) {
            const size_t in = t.find("are in ", at);
            if (in == std::string::npos) {
                sorted += t.substr(at);
                break;
            }
            const size_t from = in + 7;
            const size_t to = t.find(", ", from);
            sorted += t.substr(at, from - at);
            std::vector<std::string> zones;
            for (size_t z = from; z < to;) {
                const size_t bar = std::min(t.find(" || ", z), to);
                zones.push_back(t.substr(z, bar - z));
                z = bar == to ? to : bar + 4;
            }
            std::sort(zones.begin(), zones.end());
            for (size_t k = 0; k < zones.size(); ++k) sorted += (k ? " || " : "") + zones[k];
            at = to;
        }
        return sorted;
    }
};

TEST(DiagramStrategy, PrintsTheSameStrategyZonesAsTheFederationStore)
{
    BothStores s;
    Entry* a = s.g.insert(0, interval(0, 10)).entry;
    Entry* b = s.g.insert(1, interval(0, 10)).entry;
    s.add(a, s.g.c01, {interval(2, 5)});
    s.add(a, Transition(), {interval(0, 3), interval(7, 9)});
    s.add(b, s.g.c11, {interval(1, 2), interval(4, 6)});
    s.add(b, Transition(), {interval(0, 6)});
    const std::string cddText = BothStores::text(*s.cdd);
    EXPECT_EQ(cddText, BothStores::text(*s.fed));
    EXPECT_NE(cddText.find("While you are in "), std::string::npos);
    EXPECT_NE(cddText.find("take transition"), std::string::npos);
}

TEST(DiagramStrategy, RestrictsToAnActionAsTheFederationStore)
{
    BothStores s;
    Entry* a = s.g.insert(0, interval(0, 10)).entry;
    s.add(a, s.g.c01, {interval(2, 5), interval(8, 9)});
    for (const auto& [zone, allowed] : std::vector<std::pair<dbm::dbm_t, bool>>{
             {interval(0, 10), true}, {interval(6, 7), false}, {interval(4, 8), true}}) {
        SymbolicState* viaFed = s.g.state(0, zone);
        SymbolicState* viaCdd = s.g.state(0, zone);
        EXPECT_EQ(s.fed->restrictToAction(*viaFed, s.g.c01), allowed);
        EXPECT_EQ(s.cdd->restrictToAction(*viaCdd, s.g.c01), allowed);
        EXPECT_TRUE(sameSet(viaFed->zone, viaCdd->zone));
        EXPECT_FALSE(s.cdd->restrictToAction(*viaCdd, s.g.c11)) << "no region for another transition";
        SymbolicState::recycle(viaFed);
        SymbolicState::recycle(viaCdd);
    }
}

TEST(DiagramStrategy, RestrictDelaysAsTheFederationStore)
{
    BothStores s;
    // L0: wait while x <= 2, move while 2 < x <= 4. L1: wait while x <= 1 or
    // 3 < x < 4 (a losing window between), move from 4 on. L2: nothing decided.
    Entry* a = s.g.insert(0, interval(0, 10)).entry;
    Entry* b = s.g.insert(1, interval(0, 10)).entry;
    dbm::dbm_t afterTwo = interval(2, 4);
    afterTwo.constrain(0, 1, -4);  // 2 < x
    dbm::dbm_t window = interval(3, 4);
    window.constrain(0, 1, -6);  // 3 < x
    window.constrain(1, 0, 8);   // x < 4
    dbm::dbm_t belowThree = interval(0, 3);
    belowThree.constrain(1, 0, 6);  // x < 3
    s.add(a, Transition(), {interval(0, 2)});
    s.add(a, s.g.c01, {afterTwo});
    s.add(b, s.g.c11, {interval(4, -1)});
    s.add(b, Transition(), {interval(0, 1), window});
    const struct {
        int location;
        dbm::dbm_t zone;
        dbm::fed_t delayed;
    } rows[] = {
        {0, interval(0, 0), dbm::fed_t(belowThree)},  // the move within the unit after 2
        {0, interval(1, 3), dbm::fed_t(interval(1, 3))},
        {1, interval(0, 0), dbm::fed_t(interval(0, 1))},
        {1, interval(4, 5), dbm::fed_t(interval(4, 5))},
        {2, interval(1, 1), dbm::fed_t(interval(1, -1))},
    };
    for (const auto& row : rows) {
        SymbolicState* viaFed = s.g.state(row.location, row.zone);
        SymbolicState* viaCdd = s.g.state(row.location, row.zone);
        s.fed->restrict(*viaFed);
        s.cdd->restrict(*viaCdd);
        EXPECT_TRUE(sameSet(viaFed->zone, row.delayed)) << "location " << row.location;
        EXPECT_TRUE(sameSet(viaCdd->zone, row.delayed)) << "location " << row.location;
        SymbolicState::recycle(viaFed);
        SymbolicState::recycle(viaCdd);
    }
}

TEST(DiagramStrategy, MovesChangedAfterAUseAreSeen)
{
    // Symbolic users work on federations made from the diagrams once; adding
    // or clearing moves must not leave them stale.
    BothStores s;
    Entry* a = s.g.insert(0, interval(0, 10)).entry;
    s.add(a, s.g.c01, {interval(2, 3)});
    SymbolicState* state = s.g.state(0, interval(5, 6));
    EXPECT_FALSE(s.cdd->restrictToAction(*state, s.g.c01));
    s.add(a, s.g.c01, {interval(5, 6)});
    state->zone = interval(5, 6);
    EXPECT_TRUE(s.cdd->restrictToAction(*state, s.g.c01)) << "the region added later";
    state->zone = interval(0, 0);
    s.cdd->restrict(*state);
    EXPECT_TRUE(sameSet(state->zone, dbm::fed_t(interval(0, -1)))) << "nothing covers x = 0: no cut";
    s.cdd->clearSide(true);
    state->zone = interval(0, 10);
    EXPECT_FALSE(s.cdd->restrictToAction(*state, s.g.c01)) << "cleared";
    SymbolicState::recycle(state);
}

TEST(DiagramStrategy, ConcreteWindowsAreNotOffered)
{
    BothStores s;
    ConcreteState c(s.g.m.system.get());
    c.setLocation(0, s.g.p->locations[0]);
    try {
        s.cdd->delayWindow(c, s.g.c01);
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "CDDStrategies does not yet support concrete simulator");
    }
}

TEST(DiagramStrategy, DelayOfTheCounterMovesWhenLost)
{
    BothStores s;
    s.cdd->result = false;
    Entry* a = s.g.insert(0, interval(0, 10)).entry;
    s.add(a, s.g.u02, {interval(3, 6)}, false);
    ConcreteState c(s.g.m.system.get());
    c.setLocation(0, s.g.p->locations[0]);
    (*c.valuation())[1] = 1;
    double lo = -1, hi = -1;
    ASSERT_TRUE(s.cdd->allowedDelay(c, s.g.e02, &lo, &hi));
    EXPECT_DOUBLE_EQ(lo, 2);
    EXPECT_DOUBLE_EQ(hi, 5);
    EXPECT_FALSE(s.cdd->allowedDelay(c, s.g.e01, &lo, &hi));
}

}  // namespace
