// Diagrams against federations on random zones over 2 to 5 clocks: a zone
// goes to a diagram and back unchanged, reduced unions and differences hold
// exactly the valuations of the federation operations, renaming clocks and
// quantifying clocks away agree with the federation's own clock operations on
// the same zones, and the one-pass and merging reductions keep the meaning of
// what they reduce, and the early inclusion walk answers as the built
// difference does; also for unions of many pieces of one clock, whose nodes
// are far wider than the library's starting width.

#include <algorithm>
#include <random>

#include "cdd_fixture.h"
#include "games/cdd/instance.h"
#include "row_name.h"

namespace cdd_test {
namespace {

using namespace cdd;

// A closed non-empty zone from a few random constraints with small constants.
std::vector<raw_bound_t> randomZone(std::mt19937& rng, cindex_t dim)
{
    std::uniform_int_distribution<int> clock(0, static_cast<int>(dim) - 1);
    std::uniform_int_distribution<int> constant(-4, 6);
    std::uniform_int_distribution<int> count(1, static_cast<int>(dim) + 1);
    while (true) {
        std::vector<dbm::clock_constraint_t> cs;
        for (int k = count(rng); k > 0; --k) {
            const int i = clock(rng);
            int j = clock(rng);
            if (i == j)
                j = (j + 1) % static_cast<int>(dim);
            const int c = constant(rng);
            cs.push_back({static_cast<cindex_t>(i), static_cast<cindex_t>(j), (rng() & 1) ? le(c) : ls(c)});
        }
        auto z = zone(dim, cs);
        if (!z.empty())
            return z;
    }
}

/// The union and the difference of two sets of zones, as diagrams and as
/// federations, describe the same points; every zone lies in the union.
void expectUnionAndDifferenceAgree(const std::vector<std::vector<raw_bound_t>>& as,
                                   const std::vector<std::vector<raw_bound_t>>& bs, cindex_t dim, int round)
{
    cdd_t a, b;
    for (const auto& z : as)
        a = (a | cdd_t(z.data(), dim)).reduce();
    for (const auto& z : bs)
        b = (b | cdd_t(z.data(), dim)).reduce();
    const dbm::fed_t fa = federation(dim, as);
    const dbm::fed_t fb = federation(dim, bs);
    dbm::fed_t both = fa;
    both |= fb;
    dbm::fed_t minus = fa;
    minus -= fb;
    EXPECT_TRUE(sameSet(extractAll(a, dim), fa)) << "round " << round;
    EXPECT_TRUE(sameSet(extractAll(a | b, dim), both)) << "round " << round;
    EXPECT_TRUE(sameSet(extractAll(a - b, dim), minus)) << "round " << round;
    EXPECT_EQ((a - b).reduce().isFalse(), minus.isEmpty()) << "round " << round;
    for (const auto* zones : {&as, &bs})
        for (const auto& z : *zones)
            EXPECT_TRUE(cdd_contains_zone((a | b).handle(), z.data(), dim)) << "round " << round;
}

struct Setting {
    cindex_t dim;
    uint32_t cacheSize;  // a tiny cache makes its entries collide
};

class DiagramFederationAgreement : public ::testing::TestWithParam<Setting> {};

TEST_P(DiagramFederationAgreement, ZoneRoundTrip)
{
    const cindex_t dim = GetParam().dim;
    const Library library(dim, 64, GetParam().cacheSize);
    std::mt19937 rng(17 + dim);
    std::vector<raw_bound_t> out(size_t{dim} * dim);
    for (int round = 0; round < 200; ++round) {
        const auto z = randomZone(rng, dim);
        const cdd_t d(z.data(), dim);
        EXPECT_TRUE(cdd_contains_zone(d.handle(), z.data(), dim));
        const cdd_t rest = cdd_t(cdd_extract_dbm(d.handle(), out.data(), dim)).reduce();
        EXPECT_EQ(out, z) << "round " << round;
        EXPECT_TRUE(rest.isFalse()) << "round " << round;
    }
}

TEST_P(DiagramFederationAgreement, UnionAndDifference)
{
    const cindex_t dim = GetParam().dim;
    const Library library(dim, 64, GetParam().cacheSize);
    std::mt19937 rng(101 + dim);
    for (int round = 0; round < 40; ++round) {
        std::vector<std::vector<raw_bound_t>> as, bs;
        for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k)
            as.push_back(randomZone(rng, dim));
        for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k)
            bs.push_back(randomZone(rng, dim));
        expectUnionAndDifferenceAgree(as, bs, dim, round);
    }
    if (dim == 5) {
        EXPECT_GT(cdd_statistics().collections, 0u) << "the rounds also run across collections";
    }
}

