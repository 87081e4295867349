/*
 * Checks the shared-body zone handle dbm_t against the raw matrix functions of the dbm namespace,
 * which act as the reference. The first test runs a table of operations over pairs of sample
 * zones, on a shared and on an owned body, and compares entries, emptiness and whether the body is
 * still shared. The other tests build small zones by hand and look at sharing, relations, queries
 * and changes of the clock set. Entry (i, j) bounds clock i minus clock j, with clock 0 as
 * constant zero, so x >= 1 is entry (0, 1) with le(-1).
 */
#include "dbm_builders.h"
#include "zones/dbm.h"
#include "zones/dbm_body.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace dbm_builders;

namespace {

using Matrix = std::vector<raw_bound_t>;

constexpr raw_bound_t INF = dbm::dbm_LS_INFINITY;

constexpr cindex_t DIM = 4;  // clocks x = 1, y = 2, z = 3

/// A closed zone of dimension DIM from constraints over the unconstrained zone.
Matrix closedZone(const std::vector<clock_constraint_t>& constraints)
{
    // Closing matters because the tests compare entries: two closed matrices of non-empty zones
    // are equal exactly when the zones are.
    Matrix m(DIM * DIM);
    dbm::dbm_init(m.data(), DIM);
    // The minimum keeps the tighter bound when a pair occurs twice or is already limited by
    // dbm_init. It relies on raw bounds being ordered by tightness.
    for (const auto& c : constraints) m[c.i * DIM + c.j] = std::min(m[c.i * DIM + c.j], c.bound);
    // dbm_close returns false for an empty zone, so the constraints passed in must be satisfiable
    // together.
    EXPECT_TRUE(dbm::dbm_close(m.data(), DIM));
    return m;
}

// Gives each caller a handle with a body of its own, so reference counts in the tests start at
// one.
dbm_t handle(const Matrix& m)
{
    dbm_t d(DIM);
    d.copyFrom(m.data(), DIM);
    return d;
}

// Covers a single point, the unconstrained zone, a mix of strict and weak bounds, a zone with a
// pinned clock, and one without upper limits. Closing b tightens its last constraint: y >= 4 and z
// < 2 already give y - z > 2.
std::vector<Matrix> sampleZones()
{
    // With every difference at most 0 in both directions, all clocks equal the reference, which
    // leaves just the origin.
    Matrix zero(DIM * DIM, dbm::dbm_LE_ZERO);
    Matrix init(DIM * DIM);
    dbm::dbm_init(init.data(), DIM);
    // 1 <= x <= 5, 2 < y < 7, x - y <= 1, z - x < 3
    Matrix a = closedZone({{0, 1, le(-1)}, {1, 0, le(5)}, {0, 2, ls(-2)}, {2, 0, ls(7)}, {1, 2, le(1)}, {3, 1, ls(3)}});
    // x == 3, y >= 4, z < 2, y - z > 1
    Matrix b = closedZone({{0, 1, le(-3)}, {1, 0, le(3)}, {0, 2, le(-4)}, {3, 0, ls(2)}, {3, 2, ls(-1)}});
    Matrix c = a;
    dbm::dbm_up(c.data(), DIM);
    return {zero, init, a, b, c};
}

/// What a shared body undergoes when the result equals the zone.
enum Sharing {
    kept = 0,       // the handle keeps sharing
    copied = 1,     // the handle always takes a copy
    unchecked = 2,  // the cheap test may miss equality (swap of symmetric clocks)
};

// Pairs a handle operation with the raw call that must give the same zone. onMatrix has to leave a
// non-empty result closed, or the comparison of entries would fail.
struct Operation {
    const char* name;
    std::function<void(dbm_t&)> onHandle;
    std::function<bool(raw_bound_t*)> onMatrix;  // false: the result is empty
    // Holds a Sharing value. It matters only if the zone comes out unchanged, since a changed zone
    // needs a separate body in any case.
    int sharing;
};

// Reference result for setOthersZero: forces all clocks but k to 0 and closes again. Returns false
// if the zone has no such point, as with sample a, where x >= 1 meets x <= 0.
bool closeOthersZero(raw_bound_t* d, cindex_t k)
{
    for (cindex_t i = 0; i < DIM; ++i) {
        for (cindex_t m = 0; m < DIM; ++m) {
            // Index 0 takes part as well, which is what ties the other clocks to zero and not
            // merely to each other. Row and column k stay as they are, and dbm_close derives their
            // new bounds.
            if (i != k && m != k && i != m) d[i * DIM + m] = std::min(d[i * DIM + m], le(0));
        }
    }
    return dbm::dbm_close(d, DIM);
}

// Builds the table for one second operand. Only the convex union and the intersection use other,
// and they capture it by value so that the table does not depend on the caller's matrix.
std::vector<Operation> operations(const Matrix& other)
{
    // Bit mask with one bit per clock, so bit 2 selects y. The lambdas hold their own copy because
    // they pass its address on after this function has returned.
    const uint32_t stopY = 1u << 2;
    // x <= 4 and y >= 3. These arrays are static because the lambdas refer to them without a
    // capture and run after this function returns.
    static const clock_constraint_t two[] = {{1, 0, le(4)}, {0, 2, le(-3)}};
    // Neither constraint restricts a zone, as x gets no limit and z >= 0 holds already, so sharing
    // has to survive.
    static const clock_constraint_t loose[] = {{1, 0, INF}, {0, 3, le(0)}};
    // x - y < -2 and y - x <= 1 add up to 0 < -1, so this pair empties every zone.
    static const clock_constraint_t clash[] = {{1, 2, ls(-2)}, {2, 1, le(1)}};
    // Upper bounds only, and not in clock order: x <= 2, z < 4, y <= 1.
    static const clock_constraint_t uppers[] = {{1, 0, le(2)}, {3, 0, ls(4)}, {2, 0, le(1)}};
    // Exchanges the indices 1 and 2, so through this table the constraints in two become y <= 4
    // and x >= 3.
    static const cindex_t swapXY[] = {0, 2, 1, 3};
    // Raw functions that cannot empty a zone are followed by a comma and true, to fit the bool
    // result of onMatrix. The two update entries pin down special cases: equal clocks must match a
    // shift, and an increment of 0 must match a plain clock copy.
    return {
        {"constrain x<=3", [](dbm_t& d) { d.constrain(1, 0, le(3)); },
         [](raw_bound_t* d) { return dbm::dbm_constrain1(d, DIM, 1, 0, le(3)); }, kept},
        {"constrain x-y<-4", [](dbm_t& d) { d.constrain(1, 2, ls(-4)); },
         [](raw_bound_t* d) { return dbm::dbm_constrain1(d, DIM, 1, 2, ls(-4)); }, kept},
        {"constrain y<INF", [](dbm_t& d) { d.constrain(2, 0, INF); }, [](raw_bound_t*) { return true; }, kept},
        {"constrainEqual x==3", [](dbm_t& d) { d.constrainEqual(1, 3); },
         [](raw_bound_t* d) { return dbm::dbm_constrain_value(d, DIM, 1, 3); }, kept},
        {"constrainEqual z==0", [](dbm_t& d) { d.constrainEqual(3, 0); },
         [](raw_bound_t* d) { return dbm::dbm_constrain_value(d, DIM, 3, 0); }, kept},
        {"constrainAll two", [](dbm_t& d) { d.constrainAll(two, 2); },
         [](raw_bound_t* d) { return dbm::dbm_constrain_all(d, DIM, two, 2); }, kept},
        {"constrainAll loose", [](dbm_t& d) { d.constrainAll(loose, 2); },
         [](raw_bound_t* d) { return dbm::dbm_constrain_all(d, DIM, loose, 2); }, kept},
        {"constrainAll clash", [](dbm_t& d) { d.constrainAll(clash, 2); },
         [](raw_bound_t* d) { return dbm::dbm_constrain_all(d, DIM, clash, 2); }, kept},
        {"constrainAll uppers", [](dbm_t& d) { d.constrainAll(uppers, 3); },
         [](raw_bound_t* d) { return dbm::dbm_constrain_all(d, DIM, uppers, 3); }, kept},
        {"constrainAll indexed", [](dbm_t& d) { d.constrainAll(swapXY, two, 2); },
         [](raw_bound_t* d) { return dbm::dbm_constrain_all_indexed(d, DIM, swapXY, two, 2); }, kept},
        {"setOthersZero y", [](dbm_t& d) { d.setOthersZero(2); },
         [](raw_bound_t* d) { return closeOthersZero(d, 2); }, copied},
        {"up", [](dbm_t& d) { d.up(); }, [](raw_bound_t* d) { return dbm::dbm_up(d, DIM), true; }, kept},
        {"down", [](dbm_t& d) { d.down(); }, [](raw_bound_t* d) { return dbm::dbm_down_from(d, DIM, 1), true; },
         kept},
        {"upStopped y", [stopY](dbm_t& d) { d.upStopped(&stopY); },
         [stopY](raw_bound_t* d) { return dbm::dbm_up_stop(d, DIM, &stopY), true; }, copied},
        {"downStopped y", [stopY](dbm_t& d) { d.downStopped(&stopY); },
         [stopY](raw_bound_t* d) { return dbm::dbm_down_stop(d, DIM, &stopY), true; }, copied},
        {"freeClock y", [](dbm_t& d) { d.freeClock(2); },
         [](raw_bound_t* d) { return dbm::dbm_free_clock(d, DIM, 2), true; }, kept},
        {"freeDown x", [](dbm_t& d) { d.freeDown(1); },
         [](raw_bound_t* d) { return dbm::dbm_free_down(d, DIM, 1), true; }, kept},
        {"freeUp x", [](dbm_t& d) { d.freeUp(1); }, [](raw_bound_t* d) { return dbm::dbm_free_up(d, DIM, 1), true; },
         kept},
        {"freeAllUp", [](dbm_t& d) { d.freeAllUp(); }, [](raw_bound_t* d) { return dbm::dbm_free_all_up(d, DIM), true; },
         kept},
        {"freeAllDown", [](dbm_t& d) { d.freeAllDown(); },
         [](raw_bound_t* d) { return dbm::dbm_free_all_down(d, DIM), true; }, kept},
        {"x:=0", [](dbm_t& d) { d.assignValue(1, 0); },
         [](raw_bound_t* d) { return dbm::dbm_update_value(d, DIM, 1, 0), true; }, kept},
        {"x:=3", [](dbm_t& d) { d.assignValue(1, 3); },
         [](raw_bound_t* d) { return dbm::dbm_update_value(d, DIM, 1, 3), true; }, kept},
        {"x:=y", [](dbm_t& d) { d.assignClock(1, 2); },
         [](raw_bound_t* d) { return dbm::dbm_copy_clock(d, DIM, 1, 2), true; }, kept},
        {"x:=y+3", [](dbm_t& d) { d.assignClockPlus(1, 2, 3); },
         [](raw_bound_t* d) { return dbm::dbm_update_clock(d, DIM, 1, 2, 3), true; }, kept},
        {"update y:=y+1", [](dbm_t& d) { d.update(2, 2, 1); },
         [](raw_bound_t* d) { return dbm::dbm_shift_clock(d, DIM, 2, 1), true; }, copied},
        {"update z:=x", [](dbm_t& d) { d.update(3, 1, 0); },
         [](raw_bound_t* d) { return dbm::dbm_copy_clock(d, DIM, 3, 1), true; }, kept},
        {"swap x y", [](dbm_t& d) { d.swapClocks(1, 2); },
         [](raw_bound_t* d) { return dbm::dbm_swap_clocks(d, DIM, 1, 2), true; }, unchecked},
        {"makeLowerStrict", [](dbm_t& d) { d.makeLowerStrict(); },
         [](raw_bound_t* d) { return dbm::dbm_tighten_down(d, DIM); }, copied},
        {"makeUpperStrict", [](dbm_t& d) { d.makeUpperStrict(); },
         [](raw_bound_t* d) { return dbm::dbm_tighten_up(d, DIM); }, copied},
        {"relaxLower y", [](dbm_t& d) { d.relaxLower(2); },
         [](raw_bound_t* d) { return dbm::dbm_relax_down_clock(d, DIM, 2), true; }, kept},
        {"relaxUpper z", [](dbm_t& d) { d.relaxUpper(3); },
         [](raw_bound_t* d) { return dbm::dbm_relax_up_clock(d, DIM, 3), true; }, kept},
        {"relaxUpper y", [](dbm_t& d) { d.relaxUpper(2); },
         [](raw_bound_t* d) { return dbm::dbm_relax_up_clock(d, DIM, 2), true; }, kept},
        {"relaxAll", [](dbm_t& d) { d.relaxAll(); }, [](raw_bound_t* d) { return dbm::dbm_relax_all(d, DIM), true; },
         kept},
        {"convex union", [other](dbm_t& d) { d += other.data(); },
         [other](raw_bound_t* d) { return dbm::dbm_convex_union(d, other.data(), DIM), true; }, kept},
        {"intersection", [other](dbm_t& d) { d &= other.data(); },
         [other](raw_bound_t* d) { return dbm::dbm_intersection(d, other.data(), DIM); }, kept},
    };
}

}  // namespace

