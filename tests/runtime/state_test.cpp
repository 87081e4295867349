/*
 * Checks discrete and concrete states and the evaluation contexts that read or write them.
 * Constraints are applied to clock valuations directly, where a near miss may be snapped onto its
 * bound, or turned into a window of delays by a context that also knows the clock rates. The
 * urgency tests set edges and channel masks on locations and ask the state whether an enabled pair
 * or broadcast exists. States are sized from their system when constructed, so clocks added later
 * reach an existing state through assignment or resizeToSystem.
 */
#include "fixture.h"

#include "runtime/concrete_state.h"
#include "runtime/errors.h"
#include "runtime/evaluation_context.h"
#include "runtime/modest_context.h"
#include "runtime/transition.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using velmor::test::PrintTo;

// Three clocks: reference 0, x = 1, y = 2.
std::shared_ptr<System> clockSystem()
{
    auto s = fixture::makeSystem();
    s->addClockVariable("t(0)", false, false, 0);
    s->addClockVariable("x", false, false, 0);
    s->addClockVariable("y", false, false, 0);
    return s;
}

// Raw bounds hold twice the constant, with the low bit set when the bound itself is allowed: le(3)
// is 7, lt(3) is 6 and le(-3) is -5.
constexpr int32_t le(int32_t c) { return (c << 1) | 1; }
constexpr int32_t lt(int32_t c) { return c << 1; }

// One constraint on clock i minus clock j. The last field is the value x must have after the
// check, because a check can move it.
struct SnapRow {
    const char* name;
    uint32_t i, j;
    int32_t raw;
    double x, y;
    bool holds;
    double xAfter;
};

class ConcreteSnapping : public ::testing::TestWithParam<SnapRow> {};

TEST_P(ConcreteSnapping, ToleranceRule)
{
    const SnapRow& r = GetParam();
    auto s = clockSystem();
    ConcreteState st(s.get());
    (*st.valuation())[1] = r.x;
    (*st.valuation())[2] = r.y;
    // The call is more than a query: when a non-strict bound is missed by rounding it writes the
    // snapped value back into the valuation, which the lines below read.
    EXPECT_EQ(st.satisfies(r.i, r.j, r.raw), r.holds) << r.name;
    // NaN is unequal to itself, so an equality check could not confirm that the value was left
    // alone.
    if (std::isnan(r.xAfter))
        EXPECT_TRUE(std::isnan(st.getValuation()[1]));
    else
        EXPECT_EQ(st.getValuation()[1], r.xAfter) << r.name;
}

const double nan = std::numeric_limits<double>::quiet_NaN();

// An excess of 1e-9 is snapped, one of 1e-5 is not. For a difference it is clock i that moves:
// with y at 4 and x - y <= 1, x goes from 5.000000001 to 5. Strict bounds do not snap, since
// landing on the bound would still violate them.
INSTANTIATE_TEST_SUITE_P(
    Rows, ConcreteSnapping,
    ::testing::Values(SnapRow{"snaps", 1, 0, le(3), 3.000000001, 0, true, 3.0},
                      SnapRow{"too far", 1, 0, le(3), 3.00001, 0, false, 3.00001},
                      SnapRow{"lower bound snaps", 0, 1, le(-3), 2.9999999999, 0, true, 3.0},
                      SnapRow{"lower bound too far", 0, 1, le(-3), 2.99999, 0, false, 2.99999},
                      SnapRow{"lower bound a unit in the last place below", 0, 1, le(-1), 0.9999999999999999, 0, true,
                              1.0},
                      SnapRow{"strict lower bound never snaps", 0, 1, lt(-3), 2.9999999999, 0, false, 2.9999999999},
                      SnapRow{"strict fails on bound", 1, 0, lt(3), 3.0, 0, false, 3.0},
                      SnapRow{"on bound", 1, 0, le(3), 3.0, 0, true, 3.0},
                      SnapRow{"difference snaps", 1, 2, le(1), 5.000000001, 4, true, 5.0},
                      SnapRow{"NaN fails", 1, 0, le(3), nan, 0, false, nan},
                      SnapRow{"NaN difference fails", 1, 2, le(3), 1, nan, false, 1.0}),
    velmor::test::RowName{});

