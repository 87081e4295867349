// Clock and zone expressions: what they hand to the context, how they negate,
// print and combine, and what they do to a zone.

#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <vector>

#include "runtime/concrete_state.h"
#include "runtime/errors.h"
#include "runtime/symbolic_contexts.h"
#include "symbolic_fixture.h"

using namespace symbolic_fixture;

namespace dbm {
// Lives in namespace dbm because argument-dependent lookup has to find it from inside
// std::vector's own comparison. In the unnamed namespace below it would not be found there.
inline bool operator==(const clock_constraint_t& a, const clock_constraint_t& b)
{
    return a.i == b.i && a.j == b.j && a.bound == b.bound;
}
}  // namespace dbm

namespace {

/// Records every constrainAll call and tightenDouble bound; answers `answer`.
class RecordingContext : public EvaluationContext {
public:
    // Stores a copy of the array as one entry per call, so a test can count the calls and still
    // inspect the constraints after evaluate() has returned.
    bool constrainAll(const dbm::clock_constraint_t* cs, size_t n) override
    {
        calls.emplace_back(cs, cs + n);
        return answer;
    }
    // Only the bound is kept; the clocks and the strictness are not recorded.
    bool tightenDouble(uint32_t i, uint32_t j, bool strict, double bound, const ZOLT::position_t*) override
    {
        doubles.push_back(bound);
        return answer;
    }
    std::vector<std::vector<dbm::clock_constraint_t>> calls;
    std::vector<double> doubles;
    // Set to false to play a context that refuses, which evaluate() must pass on as 0.
    bool answer = true;
};


std::string text(const Expression& e) { return e.toString(); }

TEST(ClockExpr, HandsAllConstraintsToOneConstrainAllInRecordOrder)
{
    auto e = clockExpr({{1, 0, 5, true}, {2, 1, 3, false}});
    RecordingContext ctx;
    EXPECT_EQ(e->evaluate(ctx), 1);
    ASSERT_EQ(ctx.calls.size(), 1u);
    // A bound is encoded as twice its value, plus one if it is not strict: "< 5" becomes 10 and
    // "<= 3" becomes 7.
    EXPECT_EQ(ctx.calls[0], (std::vector<dbm::clock_constraint_t>{{1, 0, 10}, {2, 1, 7}}));
    ctx.answer = false;
    EXPECT_EQ(e->evaluate(ctx), 0);
    EXPECT_EQ(text(*e), "(1 - 0 < 5) && (2 - 1 <= 3)");
}

TEST(ClockExpr, ManyRecordsStillGoInOneCall)
{
    std::vector<ClockExprRecord> records;
    // The bounds run from 0 to 39, so finding le(39) at the last position also shows that nothing
    // was dropped or moved.
    for (int k = 0; k < 40; ++k) records.push_back(record(1, 0, k, false));
    ClockExpr e(std::move(records));
    RecordingContext ctx;
    e.evaluate(ctx);
    ASSERT_EQ(ctx.calls.size(), 1u);
    EXPECT_EQ(ctx.calls[0].size(), 40u);
    EXPECT_EQ(ctx.calls[0][39].bound, le(39));
}

TEST(ClockExpr, NegationIsALeftNestedDisjunctionOfNegatedRecords)
{
    // Each record is negated by swapping its clocks, changing the sign of the bound and flipping
    // the strictness: 1 - 0 < 5 becomes 0 - 1 <= -5. The bound is printed as an unfolded product
    // with -1.
    auto e = clockExpr({{1, 0, 5, true}, {2, 1, 3, false}});
    auto n = e->negate();
    EXPECT_EQ(text(*n), "(0 - 1 <= (-1) * (5)) || (1 - 2 < (-1) * (3))");
    EXPECT_NE(dynamic_cast<OrExpr*>(n.get()), nullptr);

    // Three records give ((first || second) || third), so the outer node has an OrExpr on the left
    // and a single ClockExpr on the right.
    auto three = clockExpr({{1, 0, 1, false}, {2, 0, 2, false}, {3, 0, 3, false}})->negate();
    auto* outer = dynamic_cast<OrExpr*>(three.get());
    ASSERT_NE(outer, nullptr);
    EXPECT_NE(dynamic_cast<OrExpr*>(outer->getLeft().get()), nullptr) << "left-nested";
    EXPECT_NE(dynamic_cast<ClockExpr*>(outer->getRight().get()), nullptr);

    auto one = clockExpr({{1, 0, 5, true}})->negate();
    auto* single = dynamic_cast<ClockExpr*>(one.get());
    ASSERT_NE(single, nullptr) << "one record negates into a ClockExpr";
    // The value sets swap along with the clocks: clock 1 moves from iValues to jValues, and the
    // set for clock 0 is empty. The bound range is negated at both ends, here from 5 to -5.
    const ClockExprRecord& r = single->getRecords().front();
    EXPECT_FALSE(r.strict);
    EXPECT_EQ(r.boundLo, -5);
    EXPECT_EQ(r.boundHi, -5);
    EXPECT_TRUE(r.iValues.empty());
    EXPECT_TRUE(r.jValues.contains(1));
}

TEST(ClockExpr, NegationOnAZoneIsTheUnionOfTheComplements)
{
    SymbolicSystem sys({"x", "y"});
    const uint32_t x = sys.clock("x"), y = sys.clock("y");
    // x < 5 && y - x <= 3, negated: x >= 5 || y - x > 3.
    auto e = clockExpr({{int32_t(x), 0, 5, true}, {int32_t(y), int32_t(x), 3, false}});
    SymbolicState* s = sys.state(zone(sys.dim(), {{x, 0, le(10)}, {y, 0, le(10)}}));
    Recycled guard{s};
    SymbolicEvalContext ctx(s);
    EXPECT_EQ(e->negate()->evaluate(ctx), 1);
    // The two complements are written as differences with an upper bound: x >= 5 is 0 - x <= -5,
    // and y - x > 3 is x - y < -3. Evaluation changes s->zone in place, so that zone is compared
    // with their union.
    dbm::fed_t expected = zone(sys.dim(), {{x, 0, le(10)}, {y, 0, le(10)}, {0, x, le(-5)}});
    expected |= zone(sys.dim(), {{x, 0, le(10)}, {y, 0, le(10)}, {x, y, ls(-3)}});
    EXPECT_EQ(s->zone.exactRelation(expected), 3);
}

TEST(ClockExpr, NonTrivialBoundCannotBeNegated)
{
    IntervalSet one{{1, 1}};
    // The bound is itself a clock expression, so it is not trivial and negate() refuses it.
    ClockExpr e(ClockExprRecord(c(1), c(0), clockExpr({{1, 0, 1, false}}), false, one, {}, 0, 0, {}));
    EXPECT_THROW(e.negate(), Bug);
}

TEST(ConjoinClockExprs, Cases)
{
    auto e = clockExpr({{1, 0, 5, true}});
    // Null is neutral: the other operand comes back as the same object, not as a copy.
    EXPECT_EQ(conjoinClockExprs(nullptr, e), e);
    EXPECT_EQ(conjoinClockExprs(e, nullptr), e);
    EXPECT_EQ(conjoinClockExprs(nullptr, nullptr), nullptr);

    auto two = clockExpr({{2, 0, 1, false}, {3, 0, 2, false}});
    // Only the first operand gets a position, which shows where the merged expression takes its
    // own from.
    e->setPosition(ZOLT::position_t(4, 9));
    auto merged = conjoinClockExprs(e, two);
    auto* m = dynamic_cast<ClockExpr*>(merged.get());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getRecords().size(), 3u);
    EXPECT_EQ(merged->getPosition(), ZOLT::position_t(4, 9));
    // Merging builds a new expression. The operands keep their one and two records, so other
    // holders of these shared pointers see no change.
    EXPECT_EQ(e->getRecords().size(), 1u);
    EXPECT_EQ(two->getRecords().size(), 2u);
    EXPECT_EQ(text(*merged), "(1 - 0 < 5) && (2 - 0 <= 1) && (3 - 0 <= 2)");

