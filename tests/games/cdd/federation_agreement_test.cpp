// Diagrams against federations on random zones over 2 to 5 clocks: a zone
// goes to a diagram and back unchanged, and reduced unions and differences
// hold exactly the valuations of the federation operations; also for unions
// of many pieces of one clock, whose nodes are far wider than the library's
// starting width.

#include <random>

#include "cdd_fixture.h"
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