TEST(DBMHandle, EveryOperationMatchesTheRawOperationAndCopiesOnlyWhenItChanges)
{
    const std::vector<Matrix> zones = sampleZones();
    for (const Matrix& zone : zones) {
        for (const Matrix& other : zones) {
            for (const Operation& op : operations(other)) {
                Matrix expected = zone;
                const bool nonEmpty = op.onMatrix(expected.data());
                // An empty result counts as a change, and its matrix is not looked at any further.
                const bool unchanged = nonEmpty && expected == zone;
                SCOPED_TRACE(op.name);

                dbm_t original = handle(zone);
                // The second holder makes the body shared, so the operation must not write into
                // it.
                dbm_t shared = original;
                op.onHandle(shared);
                EXPECT_TRUE(original == zone.data()) << "another holder's zone changed";
                if (!nonEmpty) {
                    EXPECT_TRUE(shared.isEmpty());
                    EXPECT_EQ(shared.getDimension(), DIM);
                    // The emptied handle must have given up its reference, leaving original as the
                    // only holder.
                    EXPECT_EQ(original.getReferenceCount(), 1u);
                    continue;
                }
                ASSERT_FALSE(shared.isEmpty());
                EXPECT_TRUE(shared == expected.data());
                // Skipped just for a swap that leaves the zone as it was, where both keeping and
                // copying the body are allowed. A changed zone is still required to have its own
                // body.
                if (!unchanged || op.sharing != unchecked) {
                    EXPECT_EQ(shared.sameAs(original), unchanged && op.sharing == kept);
                }

                // Repeats the operation with a single holder, where no other handle needs
                // protecting. Only the resulting zone is compared, and empty results never get
                // here.
                dbm_t owned = handle(zone);
                op.onHandle(owned);
                EXPECT_TRUE(owned == expected.data());
            }
        }
    }
}

