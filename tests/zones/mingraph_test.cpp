#include "zones/mingraph.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "dbm_oracle.h"
#include "zones/exceptions.h"
#include "zones/mingraph_classes.h"
#include "zones/data_allocator.h"

using namespace dbm;
using namespace dbm_oracle;

namespace {

constexpr raw_bound_t LE(int32_t c) { return dbm_bound_le(c); }

/// Hands out blocks and remembers every request.
struct Recorder {
    std::vector<std::unique_ptr<uint32_t[]>> blocks;
    std::vector<size_t> requests;

    static uint32_t* allocate(size_t words, Recorder* self)
    {
        self->requests.push_back(words);
        self->blocks.emplace_back(new uint32_t[words]);
        std::fill_n(self->blocks.back().get(), words, 0xDEADBEEFu);
        return self->blocks.back().get();
    }
};

using Words = std::vector<uint32_t>;

/// Encodes and checks the writer's contract: one allocation of reserved + size
/// words, the reserved words left alone. Returns the encoded words.
Words encode(const Matrix& d, cindex_t dim, bool reduce, bool allow16, size_t reserved = 2)
{
    Recorder rec;
    uint32_t* buffer = mingraph_encode(d.data(), dim, reduce, allow16, reserved, &rec, &Recorder::allocate);
    EXPECT_EQ(rec.requests.size(), 1u);
    const size_t size = mingraph_size(buffer + reserved);
    EXPECT_EQ(rec.requests.at(0), reserved + size) << std::hex << buffer[reserved];
    for (size_t k = 0; k < reserved; ++k) EXPECT_EQ(buffer[k], 0xDEADBEEFu);
    return Words(buffer + reserved, buffer + reserved + size);
}

Matrix decode(const Words& e)
{
    const cindex_t dim = std::max<cindex_t>(1, mingraph_dimension(e.data()));
    Matrix d(dim * dim, 12345);
    EXPECT_EQ(mingraph_decode(d.data(), e.data()), mingraph_dimension(e.data()));
    return d;
}

uint32_t type_of(const Words& e) { return (e[0] >> 16) & 7; }

int16_t value16(const uint32_t* words, size_t k)
{
    int16_t v;
    std::memcpy(&v, reinterpret_cast<const char*>(words) + 2 * k, 2);
    return v;
}

Matrix init(cindex_t dim)
{
    Matrix d(dim * dim);
    dbm_init(d.data(), dim);
    return d;
}

Matrix closed_zone(cindex_t dim, const std::vector<clock_constraint_t>& cs)
{
    Matrix d = init(dim);
    for (const auto& c : cs) d[c.i * dim + c.j] = std::min(d[c.i * dim + c.j], c.bound);
    EXPECT_TRUE(dbm_close(d.data(), dim));
    return d;
}

/// x_a - x_b <= 1 for every a of the first group and b of the second: as many
/// minimal constraints as pairs, none implied by another.
Matrix bipartite(cindex_t groupA, cindex_t groupB)
{
    const cindex_t dim = 1 + groupA + groupB;
    std::vector<clock_constraint_t> cs;
    for (cindex_t a = 1; a <= groupA; ++a)
        for (cindex_t b = groupA + 1; b < dim; ++b) cs.push_back({a, b, LE(1)});
    return closed_zone(dim, cs);
}

/// Rebuilds a zone from minimal-graph bits alone (nothing implied).
Matrix rebuild(const Matrix& d, cindex_t dim, const std::vector<uint32_t>& bits)
{
    Matrix r(dim * dim, INF);
    for (cindex_t i = 0; i < dim; ++i) r[i * dim + i] = 1;
    for (size_t l = 0; l < size_t(dim) * dim; ++l)
        if ((bits[l / 32] >> (l % 32)) & 1) r[l] = d[l];
    dbm_close(r.data(), dim);
    return r;
}

}  // namespace

// ------------------------------------------------------------ fixed examples

TEST(Mingraph, UnconstrainedZoneIsOneWord)
{
    const Matrix d = init(5);
    const Words e = encode(d, 5, true, true);
    EXPECT_EQ(e, Words{0x60005});
    EXPECT_EQ(decode(e), d);
    EXPECT_EQ(encode(init(1), 1, true, true), Words{1});
    EXPECT_EQ(encode(init(2), 2, false, false), Words{0x60002});
}