std::vector<std::vector<raw_bound_t>> randomZones(std::mt19937& rng, cindex_t dim, int most)
{
    std::vector<std::vector<raw_bound_t>> zs;
    for (int k = 1 + static_cast<int>(rng() % static_cast<unsigned>(most)); k > 0; --k)
        zs.push_back(randomZone(rng, dim));
    return zs;
}

cdd_t unionOf(const std::vector<std::vector<raw_bound_t>>& zs, cindex_t dim)
{
    cdd_t d;
    for (const auto& z : zs)
        d = (d | cdd_t(z.data(), dim)).reduce();
    return d;
}

// A random permutation of the clocks 1 .. dim - 1 renames the union of
// random zones as the federation's changeClocks renames the same zones.
TEST_P(DiagramFederationAgreement, RenameMovesClocksAsTheFederationDoes)
{
    const cindex_t dim = GetParam().dim;
    const Library library(dim, 64, GetParam().cacheSize);
    std::mt19937 rng(211 + dim);
    std::vector<uint32_t> clockMap(dim);
    const std::vector<uint32_t> levelMap(cdd_level_count(), 0);  // no boolean levels
    for (int round = 0; round < 40; ++round) {
        for (cindex_t c = 0; c < dim; ++c)
            clockMap[c] = c;
        std::shuffle(clockMap.begin() + 1, clockMap.end(), rng);
        std::vector<int32_t> table(dim);  // new clock <- old clock
        for (cindex_t c = 0; c < dim; ++c)
            table[clockMap[c]] = static_cast<int32_t>(c);
        const auto zs = randomZones(rng, dim, 4);
        const cdd_t d = unionOf(zs, dim);
        const cdd_t renamed(cdd_rename(d.handle(), levelMap.data(), clockMap.data()));
        dbm::fed_t moved = federation(dim, zs);
        moved.changeClocks(table.data(), dim);
        EXPECT_TRUE(sameSet(extractAll(renamed, dim), moved)) << "round " << round;
    }
}

// Quantifying one or more clocks away frees them: with the clocks kept
// non-negative, as every zone keeps them, the result holds the valuations of
// the federation whose zones had those clocks freed.
TEST_P(DiagramFederationAgreement, ExistsFreesClocksAsTheFederationDoes)
{
    const cindex_t dim = GetParam().dim;
    const Library library(dim, 64, GetParam().cacheSize);
    std::mt19937 rng(307 + dim);
    const std::vector<uint8_t> levelMarks(cdd_level_count(), 0);
    for (int round = 0; round < 60; ++round) {
        std::vector<uint8_t> clockMarks(dim, 0);
        const unsigned many = round % 3 == 2 && dim > 2 ? 2 : 1;
        for (unsigned k = 0; k < many; ++k)
            clockMarks[1 + rng() % (dim - 1)] = 1;
        const auto zs = randomZones(rng, dim, 4);
        // Unreduced unions too: quantification must not make an infeasible path feasible.
        cdd_t d;
        for (const auto& z : zs)
            d = d | cdd_t(z.data(), dim);
        if (round % 2 == 0)
            d = d.reduce();
        cdd_t freed(cdd_exists(d.handle(), levelMarks.data(), clockMarks.data()));
        dbm::fed_t expected = federation(dim, zs);
        for (cindex_t c = 1; c < dim; ++c) {
            if (!clockMarks[c])
                continue;
            expected.freeClock(c);
            freed = freed & cdd_t(cdd_interval(cdd_pair_level(c, 0), ls(0), INF));
        }
        EXPECT_TRUE(sameSet(extractAll(freed, dim), expected)) << "round " << round;
    }
}