    // A constant has no records to merge, so the result falls back to an AndExpr around both
    // operands.
    auto mixed = conjoinClockExprs(e, c(1));
    EXPECT_NE(dynamic_cast<AndExpr*>(mixed.get()), nullptr);
    EXPECT_EQ(text(*mixed), "((1 - 0 < 5)) && (1)");
}

TEST(ClockExpr, AppendCopiesRecordsInPlace)
{
    auto e = clockExpr({{1, 0, 5, true}});
    // The source is also the destination. The copy must cope with a list that grows while it is
    // being read, and end with two records.
    e->append(*e);
    EXPECT_EQ(e->getRecords().size(), 2u);
}

class OrExprZone : public ::testing::Test {
protected:
    SymbolicSystem sys{{"x"}};
    uint32_t x = sys.clock("x");
    std::shared_ptr<Expression> below(int32_t b) { return clockExpr({{int32_t(x), 0, b, false}}); }
    // A lower bound has to be written with the clock on the right: x >= 8 is 0 - x <= -8.
    std::shared_ptr<Expression> above(int32_t b) { return clockExpr({{0, int32_t(x), -b, false}}); }
};

TEST_F(OrExprZone, NeitherSatisfiableEmptiesTheZone)
{
    SymbolicState* s = sys.state(zone(sys.dim(), {{x, 0, le(5)}, {0, x, le(-3)}}));
    Recycled guard{s};
    SymbolicEvalContext ctx(s);
    // The zone is 3 <= x <= 5, which meets neither x <= 1 nor x >= 8. The result is 0 and the zone
    // is left empty, not at its old value.
    OrExpr e(below(1), above(8));
    EXPECT_EQ(e.evaluate(ctx), 0);
    EXPECT_TRUE(s->zone.isEmpty());
}

