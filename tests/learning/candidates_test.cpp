/*
 * Checks which actions learning may choose from in a given state. Cases build a small model,
 * finish it, wrap it in a QSimple strategy and compare the candidate list, turned into text by
 * names(), with the expected string, where an edge reads like "P.0>1" and waiting reads "wait".
 * Tables cover concrete states without a base strategy, and single tests at the end cover a base
 * strategy and symbolic states. Edges and invariants go in before finish(), because the strategy
 * and the start state are made from the finished model.
 */
#include "learning_fixture.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <limits>

using namespace learning_fixture;
using learning::CandidateList;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
using velmor::test::PrintTo;

/// A model with processes P (and Q) over clock x1 (index 2), at x1 = `x`.
struct Scene {
    Model m{2};
    double x = 0;
};

struct CandidateRow {
    const char* name;
    // A plain function pointer, so the lambdas in the rows cannot capture anything; all they
    // produce goes into the Scene, including the clock value to test at.
    void (*build)(Scene&);
    // The expected names in list order, separated by blanks; an empty string means that neither an
    // edge nor waiting is on offer.
    const char* candidates;
    double horizon;
};

class ConcreteCandidates : public ::testing::TestWithParam<CandidateRow> {};

TEST_P(ConcreteCandidates, EdgesAndWaitingAreEnumerated)
{
    Scene s;
    GetParam().build(s);
    s.m.finish();
    // The null second argument means no base strategy, so the candidates follow from the model
    // alone.
    QSimple strategy(s.m.system.get(), nullptr, false);
    ConcreteState state = start(s.m);
    // Comes after build(), since a row may change s.x there; rows that leave it alone are tested
    // at 0.
    setClock(state, 2, s.x);
    CandidateList list;
    learning::candidateActions(strategy, state, list);
    EXPECT_EQ(names(list), GetParam().candidates);
    // Exact comparison is fine here because the rows expect only 0 or infinity.
    EXPECT_EQ(list.horizon, GetParam().horizon);
}

// The horizon is infinite just in the rows where a controllable edge is enabled and stays so
// without bound, and there waiting is missing from the list. With only waiting, with nothing, or
// with a committed process, the expected horizon is 0.
const CandidateRow concreteRows[] = {
    {"waiting alone", [](Scene& s) { s.m.process("P", 1); }, "wait", 0},
    {"an enabled edge",
     [](Scene& s) {
         Process& p = s.m.process("P", 2);
         controllable(s.m.edge(p, 0, 1, 0, nullptr, ge(2, 0)));
     },
     "P.0>1", inf},
    {"a clock guard that fails leaves waiting",
     [](Scene& s) {
         Process& p = s.m.process("P", 2);
         // The guard asks for a clock value of at least 5 while the clock is at 0, so the edge
         // drops out and waiting is all that remains.
         controllable(s.m.edge(p, 0, 1, 0, nullptr, ge(2, 5)));
     },
     "wait", 0},
    {"an integer guard that fails leaves waiting",
     [](Scene& s) {
         Process& p = s.m.process("P", 2);
         controllable(s.m.edge(p, 0, 1, 0, makeConstant(0)));
     },
     "wait", 0},
    {"uncontrollable edges are never candidates",
     [](Scene& s) {
         Process& p = s.m.process("P", 2);
         s.m.edge(p, 0, 1);
     },
     "wait", 0},
    {"only committed processes move while one is committed",
     [](Scene& s) {
         Process& p = s.m.process("P", 2, "c");
         Process& q = s.m.process("Q", 2);
         controllable(s.m.edge(p, 0, 1));
         controllable(s.m.edge(q, 0, 1));
     },
     "P.0>1", 0},
    {"a receiving edge is skipped",
     [](Scene& s) {
         const int c = s.m.channel("c");
         Process& p = s.m.process("P", 2);
         // A negative channel number makes this the receiving side; the urgent row below passes
         // the number unnegated.
         controllable(s.m.edge(p, 0, 1, -c));
     },
     "wait", 0},
    {"an urgent channel removes waiting even when its guard fails",
     [](Scene& s) {
         const int c = s.m.channel("u", false, true);
         Process& p = s.m.process("P", 2);
         // The guard fails at 0, so the edge is no candidate, yet its urgent channel still takes
         // waiting away and the list ends up empty.
         controllable(s.m.edge(p, 0, 1, c, nullptr, ge(2, 5)));
     },
     "", 0},
    {"an urgent location forbids waiting", [](Scene& s) { s.m.process("P", 1, "", "u"); }, "", 0},
    {"waiting while the invariant still holds",
     [](Scene& s) {
         Process& p = s.m.process("P", 1);
         s.m.invariant(p, 0, le(2, 5));
         s.x = 2;
     },
     "wait", 0},
    {"no waiting at the invariant's bound",
     [](Scene& s) {
         Process& p = s.m.process("P", 1);
         s.m.invariant(p, 0, le(2, 5));
         // At 5 under an invariant of at most 5 no time can pass, so waiting is not offered; at 2,
         // in the row before, it is.
         s.x = 5;
     },
     "", 0},
    {"an uncontrollable edge does not bring waiting back beside an unbounded edge",
     [](Scene& s) {
         Process& p = s.m.process("P", 2);
         Process& q = s.m.process("Q", 2);
         s.m.invariant(p, 0, le(2, 5));
         controllable(s.m.edge(p, 0, 1));
         s.m.edge(q, 0, 1);
         // P's invariant leaves only 5 - 2 = 3 time units, but the expected horizon is still
         // infinite because P's edge has no guard to end it.
         s.x = 2;
     },
     "P.0>1", inf},
};
INSTANTIATE_TEST_SUITE_P(Rows, ConcreteCandidates, ::testing::ValuesIn(concreteRows), velmor::test::RowName{});

