#include "storage/discrete_storage.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <vector>

#include "storage/simple_int_storage.h"
#include "storage_fixture.h"
#include "runtime/errors.h"

#include "row_name.h"

using namespace storage;

namespace {

DiscreteLayout layoutOf(std::vector<uint32_t> locations, uint32_t ints, uint32_t metas)
{
    DiscreteLayout l;
    l.locationCounts = std::move(locations);
    l.integerCount = ints;
    l.metaCount = metas;
    return l;
}

class DiscreteKinds : public testing::TestWithParam<DiscreteRepresentation> {
protected:
    std::shared_ptr<DiscreteStorage> make(const DiscreteLayout& l) { return makeDiscreteStorage(l, GetParam()); }
};

}  // namespace

TEST_P(DiscreteKinds, EmptyPartsAreHandleZero)
{
    auto s = make(layoutOf({}, 0, 0));
    EXPECT_EQ(s->storeLocations(nullptr, 1, false).handle, 0u);
    EXPECT_TRUE(s->storeLocations(nullptr, 1, false).found);
    EXPECT_TRUE(s->storeVariables(nullptr, 1, false).found);
    EXPECT_TRUE(s->storeMetaVariables(nullptr, 1, false).found);
    EXPECT_TRUE(s->equalLocations(nullptr, 0));
    EXPECT_TRUE(s->equalVariables(nullptr, 0));
    s->loadLocations(nullptr, 0);
    s->releaseLocations(0);
    EXPECT_EQ(s->entryCount(), 0u);

    auto t = make(layoutOf({3}, 1, 0));
    const uint32_t loc[] = {2};
    const int32_t var[] = {4};
    EXPECT_FALSE(t->equalLocations(loc, 0));
    EXPECT_FALSE(t->equalVariables(var, 0));
    uint32_t out[] = {7};
    t->loadLocations(out, 0);
    EXPECT_EQ(out[0], 7u);
}

TEST_P(DiscreteKinds, StoresInternLoadAndRelease)
{
    // Wide enough that no location vector is its own handle.
    auto s = make(layoutOf({1u << 20, 1u << 20, 7}, 3, 3));
    const uint32_t a[] = {3, 1, 6}, b[] = {0, 0, 5};
    StoreResult r1 = s->storeLocations(a, 10, false);
    StoreResult r2 = s->storeLocations(b, 11, false);
    EXPECT_EQ(r1.handle, 1u);
    EXPECT_FALSE(r1.found);
    EXPECT_EQ(r2.handle, 2u);
    StoreResult again = s->storeLocations(a, 10, false);
    EXPECT_EQ(again.handle, 1u);
    EXPECT_TRUE(again.found);
    auto* impl = dynamic_cast<SimpleIntStorage<AlignedEncoder>*>(s.get());
    auto* copy = dynamic_cast<SimpleIntStorage<CopyEncoder>*>(s.get());
    auto refs = [&](DiscreteHandle h) { return impl ? impl->referenceCount(h) : copy->referenceCount(h); };
    EXPECT_EQ(refs(1), 2u);
    EXPECT_FALSE(s->isUniqueLocations(1));
    EXPECT_TRUE(s->isUniqueLocations(2));

    uint32_t out[3];
    s->loadLocations(out, 1);
    EXPECT_TRUE(std::equal(out, out + 3, a));
    EXPECT_TRUE(s->equalLocations(a, 1));
    EXPECT_FALSE(s->equalLocations(b, 1));

    // Equal parts under different hashes are different entries; different
    // parts under one hash share a chain and stay apart.
    EXPECT_NE(s->storeLocations(a, 99, false).handle, 1u);
    const uint32_t c[] = {1, 1, 1};
    StoreResult rc = s->storeLocations(c, 10, false);
    EXPECT_FALSE(rc.found);
    EXPECT_EQ(s->storeLocations(a, 10, true).handle, 1u);
    EXPECT_EQ(s->storeLocations(c, 10, true).handle, rc.handle);

    // Integer and meta variables with the same bytes and hash share one entry.
    const int32_t v[] = {1, -7, 300};
    StoreResult iv = s->storeVariables(v, 5, false);
    StoreResult mv = s->storeMetaVariables(v, 5, false);
    EXPECT_EQ(iv.handle, mv.handle);
    EXPECT_TRUE(mv.found);
    s->releaseMetaVariables(mv.handle);
    int32_t vout[3] = {};
    s->loadVariables(vout, iv.handle);
    EXPECT_TRUE(std::equal(vout, vout + 3, v));
    s->loadMetaVariables(vout, iv.handle);
    EXPECT_TRUE(s->equalVariables(v, iv.handle));
    EXPECT_TRUE(s->isUniqueVariables(iv.handle));
    EXPECT_TRUE(s->isUniqueMetaVariables(iv.handle));
    EXPECT_EQ(s->addVariablesReference(iv.handle), iv.handle);
    EXPECT_EQ(refs(iv.handle), 2u);

    // A release of the wrong map, or of a dead handle, is an internal error.
    s->releaseVariables(iv.handle);
    EXPECT_THROW(s->releaseLocations(iv.handle), Bug);
    EXPECT_THROW(s->releaseLocations(1000), Bug);
}

