/*
 * Trains small strategies by hand and checks what they do with what they learned. Samples go in
 * through lastStep under a key; candidateActions lists the moves open in a state, and the learned
 * values become weights by which a move is chosen, a symbolic state is restricted or a concrete
 * transition gets its delay window. The trained strategies have no state variables, so training
 * and lookup must both use the key (1). The last tests compare the printed document with expected
 * text.
 */
#include "concrete/concrete_requests.h"
#include "learning/action_values.h"
#include "learning_fixture.h"
#include "pipeline/successor.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <sstream>

using namespace learning_fixture;
using learning::actionIdentity;
using learning::ActionCandidate;
using learning::CandidateList;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
using velmor::test::PrintTo;

// ------------------------------------------------------------ weights

struct WeightRow {
    const char* name;
    bool minimize, greedy;
    uint64_t lookups, threshold;
    std::vector<double> values;
    std::vector<uint64_t> counts;
    std::vector<double> weights;
};

class Weights : public ::testing::TestWithParam<WeightRow> {};

TEST_P(Weights, ValuesBecomeWeights)
{
    const WeightRow& row = GetParam();
    Model m(1);
    m.finish();
    QSimple s(m.system.get(), nullptr, row.minimize);
    s.explorationThreshold = row.threshold;
    std::vector<ActionCandidate> c(row.values.size());
    // The range starts inverted; if no value is learned it stays lo = inf, hi = -inf, which is
    // what the first row passes on.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (size_t i = 0; i < c.size(); ++i) {
        c[i].value = row.values[i];
        c[i].count = row.counts.empty() ? 0 : row.counts[i];
        if (!std::isnan(row.values[i])) {
            lo = std::min(lo, row.values[i]);
            hi = std::max(hi, row.values[i]);
        }
    }
    // Replaces each value by its weight in place and returns the sum, so c holds weights from here
    // on.
    const double total = learning::weighCandidates(s, c, {lo, hi}, row.greedy, row.lookups);
    double sum = 0;
    for (size_t i = 0; i < c.size(); ++i) {
        EXPECT_NEAR(c[i].value, row.weights[i], 1e-9) << "candidate " << i;
        sum += row.weights[i];
    }
    EXPECT_NEAR(total, sum, 1e-9);
}

// About 0.5887. In the last row the values 1 and 3 scale to 0 and 1, and equal counts add the same
// bonus to both: 0.5887 and 1.5887. It must stay above weightRows, whose initialiser reads it,
// since such constants are set in order of definition.
const double bonus = std::sqrt(2 * std::log(2.0)) / 2;  // 1/(n-1) scaled, halved by 1 + 1/(n-1)
const WeightRow weightRows[] = {
    {"no learned value weighs one each", false, true, 0, 0, {nan, nan}, {}, {1, 1}},
    {"equal values greedy", false, true, 0, 0, {3, nan, 3}, {}, {1, 0, 1}},
    {"greedy maximising", false, true, 0, 0, {1, 3}, {}, {0, 1}},
    {"greedy minimising", true, true, 0, 0, {1, 3}, {}, {1, 0}},
    {"no bonus below the threshold", false, false, 0, 1, {1, 3}, {1, 1}, {0, 1}},
    {"a bonus from the threshold on", false, false, 1, 1, {1, 3}, {1, 1}, {bonus, 1 + bonus}},
};
INSTANTIATE_TEST_SUITE_P(Rows, Weights, ::testing::ValuesIn(weightRows), velmor::test::RowName{});

// ------------------------------------------------------------ a trained strategy

/// P at L0 with controllable edges a (to L1) and b (to L2); Q with an
/// uncontrollable edge; P's invariant x1 <= 10. No state variables: every
/// state has the key (1).
struct Trained {
    Model m{2};
    Edge* a;
    Edge* b;
    Edge* u;

