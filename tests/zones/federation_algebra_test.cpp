// Federations: union, intersection, subtraction, exact inclusion, the merge
// step and the list queries; examples and a brute-force oracle.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "federation_oracle.h"
#include "zones/federation.h"

#include "row_name.h"

using namespace fed_oracle;

namespace {

/// Brute-force inclusion on the grid.
bool gridSubset(const fed_t& a, const fed_t& b)
{
    return outside(a, [&](const Point& p) { return member(b, p); }).empty();
}

}  // namespace

// ------------------------------------------------------------------ examples

TEST(FederationUnion, Examples)
{
    const dbm_t a = closedInterval(0, 1), b = closedInterval(3, 4);
    fed_t f = federation(2, {a, b});
    const fed_t before = f;
    f |= f;
    EXPECT_TRUE(f.sameAs(before));

    fed_t empty(2);
    empty |= f;
    EXPECT_TRUE(empty.sameAs(f)) << "the empty federation takes the other's body";

    const dbm_t b2 = closedInterval(3, 4);
    fed_t g = federation(2, {a, b});
    g |= b2;
    EXPECT_TRUE(sameOrder(g, {b2, a})) << "an equal DBM replaces the old one, at the front";

    fed_t h = federation(2, {closedInterval(0, 5), closedInterval(6, 7)});
    h |= federation(2, {closedInterval(6, 6)});
    EXPECT_EQ(h.size(), 2u) << "a DBM inside an existing one adds nothing";
    fed_t k = federation(2, {closedInterval(1, 2), closedInterval(6, 7)});
    // False means the matrix already lies in an existing DBM and need not be added: [6, 6] is
    // inside [6, 7]. The call may still shrink the list, as the next case shows: [0, 9] covers [1,
    // 3], so the answer is false, yet [1, 2] is dropped because it lies inside [1, 3].
    EXPECT_FALSE(k.prepareAdd(closedInterval(6, 6)(), 2));
    fed_t withInner = federation(2, {closedInterval(1, 2), closedInterval(0, 9)});
    EXPECT_FALSE(withInner.prepareAdd(closedInterval(1, 3)(), 2));
    EXPECT_EQ(text(withInner), "(x<=9)") << "DBMs inside the added one are still dropped";

    const dbm_t e = closedInterval(6, 7), ff = closedInterval(9, 10);
    fed_t ab = federation(2, {a, b});
    ab |= federation(2, {e, ff});
    EXPECT_TRUE(sameOrder(ab, {ff, e, a, b})) << text(ab);

    fed_t m(2);
    m |= closedInterval(2, 3)();
    m |= closedInterval(0, 1)();
    EXPECT_EQ(text(m), "(x<=1) || (2<=x && x<=3)");
}

TEST(FederationUnion, BoundedPartsAndAppendMerge)
{
    // interval takes the lower value, its strictness, the upper value and its strictness, and -1
    // as the upper value leaves the clock unbounded. So f holds 2 <= x, 0 <= x <= 1 and 5 < x, of
    // which only the middle one has an upper limit.
    const fed_t f = federation(2, {interval(2, false, -1, false), closedInterval(0, 1), interval(5, true, -1, false)});
    EXPECT_EQ(text(f.boundedPart()), "(x<=1)");
    EXPECT_EQ(text(f.unboundedPart()), "(2<=x)") << "5 < x lies in 2 <= x and is not added";

    fed_t g(closedInterval(0, 1));
    fed_t tail = federation(2, {interval(1, true, 2, false), closedInterval(5, 6)});
    g.appendMerge(tail);
    EXPECT_TRUE(tail.isEmpty());
    EXPECT_EQ(text(g), "(x<=2) || (5<=x && x<=6)");
}

TEST(FederationIntersection, Examples)
{
    fed_t f = federation(2, {closedInterval(0, 2), closedInterval(4, 6)});
    const fed_t before = f;
    f &= f;
    EXPECT_TRUE(f.sameAs(before));
    f &= fed_t(2);
    EXPECT_TRUE(f.isEmpty());
    EXPECT_EQ(f.getDimension(), 2u);

    fed_t g = federation(2, {closedInterval(0, 2), closedInterval(4, 6)});
    // What remains are the non-empty pairwise intersections: [0, 2] meets [1, 5] in [1, 2], and
    // [4, 6] meets [1, 5] in [4, 5] and [6, 8] only at 6.
    g &= federation(2, {closedInterval(1, 5), closedInterval(6, 8)});
    EXPECT_EQ(text(g), "(x==6) || (1<=x && x<=2) || (4<=x && x<=5)");
    fed_t h = federation(2, {closedInterval(0, 2), closedInterval(4, 6)});
    h &= closedInterval(1, 5);
    EXPECT_EQ(text(h), "(1<=x && x<=2) || (4<=x && x<=5)");
    h &= dbm_t(2);
    EXPECT_TRUE(h.isEmpty());
}

