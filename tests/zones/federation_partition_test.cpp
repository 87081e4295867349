// Federation partitions by integer key.

#include <gtest/gtest.h>

#include "federation_oracle.h"
#include "zones/federation_partition.h"

using namespace fed_oracle;
using dbm::fed_partition_t;

// A table starts without a body, and lookup and size must cope with that: a missing key gives an
// empty federation that still carries the table's dimension, so callers can go on operating on it.
TEST(FederationPartition, EmptyFormAndFirstAddition)
{
    fed_partition_t table(3);
    EXPECT_EQ(table.getBody(), nullptr);
    EXPECT_EQ(table.lookup(7).getDimension(), 3u);
    EXPECT_EQ(table.size(), 0u);
    // An empty addition is a border case of its own: the body comes into being, but key 1 gets no
    // entry, so the entry count stays 0 and lookup still answers as for an unknown key.
    fed_t nothing(3);
    table.add(1, nothing);
    ASSERT_NE(table.getBody(), nullptr) << "the first addition creates the body";
    EXPECT_EQ(table.entries(), 0u);
    EXPECT_TRUE(table.getUnion().isEmpty());
    EXPECT_TRUE(nothing.isEmpty());
    EXPECT_TRUE(table.lookup(1).isEmpty());
    EXPECT_EQ(table.lookup(1).getDimension(), 3u);
}

// Without the flag, an addition keeps what the union does not yet hold, so the entries stay
// disjoint and the order of additions decides who owns a valuation.
TEST(FederationPartition, EachValuationBelongsToTheFirstKey)
{
    const fed_t f = federation(2, {closedInterval(0, 2), closedInterval(4, 5)});
    fed_partition_t table(2);
    // The addition empties its argument, so each call gets its own copy while f stays available
    // for the comparisons.
    fed_t first = f;
    table.add(1, first);
    EXPECT_TRUE(first.isEmpty());
    fed_t again = f;
    table.add(2, again);
    EXPECT_TRUE(again.isEmpty());
    EXPECT_EQ(table.entries(), 1u) << "nothing of f is new under key 2";
    EXPECT_TRUE(table.lookup(2).isEmpty());
    EXPECT_EQ(table.lookup(1).exactRelation(f), dbm::dbm_EQUAL);

    // [1,3] overlaps [0,2], which key 1 already owns, so key 2 receives the remainder (2,3].
    fed_t wider(closedInterval(1, 3));
    table.add(2, wider);
    EXPECT_EQ(text(table.lookup(2)), "(2<x && x<=3)");
    // The relation compares sets, not lists: [0,2] and (2,3] in the union equal the single
    // interval [0,3] here, however the union is split into DBMs.
    EXPECT_EQ(table.getUnion().exactRelation(federation(2, {closedInterval(0, 3), closedInterval(4, 5)})),
              dbm::dbm_EQUAL);
    // The count is in DBMs, not keys: two under key 1 and one under key 2.
    EXPECT_EQ(table.size(), 3u);
}

// With the flag set, a nonzero key stores its argument unreduced even where the union covers it,
// so entries may overlap. Key 0 is the exception and is still reduced.
TEST(FederationPartition, FlagKeepsOtherKeysWhole)
{
    const fed_t f(closedInterval(0, 2));
    fed_partition_t table(2, true);
    fed_t a = f, b = f, c = f;
    table.add(0, a);
    table.add(5, b);
    EXPECT_EQ(table.lookup(5).exactRelation(f), dbm::dbm_EQUAL) << "key 5 keeps all of f";
    // The union already holds [0,2] from the first two additions, so nothing of c is left for key
    // 0 and its entry stays at one DBM.
    table.add(0, c);
    EXPECT_EQ(table.lookup(0).size(), 1u) << "key 0 is reduced by the union";
    EXPECT_TRUE(table.getFlag());
}