    explicit Trained(bool withEdges = true)
    {
        Process& p = m.process("P", 3);
        Process& q = m.process("Q", 2);
        m.invariant(p, 0, le(2, 10));
        // Both edges leave L0, so the start state offers two candidates; with withEdges false the
        // pointers are null and P has no move of its own.
        a = withEdges ? &controllable(m.edge(p, 0, 1)) : nullptr;
        b = withEdges ? &controllable(m.edge(p, 0, 2)) : nullptr;
        u = &m.edge(q, 0, 1);
        m.finish();
    }

    template <class S>
    std::shared_ptr<S> strategy(bool minimize, std::shared_ptr<StrategyInterface> base = nullptr)
    {
        auto s = std::make_shared<S>(m.system.get(), std::move(base), minimize);
        s->setStateVariables({}, {});
        return s;
    }
};

TEST(ActionValues, NothingToWeighGivesNaN)
{
    Trained t;
    auto s = t.strategy<QSimple>(false);
    // A single candidate leaves nothing to choose: the result is NaN, and its value 1.0 is not
    // turned into a weight.
    CandidateList one{{ActionCandidate{0, t.a, 1.0, 0, 0, 0}}, 0};
    EXPECT_TRUE(std::isnan(s->actionValues(one, start(t.m), 0)));
    EXPECT_EQ(one.candidates[0].value, 1.0);
    CandidateList two;
    learning::candidateActions(*s, start(t.m), two);
    ASSERT_EQ(two.candidates.size(), 2u);
    EXPECT_TRUE(std::isnan(s->actionValues(two, start(t.m), 0))) << "the key was never trained";
    EXPECT_EQ(s->lookupsSinceUpdate, 0u);
    // Until now no lookup was counted, because neither call weighed anything. One trained action
    // is enough to weigh the pair, and that call is the first counted; updateDistribution then
    // starts the count again.
    lastStep(*s, key({1.0}), actionIdentity(t.a), 1.0);
    EXPECT_FALSE(std::isnan(s->actionValues(two, start(t.m), 0)));
    EXPECT_EQ(s->lookupsSinceUpdate, 1u);
    s->updateDistribution();
    EXPECT_EQ(s->lookupsSinceUpdate, 0u);
}

template <class S>
class Trainers : public ::testing::Test {};
using StrategyTypes = ::testing::Types<QSimple, QTree, MSimple, MTree>;
TYPED_TEST_SUITE(Trainers, StrategyTypes);

// Greedy weights leave the whole weight on the best action, so repeated choices must agree: of 1
// and 5, a wins when minimising and b when maximising.
TYPED_TEST(Trainers, TheGreedyMoveIsTheBestLearnedAction)
{
    for (bool minimize : {false, true}) {
        Trained t;
        auto s = t.template strategy<TypeParam>(minimize);
        lastStep(*s, key({1.0}), actionIdentity(t.a), 1.0);
        lastStep(*s, key({1.0}), actionIdentity(t.b), 5.0);
        s->setGreedy(true);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(s->chooseMove(start(t.m), 0).edge, minimize ? t.a : t.b);
    }
}

struct PermitRow {
    const char* name;
    bool train;  ///< a: 1, b: 5, maximising
    bool a, b, waiting;
};

class RestrictToAction : public ::testing::TestWithParam<PermitRow> {};

TEST_P(RestrictToAction, TheStrategyPermitsItsBestTransitions)
{
    Trained t;
    auto s = t.strategy<QSimple>(false);
    if (GetParam().train) {
        lastStep(*s, key({1.0}), actionIdentity(t.a), 1.0);
        lastStep(*s, key({1.0}), actionIdentity(t.b), 5.0);
    }
    // The test owns this state and must give it back with recycle at the end.
    SymbolicState* state = t.m.initial();
    // A transition is passed as its edges followed by a null pointer.
    Edge* ea[2] = {t.a, nullptr};
    Edge* eb[2] = {t.b, nullptr};
    EXPECT_EQ(s->restrictToAction(state, Transition::view(ea)), GetParam().a);
    EXPECT_EQ(s->restrictToAction(state, Transition::view(eb)), GetParam().b);
    EXPECT_EQ(s->restrictToAction(state, pipeline::emptyTransition()), GetParam().waiting);
    SymbolicState::recycle(state);
}