TEST(DBMHandle, CopiesShareUntilWritten)
{
    dbm_t a(DIM);
    a.setInit();
    dbm_t b = a;
    EXPECT_TRUE(a.sameAs(b));
    EXPECT_EQ(a.getReferenceCount(), 2u);
    dbm_t c(DIM);
    c = b;
    EXPECT_EQ(a.getReferenceCount(), 3u);
    // A move hands over the reference, so the count stays at 3, and the source becomes empty but
    // keeps its dimension.
    dbm_t moved = std::move(c);
    EXPECT_TRUE(c.isEmpty());
    EXPECT_EQ(c.getDimension(), DIM);
    EXPECT_EQ(a.getReferenceCount(), 3u);

    // getCopy detaches b before handing out a writable matrix. The count falls from 3 to 2, for a
    // and moved.
    raw_bound_t* w = b.getCopy();
    EXPECT_FALSE(a.sameAs(b));
    EXPECT_EQ(a.getReferenceCount(), 2u);
    w[1 * DIM + 0] = le(9);  // x <= 9 keeps the matrix closed
    EXPECT_EQ(b(1, 0), le(9));
    EXPECT_EQ(a(1, 0), INF);

    // An empty handle has no matrix to write to, so asking for one is an error.
    dbm_t empty(DIM);
    EXPECT_THROW(empty.getCopy(), std::logic_error);
}

