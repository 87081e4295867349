/*
 * Checks how option text becomes VerificationOptions and how those options are written back as an
 * XML description. Tables of rows pair a text with either a condition on the resulting fields or
 * the error it must raise, and parameterised tests run them from a fresh copy of the defaults.
 * Further tests cover split words, the command line, file paths, the usage text and an engine
 * session, whose options must survive a rejected text. The last group reads the written
 * description back and feeds its defaults, choices and ranges to the parser, so that the two
 * cannot drift apart unnoticed.
 */
#include "driver/engine_session.h"
#include "driver/options/option_parsing.h"
#include "driver/options/options_info.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <boost/program_options/errors.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <limits>
#include <regex>
#include <sstream>
#include <unistd.h>

namespace {
// Applies the text to a private copy of the defaults, so a row sees only what its own text sets.
// Exceptions from the parser pass straight through, which the bound checks in AgreesWithTheParser
// rely on.
VerificationOptions parsed(const std::string& text)
{
    VerificationOptions o = defaultVerificationOptions;
    applyOptionText(o, text);
    return o;
}

// One text that must be accepted and a condition on the result. The condition yields a single
// bool, so a failure names the row but not the field that differs.
struct accepted_row {
    const char* text;
    // The rows pass lambdas taking auto&. Called through this signature the parameter is deduced
    // as const, so a condition cannot alter the options it examines.
    std::function<bool(const VerificationOptions&)> holds;
};

// GoogleTest prints the parameter with this operator when a row fails; without one it would fall
// back to dumping the bytes of the struct. It has to stay in the namespace of the row type to be
// found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const accepted_row& r) { return out << '"' << r.text << '"'; }

// Carries no state of its own. It exists so that the Options and Modes tables below can both be
// instantiated for the same test body.
class AcceptedOptionText : public testing::TestWithParam<accepted_row> {};

// A row passes only if the text parses and its condition holds; an exception out of parsed also
// fails it.
TEST_P(AcceptedOptionText, SetsTheFields)
{
    VerificationOptions o = parsed(GetParam().text);
    EXPECT_TRUE(GetParam().holds(o));
}

// Several rows pin down precedence rather than plain assignment: -b wins over -d and over
// --search-order 1, and a later --state-representation 0 wins over -A. Others pin rounding, with
// 255.5 giving 256 and 2.5 giving 3, and the abbreviation --alph, which is accepted because it
// fits one option only. With --random-search-limit 0.7 the deterministic limit of 0.2 is raised to
// 0.7.
INSTANTIATE_TEST_SUITE_P(
    Options, AcceptedOptionText,
    testing::Values(
        // Every switch is false unless named; everything else keeps its default.
        accepted_row{"", [](auto& o) {
                         // Alpha and seed are compared with the default object, while the other
                         // fields are compared with literal values. Changing one of those literal
                         // defaults therefore has to be repeated here.
                         const VerificationOptions& d = defaultVerificationOptions;
                         return !o.reuseStateSpace && !o.silenceProgress && !o.modest && !o.summary &&
                                o.alpha == d.alpha && o.seed == d.seed && o.searchOrder == SearchOrder::breadthFirst &&
                                o.hashTableBits == 27u && o.stateRepresentation == StateRepresentation::compactDbm &&
                                o.traceKind == TraceKind::none &&
                                o.resolution == 4000 && o.tracePrefix.empty();
                     }},
        accepted_row{"--search-order 1 -b", [](auto& o) { return o.searchOrder == SearchOrder::breadthFirst; }},
        accepted_row{"-b -d", [](auto& o) { return o.searchOrder == SearchOrder::breadthFirst; }},
        accepted_row{"-d", [](auto& o) { return o.searchOrder == SearchOrder::depthFirst; }},
        accepted_row{"--search-order=4", [](auto& o) { return o.searchOrder == SearchOrder::randomOptimalDepthFirst; }},
        accepted_row{"-o3", [](auto& o) { return o.searchOrder == SearchOrder::optimalFirst; }},
        accepted_row{"-H 32", [](auto& o) { return o.hashTableBits == 32u; }},
        accepted_row{"--diagnostic -1", [](auto& o) { return o.traceKind == TraceKind::none; }},
        accepted_row{"--diagnostic 0",
                     [](auto& o) {
                         // One --diagnostic number sets two fields. 0 asks for some trace with no
                         // optimality, whereas -1 in the row above switches traces off through
                         // traceKind alone.
                         return o.traceKind == TraceKind::some && o.traceOptimality == TraceOptimality::none;
                     }},
        accepted_row{"-t1",
                     [](auto& o) {
                         // The short form takes its number without a blank. 1 and 2 both give an
                         // optimal trace and differ only in traceOptimality, so both fields must
                         // be checked.
                         return o.traceKind == TraceKind::optimal && o.traceOptimality == TraceOptimality::shortest;
                     }},
        accepted_row{"--diagnostic 2",
                     [](auto& o) {
                         return o.traceKind == TraceKind::optimal && o.traceOptimality == TraceOptimality::fastest;
                     }},
        accepted_row{"--diagnostic 1 --reuse-statespace",
                     [](auto& o) { return o.reuseStateSpace && o.traceKind == TraceKind::optimal; }},
        accepted_row{"--resolution 255.5", [](auto& o) { return o.resolution == 256; }},
        accepted_row{"--resolution 300.5", [](auto& o) { return o.resolution == 301; }},
        accepted_row{"--histogram-bar-count 2.5", [](auto& o) { return o.histogramBarCount == 3; }},
        accepted_row{"--histogram-bar-count 2000", [](auto& o) { return o.histogramBarCount == 2000; }},
        accepted_row{"--epsilon 1e-99 --alpha 1", [](auto& o) { return o.epsilon == 1e-99 && o.alpha == 1; }},
        accepted_row{"--simulation-format csvfile",
                     [](auto& o) { return o.simulationFormat == SimulationFormat::csvFiles; }},
        accepted_row{"-O std", [](auto& o) { return o.simulationFormat == SimulationFormat::standardOutput; }},
        accepted_row{"--generate-strategy -1", [](auto& o) { return o.generateStrategy == GenerateStrategy::none; }},
        accepted_row{"--strategy-store 1", [](auto& o) { return o.strategyStore == StrategyStore::diagrams; }},
        accepted_row{"--alph 0.1", [](auto& o) { return o.alpha == 0.1; }},
        accepted_row{"--random-semantics 1 --smc-coverage -W", [](auto& o) { return !o.smcCoverage; }},
        accepted_row{"-C", [](auto& o) { return o.stateRepresentation == StateRepresentation::dbm; }},
        accepted_row{"-Z", [](auto& o) { return o.stateRepresentation == StateRepresentation::bitStateHashing; }},
        accepted_row{"-A", [](auto& o) { return o.stateRepresentation == StateRepresentation::convexHull; }},
        accepted_row{"-A --state-representation 0",
                     [](auto& o) { return o.stateRepresentation == StateRepresentation::dbm; }},
        accepted_row{"--discrete-representation 1",
                     [](auto& o) { return o.discreteRepresentation == DiscreteRepresentation::copied; }},
        accepted_row{"--discrete-representation 0",
                     [](auto& o) { return o.discreteRepresentation == DiscreteRepresentation::compressed; }},
        accepted_row{"--random-search-limit 0.7 --deterministic-search-limit 0.2",
                     [](auto& o) { return o.learning.deterministicSearchLimit == 0.7; }},
        accepted_row{"--qlearning-alpha 1 --split-upper-t 1",
                     [](auto& o) {
                         // 1 is accepted for both options, while the rejected rows show 0 refused
                         // for --qlearning-alpha and 0.5 refused for --split-upper-t.
                         return o.learning.learner.qlearningAlpha == 1u && o.learning.learner.splitUpperT == 1;
                     }},
        accepted_row{"--prefix 'my trace'",
                     [](auto& o) { return o.tracePrefix == "my trace" && o.tracesToFiles == 1 && o.symbolicTraces == 1; }},
        accepted_row{"--probability-log \"a b\\\"c\"", [](auto& o) { return o.probabilityLog == "a b\"c"; }},
        accepted_row{"-Y", [](auto& o) { return o.symbolicTraces == 1 && o.preStableTraces == 1; }},
        accepted_row{"-X t.xml", [](auto& o) { return o.saveTrace == "t.xml" && o.saveTraceGiven == 1; }},
        accepted_row{"-r 42 -s -q -u -M", [](auto& o) {
                         // noSummary and summary are separate fields, and both can be set by one
                         // text; neither clears the other.
                         return o.seed == 42 && o.silenceProgress && o.noSummary && o.summary && o.modest;
                     }},
        accepted_row{"--test-alpha 0.5 -c 0", [](auto& o) { return o.testAlpha == 0.5 && !o.parametricComparison; }},
        // A line feed separates words like a blank: the second line is applied too.
        accepted_row{"--search-order 2\n--diagnostic 1",
                     [](auto& o) {
                         return o.searchOrder == SearchOrder::randomDepthFirst && o.traceKind == TraceKind::optimal;
                     }},
        accepted_row{"\t--alpha\t0.2\n", [](auto& o) { return o.alpha == 0.2; }},
        accepted_row{"-D 1e-10", [](auto& o) { return o.discretization == 1e-10; }}),
    velmor::test::RowWordsBy{&accepted_row::text});

// Every number of every mode option, and the mode it stands for.
INSTANTIATE_TEST_SUITE_P(
    Modes, AcceptedOptionText,
    testing::Values(
        accepted_row{"--exploration 0", [](auto& o) { return o.exploration == Exploration::exhaustive; }},
        accepted_row{"--exploration 1", [](auto& o) { return o.exploration == Exploration::randomized; }},
        accepted_row{"-S 0", [](auto& o) { return o.spaceOptimisation == SpaceOptimisation::none; }},
        accepted_row{"-S 1", [](auto& o) { return o.spaceOptimisation == SpaceOptimisation::conservative; }},
        accepted_row{"-S 2", [](auto& o) { return o.spaceOptimisation == SpaceOptimisation::aggressive; }},
        accepted_row{"--statespace-consumption 3",
                     [](auto& o) { return o.spaceOptimisation == SpaceOptimisation::extreme; }},
        accepted_row{"--rand-heur 0", [](auto& o) { return o.randomHeuristic == RandHeuristic::randomEnabled; }},
        accepted_row{"--rand-heur 1", [](auto& o) { return o.randomHeuristic == RandHeuristic::leastCoverage; }},
        accepted_row{"--rand-heur 2", [](auto& o) { return o.randomHeuristic == RandHeuristic::leastCoverageKept; }},
        accepted_row{"--rand-heur 3", [](auto& o) { return o.randomHeuristic == RandHeuristic::tokenized; }},
        accepted_row{"--rand-heur 4", [](auto& o) { return o.randomHeuristic == RandHeuristic::semantic; }},
        accepted_row{"--backwards-order 0", [](auto& o) { return o.backwardsOrder == BackwardsOrder::breadthFirst; }},
        accepted_row{"--backwards-order 1", [](auto& o) { return o.backwardsOrder == BackwardsOrder::depthFirst; }},
        accepted_row{"--priority-order 0", [](auto& o) { return o.priorityOrder == PriorityOrder::automatic; }},
        accepted_row{"--priority-order 1", [](auto& o) { return o.priorityOrder == PriorityOrder::mixed; }},
        accepted_row{"--priority-order 2", [](auto& o) { return o.priorityOrder == PriorityOrder::forwardFirst; }},
        accepted_row{"--priority-order 3", [](auto& o) { return o.priorityOrder == PriorityOrder::backwardFirst; }},
        accepted_row{"--priority-order 4", [](auto& o) { return o.priorityOrder == PriorityOrder::alternate; }},
        accepted_row{"--generate-strategy 0", [](auto& o) { return o.generateStrategy == GenerateStrategy::some; }},
        accepted_row{"--generate-strategy 1",
                     [](auto& o) { return o.generateStrategy == GenerateStrategy::winning; }},
        accepted_row{"--generate-strategy 2",
                     [](auto& o) { return o.generateStrategy == GenerateStrategy::allWinning; }},
        accepted_row{"--filter 0", [](auto& o) { return o.learning.filter == LearningFilter::local; }},
        accepted_row{"--filter 1", [](auto& o) { return o.learning.filter == LearningFilter::sweep; }},
        accepted_row{"--filter 2", [](auto& o) { return o.learning.filter == LearningFilter::global; }},
        // The defaults.
        accepted_row{"", [](auto& o) {
                         // Not all of these defaults are the choice numbered 0: space optimisation
                         // and backwards order default to number 1 and the strategy type to number
                         // 2. Comparing enumerators rather than numbers keeps the row readable
                         // when the numbering matters elsewhere.
                         return o.exploration == Exploration::exhaustive &&
                                o.spaceOptimisation == SpaceOptimisation::conservative &&
                                o.randomHeuristic == RandHeuristic::randomEnabled &&
                                o.backwardsOrder == BackwardsOrder::depthFirst &&
                                o.priorityOrder == PriorityOrder::automatic &&
                                o.generateStrategy == GenerateStrategy::allWinning &&
                                o.learning.filter == LearningFilter::local;
                     }}),
    velmor::test::RowWordsBy{&accepted_row::text});

// One text that must be refused. The message decides which of two error types is expected:
// OptionsException with exactly this wording, or an error raised by Boost.Program_options.
struct rejected_row {
    const char* text;
    const char* message;  // null: an error of the option parser itself
};

// Prints the offending text in failure reports, in the same form as for accepted rows.
std::ostream& operator<<(std::ostream& out, const rejected_row& r) { return out << '"' << r.text << '"'; }

// Shared by the two rejected tables. Texts such as "--exploration 2" occur in both, and the
// instantiation prefixes Options and Modes keep their full test names apart.
class RejectedOptionText : public testing::TestWithParam<rejected_row> {};

// Takes one of two paths. With a message, the exception is caught by hand because its wording has
// to be compared; without one, only the type of the exception is checked.
TEST_P(RejectedOptionText, RaisesTheMessage)
{
    VerificationOptions o = defaultVerificationOptions;
    if (GetParam().message) {
        try {
            applyOptionText(o, GetParam().text);
            // FAIL records the failure and returns from the test body, so a wrongly accepted text
            // does not reach the handler below.
            FAIL() << "accepted";
        } catch (const OptionsException& e) {
            // Compares the whole message, so a change of wording or of number formatting fails the
            // row as well as a change of the check itself.
            EXPECT_STREQ(e.what(), GetParam().message);
        }
    } else {
        // Matches the Boost base class, so derived errors such as a malformed value, a repeated
        // option or an ambiguous abbreviation all satisfy it. The library's own wording is left
        // unchecked.
        EXPECT_THROW(applyOptionText(o, GetParam().text), boost::program_options::error);
    }
}

// The message quotes the value as the option read it, not the text typed: --resolution 100.4 is
// reported as 100, --discretization 1e7 as 1e+07 and --test-alpha 0.6 as 0.600000. Values too
// large to round, such as --resolution 1e30, keep their floating-point form. A nan must be refused
// too, although it compares false with both ends of a range.
INSTANTIATE_TEST_SUITE_P(
    Options, RejectedOptionText,
    testing::Values(
        rejected_row{"--hashtable-size 4", "Invalid value 4 used for hash table size"},
        rejected_row{"-H 33", "Invalid value 33 used for hash table size"},
        rejected_row{"--query-index -2", "Invalid value -2 used for query-index"},
        rejected_row{"-S 4", "Invalid value 4 used for state-space optimization"},
        rejected_row{"--diagnostic 3", "Invalid value 3 used for diagnostic"},
        rejected_row{"--exploration 2", "Invalid value 2 used for exploration"},
        rejected_row{"--rand-heur 5", "Invalid value 5 used for randomized heuristic"},
        rejected_row{"--discrete-representation 2", "Invalid value 2 used for discrete representation"},
        rejected_row{"-n 5", "Invalid value 5 used for extrapolation"},
        rejected_row{"--state-representation 2 -T", "Cannot optimize time consumption when bit-state hashing is used."},
        rejected_row{"--search-order 5", "Invalid value 5 used for search order"},
        rejected_row{"--learning-method -2", "Invalid value -2 used for learning method"},
        rejected_row{"--backwards-order 2", "Invalid value 2 used for backward order"},
        rejected_row{"--generate-strategy 3", "Invalid value 3 used for strategy type"},
        rejected_row{"--priority-order 5", "Invalid value 5 used for ZUBA search priority"},
        rejected_row{"--filter 3", "Invalid value 3 used for --filter"},
        rejected_row{"--strategy-store 2", "Invalid value 2 used for --strategy-store"},
        rejected_row{"--test-alpha 0.6", "Invalid value 0.600000 used for --test-alpha"},
        // A histogram has at most a million buckets; the count is unsigned.
        rejected_row{"--histogram-bar-count 1000001", "Invalid value 1000001 used for histogram-bar-count"},
        // Values outside the range the option description lists.
        rejected_row{"--epsilon -1.0", "Invalid value -1 used for epsilon"},
        rejected_row{"--epsilon 0", "Invalid value 0 used for epsilon"},
        rejected_row{"--alpha 2 --beta 0.1", "Invalid value 2 used for alpha"},
        rejected_row{"--beta -1", "Invalid value -1 used for beta"},
        rejected_row{"--resolution 100.4", "Invalid value 100 used for resolution"},
        rejected_row{"--resolution 20001", "Invalid value 20001 used for resolution"},
        rejected_row{"--histogram-bar-count 2001", "Invalid value 2001 used for histogram-bar-count"},
        rejected_row{"--qlearning-alpha 0", "Invalid value 0 used for qlearning-alpha"},
        rejected_row{"--split-upper-t 0.5", "Invalid value 0.5 used for split-upper-t"},
        rejected_row{"--good-runs 0", "Invalid value 0 used for good-runs"},
        rejected_row{"--total-runs 1000001", "Invalid value 1000001 used for total-runs"},
        rejected_row{"--rtimeout 0", "Invalid value 0 used for rtimeout"},
        rejected_row{"--u0 0", "Invalid value 0 used for u0"},
        rejected_row{"--discretization 1e7", "Invalid value 1e+07 used for discretization"},
        rejected_row{"--histogram-bar-count -1", "Invalid value -1 used for histogram-bar-count"},
        // Errors answered to the client, never an exit and never ignored.
        rejected_row{"--simulation-format xml", "Could not recognize the output format: xml"},
        rejected_row{"--state-representation 7", "Invalid value 7 used for state representation"},
        rejected_row{"--no-such-option", "Unknown option --no-such-option"},
        rejected_row{"--alpha 0.1 stray", "Unknown option stray"},
        rejected_row{"--discretization 1e-11", "Invalid value 1e-11 used for discretization"},
        rejected_row{"-D 0", "Invalid value 0 used for discretization"},
        rejected_row{"--alpha nan", "Invalid value nan used for alpha"},
        rejected_row{"--test-alpha nan", "Invalid value nan used for test-alpha"},
        rejected_row{"--resolution 1e30", "Invalid value 1e+30 used for resolution"},
        rejected_row{"--prefix ../outside", "Invalid value ../outside used for prefix"},
        rejected_row{"-L /tmp/../etc/log", "Invalid value /tmp/../etc/log used for probability-log"},
        rejected_row{"--alpha abc", nullptr},
        rejected_row{"--alpha 0.1 --alpha 0.2", nullptr},
        rejected_row{"--alpha", nullptr},
        rejected_row{"--s 1", nullptr}),
    velmor::test::RowWordsBy{&rejected_row::text});  // ambiguous prefix

// The numbers just outside every mode option, refused by name.
INSTANTIATE_TEST_SUITE_P(
    Modes, RejectedOptionText,
    testing::Values(
        rejected_row{"--exploration -1", "Invalid value -1 used for exploration"},
        rejected_row{"--exploration 2", "Invalid value 2 used for exploration"},
        rejected_row{"-S -1", "Invalid value -1 used for state-space optimization"},
        rejected_row{"--statespace-consumption 4", "Invalid value 4 used for state-space optimization"},
        rejected_row{"--rand-heur -1", "Invalid value -1 used for randomized heuristic"},
        rejected_row{"--rand-heur 5", "Invalid value 5 used for randomized heuristic"},
        rejected_row{"--backwards-order -1", "Invalid value -1 used for backward order"},
        rejected_row{"--backwards-order 2", "Invalid value 2 used for backward order"},
        rejected_row{"--priority-order -1", "Invalid value -1 used for ZUBA search priority"},
        rejected_row{"--priority-order 5", "Invalid value 5 used for ZUBA search priority"},
        rejected_row{"--generate-strategy -2", "Invalid value -2 used for strategy type"},
        rejected_row{"--generate-strategy 3", "Invalid value 3 used for strategy type"},
        // The filter reads an unsigned number: -1 wraps round and is refused as read.
        rejected_row{"--filter -1", "Invalid value 18446744073709551615 used for --filter"},
        rejected_row{"--filter 3", "Invalid value 3 used for --filter"},
        rejected_row{"--filter 5000000000", "Invalid value 5000000000 used for --filter"},
        rejected_row{"--filter x", nullptr},
        rejected_row{"--exploration 1.0", nullptr}),
    velmor::test::RowWordsBy{&rejected_row::text});

// Feeds the other two entry points: words that are already split, and an argument array in the
// form main receives. Their errors differ, since words raise exceptions while the command-line
// failures below end the process.
TEST(Options, WordsAndCommandLineGoThroughTheSameChecks)
{
    VerificationOptions o = defaultVerificationOptions;
    // "a b" stays one value without quotes because the words are not split again; in option text
    // the same prefix would need quoting.
    applyOptionWords(o, {"--prefix", "a b", "-t0"});
    EXPECT_EQ(o.tracePrefix, "a b");
    EXPECT_EQ(o.traceKind, TraceKind::some);

    VerificationOptions e = defaultVerificationOptions;
    try {
        applyOptionWords(e, {"--save-document", ""});
        // ADD_FAILURE does not return, unlike FAIL, so the command-line checks further down still
        // run.
        ADD_FAILURE() << "an empty document name was accepted";
    } catch (const OptionsException& x) {
        EXPECT_STREQ(x.what(), "--save-document used with invalid argument.");
    }

    VerificationOptions c = defaultVerificationOptions;
    const char* argv[] = {"velmor", "-o1", "model.xml"};
    // The count includes the program name, as argc does. The word that belongs to no option
    // becomes the model file.
    applyCommandLine(c, 3, argv);
    EXPECT_EQ(c.searchOrder, SearchOrder::depthFirst);
    EXPECT_EQ(c.modelFile, "model.xml");
    // With no second file named, the query file is derived from the model by swapping the
    // extension: model.xml gives model.q. queryFileGiven stays 0, which tells a derived name from
    // one the user typed.
    EXPECT_EQ(c.queryFile, "model.q");
    EXPECT_EQ(c.queryFileGiven, 0);
    const char* two[] = {"velmor", "m.xml", "q.txt"};
    // Applied to the same object on purpose or not, the second call has to replace the derived
    // query file and raise the flag from 0 to 1.
    applyCommandLine(c, 3, two);
    EXPECT_EQ(c.queryFile, "q.txt");
    EXPECT_EQ(c.queryFileGiven, 1);
    // 0.1 is consumed as the value of --alpha, so no word is left over for the model file.
    const char* none[] = {"velmor", "--alpha", "0.1"};
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program and
    // c keeps its values here. The text is a pattern searched for in the child's error output.
    EXPECT_EXIT(applyCommandLine(c, 3, none), testing::ExitedWithCode(1), "velmor: invalid number of arguments");
    const char* noext[] = {"velmor", "model"};
    // The model name needs an extension; a bare "model" ends the process with status 1.
    EXPECT_EXIT(applyCommandLine(c, 2, noext), testing::ExitedWithCode(1), "unrecognized file extension");
}

// Checks paths against a real directory tree, because a symbolic link cannot be judged from the
// text of a path alone. The first half calls the check directly; the second goes through option
// text and the actual opening of the file.
TEST(Options, PathsThatLeaveTheWorkingDirectoryAreRefused)
{
    namespace fs = std::filesystem;
    // The process id keeps test programs that run at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("velmor_paths_" + std::to_string(getpid()));
    // Creates the parent directory as well, which the link on the next line needs.
    fs::create_directories(dir / "inside");
    // The link lies inside the working directory but leads to its parent, so out/log.txt looks
    // like an inner path and yet ends up outside.
    fs::create_symlink(fs::temp_directory_path(), dir / "out");
    // The current directory belongs to the whole process, so it is remembered here and put back at
    // the end for the tests that follow.
    fs::path old = fs::current_path();
    fs::current_path(dir);
    EXPECT_NO_THROW(checkOptionPath("log.txt", "probability-log"));
    // A ".." is accepted as long as the path ends up inside, and the directory "new" need not
    // exist for the check to pass.
    EXPECT_NO_THROW(checkOptionPath("inside/../inside/new/log.txt", "probability-log"));
    EXPECT_THROW(checkOptionPath("out/log.txt", "probability-log"), OptionsException);
    // The first ".." cancels "inside" and the second climbs above the working directory, so the
    // result lies outside.
    EXPECT_THROW(checkOptionPath("inside/../../log.txt", "probability-log"), OptionsException);
    EXPECT_THROW(checkOptionPath("..", "probability-log"), OptionsException);
    EXPECT_THROW(checkOptionPath("", "probability-log"), OptionsException);
    // Absolute paths are not refused as such; one that lies below the working directory passes.
    EXPECT_NO_THROW(checkOptionPath((dir / "x").string(), "probability-log"));

    // Opening waits for the job; a path refused or unopenable is an error then.
    VerificationOptions o = defaultVerificationOptions;
    applyOptionText(o, "-L inside/run.log");
    // Parsing stores and checks the path but creates nothing. The file must appear only once
    // openOptionFile is called, in the block below, whose end closes it again.
    EXPECT_FALSE(fs::exists("inside/run.log"));
    { auto file = openOptionFile(o.probabilityLog, "probability-log"); file << "x"; }
    EXPECT_TRUE(fs::exists("inside/run.log"));
    // The path check is repeated on opening, so a path that never went through option parsing is
    // still refused.
    EXPECT_THROW(openOptionFile("out/run.log", "probability-log"), OptionsException);
    // Missing directories are not created: the path passes as an inner one, and the failure comes
    // from opening the file.
    EXPECT_THROW(openOptionFile("missing/dir/run.log", "probability-log"), std::runtime_error);
    // Leave the directory before deleting it, so that the process is not left standing in a
    // directory that no longer exists.
    fs::current_path(old);
    // remove_all deletes the link itself and does not follow it, so the temporary directory it
    // points to is untouched.
    fs::remove_all(dir);
}

// A rejected text must be all or nothing for the session: valid options ahead of the bad one may
// not be kept.
TEST(Options, RejectedTextLeavesTheSessionOptionsUnchanged)
{
    engine_session session;
    // Starts from values that differ from the defaults. Otherwise a failed call that reset the
    // options would look the same as one that left them alone.
    session.reset_options("--search-order 1 -t0");
    const VerificationOptions before = session.options;
    // Both failing texts begin with a valid --search-order 2. The first is then stopped by a range
    // check and the second by the option parser, so both error paths are covered.
    EXPECT_THROW(session.reset_options("--search-order 2 --hashtable-size 4"), OptionsException);
    EXPECT_THROW(session.reset_options("--search-order 2 --alpha x"), boost::program_options::error);
    EXPECT_EQ(session.options.searchOrder, SearchOrder::depthFirst);
    EXPECT_EQ(session.options.traceKind, TraceKind::some);
    // Compares a copy taken before the failed calls with the options now; unchanged options must
    // not ask for a new model checker.
    EXPECT_EQ(invalidatesModelChecker(before, session.options), false);
    // An empty text is a valid reset: it returns to the defaults instead of keeping the values of
    // the previous call, as the search order and trace kind show.
    session.reset_options("");
    EXPECT_EQ(session.options.searchOrder, SearchOrder::breadthFirst);
    EXPECT_EQ(session.options.traceKind, TraceKind::none);
    EXPECT_FALSE(session.options.reuseStateSpace);
    session.options = defaultVerificationOptions;
}

// The usage text is only searched for a few fragments, whereas the summary is compared in full,
// including line order and the final line feed.
TEST(Options, UsageAndSummaryTexts)
{
    std::ostringstream usage;
    printUsage(usage);
    EXPECT_NE(usage.str().find("--help"), std::string::npos);
    EXPECT_NE(usage.str().find("(default = 27)"), std::string::npos);
    EXPECT_EQ(usage.str().find("--convex-hull"), std::string::npos);  // hidden

    // Size 25 means 2^25 bits, which is 2^22 bytes and appears below as 4 MB. The lines on space
    // optimisation and discrete storage come from defaults, as this text names neither.
    VerificationOptions o = parsed("-Z -t1 -o1 -H 25 -r 7");
    std::ostringstream summary;
    printOptionSummary(o, summary);
    EXPECT_EQ(summary.str(),
              "Options for the verification:\n"
              "  Generating shortest trace\n"
              "  Search order is depth first\n"
              "  Using conservative space optimisation\n"
              "  Seed is 7\n"
              "  Hash table size for bit state hashing is 4 MB\n"
              "  State space representation uses bit state hashing with future testing\n"
              "  Using HashMap + Compress integers for discrete state storage\n");
}

// --- The option description -------------------------------------------------

std::string attribute(const std::string& doc, const std::string& name, const char* which)
{
    // Looks for the name with both quotes, so --alpha does not match --test-alpha. The attribute
    // is then searched for from that point on, so it must be present and must follow the name;
    // otherwise the text of a later element could be picked up.
    auto at = doc.find("name='" + name + "'");
    if (at == std::string::npos) return "<missing>";
    auto key = doc.find(std::string(which) + "='", at);
    // Skips the attribute name, the equals sign and the opening quote: for default that is 7 + 2 =
    // 9 characters. The value then runs to the next quote.
    auto start = key + std::string(which).size() + 2;
    return doc.substr(start, doc.find('\'', start) - start);
}

// Passes the defaults both as current values and as defaults, so the two attributes have to agree
// in each row.
TEST(OptionsInfo, FreshDescriptionHasTheDefaultsAsValues)
{
    std::ostringstream out;
    writeOptionsInfo(out, defaultVerificationOptions, defaultVerificationOptions);
    const std::string doc = out.str();
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. It fixes the XML declaration, the first option and the order of its attributes.
    EXPECT_EQ(doc.rfind("<?xml version='1.0' encoding='UTF-8'?><server><option name='--search-order' type='choice' "
                        "default='0' value='0' display='m_option_searchOrder'><choice name='0' ",
                        0),
              0u);
    EXPECT_NE(doc.find("value='300'/></option></server>"), std::string::npos);
    // The document is written as one line with no blanks between elements, which the exact
    // fragments compared in this test depend on.
    EXPECT_EQ(doc.find('\n'), std::string::npos);
    EXPECT_EQ(doc.find("> <"), std::string::npos);

    // The defaults in row order, and every value equal to its default.
    const char* expected[] = {"0", "0", "1", "1", "-1", "1", "0", "2", "0", "27", "0", "4", "200", "500", "100",
                              "100", "30", "5", "10", "3", "2", "1.75", "0.15", "0.25", "0.02", "0.99", "0.99", "0.5",
                              "0.5", "0.005", "10", "0.01", "0.01", "0.05", "0.05", "0.05", "0.9", "1.1", "0", "0",
                              "4000", "0.01", "0.01", "0.01", "0", "262144", "300"};
    // Walks the document from one default attribute to the next. 9 and 7 are the lengths of the
    // opening texts "default='" and "value='", and the value is expected after the default it
    // belongs to.
    size_t pos = 0, row = 0;
    while ((pos = doc.find("default='", pos)) != std::string::npos) {
        pos += 9;
        std::string def = doc.substr(pos, doc.find('\'', pos) - pos);
        auto v = doc.find("value='", pos) + 7;
        std::string value = doc.substr(v, doc.find('\'', v) - v);
        // Stops before reading past the table if the description has gained a row.
        ASSERT_LT(row, std::size(expected));
        EXPECT_EQ(def, expected[row]) << "row " << row + 1;
        EXPECT_EQ(value, def) << "row " << row + 1;
        ++row;
    }
    // Catches the opposite case, a description with fewer rows than the table, which the loop
    // alone would let through.
    EXPECT_EQ(row, 47u);
    // The order of the choices counts as well: global, local, sweep, which is not the order of
    // their numbers.
    EXPECT_NE(doc.find("<choice name='2' display='m_option_globalFilter'/><choice name='0' "
                       "display='m_option_localFilter'/><choice name='1' display='m_option_sweepFilter'/>"),
              std::string::npos);
    EXPECT_NE(doc.find("m_option_randomDepthFirst'/></option>"), std::string::npos);
}

// Gives several options values unlike their defaults, so a writer that mixed up its two arguments
// would be noticed in both attributes.
TEST(OptionsInfo, CurrentValuesFollowTheOptionsAndDefaultsStayTheDefaults)
{
    VerificationOptions current =
        parsed("--diagnostic 1 --generate-strategy -1 --exploration 1 --rand-heur 3 --alpha 0.01 --filter 2 -H 29");
    std::ostringstream out;
    writeOptionsInfo(out, current, defaultVerificationOptions);
    const std::string doc = out.str();
    struct { const char* name; const char* def; const char* value; } rows[] = {
        {"--diagnostic", "-1", "1"},    {"--generate-strategy", "2", "-1"}, {"--exploration", "0", "1"},
        {"--rand-heur", "0", "3"},      {"--alpha", "0.05", "0.01"},       {"--filter", "0", "2"},
        {"--hashtable-size", "27", "29"}};
    for (const auto& r : rows) {
        EXPECT_EQ(attribute(doc, r.name, "default"), r.def) << r.name;
        EXPECT_EQ(attribute(doc, r.name, "value"), r.value) << r.name;
    }
    // Turning traces off explicitly has to be reported as -1, the number the parser reads for it.
    VerificationOptions off = parsed("--diagnostic -1");
    std::ostringstream again;
    writeOptionsInfo(again, off, defaultVerificationOptions);
    EXPECT_EQ(attribute(again.str(), "--diagnostic", "value"), "-1");
    // Set by hand because --diagnostic 0, 1 and 2 do not produce slowest. It is reported as 2, the
    // same number as fastest, so this state does not survive being written and parsed again.
    VerificationOptions slowest = defaultVerificationOptions;
    slowest.traceKind = TraceKind::optimal;
    slowest.traceOptimality = TraceOptimality::slowest;
    std::ostringstream slow;
    writeOptionsInfo(slow, slowest, defaultVerificationOptions);
    EXPECT_EQ(attribute(slow.str(), "--diagnostic", "value"), "2");
}

// --- The description and the parser agree ------------------------------------

struct described_option {
    std::string name;                  // with its two dashes
    std::string def;                   // the default attribute
    std::vector<std::string> offered;  // the choices, or rangemin and rangemax
};

// Prints only the name; the default and the offered values would clutter a failure report.
std::ostream& operator<<(std::ostream& out, const described_option& d) { return out << d.name; }

// Reads the written description back into one row per option or parameter. It supplies the test
// parameters, so it runs while tests are being registered, before the first of them starts.
std::vector<described_option> describedOptions()
{
    VerificationOptions fresh;
    std::ostringstream out;
    writeOptionsInfo(out, fresh, fresh);
    const std::string doc = out.str();
    // Group 1 is the kind of element, needed later to find its closing tag, and group 2 is the
    // name with its dashes. The match ends with the opening tag, so the choices inside are not
    // part of it. The name must be the first attribute.
    const std::regex element("<(option|parameter) name='(--[^']+)'[^>]*>");
    // Kept in a named variable, like the text and the other expression, because the iterators
    // below refer to these objects and do not copy them.
    const std::regex choice("<choice name='([^']*)'");
    std::vector<described_option> rows;
    for (auto it = std::sregex_iterator(doc.begin(), doc.end(), element); it != std::sregex_iterator(); ++it) {
        const std::string tag = it->str(0);
        // The search is limited to the opening tag, so attributes of a following element cannot be
        // taken for this one's.
        described_option d{it->str(2), attribute(tag, it->str(2), "default"), {}};
        if (tag.find("type='choice'") != std::string::npos) {
            // Choices are collected only between the end of this opening tag and the next matching
            // closing tag. Without that end point the choices of later options would be added to
            // this one.
            const auto from = doc.begin() + it->position(0) + it->length(0);
            const auto to = doc.begin() + doc.find("</" + it->str(1) + ">", it->position(0));
            for (auto c = std::sregex_iterator(from, to, choice); c != std::sregex_iterator(); ++c)
                d.offered.push_back(c->str(1));
        } else {
            // Elements without choices offer a range, and its two ends stand in for the offered
            // values.
            d.offered = {attribute(tag, d.name, "rangemin"), attribute(tag, d.name, "rangemax")};
        }
        rows.push_back(d);
    }
    return rows;
}

/// The value attribute of `option` after the option text `text`.
std::string describedValue(const std::string& option, const std::string& text)
{
    // A full round trip: text to fields, fields to description, description to value. The options
    // also serve as the defaults here, which is harmless since only the value attribute is read.
    VerificationOptions o = parsed(text);
    std::ostringstream out;
    writeOptionsInfo(out, o, o);
    return attribute(out.str(), option, "value");
}

// Instantiated once for each row that describedOptions finds.
class DescribedOption : public testing::TestWithParam<described_option> {};

// Whatever the client's dialog offers, the parser takes and reports back; where
// the parser bounds an option, the dialog stays inside that bound, and values
// beyond it are refused (beyond what the dialog offers, always) or brought to
// the bound.
TEST_P(DescribedOption, AgreesWithTheParser)
{
    const described_option& d = GetParam();
    // Compared as text, so the writer has to reproduce its own default exactly. The equals sign
    // ties a negative number such as -1 to its option, where a separate word could be read as a
    // switch.
    EXPECT_EQ(describedValue(d.name, d.name + "=" + d.def), d.def);
    // Its lower end follows the random search limit.
    const std::string context = d.name == "--deterministic-search-limit" ? "--random-search-limit=0 " : "";
    std::vector<double> offered;
    for (const std::string& v : d.offered) {
        offered.push_back(std::stod(v));
        // Compared as numbers, since the same value may be spelled differently after the round
        // trip. The context lowers the random search limit to 0 first; a higher limit would raise
        // the deterministic one and hide the offered lower end.
        EXPECT_EQ(std::stod(describedValue(d.name, context + d.name + "=" + v)), offered.back()) << v;
    }
    // Bounds are looked up by the bare name, hence the two dashes are cut off. An option without a
    // bound has nothing further to check.
    const auto bound = optionBound(d.name.substr(2));
    if (!bound) return;
    // The parser may accept more than the dialog offers, but not less.
    EXPECT_LE(bound->lo, *std::min_element(offered.begin(), offered.end()));
    EXPECT_GE(bound->hi, *std::max_element(offered.begin(), offered.end()));
    // Begins with a value 1 below the lower end; a lower end of 1, for instance, tries 0.
    std::vector<std::pair<double, double>> outside = {{bound->lo - 1, bound->lo}};  // value, clamped to
    // The largest double stands for no upper end, so nothing is tried above it. Otherwise the step
    // is at least 1 and grows with the bound: 2000 tries 2001, while 1e9 tries 1000 more. A fixed
    // step of 1 would be lost to rounding for very large bounds.
    if (bound->hi < std::numeric_limits<double>::max())
        outside.push_back({bound->hi + std::max(1.0, std::fabs(bound->hi) * 1e-6), bound->hi});
    for (const auto& [value, clamped] : outside) {
        // Values with a fraction, or too large for the integer form, are written with 17
        // significant digits, enough for a double to be read back unchanged.
        std::ostringstream text;
        text << d.name << '=';
        // Whole numbers as integers, so that integer options read them.
        if (value == std::floor(value) && std::fabs(value) < 1e15) text << static_cast<int64_t>(value);
        else text << std::setprecision(17) << value;
        // The bound itself says which behaviour to expect: an exception, or a value brought to the
        // nearer end and reported as such.
        if (bound->kind == OptionBound::refused)
            EXPECT_THROW(parsed(text.str()), OptionsException) << text.str();
        else
            EXPECT_EQ(std::stod(describedValue(d.name, text.str())), clamped) << text.str();
    }
}

// The rows come from the description itself, so an option added there is checked against the
// parser without another entry here.
INSTANTIATE_TEST_SUITE_P(Options, DescribedOption, testing::ValuesIn(describedOptions()),
                         velmor::test::RowWordsBy{&described_option::name});

// Checks that the session describes its own current options, not the defaults: 2 is reported where
// an untouched search order would give 0.
TEST(OptionsInfo, SessionReportsItsCurrentOptions)
{
    engine_session session;
    session.reset_options("--search-order 2");
    std::ostringstream out;
    session.optionsInfo(out);
    EXPECT_EQ(attribute(out.str(), "--search-order", "value"), "2");
    session.options = defaultVerificationOptions;
}
}  // namespace