TEST(FederationSubtraction, Examples)
{
    fed_t f = federation(2, {closedInterval(0, 2), closedInterval(4, 6)});
    fed_t copy = f;
    copy -= f;
    EXPECT_TRUE(copy.isEmpty()) << "F minus F (same body)";

    fed_t one(1);
    one.setInit();
    dbm_t point(1);
    point.setZero();
    one -= point;
    EXPECT_TRUE(one.isEmpty());

    const dbm_t a = closedInterval(0, 1), b = closedInterval(3, 4);
    fed_t owned = federation(2, {a, b});
    owned -= closedInterval(7, 8);
    EXPECT_TRUE(sameOrder(owned, {b, a})) << "untouched DBMs come out in reverse order";

    fed_t g = federation(2, {closedInterval(0, 2), closedInterval(4, 6)});
    dbm_t all(2);
    all.setInit();
    g -= all();
    EXPECT_TRUE(g.isEmpty()) << "a matrix that constrains nothing covers everything";

    fed_t h(closedInterval(0, 6));
    // Cutting out [1, 2] leaves x < 1 and 2 < x <= 6. Cutting 4 < x < 5 out of the latter leaves 2
    // < x <= 4 and 5 <= x <= 6. Strictness flips at a cut: the closed end 1 leaves x < 1, the open
    // end 5 leaves 5 <= x.
    h -= federation(2, {closedInterval(1, 2), interval(4, true, 5, true)});
    // Each cut leaves the piece outside it first and narrows the rest; the
    // untouched DBM and the new pieces are joined shorter list first.
    EXPECT_EQ(text(h), "(x<1) || (5<=x && x<=6) || (2<x && x<=4)");
}

// f is one DBM and g covers the same set with two, which separates the two kinds of comparison.
// exactRelation looks at the unions and says equal. relation goes by single DBMs: both parts of g
// lie in f, but neither part contains [0, 2], so it only says superset.
TEST(FederationInclusion, Examples)
{
    const fed_t f(closedInterval(0, 2));
    const fed_t g = federation(2, {closedInterval(0, 1), interval(1, true, 2, false)});
    EXPECT_TRUE(fed_t(2).isSubsetOf(f));
    EXPECT_FALSE(f.isSubsetOf(fed_t(2)));
    EXPECT_EQ(f.exactRelation(g), dbm::dbm_EQUAL);
    EXPECT_EQ(f.relation(g), dbm::dbm_SUPERSET);
    EXPECT_EQ(f.exactRelation(fed_t(3)), dbm::dbm_DIFFERENT);
    EXPECT_TRUE(closedInterval(0, 2).isSubsetOf(g));
    EXPECT_FALSE(closedInterval(0, 3).isSubsetOf(g));
    EXPECT_EQ(g.exactRelation(closedInterval(1, 2)), dbm::dbm_SUPERSET);
    EXPECT_TRUE(g.includesMatrix(closedInterval(0, 2)(), 2));

    EXPECT_EQ(f.exactRelation(f.begin()->operator()(), 2), dbm::dbm_EQUAL);
    EXPECT_EQ(fed_t(2).exactRelation(closedInterval(3, 4)(), 2), dbm::dbm_SUBSET);
    // The dimensions have to be compared before an entry is read, because this matrix has only 2 x
    // 2 entries while 3 is passed.
    EXPECT_EQ(f.exactRelation(closedInterval(3, 4)(), 3), dbm::dbm_DIFFERENT);
    EXPECT_TRUE(g.noneIncludedIn(closedInterval(3, 4)(), 2));
    EXPECT_FALSE(g.noneIncludedIn(closedInterval(0, 1)(), 2));
}

TEST(FederationQueries, BoundsAndNodes)
{
    EXPECT_EQ(fed_t(2).maxUpperBound(1), INT32_MIN);
    EXPECT_EQ(fed_t(2).maxBoundAt(2), INT32_MIN);
    const dbm_t a = closedInterval(0, 1), b = interval(3, false, 4, true);
    fed_t f = federation(2, {a, b});
    EXPECT_EQ(f.maxUpperBound(1), ls(4));
    // maxBoundAt takes a position in the row-major matrix: in dimension 2, position 1 is entry (0,
    // 1), the negated lower bound. a has le(0) there and b has le(-3), so the maximum is the
    // loosest lower bound.
    EXPECT_EQ(f.maxBoundAt(1), le(0));
    EXPECT_TRUE(f.holdsDBM(b));
    EXPECT_FALSE(f.holdsDBM(closedInterval(0, 1))) << "identity, not equality";
    EXPECT_FALSE(f.hasEmptyDBM());
    EXPECT_TRUE(f.removeDBM(a));
    EXPECT_FALSE(f.removeDBM(a));
    EXPECT_EQ(f.size(), 1u);

    fed_t g = federation(2, {a, b});
    dbm::fdbm_t* nodes[2];
    // The array needs room for size() nodes. After the call g is empty and the nodes are held by
    // this array alone until attachNodes gives them to h in the same order. The pointer comparison
    // below shows that the matrix travels along instead of being copied.
    ASSERT_EQ(g.detachNodes(nodes), 2u);
    EXPECT_TRUE(g.isEmpty());
    fed_t h(2);
    h.attachNodes(nodes, 2);
    EXPECT_TRUE(sameOrder(h, {a, b}));
    const raw_bound_t* matrices[2];
    h.getMatrices(matrices);
    EXPECT_EQ(matrices[1], b());

    // Tightening through the iterator leaves an emptied DBM in the list, here b, whose 3 <= x
    // contradicts x <= 1. The list holds a DBM without points until removeEmpty runs.
    for (auto it = h.beginMutable(); !it.atEnd(); ++it) it->constrain(1, 0, le(1));  // b becomes empty
    EXPECT_TRUE(h.hasEmptyDBM());
    h.removeEmpty();
    EXPECT_EQ(text(h), "(x<=1)");
}

