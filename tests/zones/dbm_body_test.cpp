/*
 * Checks how matrix bodies are recycled, shared and counted. A freed body returns to a free list
 * for its dimension, and interning makes handles with equal matrices share one body in a
 * process-wide table. Table sizes are compared with a reading taken at the start of the test,
 * since the table already holds the dimension-one body. Heap readings taken right around a step
 * show that it allocates nothing.
 */
#include "zones/dbm.h"
#include "zones/dbm_body.h"
#include "zones/dbm_table.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <vector>

namespace {

/// Bytes the C++ heap has handed out and not got back (glibc).
size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    // Blocks that malloc obtains by mmap are counted apart from uordblks, so hblkhd is added to
    // include large ones.
    return info.uordblks + info.hblkhd;
}

}  // namespace

namespace {

using dbm::cindex_t;
using dbm::dbm_t;
using dbm::idbm_t;
using dbm::raw_bound_t;

// The call operator yields the first matrix cell; stepping one idbm_t back reaches the header,
// which works only while the matrix directly follows it.
const idbm_t* bodyOf(const dbm_t& d) { return reinterpret_cast<const idbm_t*>(d()) - 1; }

/// 1 <= x <= upper, y free, dimension 3.
dbm_t zone(int32_t upper)
{
    dbm_t d(3);
    d.setInit();
    // Entry (0, 1) bounds 0 - x, so <= -1 means x >= 1; upper must be at least 1 or the zone is
    // empty.
    d.constrain(0, 1, dbm::dbm_bound_le(-1));
    d.constrain(1, 0, dbm::dbm_bound_le(upper));
    return d;
}

}  // namespace

TEST(DBMBody, TheDimensionOneBodyIsInternedAtStartUp)
{
    idbm_t* one = dbm::DBMAllocator::instance().dimensionOne();
    EXPECT_TRUE(one->isHashed());
    EXPECT_EQ(one->getDimension(), 1u);
    EXPECT_EQ(one->matrix()[0], dbm::dbm_LE_ZERO);
    EXPECT_GE(dbm::DBMTable::instance().size(), 1u);
    EXPECT_GE(dbm::DBMTable::instance().getMask(), 0x7FFFu);
}

TEST(DBMBody, FreeListsAreLastInFirstOutPerDimension)
{
    dbm::DBMAllocator& allocator = dbm::DBMAllocator::instance();
    idbm_t* a = allocator.allocate(37);
    idbm_t* b = allocator.allocate(37);
    EXPECT_GE(allocator.getListCount(), 38u);
    a->info = 37;
    b->info = 37;
    allocator.deallocate(a);
    allocator.deallocate(b);
    const size_t before = heapInUse();
    EXPECT_EQ(allocator.allocate(37), b);
    EXPECT_EQ(allocator.allocate(37), a);
    EXPECT_EQ(heapInUse(), before) << "recycled bodies need no allocation";
    a->info = 37;
    b->info = 37;
    allocator.deallocate(a);
    allocator.deallocate(b);
}

TEST(DBMBody, TooLargeADimensionIsRefused)
{
    // Constructing the handle with 32768 is accepted; the refusal comes from setInit, which must
    // leave the handle empty.
    dbm_t d(0x8000);
    EXPECT_ANY_THROW(d.setInit());
    EXPECT_TRUE(d.isEmpty());
}

TEST(DBMTable, EqualMatricesShareOneBodyAfterInterning)
{
    dbm::DBMTable& table = dbm::DBMTable::instance();
    const uint64_t start = table.size();
    dbm_t a = zone(5);
    dbm_t b = zone(5);
    ASSERT_FALSE(a.sameAs(b));
    ASSERT_TRUE(a == b);

    a.intern();
    EXPECT_TRUE(a.isHashed());
    EXPECT_EQ(table.size(), start + 1);
    size_t count = 0;
    b.getMinGraph(count);  // b carries a cached minimal graph, a none yet
    EXPECT_LT(bodyOf(a)->minGraphCount, 0);

    const size_t before = heapInUse();
    // An equal body is already in the table, so b gives up its own for a's and hands over the
    // minimal graph that a's body lacked.
    b.intern();
    EXPECT_EQ(heapInUse(), before) << "interning a known matrix allocates nothing";
    EXPECT_TRUE(a.sameAs(b));
    EXPECT_EQ(a.getReferenceCount(), 2u);
    EXPECT_EQ(table.size(), start + 1);
    EXPECT_EQ(bodyOf(a)->minGraphCount, static_cast<int64_t>(count)) << "the cached graph moves over";

    // Interning again changes nothing.
    a.intern();
    EXPECT_TRUE(a.sameAs(b));
    EXPECT_EQ(a.getReferenceCount(), 2u);

    // Writing one of them copies it; the other stays in the table.
    EXPECT_TRUE(b.constrain(1, 0, dbm::dbm_bound_le(4)));
    EXPECT_FALSE(a.sameAs(b));
    EXPECT_TRUE(a.isHashed());
    EXPECT_FALSE(b.isHashed());
    EXPECT_EQ(a.getReferenceCount(), 1u);
    EXPECT_EQ(table.size(), start + 1);

    // The owner of a hashed body that writes takes it out of the table.
    dbm_t c = zone(7);
    c.intern();
    EXPECT_EQ(table.size(), start + 2);
    c.up();
    EXPECT_FALSE(c.isHashed());
    EXPECT_EQ(table.size(), start + 1);

    // Releasing the last handle of a hashed body removes it.
    a = dbm_t(3);
    EXPECT_EQ(table.size(), start);
}

TEST(DBMTable, ManyBodiesGrowTheTableAndStayFindable)
{
    dbm::DBMTable& table = dbm::DBMTable::instance();
    const uint64_t start = table.size();
    std::vector<dbm_t> zones;
    const int n = 40000;  // more than the 32768 initial buckets
    for (int k = 0; k < n; ++k) {
        zones.push_back(zone(k + 2));
        zones.back().intern();
    }
    EXPECT_EQ(table.size(), start + n);
    // The mask is the bucket count less one: 0x7FFF for 32768 buckets, 0xFFFF after one doubling.
    EXPECT_GE(table.getMask(), 0xFFFFu);
    for (int k = 0; k < n; k += 97) {
        dbm_t again = zone(k + 2);
        again.intern();
        ASSERT_TRUE(again.sameAs(zones[k])) << k;
    }
    zones.clear();
    EXPECT_EQ(table.size(), start);
}