TEST_F(OrExprZone, OnlyLeftSatisfiableNarrowsByLeft)
{
    SymbolicState* s = sys.state(zone(sys.dim(), {{x, 0, le(5)}}));
    Recycled guard{s};
    SymbolicEvalContext ctx(s);
    // With x at most 5 the right side x >= 8 cannot hold, so only x <= 2 shapes the result.
    OrExpr e(below(2), above(8));
    EXPECT_EQ(e.evaluate(ctx), 1);
    EXPECT_EQ(s->zone.exactRelation(zone(sys.dim(), {{x, 0, le(2)}})), 3);
}

TEST_F(OrExprZone, BothSatisfiableGiveTheUnion)
{
    SymbolicState* s = sys.state(zone(sys.dim(), {{x, 0, le(10)}}));
    Recycled guard{s};
    const dbm::fed_t original = s->zone;
    SymbolicEvalContext ctx(s);
    // Both sides have to start from the original zone. If the right side saw the zone already cut
    // to x <= 2, x >= 8 would leave nothing and the part from 8 to 10 would be lost.
    OrExpr e(below(2), above(8));
    EXPECT_EQ(e.evaluate(ctx), 1);
    dbm::fed_t expected = zone(sys.dim(), {{x, 0, le(2)}});
    expected |= zone(sys.dim(), {{x, 0, le(10)}, {0, x, le(-8)}});
    EXPECT_EQ(s->zone.exactRelation(expected), 3);
    EXPECT_EQ(original.maxUpperBound(x), le(10)) << "the saved zone was shared, never changed";
}

TEST_F(OrExprZone, TrivialTrueLeftLeavesTheZoneAlone)
{
    SymbolicState* s = sys.state(zone(sys.dim(), {{x, 0, le(10)}}));
    Recycled guard{s};
    const dbm::fed_t before = s->zone;
    SymbolicEvalContext ctx(s);
    // A true side without clocks already satisfies the disjunction for the whole zone, so x <= 2
    // must not narrow it.
    OrExpr e(c(1), below(2));
    EXPECT_EQ(e.evaluate(ctx), 1);
    EXPECT_TRUE(s->zone.sameAs(before));
    OrExpr f(below(2), c(1));  // a trivial right side goes first
    EXPECT_EQ(f.evaluate(ctx), 1);
    EXPECT_TRUE(s->zone.sameAs(before));
}

TEST(LogicalExpressions, FlagsAndShortCircuit)
{
    auto clock = clockExpr({{1, 0, 5, true}});
    EXPECT_FALSE(OrExpr(clock, c(1)).isConvex()) << "a non-trivial left operand is never convex";
    // The operands are not treated alike: with a trivial left side, at most the right side shapes
    // the zone and the result stays convex.
    EXPECT_TRUE(OrExpr(c(1), clock).isConvex());
    EXPECT_FALSE(OrExpr(c(1), clock).isTrivial());
    EXPECT_TRUE(OrExpr(c(1), c(0)).isTrivial());
    EXPECT_TRUE(AndExpr(clock, clock).isConvex());
    EXPECT_TRUE(AndExpr(clock, clock).isSolvable());
    EXPECT_TRUE(AndExpr(clock, clock).usesClocks());

    RecordingContext ctx;
    AndExpr shortCircuit(c(0), clock);
    EXPECT_EQ(shortCircuit.evaluate(ctx), 0);
    EXPECT_TRUE(ctx.calls.empty()) << "the right operand is not evaluated";
    // Any non-zero operand counts as true, and the result is 1 rather than 3.
    EXPECT_EQ(AndExpr(c(3), clock).evaluate(ctx), 1);
    // AndExpr puts brackets around its operands and ClockExpr around each record, hence the double
    // pair. OrExpr adds none.
    EXPECT_EQ(text(AndExpr(c(3), clock)), "(3) && ((1 - 0 < 5))");
    EXPECT_EQ(text(OrExpr(c(3), c(4))), "3 || 4");
    EXPECT_EQ(text(*AndExpr(c(3), c(4)).negate()), "!3 || !4") << "both negated, into an OrExpr";
}