// Without learned values neither edge is preferred and both may go; after training only b remains,
// with 5 against 1. Waiting is refused in both rows.
const PermitRow permitRows[] = {
    {"an untrained state permits every edge", false, true, true, false},
    {"a trained state permits the best", true, false, true, false},
};
INSTANTIATE_TEST_SUITE_P(Rows, RestrictToAction, ::testing::ValuesIn(permitRows), velmor::test::RowName{});

// Permission needs no training here: the only edge may go, and waiting, which is no candidate
// beside it, is refused.
TEST(RestrictToAction, ASingleCandidateIsPermittedAlone)
{
    Model m(2);
    Process& p = m.process("P", 2);
    Edge* a = &controllable(m.edge(p, 0, 1));
    m.finish();
    QSimple s(m.system.get(), nullptr, false);
    s.setStateVariables({}, {});
    SymbolicState* state = m.initial();
    Edge* ea[2] = {a, nullptr};
    EXPECT_TRUE(s.restrictToAction(state, Transition::view(ea)));
    EXPECT_FALSE(s.restrictToAction(state, pipeline::emptyTransition()));
    SymbolicState::recycle(state);
}

TEST(Restrict, TimePassesOnlyWhereWaitingIsPermitted)
{
    // P has no edges, so outside an urgent location nothing but waiting is left to permit.
    for (const char* urgent : {"", "u"}) {
        Model m(2);
        m.process("P", 1, "", urgent);
        m.finish();
        QSimple s(m.system.get(), nullptr, false);
        s.setStateVariables({}, {});
        SymbolicState* state = m.initial();
        // Starts from bounded clocks, so an unbounded zone afterwards can only come from delay.
        state->zone.setZero();
        s.delay(state);
        EXPECT_EQ(state->zone.isUnbounded(), *urgent == '\0') << urgent;
        SymbolicState::recycle(state);
    }
}

// Under a base strategy that lets edges go within one time unit and waiting
// up to 5, waiting is a candidate beside the edges.
TEST(DelayWindow, TheWindowOfWaitingAndOfTheEdges)
{
    Trained t;
    auto base = std::make_shared<FixedBase>();
    base->waitLatest = 5;
    auto s = t.strategy<QSimple>(false, base);
    lastStep(*s, key({1.0}), actionIdentity(t.a), 1.0);
    // Maximising, 9 for waiting beats 1 for a; b is a candidate too but has no learned value.
    lastStep(*s, key({1.0}), actionIdentity(nullptr), 9.0);
    const ConcreteState state = start(t.m);
    CandidateList list;
    learning::candidateActions(*s, state, list);
    EXPECT_EQ(names(list), "P.0>1 P.0>2 wait");

    const StrategyDelayWindow waiting = s->delayWindow(state, pipeline::emptyTransition());
    EXPECT_TRUE(waiting.ok);
    EXPECT_EQ(waiting.span, DBL_MAX);
    EXPECT_EQ(waiting.lo, 0);
    EXPECT_EQ(waiting.hi, 0);
    Edge* ea[2] = {t.a, nullptr};
    // Waiting is best: the edge gets no window now, and is asked about again
    // right where the base strategy's wait ends.
    const StrategyDelayWindow held = s->delayWindow(state, Transition::view(ea));
    EXPECT_TRUE(held.ok);
    // A lower end above the upper one is the form of an empty window; ok stays true because the
    // strategy does have an answer, namely to ask again after 5.
    EXPECT_GT(held.lo, held.hi);
    EXPECT_EQ(held.span, 5);
    EXPECT_TRUE(held.endsAtSpan);
    Edge* eu[2] = {t.u, nullptr};
    const StrategyDelayWindow other = s->delayWindow(state, Transition::view(eu));
    EXPECT_TRUE(other.ok);
    EXPECT_EQ(other.hi, DBL_MAX) << "the opponent's moves are never held back";
    s->setGreedy(true);
    // A null edge means the choice is to wait, and getWaited reports that for the move just
    // chosen.
    EXPECT_EQ(s->chooseMove(state, 0).edge, nullptr);
    EXPECT_TRUE(s->getWaited());
}