TEST(ConcreteState, ConstrainAllKeepsEarlierSnaps)
{
    auto s = clockSystem();
    ConcreteState st(s.get());
    (*st.valuation())[1] = 3.000000001;
    // The first constraint, x <= 3, snaps x to 3. The second, x >= 4, then fails the whole call,
    // but the snap is not undone. An empty list holds.
    const dbm::clock_constraint_t c[] = {{1, 0, le(3)}, {0, 1, le(-4)}};
    EXPECT_FALSE(st.constrainAll(c, 2));
    EXPECT_EQ(st.getValuation()[1], 3.0);
    EXPECT_TRUE(st.constrainAll(c, 0));
}

TEST(ConcreteState, CopyAndAssignNeverWritePast)
{
    auto s = clockSystem();
    // This state is sized for three clocks before the fourth is added, so the assignment below has
    // to enlarge it. Copying four values into the old storage would write past its end.
    ConcreteState small(s.get());
    s->addClockVariable("d", true, false, 0);  // a dynamic instance's clock
    ConcreteState big(s.get());
    (*big.valuation())[3] = 7.0;
    EXPECT_EQ(big.getSize(), 4u);
    EXPECT_EQ(small.getSize(), 3u);
    small = big;  // destination grows
    EXPECT_EQ(small.getSize(), 4u);
    EXPECT_EQ(small.getValuation()[3], 7.0);
    ConcreteState copy(big);
    EXPECT_TRUE(copy.equals(big));
    // The assignment already brought the state to the system's size, so resizing again keeps four
    // entries.
    small.resizeToSystem();
    EXPECT_EQ(small.getSize(), 4u);
}

TEST(ConcreteState, ResizeToSystemKeepsValues)
{
    auto s = clockSystem();
    ConcreteState st(s.get());
    (*st.valuation())[2] = 1.5;
    s->addClockVariable("d", true, false, 0);
    // Growth keeps the existing entries and starts the new clock at 0, so x and y are not reset by
    // a process instance appearing.
    st.resizeToSystem();
    EXPECT_EQ(st.getSize(), 4u);
    EXPECT_EQ(st.getDynamicClockCount(), 1u);
    EXPECT_EQ(st.getValuation()[2], 1.5);
    EXPECT_EQ(st.getValuation()[3], 0.0);
}

TEST(ConcreteState, MakeInitialChecksInvariants)
{
    auto s = clockSystem();
    auto p = fixture::addProcess(*s, "P", 1);
    s->addStateVariable("v", 0, 9, 4, false);
    auto st = ConcreteState::makeInitial(s.get());
    EXPECT_EQ(st->ints[0], 4);
    EXPECT_EQ(st->getLocation(0), p->locations[0]);

    // An invariant that is false at the start.
    auto bad = makeConstant(0);
    const ZOLT::position_t pos{10, 20};
    // The operand is 1, so the negation evaluates to 0 and the initial location's invariant is
    // false. The exception must carry the position set on that invariant.
    auto inv = std::make_shared<NotExpression>(makeConstant(1));
    inv->setPosition(pos);
    p->locations[0]->setInvariant(inv, {});
    try {
        ConcreteState::makeInitial(s.get());
        FAIL();
    } catch (const InitialStateUndefinedException& e) {
        EXPECT_STREQ(e.what(), "Invalid invariant for this state");
        EXPECT_EQ(e.getPosition(), pos);
    }
}

TEST(ConcreteState, PrintWithoutClocks)
{
    auto s = fixture::makeSystem();
    ConcreteState st(s.get());
    std::ostringstream out;
    st.print(out);
    EXPECT_EQ(out.str(), "( ) \n");
}

// Unlike SnapRow the bound is a plain double with its strictness in a separate flag. The last two
// fields are the ends of the delay window after one constraint is applied to a fresh context.
struct WindowRow {
    const char* name;
    uint32_t i, j;
    bool strict;
    double bound;
    double rateX, rateY;
    double x, y;
    bool result;
    double minDelay, maxDelay;
};

class DelayWindow : public ::testing::TestWithParam<WindowRow> {};