TEST(SumExpr, PrintsTheLastAddedTermFirstAndWrapsAround)
{
    SumExpr empty;
    EXPECT_EQ(text(empty), "sum()");
    SumExpr sum;
    sum.addTerm(c(1));
    sum.addTerm(c(2));
    sum.addTerm(c(3));
    // Terms are printed in reverse order, each followed by a comma and a space, so the last
    // separator remains before the closing bracket.
    EXPECT_EQ(text(sum), "sum(3, 2, 1, )");
    EXPECT_TRUE(sum.isTrivial());
    EXPECT_FALSE(sum.usesClocks());
    EXPECT_EQ(sum.evaluate(globalEvaluationContext), 6);
    SumExpr big;
    big.addTerm(c(INT32_MAX));
    big.addTerm(c(1));
    // The sum must wrap at 32 bits, which plain signed addition does not guarantee in C++.
    EXPECT_EQ(big.evaluate(globalEvaluationContext), INT32_MIN);
    EXPECT_THROW(sum.negate(), Bug);

    SumExpr withClock;
    withClock.addTerm(clockExpr({{1, 0, 5, true}}));
    EXPECT_FALSE(withClock.isTrivial());
    EXPECT_TRUE(withClock.isConvex());
    // The order of adding matters: a clock term may come last, but any term added after it ends
    // convexity, even a constant.
    withClock.addTerm(c(1));
    EXPECT_FALSE(withClock.isConvex()) << "convex needs the terms so far to be trivial";
}

TEST(SimpleConstraintExpr, PrintNegateEvaluate)
{
    // The raw bound 7 is 2 * 3 + 1, which means "<= 3". Negating swaps the clocks and gives 1 - 7
    // = -6, which is 2 * -3 and means "< -3".
    SimpleConstraintExpr e(2, 0, 7);
    EXPECT_EQ(text(e), "clock[2] - clock[0] <= 3");
    auto n = e.negate();
    auto* s = dynamic_cast<SimpleConstraintExpr*>(n.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getI(), 0u);
    EXPECT_EQ(s->getJ(), 2u);
    EXPECT_EQ(s->getRaw(), -6);
    EXPECT_EQ(text(*n), "clock[0] - clock[2] < -3");
    RecordingContext ctx;
    EXPECT_EQ(e.evaluate(ctx), 1);
    EXPECT_EQ(ctx.calls.at(0), (std::vector<dbm::clock_constraint_t>{{2, 0, 7}}));
}

TEST(DoubleClockExpr, NegatedBoundEntersWithInvertedSign)
{
    auto bound = makeDoubleConstant(2.5);
    // One flag makes the comparison strict and the other inverts the sign of the bound, so 2.5 is
    // handed over as -2.5. Negation swaps the clocks and flips both, which brings back 2.5.
    DoubleClockExpr e(c(1), c(2), bound, true, true);
    RecordingContext ctx;
    e.evaluate(ctx);
    EXPECT_EQ(ctx.doubles, std::vector<double>{-2.5});
    EXPECT_EQ(text(e), "1 - 2 < -2.5");
    auto n = e.negate();
    EXPECT_EQ(text(*n), "2 - 1 <= 2.5");
    n->evaluate(ctx);
    EXPECT_EQ(ctx.doubles.back(), 2.5);
    EXPECT_TRUE(e.isSolvable());
    EXPECT_TRUE(e.usesClocks());
    // An integer bound counts with its value.
    DoubleClockExpr integral(c(1), c(0), c(4), false, false);
    integral.evaluate(ctx);
    EXPECT_EQ(ctx.doubles.back(), 4.0);
}

TEST(DoubleClockExpr, RefusedOnASymbolicState)
{
    SymbolicSystem sys({"x", "y"});
    SymbolicState* s = sys.state(zone(sys.dim(), {}));
    Recycled guard{s};
    SymbolicEvalContext ctx(s);
    DoubleClockExpr e(c(2), c(3), makeDoubleConstant(2.5), false, false);
    try {
        // Caught by hand because the message matters too: it must name the clocks x and y, not
        // their numbers 2 and 3. FAIL() covers the case that nothing is thrown.
        e.evaluate(ctx);
        FAIL();
    } catch (const SymbolicEvaluationError& err) {
        const std::string what = err.what();
        EXPECT_NE(what.find("x - y <= 2.5"), std::string::npos) << what;
    }
}

