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

#include "driver/model_checker.h"
#include "driver/verification_options.h"
#include "games/game_checker.h"
#include "model/builders/property_builder.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"
#include "model/parsing/position_tracker.h"
#include "pipeline/pipeline_errors.h"
#include "pipeline/strategy_interface.h"
#include "test_backends.h"
#include "test_game_backend.h"
#include "test_job.h"
#include "word_strategy.h"
#include "zones/logic_error.h"

namespace {

constexpr auto games = velmor::test::gamesWithoutPartialObservation;

const char* const model = R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>clock x;</declaration>
<template><name>P</name><location id="a"><name>A</name></location><init ref="a"/></template>
<system>system P;</system></nta>)";

struct PrepareRow {
    const char* name;
    bool fails;  // the base preparation raises
};

class Prepare : public testing::TestWithParam<PrepareRow> {};

TEST_P(Prepare, GivesReuseBackOnEveryWayOut)
{
    ZOLT::position_tracker.restart();
    ZOLT::Document document;
    ASSERT_EQ(ZOLT::parse_xml_buffer(model, document, true, {}), 0);
    VerificationOptions options;
    options.reuseStateSpace = false;
    // An optimal-first search without an optimality criterion is refused by
    // the base preparation, after reuse was switched on for it.
    if (GetParam().fails) options.searchOrder = SearchOrder::optimalFirst;
    static const QueryBackends table = velmor::test::backends(velmor::test::noStatistical, velmor::test::noLearning,
                                                              velmor::test::noImport, velmor::test::noScenario, games);
    ModelChecker checker(document, options, table);
    if (GetParam().fails) {
        EXPECT_THROW(checker.prepare(false), LogicError);
    } else {
        checker.prepare(false);
    }
    EXPECT_FALSE(checker.getOptions().reuseStateSpace);
}

INSTANTIATE_TEST_SUITE_P(Paths, Prepare, testing::Values(PrepareRow{"Succeeds", false}, PrepareRow{"Fails", true}),
                         [](const testing::TestParamInfo<PrepareRow>& info) { return info.param.name; });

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
    std::string text;
    std::vector<std::string> stateNames, pointNames;
    size_t stateFeatures = 0, pointFeatures = 0;
    bool fail = false;
};
ReaderCall readerCall;

std::shared_ptr<StrategyInterface> recordingReader(System&, std::istream& in,
                                                   const std::vector<std::shared_ptr<Expression>>& states,
                                                   const std::vector<std::shared_ptr<Expression>>& points,
                                                   const std::vector<std::string>& stateNames,
                                                   const std::vector<std::string>& pointNames)
{
    std::getline(in, readerCall.text);
    readerCall.stateFeatures = states.size();
    readerCall.pointFeatures = points.size();
    readerCall.stateNames = stateNames;
    readerCall.pointNames = pointNames;
    if (readerCall.fail) throw QueryError("unreadable");
    return learnedWord();
}

class StrategyFiles : public testing::Test {
protected:
    void SetUp() override
    {
        ZOLT::position_tracker.restart();
        ASSERT_EQ(ZOLT::parse_xml_buffer(featured, document, true, {}), 0);
        static const QueryBackends reading = velmor::test::backends(
            velmor::test::noStatistical, velmor::test::noLearning, recordingReader, velmor::test::noScenario, games);
        checker = std::make_unique<ModelChecker>(document, VerificationOptions{}, reading);
        checker->prepare(false);
        dir = std::filesystem::temp_directory_path() / ("velmor-checker-files-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        file = (dir / "strategy.txt").string();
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
        builder->parse(("loadStrategy " + features + " (\"" + file + "\")").c_str());
        EXPECT_TRUE(document.errors.empty());
        auto job = std::make_shared<velmor::test::TestJob>(std::move(builder->getProperties().back()));
        checker->analyseProperty(job);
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

TEST_F(StrategyFiles, AFailedLoadKeepsTheCurrentStrategy)
{
    ASSERT_TRUE(files().loadStrategy(*loading("{i} -> {j}")));
    const auto kept = checker->currentStrategy();
    readerCall.fail = true;
    EXPECT_THROW(files().loadStrategy(*loading("{i} -> {j}")), QueryError);
    EXPECT_EQ(checker->currentStrategy(), kept);
    try {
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
        files().saveStrategy(target, nullptr);
        ADD_FAILURE() << "saved without a strategy";
    } catch (const QueryError& e) {
        EXPECT_EQ(std::string(e.what()), "No strategy to write to \"" + target + "\"");
    }
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(files().saveStrategy(target, learnedWord()));
    std::ifstream in(target);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "word");
}

}  // namespace