TEST_P(DiscreteKinds, FreedHandlesAreReusedAndTheLastReleaseClears)
{
    // Values too large to be their own handles.
    constexpr int32_t base = 1 << 30;
    auto s = make(layoutOf({}, 1, 0));
    std::vector<DiscreteHandle> handles;
    for (int32_t k = 0; k < 8; ++k) {
        const int32_t value = base + k;
        handles.push_back(s->storeVariables(&value, static_cast<uint32_t>(k), false).handle);
    }
    EXPECT_EQ(handles.back(), 8u);
    s->releaseVariables(5);
    const int32_t fresh = base + 100;
    EXPECT_EQ(s->storeVariables(&fresh, 100, false).handle, 5u);
    EXPECT_THROW(s->releaseVariables(9), Bug);

    // A lookup-only store of an unseen part changes nothing.
    const int32_t unseen = base + 55;
    StoreResult look = s->storeVariables(&unseen, 55, true);
    EXPECT_FALSE(look.found);
    EXPECT_EQ(s->entryCount(), 8u);
    look = s->storeVariables(&unseen, 3, true);  // known hash, other content
    EXPECT_FALSE(look.found);
    EXPECT_EQ(look.handle, 0u);

    // Freed handles come back most recently freed first; lookups leave
    // nothing behind, so the last release clears and numbering restarts.
    for (DiscreteHandle h = 1; h <= 7; ++h) s->releaseVariables(h);
    EXPECT_EQ(s->entryCount(), 1u);
    EXPECT_EQ(s->storeVariables(&fresh, 100, false).handle, 7u);
    s->releaseVariables(7);
    s->releaseVariables(8);
    EXPECT_EQ(s->entryCount(), 0u);
    EXPECT_EQ(s->storeVariables(&fresh, 100, false).handle, 1u);

    auto t = make(layoutOf({}, 1, 0));
    const int32_t one = base + 1, two = base + 2;
    t->storeVariables(&one, 1, false);
    t->storeVariables(&two, 2, false);
    t->releaseVariables(1);
    t->releaseVariables(2);
    EXPECT_EQ(t->storeVariables(&two, 2, false).handle, 1u);  // cleared: numbering restarts
}

TEST_P(DiscreteKinds, PartsOfEightBytesStayInline)
{
    auto s = make(layoutOf({}, 2, 3));
    const int32_t two[] = {1000000, -1000000}, three[] = {1000000, -1000000, 77777};
    const DiscreteHandle h2 = s->storeVariables(two, 1, false).handle;
    const DiscreteHandle h3 = s->storeMetaVariables(three, 2, false).handle;
    auto inlined = [&](DiscreteHandle h) {
        if (auto* a = dynamic_cast<SimpleIntStorage<AlignedEncoder>*>(s.get())) return a->isInline(h);
        return dynamic_cast<SimpleIntStorage<CopyEncoder>*>(s.get())->isInline(h);
    };
    EXPECT_TRUE(inlined(h2));
    EXPECT_FALSE(inlined(h3));
    int32_t out[3] = {};
    s->loadMetaVariables(out, h3);
    EXPECT_TRUE(std::equal(out, out + 3, three));
    s->releaseMetaVariables(h3);
    const int32_t other[] = {1000001, -1000000, 77777};  // reuses the released buffer
    const DiscreteHandle h4 = s->storeMetaVariables(other, 3, false).handle;
    s->loadMetaVariables(out, h4);
    EXPECT_TRUE(std::equal(out, out + 3, other));
}