// apply_reduce gives the reduced form of apply, and merge_reduce a diagram of
// the same valuations, for conjunctions and exclusive ors of random unions
// (negated operands give unions and differences).
TEST_P(DiagramFederationAgreement, CombinedReductionsKeepTheMeaning)
{
    const cindex_t dim = GetParam().dim;
    const Library library(dim, 64, GetParam().cacheSize);
    std::mt19937 rng(401 + dim);
    std::vector<raw_bound_t> unconstrained(size_t{dim} * dim);
    dbm::dbm_init(unconstrained.data(), dim);
    const cdd_t nonNegative(unconstrained.data(), dim);
    for (int round = 0; round < 40; ++round) {
        const auto as = randomZones(rng, dim, 4);
        const auto bs = randomZones(rng, dim, 4);
        // Unreduced operands: the one-pass reduction must also drop their own infeasible intervals.
        cdd_t a, b;
        for (const auto& z : as)
            a = a | cdd_t(z.data(), dim);
        for (const auto& z : bs)
            b = b | cdd_t(z.data(), dim);
        if (rng() & 1)
            b = !b;
        const ApplyOp op = (round % 3 == 0) ? ApplyOp::Xor : ApplyOp::And;
        const cdd_t plain(cdd_apply(a.handle(), b.handle(), op));
        const cdd_t onePass(cdd_apply_reduce(a.handle(), b.handle(), op));
        // Negations reach negative clock values, which no zone holds.
        const dbm::fed_t expected = extractAll(plain & nonNegative, dim);
        EXPECT_TRUE(sameSet(extractAll(onePass & nonNegative, dim), expected)) << "round " << round;
        EXPECT_EQ(onePass.isFalse(), plain.reduce().isFalse()) << "round " << round;
        // Every path of the one-pass result is feasible: reducing it changes nothing.
        EXPECT_EQ(onePass.reduce().handle(), onePass.handle()) << "round " << round;
        const cdd_t merged(cdd_merge_reduce(plain.handle()));
        EXPECT_TRUE(sameSet(extractAll(merged & nonNegative, dim), expected)) << "round " << round;
        EXPECT_TRUE(cdd_t(cdd_apply(merged.handle(), plain.handle(), ApplyOp::Xor)).reduce().isFalse())
            << "round " << round;
    }
}

// The reduction by the plain walk: the library's cache left out, and every
// path frame closed as soon as it is entered.
cdd_t plainReduce(const cdd_t& d)
{
    cdd_instance().reduceCacheOn = false;
    cdd_instance().lazyFramesOn = false;
    const cdd_t plain = d.reduce();
    cdd_instance().reduceCacheOn = true;
    cdd_instance().lazyFramesOn = true;
    return plain;
}

// Reductions answered from the library's cache are the nodes the plain walk
// makes, also for diagrams kept across collections while others are let go,
// and reducing a kept result again gives it back.
TEST_P(DiagramFederationAgreement, CachedReductionsAreThePlainOnes)
{
    const cindex_t dim = GetParam().dim;
    const Library library(dim, 64, GetParam().cacheSize);
    std::mt19937 rng(907 + dim);
    std::vector<cdd_t> kept;
    for (int round = 0; round < 400; ++round) {
        cdd_t a;
        for (const auto& z : randomZones(rng, dim, 8))
            a = a | cdd_t(z.data(), dim);
        for (const auto& z : randomZones(rng, dim, 2))
            a = a - cdd_t(z.data(), dim);
        const cdd_t cached = a.reduce();
        EXPECT_EQ(cached.handle(), plainReduce(a).handle()) << "round " << round;
        kept.push_back(rng() & 1 ? cached : a);
        if (kept.size() > 6)
            kept.erase(kept.begin() + static_cast<long>(rng() % kept.size()));
        for (const cdd_t& k : kept) {
            const cdd_t again = k.reduce();
            EXPECT_EQ(again.handle(), plainReduce(k).handle()) << "round " << round;
            EXPECT_EQ(again.reduce().handle(), again.handle()) << "round " << round;
        }
    }
    if (dim == 5) {
        EXPECT_GT(cdd_statistics().collections, 0u) << "the rounds also run across collections";
    }
}