TEST(DBMHandle, AContradictionEmptiesOnlyTheWriter)
{
    dbm_t a(3);
    a.setInit();
    // The body says x <= 2. The looser x <= 5 below changes nothing and must not cost a copy,
    // while x > 2 contradicts it.
    ASSERT_TRUE(a.constrain(1, 0, le(2)));
    dbm_t b = a;
    EXPECT_TRUE(b.constrain(1, 0, le(5)));  // not tighter
    EXPECT_TRUE(a.sameAs(b));
    EXPECT_FALSE(b.constrain(0, 1, ls(-2)));  // x > 2
    EXPECT_TRUE(b.isEmpty());
    // Empty handles of the same dimension count as sharing, although there is no body.
    EXPECT_TRUE(b.sameAs(dbm_t(3)));
    EXPECT_EQ(a.getReferenceCount(), 1u);
    EXPECT_EQ(a(1, 0), le(2));
    EXPECT_FALSE(b.constrain(1, 0, le(1)));  // an empty zone stays empty
    b.up();
    EXPECT_TRUE(b.isEmpty());
}

TEST(DBMHandle, DimensionOneZonesShareTheAllocatorsBody)
{
    dbm::idbm_t* one = dbm::DBMAllocator::instance().dimensionOne();
    // Measured first, because the allocator's body may already have other holders. The checks
    // below use only the difference.
    const uint32_t before = one->refCount;
    dbm_t a(1);
    // With the reference clock alone, the zero zone and the unconstrained zone are the same, so
    // both calls lead to one body.
    a.setZero();
    dbm_t b(1);
    b.setInit();
    EXPECT_EQ(a(), one->matrix());
    EXPECT_TRUE(a.sameAs(b));
    EXPECT_EQ(one->refCount, before + 2);
    a.setZero();  // already zero: nothing
    EXPECT_EQ(one->refCount, before + 2);

    dbm_t c(3);
    c.setInit();
    // Masks of clocks: 0x7 is {0, 1, 2} and 0x1 is the reference alone, so the resize drops to
    // dimension one.
    const uint32_t all[] = {0x7u};
    const uint32_t onlyReference[] = {0x1u};
    cindex_t table[32];
    c.resize(all, onlyReference, 1, table);
    EXPECT_TRUE(c.sameAs(a));
    EXPECT_EQ(table[0], 0u);
    dbm_t d(3);
    d.setZero();
    const int32_t keepReference[] = {0};
    d.changeClocks(keepReference, 1);
    EXPECT_TRUE(d.sameAs(a));
    // One reference each for a, b, c and d.
    EXPECT_EQ(one->refCount, before + 4);
}

