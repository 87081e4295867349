// Extrapolation bounds: what constraints contribute, merging, remapping and
// the backward propagation of local bounds.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "runtime/access_analysis.h"
#include "runtime/extrapolation.h"
#include "symbolic_fixture.h"

using namespace symbolic_fixture;

namespace {

// The bound expected for a clock that must not be extrapolated; -M plays minus infinity in
// AddBoundAtMinusInfinity.
constexpr int32_t M = ExtrapolationInfo::M;

std::string text(const ExtrapolationInfo& info)
{
    std::ostringstream out;
    out << info;
    return out.str();
}

TEST(ExtrapolationInfo, FreshInfoPrintsTheReferenceClockOnly)
{
    // Clock 0 has a (0,0) entry in both maps from construction, which is why later tests count it
    // or add it to their expected maps.
    EXPECT_EQ(text(ExtrapolationInfo()),
              "Maximum lower bounds: (0,0) \nMaximum upper bounds: (0,0) \nDifference constraints: \n");
}

// One constraint x_i - x_j < b or <= b with the bounds it should leave behind. The difference sets
// are separate because the simple and the record form store some differences differently.
struct BoundRow {
    const char* name;
    int32_t i, j, b;
    bool strict;
    std::map<uint32_t, int32_t> lower, upper;  // beyond clock 0
    std::set<DifferenceConstraint> simple, record;
};

TEST(ExtrapolationInfo, BoundsFromConstraintsInBothForms)
{
    // Lower bounds arrive negated: x >= 3 is x0 - x1 <= -3 and gives clock 1 the lower bound 3.
    // Strictness matters at zero, since x > 0 adds an entry and x >= 0 adds none. In the last row
    // the simple form stores x1 - x2 < -1 as raw -2, while the record form stores the complement
    // x2 - x1 <= 1, raw 3.
    const std::vector<BoundRow> rows{
        {"x >= 3", 0, 1, -3, false, {{1, 3}}, {}, {}, {}},
        {"x > 0", 0, 1, 0, true, {{1, 0}}, {}, {}, {}},
        {"x >= 0", 0, 1, 0, false, {}, {}, {}, {}},
        {"x <= 10", 1, 0, 10, false, {}, {{1, 10}}, {}, {}},
        {"x1 - x2 <= 2", 1, 2, 2, false, {{1, 2}}, {{1, 2}}, {{1, 2, 5}}, {{1, 2, 5}}},
        {"x1 - x2 < -1", 1, 2, -1, true, {{2, 1}}, {{2, 1}}, {{1, 2, -2}}, {{2, 1, 3}}},
    };
    for (const BoundRow& row : rows) {
        ExtrapolationInfo simple;
        // The raw encoding is twice the bound, with the low bit set for a non-strict one: <= 2
        // becomes 5 and < -1 becomes -2.
        SimpleConstraintExpr(row.i, row.j, (row.b << 1) | (row.strict ? 0 : 1)).accept(simple);
        ExtrapolationInfo fromRecord;
        clockExpr({{row.i, row.j, row.b, row.strict}})->accept(fromRecord);
        for (ExtrapolationInfo* info : {&simple, &fromRecord}) {
            auto lower = row.lower;
            auto upper = row.upper;
            // The rows leave out clock 0, so its fixed zero entries are added before the whole
            // maps are compared.
            lower[0] = 0;
            upper[0] = 0;
            EXPECT_EQ(info->lowerBounds, lower) << row.name;
            EXPECT_EQ(info->upperBounds, upper) << row.name;
        }
        EXPECT_EQ(simple.differences, row.simple) << row.name;
        EXPECT_EQ(fromRecord.differences, row.record) << row.name;
    }
}

TEST(ExtrapolationInfo, UnsatisfiableUpperBoundAndNegativeBounds)
{
    ExtrapolationInfo record;
    // This says x1 < -1, which no clock value can meet. The record form still stores -1, the
    // simple form stores nothing.
    clockExpr({{1, 0, -1, true}})->accept(record);
    EXPECT_EQ(record.upperBounds.at(1), -1) << "the record form keeps the bound";
    ExtrapolationInfo simple;
    SimpleConstraintExpr(1, 0, ls(-1)).accept(simple);
    EXPECT_EQ(simple.upperBounds.count(1), 0u);
    record.addUpperBound(1, 4);
    clockExpr({{1, 0, -1, true}})->accept(record);
    EXPECT_EQ(record.upperBounds.at(1), 4) << "a smaller bound never lowers an entry";
}

TEST(ExtrapolationInfo, AddBoundAtMinusInfinity)
{
    ExtrapolationInfo info;
    // The result tells whether the info changed: -M adds no entry, -M + 1 creates one, repeating
    // it changes nothing, and 2 raises it. A fixpoint loop can stop on that answer.
    EXPECT_FALSE(info.addUpperBound(5, -M));
    EXPECT_EQ(info.upperBounds.count(5), 0u);
    EXPECT_TRUE(info.addUpperBound(5, -M + 1));
    EXPECT_FALSE(info.addUpperBound(5, -M + 1));
    EXPECT_TRUE(info.addUpperBound(5, 2));
}

TEST(ExtrapolationInfo, ClocksReadByBoundQueriesAreNeverExtrapolated)
{
    ExtrapolationInfo info;
    info.addLowerBound(2, 7);
    // The query reads clock 2 and names clocks 2 and 3 in its set, and both end at M. M then
    // absorbs the merged bound of 100, so merge reports no change, and a merge into a fresh info
    // carries M along.
    ClockSupExpr sup(c(2), IntervalSet{{2, 3}});
    sup.accept(info);
    EXPECT_EQ(info.lowerBounds.at(2), M);
    EXPECT_EQ(info.upperBounds.at(3), M);
    ExtrapolationInfo other;
    other.addUpperBound(2, 100);
    EXPECT_FALSE(info.merge(other));
    EXPECT_EQ(info.upperBounds.at(2), M);
    ExtrapolationInfo copy;
    EXPECT_TRUE(copy.merge(info));
    EXPECT_EQ(copy.lowerBounds.at(3), M);
}

TEST(ExtrapolationInfo, MergeExceptAndRemapping)
{
    ExtrapolationInfo source;
    source.addLowerBound(2, 5);
    source.addUpperBound(2, 5);
    source.differences.insert({2, 3, 9});
    source.differences.insert({4, 2, 1});
    ExtrapolationInfo target;
    // The excluded set filters the per-clock bounds alone: clock 2 loses its bound of 5, but both
    // differences that mention it are copied. The same merge again must report no change.
    EXPECT_TRUE(target.mergeExcept(source, IntervalSet{{2, 2}}));
    EXPECT_EQ(target.upperBounds.count(2), 0u);
    EXPECT_EQ(target.differences.size(), 2u) << "differences are not excluded";
    EXPECT_FALSE(target.mergeExcept(source, IntervalSet{{2, 2}}));

    // Clock 2 is replaced by clocks 5 and 6, and everything said about it is duplicated for each.
    // {2, 3, 9} becomes {5, 3, 9} and {6, 3, 9}, on the left side as on the right.
    const ExtrapolationInfo remapped(source, IntervalSet{{2, 2}}, IntervalSet{{5, 6}});
    EXPECT_EQ(remapped.lowerBounds.at(5), 5);
    EXPECT_EQ(remapped.upperBounds.at(6), 5);
    EXPECT_EQ(remapped.differences, (std::set<DifferenceConstraint>{{4, 5, 1}, {4, 6, 1}, {5, 3, 9}, {6, 3, 9}}));
    // With no replacement clocks the bounds of clock 2 vanish, leaving the entry of clock 0.
    const ExtrapolationInfo none(source, IntervalSet{{2, 2}}, IntervalSet{});
    EXPECT_EQ(none.lowerBounds.size(), 1u);
}

// Members are initialised in declaration order, and each one after sys reads from it, so sys has
// to stay first.
class LocalBounds : public ::testing::Test {
protected:
    SymbolicSystem sys{{"x", "y"}};
    System* system = sys.system.get();
    int32_t x = static_cast<int32_t>(sys.clock("x"));
    int32_t xId = system->getClock(sys.clock("x"))->getId();
};

/// Stands in for compiled code writing fixed layout indices.
class Writes : public TrivialExpression {
public:
    explicit Writes(IntervalSet w) : w(std::move(w)) {}
    void accept(ExpressionVisitor& v) override
    {
        // Visitors other than ReadWriteVisitor pass over this node without effect. The set goes in
        // as the second argument, with the first left empty.
        if (auto* rw = dynamic_cast<ReadWriteVisitor*>(&v)) rw->addProgramAccesses({}, w);
    }
    int32_t evaluate(EvaluationContext&) override { return 1; }
    std::ostream& print(std::ostream& out) const override { return out << "writes"; }
    IntervalSet w;
};

TEST_F(LocalBounds, AResetStopsTheTargetsBound)
{
    // Location b has the invariant x <= 5 and is reached from a by one edge. Without an update the
    // bound 5 flows back to a; when the edge writes x, the old value no longer matters and a must
    // have no upper bound for it.
    for (bool reset : {true, false}) {
        SymbolicSystem local{{"x"}};
        const auto lx = static_cast<int32_t>(local.clock("x"));
        Process* p = local.addProcess("P", {"a", "b"});
        p->locations[1]->setInvariant(clockExpr({{lx, 0, 5, false}}), {});
        std::shared_ptr<Expression> update;
        // The write set uses the clock's id from the layout, not its clock index lx, and covers
        // that single id.
        if (reset) update = std::make_shared<Writes>(IntervalSet{{local.system->getClock(lx)->getId(), local.system->getClock(lx)->getId()}});
        local.addEdge(p, 0, 1, nullptr, update);
        local.system->activate();
        p->computeLocalBounds(*local.system, ExtrapolationInfo());
        ASSERT_TRUE(p->locations[0]->localBounds);
        EXPECT_EQ(p->locations[1]->localBounds->upperBounds.at(static_cast<uint32_t>(lx)), 5);
        EXPECT_EQ(p->locations[0]->localBounds->upperBounds.count(static_cast<uint32_t>(lx)), reset ? 0u : 1u)
            << (reset ? "with" : "without") << " the reset";
    }
}

// The cycle a, b, c, a has no resets, so the invariant x <= 9 on c and the guard x >= 4 on the
// edge back to a must reach all three locations. One backward pass need not be enough for that.
TEST_F(LocalBounds, CyclesReachAFixpointAndTheGlobalInfoIsEverywhere)
{
    Process* p = sys.addProcess("P", {"a", "b", "c"});
    p->locations[2]->setInvariant(clockExpr({{x, 0, 9, false}}), {});
    sys.addEdge(p, 0, 1);
    sys.addEdge(p, 1, 2);
    sys.addEdge(p, 2, 0, clockExpr({{0, x, -4, false}}));
    system->activate();
    ExtrapolationInfo global;
    // Clock 1 is not x here, otherwise the expected 9 and M would clash on one entry.
    global.addUpperBound(1, M);
    p->computeLocalBounds(*system, global);
    for (Location* l : p->locations) {
        EXPECT_EQ(l->localBounds->upperBounds.at(static_cast<uint32_t>(x)), 9) << l->name;
        EXPECT_EQ(l->localBounds->lowerBounds.at(static_cast<uint32_t>(x)), 4) << l->name;
        EXPECT_EQ(l->localBounds->upperBounds.at(1), M) << l->name;
    }
}

}  // namespace