TEST_P(DelayWindow, Narrows)
{
    const WindowRow& r = GetParam();
    auto s = clockSystem();
    ConcreteState st(s.get());
    (*st.valuation())[1] = r.x;
    (*st.valuation())[2] = r.y;
    // The reference clock gets rate 0, so bounds against it depend on the rate of x alone.
    std::vector<double> rates{0.0, r.rateX, r.rateY};
    DelayEvalContext ctx(&st, rates);
    // The returned flag and the window are separate answers: x >= 4 from 1 at rate 2 returns false
    // although delays from 1.5 on remain, so read minDelay and maxDelay to learn which delays are
    // left.
    EXPECT_EQ(ctx.tightenDouble(r.i, r.j, r.strict, r.bound, nullptr), r.result) << r.name;
    EXPECT_DOUBLE_EQ(ctx.minDelay(), r.minDelay) << r.name;
    // The upper end is compared exactly, so the rows whose window stays open need infinity itself,
    // and the two rows that start on or just past an upper bound need exactly 0.
    EXPECT_EQ(ctx.maxDelay(), r.maxDelay) << r.name;
}

const double inf = std::numeric_limits<double>::infinity();

// The ends come from the distance to the bound over the relative rate: x <= 5 from 3 ends at 2,
// and the strict form ends 1e-9 earlier. With x falling from 7, the bound 5 is reached after 2 and
// holds from there on. For x - y <= 2 with rates 2 and 1 the difference grows by 1 per unit, so
// from 1 it lasts for 1. Equal rates freeze the difference, which then holds for all delays or for
// none.
INSTANTIATE_TEST_SUITE_P(
    Rows, DelayWindow,
    ::testing::Values(WindowRow{"x<=5 from 3", 1, 0, false, 5, 1, 1, 3, 0, true, 0, 2},
                      WindowRow{"x<5 from 3", 1, 0, true, 5, 1, 1, 3, 0, true, 0, 2 - 1e-9},
                      WindowRow{"on the bound", 1, 0, false, 5, 1, 1, 5 + 1e-15, 0, true, 0, 0},
                      WindowRow{"falling clock", 1, 0, false, 5, -1, 1, 7, 0, true, 2, inf},
                      WindowRow{"x>=4 at rate 2", 0, 1, false, -4, 2, 1, 1, 0, false, 1.5, inf},
                      // A clock is a sum of delays: the rounding it carries neither
                      // closes a window nor leaves a bound it met unmet.
                      WindowRow{"just past a lower bound", 0, 1, false, -1.5, 1, 1, 1.5000000000000002, 0, true, 0,
                                inf},
                      WindowRow{"just short of a lower bound", 0, 1, false, -1.5, 1, 1, 1.4999999999999998, 0, true,
                                0, inf},
                      WindowRow{"just past an upper bound far out", 1, 0, false, 1000.5, 1, 1, 1000.5000000000002, 0,
                                true, 0, 0},
                      WindowRow{"stopped above", 1, 0, false, 5, 0, 1, 6, 0, false, 0, 0},
                      WindowRow{"stopped below", 1, 0, false, 5, 0, 1, 4, 0, true, 0, inf},
                      WindowRow{"equal rates hold", 1, 2, false, 2, 1, 1, 5, 4, true, 0, inf},
                      WindowRow{"equal rates fail", 1, 2, false, 2, 1, 1, 5, 2, false, 0, 0},
                      WindowRow{"difference grows", 1, 2, false, 2, 2, 1, 1, 0, true, 0, 1},
                      WindowRow{"difference crossed in the past, moving away", 1, 2, false, 2, 2, 1, 5, 0, false, 0,
                                0},
                      WindowRow{"difference crossed in the past, moving back", 1, 2, false, 2, 0, 1, 1, 0, true, 0,
                                inf}),
    velmor::test::RowName{});

TEST(DelayEvalContext, FreshWindow)
{
    auto s = clockSystem();
    ConcreteState st(s.get());
    std::vector<double> rates{0, 1, 1};
    DelayEvalContext ctx(&st, rates);
    EXPECT_EQ(ctx.minDelay(), 0.0);
    EXPECT_EQ(ctx.maxDelay(), inf);
    EXPECT_TRUE(ctx.isUnbounded());
    EXPECT_FALSE(ctx.isEmpty());
    // With x at 0 the bound x <= -100 does not hold, yet the answer is true, so do not use this
    // call to learn whether the current state meets a constraint.
    EXPECT_TRUE(ctx.satisfies(1, 0, le(-100)));
}