TEST(DBMHandle, SetZeroAndSetInitReuseEqualSharedBodies)
{
    dbm_t zero(3);
    zero.setZero();
    dbm_t copy = zero;
    copy.setZero();
    EXPECT_TRUE(copy.sameAs(zero));
    // The unconstrained zone differs from the origin, so here copy has to leave the shared body
    // and zero keeps its own.
    copy.setInit();
    EXPECT_FALSE(copy.sameAs(zero));
    EXPECT_TRUE(dbm::dbm_is_init(copy(), 3));
    dbm_t again = copy;
    again.setInit();
    EXPECT_TRUE(again.sameAs(copy));
}

TEST(DBMHandle, Relations)
{
    dbm_t e3(3);
    dbm_t f3(3);
    dbm_t e4(4);
    dbm_t init(3);
    init.setInit();
    dbm_t small = init;
    small.constrain(1, 0, le(3));
    // Two empty zones are equal only within one dimension; e3 and e4 are both empty and still
    // different.
    EXPECT_EQ(e3.relation(f3), dbm::dbm_EQUAL);
    EXPECT_EQ(e3.relation(init), dbm::dbm_SUBSET);
    EXPECT_EQ(init.relation(e3), dbm::dbm_SUPERSET);
    EXPECT_EQ(e3.relation(e4), dbm::dbm_DIFFERENT);
    EXPECT_EQ(small.relation(init), dbm::dbm_SUBSET);
    EXPECT_EQ(init.relation(init() , 3), dbm::dbm_EQUAL);
    EXPECT_EQ(e3.relation(init(), 3), dbm::dbm_SUBSET);
    // The matrix behind init() has 9 entries, so the dimensions must settle the answer without
    // reading it as 4 by 4.
    EXPECT_EQ(e3.relation(init(), 4), dbm::dbm_DIFFERENT);
    EXPECT_TRUE(small <= init);
    EXPECT_FALSE(init <= small);
    EXPECT_TRUE(e3 <= small);
    EXPECT_FALSE(small <= e3);
    EXPECT_TRUE(small < init());
    EXPECT_FALSE(init < init());
    EXPECT_TRUE(init > small());
    EXPECT_TRUE(e3 < init());
    EXPECT_FALSE(e3 > init());
    EXPECT_FALSE(e3 == init);
    EXPECT_TRUE(e3 == f3);
    EXPECT_FALSE(e3 == init());
}

