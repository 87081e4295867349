/*
 * Evaluates deadlock expressions on the zones of small timed models. An expression gets its
 * transition, successor and copy filters through a registry and is evaluated on a symbolic state:
 * besides answering 1 or 0, it narrows the state's zone to the valuations for which it holds, so
 * an answer of 0 leaves the zone empty. The state stays with the test, which recycles it
 * afterwards, also when the evaluation threw.
 */
#include <gtest/gtest.h>

#include "model.h"
#include "pipeline/basic_filters.h"
#include "pipeline/deadlock.h"
#include "pipeline/pipeline_errors.h"
#include "pipeline/successor_filter.h"
#include "pipeline/transition_filter.h"
#include "runtime/concrete_state.h"
#include "runtime/errors.h"
#include "runtime/symbolic_contexts.h"

#include <cstring>

using namespace pipeline;
using model::Model;

namespace {

/// The three elements the deadlock test asks for.
class Registry : public ElementRegistry {
public:
    Connectable* create(const char* name) const override
    {
        if (std::strcmp(name, "transition-filter") == 0) return makeTransitionFilter(nullptr);
        if (std::strcmp(name, "successor-filter") == 0) return makeSuccessorFilter(nullptr);
        if (std::strcmp(name, "copy-filter") == 0 && withCopy) return makeLazyCopyFilter(nullptr);
        return nullptr;
    }
    // Turned off, it makes create() answer null for the copy filter, as for an unknown name.
    bool withCopy = true;
};

/// P: L0 (x <= 10) -> L1 when x >= 4; L1 has invariant `targetInvariant`.
struct Waiting {
    Model m;
    Process* p;
    // The guard reads this through the captured `this` whenever it is evaluated, so a test can
    // switch it after the model is finished; a Waiting must therefore stay at the address where it
    // was built.
    bool throwing = false;
    explicit Waiting(std::shared_ptr<Expression> targetInvariant = nullptr)
    {
        p = &m.process("P", 2);
        m.invariant(*p, 0, model::bound(1, 0, 10));
        if (targetInvariant) m.invariant(*p, 1, targetInvariant);
        m.edge(*p, 0, 1, 0, model::lambda([this](EvaluationContext&) -> int32_t {
                   if (throwing) throw CannotEvaluateExpression("guard", {});
                   return 1;
               }),
               model::bound(0, 1, -4));
        m.finish();
    }
    /// 0 <= x <= 10.
    SymbolicState* state()
    {
        SymbolicState* s = m.initial();
        s->zone.constrain(1, 0, dbm::dbm_bound_le(10));
        return s;
    }
};

// True when c is the largest value of clock 1 and is itself reached. For c = 10, adding x > 10
// must empty one copy while x >= 10 leaves something in the other; copies are needed because
// constrain narrows its zone.
bool hasUpper(const dbm::fed_t& zone, int32_t c)
{
    dbm::fed_t above = zone;
    dbm::fed_t at = zone;
    return !above.constrain(0, 1, dbm::dbm_bound_ls(-c)) && at.constrain(0, 1, dbm::dbm_bound_le(-c));
}

TEST(Deadlock, PastOfTheGuardIsNotDeadlocked)
{
    Waiting w;
    Registry registry;
    DeadlockExpr deadlock(&registry, *w.m.system);
    SymbolicState* s = w.state();
    SymbolicEvalContext context(s);
    // Every valuation can wait until x >= 4 (the invariant allows up to 10).
    EXPECT_EQ(deadlock.evaluate(context), 0);
    EXPECT_TRUE(s->zone.isEmpty());
    SymbolicState::recycle(s);
}

TEST(Deadlock, NoEnabledTransitionLeavesTheZoneWhole)
{
    Model m;
    m.process("P", 1);
    m.finish();
    Registry registry;
    DeadlockExpr deadlock(&registry, *m.system);
    SymbolicState* s = m.initial();
    SymbolicEvalContext context(s);
    EXPECT_EQ(deadlock.evaluate(context), 1);
    EXPECT_FALSE(s->zone.isEmpty());
    auto negated = deadlock.negate();
    SymbolicState* t = m.initial();
    SymbolicEvalContext other(t);
    EXPECT_EQ(negated->evaluate(other), 0);
    EXPECT_TRUE(t->zone.isEmpty());
    EXPECT_EQ(negated->negate()->toString(), "deadlock");
    SymbolicState::recycle(s);
    SymbolicState::recycle(t);
}

// The guard x >= 4 can be met, but the edge resets nothing, so x would enter L1 with at most 10
// where 20 is required. The edge counts as no way out, and the zone still reaches 10.
TEST(Deadlock, TargetInvariantThatCannotHoldGivesNoEscape)
{
    Waiting w(model::bound(0, 1, -20));  // x >= 20 in L1, but x <= 10 at the edge
    Registry registry;
    DeadlockExpr deadlock(&registry, *w.m.system);
    SymbolicState* s = w.state();
    SymbolicEvalContext context(s);
    EXPECT_EQ(deadlock.evaluate(context), 1);
    EXPECT_TRUE(hasUpper(s->zone, 10));
    SymbolicState::recycle(s);
}

TEST(Deadlock, NotDeadlockOnlyNarrowsTheZone)
{
    Waiting w;
    Registry registry;
    NotDeadlockExpr live(&registry, *w.m.system);
    SymbolicState* s = w.state();
    s->zone.constrain(0, 1, dbm::dbm_bound_le(-3));  // 3 <= x <= 10
    SymbolicEvalContext context(s);
    EXPECT_EQ(live.evaluate(context), 1);
    // The region reaches down to x = 0; the answer must stay within x >= 3.
    dbm::fed_t below = s->zone;
    // Only the copy is cut to x < 3, so the next check still sees the zone that evaluate left.
    EXPECT_FALSE(below.constrain(1, 0, dbm::dbm_bound_ls(3)));
    EXPECT_TRUE(hasUpper(s->zone, 10));
    SymbolicState::recycle(s);
}

TEST(Deadlock, ErrorResetsThePrivatePipelineAndLeaksNoState)
{
    Waiting w;
    Registry registry;
    DeadlockExpr deadlock(&registry, *w.m.system);
    SymbolicState* s = w.state();
    // Counted while s is out of the pool, so growth after the error comes from states the
    // evaluation took itself.
    const size_t pooled = w.m.system->statePool.size();
    w.throwing = true;
    {
        SymbolicEvalContext context(s);
        EXPECT_THROW(deadlock.evaluate(context), CannotEvaluateExpression);
    }
    EXPECT_FALSE(s->zone.isEmpty());  // the state keeps its zone
    EXPECT_GE(w.m.system->statePool.size(), pooled + 1);  // the probe came back
    w.throwing = false;
    // Counted anew because the failed run enlarged the pool. The same expression object then has
    // to work again and return as many states as it takes.
    const size_t before = w.m.system->statePool.size();
    SymbolicEvalContext context(s);
    EXPECT_EQ(deadlock.evaluate(context), 0);
    EXPECT_EQ(w.m.system->statePool.size(), before);  // balanced
    SymbolicState::recycle(s);
}

TEST(Deadlock, ConcreteContextIsAQueryError)
{
    Model m;
    m.process("P", 1);
    m.finish();
    Registry registry;
    DeadlockExpr deadlock(&registry, *m.system);
    EXPECT_THROW(deadlock.evaluate(globalEvaluationContext), QueryError);
    EXPECT_THROW(deadlock.normalise(), Bug);
}

TEST(Deadlock, RegistryWithoutCopyFilterIsABug)
{
    Registry registry;
    registry.withCopy = false;
    // The missing element has to be noticed on construction, before anything is evaluated.
    EXPECT_THROW(DeadlockHelper helper(&registry), Bug);
}

}  // namespace