TEST(DynamicEvalContext, EndTermFoldsChangeDelay)
{
    auto s = clockSystem();
    ConcreteState st(s.get());
    (*st.valuation())[1] = 3;
    std::vector<double> rates{0, 1, 1};
    DynamicEvalContext ctx(&st, rates);
    ctx.beginTerm();
    // A term that sets no bound folds in as -1, which hasChangeDelay treats as no delay at all.
    ctx.endTerm();  // unbounded term: -1
    EXPECT_FALSE(ctx.hasChangeDelay());
    ctx.beginTerm();
    // The term's window closes at 5 - 3 = 2, and endTerm keeps that as the change delay.
    ctx.tightenDouble(1, 0, false, 5, nullptr);
    ctx.endTerm();
    EXPECT_EQ(ctx.changeDelay(), 2.0);
    ctx.beginTerm();
    ctx.endTerm();
    EXPECT_EQ(ctx.changeDelay(), 2.0);  // -1 never replaces a positive delay
}

TEST(InvCollector, CollectsLargestDelay)
{
    auto s = clockSystem();
    ConcreteState st(s.get());
    protocol::InvCollectorCtx none(&st);
    // With no constraint collected the limit is the largest finite double, not infinity, so a test
    // against infinity would not recognise the unlimited case.
    EXPECT_EQ(none.upper, std::numeric_limits<double>::max());
    EXPECT_TRUE(none.upperStrict);
    (*st.valuation())[1] = 1;
    protocol::InvCollectorCtx ctx(&st);
    const dbm::clock_constraint_t c[] = {{1, 0, le(4)}, {2, 0, lt(3)}};
    EXPECT_TRUE(ctx.constrainAll(c, 2));
    EXPECT_EQ(ctx.upper, 3.0);
    EXPECT_TRUE(ctx.upperStrict);  // x <= 4 from 1 and y < 3 from 0 end together; the strict one wins
}

// ---- Discrete urgency --------------------------------------------------------

class Urgency : public ::testing::Test {
protected:
    // Order matters here: the channels come first because markUrgent sizes its masks by the
    // channel count, and the state comes after the processes because it is sized from the system.
    // Processes p, q and r get indices 0, 1 and 2 and all stand in their first location.
    void SetUp() override
    {
        s = fixture::makeSystem();
        plain = s->addChannel(false, false, "plain");
        urgent = s->addChannel(true, false, "urgent");
        ubroad = s->addChannel(true, true, "ubroad");
        other = s->addChannel(true, false, "other");
        p = fixture::addProcess(*s, "P", 2);
        q = fixture::addProcess(*s, "Q", 2);
        r = fixture::addProcess(*s, "R", 2);
        state = std::make_unique<DiscreteState>(s.get());
        state->setLocation(0, p->locations[0]);
        state->setLocation(1, q->locations[0]);
        state->setLocation(2, r->locations[0]);
    }
    // Adds the edge to the process's current location, so it counts at once. It is marked through
    // markUrgent whatever the channel, including plain; a negative sync makes it a receiver.
    std::shared_ptr<Edge> edge(Process& proc, int32_t sync, bool guard = true)
    {
        auto e = fixture::addEdge(proc, proc.locations[0], makeConstant(guard ? 1 : 0), sync);
        fixture::markUrgent(*s, proc.locations[0], e, sync);
        return e;
    }
    std::shared_ptr<System> s;
    int32_t plain = 0, urgent = 0, ubroad = 0, other = 0;
    std::shared_ptr<Process> p, q, r;
    std::unique_ptr<DiscreteState> state;
};

TEST_F(Urgency, EmptySystem)
{
    auto empty = fixture::makeSystem();
    DiscreteState st(empty.get());
    EXPECT_FALSE(st.isTimeBlocked());
    EXPECT_FALSE(st.hasCommitted());
    EXPECT_FALSE(st.hasEnabledUrgentTransition());
    // With no process there is no invariant to fail, so the answer is true.
    EXPECT_TRUE(st.invariantsTriviallyTrue());
}

TEST_F(Urgency, NoEdgesOnUrgentChannels) { EXPECT_FALSE(state->hasEnabledUrgentTransition()); }

TEST_F(Urgency, BroadcastSendAlone)
{
    // A broadcast does not wait for a receiver, so an enabled send is enough to make the state
    // urgent.
    edge(*p, ubroad);
    EXPECT_TRUE(state->hasEnabledUrgentTransition());
}

TEST_F(Urgency, PairAcrossProcesses)
{
    edge(*p, urgent);
    // The masks of both locations now meet on this channel, yet the receiver's guard is false, so
    // matching masks alone must not decide. The edge added next is the same receiver with a true
    // guard, and the state sees it without being rebuilt.
    edge(*q, -urgent, false);
    EXPECT_FALSE(state->hasEnabledUrgentTransition());  // receiver's guard is false
    edge(*q, -urgent);
    EXPECT_TRUE(state->hasEnabledUrgentTransition());
}