TEST_P(DiscreteKinds, HeapPartsSurviveAClearAndRefill)
{
    // Fresh entries start from nothing and a clear frees only handed-out
    // ones: long parts stored, all released, stored again, read back right.
    auto s = make(layoutOf({}, 0, 3));
    for (int32_t round = 0; round < 2; ++round) {
        std::vector<DiscreteHandle> handles;
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t part[] = {1000000 + k + round, -1000000, 77777 * round};
            handles.push_back(s->storeMetaVariables(part, static_cast<uint32_t>(k), false).handle);
        }
        EXPECT_EQ(handles.front(), 1u);
        for (int32_t k = 0; k < 4; ++k) {
            int32_t out[3] = {};
            s->loadMetaVariables(out, handles[static_cast<size_t>(k)]);
            EXPECT_EQ(out[0], 1000000 + k + round);
            EXPECT_EQ(out[2], 77777 * round);
        }
        for (DiscreteHandle h : handles) s->releaseMetaVariables(h);
        EXPECT_EQ(s->entryCount(), 0u);
    }
}

TEST_P(DiscreteKinds, SmallPartsAreTheirOwnHandles)
{
    auto s = make(layoutOf({4}, 1, 0));
    const uint32_t a[] = {3}, b[] = {1};
    const StoreResult first = s->storeLocations(a, 1, false);
    EXPECT_TRUE(first.found);
    EXPECT_EQ(s->storeLocations(a, 2, true).handle, first.handle) << "the handle depends on the part only";
    EXPECT_NE(s->storeLocations(b, 1, false).handle, first.handle);
    EXPECT_EQ(s->entryCount(), 0u);
    EXPECT_EQ(s->addLocationsReference(first.handle), first.handle);
    s->releaseLocations(first.handle);
    s->releaseLocations(first.handle);
    uint32_t out[1] = {};
    s->loadLocations(out, first.handle);
    EXPECT_EQ(out[0], a[0]);
    EXPECT_TRUE(s->equalLocations(a, first.handle));
    EXPECT_FALSE(s->equalLocations(b, first.handle));
    EXPECT_FALSE(s->isUniqueLocations(first.handle));

    // Values at the edge of what fits: the largest own handle, and the
    // smallest part that is interned (and compares unequal to the other).
    const int32_t fits = (1 << 29) - 1, interned = 1 << 29;
    const StoreResult own = s->storeVariables(&fits, 3, false);
    const StoreResult kept = s->storeVariables(&interned, 3, false);
    EXPECT_EQ(s->entryCount(), 1u);
    int32_t value = 0;
    s->loadVariables(&value, own.handle);
    EXPECT_EQ(value, fits);
    s->loadVariables(&value, kept.handle);
    EXPECT_EQ(value, interned);
    EXPECT_FALSE(s->equalVariables(&interned, own.handle));
    EXPECT_FALSE(s->equalVariables(&fits, kept.handle));
    const int32_t negative = -1;
    const DiscreteHandle minus = s->storeVariables(&negative, 4, false).handle;
    s->loadVariables(&value, minus);
    EXPECT_EQ(value, -1);
}

INSTANTIATE_TEST_SUITE_P(BothEncoders, DiscreteKinds,
                         testing::Values(DiscreteRepresentation::copied, DiscreteRepresentation::compressed),
                         velmor::test::RowNameBy{discreteStorageName});

TEST(DiscreteStorage, KindsAndNames)
{
    const DiscreteLayout l = layoutOf({2}, 1, 0);
    auto copied = makeDiscreteStorage(l, DiscreteRepresentation::copied);
    auto compressed = makeDiscreteStorage(l, DiscreteRepresentation::compressed);
    EXPECT_NE(dynamic_cast<SimpleIntStorage<CopyEncoder>*>(copied.get()), nullptr);
    EXPECT_NE(dynamic_cast<SimpleIntStorage<AlignedEncoder>*>(compressed.get()), nullptr);
    EXPECT_STREQ(discreteStorageName(DiscreteRepresentation::copied), "HashMap + Copy integers");
    EXPECT_STREQ(discreteStorageName(DiscreteRepresentation::compressed), "HashMap + Compress integers");
}

