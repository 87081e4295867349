#include "storage/css.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "runtime/errors.h"
#include "storage/zone_summary.h"
#include "storage_fixture.h"

#include "row_name.h"

using namespace storage;
using namespace storage_fixture;

namespace {

struct Span {
    int32_t lo, hi;
};

dbm::fed_t fedOf(std::initializer_list<Span> zones)
{
    dbm::fed_t f(2);
    for (const Span& z : zones) f |= box(2, {{z.lo, z.hi}});
    return f;
}

struct RelateRow {
    const char* name;
    std::vector<Span> incoming;
    int32_t incomingCost;
    Span stored;
    int32_t storedCost;
    CSS::Coverage expected;
    size_t zonesLeft;
};

void PrintTo(const RelateRow& r, std::ostream* os)
{
    *os << r.name << ": incoming";
    for (const Span& z : r.incoming) *os << " [" << z.lo << "," << z.hi << "]";
    *os << " cost " << r.incomingCost << ", stored [" << r.stored.lo << "," << r.stored.hi << "] cost "
        << r.storedCost;
}

class RelateAndEliminate : public testing::TestWithParam<RelateRow> {};

/// One process with two locations, one clock, one int, one meta (the cost).
struct Fixture {
    StorageSystem sys{1, {2}, 1, 1};
    std::shared_ptr<CSS> css = sys.makeCSS();

    CSS::Entry* store(uint32_t color, const dbm::dbm_t& zone, int32_t cost, uint32_t location = 0, int32_t var = 0)
    {
        dbm::fed_t f(2);
        f = zone;
        SymbolicState* s = sys.state({location}, {var}, f, {cost});
        CSS::Entry* block = css->allocateEntry(sizeof(CSS::Entry));
        css->insert(css->makeKey(s), zone, color, block);
        block->setQueued(false);
        SymbolicState::recycle(s);
        return block;
    }
};

}  // namespace

