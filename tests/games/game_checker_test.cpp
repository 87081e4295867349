// The game model checker's preparation, on a compiled model of our own.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <istream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "driver/search/filter_registry.h"
#include "driver/model_checker.h"
#include "driver/options/verification_options.h"
#include "games/cdd_strategy.h"
#include "games/game_checker.h"
#include "games/storage_state_set.h"
#include "games/zuba_filter.h"
#include "model/builders/property_builder.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"
#include "pipeline/pipeline_errors.h"
#include "pipeline/strategy_interface.h"
#include "test_backends.h"
#include "test_game_backend.h"
#include "test_job.h"
#include "word_strategy.h"
#include "zones/exceptions.h"
#include "zones/logic_error.h"

namespace {

constexpr auto games = velmor::test::gamesWithoutPartialObservation;

// One location, no edges and no goal: enough to prepare a checker and to win a trivial game.
const char* const model = R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>clock x;</declaration>
<template><name>P</name><location id="a"><name>A</name></location><init ref="a"/></template>
<system>system P;</system></nta>)";

struct PrepareRow {
    const char* name;
    // Chooses between the normal return and the way out through an exception.
    bool fails;  // the base preparation raises
};

class Prepare : public testing::TestWithParam<PrepareRow> {};

// The preparation of a game switches state space reuse on for its own duration. The option starts
// as false here and must be false again both after a normal return and after an exception.
TEST_P(Prepare, GivesReuseBackOnEveryWayOut)
{
    ZOLT::Document document;
    ASSERT_EQ(ZOLT::parse_xml_buffer(model, document, true, {}), 0);
    VerificationOptions options;
    options.reuseStateSpace = false;
    // An optimal-first search without an optimality criterion is refused by
    // the base preparation, after reuse was switched on for it.
    if (GetParam().fails) options.searchOrder = SearchOrder::optimalFirst;
    // Static, so that the table outlives the checkers made from it.
    static const QueryBackends table = velmor::test::backends(velmor::test::noStatistical, velmor::test::noLearning,
                                                              velmor::test::noImport, velmor::test::noScenario, games);
    ModelChecker checker(document, options, table);
    if (GetParam().fails) {
        EXPECT_THROW(checker.prepare(false), LogicError);
    } else {
        checker.prepare(false);
    }
    // Read from the checker, which has its own view of the options; the local variable would not
    // show a change made there.
    EXPECT_FALSE(checker.getOptions().reuseStateSpace);
}

INSTANTIATE_TEST_SUITE_P(Paths, Prepare, testing::Values(PrepareRow{"Succeeds", false}, PrepareRow{"Fails", true}),
                         [](const testing::TestParamInfo<PrepareRow>& info) { return info.param.name; });

// A game makes its state set through the checker's registry, by the shared
// factory it registers for the state representation of the options.
TEST(GameStateSet, IsMadeByTheRegistrysSharedFactory)
{
    struct Row {
        const char* name;
        StateRepresentation representation;
    };
    // The two representations differ in whether the state set is compact, and that is the one
    // property by which the test tells the sets apart.
    const Row rows[] = {{"plain", StateRepresentation::dbm}, {"compact", StateRepresentation::compactDbm}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZOLT::Document document;
        ASSERT_EQ(ZOLT::parse_xml_buffer(model, document, true, {}), 0);
        VerificationOptions options;
        options.stateRepresentation = row.representation;
        static const QueryBackends table = velmor::test::backends(
            velmor::test::noStatistical, velmor::test::noLearning, velmor::test::noImport, velmor::test::noScenario,
            games);
        ModelChecker checker(document, options, table);
        checker.prepare(false);
        auto builder = checker.makePropertyBuilder();
        // A game won trivially. It is run so that the checker goes through the step in which the
        // factory is registered, and not for its verdict.
        builder->parse("control: A[] true");
        ASSERT_TRUE(document.errors.empty());
        // The query is moved out of the builder's list into the job, which owns it from then on.
        auto job = std::make_shared<velmor::test::TestJob>(std::move(builder->getProperties().back()));
        checker.run(job);
        EXPECT_EQ(job->status, ZOLT::SATISFIED);
        // Asked after the run, so the registration has to outlast the game that made it. The
        // result arrives under a general pipeline type and is cast to see which set was made.
        const std::shared_ptr<pipeline::Connectable> made = checker.filters().createShared(zuba::names::STATE_SET);
        const auto* set = dynamic_cast<const zuba::ZubaStorageStateSet*>(made.get());
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->isCompact(), row.representation == StateRepresentation::compactDbm);
    }
}

// ---- strategy files ------------------------------------------------------------

const char* const featured = R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>int i; int j;</declaration>
<template><name>P</name><location id="a"><name>A</name></location><init ref="a"/></template>
<system>system P;</system></nta>)";

