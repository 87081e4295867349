// Operations on a whole System: hooks, the initial symbolic state, stopped
// clocks and the updates of a transition.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/transition.h"
#include "scripted_expression.h"
#include "symbolic_fixture.h"
#include "zones/exceptions.h"

using namespace symbolic_fixture;

namespace {

// Tests that care about order or number of evaluations share log: expressions made by logs append
// to it when the system evaluates them, and the test then compares the whole sequence.
class SystemOperations : public ::testing::Test {
protected:
    SymbolicSystem sys;
    System* system = sys.system.get();
    // Declared after sys and therefore destroyed before it. A test that puts a logging expression
    // into onDestruct of sys must deactivate that system itself, or the hook would write to a dead
    // vector.
    std::vector<std::string> log;

    // Makes an expression that records each evaluation and yields 1, so it also counts as true
    // inside a conjunction. It holds a pointer to the fixture, not a copy of the log.
    std::shared_ptr<Expression> logs(std::string entry)
    {
        return script([this, entry](EvaluationContext&) {
            log.push_back(entry);
            return 1;
        });
    }
};

TEST_F(SystemOperations, HooksRunAsOftenAsTheLifeCycleSays)
{
    system->onConstruct.push_back(logs("construct"));
    system->onDestruct.push_back(logs("destruct"));
    system->activate();
    system->activate();
    EXPECT_TRUE(system->active);
    system->deactivate();
    system->deactivate();
    EXPECT_FALSE(system->active);
    // The two directions differ: a second activate runs onConstruct again, but a second deactivate
    // finds the system inactive and does nothing.
    EXPECT_EQ(log, (std::vector<std::string>{"construct", "construct", "destruct"}));

    system->onBegin.push_back(logs("begin"));
    system->onEnd.push_back(logs("end"));
    system->runOnBegin(globalEvaluationContext);
    system->runOnEnd(globalEvaluationContext);
    EXPECT_EQ(log.back(), "end");

    log.clear();
    {
        // This system is still active when its scope ends, so its destruction has to run
        // onDestruct. The log belongs to the fixture and outlives it.
        SymbolicSystem other;
        other.system->onDestruct.push_back(logs("destroyed"));
        other.system->activate();
    }
    EXPECT_EQ(log, std::vector<std::string>{"destroyed"});
}

TEST_F(SystemOperations, InitialStateWithoutProcesses)
{
    system->addStateVariable("n", 0, 10, 3, false);
    SymbolicState* s = system->initialSymbolicState();
    Recycled guard{s};
    EXPECT_EQ(s->ints, std::vector<int32_t>{3});
    // Without processes no invariant restricts the start, and the clocks begin at 0.
    EXPECT_TRUE(s->zone.hasZero());
    EXPECT_EQ(s->zone.maxUpperBound(sys.clock("x")), le(0));
    SymbolicEvalContext ctx(s);
    EXPECT_TRUE(system->checkInvariants(ctx, nullptr));
    // A recognisable fill, so that any write shows. When no location has a rate, stoppedClocks
    // returns false without setting the words, and a caller must not read them.
    uint32_t bits[2] = {0xdeadbeef, 0xdeadbeef};
    EXPECT_FALSE(system->stoppedClocks(ctx, bits));
    EXPECT_EQ(bits[0], 0xdeadbeefu) << "untouched without rates";
}

TEST_F(SystemOperations, InitialStateAppliesClockValuesAndInvariants)
{
    SymbolicSystem withStart;
    withStart.system->addClockVariable("z", false, false, 4.0);
    Process* p = withStart.addProcess("P", {"a"});
    const auto z = static_cast<int32_t>(withStart.clock("z"));
    // z starts at 4, so z<=6 lets the initial state through and z<=3, set further down, rules it
    // out.
    p->locations[0]->setInvariant(clockExpr({{z, 0, 6, false}}), {});
    SymbolicState* s = withStart.system->initialSymbolicState();
    EXPECT_EQ(s->getLocation(0), p->locations[0]);
    // Upper and lower bound together show that z is exactly 4: the invariant only tests the start
    // value and does not widen it to 6.
    EXPECT_EQ(s->zone.maxUpperBound(static_cast<uint32_t>(z)), le(4));
    EXPECT_EQ(s->zone.maxBoundAt(static_cast<uint32_t>(z)), le(-4));
    SymbolicState::recycle(s);

    p->locations[0]->setInvariant(clockExpr({{z, 0, 3, false}}), {});
    // The exception must carry the position of the invariant at fault, so that it can be shown in
    // the model.
    p->locations[0]->invariant->setPosition(ZOLT::position_t(10, 20));
    // The state recycled above is in the pool and is taken by the failing call. An equal count
    // afterwards shows that the throw does not lose it.
    const size_t pooled = withStart.system->statePool.size();
    try {
        withStart.system->initialSymbolicState();
        FAIL();
    } catch (const InitialStateUndefinedException& e) {
        EXPECT_STREQ(e.what(), "Invalid invariant for this state");
        EXPECT_EQ(e.getPosition(), ZOLT::position_t(10, 20));
    }
    EXPECT_EQ(withStart.system->statePool.size(), pooled) << "the state taken from the pool went back";
}

TEST_F(SystemOperations, ConstantInvariantsNarrowTheZoneLikeTheirExpression)
{
    Process* p = sys.addProcess("P", {"a"});
    Location* l = p->locations[0];
    const auto x = static_cast<int32_t>(sys.clock("x"));
    // Checks which bound the current invariant puts on x. up() first removes the upper bounds of
    // the initial zone, so the one found after checkInvariants can come only from the invariant.
    auto upTo = [&](int32_t bound) {
        SymbolicState* s = system->initialSymbolicState();
        Recycled guard{s};
        s->zone.up();
        SymbolicEvalContext ctx(s);
        EXPECT_TRUE(system->checkInvariants(ctx, nullptr));
        EXPECT_EQ(s->zone.maxUpperBound(static_cast<uint32_t>(x)), le(bound));
    };
    l->setInvariant(std::make_shared<AndExpr>(makeConstant(1), clockExpr({{x, 0, 3, false}})), {});
    ASSERT_NE(l->constantInvariant(), nullptr);
    // Of the two conjuncts only x<=3 is left as a constraint; the constant 1 is true and adds
    // none.
    EXPECT_EQ(l->constantInvariant()->size(), 1u);
    upTo(3);
    // An invariant put in place without setInvariant is evaluated, not the
    // constraints taken from the one before.
    l->invariant = clockExpr({{x, 0, 5, false}});
    // The stored constraints belong to the expression given to setInvariant. Using them for
    // another one would narrow x to 3 instead of 5.
    EXPECT_EQ(l->constantInvariant(), nullptr);
    upTo(5);
    // The first conjunct has a side effect, so the invariant cannot be reduced to constraints in
    // advance and must be evaluated each time.
    l->setInvariant(std::make_shared<AndExpr>(logs("read"), clockExpr({{x, 0, 4, false}})), {});
    EXPECT_EQ(l->constantInvariant(), nullptr);
    upTo(4);
    EXPECT_FALSE(log.empty()) << "the expression itself was evaluated";
}

// One combination of rates for the same clock x. stopped is the result expected when there is no
// conflict; with conflict set the call throws instead.
struct RateRow {
    const char* name;
    std::vector<int32_t> rates;  // rate of x in process 0, 1, ... (-1: none)
    bool stopped;
    bool conflict;
};

TEST_F(SystemOperations, StoppedClocks)
{
    // The order of the processes matters: a rate of 1 after x has been stopped is a conflict,
    // while a stop after a rate of 1 simply stops it.
    const std::vector<RateRow> rows{
        {"stop then run conflicts", {0, 1}, true, true},
        {"run then stop", {1, 0}, true, false},
        {"running only", {1, 1}, false, false},
        {"one stop", {-1, 0}, true, false},
    };
    for (const RateRow& row : rows) {
        SymbolicSystem local;
        const auto x = static_cast<int32_t>(local.clock("x"));
        std::vector<Process*> ps;
        for (size_t k = 0; k < row.rates.size(); ++k) {
            Process* p = local.addProcess("P" + std::to_string(k), {"l"});
            if (row.rates[k] >= 0) p->locations[0]->addRate(c(x), makeDoubleConstant(row.rates[k]));
        }
        SymbolicState* s = local.state(zone(local.dim(), {}));
        SymbolicEvalContext ctx(s);
        // Left unset, unlike in the test without rates: as soon as there is a rate, both words
        // must be filled in, also when the result is false.
        uint32_t bits[2];
        if (row.conflict) {
            try {
                local.system->stoppedClocks(ctx, bits);
                ADD_FAILURE() << row.name;
            } catch (const RuntimeException& e) {
                // The message names P1, the process whose rate clashed with the stop that P0 had
                // already asked for.
                EXPECT_STREQ(e.what(), "[P1.l] Conflicting x'==1");
            }
        } else {
            EXPECT_EQ(local.system->stoppedClocks(ctx, bits), row.stopped) << row.name;
            // Bit x of the first word tells whether x is stopped. In the second word the bit is
            // set in every row checked here, whether x runs or not.
            EXPECT_EQ((bits[0] >> x) & 1u, row.stopped ? 1u : 0u) << row.name;
            EXPECT_EQ((bits[1] >> x) & 1u, 1u) << row.name;
        }
        SymbolicState::recycle(s);
    }

    Process* p = sys.addProcess("P", {"l"});
    // A zone can let a clock run or hold it, but has no form for half speed, so any other rate is
    // an error at the position of the rate expression.
    auto rate = makeDoubleConstant(0.5);
    rate->setPosition(ZOLT::position_t(1, 2));
    p->locations[0]->addRate(c(static_cast<int32_t>(sys.clock("x"))), rate);
    SymbolicState* s = sys.state(zone(sys.dim(), {}));
    Recycled guard{s};
    SymbolicEvalContext ctx(s);
    uint32_t bits[2];
    try {
        system->stoppedClocks(ctx, bits);
        FAIL();
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_STREQ(e.what(), "Symbolic simulation, the clock rate must be 0 or 1.");
        EXPECT_EQ(e.getPosition(), ZOLT::position_t(1, 2));
    }
}

TEST_F(SystemOperations, UpdatesRunInOrder)
{
    Process* p = sys.addProcess("P", {"a", "b"});
    auto e1 = sys.addEdge(p, 0, 1, nullptr, logs("edge1"));
    auto e2 = sys.addEdge(p, 1, 0, nullptr, logs("edge2"));
    system->addBeforeUpdate(logs("before"));
    system->addAfterUpdate(logs("after1"));
    system->addAfterUpdate(logs("after2"));
    SymbolicState* s = sys.state(zone(sys.dim(), {}));
    Recycled guard{s};
    SymbolicEvalContext ctx(s);
    // The edges update in the order of this array, which a null pointer ends. The before-update
    // runs ahead of the first edge and the after-updates follow the last one in the order they
    // were added.
    Edge* edges[] = {e1.get(), e2.get(), nullptr};
    system->applyUpdates(ctx, Transition::intern(edges));
    EXPECT_EQ(log, (std::vector<std::string>{"before", "edge1", "edge2", "after1", "after2"}));
}

TEST_F(SystemOperations, ModestUpdatesReadBufferedValuesAndCommitAtTheEnd)
{
    Process* p = sys.addProcess("P", {"a"});
    auto a = system->addStateVariable("a", 0, 100, 1, false);
    auto b = system->addStateVariable("b", 0, 100, 0, false);
    // Starts at a value that a cannot have, so an after-update that never ran would be noticed.
    int32_t seenInState = -1;
    auto writeA = sys.addEdge(p, 0, 0, nullptr, script([&](EvaluationContext& ctx) {
                                  a->setValue(ctx, 0, 5, nullptr);
                                  return 1;
                              }));
    auto copyA = sys.addEdge(p, 0, 0, nullptr, script([&](EvaluationContext& ctx) {
                                 // Reads a through its variable and must see the 5 that the edge
                                 // before it has buffered, not the 1 still in the state.
                                 b->setValue(ctx, 0, a->getValue(ctx, 0, nullptr), nullptr);
                                 return 1;
                             }));
    system->addAfterUpdate(script([&](EvaluationContext& ctx) {
        // Reads the slot directly and so bypasses the buffer, which shows when the commit happens.
        seenInState = ctx.discrete->ints[0];
        return 1;
    }));
    system->modestUpdates = true;
    SymbolicState* s = sys.state(zone(sys.dim(), {}));
    Recycled guard{s};
    s->ints = {1, 0};
    SymbolicEvalContext ctx(s);
    Edge* edges[] = {writeA.get(), copyA.get(), nullptr};
    // Starting from a = 1 and b = 0, the first edge buffers a = 5 and the second buffers b = 5.
    // The after-update still finds 1 in the state, and only then are both values written.
    system->applyUpdates(ctx, Transition::intern(edges));
    EXPECT_EQ(seenInState, 1) << "the state changes only after the after-update";
    EXPECT_EQ(s->ints, (std::vector<int32_t>{5, 5}));
}

TEST_F(SystemOperations, ClearDynamicDropsOnlyTheDynamicPart)
{
    sys.addProcess("P", {"a"});
    system->addStateVariable("n", 0, 1, 0, false);
    system->addStateVariable("d", 0, 1, 0, true);
    system->addClockVariable("dc", true, false, 0.0);
    // The last argument makes this process dynamic, so with d and dc each of the three dynamic
    // lists has something to drop.
    system->addProcess(std::make_shared<Process>(system, "dyn", "T", 1), true);
    system->clearDynamic();
    EXPECT_TRUE(system->dynamicProcesses.empty());
    EXPECT_TRUE(system->dynamicVariables.empty());
    EXPECT_TRUE(system->dynamicClocks.empty());
    // The slot count has to go back with the variables, or the next dynamic variable would be
    // given a slot too high. The static process and n keep theirs.
    EXPECT_EQ(system->dynamicIntSlotCount, 0u);
    EXPECT_EQ(system->processes.size(), 1u);
    EXPECT_EQ(system->intSlotCount, 1u);
}

}  // namespace