TEST(Mingraph, DimensionTwoLayouts)
{
    Matrix d = init(2);
    d[2] = LE(5);
    Words e = encode(d, 2, true, false);  // 16-bit even without allow16
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0], 0x10002u);
    EXPECT_EQ(value16(&e[1], 0), 1);
    EXPECT_EQ(value16(&e[1], 1), 11);
    EXPECT_EQ(decode(e), d);

    d[2] = LE(40000);
    e = encode(d, 2, true, true);
    EXPECT_EQ(e, (Words{2, 1, uint32_t(LE(40000))}));
    EXPECT_EQ(decode(e), d);
}

TEST(Mingraph, SingleUpperBoundUsesTheBitMatrix)
{
    const Matrix d = closed_zone(4, {{1, 0, LE(3)}});
    Words e = encode(d, 4, true, true);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0], 4u | (5u << 16) | (1u << 22));
    EXPECT_EQ(value16(&e[1], 0), 7);
    EXPECT_EQ(value16(&e[1], 1), 0);
    EXPECT_EQ(e[2], 1u << 4);
    EXPECT_EQ(decode(e), d);

    e = encode(d, 4, true, false);
    EXPECT_EQ(e, (Words{4u | (4u << 16) | (1u << 22), 7, 1u << 4}));
    EXPECT_EQ(mingraph_kind(e.data()), 2);
}

TEST(Mingraph, ConstraintCounts)
{
    // 600 constraints stay in the header (bit 31 set).
    const Matrix mid = bipartite(20, 30);
    Words e = encode(mid, 51, true, true);
    EXPECT_EQ(e[0] >> 22, 600u);
    EXPECT_TRUE(e[0] & 0x80000000u);
    EXPECT_FALSE(e[0] & (1u << 21));
    EXPECT_EQ(decode(e), mid);

    // 1,600 constraints: bit 21 and a count word.
    const Matrix big = bipartite(40, 40);
    for (bool allow16 : {true, false}) {
        e = encode(big, 81, true, allow16);
        EXPECT_EQ(e[0] & 0xFFFFu, 81u);
        EXPECT_EQ(type_of(e), allow16 ? 5u : 4u);
        EXPECT_TRUE(e[0] & (1u << 21));
        EXPECT_EQ(e[0] >> 22, 0u);
        EXPECT_EQ(e[1], 1600u);
        EXPECT_EQ(decode(e), big);
        EXPECT_TRUE(mingraph_equal(big.data(), 81, e.data()));
    }
}

TEST(Mingraph, IndexPairWidths)
{
    struct Case {
        cindex_t dim;
        uint32_t w;
    };
    for (const Case& c : {Case{16, 0}, Case{100, 1}, Case{300, 2}}) {
        const Matrix d = closed_zone(c.dim, {{5, 0, LE(3)}, {7, 9, LE(-2)}, {c.dim - 1, 2, LE(300)}});
        for (bool allow16 : {true, false}) {
            const Words e = encode(d, c.dim, true, allow16);
            SCOPED_TRACE(c.dim);
            EXPECT_EQ(type_of(e), allow16 ? 7u : 6u);
            EXPECT_EQ((e[0] >> 19) & 3, c.w);
            EXPECT_EQ(e[0] >> 22, 3u);
            EXPECT_EQ(decode(e), d);
            EXPECT_EQ(encode(decode(e), c.dim, true, allow16), e);
            EXPECT_TRUE(mingraph_equal(d.data(), c.dim, e.data()));
        }
    }
}

TEST(Mingraph, WritersTakeTheWordPool)
{
    base::DataAllocator pool;
    const Matrix d = closed_zone(4, {{1, 0, LE(3)}});
    uint32_t* block = mingraph_encode(d.data(), 4, true, true, 5, &pool, &base::DataAllocator::allocateWords);
    EXPECT_TRUE(mingraph_equal(d.data(), 4, block + 5));
    pool.deallocate(block, 5 + mingraph_size(block + 5));
}

TEST(Mingraph, BitsToPairs)
{
    const uint32_t bits[] = {(1u << 1) | (1u << 5) | (1u << 14)};  // (0,1), (1,1), (3,2) in dim 4
    uint32_t pairs[2];
    mingraph_bits_to_pairs(bits, 2, pairs, 4);
    EXPECT_EQ(pairs[0], 0u | (1u << 16));
    EXPECT_EQ(pairs[1], 1u | (1u << 16));
}