// A union that grows zone by zone, as a strategy's regions do, and the new
// parts of the zones it did not cover yet: every reduction, which meets the
// union's old parts again under the path zones of earlier ones, gives the
// node the plain walk makes. Restarts let the old nodes go, so collections
// reuse their places between the reductions.
TEST_P(DiagramFederationAgreement, GrowingUnionsReduceAsThePlainWalk)
{
    const cindex_t dim = GetParam().dim;
    const Library library(dim, 64, GetParam().cacheSize);
    std::mt19937 rng(1409 + dim);
    cdd_t all;
    for (int round = 0; round < 600; ++round) {
        if (round % 150 == 0)
            all = cdd_t();
        cdd_t d;
        for (const auto& z : randomZones(rng, dim, 1 + static_cast<int>(rng() % 3)))
            d = (d | cdd_t(z.data(), dim)).reduce();
        const cdd_t part = d - all;
        const cdd_t grown = d | all;
        const cdd_t partReduced = part.reduce();
        EXPECT_EQ(partReduced.handle(), plainReduce(part).handle()) << "round " << round;
        const cdd_t grownReduced = grown.reduce();
        EXPECT_EQ(grownReduced.handle(), plainReduce(grown).handle()) << "round " << round;
        all = grownReduced;
    }
}

// r with the children of its top node in reverse order (r itself when its
// top is no clock node): the children of a reduced diagram met under
// intervals other than their own.
cdd_t reversedTop(const cdd_t& r)
{
    const cdd_node h = r.handle();
    if (cdd_is_terminal(h) || cdd_level_info(cdd_level(h)).type != LevelType::ClockDifference)
        return r;
    Node* n = cdd_untag(h);
    const uint32_t width = cdd_node_width(n);
    std::vector<Entry> entries(node_entries(n), node_entries(n) + width);
    for (uint32_t k = 0; k < width / 2; ++k)
        std::swap(entries[k].child, entries[width - 1 - k].child);
    const cdd_node tag = (entries[0].child ^ h) & 1u;
    for (Entry& e : entries)
        e.child ^= (h & 1u) ^ tag;
    return cdd_t(cdd_make_clock_node(cdd_level(h), entries.data(), width) ^ tag);
}

// Reductions beside reduced diagrams give the nodes the plain walk makes: for
// unions of zones, the unions, differences and meets of a growing reduced union with reduced
// pieces, as the strategy's regions take them, and for diagrams that share
// nothing with the reduced ones given. Restarts let old nodes go, so
// collections reuse their places between the reductions.
TEST_P(DiagramFederationAgreement, ReductionsBesideReducedDiagramsAreThePlainOnes)
{
    const cindex_t dim = GetParam().dim;
    const Library library(dim, 64, GetParam().cacheSize);
    std::mt19937 rng(2203 + dim);
    cdd_t all;
    cdd_t slot;
    for (int round = 0; round < 500; ++round) {
        if (round % 125 == 0)
            all = slot = cdd_t();
        cdd_t d;
        for (const auto& z : randomZones(rng, dim, 1 + static_cast<int>(rng() % 3))) {
            // A zone's diagram is reduced as it is made, so it may stand beside.
            const cdd_t zone(z.data(), dim);
            EXPECT_EQ(zone.handle(), plainReduce(zone).handle()) << "round " << round;
            const cdd_t joined = d | zone;
            d = joined.reduceBeside(d, zone);
            EXPECT_EQ(d.handle(), plainReduce(joined).handle()) << "round " << round;
        }
        const cdd_t part = (d - all).reduceBeside(d, !all);
        EXPECT_EQ(part.handle(), plainReduce(d - all).handle()) << "round " << round;
        const cdd_t meet = (d & all).reduceBeside(all, d);
        EXPECT_EQ(meet.handle(), plainReduce(d & all).handle()) << "round " << round;
        const cdd_t joined = part | slot;
        slot = joined.reduceBeside(part, slot);
        EXPECT_EQ(slot.handle(), plainReduce(joined).handle()) << "round " << round;
        // Unrelated: an unreduced diagram of other zones.
        cdd_t other;
        for (const auto& z : randomZones(rng, dim, 3))
            other = other | cdd_t(z.data(), dim);
        EXPECT_EQ(other.reduceBeside(all, d).handle(), plainReduce(other).handle()) << "round " << round;
        const cdd_t reversed = reversedTop(all);
        EXPECT_EQ(reversed.reduceBeside(all, d).handle(), plainReduce(reversed).handle()) << "round " << round;
        const cdd_t grown = d | all;
        all = grown.reduceBeside(d, all);
        EXPECT_EQ(all.handle(), plainReduce(grown).handle()) << "round " << round;
    }
}

