// The partial-observation run of the game model checker on po_guess.xml
// (tests/models): the observation-based strategy it leaves, whose texts no
// request prints, and none when strategies are off.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "../../support/row_name.h"
#include "../../support/test_backends.h"
#include "../../support/test_job.h"
#include "driver/model_checker.h"
#include "driver/options/verification_options.h"
#include "games/partial/po_run.h"
#include "games/partial/po_strategy.h"
#include "games/game_checker.h"
#include "model/builders/property_builder.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"
#include "model/parsing/position_tracker.h"

using velmor::test::TestJob;

namespace {

// Runs game queries end to end: a model file is parsed, a checker is made with a backend table
// whose game entry is this function, a query is run, and fragments of the printed strategy are
// looked up in its text. Guess owns the document and the checker, and strategyText reads what the
// last check left in the game checker, so check has to come first. The tests cover reachability
// and safety objectives, won and lost, then strategies switched off and a later query of another
// kind.
std::unique_ptr<GameBackend> games(GameContext& context, const QueryBackends& backends)
{
    return zuba::makeGameChecker(context, backends, zuba::makePartialObservationRun);
}

struct Guess {
    // Declared before the checker, which is built from it, so that it is destroyed after the
    // checker.
    ZOLT::Document document;
    std::shared_ptr<ModelChecker> checker;

    explicit Guess(const VerificationOptions& options = VerificationOptions(), const char* model = "po_guess.xml")
    {
        // The tracker is a global shared by every fixture in the process, so it is restarted
        // before each parse.
        ZOLT::position_tracker.restart();
        std::ifstream in(std::string(VELMOR_TEST_MODELS_DIR) + "/" + model);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // ASSERT macros return from the function and cannot be used in a constructor, so a failed
        // parse is only recorded and construction goes on.
        EXPECT_EQ(ZOLT::parse_xml_buffer(text.c_str(), document, true, {}), 0);
        // Static, so one table is built on first use and outlives every checker made from it.
        static const QueryBackends table =
            velmor::test::backends(velmor::test::noStatistical, velmor::test::noLearning, velmor::test::noImport,
                                   velmor::test::noScenario, games);
        checker = std::make_shared<ModelChecker>(document, options, table);
        checker->initialise();
        checker->prepare(false);
    }

    std::shared_ptr<TestJob> check(const std::string& query)
    {
        auto builder = checker->makePropertyBuilder();
        builder->parse(query.c_str());
        // The last property parsed is moved out of the builder, which is local and dies with this
        // call; the job then owns it.
        auto job = std::make_shared<TestJob>(std::move(builder->getProperties().back()));
        checker->run(job);
        return job;
    }

    std::string strategyText()
    {
        const std::shared_ptr<zuba::POStrategy>& strategy =
            dynamic_cast<zuba::GameChecker&>(checker->games()).partialObservationStrategy();
        if (!strategy) return "<none>";
        std::ostringstream out;
        strategy->print(out);
        return out.str();
    }
};

struct StrategyRow {
    const char* name;
    const char* query;
    ZOLT::status_t status;
    std::vector<const char*> parts;
};
using velmor::test::PrintTo;

class Strategy : public testing::TestWithParam<StrategyRow> {};

TEST_P(Strategy, IsBuiltForTheAnswerAndShowsItsChoices)
{
    const StrategyRow& row = GetParam();
    Guess g;
    auto job = g.check(row.query);
    EXPECT_EQ(job->status, row.status);
    const std::string text = g.strategyText();
    // Each search starts at the beginning of the text, so the order of the parts is not checked.
    for (const char* part : row.parts) EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

INSTANTIATE_TEST_SUITE_P(
    Guess, Strategy,
    testing::Values(
        // Not seeing L (so in Init or R) play "right"; seeing L, "left".
        StrategyRow{"Win", "{ P.L } control: A<> P.G", ZOLT::SATISFIED,
                    {"Displaying the strategies to win:", "Node n\xC2\xB0 0\n  ==> right\n", "++ (  P.L  )",
                     "==> left"}},
        StrategyRow{"CannotWin", "{ P.G } control: A<> P.G", ZOLT::UNSATISFIED,
                    {"Displaying strategies that you can't win:"}},
        StrategyRow{"NotLose", "{ P.L } control: A[] !P.Bad", ZOLT::SATISFIED,
                    {"Displaying the strategies to not lose:"}},
        StrategyRow{"Lose", "{ P.G } control: A[] !P.Bad", ZOLT::UNSATISFIED,
                    {"Displaying strategies that you lose:"}}),
    velmor::test::RowName{});

// A won safety game shows the actions that keep the play safe, not an empty
// view: here b while side == 1 is not seen, a once it is (waiting is safe too).
TEST(PartialObservationRun, AWonSafetyGameShowsTheActionsThatKeepItSafe)
{
    Guess g(VerificationOptions(), "po_side_safety.xml");
    auto job = g.check("{ side == 1 } control: A[] !C.Bad");
    EXPECT_EQ(job->status, ZOLT::SATISFIED);
    const std::string text = g.strategyText();
    for (const char* part : {"Displaying the strategies to not lose:\n\nNode n\xC2\xB0 0\n  ==> delay\n",
                             "++ (  side == 1  )", "Node n\xC2\xB0 1\n  ==> a\n"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

TEST(PartialObservationRun, MakesNoStrategyWhenStrategiesAreOff)
{
    VerificationOptions options;
    // Set before Guess is built, because the checker takes the options in its constructor. The
    // verdict must stay SATISFIED without a strategy.
    options.generateStrategy = GenerateStrategy::none;
    Guess g(options);
    EXPECT_EQ(g.check("{ P.L } control: A<> P.G")->status, ZOLT::SATISFIED);
    EXPECT_EQ(g.strategyText(), "<none>");
}

TEST(PartialObservationRun, AnotherKindDropsTheStrategy)
{
    Guess g;
    g.check("{ P.L } control: A<> P.G");
    // Without this check the last expectation would also pass if no strategy had ever been made.
    ASSERT_NE(g.strategyText(), "<none>");
    g.check("E<> P.G");
    EXPECT_EQ(g.strategyText(), "<none>");
}

}  // namespace