TEST_P(RelateAndEliminate, CostsBreakTies)
{
    const RelateRow& row = GetParam();
    Fixture fx;
    fx.sys.costByFirstMeta();
    const uint32_t color = fx.css->newColor();
    CSS::Entry* e = fx.store(color, box(2, {{row.stored.lo, row.stored.hi}}), row.storedCost);
    EXPECT_EQ(fx.css->costOf(e), row.storedCost);
    dbm::fed_t f(2);
    for (const Span& z : row.incoming) {
        dbm::fed_t part = fedOf({z});
        f.appendFrom(part);
    }
    dbm::fed_t shared = f;  // the caller's copy must not change
    const size_t before = f.size();
    EXPECT_EQ(fx.css->relateAndEliminate(f, row.incomingCost, e), row.expected);
    if (row.expected != CSS::Coverage::eliminated) {
        EXPECT_EQ(f.size(), row.zonesLeft);
    }
    EXPECT_EQ(shared.size(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RelateAndEliminate,
    testing::Values(RelateRow{"Covered", {{1, 2}}, 0, {0, 5}, 0, CSS::Coverage::covered, 0},
                    RelateRow{"IncludedButTheStoredCostsMore", {{1, 2}}, 0, {0, 5}, 1, CSS::Coverage::none, 1},
                    RelateRow{"EqualAtEqualCostTheStoredWins", {{0, 5}}, 0, {0, 5}, 0, CSS::Coverage::covered, 0},
                    RelateRow{"EqualAndCheaperDominates", {{0, 5}}, 0, {0, 5}, 1, CSS::Coverage::eliminated, 0},
                    RelateRow{"IncludesAtNoHigherCost", {{0, 9}}, 0, {0, 5}, 0, CSS::Coverage::eliminated, 0},
                    RelateRow{"IncludesButCostsMore", {{0, 9}}, 1, {0, 5}, 0, CSS::Coverage::none, 1},
                    RelateRow{"Different", {{7, 9}}, 0, {0, 5}, 0, CSS::Coverage::none, 1},
                    RelateRow{"OnePartCovered", {{1, 2}, {7, 9}}, 0, {0, 5}, 0, CSS::Coverage::none, 1},
                    RelateRow{"NothingLeftToCover", {}, 0, {0, 5}, 0, CSS::Coverage::covered, 0},
                    RelateRow{"SecondZoneIncludes", {{7, 9}, {0, 9}}, 0, {0, 5}, 0, CSS::Coverage::eliminated, 0}),
    velmor::test::RowName{});

TEST(CSS, IsIncludedCoversAndEliminatesByColour)
{
    Fixture fx;
    fx.sys.costByFirstMeta();
    const uint32_t mine = fx.css->newColor(), other = fx.css->newColor();
    fx.store(mine, box(2, {{0, 5}}), 0);
    fx.store(other, box(2, {{0, 3}}), 0);
    fx.store(mine, box(2, {{0, 5}}), 0, /*location*/ 1);  // another discrete part
    EXPECT_EQ(fx.css->counter(mine), 2u);
    EXPECT_EQ(fx.css->counter(0), ~0u);

    // Covered by my entry of the same discrete part.
    SymbolicState* s = fx.sys.state({0}, {0}, fedOf({{1, 4}}), {0});
    EXPECT_TRUE(fx.css->isIncluded(fx.css->makeKey(s), s->zone, {mine}, {mine}));
    EXPECT_TRUE(s->zone.isEmpty());

    // Dominates both entries of that part; only the colours in the eliminate set go.
    s->zone = fedOf({{0, 8}});
    EXPECT_FALSE(fx.css->isIncluded(fx.css->makeKey(s), s->zone, anyColor, anyColor));
    EXPECT_EQ(fx.css->counter(mine) + fx.css->counter(other), 3u);
    EXPECT_FALSE(fx.css->isIncluded(fx.css->makeKey(s), s->zone, {mine}, anyColor));
    EXPECT_EQ(fx.css->counter(mine), 1u);
    EXPECT_EQ(fx.css->counter(other), 1u);
    EXPECT_EQ(s->zone.size(), 1u);

    // A state that differs only in its meta variables has the same key.
    s->metas[0] = 0;
    SymbolicState* t = fx.sys.state({0}, {0}, fedOf({{1, 2}}), {0});
    EXPECT_TRUE(fx.css->isIncluded(fx.css->makeKey(t), t->zone, anyColor, {other}));
    SymbolicState::recycle(s);
    SymbolicState::recycle(t);
}

TEST(CSS, AnInsertAfterItsRunWasEliminatedKeepsItsDiscretePart)
{
    Fixture fx;
    fx.sys.costByFirstMeta();
    const uint32_t mine = fx.css->newColor();
    fx.store(mine, box(2, {{0, 5}}), 0, /*location*/ 0, /*var*/ 7);
    DiscreteStorage& discrete = fx.css->discreteStorage();
    const uint64_t parts = discrete.entryCount();

    // The larger zone eliminates the only entry of its discrete part, then takes its place.
    SymbolicState* s = fx.sys.state({0}, {7}, fedOf({{0, 8}}), {0});
    const CSS::Key key = fx.css->makeKey(s);
    EXPECT_FALSE(fx.css->isIncluded(key, s->zone, {mine}, {mine}));
    EXPECT_EQ(fx.css->counter(mine), 0u);
    CSS::Entry* block = fx.css->allocateEntry(sizeof(CSS::Entry));
    fx.css->insert(key, s->zone.const_dbmt(), mine, block);
    block->setQueued(false);
    EXPECT_EQ(discrete.entryCount(), parts);
    SymbolicState* loaded = fx.sys.state({1}, {0}, fedOf({{0, 1}}), {0});
    fx.css->load(block->reference(), *loaded);
    EXPECT_EQ(loaded->ints[0], 7);
    EXPECT_EQ(loaded->getLocation(0), s->getLocation(0));

    // A test that is not followed by an insert of the same state gives its hold back.
    SymbolicState* t = fx.sys.state({0}, {7}, fedOf({{0, 9}}), {0});
    EXPECT_FALSE(fx.css->isIncluded(fx.css->makeKey(t), t->zone, {}, {mine}));
    fx.store(mine, box(2, {{0, 2}}), 0, /*location*/ 1, /*var*/ 3);
    fx.css->recolor({mine}, 0);
    EXPECT_EQ(fx.css->counter(mine), 0u);
    EXPECT_EQ(discrete.entryCount(), 0u);
    for (SymbolicState* x : {s, t, loaded}) SymbolicState::recycle(x);
}

TEST(CSS, FindFindNextAndEnumerationFilterByColour)
{
    Fixture fx;
    const uint32_t a = fx.css->newColor(), b = fx.css->newColor();
    fx.store(a, box(2, {{0, 1}}), 0);
    fx.store(b, box(2, {{2, 3}}), 0);
    fx.store(a, box(2, {{4, 5}}), 0);
    fx.store(a, box(2, {{4, 5}}), 0, 1);
    SymbolicState* s = fx.sys.state({0}, {0}, fedOf({{0, 0}}), {0});
    auto count = [&](const ColorSet& filter) {
        int n = 0;
        for (CSS::Iterator it = fx.css->find(fx.css->makeKey(s), filter); it.current != nullptr; fx.css->findNext(it)) ++n;
        return n;
    };
    EXPECT_EQ(count(anyColor), 3);
    EXPECT_EQ(count({a}), 2);
    EXPECT_EQ(count({b}), 1);
    auto all = [&](const ColorSet& filter) {
        int n = 0;
        for (CSS::Iterator it = fx.css->begin(filter); it.current != nullptr; fx.css->next(it)) ++n;
        return n;
    };
    EXPECT_EQ(all(anyColor), 4);
    EXPECT_EQ(all({a}), 3);

    // recolor with the empty set changes nothing; with {a} to 0 deletes them.
    fx.css->recolor(anyColor, 0);
    EXPECT_EQ(all(anyColor), 4);
    fx.css->recolor({a}, b);
    EXPECT_EQ(fx.css->counter(b), 4u);
    fx.css->recolor({b}, 0);
    EXPECT_EQ(fx.css->size(), 0u);
    SymbolicState::recycle(s);
}

TEST(CSS, LoadWritesTheEntryBack)
{
    Fixture fx;
    const uint32_t a = fx.css->newColor();
    CSS::Entry* e = fx.store(a, box(2, {{3, 7}}), 0, 1, -42);
    SymbolicState* t = fx.sys.state({0}, {0}, fedOf({}), {0});
    fx.css->load(e->reference(), *t);
    EXPECT_EQ(t->locations[0]->localIndex, 1);
    EXPECT_EQ(t->ints[0], -42);
    ASSERT_EQ(t->zone.size(), 1u);
    EXPECT_TRUE(t->zone.const_dbmt() == box(2, {{3, 7}}));

    // hull widens a federation by the entry's zone.
    dbm::fed_t f = fedOf({{10, 12}});
    fx.css->hull(f, e->reference());
    ASSERT_EQ(f.size(), 1u);
    EXPECT_TRUE(f.const_dbmt() == box(2, {{3, 12}}));

    // dropMeta releases the meta part once; removing the entry afterwards is fine.
    fx.css->dropMeta(e->reference());
    EXPECT_EQ(fx.css->metaOf(e), 0u);
    fx.css->recolorEntry(e, 0);
    EXPECT_EQ(fx.css->discreteStorage().entryCount(), 0u);
    EXPECT_EQ(fx.css->zoneStorage().size(), 0u);
    SymbolicState::recycle(t);
}

TEST(CSS, QueuedEntriesKeepTheirBlockWhenDeleted)
{
    Fixture fx;
    const uint32_t a = fx.css->newColor();
    CSS::Entry* e = fx.store(a, box(2, {{0, 1}}), 0);
    e->setQueued(true);
    fx.css->recolorEntry(e, 0);
    EXPECT_EQ(fx.css->counter(a), 0u);
    EXPECT_EQ(e->color(), 0u);
    EXPECT_TRUE(e->isQueued());
    EXPECT_THROW(fx.css->recolorEntry(e, 0), Bug);  // never released twice
    fx.css->freeEntry(e, sizeof(CSS::Entry));
}

TEST(CSS, WithoutClocksOnlyTheCostDecides)
{
    StorageSystem sys(0, {2}, 1, 1);
    sys.costByFirstMeta();
    auto css = sys.makeCSS();
    const uint32_t a = css->newColor();
    dbm::fed_t one(1);
    one.setInit();
    SymbolicState* s = sys.state({0}, {0}, one, {5});
    CSS::Entry* block = css->allocateEntry(sizeof(CSS::Entry));
    css->insert(css->makeKey(s), one.const_dbmt(), a, block);
    block->setQueued(false);
    EXPECT_EQ(css->zoneOf(block), nullptr);
    dbm::fed_t f = one;
    EXPECT_EQ(css->relateAndEliminate(f, 5, block), CSS::Coverage::covered);
    f = one;
    EXPECT_EQ(css->relateAndEliminate(f, 4, block), CSS::Coverage::eliminated);
    SymbolicState::recycle(s);
}

TEST(CSS, ColoursStopBeforeTheQueuedBit)
{
    Fixture fx;
    EXPECT_EQ(fx.css->newColor(), 1u);
    EXPECT_EQ(fx.css->newColor(), 2u);
    EXPECT_EQ(CSS::colorMask, (1u << 28) - 1);
    // The largest colour is colorMask; the check refuses the next one.
    EXPECT_TRUE(CSS::hasColorRoom(CSS::colorMask));
    EXPECT_FALSE(CSS::hasColorRoom(CSS::colorMask + 1));
    EXPECT_THROW(fx.css->newColor(4), Bug);  // smaller than a header
}

/// How the arriving zones' clocks relate to each other.
enum class Shape {
    boxes,      // bounds on single clocks, now and then one difference
    scattered,  // random differences between random pairs of clocks
    // Clocks reset in turns: fixed differences (ties included) with some
    // slack now and then, so most zones order all their clocks and many
    // have the same number of order bits, as in a long run of one location
    // vector whose stations were reset one after the other.
    resetInTurns,
    // Bounded clocks and differences whose ranges and number grow round by
    // round: members stored late reach past what the earlier ones spanned.
    spreading,
};

struct ArrivalRow {
    const char* name;
    uint32_t clocks;
    int rounds;
    uint32_t seed;
    Shape shape;
    bool costs;
    bool switchesToStrict;
    // States get their cost after the set is made, whose layout has no meta
    // variables, so entries keep their cost records aside, not in their blocks.
    bool late = false;
    // States cost nothing: entries have no cost records.
    bool uncosted = false;
};

class ArrivalsInOneRun : public testing::TestWithParam<ArrivalRow> {};

TEST_P(ArrivalsInOneRun, KeepWhatAComparisonWithEveryStoredZoneKeeps)
{
    // Zones of one discrete part arrive in random order with random costs;
    // the set must hold what comparing each arrival with every stored zone
    // gives: an arrival that a stored zone at no higher cost includes is
    // covered, any other one removes the stored zones it includes at no lower
    // cost and is stored. Bounds are such that the stored zones' summaries
    // often tell them apart and often do not.
    const ArrivalRow& row = GetParam();
    const bool inMeta = !row.late && !row.uncosted;
    StorageSystem sys{row.clocks, {1}, 1, 0};
    if (inMeta) sys.costByFirstMeta();
    auto css = sys.makeCSS();
    if (row.late) sys.costByFirstMeta();
    auto arrival = [&](const dbm::fed_t& f, int32_t cost) {
        return row.uncosted ? sys.state({0}, {0}, f) : sys.state({0}, {0}, f, {cost});
    };
    const uint32_t color = css->newColor();
    const dbm::cindex_t dim = sys.dim();
    std::mt19937 rng(row.seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    struct Kept {
        dbm::dbm_t zone;
        int32_t cost;
    };
    std::vector<Kept> expected;
    size_t largest = 0;
    for (int round = 0; round < row.rounds; ++round) {
        dbm::dbm_t z(dim);
        z.setInit();
        if (row.shape == Shape::resetInTurns) {
            // Clock k was reset resetAt[k] before the last reset, which
            // lies between 0 and a few units back.
            std::vector<int> resetAt(dim, 0);
            const int since = pick(0, 3);
            for (dbm::cindex_t k = 1; k < dim; ++k) {
                resetAt[k] = pick(0, row.clocks > 5 ? 3 : 6);
                z.constrain(0, k, le(-resetAt[k]));
                if (pick(0, 3) == 0) z.constrain(k, 0, le(resetAt[k] + since + pick(0, 2)));
            }
            for (dbm::cindex_t i = 1; i < dim; ++i) {
                for (dbm::cindex_t j = 1; j < dim; ++j) {
                    if (i != j) z.constrain(i, j, le(resetAt[j] - resetAt[i] + (pick(0, 3) == 0 ? pick(1, 2) : 0)));
                }
            }
        } else {
            const int spread = row.shape == Shape::spreading ? 1 + round * 12 / row.rounds : 6;
            for (dbm::cindex_t k = 1; k < dim; ++k) {
                const int lo = pick(0, spread);
                z.constrain(0, k, le(-lo));
                if (row.shape == Shape::spreading || pick(0, 2) != 0) z.constrain(k, 0, le(lo + pick(0, spread)));
            }
        }
        if (row.shape == Shape::spreading) {
            for (int d = pick(0, round * static_cast<int>(dim) / row.rounds); d > 0; --d) {
                const auto i = static_cast<dbm::cindex_t>(pick(1, static_cast<int>(dim) - 1));
                const auto j = static_cast<dbm::cindex_t>(pick(1, static_cast<int>(dim) - 1));
                if (i != j) z.constrain(i, j, le(pick(-2, 1)));
            }
        } else if (row.shape == Shape::scattered) {
            for (int d = pick(0, static_cast<int>(dim)); d > 0; --d) {
                const auto i = static_cast<dbm::cindex_t>(pick(1, static_cast<int>(dim) - 1));
                const auto j = static_cast<dbm::cindex_t>(pick(1, static_cast<int>(dim) - 1));
                if (i != j) z.constrain(i, j, le(pick(-2, 1)));
            }
        } else if (row.shape == Shape::boxes && pick(0, 1) == 0) {
            z.constrain(1, 2, le(pick(-3, 3)));
        }
        if (z.isEmpty()) continue;
        const int32_t cost = row.costs && pick(0, 3) == 0 ? pick(0, 2) : 0;

        bool covered = false;
        for (const Kept& k : expected) covered = covered || (z <= k.zone && k.cost <= cost);
        if (!covered) {
            std::erase_if(expected, [&](const Kept& k) { return k.zone <= z && k.cost >= cost; });
            expected.push_back({z, cost});
        }
        largest = std::max(largest, expected.size());

        dbm::fed_t f(dim);
        f = z;
        SymbolicState* s = arrival(f, cost);
        const CSS::Key key = css->makeKey(s);
        ASSERT_EQ(css->isIncluded(key, s->zone, {color}, anyColor), covered) << "round " << round;
        if (!covered) css->store(key, z, color, sizeof(CSS::Entry))->setQueued(false);
        SymbolicState::recycle(s);
        ASSERT_EQ(css->counter(color), expected.size()) << "round " << round;
    }
    // Every kept zone is stored.
    for (const Kept& k : expected) {
        dbm::fed_t f(dim);
        f = k.zone;
        SymbolicState* s = arrival(f, k.cost);
        EXPECT_TRUE(css->isIncluded(css->makeKey(s), s->zone, {}, anyColor));
        SymbolicState::recycle(s);
    }
    // These rows must grow a run that the index splits many times.
    if (row.shape != Shape::boxes) {
        EXPECT_GT(largest, 200u);
    }
    // Either the run switched to keeping strict orders part way, once its
    // summaries let through too many zones, or it never did.
    EXPECT_EQ(css->strictRuns(), row.switchesToStrict ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    CSS, ArrivalsInOneRun,
    testing::Values(ArrivalRow{"ThreeClocksWithCosts", 3, 1500, 11, Shape::boxes, true, true},
                    ArrivalRow{"SixClocksInManyOrders", 6, 1500, 3, Shape::scattered, false, true},
                    ArrivalRow{"TenClocksSharingSummaryLanes", 10, 1200, 7, Shape::scattered, true, false},
                    ArrivalRow{"SevenClocksResetInTurns", 7, 5000, 13, Shape::resetInTurns, false, true},
                    ArrivalRow{"FiveClocksResetInTurnsWithCosts", 5, 5000, 17, Shape::resetInTurns, true, true},
                    ArrivalRow{"ThreeClocksWithCostsLearntLate", 3, 1500, 11, Shape::boxes, true, true, true},
                    ArrivalRow{"TenClocksWithCostsLearntLate", 10, 1200, 7, Shape::scattered, true, false, true},
                    ArrivalRow{"SixClocksInManyOrdersWithoutCosts", 6, 1500, 3, Shape::scattered, false, true, false,
                               true},
                    ArrivalRow{"SevenClocksResetInTurnsWithoutCosts", 7, 5000, 13, Shape::resetInTurns, false, true,
                               false, true},
                    ArrivalRow{"FiveClocksSpreading", 5, 4000, 19, Shape::spreading, false, true},
                    ArrivalRow{"FiveClocksSpreadingWithoutCosts", 5, 4000, 19, Shape::spreading, false, true, false,
                               true}),
    velmor::test::RowName{});

struct EndRow {
    const char* name;
    bool sharedDiscrete;  // the discrete storage outlives the set
};

class SetsThatEnd : public testing::TestWithParam<EndRow> {};

TEST_P(SetsThatEnd, GiveBackEveryZoneBlockAndDiscreteReference)
{
    // Entries of every kind when the set ends: queued and not, with cost
    // records, and in a long run whose index retired some of them. Each
    // location is its own discrete part, whose variables are stored (too
    // large for an own handle).
    StorageSystem sys{2, {3, 3}, 3, 1};
    sys.costByFirstMeta();
    auto words = std::make_shared<base::DataAllocator>();
    auto parts = makeDiscreteStorage(sys.system, DiscreteRepresentation::compressed);
    {
        auto css = std::make_shared<CSS>(
            true, words,
            GetParam().sharedDiscrete ? parts : makeDiscreteStorage(sys.system, DiscreteRepresentation::compressed));
        const uint32_t color = css->newColor();
        auto arrive = [&](uint32_t location, int32_t lo, int32_t hi, int32_t cost) {
            dbm::fed_t f(sys.dim());
            f = box(sys.dim(), {{lo, hi}, {2, 3}});
            SymbolicState* s = sys.state({location, location}, {100000, 200000, 300000}, f, {cost});
            const CSS::Key key = css->makeKey(s);
            if (!css->isIncluded(key, s->zone, {color}, {color})) {
                CSS::Entry* e = css->store(key, f.const_dbmt(), color, sizeof(CSS::Entry));
                if (lo % 2 == 0) e->setQueued(false);
            }
            SymbolicState::recycle(s);
        };
        for (int32_t k = 0; k < 40; ++k) arrive(0, k, k + 1, k % 3);
        arrive(0, 0, 10, 0);  // retires ten entries of the indexed run
        for (uint32_t location = 1; location < 3; ++location) {
            for (int32_t k = 0; k < 5; ++k) arrive(location, k, k + 2, 1);
        }
        ASSERT_EQ(css->indexedRuns(), 1u);
        EXPECT_GT(bytesInUse(*words), 0u);
        if (GetParam().sharedDiscrete) {
            EXPECT_GT(parts->entryCount(), 0u);
        }
    }
    EXPECT_EQ(parts->entryCount(), 0u);
    EXPECT_EQ(bytesInUse(*words), 0u);
}

INSTANTIATE_TEST_SUITE_P(CSS, SetsThatEnd,
                         testing::Values(EndRow{"SharedDiscreteStorage", true}, EndRow{"OwnDiscreteStorage", false}),
                         velmor::test::RowName{});

TEST(CSS, ALongRunAnswersLikeEveryStoredZoneThroughRemovalsRecoloursAndReuse)
{
    // A run long enough to be swept through its index, changed by removals
    // and recolouring, emptied, and then followed by another discrete part
    // that may take over its discrete handles: every test must answer as a
    // comparison with each stored zone of the asked colour does.
    StorageSystem sys{3, {2}, 1, 1};
    auto css = sys.makeCSS();
    const uint32_t a = css->newColor();
    const uint32_t b = css->newColor();
    const dbm::cindex_t dim = sys.dim();
    std::mt19937 rng(5);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto randomZone = [&] {
        for (;;) {
            dbm::dbm_t z(dim);
            z.setInit();
            for (dbm::cindex_t k = 1; k < dim; ++k) {
                const int lo = pick(0, 8);
                z.constrain(0, k, le(-lo));
                z.constrain(k, 0, le(lo + pick(0, 8)));
            }
            if (!z.isEmpty()) return z;
        }
    };
    struct Stored {
        CSS::Entry* entry;
        dbm::dbm_t zone;
        uint32_t location;
    };
    std::vector<Stored> stored;
    auto put = [&](uint32_t color, uint32_t location) {
        const dbm::dbm_t z = randomZone();
        dbm::fed_t f(dim);
        f = z;
        SymbolicState* s = sys.state({location}, {0}, f, {0});
        CSS::Entry* e = css->store(css->makeKey(s), z, color, sizeof(CSS::Entry));
        e->setQueued(false);
        SymbolicState::recycle(s);
        stored.push_back({e, z, location});
    };
    auto check = [&](uint32_t location, const char* stage) {
        for (int probe = 0; probe < 40; ++probe) {
            const dbm::dbm_t z = randomZone();
            bool expected = false;
            for (const Stored& st : stored)
                expected = expected || (st.location == location && st.entry->color() == a && z <= st.zone);
            dbm::fed_t f(dim);
            f = z;
            SymbolicState* s = sys.state({location}, {0}, f, {0});
            const bool included = css->isIncluded(css->makeKey(s), s->zone, {}, {a});
            SymbolicState::recycle(s);
            ASSERT_EQ(included, expected) << stage << ", probe " << probe;
        }
    };

    for (int i = 0; i < 200; ++i) put(i % 3 == 0 ? b : a, 0);
    check(0, "filled");
    ASSERT_GT(css->indexedRuns(), 0u);
    for (int i = 0; i < 120; ++i) {
        const size_t at = static_cast<size_t>(pick(0, static_cast<int>(stored.size()) - 1));
        css->recolorEntry(stored[at].entry, 0);
        stored.erase(stored.begin() + static_cast<long>(at));
        if (i % 4 == 0) put(a, 0);
    }
    check(0, "after removals");
    css->recolor({b}, a);
    check(0, "after recolouring");
    css->recolor({a}, 0);
    stored.clear();
    check(0, "emptied");
    for (int i = 0; i < 40; ++i) put(a, 1);
    check(1, "another discrete part");
    check(0, "the emptied one again");
}

/// What is stored after an inclusion test of a zone of a long run found no cover.
enum class Follower {
    theZoneAsked,  // the very zone (its matrix shared)
    anEqualCopy,   // an equal zone with a matrix of its own
    anotherZone,   // a zone the test never saw
};

struct FollowerRow {
    const char* name;
    Follower follower;
};

class InsertAfterATest : public testing::TestWithParam<FollowerRow> {};

TEST_P(InsertAfterATest, FilesTheStoredZoneUnderItsOwnSummary)
{
    // The test summarises the zone it is asked about; the insert that follows
    // may store that zone or another one, and the stored zone's summary must
    // be its own, whichever it is.
    StorageSystem sys{3, {1}, 1, 0};
    auto css = sys.makeCSS();
    const uint32_t color = css->newColor();
    const dbm::cindex_t dim = sys.dim();
    auto put = [&](const dbm::dbm_t& z) {
        dbm::fed_t f(dim);
        f = z;
        SymbolicState* s = sys.state({0}, {0}, f);
        CSS::Entry* e = css->store(css->makeKey(s), z, color, sizeof(CSS::Entry));
        e->setQueued(false);
        SymbolicState::recycle(s);
        return e;
    };
    // Boxes that do not include each other: a run long enough for an index.
    for (int32_t i = 0; i < 40; ++i) put(box(dim, {{i, i + 1}, {40 - i, 41 - i}, {2, 3}}));
    auto ask = [&](const dbm::dbm_t& z) {
        dbm::fed_t f(dim);
        f = z;
        SymbolicState* s = sys.state({0}, {0}, f);
        const bool included = css->isIncluded(css->makeKey(s), s->zone, anyColor, {color});
        return std::pair{s, included};
    };
    // The first test walks the run and gives it its index.
    const auto [first, coveredFirst] = ask(box(dim, {{200, 210}, {0, 1}, {5, 6}}));
    SymbolicState::recycle(first);
    ASSERT_FALSE(coveredFirst);
    ASSERT_GT(css->indexedRuns(), 0u);

    const dbm::dbm_t asked = box(dim, {{100, 110}, {0, 1}, {5, 6}});
    const auto [s, covered] = ask(asked);
    ASSERT_FALSE(covered);
    const CSS::Key key = css->makeKey(s);
    dbm::dbm_t follower = asked;
    switch (GetParam().follower) {
    case Follower::theZoneAsked: follower = s->zone.const_dbmt(); break;
    case Follower::anEqualCopy: follower = box(dim, {{100, 110}, {0, 1}, {5, 6}}); break;
    case Follower::anotherZone: follower = box(dim, {{3, 90}, {7, 8}, {0, 30}}); break;
    }
    CSS::Entry* e = css->store(key, follower, color, sizeof(CSS::Entry));
    e->setQueued(false);
    SymbolicState::recycle(s);

    const ZoneSummary own = ZoneSummary::of(follower(), dim);
    const ZoneSummary filed = css->zoneStorage().summary(css->zoneOf(e));
    EXPECT_EQ(filed.upper, own.upper);
    EXPECT_EQ(filed.order, own.order);
    // And the run finds it.
    const auto [probe, found] = ask(follower);
    SymbolicState::recycle(probe);
    EXPECT_TRUE(found);
    // Filed under its own hash: an equal zone stored afresh is the same stored zone.
    dbm::dbm_t copy(dim);
    copy.copyFrom(follower(), dim);
    EXPECT_EQ(css->zoneOf(put(copy)), css->zoneOf(e));
}

INSTANTIATE_TEST_SUITE_P(CSS, InsertAfterATest,
                         testing::Values(FollowerRow{"TheZoneAsked", Follower::theZoneAsked},
                                         FollowerRow{"AnEqualCopy", Follower::anEqualCopy},
                                         FollowerRow{"AnotherZone", Follower::anotherZone}),
                         velmor::test::RowName{});

struct SecondAskRow {
    const char* name;
    int32_t cost;     // of the second zone; the wide zone was stored at cost 2
    bool sameColour;  // the second test asks the wide zone's colour
    bool covered;
};

class TheRunsLastCover : public testing::TestWithParam<SecondAskRow> {};

TEST_P(TheRunsLastCover, CoversOnlyAtACostAndColourItMay)
{
    // A long run whose one wide zone covers the first zone asked; the second
    // zone lies in it too, and only the wide zone's cost and colour decide.
    const SecondAskRow& row = GetParam();
    StorageSystem sys{3, {1}, 1, 1};
    sys.costByFirstMeta();
    auto css = sys.makeCSS();
    const uint32_t wideColour = css->newColor();
    const uint32_t other = css->newColor();
    const dbm::cindex_t dim = sys.dim();
    auto put = [&](const dbm::dbm_t& z, int32_t cost, uint32_t color) {
        dbm::fed_t f(dim);
        f = z;
        SymbolicState* s = sys.state({0}, {0}, f, {cost});
        css->store(css->makeKey(s), z, color, sizeof(CSS::Entry))->setQueued(false);
        SymbolicState::recycle(s);
    };
    auto ask = [&](const dbm::dbm_t& z, int32_t cost, const ColorSet& colors) {
        dbm::fed_t f(dim);
        f = z;
        SymbolicState* s = sys.state({0}, {0}, f, {cost});
        const bool covered = css->isIncluded(css->makeKey(s), s->zone, anyColor, colors);
        SymbolicState::recycle(s);
        return covered;
    };
    for (int32_t i = 0; i < 40; ++i) put(box(dim, {{i, i + 1}, {40 - i, 41 - i}, {2, 3}}), 0, other);
    put(box(dim, {{100, 200}, {0, 50}, {0, 50}}), 2, wideColour);
    ASSERT_FALSE(ask(box(dim, {{300, 301}, {0, 1}, {0, 1}}), 0, anyColor));  // walks the run: its index
    ASSERT_GT(css->indexedRuns(), 0u);
    ASSERT_TRUE(ask(box(dim, {{110, 120}, {10, 20}, {10, 20}}), 2, {wideColour}));
    EXPECT_EQ(ask(box(dim, {{130, 140}, {5, 6}, {7, 8}}), row.cost, {row.sameColour ? wideColour : other}),
              row.covered);
}

INSTANTIATE_TEST_SUITE_P(CSS, TheRunsLastCover,
                         testing::Values(SecondAskRow{"SameCostAndColour", 2, true, true},
                                         SecondAskRow{"AHigherCost", 3, true, true},
                                         SecondAskRow{"ALowerCost", 1, true, false},
                                         SecondAskRow{"AnotherColour", 2, false, false}),
                         velmor::test::RowName{});

TEST(CSS, EntriesALongRunEliminatesStayValidUntilSettledAndLeaveNothingBehind)
{
    // Queued entries of a long run, eliminated in bulk by one large zone: they
    // read as deleted at once, their blocks stay until their order lets go,
    // and nothing of them stays counted or linked afterwards.
    for (const bool all : {true, false}) {
        SCOPED_TRACE(all ? "every entry eliminated" : "some entries eliminated");
        Fixture fx;
        const uint32_t a = fx.css->newColor();
        std::vector<CSS::Entry*> queued;
        for (int i = 0; i < 40; ++i) {
            dbm::fed_t f(2);
            f = box(2, {{i, i}});
            SymbolicState* s = fx.sys.state({0}, {0}, f, {0});
            queued.push_back(fx.css->store(fx.css->makeKey(s), f.const_dbmt(), a, sizeof(CSS::Entry)));
            SymbolicState::recycle(s);
        }
        auto include = [&](int lo, int hi, const ColorSet& eliminate) {
            dbm::fed_t f(2);
            f = box(2, {{lo, hi}});
            SymbolicState* s = fx.sys.state({0}, {0}, f, {0});
            const bool covered = fx.css->isIncluded(fx.css->makeKey(s), s->zone, eliminate, {a});
            SymbolicState::recycle(s);
            return covered;
        };
        EXPECT_FALSE(include(100, 101, {}));  // the run gets its index
        ASSERT_GT(fx.css->indexedRuns(), 0u);
        EXPECT_FALSE(include(all ? 0 : 30, 60, {a}));
        const uint32_t left = all ? 0 : 30;
        EXPECT_EQ(fx.css->counter(a), left);
        for (int i = 0; i < 40; ++i) EXPECT_EQ(queued[i]->color() == 0, i >= static_cast<int>(left)) << i;
        EXPECT_EQ(include(5, 5, {}), !all);
        for (CSS::Entry* e : queued) fx.css->settleEntry(e, sizeof(CSS::Entry));
        uint32_t seen = 0;
        for (CSS::Iterator it = fx.css->begin(anyColor); it.current != nullptr; fx.css->next(it)) ++seen;
        EXPECT_EQ(seen, left);
        fx.css->recolor({a}, 0);
        EXPECT_EQ(fx.css->size(), 0u);
        EXPECT_EQ(fx.css->zoneStorage().size(), 0u);
    }
}

TEST(CSS, RecolorOfColoursWithoutEntriesStillUnlinksDeadEntries)
{
    // A recolor also unlinks the dead entries it passes. One whose colours
    // hold no entry has nothing else to do, but must not leave those behind.
    struct Row {
        const char* name;
        int eliminateFrom;  // point zones from here on are eliminated (40: none)
    };
    for (const Row& row : {Row{"no dead entry", 40}, Row{"dead entries still linked", 30}}) {
        SCOPED_TRACE(row.name);
        Fixture fx;
        const uint32_t a = fx.css->newColor();
        const uint32_t unused = fx.css->newColor();
        for (int i = 0; i < 40; ++i) fx.store(a, box(2, {{i, i}}), 0);
        auto include = [&](int lo, int hi, const ColorSet& eliminate) {
            SymbolicState* s = fx.sys.state({0}, {0}, fedOf({{lo, hi}}), {0});
            const bool covered = fx.css->isIncluded(fx.css->makeKey(s), s->zone, eliminate, {a});
            SymbolicState::recycle(s);
            return covered;
        };
        EXPECT_FALSE(include(100, 101, {}));  // the run gets its index
        ASSERT_GT(fx.css->indexedRuns(), 0u);
        if (row.eliminateFrom < 40) {
            EXPECT_FALSE(include(row.eliminateFrom, 60, {a}));
        }
        const auto left = static_cast<uint32_t>(row.eliminateFrom);
        EXPECT_EQ(fx.css->counter(a), left);
        EXPECT_EQ(fx.css->size(), 40u);  // too few dead entries for the run to purge them yet
        const uint64_t parts = fx.css->discreteStorage().entryCount();
        fx.css->recolor({unused}, 0);
        EXPECT_EQ(fx.css->size(), left);
        EXPECT_EQ(fx.css->counter(a), left);
        EXPECT_EQ(fx.css->discreteStorage().entryCount(), parts);
        uint32_t seen = 0;
        for (CSS::Iterator it = fx.css->begin(anyColor); it.current != nullptr; fx.css->next(it)) ++seen;
        EXPECT_EQ(seen, left);
        EXPECT_TRUE(include(5, 5, {}));
        EXPECT_EQ(include(35, 35, {}), row.eliminateFrom > 35);
        fx.css->recolor({a}, 0);
        EXPECT_EQ(fx.css->size(), 0u);
        EXPECT_EQ(fx.css->zoneStorage().size(), 0u);
    }
}

struct TableRow {
    const char* name;
    int parts;        // distinct discrete parts the entries spread over
    int operations;
    int removePercent;
    bool largeValues;  // variables too large to be their own handles
    uint32_t seed;
};

void PrintTo(const TableRow& r, std::ostream* os) { *os << r.name; }

class TableOfManyParts : public testing::TestWithParam<TableRow> {};

TEST_P(TableOfManyParts, FindsWhatAPlainListOfEveryEntryHolds)
{
    // Entries of many discrete parts come and go while the table grows past
    // its first sizes; some parts grow runs long enough to be indexed. Every
    // lookup must see what a plain list of the live entries holds: chains
    // share buckets and bucket tags, and removals leave stale tag bits.
    const TableRow& row = GetParam();
    StorageSystem sys{1, {3}, 1, 1};
    auto css = sys.makeCSS();
    const uint32_t a = css->newColor();
    const uint32_t b = css->newColor();
    std::mt19937 rng(row.seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    struct Live {
        CSS::Entry* entry;
        int lo;
    };
    // The live entries of each part (and of a few parts never stored).
    std::vector<std::vector<Live>> live(static_cast<size_t>(row.parts) + 50);
    size_t liveCount = 0;
    // A few parts take most entries, so that some runs grow long.
    auto part = [&] { return pick(0, 3) == 0 ? pick(0, 7) : pick(0, row.parts - 1); };
    auto stateOf = [&](int p, int lo) {
        dbm::fed_t f(2);
        f = box(2, {{lo, lo}});
        const int32_t value = (p / 3) * (row.largeValues ? 100003 : 1);
        return sys.state({static_cast<uint32_t>(p % 3)}, {value}, f, {0});
    };
    const ColorSet filters[] = {anyColor, {a}, {b}, {a, b}};
    for (int op = 0; op < row.operations; ++op) {
        const int kind = pick(0, 99);
        if (kind < row.removePercent) {
            std::vector<Live>& of = live[static_cast<size_t>(part())];
            if (of.empty()) continue;
            const size_t at = static_cast<size_t>(pick(0, static_cast<int>(of.size()) - 1));
            css->recolorEntry(of[at].entry, 0);
            of[at] = of.back();
            of.pop_back();
            --liveCount;
        } else if (kind < 70) {
            const int p = part();
            const int lo = pick(0, 400);
            SymbolicState* s = stateOf(p, lo);
            CSS::Entry* e = css->store(css->makeKey(s), s->zone.const_dbmt(), pick(0, 1) == 0 ? a : b,
                                       sizeof(CSS::Entry));
            e->setQueued(false);
            SymbolicState::recycle(s);
            live[static_cast<size_t>(p)].push_back({e, lo});
            ++liveCount;
        } else {
            const int p = pick(0, 4) == 0 ? row.parts + pick(0, 49) : part();
            const ColorSet& filter = filters[pick(0, 3)];
            const int lo = pick(0, 400);
            SymbolicState* s = stateOf(p, lo);
            const CSS::Key key = css->makeKey(s);
            std::vector<CSS::Entry*> expected;
            bool point = false;  // a stored point zone covers the point arrival
            for (const Live& l : live[static_cast<size_t>(p)]) {
                if (!filter.empty() && filter.count(l.entry->color()) == 0) continue;
                expected.push_back(l.entry);
                point = point || l.lo == lo;
            }
            std::vector<CSS::Entry*> found;
            for (CSS::Iterator it = css->find(key, filter); it.current != nullptr; css->findNext(it))
                found.push_back(it.current);
            std::sort(expected.begin(), expected.end());
            std::sort(found.begin(), found.end());
            ASSERT_EQ(found, expected) << "operation " << op << ", part " << p;
            // The inclusion test walks (or sweeps) the same run.
            ASSERT_EQ(css->isIncluded(key, s->zone, {}, filter), point) << "operation " << op << ", part " << p;
            SymbolicState::recycle(s);
        }
    }
    ASSERT_EQ(css->counter(a) + css->counter(b), liveCount);
    size_t enumerated = 0;
    for (CSS::Iterator it = css->begin(anyColor); it.current != nullptr; css->next(it)) ++enumerated;
    EXPECT_EQ(enumerated, liveCount);
    EXPECT_GT(css->bucketCount(), 4096u);  // the table grew
    EXPECT_GT(css->indexedRuns(), 0u);
    // A sweep over the whole table deletes one colour and leaves the other.
    size_t ofA = 0;
    for (const std::vector<Live>& of : live)
        for (const Live& l : of) ofA += l.entry->color() == a ? 1 : 0;
    css->recolor({b}, 0);
    EXPECT_EQ(css->counter(b), 0u);
    EXPECT_EQ(css->counter(a), ofA);
    enumerated = 0;
    for (CSS::Iterator it = css->begin(anyColor); it.current != nullptr; css->next(it)) {
        EXPECT_EQ(it.current->color(), a);
        ++enumerated;
    }
    EXPECT_EQ(enumerated, ofA);
}

INSTANTIATE_TEST_SUITE_P(
    CSS, TableOfManyParts,
    testing::Values(TableRow{"ManyPartsOwnHandles", 9000, 40000, 10, false, 21},
                    TableRow{"ManyPartsStoredVariables", 9000, 40000, 10, true, 22},
                    TableRow{"FrequentRemovals", 6000, 60000, 25, true, 23}),
    velmor::test::RowName{});