TEST(DBMHandle, IntersectionAdoptsAStrictlySmallerSharedOperand)
{
    dbm_t big(3);
    big.setInit();
    // Without this second holder big would own its body, and the adoption checked below is about a
    // shared one.
    dbm_t holder = big;  // big is shared
    dbm_t inner = big;
    inner.constrain(1, 0, le(3));
    // x <= 3 lies strictly inside big, so the result equals inner and big can take over its body
    // instead of making a copy.
    big &= inner;
    EXPECT_TRUE(big.sameAs(inner));
    EXPECT_EQ(inner.getReferenceCount(), 2u);

    dbm_t disjoint = holder;
    disjoint.constrain(0, 1, ls(-5));  // x > 5
    dbm_t shared = inner;
    shared &= disjoint;
    EXPECT_TRUE(shared.isEmpty());
    // shared raised the count to 3 and dropped its reference on becoming empty.
    EXPECT_EQ(inner.getReferenceCount(), 2u);

    // A plain matrix carries no reference count, so the result has equal entries but a body of its
    // own.
    dbm_t fromMatrix = holder;  // shared, strictly larger than inner
    fromMatrix &= inner();
    EXPECT_TRUE(fromMatrix == inner);
    EXPECT_FALSE(fromMatrix.sameAs(inner));

    dbm_t empty(3);
    dbm_t target = inner;
    target &= empty;
    EXPECT_TRUE(target.isEmpty());
    dbm_t four(4);
    four.setInit();
    dbm_t mismatch = inner;
    // An operand of another dimension is rejected with an exception, unlike in relation, which
    // reports dbm_DIFFERENT.
    EXPECT_THROW(mismatch &= four, std::invalid_argument);
}