TEST(Mingraph, InvalidTypesRaiseAnInternalError)
{
    const uint32_t bad[] = {3u | (2u << 16), 0, 0, 0, 0, 0, 0};
    Matrix d = init(3), buffer(9);
    auto message = [](auto&& call) -> std::string {
        try {
            call();
        } catch (const InternalError& e) {
            return e.what();
        }
        return "no error";
    };
    EXPECT_EQ(message([&] { mingraph_decode(buffer.data(), bad); }), "Invalid encoded DBM to read");
    EXPECT_EQ(message([&] { mingraph_relation(d.data(), 3, bad, buffer.data()); }),
              "Invalid encoded DBM to compute relation with");
    EXPECT_EQ(message([&] { mingraph_equal(d.data(), 3, bad); }), "Invalid encoded DBM to compare with");
    EXPECT_EQ(message([&] { mingraph_has_zero(bad); }), "Invalid encoded DBM to test");
}

// ------------------------------------------------------ randomized oracle

TEST(MingraphOracle, MinimalGraphRebuildsTheZoneAndIsMinimal)
{
    RandomZones rnd(707);
    // Up to 17: rows of 8 to 16 representatives take a path of their own.
    for (cindex_t dim = 2; dim <= 17; ++dim) {
        for (int it = 0; it < 40; ++it) {
            Matrix z = rnd.zone(dim, rnd.uniform(0, 3 * dim));
            if (rnd.coin()) dbm_up(z.data(), dim);
            std::vector<uint32_t> bits(dbm_min_graph_words(dim));
            const size_t n = dbm_analyze_min_graph(z.data(), dim, bits.data());
            size_t set = 0;
            for (uint32_t w : bits) set += __builtin_popcount(w);
            ASSERT_EQ(n, set);
            ASSERT_EQ(rebuild(z, dim, bits), z) << show(z, dim);
            for (size_t l = 0; l < size_t(dim) * dim; ++l) {
                if (!((bits[l / 32] >> (l % 32)) & 1)) continue;
                std::vector<uint32_t> fewer = bits;
                fewer[l / 32] &= ~(1u << (l % 32));
                ASSERT_NE(rebuild(z, dim, fewer), z) << "constraint " << l / dim << "," << l % dim
                                                     << " is redundant in\n" << show(z, dim);
            }
        }
    }
}