/// A learned strategy that only prints a word.
std::shared_ptr<StrategyInterface> learnedWord()
{
    return std::make_shared<velmor::test::WordStrategy>(true);
}

/// What the registered reader was handed.
struct ReaderCall {
    // The first line of the stream, which shows that the reader was given the file already open at
    // its start.
    std::string text;
    std::vector<std::string> stateNames, pointNames;
    size_t stateFeatures = 0, pointFeatures = 0;
    // Set by a test to make the reader raise an error after it has recorded its arguments.
    bool fail = false;
};
// Global because the reader is entered in the back-end table as a plain function, which leaves it
// no object to write to. SetUp resets it, so nothing carries over between tests.
ReaderCall readerCall;

std::shared_ptr<StrategyInterface> recordingReader(System&, std::istream& in,
                                                   const std::vector<std::shared_ptr<Expression>>& states,
                                                   const std::vector<std::shared_ptr<Expression>>& points,
                                                   const std::vector<std::string>& stateNames,
                                                   const std::vector<std::string>& pointNames)
{
    // Everything is recorded before the failure is raised, so a failing call can be inspected too.
    std::getline(in, readerCall.text);
    readerCall.stateFeatures = states.size();
    readerCall.pointFeatures = points.size();
    readerCall.stateNames = stateNames;
    readerCall.pointNames = pointNames;
    // Stands in for a file that cannot be read: the error passes through the loading code to the
    // caller.
    if (readerCall.fail) throw QueryError("unreadable");
    return learnedWord();
}

class StrategyFiles : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZOLT::parse_xml_buffer(featured, document, true, {}), 0);
        // The table has the recording reader in the place for strategy import; the other optional
        // back-ends are absent.
        static const QueryBackends reading = velmor::test::backends(
            velmor::test::noStatistical, velmor::test::noLearning, recordingReader, velmor::test::noScenario, games);
        checker = std::make_unique<ModelChecker>(document, VerificationOptions{}, reading);
        checker->prepare(false);
        // The process number keeps test processes that run at the same time out of each other's
        // directories.
        dir = std::filesystem::temp_directory_path() / ("velmor-checker-files-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        file = (dir / "strategy.txt").string();
        // The stream is a temporary, destroyed at the end of the statement, so the text is written
        // out and the file closed before a test opens it.
        std::ofstream(file) << "tree\n";
        readerCall = ReaderCall{};
    }
    void TearDown() override
    {
        std::filesystem::remove_all(dir);
    }

    /// The load query of `features` over the file, analysed.
    std::shared_ptr<velmor::test::TestJob> loading(const std::string& features)
    {
        auto builder = checker->makePropertyBuilder();
        // The feature lists are put in as text, and an empty string gives a query without any
        // mapping. The file name goes in quotes, as the query language expects.
        builder->parse(("loadStrategy " + features + " (\"" + file + "\")").c_str());
        EXPECT_TRUE(document.errors.empty());
        auto job = std::make_shared<velmor::test::TestJob>(std::move(builder->getProperties().back()));
        // Analyses the query without running it, so that a test can call loadStrategy itself and
        // see its result or its exception.
        checker->prepareQuery(job);
        return job;
    }

    /// The checker's game back-end, which loads and saves.
    zuba::GameChecker& files() const { return dynamic_cast<zuba::GameChecker&>(checker->games()); }

    ZOLT::Document document;
    std::unique_ptr<ModelChecker> checker;
    std::filesystem::path dir;
    std::string file;
};

TEST_F(StrategyFiles, TheReaderGetsTheOpenFileAndTheFeaturesInListOrder)
{
    // j is listed before i although it is declared after it, and one feature is an expression. The
    // names must therefore follow the query's list and not the order of declaration.
    auto job = loading("{j, i + 1} -> {i}");
    EXPECT_TRUE(files().loadStrategy(*job));
    EXPECT_EQ(readerCall.text, "tree");
    EXPECT_EQ(readerCall.stateNames, (std::vector<std::string>{"j", "i + 1"}));
    EXPECT_EQ(readerCall.pointNames, std::vector<std::string>{"i"});
    EXPECT_EQ(readerCall.stateFeatures, 2u);
    EXPECT_EQ(readerCall.pointFeatures, 1u);
    ASSERT_NE(checker->currentStrategy(), nullptr);
    // Empty lists still reach the reader.
    EXPECT_TRUE(files().loadStrategy(*loading("{} -> {}")));
    EXPECT_TRUE(readerCall.stateNames.empty());
    EXPECT_TRUE(readerCall.pointNames.empty());
}