TEST(DiscreteStorage, The120001stEntryOpensASecondBlock)
{
    auto s = std::make_shared<SimpleIntStorage<CopyEncoder>>(layoutOf({}, 1, 0));
    for (int32_t k = 0; k < 120000; ++k) {
        const int32_t value = k | 1 << 30;  // not its own handle
        s->storeVariables(&value, static_cast<uint32_t>(k * 2654435761u), false);
    }
    EXPECT_EQ(s->blockCount(), 1u);
    const int32_t last = -1;
    EXPECT_EQ(s->storeVariables(&last, 7, false).handle, 120001u);
    EXPECT_EQ(s->blockCount(), 2u);
    int32_t out = 0;
    s->loadVariables(&out, 120001);
    EXPECT_EQ(out, -1);
    s->loadVariables(&out, 120000);
    EXPECT_EQ(out, 119999 | 1 << 30);
}

namespace {

/// How a row's hashes fall into the maps' slots.
enum class Spread {
    scattered,  // a good hash
    piled,      // one home slot for all: one long probe run
    wrapping,   // homes at the end of the table: runs wrap to its start
};

struct ChurnRow {
    const char* name;
    DiscreteRepresentation kind;
    Spread spread;
    uint32_t parts;  // distinct contents drawn from
    uint32_t steps;
    uint32_t seed;
};

void PrintTo(const ChurnRow& r, std::ostream* os) { *os << r.name; }

class DiscreteChurn : public testing::TestWithParam<ChurnRow> {};

uint32_t hashOf(Spread spread, uint32_t part)
{
    switch (spread) {
    case Spread::scattered: return part * 2654435761u;
    case Spread::piled: return (part % 3) << 24;  // a power-of-two mask sees 0
    case Spread::wrapping: return 0xFFFFFFF0u + part % 16;
    }
    return 0;
}

/// The values of a part: three of them, too large to be own handles and
/// too long to stay inline, so every part is interned with a long string.
std::vector<int32_t> valuesOf(uint32_t part)
{
    const auto p = static_cast<int32_t>(part);
    return {(1 << 30) + p, -(1 << 29) - p * 7, 100000 + p * 13};
}

}  // namespace