TEST(MingraphOracle, RoundTripAndReaders)
{
    RandomZones rnd(808);
    for (cindex_t dim = 1; dim <= 12; ++dim) {
        for (int it = 0; it < 30; ++it) {
            Matrix z = rnd.zone(dim, rnd.uniform(0, 3 * dim));
            if (dim > 1 && rnd.coin()) dbm_up(z.data(), dim);
            if (rnd.uniform(0, 3) == 0)  // constants beyond 16 bits
                for (auto& b : z)
                    if (b != INF && b != 1) b = dbm_bound((b >> 1) * 20000, dbm_bound_is_strict(b));
            const std::string zs = show(z, dim);

            // A second zone to relate: equal, tightened, delayed, or unrelated.
            Matrix other = z;
            switch (rnd.uniform(0, 3)) {
            case 0: break;
            case 1:
                if (dim > 1) {
                    const auto c = rnd.constraint(dim);
                    if (!dbm_constrain1(other.data(), dim, c.i, c.j, c.bound)) other = z;
                }
                break;
            case 2: dbm_up(other.data(), dim); break;
            default: other = rnd.zone(dim, rnd.uniform(0, 3 * dim));
            }

            std::vector<uint32_t> graph(dbm_min_graph_words(dim));
            const size_t graphCount = dbm_analyze_min_graph(z.data(), dim, graph.data());

            for (int mode = 0; mode < 4; ++mode) {
                const bool reduce = mode & 1, allow16 = mode & 2;
                SCOPED_TRACE(::testing::Message() << "reduce " << reduce << " allow16 " << allow16 << "\n" << zs);
                const Words e = encode(z, dim, reduce, allow16);
                const Matrix back = decode(e);
                ASSERT_EQ(back, z) << show(back, dim);
                ASSERT_EQ(encode(back, dim, reduce, allow16), e);
                if (reduce && dim >= 2) {
                    std::vector<uint32_t> bits = graph;
                    Recorder rec;
                    const uint32_t* a = mingraph_encode_analysed(z.data(), dim, bits.data(), graphCount, allow16, 0,
                                                                 &rec, &Recorder::allocate);
                    EXPECT_EQ(Words(a, a + mingraph_size(a)), e);
                }

                // Readers on the zone itself.
                Matrix buffer(dim * dim, 777);
                EXPECT_TRUE(mingraph_equal(z.data(), dim, e.data()));
                EXPECT_TRUE(mingraph_equal_full(z.data(), dim, e.data(), buffer.data()));
                std::vector<uint32_t> bits = graph;
                size_t count = graphCount;
                EXPECT_TRUE(mingraph_equal_analysed(z.data(), dim, bits.data(), &count, e.data()));
                EXPECT_EQ(mingraph_relation(z.data(), dim, e.data(), buffer.data()), dim ? dbm_EQUAL : 0);
                EXPECT_EQ(mingraph_relation(z.data(), dim, e.data(), nullptr), dbm_SUBSET);
                EXPECT_EQ(mingraph_has_zero(e.data()), dbm_has_zero(z.data(), dim));

                std::vector<uint32_t> got(dbm_min_graph_words(dim), 0xFFFFFFFF);
                Matrix scratch(dim * dim);
                EXPECT_EQ(mingraph_get_min_graph(got.data(), e.data(), false, scratch.data()), graphCount);
                if (dim >= 2) {
                    EXPECT_EQ(scratch, z);
                    EXPECT_EQ(got, graph);
                }
                got.assign(got.size(), 0xFFFFFFFF);
                EXPECT_EQ(mingraph_get_min_graph(got.data(), e.data(), true, scratch.data()), graphCount);

                // Readers against the second zone.
                const std::string os = "other:\n" + show(other, dim);
                const int exact = dbm_relation(other.data(), z.data(), dim);
                EXPECT_EQ(mingraph_relation(other.data(), dim, e.data(), buffer.data()), exact) << os;
                const int inside = dbm_is_subset_eq(other.data(), z.data(), dim) ? dbm_SUBSET : dbm_DIFFERENT;
                EXPECT_EQ(mingraph_relation(other.data(), dim, e.data(), nullptr), inside) << os;
                const int quick = mingraph_relation_subset(other.data(), dim, e.data(), buffer.data());
                EXPECT_EQ(quick, (type_of(e) >= 4) ? inside : exact) << os;
                EXPECT_EQ(mingraph_equal(other.data(), dim, e.data()), other == z) << os;
                EXPECT_EQ(mingraph_equal_full(other.data(), dim, e.data(), buffer.data()), other == z) << os;
                Matrix hull = other, expected = other;
                mingraph_convex_union(hull.data(), dim, e.data(), buffer.data());
                dbm_convex_union(expected.data(), z.data(), dim);
                EXPECT_EQ(hull, expected) << os;
            }
        }
    }
}

// Zones where most clocks are free, as after an extrapolation where no
// constant is compared with them: their rows carry nothing, and decoding
// relaxes only the rows that do. Up to 16 clocks, as rows of 9 to 16 go in
// two blocks. Each zone is its own expected answer.
TEST(MingraphOracle, ZonesWithFreeClocksDecodeToThemselves)
{
    RandomZones rnd(809);
    for (const cindex_t dim : {3u, 6u, 9u, 12u, 13u, 16u}) {
        for (int it = 0; it < 60; ++it) {
            Matrix z = rnd.zone(dim, rnd.uniform(1, 2 * dim));
            for (cindex_t k = 1; k < dim; ++k) {
                if (rnd.uniform(0, 2) != 0) dbm_free_clock(z.data(), dim, k);
            }
            for (const bool allow16 : {false, true}) {
                const Words e = encode(z, dim, true, allow16);
                ASSERT_EQ(decode(e), z) << show(z, dim);
            }
        }
    }
}