// The current strategy may be replaced only once the new one has been read completely. The test
// compares the pointer before and after two failures, one inside the reader and one before it.
TEST_F(StrategyFiles, AFailedLoadKeepsTheCurrentStrategy)
{
    ASSERT_TRUE(files().loadStrategy(*loading("{i} -> {j}")));
    const auto kept = checker->currentStrategy();
    readerCall.fail = true;
    EXPECT_THROW(files().loadStrategy(*loading("{i} -> {j}")), QueryError);
    EXPECT_EQ(checker->currentStrategy(), kept);
    try {
        // The reader is still set to fail with another text. Getting this message shows that a
        // missing mapping is refused before the reader is called.
        files().loadStrategy(*loading(""));
        ADD_FAILURE() << "loaded without feature lists";
    } catch (const QueryError& e) {
        EXPECT_STREQ(e.what(), "Current implementation of strategy load expects a feature-mapping");
    }
    EXPECT_EQ(checker->currentStrategy(), kept);
}

TEST_F(StrategyFiles, NoStrategyIsTheQuerysErrorAndWritesNothing)
{
    const std::string target = (dir / "none.txt").string();
    try {
        // A null strategy has to be refused before the target is opened, as opening it for writing
        // would already create the file whose absence is checked below.
        files().saveStrategy(target, nullptr);
        ADD_FAILURE() << "saved without a strategy";
    } catch (const QueryError& e) {
        EXPECT_EQ(std::string(e.what()), "No strategy to write to \"" + target + "\"");
    }
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(files().saveStrategy(target, learnedWord()));
    // The saved text is read back to show that the strategy's own output ends up in the file.
    std::ifstream in(target);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "word");
}

// ---- the diagram store's put-off additions ------------------------------------

// Three plants raise alarms (the opponent) that one controller repairs, one at
// a time, before a plant breaks: a game whose won region grows move by move.
const char* const plants = R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>const int N = 3; const int K = 2; typedef int[0, N - 1] id_t; chan fix[N]; int fixed;</declaration>
<template><name>Plant</name><parameter>const id_t id</parameter><declaration>clock x;</declaration>
<location id="o"><name>Ok</name><label kind="invariant">x &lt;= 2 * K</label></location>
<location id="a"><name>Alarm</name></location><location id="b"><name>Broken</name></location>
<location id="d"><name>Done</name></location><init ref="o"/>
<transition controllable="false"><source ref="o"/><target ref="a"/><label kind="guard">x &gt;= K</label><label kind="assignment">x = 0</label></transition>
<transition controllable="false"><source ref="a"/><target ref="b"/><label kind="guard">x &gt; N * K</label></transition>
<transition><source ref="a"/><target ref="d"/><label kind="synchronisation">fix[id]?</label><label kind="assignment">fixed++</label></transition>
</template>
<template><name>Ctrl</name><declaration>clock y;</declaration>
<location id="i"><name>Idle</name></location><location id="w"><name>Busy</name><label kind="invariant">y &lt;= K</label></location>
<init ref="i"/>
<transition><source ref="i"/><target ref="w"/><label kind="select">i : id_t</label><label kind="synchronisation">fix[i]!</label><label kind="assignment">y = 0</label></transition>
<transition><source ref="w"/><target ref="i"/><label kind="guard">y &gt;= K</label></transition>
</template>
<system>system Plant, Ctrl;</system></nta>)";

/// A job that asks its checker to stop at its progress call number `stopAt`.
class StoppingJob : public velmor::test::TestJob {
public:
    using TestJob::TestJob;
    void progress() override
    {
        // The base call comes first, so that the step count compared next includes the present
        // call.
        TestJob::progress();
        if (steps == stopAt) checker->stop("Stopped");
    }

    // Not owned. It must point to a live checker before a call reaches stopAt.
    ModelChecker* checker = nullptr;
    // A step count does not become negative, so with -1 the job runs without asking for a stop.
    int stopAt = -1;
};

class PutOffAdditions : public testing::Test {
protected:
    void SetUp() override
    {
        // Several checkers are made over this one parsed document, so that a test can run the same
        // model from a fresh start.
        ASSERT_EQ(ZOLT::parse_xml_buffer(plants, document, true, {}), 0);
    }

    /// A fresh checker on the diagram store, strategies as a named query makes them, progress reported.
    std::unique_ptr<ModelChecker> makeChecker()
    {
        static const QueryBackends table = velmor::test::backends(
            velmor::test::noStatistical, velmor::test::noLearning, velmor::test::noImport, velmor::test::noScenario,
            games);
        VerificationOptions options;
        // The diagram store is the one whose move tables can hold additions that are not carried
        // out yet.
        options.strategyStore = StrategyStore::diagrams;
        options.generateStrategy = GenerateStrategy::allWinning;
        // The stopping job acts in its progress calls, so they have to be switched on for a stop
        // to happen.
        options.silenceProgress = false;
        auto checker = std::make_unique<ModelChecker>(document, options, table);
        checker->prepare(false);
        return checker;
    }

