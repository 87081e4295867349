/*
 * Checks which transitions a state offers and over which delays, the delays being lists of closed
 * windows. The list arithmetic is tested alone first, since the expected values of the model tests
 * are written in the same terms. The model tests add their processes, edges and invariants, call
 * finish, take a start state, and mostly pass it to windowsOf, which builds a generator and
 * returns the listing. Errors found while listing come out of that call as exceptions.
 */
#include "concrete/concrete_errors.h"
#include "concrete/successor_windows.h"
#include "concrete/time_windows.h"
#include "concrete_model.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace concrete_fixture;

namespace {

using velmor::test::PrintTo;

constexpr double inf = std::numeric_limits<double>::infinity();

// Windows are closed at both ends, so a range that stops short of x has to end at the neighbouring
// double.
double below(double x) { return std::nexttoward(x, -inf); }
double above(double x) { return std::nexttoward(x, inf); }

// The result keeps a pointer to s, which SenderAndReceiver compares with the address of its state,
// so s has to outlive it.
SuccessorWindows windowsOf(Model& m, ConcreteState& s, double horizon = inf)
{
    static VerificationOptions options;
    TraceGenerator g(*m.system, options);
    return successorWindows(*m.system, g, s, horizon);
}

}  // namespace

TEST(WindowLists, AddMergesTouchingAndSubtractLeavesNeighbours)
{
    WindowList l;
    addWindow(l, {5, 6});
    addWindow(l, {1, 2});
    // No double lies between 2 and above(2), so [1, 2] and this window leave no gap and become [1,
    // 3].
    addWindow(l, {above(2), 3});  // touches [1, 2]
    addWindow(l, {8, 9});
    EXPECT_EQ(l, (WindowList{{1, 3}, {5, 6}, {8, 9}}));
    // Overlaps [1, 3] and [8, 9] and swallows [5, 6], so one insertion has to merge three entries.
    addWindow(l, {2.5, 8.5});
    EXPECT_EQ(l, (WindowList{{1, 9}}));

    EXPECT_EQ(subtractWindows({{0, 10}}, {{3, 5}}), (WindowList{{0, below(3)}, {above(5), 10}}));
    EXPECT_EQ(subtractWindows({{0, 10}}, {{3, inf}}), (WindowList{{0, below(3)}}));
    // Removing a single point from itself has to leave an empty list, not a window whose start
    // lies after its finish.
    EXPECT_EQ(subtractWindows({{3, 3}}, {{3, 3}}), WindowList{});

    WindowList cut{{0, 1}, {2, 4}, {6, 9}};
    // [0, 1] lies wholly before 3 and is dropped; the other two are clipped to [3, 4] and [6, 7].
    cutWindows(cut, 3, 7);
    EXPECT_EQ(cut, (WindowList{{3, 4}, {6, 7}}));

    WindowList both;
    // Windows that share just an end point still meet: [0, 2] and [2, 5] give the point window [2,
    // 2].
    intersectWindows({{0, 2}, {4, 6}}, {{2, 5}}, both);
    EXPECT_EQ(both, (WindowList{{2, 2}, {4, 5}}));
}

namespace {

/// A guard on clock x1: lo <= x1 <= hi, either side left out when negative.
struct Guard {
    int32_t lo = -1;
    int32_t hi = -1;

    // The two-sided case has to be tested first, or {2, 6} would lose its lower bound. With
    // neither side set this falls through to x1 >= -1, which holds for a clock that is not
    // negative.
    std::shared_ptr<Expression> make() const
    {
        if (lo >= 0 && hi >= 0) return between(2, lo, hi);
        if (hi >= 0) return le(2, hi);
        return ge(2, lo);
    }
};

/// A sender S and a receiver R on one channel, each with one guarded edge.
struct PairRow {
    const char* name;
    bool broadcast;
    Guard sender, receiver;
    bool receiverMovesAlone;  // R also has an unguarded edge of its own
    // Compared as a whole vector, so the order in which transitions are listed counts too.
    std::vector<std::pair<std::string, WindowList>> expected;  // transition name and its windows
};

class SenderAndReceiver : public ::testing::TestWithParam<PairRow> {};

}  // namespace

