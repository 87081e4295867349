// Zones written into a batch of words and read back, on generated zones whose
// bounds lie well within the packed range, around its ends, or far beyond:
// every matrix comes back bound for bound, in its place, and the reader (and
// a skip over the zone) ends where the writer did, whichever way each matrix
// was packed.

#include "driver/search/zone_batch.h"

#include "zones/dbm.h"
#include "zones/dbm_body.h"
#include "zones/mingraph.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

/// Where the clock constants of a generated zone are drawn from.
struct Range {
    const char* name;
    int32_t low;
    int32_t high;
};

/// A zone of `pieces` matrices of dimension `dim`, each constrained by a few
/// bounds drawn from `range` (pieces that came out empty are left out).
dbm::fed_t generate(std::mt19937& draw, dbm::cindex_t dim, uint32_t pieces, const Range& range)
{
    auto between = [&](int32_t lo, int32_t hi) {
        return lo + static_cast<int32_t>(draw() % static_cast<uint32_t>(hi - lo + 1));
    };
    dbm::fed_t zone(dim);
    for (uint32_t p = 0; p < pieces; ++p) {
        dbm::dbm_t piece(dim);
        piece.setInit();
        const int constraints = dim > 1 ? between(1, 2 * static_cast<int32_t>(dim)) : 0;
        for (int k = 0; k < constraints && !piece.isEmpty(); ++k) {
            const auto i = static_cast<dbm::cindex_t>(between(0, static_cast<int32_t>(dim) - 1));
            auto j = static_cast<dbm::cindex_t>(between(0, static_cast<int32_t>(dim) - 2));
            if (j >= i) ++j;
            const int32_t c = between(range.low, range.high);
            // Lower bounds of clocks (row 0) are negative; differences take either sign.
            const int32_t signedC = i == 0 ? -c : (draw() % 2 == 0 ? c : -c);
            piece.constrain(i, j, draw() % 2 == 0 ? dbm::dbm_bound_le(signedC) : dbm::dbm_bound_ls(signedC));
        }
        if (piece.isEmpty()) continue;
        dbm::fed_t more(piece);
        zone.appendFrom(more);
    }
    return zone;
}

/// The zone's matrices, bound for bound, in order.
std::vector<std::vector<dbm::raw_bound_t>> matrices(const dbm::fed_t& zone)
{
    std::vector<std::vector<dbm::raw_bound_t>> out;
    const size_t cells = size_t{zone.getDimension()} * zone.getDimension();
    for (const dbm::dbm_t& piece : zone) out.emplace_back(piece(), piece() + cells);
    return out;
}

/// Whether some finite bound of the matrix lies outside the 16-bit range
/// (such a matrix is written a bound a word).
bool hasWideBound(const std::vector<dbm::raw_bound_t>& matrix)
{
    for (const dbm::raw_bound_t b : matrix)
        if (b != dbm::dbm_LS_INFINITY && (b >= 0x7FFF || b <= -0x7FFF)) return true;
    return false;
}