TEST_F(Urgency, PairsNeedOppositeEndsOfOneChannel)
{
    edge(*p, urgent);
    edge(*q, -other);  // the channels meet in no pair of locations
    EXPECT_FALSE(state->hasEnabledUrgentTransition());
    // Now q both sends and receives on other, which does not count within one process, and the
    // receiver in r is disabled by its guard.
    edge(*q, other);  // now they do, but no enabled value pair matches
    edge(*r, -other, false);
    EXPECT_FALSE(state->hasEnabledUrgentTransition());
    edge(*r, -urgent);  // the first and the last process pair up
    EXPECT_TRUE(state->hasEnabledUrgentTransition());
}

TEST_F(Urgency, SameProcessNeverPairs)
{
    edge(*p, urgent);
    // Send and receive meet on the channel and both guards hold, but a process cannot synchronise
    // with itself. The search has to compare processes as well as channels.
    edge(*p, -urgent);
    EXPECT_FALSE(state->hasEnabledUrgentTransition());
}

// Generated locations with urgent sends and receives, some guarded false,
// against the plain pairwise walk: an enabled send and an enabled receive on
// one urgent binary channel in two different processes. With up to 32 urgent
// channels the locations' channel sets are one word each, beyond that two.
struct UrgentPairRow {
    const char* name;
    int32_t channels;
};

class UrgentPairs : public ::testing::TestWithParam<UrgentPairRow> {};

TEST_P(UrgentPairs, MatchThePairwiseWalk)
{
    // The fixed seed makes every run generate the same locations, so a reported round number can
    // be reproduced.
    std::mt19937 rng(23);
    int found = 0;
    for (int round = 0; round < 400; ++round) {
        auto s = fixture::makeSystem();
        std::vector<int32_t> ids;
        for (int32_t c = 0; c < GetParam().channels; ++c)
            ids.push_back(s->addChannel(c % 7 != 3, false, "c" + std::to_string(c)));  // some not urgent
        const int processes = 2 + static_cast<int>(rng() % 5);
        // The test's own record of each edge, from which the expected answer is worked out without
        // the masks.
        struct Made {
            int process;
            int32_t sync;
            bool enabled;
        };
        std::vector<Made> made;
        std::vector<std::shared_ptr<Process>> procs;
        DiscreteState* state = nullptr;
        std::unique_ptr<DiscreteState> holder;
        for (int i = 0; i < processes; ++i) procs.push_back(fixture::addProcess(*s, "P" + std::to_string(i), 1));
        holder = std::make_unique<DiscreteState>(s.get());
        state = holder.get();
        for (int i = 0; i < processes; ++i) {
            state->setLocation(static_cast<size_t>(i), procs[static_cast<size_t>(i)]->locations[0]);
            // Zero to three edges per process. Their channels come from six positions at the
            // start, middle and end of the list: with 20 channels these are 0, 1, 9, 10, 18 and
            // 19, with 40 they are 0, 1, 19, 20, 38 and 39, so the larger case reaches the second
            // mask word.
            for (int k = static_cast<int>(rng() % 4); k > 0; --k) {
                // Few channels in play, so that pairs are neither certain nor rare.
                const int32_t id = ids[(rng() % 3) * ((ids.size() - 2) / 2) + rng() % 2];
                const int32_t sync = rng() % 2 == 0 ? id : -id;
                const bool enabled = rng() % 3 != 0;
                Process& proc = *procs[static_cast<size_t>(i)];
                auto e = fixture::addEdge(proc, proc.locations[0], makeConstant(enabled ? 1 : 0), sync);
                // The urgency check is made here because markUrgent sets the bits without looking
                // at the channel's urgent flag. Marking the others would make non-urgent pairs
                // count.
                if (s->channel(id).urgent) fixture::markUrgent(*s, proc.locations[0], e, sync);
                made.push_back({i, sync, enabled});
            }
        }
        bool pair = false;
        // Compares every ordered pair of edges: a is the sender and b the receiver on the same
        // channel, both enabled and in different processes.
        for (const Made& a : made)
            for (const Made& b : made)
                pair = pair || (a.process != b.process && a.enabled && b.enabled && a.sync > 0 && a.sync == -b.sync &&
                                s->channel(a.sync).urgent);
        ASSERT_EQ(state->hasEnabledUrgentTransition(), pair) << "round " << round;
        found += pair ? 1 : 0;
    }
    // Both answers have to occur often enough among the 400 rounds. If nearly all rounds agreed,
    // an implementation returning a constant would pass almost unnoticed.
    EXPECT_GT(found, 40);
    EXPECT_LT(found, 360);
}