TEST(ClockBounds, ConcreteValues)
{
    SymbolicSystem sys({"x"});
    ConcreteState state(sys.system.get());
    ConcreteEvalContext ctx(&state);
    ClockSupExpr sup(c(2), IntervalSet{{2, 2}});
    ClockInfExpr inf(c(2), IntervalSet{{2, 2}});
    ClockBoundsExpr both(c(2), IntervalSet{{2, 2}});
    struct Row {
        double v;
        int32_t sup, inf;
    };
    // Results use the doubled encoding of a non-strict bound after rounding, up for sup and down
    // for inf. For 2.5 that is 2 * 3 + 1 = 7 and 2 * 2 + 1 = 5, and for -0.5 it is 1 and -1. A
    // whole value gives the same number twice.
    for (const Row& r : std::vector<Row>{{2.5, 7, 5}, {3.0, 7, 7}, {-0.5, 1, -1}}) {
        (*state.valuation())[2] = r.v;
        EXPECT_EQ(sup.evaluate(ctx), r.sup) << r.v;
        EXPECT_EQ(inf.evaluate(ctx), r.inf) << r.v;
        EXPECT_EQ(both.get_bounds(ctx), std::make_pair(r.inf, r.sup));
    }
    (*state.valuation())[2] = 3e12;
    // 3e12 does not fit into 32 bits even before doubling, so the evaluation has to throw.
    EXPECT_THROW(sup.evaluate(ctx), CannotEvaluateExpression) << "no silent overflow";
    // A ClockBoundsExpr yields a pair, read through get_bounds(); asking it for one integer is a
    // Bug.
    EXPECT_THROW(both.evaluate(ctx), Bug);
    EXPECT_THROW(sup.negate(), Bug);
    EXPECT_THROW(both.negate(), Bug);
    EXPECT_EQ(text(sup), "2");
}

TEST(ClockBounds, ZoneBounds)
{
    SymbolicSystem sys({"x"});
    const uint32_t x = sys.clock("x");
    ClockSupExpr sup(c(int32_t(x)), IntervalSet{{2, 2}});
    ClockInfExpr inf(c(int32_t(x)), IntervalSet{{2, 2}});
    struct Row {
        dbm::fed_t z;
        int32_t sup, inf;
    };
    // The rows are x >= 3 without an upper limit, 2 < x <= 6, and the empty zone. In the second,
    // sup is 2 * 6 + 1 = 13 and inf is 2 * 2 = 4, because the lower limit is strict. The empty
    // zone gives INT32_MIN for both.
    const std::vector<Row> rows{
        {zone(sys.dim(), {{0, x, le(-3)}}), 0x7FFFFFFE, 7},
        {zone(sys.dim(), {{0, x, ls(-2)}, {x, 0, le(6)}}), 13, 4},
        {dbm::fed_t(sys.dim()), INT32_MIN, INT32_MIN},
    };
    for (const Row& r : rows) {
        SymbolicState* s = sys.state(r.z);
        SymbolicEvalContext ctx(s);
        EXPECT_EQ(sup.evaluate(ctx), r.sup);
        EXPECT_EQ(inf.evaluate(ctx), r.inf);
        // Each row takes its own state, which is handed back only after the last evaluation that
        // uses it.
        SymbolicState::recycle(s);
    }
    SymbolicState* s = sys.state(zone(sys.dim(), {}));
    Recycled guard{s};
    SymbolicEvalContext ctx(s);
    // Index 7 lies beyond the clocks of this system, so the lookup must be refused before the zone
    // is read.
    ClockSupExpr outside(c(7), IntervalSet{{7, 7}});
    EXPECT_THROW(outside.evaluate(ctx), SymbolicEvaluationError) << "never reads outside the zone";
}

TEST(ValueClockExpr, NeedsADynamicContext)
{
    ValueClockExpr e(c(3));
    EXPECT_THROW(e.evaluate(globalEvaluationContext), Bug);
    SymbolicSystem sys({"x"});
    ConcreteState state(sys.system.get());
    std::vector<double> rates(sys.dim(), 1.0);
    DynamicEvalContext dyn(&state, rates);
    // The value is delivered twice: as the returned integer and as a double in the context's
    // result field, which the global context cannot offer.
    EXPECT_EQ(e.evaluate(dyn), 3);
    EXPECT_EQ(dyn.result, 3.0);
    EXPECT_EQ(text(e), "3");
    // Not trivial although its operand is a constant, because it cannot be evaluated without a
    // dynamic context.
    EXPECT_FALSE(e.isTrivial());
    EXPECT_FALSE(e.usesClocks());
}

}  // namespace
