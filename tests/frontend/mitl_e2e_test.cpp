// MITL probabilities through the engine binary, on models of our own whose
// probabilities are known in closed form, from a fixed seed.

#include "e2e_session.h"
#include "engine_process.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <string>

using velmor::test::e2e_session;
using velmor::test::json_quote;

namespace {

const auto field = &velmor::test::string_field;

struct MitlRow {
    const char* name;
    const char* model;
    const char* query;
    double probability;  // in closed form
};
using velmor::test::PrintTo;

class MitlE2E : public testing::TestWithParam<MitlRow> {};

TEST_P(MitlE2E, IntervalHoldsTheProbability)
{
    const MitlRow& row = GetParam();
    e2e_session session(row.model);
    EXPECT_EQ(session.ask("setOptions", json_quote("--seed 11")), "{\"res\":\"ok\",\"info\":\"\"}");
    const std::string a = session.ask("modelCheck", json_quote(row.query));
    EXPECT_EQ(field(a, "status"), "T") << a;
    const std::string message = field(a, "message");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        message, m, std::regex(R"(\((\d+)/(\d+) runs\) Pr\(MITL\) in \[([0-9.e-]+),([0-9.e-]+)\] \(95% CI\)\.\\n)")))
        << message;
    EXPECT_LE(std::stod(m[3]), row.probability) << message;
    EXPECT_GE(std::stod(m[4]), row.probability) << message;
    // The answer's estimate is the middle of the interval of the text (a
    // bound alone at 0 and 1).
    const std::string result = field(a, "result");
    if (std::isdigit(static_cast<unsigned char>(result[0]))) {
        EXPECT_NEAR(std::stod(result), (std::stod(m[3]) + std::stod(m[4])) / 2, 1e-5) << a;
    }
    // The durations of the satisfying runs, unless there are none.
    if (row.probability > 0) {
        EXPECT_NE(a.find("\"xlabel\":\"run duration in time\""), std::string::npos) << a;
    }
}

// Uniform: b turns 1 at U[0,10]. Race: A wins with 1/4. Coin: heads on throw
// n (one per time unit) with 2^-n. Dynamic: two workers finish at U[0,10].
INSTANTIATE_TEST_SUITE_P(
    Models, MitlE2E,
    testing::Values(
        MitlRow{"BoundedDiamond", "smc_mitl_uniform.xml", "Pr (<>[2,5] b == 1)", 0.3},
        MitlRow{"BoundedBox", "smc_mitl_uniform.xml", "Pr ([][0,4] b == 0)", 0.6},
        MitlRow{"Until", "smc_mitl_uniform.xml", "Pr (b == 0 U[2,5] b == 1)", 0.3},
        MitlRow{"Disjunction", "smc_mitl_uniform.xml", "Pr ((<>[2,5] b == 1) || ([][0,1] b == 0))", 0.9},
        MitlRow{"Conjunction", "smc_mitl_uniform.xml", "Pr ((<>[0,10] b == 1) && ([][0,4] b == 0))", 0.6},
        MitlRow{"RaceDiamond", "smc_race.xml", "Pr (<>[0,100] winner == 1)", 0.25},
        MitlRow{"Next", "smc_race.xml", "Pr (X winner == 1)", 0.25},
        MitlRow{"BranchWeights", "smc_coin.xml", "Pr (<>[0,3] Coin.Heads)", 0.875},
        MitlRow{"UntilLeftFails", "smc_coin.xml", "Pr (throws <= 1 U[0,10] Coin.Heads)", 0.75},
        MitlRow{"Release", "smc_coin.xml", "Pr (Coin.Heads R[0,10] throws <= 2)", 0.75},
        MitlRow{"ExistsOverSpawned", "smc_mitl_dynamic.xml", "Pr (X exists (w : W) ((<>[0,5] w.fin == 1)))", 0.75},
        MitlRow{"ForallOverSpawned", "smc_mitl_dynamic.xml", "Pr (X forall (w : W) ((<>[0,5] w.fin == 1)))", 0.25},
        MitlRow{"ExistsOverNone", "smc_mitl_dynamic.xml", "Pr (exists (w : W) ((<>[0,5] w.fin == 1)))", 0.0},
        MitlRow{"ForallOverNone", "smc_mitl_dynamic.xml", "Pr (forall (w : W) ((<>[0,5] w.fin == 1)))", 1.0}),
    velmor::test::RowName{});

// Every run satisfies the atom at its first observation, before any step: the
// kept trace (the first one, or the one ending earliest) is a run without steps.
class MitlKeptTrace : public testing::TestWithParam<int> {};

TEST_P(MitlKeptTrace, OfARunWithoutStepsIsCompared)
{
    e2e_session session("smc_mitl_urgent.xml");
    const std::string options = "--seed 11 --diagnostic " + std::to_string(GetParam());
    EXPECT_EQ(session.ask("setOptions", json_quote(options)), "{\"res\":\"ok\",\"info\":\"\"}");
    const std::string a = session.ask("modelCheck", json_quote("Pr (k == 0)"));
    EXPECT_EQ(field(a, "status"), "T") << a;
    EXPECT_NE(field(a, "message").find(" Pr(MITL) in [0.9"), std::string::npos) << a;
    // The engine lives on.
    EXPECT_EQ(field(session.ask("modelCheck", json_quote("E<> P.Done")), "status"), "T");
}

INSTANTIATE_TEST_SUITE_P(ShortestAndFastest, MitlKeptTrace, testing::Values(1, 2));

}  // namespace
