// Learned strategies over sample clouds: the weights of the clouds' values,
// learning from a filter's samples, and the cloud forms of the document.

#include "learning/action_values.h"
#include "learning_fixture.h"
#include "pipeline/successor.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

using namespace learning_fixture;
using learning::ActionCandidate;

namespace {

// In the candidate values below, minus infinity marks an unknown action when maximising and plus
// infinity one when minimising.
constexpr double inf = std::numeric_limits<double>::infinity();

using Naive = learning::LearningStrategy<learning::NaiveCloud>;
using Split = learning::LearningStrategy<learning::SplitCloud>;
using Covariance = learning::LearningStrategy<learning::CovarianceCloud>;
using Logistic = learning::LearningStrategy<learning::LogisticRegressionCloud>;

struct WeightRow {
    const char* name;
    bool greedy;
    std::vector<double> values;
    std::vector<double> weights;
    // The sum of the weights, which the weighing returns.
    double total;
};
using velmor::test::PrintTo;

class CloudWeights : public ::testing::TestWithParam<WeightRow> {};

TEST_P(CloudWeights, UnknownActionsWeighNothingOrTheLargestValue)
{
    std::vector<ActionCandidate> list;
    for (double v : GetParam().values) list.push_back(ActionCandidate{0, nullptr, v, 0, 0, 0});
    // Replaces each candidate's value by its weight in place, which is why the weights are read
    // from the same list afterwards.
    EXPECT_EQ(learning::weighCloudCandidates(list, GetParam().greedy), GetParam().total);
    std::vector<double> weights;
    for (const auto& c : list) weights.push_back(c.value);
    EXPECT_EQ(weights, GetParam().weights);
}

// When exploring, {3, -inf, 1} has 3 as its largest known value, so the unknown action gets 3 and
// the total is 3 + 3 + 1 = 7. That substitute never drops below 0: beside -2 the unknown action
// gets 0, while the known -2 is kept and makes the total -2. Plus infinity is not replaced, so the
// total becomes infinite.
const WeightRow weightRows[] = {
    {"greedy: unknown weighs 0", true, {3, -inf, 1}, {3, 0, 1}, 4},
    {"exploring: unknown weighs the largest", false, {3, -inf, 1}, {3, 3, 1}, 7},
    {"exploring with nothing known weighs 0", false, {-inf, -inf}, {0, 0}, 0},
    {"exploring never weighs below 0", false, {-2, -inf}, {-2, 0}, -2},
    {"a minimising unknown stays infinite", true, {3, inf}, {3, inf}, inf},
    {"no candidate", false, {}, {}, 0},
};
INSTANTIATE_TEST_SUITE_P(Rows, CloudWeights, ::testing::ValuesIn(weightRows), velmor::test::RowName{});

/// P at L0 with controllable edges a and b; no state or point variables.
struct TwoActions {
    // Owns the system that strategies are built on, so a TwoActions object has to outlive the
    // strategies made from it.
    Model m{1};
    Edge* a;
    Edge* b;
    TwoActions()
    {
        Process& p = m.process("P", 3);
        a = &controllable(m.edge(p, 0, 1));
        b = &controllable(m.edge(p, 0, 2));
        m.finish();
    }
    template <class S>
    std::shared_ptr<S> strategy(bool minimize)
    {
        auto s = std::make_shared<S>(m.system.get(), nullptr, minimize);
        // Without variables the states of these tests share the single key (1), which is why the
        // tests learn under key({1.0}).
        s->setStateVariables({}, {});
        return s;
    }
    std::string document(const learning::AbstractLearningStrategy& s)
    {
        std::ostringstream out;
        s.print(out);
        const std::string text = out.str();
        // Cuts off what precedes the regressors, so the comparisons ignore the document's header.
        // If the marker is missing, substr throws and the test fails.
        return text.substr(text.find("\"regressors\":{"));
    }
};

TEST(CloudStrategy, TheCloudOfTheKeyLearnsAndTheGreedyMoveFollowsTheCounts)
{
    TwoActions t;
    auto s = t.strategy<Naive>(true);
    // Gives b the count 2 and a the count 1; the points are empty because no point variables are
    // set.
    s->updateDistribution(key({1.0}), {{{}, t.b, 0}, {{}, t.b, 0}, {{}, t.a, 0}});
    s->setGreedy(true);
    EXPECT_EQ(s->chooseMove(start(t.m), 0).edge, t.b) << "the most frequent action, also when minimising";
    // A single sample for a, offered the way other learners take it, must leave the cloud with its
    // two counts.
    s->addSample(key({1.0}), {}, {}, {}, {}, 0, 5, 0, learning::actionIdentity(t.a), 0, {});
    EXPECT_EQ(s->find(key({1.0}))->counts.size(), 2u) << "clouds take no samples one by one";
    auto split = t.strategy<Split>(false);
    split->updateDistribution(key({1.0}), {{{}, t.b, 0}});
    // One learner exists without any cloud for the key; had the call made a cloud, there would be
    // two.
    EXPECT_EQ(split->learners.size(), 1u) << "split clouds learn through their filters only";
}

TEST(CloudStrategy, SymbolicUsePermitsTheMostFrequentAction)
{
    TwoActions t;
    auto s = t.strategy<Naive>(false);
    s->updateDistribution(key({1.0}), {{{}, t.b, 0}, {{}, t.b, 0}, {{}, t.a, 0}});
    SymbolicState* state = t.m.initial();
    // Edge lists end with a null pointer.
    Edge* ea[2] = {t.a, nullptr};
    Edge* eb[2] = {t.b, nullptr};
    // Only the action with the highest weight passes: b weighs 2, while a weighs 1 and is refused.
    EXPECT_FALSE(s->restrictToAction(state, Transition::view(ea)));
    EXPECT_TRUE(s->restrictToAction(state, Transition::view(eb)));
    EXPECT_FALSE(s->restrictToAction(state, pipeline::emptyTransition())) << "waiting is unknown: weight 0";
    SymbolicState::recycle(state);
}

// The text around the regressor's body for a single key; the expected strings put the
// representation's name and the body between head and tail.
const std::string head = "\"regressors\":{\n\t\t\"(1)\":\n\t\t\t{\"type\":\"point->act->val\",\"representation\":\"";
const std::string tail = "\n\t\t\t}\n\t}\n}";

TEST(CloudDocument, CountObjectsAndTheFormsThatCannotPrint)
{
    TwoActions t;
    auto naive = t.strategy<Naive>(true);
    naive->updateDistribution(key({1.0}), {{{}, t.b, 0}, {{}, t.b, 0}});
    // Action b prints under its number 1 with its count 2; a was not sampled and does not appear.
    EXPECT_EQ(t.document(*naive), head + "simpletree\",\"minimize\":0,\"regressor\":\n"
                                         "\t\t\t\t{\n\t\t\t\t\t\"1\":2\n\t\t\t\t}" + tail)
        << "the head says 0 also when minimising";

    // Indexing by the key creates an empty cloud without learning, which is needed because split
    // clouds ignore updateDistribution.
    auto split = t.strategy<Split>(false);
    (*split)[key({1.0})];
    EXPECT_EQ(t.document(*split), head + "simpletree\",\"minimize\":0,\"regressor\":\n\t\t\t\t{\n\t\t\t\t}" + tail)
        << "an untrained cloud";

    // Forms that cannot print put this object in place of the body, so the document still has an
    // entry for the key. The logistic strategy below is built to minimise and yet prints 0.
    const std::string error = "\",\"minimize\":0,\"regressor\":\n\t\t\t\t{\"error\":\"Strategy does not support printing\"}";
    auto covariance = t.strategy<Covariance>(false);
    covariance->updateDistribution(key({1.0}), {{{}, t.b, 0}});
    EXPECT_EQ(t.document(*covariance), head + "covariance" + error + tail);
    auto logistic = t.strategy<Logistic>(true);
    logistic->updateDistribution(key({1.0}), {{{}, t.b, 0}});
    EXPECT_EQ(t.document(*logistic), head + "logistic" + error + tail);
}

}  // namespace