// The analysis that takes rows as vectors gives the plain analysis's bits
// and count, on zones of every shape it meets: clocks tied in classes (also
// to clock 0), free clocks beside bounded ones, strict bounds, constants
// beyond 16 bits, and one or two vectors a row.
TEST(MingraphOracle, VectorAnalysisMatchesThePlainOne)
{
    RandomZones rnd(810);
    enum Shape { plain, classes, free, wide };
    for (cindex_t dim = 3; dim <= 17; ++dim) {
        if (!mingraph_analysis_in_vectors(dim)) continue;
        for (const Shape shape : {plain, classes, free, wide}) {
            for (int it = 0; it < 150; ++it) {
                Matrix z = rnd.zone(dim, rnd.uniform(0, 3 * dim));
                if (shape == classes) {
                    // Several equalities at once: classes of three and more.
                    Matrix tied = z;
                    for (int k = rnd.uniform(1, 4); k > 0; --k) {
                        const cindex_t i = rnd.uniform(1, dim - 1), j = rnd.uniform(0, dim - 1);
                        if (i == j) continue;
                        const int c = j == 0 ? rnd.uniform(0, 3) : rnd.uniform(-2, 2);
                        tied[i * dim + j] = std::min(tied[i * dim + j], dbm_bound_le(c));
                        tied[j * dim + i] = std::min(tied[j * dim + i], dbm_bound_le(-c));
                    }
                    if (dbm_close(tied.data(), dim)) z = tied;
                } else if (shape == free) {
                    for (cindex_t k = 1; k < dim; ++k)
                        if (rnd.uniform(0, 2) != 0) dbm_free_clock(z.data(), dim, k);
                } else if (shape == wide) {
                    for (auto& b : z)
                        if (b != INF && b != dbm_LE_ZERO) b = dbm_bound((b >> 1) * 20000, dbm_bound_is_strict(b));
                }
                if (rnd.coin()) dbm_up(z.data(), dim);
                std::vector<uint32_t> expected(dbm_min_graph_words(dim), 0xAAAAAAAA);
                std::vector<uint32_t> got(dbm_min_graph_words(dim), 0x55555555);
                const size_t n = mingraph_analyze_plain(z.data(), dim, expected.data());
                ASSERT_EQ(dbm_analyze_min_graph(z.data(), dim, got.data()), n) << show(z, dim);
                ASSERT_EQ(got, expected) << show(z, dim);
            }
        }
    }
}

// Closing a zone's minimal graph laid on the initial zone (as decoding does)
// gives the zone back, and the plain closure, which reads each pivot's
// column, the same matrix as the one that keeps rows' finite entries as
// masks. Free clocks leave rows untouched; zero cycles make several.
TEST(MingraphOracle, GraphClosureMatchesThePlainOne)
{
    RandomZones rnd(811);
    for (cindex_t dim = 2; dim <= 17; ++dim) {
        for (int it = 0; it < 200; ++it) {
            Matrix z = rnd.zone(dim, rnd.uniform(0, 3 * dim));
            for (cindex_t k = 1; k < dim; ++k)
                if (rnd.uniform(0, 3) == 0) dbm_free_clock(z.data(), dim, k);
            if (rnd.coin()) dbm_up(z.data(), dim);
            std::vector<uint32_t> bits(dbm_min_graph_words(dim));
            dbm_analyze_min_graph(z.data(), dim, bits.data());
            Matrix graph = init(dim);
            std::vector<uint32_t> touched(dbm_bits_words(dim), 0);
            for (size_t l = 0; l < size_t(dim) * dim; ++l) {
                if (!((bits[l / 32] >> (l % 32)) & 1)) continue;
                graph[l] = z[l];
                const cindex_t i = l / dim, j = l % dim;
                if (i != 0) {
                    dbm_bit_set(touched.data(), i);
                    dbm_bit_set(touched.data(), j);
                }
            }
            Matrix fast = graph, plain = graph;
            dbm_close_graph(fast.data(), dim, touched.data());
            dbm_close_graph_plain(plain.data(), dim, touched.data());
            ASSERT_EQ(plain, z) << show(z, dim);
            ASSERT_EQ(fast, z) << show(z, dim);
        }
    }
}

