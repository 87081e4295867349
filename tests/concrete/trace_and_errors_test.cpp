/*
 * Checks how a trace gathers delays into steps, how a criterion decides whether to search on and
 * which trace is better, and what the run errors say and derive from. Delays are added first and
 * become part of a step when the step is recorded. The error tests build their expected text from
 * the state's own printout, so they do not depend on its layout.
 */
#include "concrete/concrete_errors.h"
#include "concrete/concrete_trace.h"
#include "concrete_model.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace concrete_fixture;

namespace {

std::string text(const ConcreteState& s)
{
    std::ostringstream out;
    s.print(out);
    return out.str();
}

}  // namespace

TEST(ConcreteTraceTest, PendingAndTotalSemantics)
{
    Model m(1);
    Process& p = m.process("P", 2);
    m.edge(p, 0, 1);
    m.finish();
    ConcreteState s = start(m);
    Edge* edges[2] = {p.outgoing[0][0].get(), nullptr};

    ConcreteTrace t(s);
    t.addDelay(1.5);
    // With no transition set, recordState closes no step and the 1.5 stays in the total; the
    // recordStep that follows turns it into a step with an empty transition.
    t.recordState(s);
    EXPECT_EQ(t.size(), 0u);
    EXPECT_EQ(t.total, 1.5);
    t.recordStep(s);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t.steps[0].delay, 1.5);
    EXPECT_EQ(t.steps[0].transition[0], nullptr);

    ConcreteTrace u(s);
    u.addDelay(1);
    u.setTransition(edges, s);
    u.addDelay(2);
    // With a transition set, recordState does close the step. Delays from before and after
    // setTransition add up to 1 + 2 = 3, and the total starts again from 0.
    u.recordState(s);
    ASSERT_EQ(u.size(), 1u);
    EXPECT_EQ(u.steps[0].delay, 3.0);
    EXPECT_EQ(u.steps[0].transition[0], edges[0]);
    EXPECT_EQ(u.total, 0.0);
    EXPECT_FALSE(u.pending);
    // Nothing is pending and the total is 0, so no empty step is added.
    u.recordStep(s);
    EXPECT_EQ(u.size(), 1u);
}

TEST(ConcreteTraceTest, CriterionKeepsTheFirstOrTheBest)
{
    Model m(1);
    m.process("P", 1);
    m.finish();
    ConcreteState s = start(m);
    ConcreteTrace a(s), b(s);
    a.addDelay(1);
    a.recordStep(s);
    b.addDelay(2);
    b.recordStep(s);
    TraceCriterion none{TraceKind::none, nullptr};
    EXPECT_FALSE(none.keepSearching());
    TraceCriterion first{TraceKind::some, nullptr};
    EXPECT_TRUE(first.keepSearching());
    first.kept = &a;
    EXPECT_FALSE(first.keepSearching());
    TraceCriterion best{TraceKind::optimal, &a};
    EXPECT_TRUE(best.keepSearching());
    // Both traces have one step, and a tie does not count as shorter.
    EXPECT_FALSE(best.isShorter(b));
    ConcreteState later = s;
    setClock(later, 1, 5);
    b.steps[0].state = later;
    // Clock 1 ends at 5 in b and at 0 in the kept a, so b is not earlier; with b kept, a is.
    EXPECT_FALSE(best.endsEarlier(1, b));
    best.kept = &b;
    EXPECT_TRUE(best.endsEarlier(1, a));
}

TEST(ConcreteErrors, MessagesAndClasses)
{
    Model m(1);
    m.process("P", 2);
    m.finish();
    ConcreteState s = start(m);
    const std::string state = text(s);
    // Index -1 leaves out the "in" line, while 0 names the location of process P.
    EXPECT_EQ(timeLockMessage(*m.system, s, -1), "Time-lock error:\nState:\n" + state);
    EXPECT_EQ(timeLockMessage(*m.system, s, 0), "Time-lock error:\nin P.L0\nState:\n" + state);
    EXPECT_EQ(zenoMessage(s, 100000, 0),
              "Probably Zeno behavior (infinitely many discrete transitions in finite amount of time):\n"
              "Executed more than 100000 discrete transition while delaying only 0 time units.\n"
              "State: " +
                  state + "\n");
    // Catching by the base class is the check itself: an exception of another class would escape
    // and fail the test.
    try {
        throw ZenoError(s, 100000, 0.5);
    } catch (const InvalidStateReachedError&) {
    }
    try {
        throw TimeLockError(*m.system, s, -1);
    } catch (const InvalidStateReachedError&) {
    }
    try {
        throw NoTransitionAvailableException(concrete_messages::horizonText);
    } catch (const std::logic_error& e) {
        EXPECT_EQ(std::string(e.what()).size(), 222u);
    }
    const ViolatedInvariantError v({1, 2}, {}, -1);
    EXPECT_STREQ(v.what(), "Reached state with invalid invariant");
    EXPECT_EQ(v.getCode(), -1);
}