TEST(FederationMerge, Examples)
{
    // (1 < x <= 2, x <= 1): touching, the hull adds nothing.
    fed_t f = federation(2, {interval(1, true, 2, false), closedInterval(0, 1)});
    // The merge step edits the list behind ifedPtr in place, so setMutable first gives f a list it
    // shares with no other federation.
    f.setMutable();
    dbm::ifed_t::mergeReduce(f.ifedPtr(), 2);
    EXPECT_EQ(text(f), "(x<=2)");

    // (1 < x <= 2, x < 1): a gap at x == 1, both stay.
    fed_t g = federation(2, {interval(1, true, 2, false), interval(0, false, 1, true)});
    dbm::ifed_t::mergeReduce(g.ifedPtr(), 2);
    EXPECT_EQ(g.size(), 2u);

    fed_t one = federation(1, {dbm_t(1), dbm_t(1)});
    EXPECT_TRUE(one.isEmpty());
    dbm_t point(1);
    point.setZero();
    one = federation(1, {point, point, point});
    dbm::ifed_t::mergeReduce(one.ifedPtr(), 1);
    EXPECT_EQ(one.size(), 1u);

    // [0, 1] and [1, 2] could merge into [0, 2], so the unchanged size is due to the skip alone.
    fed_t skipped = federation(2, {closedInterval(0, 1), closedInterval(1, 2)});
    dbm::ifed_t::mergeConvex(skipped.ifedPtr(), 2, 2, 0);
    EXPECT_EQ(skipped.size(), 2u) << "a skip as large as the size changes nothing";
}

// ------------------------------------------------- split by a conjunction

namespace {

using Conjunction = std::vector<dbm::clock_constraint_t>;

/// A valuation meets every constraint of g.
bool meets(const Conjunction& g, const Point& p)
{
    return std::all_of(g.begin(), g.end(), [&](const dbm::clock_constraint_t& c) {
        return dbm_oracle::satisfies(p[c.i] - p[c.j], c.bound);
    });
}

/// The federation minus g as pieces, g within it as `inside`: both checked on
/// the grid, the pieces of one source DBM pairwise disjoint.
void expectSplit(const fed_t& f, const Conjunction& g, const std::string& operands)
{
    // subtractConjunction works in place: the copy of f becomes the part that breaks g, and inside
    // receives the part that meets it. The grid judges each against its own definition, so a point
    // lost by both or held by both shows up.
    fed_t outside = f;
    fed_t inside;
    outside.subtractConjunction(g.data(), g.size(), inside);
    EXPECT_EQ(invariants(outside), "") << operands;
    EXPECT_EQ(invariants(inside), "") << operands;
    EXPECT_EQ(compare(inside, [&](const Point& p) { return member(f, p) && meets(g, p); }), "")
        << "inside\n" << operands << "\nresult " << text(inside);
    EXPECT_EQ(compare(outside, [&](const Point& p) { return member(f, p) && !meets(g, p); }), "")
        << "outside\n" << operands << "\nresult " << text(outside);
    fed_t viaConstrain = f;
    viaConstrain.constrainAll(g.data(), g.size());
    EXPECT_EQ(text(inside), text(viaConstrain)) << "inside is what constrainAll leaves\n" << operands;
    // Disjointness is required only for the pieces of one source DBM. Sources may overlap
    // themselves, as [0, 3] and [2, 6] do in the table below, and then their pieces may too.
    if (f.size() != 1) return;
    std::string overlap;
    forGrid(f.getDimension(), gridTop, [&](const Point& p) {
        int n = 0;
        for (const dbm_t& piece : outside) n += member(piece, p) ? 1 : 0;
        if (n > 1 && overlap.empty()) overlap = dbm_oracle::show(p);
    });
    EXPECT_EQ(overlap, "") << "pieces overlap\n" << operands << "\nresult " << text(outside);
}

struct ConjunctionRow {
    const char* name;
    std::vector<dbm_t> zone;  // the federation's DBMs, in order
    Conjunction guard;
    size_t outsideDBMs;
    size_t insideDBMs;
};
using velmor::test::PrintTo;

// Clocks x = 1, y = 2 (dimension 3) unless the zone says otherwise.
const dbm_t xy = zone(3, {{1, 0, le(6)}, {2, 0, le(6)}});

// The counts follow from cutting a DBM by the constraints in turn. For [0, 6] and 2 <= x < 4 the
// first leaves x < 2 outside and the second 4 <= x <= 6, hence 2 and 1. In the row with [0, 3] and
// [2, 6] the guard 1 < x < 2 leaves x <= 1, [2, 3] and the whole of [2, 6] outside: 3, since [2,
// 3] is kept although [2, 6] contains it.
const ConjunctionRow conjunctionRows[] = {
    {"strict upper bound cuts", {closedInterval(0, 6)}, {{1, 0, ls(3)}}, 1, 1},
    {"weak lower bound cuts", {closedInterval(0, 6)}, {{0, 1, le(-3)}}, 1, 1},
    {"interval of two constraints", {closedInterval(0, 6)}, {{0, 1, le(-2)}, {1, 0, ls(4)}}, 2, 1},
    {"second constraint cuts only", {closedInterval(3, 6)}, {{0, 1, le(-2)}, {1, 0, ls(4)}}, 1, 1},
    {"diagonal", {xy}, {{1, 2, ls(1)}}, 1, 1},
    {"diagonal and upper bound", {xy}, {{1, 2, le(0)}, {2, 0, ls(3)}}, 2, 1},
    {"guard implied", {closedInterval(1, 2)}, {{1, 0, ls(3)}, {0, 1, le(0)}}, 0, 1},
    {"guard disjoint", {closedInterval(4, 6)}, {{1, 0, ls(3)}}, 1, 0},
    {"guard touches a closed border", {closedInterval(3, 6)}, {{1, 0, le(3)}}, 1, 1},
    {"guard misses an open border", {interval(3, true, 6, false)}, {{1, 0, le(3)}}, 1, 0},
    {"two DBMs, one inside", {closedInterval(0, 1), closedInterval(2, 6)}, {{1, 0, ls(2)}}, 1, 1},
    {"two DBMs, both cut", {closedInterval(0, 3), closedInterval(2, 6)}, {{1, 0, ls(2)}, {0, 1, ls(-1)}}, 3, 1},
    {"empty federation", {}, {{1, 0, ls(3)}}, 0, 0},
};

class FederationConjunction : public ::testing::TestWithParam<ConjunctionRow> {};

}  // namespace