// The slot count is mask + 1 and doubles once four times the entries exceeds three times the
// slots. The check is strict: three entries in four slots give 12 against 12 and do not grow the
// table.
TEST(FederationPartition, GrowthAndCollisions)
{
    fed_partition_t table(2);
    const auto add = [&](uint32_t key, int lo) {
        fed_t f(closedInterval(lo, lo));
        table.add(key, f);
    };
    add(0, 0);
    EXPECT_EQ(table.getBody()->mask, 1u);
    add(1, 1);
    EXPECT_EQ(table.getBody()->mask, 3u) << "two entries: 8 > 6";
    add(2, 2);
    EXPECT_EQ(table.getBody()->mask, 3u);
    add(3, 3);
    EXPECT_EQ(table.getBody()->mask, 7u) << "four entries: 16 > 12";

    // Keys 7, 15, 23 and 31 all collide: each takes the next free slot,
    // wrapping around; the rebuild places them again in old slot order.
    fed_partition_t wrap(2);
    // With key & mask as the first slot tried, two slots hold 15, 7 after two additions, and the
    // rebuild to four puts 15 in slot 3 and 7 in slot 0. Then 23 and 31 probe on to slots 1 and 2.
    // The fourth entry forces eight slots, refilled in the order 7, 23, 31, 15: 7 takes slot 7,
    // and the others wrap to 0, 1 and 2.
    for (uint32_t key : {7u, 15u, 23u, 31u}) {
        fed_t f(closedInterval(static_cast<int>(key), static_cast<int>(key)));
        wrap.add(key, f);
    }
    const fed_partition_t::body_t* body = wrap.getBody();
    ASSERT_EQ(body->mask, 7u);
    EXPECT_EQ(body->slots()[7]->key, 7u);
    EXPECT_EQ(body->slots()[0]->key, 23u);
    EXPECT_EQ(body->slots()[1]->key, 31u);
    EXPECT_EQ(body->slots()[2]->key, 15u);
    // Each zone is the single value of its key, so this shows that the federation moved along with
    // its key through the rebuilds.
    EXPECT_EQ(text(wrap.lookup(23)), "(x==23)");
}

TEST(FederationPartition, KeysUseAllSixtyFourBits)
{
    // Keys that agree in their low 32 bits (addresses shifted right, say) stay apart.
    const uint64_t low = 0x1234;
    // Bit 40 is the sole difference between the keys. A key cut to 32 bits anywhere would put both
    // zones under one entry.
    const uint64_t high = (uint64_t{1} << 40) | low;
    fed_partition_t table(2, true);
    fed_t a(closedInterval(0, 1)), b(closedInterval(3, 4));
    table.add(low, a);
    table.add(high, b);
    EXPECT_EQ(table.entries(), 2u);
    EXPECT_EQ(text(table.lookup(low)), "(x<=1)");
    EXPECT_EQ(text(table.lookup(high)), "(3<=x && x<=4)");
}

// Copying a table shares the body, and the first addition to either side must separate them;
// otherwise key 2 would also appear in the original.
TEST(FederationPartition, CopiesShareUntilAnAddition)
{
    fed_partition_t table(2);
    fed_t f(closedInterval(0, 1));
    table.add(1, f);
    fed_partition_t copy = table;
    EXPECT_EQ(copy.getBody(), table.getBody());
    fed_t g(closedInterval(3, 4));
    copy.add(2, g);
    EXPECT_NE(copy.getBody(), table.getBody());
    EXPECT_TRUE(table.lookup(2).isEmpty());
    EXPECT_EQ(text(copy.lookup(2)), "(3<=x && x<=4)");
    // The separation is shallow: the new body has its own entries, but they still refer to the
    // same DBM bodies.
    EXPECT_TRUE(copy.lookup(1).sameAs(table.lookup(1))) << "entries share their federations";
    // Interning may change how the DBMs are stored, but not the set that lookup returns.
    copy.intern();
    EXPECT_EQ(text(copy.lookup(1)), "(x<=1)");
}

