// An edge's guards and synchronisation value: constants set through setGuard
// and setSync answer without evaluation, and an expression assigned to the
// public member afterwards is still the one that answers.

#include "runtime/edge.h"
#include "runtime/errors.h"
#include "runtime/expressions.h"

#include "scripted_expression.h"

#include <gtest/gtest.h>

namespace {

// Each row is tried on three edges, as whole guard, clock guard and sync expression. A null
// assigned leaves the expression from the setters in place. The expected field is the raw sync
// value, and the guard checks reduce it to zero or non-zero.
struct Row {
    const char* name;
    std::shared_ptr<Expression> set;       // through setGuard / setSync
    std::shared_ptr<Expression> assigned;  // then to the member directly, or null
    int32_t expected;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

std::shared_ptr<Expression> constant(int32_t v) { return std::make_shared<Constant>(v); }

class EdgeGuardAndSync : public ::testing::TestWithParam<Row> {};

TEST_P(EdgeGuardAndSync, AnswerWithTheCurrentExpression)
{
    const Row& row = GetParam();
    Edge guarded;
    guarded.setGuard(row.set, nullptr, {});
    Edge clockGuarded;
    // The whole guard is a constant 1 here, so the row's expression sits in the clock guard and is
    // what isClockGuardSatisfied must answer with.
    clockGuarded.setGuard(constant(1), row.set, {});
    Edge synchronised;
    synchronised.setSync(row.set, IntervalSet{}, {});
    if (row.assigned) {
        guarded.wholeGuard = row.assigned;
        clockGuarded.clockGuard = row.assigned;
        synchronised.syncExpression = row.assigned;
    }
    // Any non-zero value satisfies a guard: the row with -3 expects true from both guards, while
    // syncValue must hand back -3 unchanged.
    EXPECT_EQ(guarded.isIntegerGuardSatisfied(globalEvaluationContext), row.expected != 0);
    EXPECT_EQ(clockGuarded.isClockGuardSatisfied(globalEvaluationContext), row.expected != 0);
    EXPECT_EQ(synchronised.syncValue(globalEvaluationContext), row.expected);
}

// ConstantReplaced catches a stale answer: if the 1 given to the setters were still used after the
// assignment, both guards would hold and the sync value would be 1 instead of 0.
INSTANTIATE_TEST_SUITE_P(
    Table, EdgeGuardAndSync,
    ::testing::Values(Row{"ConstantOne", constant(1), nullptr, 1}, Row{"ConstantZero", constant(0), nullptr, 0},
                      Row{"ConstantNegative", constant(-3), nullptr, -3},
                      Row{"Evaluated", script([](EvaluationContext&) { return 4; }), nullptr, 4},
                      Row{"ConstantReplaced", constant(1), script([](EvaluationContext&) { return 0; }), 0},
                      Row{"ReplacedByAConstant", script([](EvaluationContext&) { return 0; }), constant(2), 2}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

TEST(EdgeGuardAndSync, NoSynchronisationIsZero)
{
    Edge e;
    EXPECT_EQ(e.syncValue(globalEvaluationContext), 0);
}

TEST(EdgeGuardAndSync, AGuardErrorStillNamesTheWholeGuard)
{
    Edge e;
    // The thrown error carries position {7, 9} and the guard itself {3, 4}. The start of 3
    // expected below shows that the error leaving the edge bears the guard's position, not the one
    // it was thrown with.
    auto failing = script([](EvaluationContext&) -> int32_t { throw CannotEvaluateExpression("bad", {7, 9}, "", -1); });
    failing->setPosition({3, 4});
    e.setGuard(failing, nullptr, {});
    try {
        e.isIntegerGuardSatisfied(globalEvaluationContext);
        ADD_FAILURE() << "no error";
    } catch (const CannotEvaluateExpression& x) {
        EXPECT_EQ(x.getPosition().start, 3u);
    }
}

}  // namespace