// Without a base strategy, waiting under invariants that are not trivially
// true is permitted while they hold, up to the latest time they allow at the
// current locations' clock rates.
struct WaitRow {
    const char* name;
    int32_t rate;
    double x;
    bool permitted;
    // A delay counted from the current state, not a clock value; it is compared only in rows where
    // waiting is permitted.
    double latest;
};

class WaitingUnderInvariants : public ::testing::TestWithParam<WaitRow> {};

TEST_P(WaitingUnderInvariants, WaitingIsPermittedUpToTheInvariantsBound)
{
    const WaitRow& row = GetParam();
    Model m(2);
    Process& p = m.process("P", 1);
    m.invariant(p, 0, le(2, 5));
    // The rate is added only when it differs from 1, so the other rows also cover a location
    // without any rate expression.
    if (row.rate != 1) p.locations[0]->addRate(makeConstant(2), makeConstant(row.rate));
    m.finish();
    QSimple strategy(m.system.get(), nullptr, false);
    ConcreteState state = start(m);
    setClock(state, 2, row.x);
    // Both are read and narrowed by the call, so they start as the widest range, 0 to infinity.
    double earliest = 0, latest = inf;
    // The null edge asks about waiting.
    EXPECT_EQ(learning::isPermitted(strategy, state, nullptr, earliest, latest), row.permitted);
    if (row.permitted) {
        EXPECT_DOUBLE_EQ(latest, row.latest);
    }
    EXPECT_EQ(earliest, 0);
}

// The latest delay is the distance to the bound divided by the rate: (5 - 2) / 1 = 3 and (5 - 2) /
// 2 = 1.5. At the bound waiting is still permitted with delay 0, although the candidate list above
// leaves it out there; at 6 the invariant is already broken and the answer is no.
const WaitRow waitRows[] = {
    {"rate 1", 1, 2, true, 3},
    {"rate 2", 2, 2, true, 1.5},
    {"at the bound", 1, 5, true, 0},
    {"past the bound", 1, 6, false, 0},
};
INSTANTIATE_TEST_SUITE_P(Rows, WaitingUnderInvariants, ::testing::ValuesIn(waitRows), velmor::test::RowName{});