TEST(DBMHandle, ConvexUnionOfAnEmptyHandleSharesTheOperand)
{
    dbm_t a(3);
    a.setInit();
    a.constrain(1, 0, le(3));
    dbm_t e(3);
    e += a;
    EXPECT_TRUE(e.sameAs(a));
    dbm_t f(3);
    // From a plain matrix the empty handle can only copy, so the zones are equal without being
    // shared.
    f += a();
    EXPECT_TRUE(f == a);
    EXPECT_FALSE(f.sameAs(a));
    dbm_t g = a;
    // The union with an empty zone adds nothing, so g keeps sharing.
    g += dbm_t(3);
    EXPECT_TRUE(g.sameAs(a));
}

TEST(DBMHandle, Queries)
{
    dbm_t init(3);
    init.setInit();
    dbm_t empty(3);
    // x >= 1 excludes the origin, which is what hasZero looks for.
    dbm_t atLeastOne = init;
    atLeastOne.constrain(0, 1, le(-1));
    EXPECT_TRUE(init.hasZero());
    EXPECT_FALSE(atLeastOne.hasZero());
    EXPECT_FALSE(empty.hasZero());

    // 1 <= x <= 3 leaves x some room, while x == 3 below fixes it to one value.
    dbm_t range = atLeastOne;
    range.constrain(1, 0, le(3));
    dbm_t pinned = range;
    pinned.constrainEqual(1, 3);
    EXPECT_TRUE(range.isUnpinned());
    EXPECT_FALSE(pinned.isUnpinned());

    // x <= 5, y <= 3, x - y <= 4
    const clock_constraint_t bounds[] = {{1, 0, le(5)}, {2, 0, le(3)}, {1, 2, le(4)}};
    // All three bounds survive closing: y <= 3 and x - y <= 4 give only x <= 7, which is looser
    // than x <= 5.
    dbm_t bounded = init;
    bounded.constrainAll(bounds, 3);
    EXPECT_EQ(bounded.derivedBound(0), 0);
    EXPECT_EQ(bounded.derivedBound(2), 3);
    EXPECT_EQ(init.derivedBound(1), dbm::dbm_INFINITY);
    EXPECT_EQ(empty.derivedBound(1), dbm::dbm_NO_CONSTANT);

    // bounded reaches x = 5, beyond 3 but not beyond 5. An empty zone has no point that could
    // exceed a bound.
    EXPECT_TRUE(bounded.exceedsConstraint(1, 0, le(3)));
    EXPECT_FALSE(bounded.exceedsConstraint(1, 0, le(5)));
    EXPECT_FALSE(empty.exceedsConstraint(1, 0, le(0)));

    // x > 5 and x <= 5 touch at 5, so only the strict bound keeps the two zones apart.
    dbm_t high = init;
    high.constrain(0, 1, ls(-5));  // x > 5
    EXPECT_FALSE(bounded.intersects(high));
    EXPECT_FALSE(bounded.intersects(high(), 3));
    EXPECT_TRUE(bounded.intersects(atLeastOne));
    EXPECT_FALSE(bounded.intersects(empty));
    EXPECT_FALSE(empty.intersects(bounded(), 3));

    raw_bound_t out[9];
    empty.copyTo(out, 3);
    // An empty zone is marked by -1 in the first entry. Only that entry is checked here.
    EXPECT_EQ(out[0], -1);
    bounded.copyTo(out, 3);
    EXPECT_TRUE(bounded == out);
}

TEST(DBMHandle, WidenAndLowerBounds)
{
    dbm_t d(2);
    d.setInit();
    d.constrain(0, 1, le(-1));
    d.constrain(1, 0, le(3));
    dbm_t shared = d;
    shared.widen();
    EXPECT_EQ(shared(0, 1), ls(-1));
    EXPECT_EQ(shared(1, 0), ls(4));
    EXPECT_EQ(shared(0, 0), le(0));
    // Widening goes to a separate body, so d keeps its old upper bound.
    EXPECT_EQ(d(1, 0), le(3));

    // The bound 3 turns into the strict x > 3, while dbm_NO_CONSTANT leaves the second clock at >=
    // 0. No upper bounds or differences are set.
    const int32_t lower[] = {0, 3, dbm::dbm_NO_CONSTANT};
    dbm_t low(3);
    low.fromLowerBounds(lower, 3);
    const raw_bound_t expected[] = {le(0), ls(-3), le(0), INF, le(0), INF, INF, INF, le(0)};
    EXPECT_TRUE(low == expected);
}