TEST(InSimulation, ATrainedStrategyDrivesTheSimulatorsSteps)
{
    Model m(2);
    Process& p = m.process("P", 3);
    Edge* a = &controllable(m.edge(p, 0, 1));
    Edge* b = &controllable(m.edge(p, 0, 2));
    m.finish();
    auto s = std::make_shared<MSimple>(m.system.get(), nullptr, false);
    s->setStateVariables({}, {});
    lastStep(*s, key({1.0}), actionIdentity(a), 1.0);
    lastStep(*s, key({1.0}), actionIdentity(b), 5.0);
    s->setGreedy(true);
    VerificationOptions options;
    // Repeated because one correct step proves little: a choice by equal chance would give b in
    // all ten runs with probability 1/1024.
    for (int run = 0; run < 10; ++run) {
        const RandomStep step =
            stochasticRandomStep(*m.system, s, options, start(m), std::numeric_limits<double>::infinity());
        ASSERT_TRUE(step.transition);
        EXPECT_EQ(step.transition[0], b);
        EXPECT_EQ(step.delay, 0);
    }
}

// ------------------------------------------------------------ the document

TEST(Document, ASimpleRegressorStrategyWritesTheWholeDocument)
{
    Model m(1);
    Process& p = m.process("P", 2);
    Edge* a = &controllable(m.edge(p, 0, 1));
    m.edge(p, 1, 0);  // uncontrollable: no number
    m.finish();
    QSimple s(m.system.get(), nullptr, false);
    s.setStateVariables({}, {});
    lastStep(s, key({1.0}), actionIdentity(a), 1.0 / 3);
    // A NaN sample still makes an entry, written as the quoted "inf".
    lastStep(s, key({1.0}), actionIdentity(nullptr), nan);
    std::ostringstream out;
    s.print(out);
    // The wait has the number after the last controllable edge, here 1, yet its entry comes before
    // that of edge 0 in the regressor. White space counts, since the whole text is compared,
    // including the absence of a line feed at the end.
    const std::string expected =
        "{\"version\":1.0,\"type\":\"state->regressor\",\"representation\":\"map\",\"actions\":{"
        "\n\t\t\"0\":\"" + a->toString(0) + "\","
        "\n\t\t\"1\":\"WAIT\""
        "\n\t},\"statevars\":["
        "\n\t],\"pointvars\":["
        "\n\t],\"locationnames\":{"
        "\n\t\t\"P.location\":{\n\t\t\t\"0\":\"L0\",\n\t\t\t\"1\":\"L1\"\n\t\t}"
        "\n\t},\"regressors\":{"
        "\n\t\t\"(1)\":\n\t\t\t{\"type\":\"act->point->val\",\"representation\":\"simpletree\",\"minimize\":0,"
        "\"regressor\":\n\t\t\t\t{\n\t\t\t\t\"1\" : \"inf\",\n\t\t\t\t\"0\" : 0.3333333333333333\n\t\t\t\t}"
        "\n\t\t\t}"
        "\n\t}\n}";
    EXPECT_EQ(out.str(), expected);
}

TEST(Document, AStrategyThatLearnedNothingHasNoRegressors)
{
    Model m(1);
    m.process("P", 1);
    m.finish();
    // Both methods, with and without points, must write the regressors member even when it is
    // empty, because StrategyTree refuses a document without it. With no edges the wait takes
    // number 0.
    for (LearningMethod method : {LearningMethod::qLearning, LearningMethod::modelLearning}) {
        for (bool noPoints : {true, false}) {
            auto s = learning::makeLearningStrategy(m.system.get(), nullptr, method, true, noPoints);
            s->setStateVariables({}, {});
            std::ostringstream out;
            s->print(out);
            EXPECT_NE(out.str().find("\"regressors\":{\n\t}\n}"), std::string::npos)
                << static_cast<int>(method) << noPoints;
            EXPECT_NE(out.str().find("\"0\":\"WAIT\""), std::string::npos);
        }
    }
}

}  // namespace