TEST(ZoneBatchCodec, ReadsBackEveryMatrixOfGeneratedZones)
{
    // The packed range ends at 2^15 - 1 raw, a constant of 16383: the edge
    // range puts bounds on both sides of it, of either strictness.
    const Range ranges[] = {
        {"small", 0, 60},
        {"edge", 16379, 16386},
        {"far", 16000, 2000000},
    };
    std::mt19937 draw(20261215);
    ZoneBatchCodec writer;
    ZoneBatchCodec reader;
    uint32_t wideMatrices = 0, narrowMatrices = 0;
    for (uint32_t batch = 0; batch < 60; ++batch) {
        // One batch holds zones of every range and dimension in turn, after
        // other words, as a worker's batch holds states.
        BatchWords words;
        std::vector<dbm::fed_t> written;
        std::vector<size_t> ends;
        for (uint32_t z = 0; z < 12; ++z) {
            const Range& range = ranges[draw() % 3];
            const auto dim = static_cast<dbm::cindex_t>(1 + draw() % 10);
            written.push_back(generate(draw, dim, 1 + draw() % 3, range));
            words.push_back(static_cast<int32_t>(z));  // what precedes a zone in a batch
            writer.write(written.back(), words);
            ends.push_back(words.size());
        }
        const int32_t* at = words.data();
        for (size_t z = 0; z < written.size(); ++z) {
            SCOPED_TRACE("batch " + std::to_string(batch) + ", zone " + std::to_string(z));
            ASSERT_EQ(*at++, static_cast<int32_t>(z));
            // Skipping a zone, as a receiver does to order the states of a
            // batch before it reads them, lands where reading it does.
            ASSERT_EQ(ZoneBatchCodec::skip(at), words.data() + ends[z]);
            dbm::fed_t read(1);
            reader.read(at, read);
            ASSERT_EQ(at, words.data() + ends[z]);
            ASSERT_EQ(read.getDimension(), written[z].getDimension());
            const auto expected = matrices(written[z]);
            ASSERT_EQ(matrices(read), expected);
            for (const auto& m : expected) ++(hasWideBound(m) ? wideMatrices : narrowMatrices);
        }
    }
    // Both ways of writing a matrix were taken, many times.
    EXPECT_GE(wideMatrices, 100u);
    EXPECT_GE(narrowMatrices, 100u);
}

/// The weight as the plain sum: infinity counts as the packed infinity in
/// a matrix written two bounds a word.
int64_t plainWeight(const dbm::fed_t& zone)
{
    int64_t sum = 0;
    for (const auto& m : matrices(zone)) {
        const bool wide = hasWideBound(m);
        for (const dbm::raw_bound_t b : m) sum += !wide && b == dbm::dbm_LS_INFINITY ? 0x7FFF : b;
    }
    return sum;
}

TEST(ZoneBatchCodec, WeighsAZoneWithinAnotherNoHigher)
{
    // A receiver stores the zones of a part heaviest first, so that one
    // within another comes after it and is found covered.
    const Range ranges[] = {{"small", 0, 60}, {"far", 16000, 2000000}};
    std::mt19937 draw(20261216);
    ZoneBatchCodec writer;
    uint32_t tighter = 0;
    for (uint32_t round = 0; round < 400; ++round) {
        const Range& range = ranges[round % 2];
        const auto dim = static_cast<dbm::cindex_t>(2 + draw() % 8);
        const dbm::fed_t outer = generate(draw, dim, 1, range);
        if (outer.isEmpty()) continue;
        // Within it: one more bound, of a size that keeps the matrix packed the same way.
        dbm::dbm_t piece = outer.const_dbmt();
        const auto i = static_cast<dbm::cindex_t>(1 + draw() % (dim - 1));
        piece.constrain(i, 0, dbm::dbm_bound_le(range.low + static_cast<int32_t>(draw() % 40)));
        if (piece.isEmpty()) continue;
        const dbm::fed_t inner(piece);
        if (hasWideBound(matrices(inner)[0]) != hasWideBound(matrices(outer)[0])) continue;
        BatchWords words;
        writer.write(outer, words);
        const size_t innerAt = words.size();
        writer.write(inner, words);
        SCOPED_TRACE("round " + std::to_string(round));
        const int64_t outerWeight = ZoneBatchCodec::weight(words.data());
        const int64_t innerWeight = ZoneBatchCodec::weight(words.data() + innerAt);
        ASSERT_EQ(outerWeight, plainWeight(outer));
        ASSERT_EQ(innerWeight, plainWeight(inner));
        ASSERT_LE(innerWeight, outerWeight);
        if (innerWeight < outerWeight) ++tighter;
    }
    EXPECT_GE(tighter, 50u);
}