    std::shared_ptr<StoppingJob> job(ModelChecker& checker, const std::string& query)
    {
        auto builder = checker.makePropertyBuilder();
        builder->parse(query.c_str());
        EXPECT_TRUE(document.errors.empty());
        auto made = std::make_shared<StoppingJob>(std::move(builder->getProperties().back()));
        // The job needs the checker to ask it for a stop, and the checker has to outlive the run.
        made->checker = &checker;
        return made;
    }

    /// How many of the strategy's move tables still hold additions not carried
    /// out; `states`, when given, gets the number of its discrete states.
    static int pendingTables(const std::shared_ptr<StrategyInterface>& held, int* states = nullptr)
    {
        const auto* strategy = dynamic_cast<const zuba::CDDStrategy*>(held.get());
        // An EXPECT with an explicit return, since a failing ASSERT returns without a value and
        // this function has one to give.
        EXPECT_NE(strategy, nullptr);
        if (strategy == nullptr) return -1;
        const zuba::CDDStrategy::table_t& table = strategy->currentTable();
        int pending = 0;
        int entries = 0;
        // The mask is the last bucket index, so the loop includes it. Each bucket heads a chain of
        // discrete states that share it.
        for (size_t b = 0; b <= table.mask; ++b)
            for (const zuba::CDDStrategy::entry_t* e = table.buckets[b]; e != nullptr; e = e->next) {
                // The two sides of a discrete state are counted separately, so one state adds 0, 1
                // or 2.
                pending += (e->winMoves.hasPending() ? 1 : 0) + (e->counterMoves.hasPending() ? 1 : 0);
                ++entries;
            }
        if (states != nullptr) *states = entries;
        return pending;
    }

    ZOLT::Document document;
};

// The controller can win this. Even if all three alarms come at once, repairs start at 0, 2 and 4,
// since each keeps the controller busy for K = 2, and a plant breaks only when its clock is past N
// * K = 6.
const std::string safe = "control: A[] forall (i : id_t) !Plant(i).Broken";

// An unnamed game's strategy is never read, so it keeps no move at all and
// nothing is carried out; a named one carries all its additions out before it
// answers, and a read finds none left.
TEST_F(PutOffAdditions, ANamedGameCarriesThemOutBeforeItAnswers)
{
    auto unnamedChecker = makeChecker();
    unnamedChecker->run(job(*unnamedChecker, safe));
    // Starts at -1, so that a count that was not filled in cannot pass for the expected 0.
    int states = -1;
    EXPECT_EQ(pendingTables(unnamedChecker->currentStrategy(), &states), 0);
    // No pending additions could also mean that all were carried out. Finding no discrete state at
    // all shows that nothing was stored in the first place.
    EXPECT_EQ(states, 0);

    auto checker = makeChecker();
    checker->run(job(*checker, "strategy S = " + safe));
    ASSERT_EQ(checker->strategies().count("S"), 1u);
    // Taken from the map of named strategies, the place where later queries find it. No additions
    // may be pending by the time run has returned.
    EXPECT_EQ(pendingTables(checker->strategies()["S"]), 0);
}

// A stop asked for at the first progress call after the solve (the unnamed
// game's calls are the solve's) comes while the additions are carried out: the
// game is interrupted and its half-built strategy is not kept.
TEST_F(PutOffAdditions, AStopWhileCarryingThemOutKeepsNoStrategy)
{
    // A measuring run. The unnamed game solves the same query but has no additions to carry out,
    // so its number of progress calls tells where the solve of the named game ends.
    auto unnamedChecker = makeChecker();
    auto unnamed = job(*unnamedChecker, safe);
    unnamedChecker->run(unnamed);
    ASSERT_GT(unnamed->steps, 0);

    auto checker = makeChecker();
    // A strategy finished earlier, to show that the interruption discards the new one and leaves
    // the others alone.
    checker->run(job(*checker, "strategy A = control: A<> true"));
    auto stopped = job(*checker, "strategy S = " + safe);
    // If the solve makes 5 progress calls, the stop comes at call 6, the first one made while the
    // additions are carried out. This relies on the named and the unnamed game reporting equally
    // often during the solve.
    stopped->stopAt = unnamed->steps + 1;
    EXPECT_THROW(checker->run(stopped), InterruptedException);
    // The steps would go past stopAt if the work went on after the stop was asked for.
    EXPECT_EQ(stopped->steps, stopped->stopAt) << "no progress call after the stop";
    EXPECT_EQ(checker->strategies().count("S"), 0u);
    EXPECT_EQ(checker->strategies().count("A"), 1u);
}

}  // namespace