TEST(DBMHandle, SwapOfEqualClocksKeepsSharing)
{
    dbm_t d(3);
    d.setZero();
    dbm_t shared = d;
    // Both clocks are 0 here, so the exchange changes no entry and the body can stay shared.
    shared.swapClocks(1, 2);
    EXPECT_TRUE(shared.sameAs(d));
    shared.swapClocks(1, 1);
    EXPECT_TRUE(shared.sameAs(d));
}

TEST(DBMHandle, ChangingTheClockSet)
{
    // Clocks {0, 1, 2}: 1 <= x1 <= 3, x2 <= 5, x1 - x2 < 1.
    dbm_t d(3);
    d.setInit();
    const clock_constraint_t c[] = {{0, 1, le(-1)}, {1, 0, le(3)}, {2, 0, le(5)}, {1, 2, ls(1)}};
    ASSERT_TRUE(d.constrainAll(c, 4));
    // Masks again: 0x7 is {0, 1, 2} and 0xD is {0, 2, 3}, so clock 1 goes, clock 2 stays and clock
    // 3 is new.
    const uint32_t before[] = {0x7u};
    const uint32_t after[] = {0xDu};  // {0, 2, 3}
    cindex_t table[32] = {};
    raw_bound_t expected[9];
    cindex_t expectedTable[32] = {};
    // The raw resize provides both the expected matrix and the new dimension, one per bit set in
    // after.
    ASSERT_EQ(dbm::dbm_resize(d(), expected, 3, before, after, 1, expectedTable), 3u);

    dbm_t resized = d;
    resized.resize(before, after, 1, table);
    EXPECT_TRUE(resized == expected);
    // The table maps old clock numbers to positions in the new matrix: 2 moves to 1 and 3 to 2.
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[2], 1u);
    EXPECT_EQ(table[3], 2u);
    EXPECT_EQ(d.getReferenceCount(), 1u);

    cindex_t same[32] = {};
    dbm_t unchanged = d;
    // An unchanged clock set must keep the shared body, yet the table still has to be filled in.
    unchanged.resize(before, before, 1, same);
    EXPECT_TRUE(unchanged.sameAs(d));
    EXPECT_EQ(same[2], 2u);

    dbm_t empty(3);
    empty.resize(before, after, 1, table);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.getDimension(), 3u);
    // Five clocks, 0 to 4. An empty handle only takes the new dimension, and the table is filled
    // as usual.
    const uint32_t wide[] = {0x1Fu};
    empty.resize(before, wide, 1, table);
    EXPECT_EQ(empty.getDimension(), 5u);
    EXPECT_EQ(table[4], 4u);
    // wide has five clocks but d has dimension 3, so the old set does not describe this zone.
    EXPECT_THROW(d.resize(wide, after, 1, table), std::invalid_argument);

    // Each position names the old clock it takes: 1 and 2 trade places, and -1 adds a fresh clock
    // at position 3.
    const int32_t swap[] = {0, 2, 1, -1};
    raw_bound_t swapped[16];
    dbm::dbm_resize_by_table(swapped, d(), 4, 3, swap);
    dbm_t changed = d;
    changed.changeClocks(swap, 4);
    EXPECT_TRUE(changed == swapped);
    dbm_t gone(3);
    gone.changeClocks(swap, 4);
    EXPECT_TRUE(gone.isEmpty());
    EXPECT_EQ(gone.getDimension(), 4u);
}