TEST_P(FederationConjunction, SplitsIntoInsideAndOutside)
{
    const ConjunctionRow& row = GetParam();
    // An empty list has no DBM to take a dimension from; 2 is enough for a guard on clock 1.
    const cindex_t dim = row.zone.empty() ? 2 : row.zone.front().getDimension();
    const fed_t f = federation(dim, row.zone);
    expectSplit(f, row.guard, "f = " + text(f));
    fed_t outside = f;
    fed_t inside;
    outside.subtractConjunction(row.guard.data(), row.guard.size(), inside);
    EXPECT_EQ(outside.size(), row.outsideDBMs) << text(outside);
    EXPECT_EQ(inside.size(), row.insideDBMs) << text(inside);
    if (row.insideDBMs == 0) {
        EXPECT_TRUE(outside.sameAs(f)) << "a disjoint guard leaves the federation alone";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, FederationConjunction, ::testing::ValuesIn(conjunctionRows), velmor::test::RowName{});

// -------------------------------------------------------------------- oracle

namespace {

/// Random operands per dimension; every check names the operands on failure.
class FederationOracle : public ::testing::TestWithParam<cindex_t> {
protected:
    cindex_t dim() const { return GetParam(); }
    // The checks walk a grid whose size multiplies with every further clock, so dimension 4 gets
    // fewer rounds.
    int rounds() const { return dim() <= 3 ? 60 : 25; }
};

}  // namespace

TEST_P(FederationOracle, UnionIntersectionSubtraction)
{
    Random rnd(1000 + dim());
    for (int round = 0; round < rounds(); ++round) {
        const fed_t f = rnd.randomFed(dim(), 4, true);
        const fed_t g = rnd.randomFed(dim(), 4, true);
        const dbm_t d = rnd.randomDbm(dim());
        const std::string operands = "f = " + text(f) + "\ng = " + text(g) + "\nd = " + text(d);

        fed_t u = f;
        u |= g;
        EXPECT_EQ(compare(u, [&](const Point& p) { return member(f, p) || member(g, p); }), "")
            << "f | g\n" << operands << "\nresult " << text(u);
        fed_t ud = f;
        ud |= d;
        // The matrix forms are judged against the dbm_t forms, which are judged against the
        // definition, here and for & and - below. A failure thus tells whether the operation or
        // its matrix overload went astray.
        fed_t um = f;
        um |= d();
        EXPECT_EQ(compare(ud, [&](const Point& p) { return member(f, p) || member(d, p); }), "")
            << "f | d\n" << operands;
        EXPECT_EQ(compare(um, [&](const Point& p) { return member(ud, p); }), "") << "f | matrix\n" << operands;

        fed_t i = f;
        i &= g;
        EXPECT_EQ(compare(i, [&](const Point& p) { return member(f, p) && member(g, p); }), "")
            << "f & g\n" << operands << "\nresult " << text(i);
        fed_t id = f;
        id &= d;
        fed_t im = f;
        im &= d();
        EXPECT_EQ(compare(id, [&](const Point& p) { return member(f, p) && member(d, p); }), "")
            << "f & d\n" << operands;
        EXPECT_EQ(compare(im, [&](const Point& p) { return member(id, p); }), "") << "f & matrix\n" << operands;

        fed_t s = f;
        s -= g;
        EXPECT_EQ(compare(s, [&](const Point& p) { return member(f, p) && !member(g, p); }), "")
            << "f - g\n" << operands << "\nresult " << text(s);
        fed_t sd = f;
        sd -= d;
        fed_t sm = f;
        sm -= d();
        EXPECT_EQ(compare(sd, [&](const Point& p) { return member(f, p) && !member(d, p); }), "")
            << "f - d\n" << operands << "\nresult " << text(sd);
        EXPECT_EQ(compare(sm, [&](const Point& p) { return member(sd, p); }), "") << "f - matrix\n" << operands;

        // A result can hold the right points in a malformed list, so the list invariants are
        // checked apart from the sets.
        for (const fed_t* r : {&u, &ud, &um, &i, &id, &im, &s, &sd, &sm}) EXPECT_EQ(invariants(*r), "") << operands;
        EXPECT_EQ(text(f), text(fed_t(f))) << "operands are values";
    }
}

TEST_P(FederationOracle, SubtractionPiecesAreDisjoint)
{
    Random rnd(2000 + dim());
    for (int round = 0; round < rounds(); ++round) {
        const dbm_t a = rnd.randomDbm(dim());
        const dbm_t b = rnd.randomDbm(dim());
        const std::string operands = "a = " + text(a) + "\nb = " + text(b);
        const fed_t pieces = dbm::subtractDBMs(a, b);
        const fed_t fromMatrix = dbm::subtractMatrixFromDBM(a, b());
        const fed_t fromMatrices = dbm::subtractMatrices(a(), b(), dim());
        for (const fed_t* r : {&pieces, &fromMatrix, &fromMatrices}) {
            EXPECT_EQ(invariants(*r), "") << operands;
            EXPECT_EQ(compare(*r, [&](const Point& p) { return member(a, p) && !member(b, p); }), "")
                << "a - b\n" << operands << "\nresult " << text(*r);
            std::string overlap;
            forGrid(dim(), gridTop, [&](const Point& p) {
                // n counts the pieces that hold p, so a count above 1 is an overlap. Only the
                // first such point is kept for the message.
                int n = 0;
                for (const dbm_t& piece : *r) n += member(piece, p) ? 1 : 0;
                if (n > 1 && overlap.empty()) overlap = dbm_oracle::show(p);
            });
            EXPECT_EQ(overlap, "") << "pieces overlap\n" << operands << "\nresult " << text(*r);
        }
    }
}

TEST_P(FederationOracle, SplitByConjunction)
{
    Random rnd(2500 + dim());
    for (int round = 0; round < rounds(); ++round) {
        const fed_t f = rnd.randomFed(dim(), 3, true);
        Conjunction g;
        const int n = rnd.uniform(1, 3);
        for (int k = 0; k < n; ++k) {
            const cindex_t i = static_cast<cindex_t>(rnd.uniform(0, static_cast<int>(dim()) - 1));
            // j is drawn from one value fewer and then moved past i, so the two differ and every
            // other index can still come up: in dimension 3 with i = 1, the draws 0 and 1 give 0
            // and 2.
            cindex_t j = static_cast<cindex_t>(rnd.uniform(0, static_cast<int>(dim()) - 2));
            if (j >= i) ++j;
            g.push_back({i, j, dbm::dbm_bound(rnd.uniform(i == 0 ? -4 : -2, 4), rnd.coin())});
        }
        std::string operands = "f = " + text(f) + "\ng =";
        for (const auto& c : g) operands += " (" + std::to_string(c.i) + "," + std::to_string(c.j) + "," + std::to_string(c.bound) + ")";
        expectSplit(f, g, operands);
    }
}

TEST_P(FederationOracle, ExactInclusionAndRelations)
{
    Random rnd(3000 + dim());
    for (int round = 0; round < rounds(); ++round) {
        const fed_t f = rnd.randomFed(dim(), 3, true);
        fed_t g = rnd.randomFed(dim(), 4, true);
        if (rnd.coin()) g |= f;  // make inclusion likely
        if (rnd.coin() && !f.isEmpty()) {
            // Split f's union differently so that inclusion holds only as a union.
            fed_t split = f;
            split -= rnd.randomDbm(dim());
            g |= split;
        }
        const std::string operands = "f = " + text(f) + "\ng = " + text(g);
        const bool fg = gridSubset(f, g), gf = gridSubset(g, f);
        EXPECT_EQ(f.isSubsetOf(g), fg) << operands;
        // The value 2 stands for subset and 1 for superset, so both together, 3, mean equal and 0
        // means different.
        EXPECT_EQ(f.exactRelation(g), (fg ? 2 : 0) | (gf ? 1 : 0)) << operands;
        const int approx = f.relation(g);
        // relation may miss an inclusion but must not invent one, so only a bit that is set is
        // held against the grid.
        EXPECT_TRUE((approx & dbm::dbm_SUBSET) == 0 || fg) << "approximate subset\n" << operands;
        EXPECT_TRUE((approx & dbm::dbm_SUPERSET) == 0 || gf) << "approximate superset\n" << operands;
        for (const dbm_t& d : f) {
            const fed_t one(d);
            EXPECT_EQ(d.isSubsetOf(g), gridSubset(one, g)) << "d = " << text(d) << "\n" << operands;
            EXPECT_EQ(g.includesMatrix(d(), dim()), gridSubset(one, g)) << "d = " << text(d) << "\n" << operands;
            EXPECT_EQ(g.exactRelation(d), (gridSubset(g, one) ? 2 : 0) | (gridSubset(one, g) ? 1 : 0))
                << "d = " << text(d) << "\n" << operands;
        }
    }
}

TEST_P(FederationOracle, MergeStepKeepsTheSet)
{
    Random rnd(4000 + dim());
    for (int round = 0; round < rounds(); ++round) {
        fed_t f = rnd.randomFed(dim(), 6);
        // Neighbours that the hull can join: split one DBM of f in two.
        const dbm_t d = *f.begin();
        // halves is d outside a random zone and rest is d inside it. d itself remains in f, so the
        // step meets neighbours to join as well as DBMs that lie inside another.
        fed_t halves = dbm::subtractDBMs(d, rnd.randomDbm(dim()));
        fed_t rest(d);
        rest -= halves;
        f.appendFrom(halves);
        f.appendFrom(rest);
        const fed_t original = f;
        for (int mode = 0; mode <= 2; ++mode) {
            fed_t m = original;
            // The copy may share its list with original. setMutable parts them, otherwise the
            // in-place merge would change the very list it is compared with.
            m.setMutable();
            const size_t skip = static_cast<size_t>(rnd.uniform(0, 2));
            const std::vector<dbm_t> head = dbms(m);
            dbm::ifed_t::mergeConvex(m.ifedPtr(), dim(), skip, mode);
            const std::string operands = "f = " + text(original) + "\nmode " + std::to_string(mode) + " skip " +
                                         std::to_string(skip) + "\nresult " + text(m);
            EXPECT_EQ(invariants(m), "") << operands;
            EXPECT_EQ(compare(m, [&](const Point& p) { return member(original, p); }), "") << operands;
            EXPECT_LE(m.size(), original.size()) << operands;
            // No DBM from position skip on lies inside another DBM.
            const std::vector<dbm_t> after = dbms(m);
            for (size_t z = 0; z < after.size(); ++z) {
                for (size_t y = 0; y < after.size(); ++y) {
                    if (y == z) continue;
                    const bool zInsideY = dbm::dbm_is_subset_eq(after[z](), after[y](), dim());
                    // The first skip DBMs are not compared with one another, so one of them that
                    // is still in front may lie inside another DBM and is excused. min keeps the
                    // range within a list shorter than skip.
                    const bool zIsHead =
                        z < skip && std::any_of(head.begin(), head.begin() + std::min(skip, head.size()),
                                                [&](const dbm_t& h) { return h.sameAs(after[z]); });
                    EXPECT_FALSE(!zIsHead && zInsideY) << "DBM " << z << " inside DBM " << y << "\n" << operands;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FederationClocks, FederationOracle, ::testing::Values(2u, 3u, 4u),
                         velmor::test::RowNameBy{dimensionName});

// ------------------------------------------ merge step against the plain scan

namespace {

/// The merge step in its plain form: every pair is scanned in one pass over
/// all clock pairs, a hull is tried only when at most one row differs (mode 0
/// under a non-zero merge mode; under merge mode 0 when some row is equal) and
/// its exactness is read off the difference federation. The library orders
/// its tests differently and decides hulls without that difference; its list
/// must come out the same, DBM for DBM.
std::vector<dbm_t> plainMerge(std::vector<dbm_t> list, cindex_t dim, size_t skip, int mergeMode)
{
    // Tells whether two opposite bounds on one clock difference leave a gap between the zones. A
    // weak bound is 2 * n + 1, a strict one 2 * n. x <= 1 against x > 1 gives 3 - 2 = 1, so
    // touching zones are not apart and may still merge; x < 1 against x > 1 gives 2 - 2 = 0, as
    // the point 1 lies between them. Two weak bounds carry one unit too many, which a & b & 1
    // takes off. INF means no bound, and 64 bits keep the sum from overflowing.
    const auto apart = [](raw_bound_t a, raw_bound_t b) {
        return a != INF && b != INF && int64_t{a} + int64_t{b} - int64_t{a & b & 1} <= 0;
    };
    // z is compared only with the DBMs before it. It moves on when it survives; when it is
    // dropped, the next DBM slides into its place and is taken up without a step. A skip beyond
    // the size leaves the list as it is.
    for (size_t z = skip; z < list.size();) {
        bool zDropped = false;
        for (size_t y = 0; y < z;) {
            // Fetched anew for every pair, because erasing or replacing a list element can leave
            // older matrix pointers dangling.
            const raw_bound_t* Z = list[z]();
            const raw_bound_t* Y = list[y]();
            bool separated = false, yIncludesZ = true, zIncludesY = true;
            // Dimension 2 has a single row; starting at 1 lets its pairs be tried under merge mode
            // 0 even when that row differs.
            uint32_t equalRows = dim <= 2 ? 1 : 0;
            // Row d stands for the pairs of clock d with the lower clocks, both directions at
            // once. It counts as equal as soon as one pair has the same two bounds in Y and Z, not
            // only when the whole row agrees.
            for (cindex_t d = 1; d < dim && !separated; ++d) {
                bool rowEqual = false;
                for (cindex_t k = 0; k < d; ++k) {
                    const raw_bound_t ykd = Y[k * dim + d], zdk = Z[d * dim + k];
                    const raw_bound_t ydk = Y[d * dim + k], zkd = Z[k * dim + d];
                    if (apart(ykd, zdk) || apart(ydk, zkd)) separated = true;
                    yIncludesZ = yIncludesZ && zdk <= ydk && ykd >= zkd;
                    zIncludesY = zIncludesY && zdk >= ydk && ykd <= zkd;
                    rowEqual = rowEqual || (zdk == ydk && zkd == ykd);
                }
                if (rowEqual) ++equalRows;
            }
            // Has to be tested first: the loop stops after a row that separates, so the two
            // inclusion flags have not seen the remaining rows.
            if (separated) {
                ++y;
            } else if (yIncludesZ) {
                // Equal DBMs satisfy both inclusion flags and end up here, so the earlier one
                // stays.
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(z));
                zDropped = true;
                break;
            } else if (zIncludesY) {
                // y sits before z, so erasing it moves z down by one, while y now names the next
                // DBM and must not advance.
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(y));
                --z;
            } else {
                dbm_t hull = list[z];
                hull += list[y];
                // The hull is exact when what it holds beyond Z lies in Y. For Z = [0, 1] and Y =
                // 1 < x <= 2 the hull is [0, 2] and rest is 1 < x <= 2, so the hull can replace
                // both without adding a point.
                fed_t rest(hull);
                rest -= list[z];
                // There are dim - 1 rows, so equalRows + 2 >= dim means that at most one differs:
                // in dimension 4, two of the three must be equal.
                const bool tried = mergeMode != 0 ? equalRows + 2 >= dim : equalRows != 0;
                if (tried && (rest.isEmpty() || rest.isSubsetOf(list[y]))) {
                    // Stored before the erase, which shifts the index. The grown DBM may now
                    // include or join one that was already passed over, so the scan restarts at 0.
                    list[z] = hull;
                    list.erase(list.begin() + static_cast<std::ptrdiff_t>(y));
                    --z;
                    y = 0;
                } else {
                    ++y;
                }
            }
        }
        if (!zDropped) ++z;
    }
    return list;
}

std::string listText(const std::vector<dbm_t>& list)
{
    std::string out;
    for (const dbm_t& d : list) out += text(d) + "\n";
    return out;
}

/// The merge step over the list from its second DBM on, against the plain form.
void expectPlainMerge(cindex_t dim, const std::vector<dbm_t>& parts, int mergeMode)
{
    fed_t merged = federation(dim, parts);
    merged.setMutable();
    const std::vector<dbm_t> input = dbms(merged);  // the order the step sees, copied
    // mergeMode steers only the plain form; the library step goes by the static setting, so the
    // caller must have set the same value with setMergeMode. The 0 passed here is the mode
    // argument of the step, a separate thing.
    dbm::ifed_t::mergeConvex(merged.ifedPtr(), dim, 1, 0);
    EXPECT_EQ(listText(dbms(merged)), listText(plainMerge(input, dim, 1, mergeMode)))
        << "merge mode " << mergeMode << ", input:\n"
        << listText(input);
}

class MergeAgainstPlainScan : public ::testing::TestWithParam<cindex_t> {};

}  // namespace

TEST_P(MergeAgainstPlainScan, SameListDBMForDBM)
{
    const cindex_t dim = GetParam();
    // Merge mode 0 tries a hull for far more pairs: it is where the exactness
    // test of the hull is exercised on zones that differ in several rows.
    struct RestoreMergeMode {
        // Saved when restore is built and put back by its destructor, whichever way the test
        // leaves the scope, because the merge mode is static and would carry over into later
        // tests.
        int mode = fed_t::mergeMode;
        ~RestoreMergeMode() { fed_t::setMergeMode(mode); }
    } restore;
    for (const int mergeMode : {1, 0}) {
        fed_t::setMergeMode(mergeMode);
        Random rnd(7000 + dim);
        for (int round = 0; round < 150; ++round) {
            // Pieces of a few zones (neighbours the hull may join again),
            // shuffled among random zones, some of them repeated.
            std::vector<dbm_t> parts;
            for (int k = rnd.uniform(1, 3); k > 0; --k) {
                const dbm_t whole = rnd.randomDbm(dim);
                const fed_t pieces = dbm::subtractDBMs(whole, rnd.randomDbm(dim));
                for (const dbm_t& d : pieces) parts.push_back(d);
                // pieces is whole outside the second random zone and inside is whole within it, so
                // together they cover whole, which is not itself added.
                fed_t inside(whole);
                inside -= pieces;
                for (const dbm_t& d : inside) parts.push_back(d);
            }
            for (int k = rnd.uniform(0, 3); k > 0; --k) parts.push_back(rnd.randomDbm(dim));
            // The index needs a non-empty parts, which the loop above provides as long as whole
            // has a point.
            if (rnd.coin())
                parts.push_back(parts[static_cast<size_t>(rnd.uniform(0, static_cast<int>(parts.size()) - 1))]);
            std::shuffle(parts.begin(), parts.end(), rnd.rng);
            const fed_t original = federation(dim, parts);
            const size_t skip = static_cast<size_t>(rnd.uniform(0, 2));
            fed_t merged = original;
            merged.setMutable();
            // The private list, in the order the step sees it; a copy of the
            // DBMs, as the step changes the list in place.
            const std::vector<dbm_t> input = dbms(merged);
            dbm::ifed_t::mergeConvex(merged.ifedPtr(), dim, skip, 0);
            EXPECT_EQ(listText(dbms(merged)), listText(plainMerge(input, dim, skip, mergeMode)))
                << "merge mode " << mergeMode << ", input, skip " << skip << ":\n"
                << listText(input);
        }
        // Twins: two narrowings of one zone differ in a few entries, each
        // tighter in some, so that the hull test meets several parts.
        Random twins(9000 + dim);
        for (int round = 0; round < 300; ++round) {
            const dbm_t whole = twins.randomDbm(dim);
            std::vector<dbm_t> parts;
            for (int k = twins.uniform(2, 3); k > 0; --k) {
                // The intersection with another random zone can be empty and is then left out; a
                // round with fewer than two zones offers no pair and is passed over.
                dbm_t narrowed = whole;
                narrowed &= twins.randomDbm(dim);
                if (!narrowed.isEmpty()) parts.push_back(narrowed);
            }
            if (parts.size() < 2) continue;
            expectPlainMerge(dim, parts, mergeMode);
        }
        // Runs of delays, guards and resets from the origin, as a search
        // reaches them: their zones are rich in clock differences, and twins
        // that part only at the last steps share most rows.
        Random runs(11000 + dim);
        for (int round = 0; round < 300; ++round) {
            dbm_t shared(dim);
            shared.setZero();
            // One step of a run: time passes, a guard bounds a random clock from above or below,
            // and a clock may be reset to 0. The guard can empty the zone, hence the test before
            // the reset; the callers likewise stop once the zone is empty. Clock numbers start at
            // 1, so dim has to be at least 2.
            const auto step = [&](dbm_t& d) {
                d.up();
                const cindex_t x = static_cast<cindex_t>(runs.uniform(1, static_cast<int>(dim) - 1));
                if (runs.coin()) d.constrain(x, 0, dbm::dbm_bound(runs.uniform(1, 6), runs.coin()));
                else d.constrain(0, x, dbm::dbm_bound(-runs.uniform(0, 4), runs.coin()));
                if (!d.isEmpty() && runs.coin())
                    d.assignValue(static_cast<cindex_t>(runs.uniform(1, static_cast<int>(dim) - 1)), 0);
            };
            for (int k = runs.uniform(1, 4); k > 0 && !shared.isEmpty(); --k) step(shared);
            std::vector<dbm_t> parts;
            // The twins continue from the same shared zone by one or two steps of their own. If
            // the shared run ended empty, no twin is made and the round is passed over below.
            for (int twin = runs.uniform(2, 3); twin > 0 && !shared.isEmpty(); --twin) {
                dbm_t d = shared;
                for (int k = runs.uniform(1, 2); k > 0 && !d.isEmpty(); --k) step(d);
                if (!d.isEmpty()) parts.push_back(d);
            }
            if (parts.size() < 2) continue;
            expectPlainMerge(dim, parts, mergeMode);
        }
    }
}

// No grid is walked here, only lists are compared, so dimensions well above the oracle's 4 stay
// affordable.
INSTANTIATE_TEST_SUITE_P(FederationClocks, MergeAgainstPlainScan, ::testing::Values(2u, 3u, 4u, 5u, 6u, 8u, 9u),
                         velmor::test::RowNameBy{dimensionName});

/// Two zones of a timed game (a #time clock without bounds and a clock never
/// reset) whose hull adds points outside both, seen only from a tighter entry
/// of Z after the first: a hull test that stopped at the first one merged them.
TEST(MergeStep, GameZonesWhoseHullAddsPointsPastTheFirstTighterEntry)
{
    const cindex_t dim = 8;
    // Both matrices are row-major and raw, entry 8 * i + j limiting clock i minus clock j. Odd
    // values are weak and even ones strict: 8 at (2, 0) means clock 2 < 4, and the 9 at the same
    // place in y means clock 2 <= 4.
    const std::vector<raw_bound_t> z = {
        1, 1, 1, 0, 1, 0, 1, 1,
        INF, 1, INF, INF, INF, INF, INF, INF,
        8, 8, 1, 0, 4, 0, 4, 8,
        9, 9, 5, 1, 5, 4, 5, 9,
        5, 5, 1, 0, 1, 0, 1, 5,
        9, 9, 5, 1, 5, 1, 5, 9,
        5, 5, 1, 0, 4, 0, 1, 5,
        INF, INF, INF, INF, INF, INF, INF, 1};
    // y has 1 at (3, 2), so clock 3 <= clock 2, while z has 0 at (2, 3), so clock 2 < clock 3. The
    // zones share no point but touch: 0 + 1 is above 0, so this pair does not set them apart, and
    // it takes the hull test to keep them separate.
    const std::vector<raw_bound_t> y = {
        1, 1, 1, 1, 1, 1, 1, 1,
        INF, 1, INF, INF, INF, INF, INF, INF,
        9, 9, 1, 5, 5, 5, 5, 9,
        9, 9, 1, 1, 5, 5, 5, 9,
        5, 5, 1, 1, 1, 1, 1, 5,
        9, 9, 1, 1, 5, 1, 5, 9,
        5, 5, 1, 1, 5, 1, 1, 5,
        INF, INF, INF, INF, INF, INF, INF, 1};
    dbm_t zone(dim);
    dbm_t other(dim);
    zone.copyFrom(z.data(), dim);
    other.copyFrom(y.data(), dim);
    struct RestoreMergeMode {
        int mode = fed_t::mergeMode;
        ~RestoreMergeMode() { fed_t::setMergeMode(mode); }
    } restore;
    for (const int mergeMode : {1, 0}) {
        fed_t::setMergeMode(mergeMode);
        // zone comes second because the step starts at position 1: it plays Z in the plain form
        // and other plays Y.
        expectPlainMerge(dim, {other, zone}, mergeMode);
    }
}
