// Symbolic evaluation: what a zone refuses, the constraint recorders and the
// predecessor zone of a transition.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/errors.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/transition.h"
#include "scripted_expression.h"
#include "symbolic_fixture.h"

using namespace symbolic_fixture;

namespace {

// The tests evaluate expressions on a symbolic state through two contexts, one that throws for
// what a zone cannot express and one that writes constraints to a list, and then run stepBack,
// which turns the zone after a transition into the zone before it. Each test gets a fresh fixture
// with the reference clock at 0, #time at 1, x at 2 and y at 3. stepBack takes the later zone in z
// and overwrites it, leaving the state as it was. States are pooled and must be recycled, by a
// Recycled guard or by hand.
class SymbolicContexts : public ::testing::Test {
protected:
    // Must stay the first member: those below are initialised in declaration order and read it.
    SymbolicSystem sys{{"x", "y"}};
    System* system = sys.system.get();
    int32_t x = static_cast<int32_t>(sys.clock("x"));
    int32_t y = static_cast<int32_t>(sys.clock("y"));

    // Only SymbolicEvaluationError is caught; another exception type still fails the test. Without
    // an error, context keeps its old value.
    std::string errorOf(const std::function<void()>& f, std::string* context = nullptr)
    {
        try {
            f();
        } catch (const SymbolicEvaluationError& e) {
            if (context != nullptr) *context = e.getContext();
            return e.what();
        }
        return "no error";
    }

    /// guard x >= 2, update x := 0, n := 7
    std::shared_ptr<Edge> addResetEdge(Process* p, const std::shared_ptr<Variable>& n)
    {
        // The script runs after this method has returned, so it captures ux and n by value; the
        // copied shared_ptr keeps n alive.
        const auto ux = static_cast<uint32_t>(x);
        // A lower bound is written with the reference clock on the left: 0 - x <= -2 means x >= 2.
        return sys.addEdge(p, 0, 1, clockExpr({{0, x, -2, false}}), script([ux, n](EvaluationContext& ctx) {
                               ctx.setClock(ux, 0, nullptr);
                               n->setValue(ctx, 0, 7, nullptr);
                               return 1;
                           }));
    }
};

TEST_F(SymbolicContexts, RefusalsExplainWhatAZoneCannotDo)
{
    auto d = system->addFPVariable("speed", false, 0.0);
    system->setClockIndexBase(sys.dim() + 1);  // the hybrid clock follows the plain ones
    auto hybrid = system->addClockVariable("h", false, true, 0.0);
    SymbolicState* s = sys.state(zone(sys.dim(), {}));
    Recycled guard{s};
    SymbolicEvalContext ctx(s);
    const ZOLT::position_t at(3, 8);
    // errorOf writes context only when it catches an error, so this marker tells a written context
    // from an untouched one.
    std::string context = "unset";

    EXPECT_TRUE(errorOf([&] { ctx.tightenDouble(x, y, false, 2.5, &at); }, &context)
                    .ends_with("SymbolicState: x - y <= 2.5"));
    EXPECT_EQ(context, "");
    EXPECT_TRUE(errorOf([&] { ctx.tightenDouble(x, y, true, 2.5, &at); }).ends_with("SymbolicState: x - y <2.5"));
    EXPECT_TRUE(errorOf([&] { d->getValue(ctx, 0, &at); }, &context).ends_with("SymbolicState: variable: speed"));
    EXPECT_EQ(context, "speed");
    EXPECT_NE(errorOf([&] { d->setFPValue(ctx, 0, 1.5, &at); }, &context).find("cannot set state-doubles"),
              std::string::npos);
    EXPECT_EQ(errorOf([&] { ctx.getClockDouble(x, &at); }, &context),
              "When using symbolic methods clock cannot be read as double value:\nclock x cannot be read as double");
    EXPECT_EQ(context, "x");
    EXPECT_EQ(errorOf([&] { ctx.setClockDouble(y, &at, 2.5); }, &context),
              "When using symbolic methods double variables cannot be assigned to non-hybrid clocks:\n"
              "clock y cannot store double value.");
    EXPECT_EQ(context, "y");
    // errorOf hands back only message and context, so position and code need a catch of their own.
    // The same call was already seen to throw above.
    try {
        ctx.getClockDouble(x, &at);
    } catch (const SymbolicEvaluationError& e) {
        EXPECT_EQ(e.getPosition(), at);
        EXPECT_EQ(e.getCode(), -1);
    }
    const dbm::fed_t before = s->zone;
    hybrid->setFPValue(ctx, 0, 2.5, nullptr);  // hybrid clocks are not in the zone
    EXPECT_TRUE(s->zone.sameAs(before));
}

TEST_F(SymbolicContexts, RecorderWritesConstraintsDownAndAnswersTestsFalse)
{
    SymbolicState* s = sys.state(zone(sys.dim(), {}));
    Recycled guard{s};
    std::vector<dbm::clock_constraint_t> out;
    ConstraintRecorderContext ctx(s, &out);
    const dbm::fed_t before = s->zone;
    // The rows read x - 0 <= 3 and 0 - y < -1, that is y > 1. Both get recorded and evaluate still
    // returns 1.
    EXPECT_EQ(clockExpr({{x, 0, 3, false}, {0, y, -1, true}})->evaluate(ctx), 1);
    // The unconstrained zone does allow x <= 3, yet the answer is false. The count of two below
    // also shows that neither these tests nor the clock writes add a record.
    EXPECT_FALSE(ctx.satisfies(x, 0, le(3)));
    EXPECT_FALSE(ctx.satisfiesDouble(x, 0, false, 3.0, nullptr));
    ctx.setClock(x, 5, nullptr);
    ctx.copyClock(x, y);
    EXPECT_TRUE(s->zone.sameAs(before));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].bound, ls(-1));
}