TEST_P(SenderAndReceiver, ListTheirTransitionsWithTheirWindows)
{
    const PairRow& row = GetParam();
    Model m(2);
    const int c = m.channel("c", row.broadcast);
    Process& s = m.process("S", 2);
    Process& r = m.process("R", 2);
    m.edge(s, 0, 1, c, nullptr, row.sender.make());
    // The sign of the channel number tells the sides apart: c sends, -c receives.
    m.edge(r, 0, 1, -c, nullptr, row.receiver.make());
    if (row.receiverMovesAlone) m.edge(r, 0, 1);
    m.finish();
    ConcreteState st = start(m);
    const SuccessorWindows w = windowsOf(m, st);
    std::vector<std::pair<std::string, WindowList>> listed;
    for (const auto& t : w.transitions) listed.emplace_back(model::name(t.transition), t.windows);
    EXPECT_EQ(listed, row.expected);
    EXPECT_EQ(w.maxDelay, inf);
    EXPECT_EQ(w.state, &st);
}

// In the handshake row, [2, inf] and [0, 4] meet in [2, 4]. In the second row the sender may go in
// [0, 10] and the receiver in [3, 5], so the joint transition gets [3, 5] and the sender alone the
// rest, without a shared delay. In the third row [0, 2] and [3, 5] do not meet, so the joint
// transition is not listed at all.
INSTANTIATE_TEST_SUITE_P(
    Rows, SenderAndReceiver,
    ::testing::Values(
        // A handshake takes the delays both guards allow.
        PairRow{"HandshakeTakesTheCommonDelays", false, {2, 6}, {-1, 4}, true,
                {{"R.0>1", {{0, inf}}}, {"S.0>1+R.0>1", {{2, 4}}}}},
        // A broadcast sender goes with its receiver where the receiver may, alone elsewhere.
        PairRow{"BroadcastSplitsTheSenderAroundItsReceivers", true, {-1, 10}, {3, 5}, false,
                {{"S.0>1+R.0>1", {{3, 5}}}, {"S.0>1", {{0, below(3)}, {above(5), 10}}}}},
        PairRow{"ReceiversOutsideTheSenderWindowsLeaveTheSenderAlone", true, {-1, 2}, {3, 5}, false,
                {{"S.0>1", {{0, 2}}}}}),
    velmor::test::RowName{});

TEST(SuccessorWindowsTest, TwoReceiversOfOneProcessInABroadcastFail)
{
    Model m(2);
    const int b = m.channel("b", true);
    Process& s = m.process("S", 2);
    Process& r = m.process("R", 2);
    m.edge(s, 0, 1, b);
    m.edge(r, 0, 1, -b);
    // Both edges of R are unguarded and listen on b, so one broadcast could move R in two ways,
    // and the listing throws instead of choosing.
    m.edge(r, 0, 0, -b);
    m.finish();
    ConcreteState st = start(m);
    try {
        windowsOf(m, st);
        FAIL();
    } catch (const NonDeterministicInputs& e) {
        EXPECT_STREQ(e.what(), "$Non_deterministic_input_is_not_supported_by_SMC");
    }
}

// S can synchronise from x1 = 2 on, and the urgent channel lets no time pass beyond that instant.
// O.0>1 is cut from [0, 7] to [0, 2], O.0>2 starts at 3 and disappears, and the synchronisation
// itself keeps the single point 2.
TEST(SuccessorWindowsTest, UrgentSynchronisationClipsEveryWindow)
{
    Model m(2);
    const int u = m.channel("u", false, true);
    Process& s = m.process("S", 2);
    Process& r = m.process("R", 2);
    Process& o = m.process("O", 3);
    m.edge(s, 0, 1, u, nullptr, ge(2, 2));
    m.edge(r, 0, 1, -u);
    m.edge(o, 0, 1, 0, nullptr, le(2, 7));
    m.edge(o, 0, 2, 0, nullptr, ge(2, 3));
    m.finish();
    ConcreteState st = start(m);
    const SuccessorWindows w = windowsOf(m, st);
    ASSERT_EQ(w.transitions.size(), 2u);
    EXPECT_EQ(model::name(w.transitions[0].transition), "O.0>1");
    EXPECT_EQ(w.transitions[0].windows, (WindowList{{0, 2}}));
    EXPECT_EQ(model::name(w.transitions[1].transition), "S.0>1+R.0>1");
    EXPECT_EQ(w.transitions[1].windows, (WindowList{{2, 2}}));
    EXPECT_EQ(w.maxDelay, 2.0);
}