TEST(BaseStrategy, AnEdgeForLaterIsNoCandidateAndItsChannelIsNotLookedAt)
{
    Model m(2);
    const int c = m.channel("u", false, true);
    Process& p = m.process("P", 2);
    controllable(m.edge(p, 0, 1, c));
    m.finish();
    auto base = std::make_shared<FixedBase>();
    // The base permits the edge only from 2 time units on, so it cannot be taken now. If its
    // urgent channel were still considered, waiting would vanish too, as in the urgent row above;
    // "wait" in the result shows that it is not.
    base->edgeEarliest = 2;
    QSimple strategy(m.system.get(), base, false);
    CandidateList list;
    learning::candidateActions(strategy, start(m), list);
    EXPECT_EQ(names(list), "wait");
    EXPECT_EQ(base->asked, 2);
}

TEST(BaseStrategy, OnceTheBaseGoalIsReachedEveryEdgeIsPermittedWithoutAsking)
{
    Model m(2);
    Process& p = m.process("P", 2);
    // The guard fails at the start, where the clock is 0, yet the edge is expected below: after
    // the base goal is reached, permission no longer depends on it.
    controllable(m.edge(p, 0, 1, 0, nullptr, ge(2, 5)));
    m.finish();
    auto base = std::make_shared<FixedBase>();
    base->goal = true;
    QSimple strategy(m.system.get(), base, false);
    CandidateList list;
    learning::candidateActions(strategy, start(m), list);
    EXPECT_EQ(names(list), "P.0>1");
    EXPECT_EQ(base->asked, 0);
    // Computing the candidates sets this flag on the strategy, where it stays until reset().
    EXPECT_TRUE(strategy.baseGoalReached);
    strategy.reset();
    EXPECT_FALSE(strategy.baseGoalReached);
}

TEST(BaseStrategy, SymbolicUseIsRefused)
{
    Model m(2);
    m.process("P", 1);
    m.finish();
    QSimple strategy(m.system.get(), std::make_shared<FixedBase>(), false);
    SymbolicState* state = m.initial();
    CandidateList list;
    try {
        learning::symbolicCandidateActions(strategy, *state, list);
        // Reached only if nothing was thrown; an exception of another type than Bug would also
        // fail the test.
        FAIL();
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Verification of multi-level strategies not supported.");
    }
    SymbolicState::recycle(state);
}

TEST(SymbolicCandidates, EdgesAreTestedAgainstTheZoneWhichStaysAsItWas)
{
    Model m(2);
    Process& p = m.process("P", 3);
    Process& q = m.process("Q", 2);
    controllable(m.edge(p, 0, 1, 0, nullptr, ge(2, 5)));
    controllable(m.edge(p, 0, 2, 0, nullptr, le(2, 3)));
    m.edge(q, 0, 1);
    m.finish();
    QSimple strategy(m.system.get(), nullptr, false);
    SymbolicState* state = m.initial();
    // Letting time pass widens the zone to clock values from 0 upwards. It then meets both "at
    // least 5" and "at most 3", so both edges are candidates although no single point satisfies
    // both guards.
    state->delay();
    // A copy taken before the call, to compare the zone with afterwards.
    const dbm::fed_t before = state->zone;
    CandidateList list;
    learning::symbolicCandidateActions(strategy, *state, list);
    EXPECT_EQ(names(list), "P.0>1 P.0>2");
    EXPECT_EQ(list.horizon, inf);
    // 3 is the DBM library's code for equal zones, so neither guard may leave the zone smaller.
    EXPECT_EQ(state->zone.relation(before), 3) << "the guards leave the zone as it was";
    SymbolicState::recycle(state);
}

TEST(SymbolicCandidates, WaitingNeedsTimeToPass)
{
    for (const char* urgent : {"", "u"}) {
        Model m(2);
        m.process("P", 1, "", urgent);
        m.finish();
        QSimple strategy(m.system.get(), nullptr, false);
        SymbolicState* state = m.initial();
        CandidateList list;
        learning::symbolicCandidateActions(strategy, *state, list);
        // The first character is the terminator for "", which selects "wait"; for "u" it is not,
        // and no candidate is expected.
        EXPECT_EQ(names(list), *urgent ? "" : "wait") << urgent;
        SymbolicState::recycle(state);
    }
}

}  // namespace