TEST_F(SymbolicContexts, RecordSourceInvariantsSkipsReceivers)
{
    Process* sender = sys.addProcess("S", {"a", "b"});
    Process* receiver = sys.addProcess("R", {"c", "d"});
    sender->locations[0]->setInvariant(clockExpr({{x, 0, 4, false}}), {});
    receiver->locations[0]->setInvariant(clockExpr({{y, 0, 9, false}}), {});
    auto send = sys.addEdge(sender, 0, 1);
    auto receive = sys.addEdge(receiver, 0, 1);
    send->setSync(c(1), IntervalSet{{1, 1}}, {});
    receive->setSync(c(-1), IntervalSet{{-1, -1}}, {});
    send->setGuard(c(1), clockExpr({{0, x, -1, false}}), {});
    SymbolicState* s = sys.state(zone(sys.dim(), {}));
    Recycled guard{s};
    Edge* edges[] = {send.get(), receive.get(), nullptr};
    const Transition t = Transition::intern(edges);

    std::vector<dbm::clock_constraint_t> out;
    // Only x <= 4 from the process of the edge with sync 1 is expected; y <= 9 belongs to the edge
    // with sync -1 and is left out. recordInvariants below takes no transition and yields both.
    recordSourceInvariants(s, out, t);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].i, static_cast<uint32_t>(x));
    out.clear();
    recordInvariants(s, out);
    EXPECT_EQ(out.size(), 2u);
    out.clear();
    recordClockGuards(s, out, t);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bound, le(-1));
}

// Both lists narrow the unconstrained zone, so an empty list stands for that whole zone, not for
// an empty one.
struct StepBackRow {
    const char* name;
    std::vector<dbm::clock_constraint_t> target;  // the zone after the transition
    std::vector<dbm::clock_constraint_t> expected;
};

TEST_F(SymbolicContexts, StepBackComputesThePredecessorZone)
{
    Process* p = sys.addProcess("P", {"a", "b"});
    auto n = system->addStateVariable("n", 0, 10, 0, false);
    const auto ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    auto reset = addResetEdge(p, n);
    // update x := y
    auto copy = sys.addEdge(p, 0, 1, nullptr, script([&](EvaluationContext& ctx) {
                                ctx.copyClock(ux, uy);
                                return 1;
                            }));
    system->activate();
    // Reset: the target has x = 0 and y >= 3. Undoing x := 0 frees x, the guard then demands x >=
    // 2, and y >= 3 carries over. Copy: x <= 5 after x := y means y <= 5 before it, while the old
    // x is free.
    const std::vector<std::pair<std::shared_ptr<Edge>, StepBackRow>> rows{
        {reset, {"reset", {{ux, 0, le(0)}, {0, ux, le(0)}, {0, uy, le(-3)}}, {{0, ux, le(-2)}, {0, uy, le(-3)}}}},
        {copy, {"copy", {{ux, 0, le(5)}}, {{uy, 0, le(5)}}}},
    };
    for (bool modest : {false, true}) {
    system->modestUpdates = modest;  // buffered updates must record their resets too
    for (const auto& [edge, row] : rows) {
        SymbolicState* s = sys.state(zone(sys.dim(), {}));
        Edge* edges[] = {edge.get(), nullptr};
        dbm::fed_t z = zone(sys.dim(), {});
        for (const auto& k : row.target) z.constrainAll(&k, 1);
        const dbm::fed_t sourceZone = s->zone;
        stepBack(s, Transition::intern(edges), z, nullptr);
        dbm::fed_t expected = zone(sys.dim(), {});
        for (const auto& k : row.expected) expected.constrainAll(&k, 1);
        EXPECT_EQ(z.exactRelation(expected), 3) << row.name << (modest ? " (modest)" : "");
        // The reset edge's update writes 7 to n, so running it on s itself would show here.
        EXPECT_EQ(s->ints[0], 0) << "the source's variables stay unchanged";
        EXPECT_TRUE(s->zone.sameAs(sourceZone));
        SymbolicState::recycle(s);
    }
    }
}