// The reduction of a result of apply walks beside those operands that are
// known to be reduced: it gives the node of the plain walk for unions,
// differences and meets of reduced diagrams, of a reduced and an unreduced
// one, and for a result reduced after another apply ran. Restarts let old
// nodes go, so collections reuse their places between the reductions.
TEST_P(DiagramFederationAgreement, ReductionsOfApplyResultsAreThePlainOnes)
{
    const cindex_t dim = GetParam().dim;
    const Library library(dim, 64, GetParam().cacheSize);
    std::mt19937 rng(3301 + dim);
    cdd_t all;
    for (int round = 0; round < 500; ++round) {
        if (round % 125 == 0)
            all = cdd_t();
        cdd_t d;
        for (const auto& z : randomZones(rng, dim, 1 + static_cast<int>(rng() % 3))) {
            const cdd_t joined = d | cdd_t(z.data(), dim);
            d = joined.reduce();
            EXPECT_EQ(d.handle(), plainReduce(joined).handle()) << "round " << round;
        }
        // An unreduced operand: a union of zones never reduced.
        cdd_t loose = d;
        for (const auto& z : randomZones(rng, dim, 3))
            loose = loose | cdd_t(z.data(), dim);
        // Made last, so that its operands stand beside.
        auto made = [&](unsigned k) {
            switch (k) {
            case 0: return d - all;
            case 1: return all - d;
            case 2: return d & all;
            case 3: return loose - all;
            case 4: return all | loose;
            default: return loose & !all;
            }
        };
        const cdd_t r = made(rng() % 6);
        const cdd_t reduced = r.reduce();
        EXPECT_EQ(reduced.handle(), plainReduce(r).handle()) << "round " << round;
        // Reduced after the union below was made.
        const cdd_t older = loose - d;
        const cdd_t grown = d | all;
        EXPECT_EQ(older.reduce().handle(), plainReduce(older).handle()) << "round " << round;
        all = grown.reduce();
        EXPECT_EQ(all.handle(), plainReduce(grown).handle()) << "round " << round;
    }
}