TEST(SuccessorWindowsTest, CommittedLocationsRestrictWhatIsListed)
{
    Model m(2);
    const int c = m.channel("c");
    Process& s = m.process("S", 2);
    // R is added before Q and so is the first receiver met; the empty listing below depends on
    // this order.
    Process& r1 = m.process("R", 2);
    Process& r2 = m.process("Q", 2, "c");
    Process& i = m.process("I", 2);
    m.edge(s, 0, 1, c);
    m.edge(r1, 0, 1, -c);
    m.edge(r2, 0, 1, -c);
    m.edge(i, 0, 1);
    m.finish();
    ConcreteState st = start(m);
    // The pairing stops at the first receiver, from a non-committed location.
    SuccessorWindows w = windowsOf(m, st);
    EXPECT_TRUE(w.transitions.empty());
    EXPECT_EQ(w.maxDelay, 0.0);

    Model n(2);
    const int d = n.channel("d");
    Process& s2 = n.process("S", 2);
    Process& q = n.process("Q", 2, "c");
    Process& j = n.process("I", 2);
    n.edge(s2, 0, 1, d);
    n.edge(q, 0, 1, -d);
    n.edge(j, 0, 1);
    n.finish();
    ConcreteState nt = start(n);
    w = windowsOf(n, nt);
    ASSERT_EQ(w.transitions.size(), 1u);
    EXPECT_EQ(model::name(w.transitions[0].transition), "S.0>1+Q.0>1");
}

TEST(SuccessorWindowsTest, TargetInvariantAfterTheUpdateBoundsTheWindow)
{
    Model m(3);
    Process& p = m.process("P", 2);
    // Into a location with x2 <= 4, x1 being reset: the edge is takeable while x2 <= 4.
    m.edge(p, 0, 1, 0, nullptr, ge(2, 1), model::reset(3));
    // The guard and this invariant both read clock 2 while the edge resets clock 3, so the reset
    // does not lift the bound of 4, and the window is [1, 4].
    m.invariant(p, 1, le(2, 4));
    m.finish();
    ConcreteState st = start(m);
    const SuccessorWindows w = windowsOf(m, st);
    ASSERT_EQ(w.transitions.size(), 1u);
    EXPECT_EQ(w.transitions[0].windows, (WindowList{{1, 4}}));
}

TEST(SuccessorWindowsTest, SenderOnAChannelOutsideTheTableIsAPositionedError)
{
    Model m(1);
    m.channel("c");
    Process& s = m.process("S", 2);
    Process& r = m.process("R", 2);
    Edge& e = m.edge(s, 0, 1, 1);
    m.edge(r, 0, 1, -1);
    m.finish();
    // Replaced after finish, so the model is set up with a valid channel and the bad number 9
    // appears when the listing evaluates the expression. The error has to carry the position set
    // on this expression.
    e.syncExpression = model::lambda([](EvaluationContext&) { return 9; });
    e.syncExpression->setPosition({10, 12});
    ConcreteState st = start(m);
    try {
        windowsOf(m, st);
        FAIL();
    } catch (const CannotEvaluateExpression& err) {
        EXPECT_EQ(err.getPosition(), (ZOLT::position_t{10, 12}));
    }
}

TEST(SuccessorWindowsTest, GanttRowsListEveryHoldingEntry)
{
    Model m(1);
    m.process("P", 1);
    m.finish();
    GanttChart row{"g", 4, {}};
    // An entry is a condition followed by a value. The conditions are 1, 0 and 1, so 7 and 9 are
    // returned in that order and 8 is skipped.
    row.entries.push_back({makeConstant(1), makeConstant(7)});
    row.entries.push_back({makeConstant(0), makeConstant(8)});
    row.entries.push_back({makeConstant(1), makeConstant(9)});
    m.system->ganttCharts.push_back(row);
    ConcreteState st = start(m);
    const std::vector<GanttEntry> g = ganttEntries(st);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].row, 4);
    EXPECT_EQ(g[0].value, 7);
    EXPECT_EQ(g[1].value, 9);
}