TEST_F(SymbolicContexts, StepsBackInARowKeepNothingOfTheEarlierSteps)
{
    // Steps reuse their lists and discrete copy: each must come out as if it
    // were the first, in either order.
    Process* p = sys.addProcess("P", {"a", "b"});
    auto n = system->addStateVariable("n", 0, 10, 0, false);
    const auto ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    auto reset = addResetEdge(p, n);
    // update y := n
    auto fromN = sys.addEdge(p, 0, 1, nullptr, script([&](EvaluationContext& ctx) {
                                 // n is 0 in the source state, so y becomes 0, the target's y <= 0
                                 // holds and the old y is free, leaving x >= 3. A leftover 7 from
                                 // the reset edge's update would give y = 7 and an empty result
                                 // instead.
                                 ctx.setClock(uy, n->getValue(ctx, 0, nullptr), nullptr);
                                 return 1;
                             }));
    auto plain = sys.addEdge(p, 0, 1);
    system->activate();
    const std::vector<dbm::clock_constraint_t> target{{0, ux, le(-3)}, {uy, 0, le(0)}};  // x >= 3, y = 0
    const std::vector<std::pair<std::shared_ptr<Edge>, StepBackRow>> rows{
        {reset, {"reset", target, {}}},
        {fromN, {"y := n", target, {{0, ux, le(-3)}}}},
        {plain, {"plain", target, target}},
    };
    // The reset leads to x = 0, outside the target: nothing steps back.
    for (bool reversed : {false, true}) {
        for (size_t k = 0; k < rows.size(); ++k) {
            // Forward, the reset step runs first and the others follow it; reversed, it runs last,
            // after steps with non-empty results.
            const auto& [edge, row] = rows[reversed ? rows.size() - 1 - k : k];
            SymbolicState* s = sys.state(zone(sys.dim(), {}));
            Recycled guard{s};
            Edge* edges[] = {edge.get(), nullptr};
            dbm::fed_t z = zone(sys.dim(), {});
            for (const auto& c : row.target) z.constrainAll(&c, 1);
            stepBack(s, Transition::intern(edges), z, nullptr);
            // This row's expected list is a placeholder that would mean the whole zone, so
            // emptiness is tested directly. The guard recycles the state on continue too.
            if (edge == reset) {
                EXPECT_TRUE(z.isEmpty()) << row.name << (reversed ? " (reversed)" : "");
                continue;
            }
            dbm::fed_t expected = zone(sys.dim(), {});
            for (const auto& c : row.expected) expected.constrainAll(&c, 1);
            EXPECT_EQ(z.exactRelation(expected), 3) << row.name << (reversed ? " (reversed)" : "");
        }
    }
}

TEST_F(SymbolicContexts, StepBackAppliesSourceInvariantsAndTheExtraExpression)
{
    Process* p = sys.addProcess("P", {"a", "b"});
    p->locations[0]->setInvariant(clockExpr({{x, 0, 8, false}}), {});
    auto edge = sys.addEdge(p, 0, 1);
    system->activate();
    SymbolicState* s = sys.state(zone(sys.dim(), {}));
    Recycled guard{s};
    Edge* edges[] = {edge.get(), nullptr};
    dbm::fed_t z = zone(sys.dim(), {});
    // z starts unconstrained and the edge has no clock guard or update, so the new bounds come
    // from the source invariant, x <= 8, and from the extra expression, 0 - y < -1, which means y
    // > 1.
    stepBack(s, Transition::intern(edges), z, clockExpr({{0, y, -1, true}}));
    EXPECT_EQ(z.maxUpperBound(static_cast<uint32_t>(x)), le(8));
    EXPECT_EQ(z.maxBoundAt(static_cast<uint32_t>(y)), ls(-1));
}

}  // namespace