// The inclusion walk that stops early answers as building the conjunction or
// difference and reducing it does, on reduced and unreduced operands, and
// what it leaves in the apply cache keeps later conjunctions right.
TEST_P(DiagramFederationAgreement, EarlyEmptinessAnswersAsTheBuiltResult)
{
    const cindex_t dim = GetParam().dim;
    const Library library(dim, 64, GetParam().cacheSize);
    std::mt19937 rng(503 + dim);
    int empty = 0;
    int nonEmpty = 0;
    for (int round = 0; round < 300; ++round) {
        cdd_t a, b;
        for (const auto& z : randomZones(rng, dim, 4))
            a = a | cdd_t(z.data(), dim);
        for (const auto& z : randomZones(rng, dim, 6))
            b = b | cdd_t(z.data(), dim);
        // Part of a inside b, so that inclusion holds in some rounds.
        if (round % 2 == 0)
            a = a & b;
        if (rng() & 1)
            a = a.reduce();
        if (rng() & 1)
            b = b.reduce();
        if (round % 5 == 0)
            b = !b;
        const bool meetEmpty = (a & b).reduce().isFalse();
        const bool inside = (a - b).reduce().isFalse();
        cdd_instance().reduceCacheOn = (round % 3) != 0;
        EXPECT_EQ(cdd_and_is_empty(a.handle(), b.handle()), meetEmpty) << "round " << round;
        EXPECT_EQ(cdd_included(a.handle(), b.handle()), inside) << "round " << round;
        EXPECT_EQ(cdd_included(a.handle(), a.handle()), true) << "round " << round;
        cdd_instance().reduceCacheOn = true;
        (inside ? empty : nonEmpty) += 1;
        EXPECT_EQ((a & b).reduce().isFalse(), meetEmpty) << "round " << round;
        EXPECT_EQ((a - b).reduce().isFalse(), inside) << "round " << round;
    }
    EXPECT_GT(empty, 20);
    EXPECT_GT(nonEmpty, 20);
}

INSTANTIATE_TEST_SUITE_P(Clocks, DiagramFederationAgreement,
                         ::testing::Values(Setting{2, 1000}, Setting{3, 1000}, Setting{4, 1000}, Setting{5, 1000},
                                           Setting{3, 7}, Setting{5, 7}),
                         [](const ::testing::TestParamInfo<Setting>& info) {
                             return "dim" + std::to_string(info.param.dim) + "_cache" +
                                    std::to_string(info.param.cacheSize);
                         });

// A zone whose x1 lies in a short random range of [0, 3 * spread], so that
// unions of many of them have hundreds of intervals on the level of x1; over
// three clocks half of them also bound x2 - x1 or x2.
std::vector<raw_bound_t> pieceZone(std::mt19937& rng, cindex_t dim, int spread)
{
    const int from = static_cast<int>(rng() % (3u * static_cast<unsigned>(spread)));
    const int to = from + static_cast<int>(rng() % 3);
    std::vector<dbm::clock_constraint_t> cs{{0, 1, (rng() & 1) || from == to ? le(-from) : ls(-from)},
                                            {1, 0, (rng() & 1) || from == to ? le(to) : ls(to)}};
    if (dim > 2 && (rng() & 1)) {
        const int c = static_cast<int>(rng() % 5);
        if (rng() & 1)
            cs.push_back({2, 1, le(c)});
        else
            cs.push_back({0, 2, ls(-c)});
    }
    return zone(dim, cs);
}

struct WideSetting {
    const char* name;
    cindex_t dim;
    int zones;   // per diagram
    int rounds;
};
using velmor::test::PrintTo;

class WideDiagramAgreement : public ::testing::TestWithParam<WideSetting> {};

// The library starts 2 wide, so every node of more than two entries widens it,
// up to several hundred entries: nodes too wide for one 4096-byte page among them.
TEST_P(WideDiagramAgreement, UnionAndDifferenceOfManyIntervals)
{
    const WideSetting& row = GetParam();
    const cindex_t dim = row.dim;
    const Library library(dim, 2);
    std::mt19937 rng(7 + dim);
    for (int round = 0; round < row.rounds; ++round) {
        std::vector<std::vector<raw_bound_t>> as, bs;
        for (int k = 0; k < row.zones; ++k)
            as.push_back(pieceZone(rng, dim, row.zones));
        for (int k = 0; k < row.zones / 4; ++k)
            bs.push_back(pieceZone(rng, dim, row.zones));
        expectUnionAndDifferenceAgree(as, bs, dim, round);
    }
    EXPECT_GT(cdd_max_width(), 254u) << "some node needs a page of its own";
}

INSTANTIATE_TEST_SUITE_P(Rows, WideDiagramAgreement,
                         ::testing::Values(WideSetting{"OneClock", 2, 200, 4}, WideSetting{"TwoClocks", 3, 160, 3}),
                         velmor::test::RowName{});

}  // namespace
}  // namespace cdd_test