// Random stores, look-ups and releases against a plain map of what is held:
// equal parts share one handle while held, held parts keep distinct handles,
// load back their values and count their references, and nothing else is held.
TEST_P(DiscreteChurn, MatchesAPlainMapOfHeldParts)
{
    const ChurnRow& row = GetParam();
    auto s = makeDiscreteStorage(layoutOf({}, 0, 3), row.kind);
    struct Held {
        DiscreteHandle handle;
        uint32_t references;
    };
    std::map<uint32_t, Held> oracle;
    std::mt19937 rng(row.seed);
    auto check = [&](uint32_t part, const Held& h) {
        const std::vector<int32_t> v = valuesOf(part);
        const StoreResult r = s->storeMetaVariables(v.data(), hashOf(row.spread, part), true);
        ASSERT_TRUE(r.found) << "part " << part;
        ASSERT_EQ(r.handle, h.handle) << "part " << part;
        int32_t out[3] = {};
        s->loadMetaVariables(out, h.handle);
        ASSERT_TRUE(std::equal(out, out + 3, v.begin())) << "part " << part;
        ASSERT_EQ(s->isUniqueMetaVariables(h.handle), h.references == 1) << "part " << part;
    };
    for (uint32_t step = 0; step < row.steps; ++step) {
        const uint32_t part = rng() % row.parts;
        const std::vector<int32_t> v = valuesOf(part);
        auto held = oracle.find(part);
        if (held != oracle.end() && rng() % 2 == 0) {
            s->releaseMetaVariables(held->second.handle);
            if (--held->second.references == 0) oracle.erase(held);
        } else {
            const StoreResult r = s->storeMetaVariables(v.data(), hashOf(row.spread, part), false);
            ASSERT_EQ(r.found, held != oracle.end()) << "step " << step;
            if (held != oracle.end()) {
                ASSERT_EQ(r.handle, held->second.handle) << "step " << step;
                ++held->second.references;
            } else {
                oracle[part] = Held{r.handle, 1};
            }
        }
        ASSERT_EQ(s->entryCount(), oracle.size()) << "step " << step;
        // Every held part now and then (seldom while many are held).
        if (step % (oracle.size() < 5000 ? 997 : 49999) == 0) {
            for (const auto& [p, h] : oracle) check(p, h);
        }
    }
    std::set<DiscreteHandle> handles;
    for (const auto& [p, h] : oracle) {
        check(p, h);
        EXPECT_TRUE(handles.insert(h.handle).second) << "two held parts share handle " << h.handle;
    }
    for (uint32_t part = 0; part < row.parts; ++part) {
        if (oracle.count(part) != 0) continue;
        const std::vector<int32_t> v = valuesOf(part);
        EXPECT_FALSE(s->storeMetaVariables(v.data(), hashOf(row.spread, part), true).found) << "part " << part;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Generated, DiscreteChurn,
    testing::Values(
        ChurnRow{"copy_scattered", DiscreteRepresentation::copied, Spread::scattered, 3000, 40000, 1},
        ChurnRow{"compressed_scattered", DiscreteRepresentation::compressed, Spread::scattered, 3000, 40000, 2},
        ChurnRow{"copy_piled", DiscreteRepresentation::copied, Spread::piled, 400, 20000, 3},
        ChurnRow{"compressed_wrapping", DiscreteRepresentation::compressed, Spread::wrapping, 400, 20000, 4},
        // Enough parts held at once that the maps grow.
        ChurnRow{"compressed_growing", DiscreteRepresentation::compressed, Spread::scattered, 150000, 150000, 5}),
    velmor::test::RowNameBy{&ChurnRow::name});

namespace {

struct ReuseRow {
    const char* name;
    DiscreteRepresentation kind;
    uint32_t ints;
    std::vector<int32_t> values;  // each variable takes one of these
};

void PrintTo(const ReuseRow& r, std::ostream* os) { *os << r.name; }

class DiscreteReusedArrays : public testing::TestWithParam<ReuseRow> {};

}  // namespace

// Searches hand the storage the variables of pooled states, whose arrays are
// written again once a state is recycled: a part asked for after its array
// changed must still be read from what the caller gives now. Arrays from a
// small pool are rewritten in place and asked for; a plain map of the values
// seen so far tells the handle each must get, and the handle must load back.
TEST_P(DiscreteReusedArrays, PartsFollowTheirArraysNow)
{
    const ReuseRow& row = GetParam();
    auto s = makeDiscreteStorage(layoutOf({}, row.ints, 0), row.kind);
    std::map<std::vector<int32_t>, DiscreteHandle> oracle;
    std::vector<std::vector<int32_t>> pool(3, std::vector<int32_t>(row.ints));
    std::mt19937 rng(row.ints * 31 + static_cast<uint32_t>(modeNumber(row.kind)));
    for (uint32_t step = 0; step < 20000; ++step) {
        // One array is written again (a state recycled and reused), then
        // one is asked for, which need not be that one.
        for (int32_t& v : pool[rng() % pool.size()]) v = row.values[rng() % row.values.size()];
        const std::vector<int32_t>& a = pool[rng() % pool.size()];
        uint32_t hash = 17;
        for (int32_t v : a) hash = hash * 1000003u + static_cast<uint32_t>(v);
        const StoreResult r = s->storeVariables(a.data(), hash, false);
        const auto [known, fresh] = oracle.emplace(a, r.handle);
        ASSERT_EQ(r.handle, known->second) << "step " << step;
        ASSERT_EQ(r.found, !fresh || SimpleIntStorage<AlignedEncoder>::isOwnHandle(r.handle)) << "step " << step;
        ASSERT_TRUE(s->equalVariables(a.data(), r.handle)) << "step " << step;
        std::vector<int32_t> out(row.ints);
        s->loadVariables(out.data(), r.handle);
        ASSERT_EQ(out, a) << "step " << step;
    }
    // Distinct values, distinct handles.
    std::set<DiscreteHandle> handles;
    for (const auto& [values, handle] : oracle) EXPECT_TRUE(handles.insert(handle).second);
}

INSTANTIATE_TEST_SUITE_P(
    Generated, DiscreteReusedArrays,
    testing::Values(
        // 265 and 266 take 4 bytes either way: stored as they are, their own handles.
        ReuseRow{"copy_one", DiscreteRepresentation::copied, 1, {2, 265, 266, 70000}},
        ReuseRow{"compressed_one", DiscreteRepresentation::compressed, 1, {2, 265, 266, 70000}},
        // Large pairs do not compress: stored as they are, interned.
        ReuseRow{"compressed_pairs", DiscreteRepresentation::compressed, 2, {1, 300, 40000, 40001, -50000}}),
    velmor::test::RowNameBy{&ReuseRow::name});

// The compressing storage keeps the codes of recent arrays by address and the
// code of the values it loaded last. Arrays that change in place, copies at
// other addresses, values that go raw and loaded values changed or not must
// still give what a fresh code of the values gives: own handles, found parts
// and equality with stored parts.
namespace {

struct CodeRow {
    const char* name;
    uint32_t n;
    int32_t spread;  // near values drawn from [-2, spread - 2)
    bool apart;      // near values two apart: codes without steps or payloads
    size_t leastStored = 100;  // a single value has few codes that are not own handles
};

void PrintTo(const CodeRow& r, std::ostream* os) { *os << r.name; }

class KeptCodes : public testing::TestWithParam<CodeRow> {};

}  // namespace

TEST_P(KeptCodes, FollowTheirArrays)
{
    const CodeRow& row = GetParam();
    const uint32_t n = row.n;
    constexpr size_t arrays = 48;  // more than the kept codes: some are evicted
    auto s = std::make_shared<SimpleIntStorage<AlignedEncoder>>(layoutOf({}, n, 0));
    std::vector<std::vector<int32_t>> values(arrays, std::vector<int32_t>(n, 0));
    auto plain = [n](const std::vector<int32_t>& v) {
        std::vector<uint8_t> buffer(2 * ((n + 1) / 2) + 4 * n + 4);
        const ByteView c = AlignedEncoder::compress(v.data(), n, buffer);
        return std::vector<uint8_t>(c.data, c.data + c.length);
    };
    auto hashOf = [](const std::vector<int32_t>& v) {
        uint32_t h = 2166136261u;
        for (const int32_t x : v) h = (h ^ static_cast<uint32_t>(x)) * 16777619u;
        return h;
    };
    std::map<std::vector<uint8_t>, DiscreteHandle> stored;  // interned parts by their code
    std::vector<std::pair<std::vector<uint8_t>, DiscreteHandle>> order;  // the same, to draw from
    std::mt19937 rng(17);
    int owned = 0;
    const int32_t far[] = {1 << 30, -(1 << 30), 70000, -70000, 300, 2147483647};
    for (int step = 0; step < 60000; ++step) {
        std::vector<int32_t>& v = values[rng() % arrays];
        const uint32_t pick = rng() % 10;
        if (pick < 4) {
            for (uint32_t changes = 1 + rng() % 2; changes > 0; --changes) {
                const uint32_t at = rng() % n;
                const int32_t near = static_cast<int32_t>(rng() % static_cast<uint32_t>(row.spread)) - 2;
                v[at] = rng() % 5 == 0 ? far[rng() % std::size(far)] : row.apart ? 2 * near : near;
            }
        } else if (pick == 4) {
            v = values[rng() % arrays];  // equal values elsewhere
        } else if (pick == 5 && rng() % 4 == 0) {
            std::fill(v.begin(), v.end(), static_cast<int32_t>(rng() % 3));  // few runs again
        } else if (pick == 6 && !order.empty()) {
            // A stored part loaded, as a state to expand, then changed or not as its successors are.
            const auto& part = order[rng() % order.size()];
            s->loadVariables(v.data(), part.second);
            ASSERT_EQ(plain(v), part.first) << "step " << step;
            if (rng() % 2 == 0) v[rng() % n] ^= 1;  // a change that cannot overflow
        }
        const std::vector<uint8_t> code = plain(v);
        const DiscreteHandle own = s->ownVariables(v.data());
        uint32_t number = 0;
        for (size_t b = 0; b < code.size() && b < 4; ++b) number |= uint32_t{code[b]} << (8 * b);
        const bool small = code.size() <= 4 && number < (1u << 29);
        ASSERT_EQ(own != 0, small) << "step " << step;
        owned += small ? 1 : 0;
        if (small) {
            ASSERT_TRUE(SimpleIntStorage<AlignedEncoder>::isOwnHandle(own)) << "step " << step;
            continue;
        }
        const auto known = stored.find(code);
        const StoreResult r = s->storeVariables(v.data(), hashOf(v), pick >= 8);
        ASSERT_EQ(r.found, known != stored.end()) << "step " << step;
        if (known != stored.end()) {
            ASSERT_EQ(r.handle, known->second) << "step " << step;
            if (pick < 8) s->releaseVariables(r.handle);
        } else if (pick < 8) {
            stored[code] = r.handle;
            order.emplace_back(code, r.handle);
        }
        // Equality with a stored part, the part's own one or another.
        if (!order.empty()) {
            const auto& other = order[rng() % order.size()];
            ASSERT_EQ(s->equalVariables(v.data(), other.second), other.first == code) << "step " << step;
        }
    }
    EXPECT_GT(stored.size(), row.leastStored);
    EXPECT_GT(owned, 1000);
}

INSTANTIATE_TEST_SUITE_P(Generated, KeptCodes,
                         testing::Values(CodeRow{"ten_values", 10, 9, false},
                                         // Codes without payloads: many 4-byte own handles.
                                         CodeRow{"seven_apart", 7, 3, true},
                                         // Arrays this short are compressed afresh each time.
                                         CodeRow{"two_values", 2, 9, false},
                                         CodeRow{"one_value", 1, 9, false, 3}),
                         velmor::test::RowNameBy{&CodeRow::name});

// A state's own location handle comes from the word its local indices were
// packed into on the way; it must be the handle of the indices as they are
// when asked: the same as from a copy of them elsewhere, and after a load has
// written other indices over them, the loaded ones.
namespace {

struct PackRow {
    const char* name;
    std::vector<uint32_t> counts;  // locations of each process
};

void PrintTo(const PackRow& r, std::ostream* os) { *os << r.name; }

class PackedLocations : public testing::TestWithParam<PackRow> {};

std::unique_ptr<storage_fixture::StorageSystem> systemOf(const std::vector<uint32_t>& counts)
{
    switch (counts.size()) {
    case 3: return std::make_unique<storage_fixture::StorageSystem>(1, std::initializer_list<uint32_t>{counts[0], counts[1], counts[2]}, 1, 0);
    case 9:
        return std::make_unique<storage_fixture::StorageSystem>(
            1, std::initializer_list<uint32_t>{counts[0], counts[1], counts[2], counts[3], counts[4], counts[5], counts[6], counts[7], counts[8]}, 1, 0);
    default: return nullptr;
    }
}

}  // namespace

TEST_P(PackedLocations, OwnHandlesFollowTheIndicesAsTheyAre)
{
    const PackRow& row = GetParam();
    const auto system = systemOf(row.counts);
    ASSERT_NE(system, nullptr);
    const auto storage = makeDiscreteStorage(system->system, DiscreteRepresentation::compressed);
    const dbm::fed_t zone(system->dim());
    std::mt19937 rng(static_cast<uint32_t>(row.counts.size() * 7 + row.counts[0]));
    SymbolicState* into = system->state({}, {0}, zone);
    int owned = 0;
    for (int step = 0; step < 4000; ++step) {
        std::vector<uint32_t> l(row.counts.size());
        for (size_t p = 0; p < l.size(); ++p) l[p] = static_cast<uint32_t>(rng() % row.counts[p]);
        SymbolicState* state = system->state(l, {0}, zone);
        const uint32_t* local = storage->localIndices(*state);
        ASSERT_EQ(std::vector<uint32_t>(local, local + l.size()), l) << "step " << step;
        const std::vector<uint32_t> copy(local, local + l.size());
        const DiscreteHandle own = storage->ownLocations(local);
        ASSERT_EQ(own, storage->ownLocations(copy.data())) << "step " << step;
        SymbolicState::recycle(state);
        if (own == 0) continue;
        ++owned;
        // A load writes the handle's indices where local points.
        std::vector<uint32_t> other(row.counts.size());
        for (size_t p = 0; p < other.size(); ++p) other[p] = static_cast<uint32_t>(rng() % row.counts[p]);
        const DiscreteHandle second = storage->ownLocations(other.data());
        if (second == 0) continue;
        storage->loadLocations(*into, second);
        ASSERT_EQ(std::vector<uint32_t>(local, local + l.size()), other) << "step " << step;
        ASSERT_EQ(storage->ownLocations(local), second) << "step " << step;
        ASSERT_EQ(storage->ownLocations(storage->localIndices(*into)), second) << "step " << step;
    }
    SymbolicState::recycle(into);
    EXPECT_GT(owned, 1000);
}

INSTANTIATE_TEST_SUITE_P(Generated, PackedLocations,
                         testing::Values(PackRow{"three", {3, 5, 2}},
                                         PackRow{"nine", {4, 4, 4, 4, 4, 4, 4, 4, 4}},
                                         // Fields of 0 to 9 bits, under 29 bits in all.
                                         PackRow{"mixed", {1, 300, 2, 1, 7, 1, 3, 2, 5}}),
                         velmor::test::RowNameBy{&PackRow::name});