TEST(ZoneBatchCodec, WritesZonesOfHundredsOfClocks)
{
    // Mostly unbounded cells, each packed as the largest half: past 256
    // clocks their sum no longer fits in 32 bits. Around that size, packed
    // and (with one bound beyond the packed range) whole.
    struct Row {
        dbm::cindex_t dim;
        bool wideBound;
    };
    const Row rows[] = {{255, false}, {256, false}, {257, false}, {257, true}, {600, false}, {600, true}};
    ZoneBatchCodec writer;
    ZoneBatchCodec reader;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.dim) + " clocks" + (row.wideBound ? ", a wide bound" : ""));
        dbm::dbm_t piece(row.dim);
        piece.setInit();
        piece.constrain(1, 0, dbm::dbm_bound_le(row.wideBound ? 100000 : 7));
        piece.constrain(row.dim - 1, 0, dbm::dbm_bound_ls(20));
        dbm::fed_t zone(piece);
        dbm::dbm_t other(row.dim);
        other.setInit();
        other.constrain(0, 2, dbm::dbm_bound_le(-3));
        dbm::fed_t more(other);
        zone.appendFrom(more);
        BatchWords words;
        words.push_back(-1);  // what precedes a zone in a batch
        writer.write(zone, words);
        const int32_t* at = words.data() + 1;
        ASSERT_EQ(ZoneBatchCodec::skip(at), words.data() + words.size());
        EXPECT_EQ(ZoneBatchCodec::weight(at), plainWeight(zone));
        dbm::fed_t read(1);
        reader.read(at, read);
        ASSERT_EQ(at, words.data() + words.size());
        EXPECT_EQ(matrices(read), matrices(zone));
    }
}

/// Words of a zone as a store keeps them.
std::vector<uint32_t> storedForm(const dbm::dbm_t& zone, bool reduce, bool allow16)
{
    std::vector<std::unique_ptr<uint32_t[]>> blocks;
    auto allocate = [](size_t words, std::vector<std::unique_ptr<uint32_t[]>>* held) {
        held->emplace_back(new uint32_t[words]);
        return held->back().get();
    };
    const uint32_t* words = dbm::mingraph_encode(zone(), zone.getDimension(), reduce, allow16, 0, &blocks,
                                                 +allocate);
    return std::vector<uint32_t>(words, words + dbm::mingraph_size(words));
}

TEST(ZoneBatchCodec, ReadsBackZonesHandedOverInTheirStoredForm)
{
    // A level's state handed to another worker goes with its zone as it is
    // stored, the state's own zone not loaded (a placeholder here); a state
    // without a stored form goes with its zone.
    const Range ranges[] = {{"small", 0, 60}, {"edge", 16379, 16386}, {"far", 16000, 2000000}};
    std::mt19937 draw(20261217);
    ZoneBatchCodec writer;
    ZoneBatchCodec reader;
    const dbm::fed_t placeholder(1);
    for (uint32_t batch = 0; batch < 40; ++batch) {
        BatchWords words;
        std::vector<dbm::fed_t> written;
        std::vector<size_t> ends;
        for (uint32_t z = 0; z < 10; ++z) {
            const auto dim = static_cast<dbm::cindex_t>(1 + draw() % 10);
            const dbm::fed_t zone = generate(draw, dim, 1, ranges[draw() % 3]);
            if (zone.isEmpty()) continue;
            written.push_back(zone);
            if (z % 4 == 3) {
                writer.writeStored({}, zone, words);
            } else {
                const std::vector<uint32_t> stored = storedForm(zone.const_dbmt(), z % 2 == 0, z % 3 != 0);
                writer.writeStored(stored, placeholder, words);
            }
            ends.push_back(words.size());
        }
        const int32_t* at = words.data();
        for (size_t z = 0; z < written.size(); ++z) {
            SCOPED_TRACE("batch " + std::to_string(batch) + ", zone " + std::to_string(z));
            dbm::fed_t read(1);
            reader.readStored(at, read);
            ASSERT_EQ(at, words.data() + ends[z]);
            ASSERT_EQ(matrices(read), matrices(written[z]));
        }
    }
}

}  // namespace