// Given the probe's own minimal graph, a stored zone that lies within the
// probe is mostly shown so by paths of stored constraints, without decoding.
// The answer is the plain relation's either way, for probes that hold the
// stored zone (hulls, delays, freed clocks, loosened bounds), probes it sticks
// out of by one border, equal ones and unrelated ones; a decoded buffer holds
// the stored zone.
TEST(MingraphOracle, RelationByPathsMatchesTheDecodedOne)
{
    RandomZones rnd(812);
    size_t shown = 0;
    size_t supersets = 0;
    for (cindex_t dim = 2; dim <= 12; ++dim) {
        for (int it = 0; it < 300; ++it) {
            Matrix z = rnd.zone(dim, rnd.uniform(0, 3 * dim));
            for (cindex_t k = 1; k < dim; ++k)
                if (rnd.uniform(0, 4) == 0) dbm_free_clock(z.data(), dim, k);
            if (rnd.coin()) dbm_up(z.data(), dim);
            Matrix other = z;
            switch (rnd.uniform(0, 5)) {
            case 0: dbm_convex_union(other.data(), rnd.zone(dim, rnd.uniform(0, 2 * dim)).data(), dim); break;
            case 1: dbm_up(other.data(), dim); break;
            case 2: dbm_free_clock(other.data(), dim, rnd.uniform(1, dim - 1)); break;
            case 3: {
                // Every bound of the hull of z and a copy shifted by one.
                Matrix shifted = z;
                for (cindex_t k = 1; k < dim; ++k)
                    if (rnd.coin()) dbm_shift_clock(shifted.data(), dim, k, 1);
                dbm_convex_union(other.data(), shifted.data(), dim);
                break;
            }
            case 4: {
                // One bound tighter by the least step (a weak bound made
                // strict): the stored zone sticks out by its border alone.
                const size_t at = static_cast<size_t>(rnd.uniform(0, static_cast<int>(dim * dim) - 1));
                if (at % (dim + 1) != 0 && other[at] != INF) {
                    other[at] -= 1;
                    if (!dbm_close(other.data(), dim)) other = z;
                }
                break;
            }
            default:
                if (rnd.coin()) other = rnd.zone(dim, rnd.uniform(0, 3 * dim));
            }
            std::vector<uint32_t> graph(dbm_min_graph_words(dim));
            const size_t count = dbm_analyze_min_graph(other.data(), dim, graph.data());
            // The storages pass the graph with or without the implied lower bounds.
            if (rnd.coin()) mingraph_drop_nonneg_bits(other.data(), dim, graph.data(), count);
            const Words e = encode(z, dim, true, rnd.coin());
            const int exact = dbm_relation(other.data(), z.data(), dim);
            Matrix buffer(dim * dim, 777);
            const int got = mingraph_relation_analysed(
                other.data(), dim, e.data(), buffer.data(),
                [](void* bits) { return static_cast<const uint32_t*>(bits); }, graph.data());
            ASSERT_EQ(got, exact) << "stored:\n" << show(z, dim) << "probe:\n" << show(other, dim);
            if (buffer[0] == dbm_LE_ZERO) {
                ASSERT_EQ(buffer, z);
            }
            if ((exact & dbm_SUPERSET) != 0 && exact != dbm_EQUAL) {
                ++supersets;
                shown += buffer[0] != dbm_LE_ZERO ? 1 : 0;
            }
        }
    }
    // The paths must carry a good share of the supersets, or the test would
    // hardly look at them.
    EXPECT_GT(shown, supersets / 4) << shown << " of " << supersets;
}

TEST(MingraphOracle, RelationWithoutDecodingWhenTheStoredConstraintsDecide)
{
    // Stored: 1 <= x <= 4, y <= 3. Probe with zones whose answer the stored
    // constraints settle: the buffer must stay untouched.
    const cindex_t dim = 5;
    const Matrix stored = closed_zone(dim, {{0, 1, LE(-1)}, {1, 0, LE(4)}, {2, 0, LE(3)}});
    const Words e = encode(stored, dim, true, true);
    ASSERT_GE(type_of(e), 4u);
    const Matrix inside = closed_zone(dim, {{0, 1, LE(-2)}, {1, 0, LE(3)}, {2, 0, LE(3)}});
    const Matrix crossing = closed_zone(dim, {{0, 1, LE(-2)}, {1, 0, LE(6)}, {2, 0, LE(1)}});
    const Matrix around = closed_zone(dim, {{1, 0, LE(6)}, {2, 0, LE(3)}});
    Matrix buffer(dim * dim, 777);
    EXPECT_EQ(mingraph_relation(inside.data(), dim, e.data(), buffer.data()), dbm_SUBSET);
    EXPECT_EQ(mingraph_relation(crossing.data(), dim, e.data(), buffer.data()), dbm_DIFFERENT);
    EXPECT_EQ(buffer, Matrix(dim * dim, 777));
    // A zone that includes the stored one is told apart only by decoding.
    EXPECT_EQ(mingraph_relation(around.data(), dim, e.data(), buffer.data()), dbm_SUPERSET);
    EXPECT_EQ(buffer, stored);
    EXPECT_EQ(mingraph_relation(around.data(), dim, e.data(), nullptr), dbm_DIFFERENT);
}