namespace {

/// Each grid valuation lies in the entry of the first key that brought it and
/// in no other, and in the union exactly when some addition brought it; the
/// first valuation that does not, or "".
std::string ownershipFailure(const fed_partition_t& table, const std::vector<std::pair<uint32_t, fed_t>>& added,
                             cindex_t dim)
{
    std::string failure;
    forGrid(dim, gridTop, [&](const Point& p) {
        if (!failure.empty()) return;
        // No key is negative, so -1 stands for a valuation that no addition brought.
        int owner = -1;
        // The list is scanned in order of addition and stops at the first hit. With key 3 adding
        // [0,2] and then key 1 adding [1,4], x == 1 belongs to key 3.
        for (const auto& [key, f] : added) {
            if (member(f, p)) {
                owner = static_cast<int>(key);
                break;
            }
        }
        // These bounds match the keys 0 to 5 drawn by the tests below; a wider draw needs a wider
        // loop, or the extra keys go unchecked.
        for (uint32_t key = 0; key <= 5; ++key) {
            // Comparing the two truth values catches both errors: the owner lacking the point and
            // another key holding it.
            if (member(table.lookup(key), p) != (static_cast<int>(key) == owner)) {
                failure = dbm_oracle::show(p) + " key " + std::to_string(key);
            }
        }
        if (member(table.getUnion(), p) != (owner >= 0)) failure = dbm_oracle::show(p) + " union";
    });
    return failure;
}

std::string historyText(const std::vector<std::pair<uint32_t, fed_t>>& added)
{
    std::string history;
    for (const auto& [key, f] : added) history += std::to_string(key) + ": " + text(f) + "\n";
    return history;
}

}  // namespace

TEST(FederationPartition, OracleDisjointEntriesCoverEverything)
{
    for (cindex_t dim : {2u, 3u}) {
        Random rnd(11000 + dim);
        for (int round = 0; round < 10; ++round) {
            fed_partition_t table(dim);
            std::vector<std::pair<uint32_t, fed_t>> added;
            for (int k = 0; k < 6; ++k) {
                const uint32_t key = static_cast<uint32_t>(rnd.uniform(0, 5));
                const fed_t f = rnd.randomFed(dim, 3);
                // The record must hold the federation as it was before the addition, since the
                // addition leaves arg empty.
                added.emplace_back(key, f);
                fed_t arg = f;
                table.add(key, arg);
                EXPECT_TRUE(arg.isEmpty());
            }
            EXPECT_EQ(ownershipFailure(table, added, dim), "") << historyText(added);
        }
    }
}

TEST(FederationPartition, OracleRepeatedZonesWithNewOnes)
{
    // Additions mostly repeat zones added before (the cheap covered case),
    // sometimes with a new zone among them, which must not be lost.
    for (cindex_t dim : {2u, 3u}) {
        Random rnd(12000 + dim);
        for (int round = 0; round < 20; ++round) {
            fed_partition_t table(dim);
            std::vector<std::pair<uint32_t, fed_t>> added;
            std::vector<dbm_t> seen;
            for (int k = 0; k < 8; ++k) {
                const uint32_t key = static_cast<uint32_t>(rnd.uniform(0, 5));
                fed_t f(dim);
                // Nothing can be repeated in the first step, so n is 0 and the empty f forces a
                // fresh zone below. Later draws may pick the same zone twice, which also puts
                // duplicates inside one argument.
                for (int n = seen.empty() ? 0 : rnd.uniform(1, 3); n > 0; --n) {
                    fed_t old(seen[static_cast<size_t>(rnd.uniform(0, static_cast<int>(seen.size()) - 1))]);
                    f.appendFrom(old);
                }
                if (f.isEmpty() || rnd.coin()) {
                    const dbm_t fresh = rnd.randomDbm(dim);
                    seen.push_back(fresh);
                    fed_t one(fresh);
                    // The new zone goes to either end, so a shortcut that judges the list by its
                    // first or last DBM would be caught losing it.
                    if (rnd.coin()) {
                        f.appendFrom(one);
                    } else {
                        f.prependFrom(one);
                    }
                }
                added.emplace_back(key, f);
                fed_t arg = f;
                table.add(key, arg);
                EXPECT_TRUE(arg.isEmpty());
            }
            EXPECT_EQ(ownershipFailure(table, added, dim), "") << historyText(added);
        }
    }
}