// The mask size is (channels + 31) / 32, which gives one word for 20 channels and two for 40.
INSTANTIATE_TEST_SUITE_P(Generated, UrgentPairs,
                         ::testing::Values(UrgentPairRow{"one_word", 20}, UrgentPairRow{"two_words", 40}),
                         velmor::test::RowNameBy{&UrgentPairRow::name});

TEST_F(Urgency, UrgentTransitions)
{
    auto send = edge(*p, plain);
    auto recv = edge(*q, -plain);
    p->locations[0]->committed = true;
    // The edge list ends with a null pointer. The sender comes first and its source location is
    // committed, which makes the transition urgent although the channel is not.
    Edge* t1[] = {send.get(), recv.get(), nullptr};
    EXPECT_TRUE(state->isUrgentTransition(Transition::intern(t1)));
    Edge* t2[] = {recv.get(), send.get(), nullptr};
    // The receiver's location is committed as well, so the false below shows that this flag is not
    // consulted when a receiver comes first.
    q->locations[0]->committed = true;
    EXPECT_FALSE(state->isUrgentTransition(Transition::intern(t2)));  // a receiver first: channel decides
    EXPECT_TRUE(state->isTimeBlocked());
    EXPECT_TRUE(state->hasCommitted());
}

TEST_F(Urgency, Invariants)
{
    EXPECT_TRUE(state->invariantsTriviallyTrue());
    // A constant 2 is non-zero and so holds, but it is not recognised as trivial the way the
    // fixture's constant 1 is. A false answer here means that the invariants need evaluating, not
    // that one fails.
    p->locations[0]->setInvariant(makeConstant(2), {});
    EXPECT_FALSE(state->invariantsTriviallyTrue());
}

TEST(DiscreteState, EqualityAndHash)
{
    auto s = fixture::makeSystem();
    auto p = fixture::addProcess(*s, "P", 2);
    s->addStateBitVariables("b", 0, {true, false});
    s->addFPVariable("f", false, 0);
    DiscreteState a(s.get());
    DiscreteState b(s.get());
    a.setLocation(0, p->locations[1]);
    b.setLocation(0, p->locations[1]);
    EXPECT_EQ(a.ints.size(), 1u);  // one sizing rule: two bits share a slot
    EXPECT_TRUE(a.equals(b));
    EXPECT_EQ(a.hash(), b.hash());
    // Both states hold the same NaN, yet they are unequal because doubles are compared by value. A
    // state containing NaN is therefore not found again by an equality lookup.
    a.doubles[0] = b.doubles[0] = std::nan("");
    EXPECT_FALSE(a.equals(b));
    // Puts the doubles back to equal values so that the location is the one difference left.
    a.doubles[0] = b.doubles[0] = 0.0;
    b.setLocation(0, p->locations[0]);
    EXPECT_FALSE(a.equals(b));
}

TEST(ModestContext, BuffersIntegerWrites)
{
    auto s = clockSystem();
    auto v = s->addStateVariable("v", 0, 9, 0, false);
    ConcreteState st(s.get());
    ConcreteEvalContext base(&st);
    std::vector<int32_t> buffer(1);
    // The context works on the caller's buffer through a raw pointer, so the buffer must outlive
    // it and have room for the count passed, one integer here.
    ModestContext ctx(base, buffer.data(), 1);
    v->setValue(ctx, 0, 5, nullptr);
    // Reads through the same context see the pending 5, while the state beneath still holds 0
    // until commit.
    EXPECT_EQ(v->getValue(ctx, 0, nullptr), 5);
    EXPECT_EQ(st.ints[0], 0);
    // Clock writes are not buffered: the state shows 3 before commit, so dropping the context
    // would discard the integers but not this.
    ctx.setClock(1, 3, nullptr);
    EXPECT_EQ(st.getValuation()[1], 3.0);
    ctx.commit();
    EXPECT_EQ(st.ints[0], 5);
}

}  // namespace
