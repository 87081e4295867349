// Searches for a shortest or fastest trace do about the work of the exact
// breadth-first search for the same trace, whatever the state representation
// and order: each row's search fails once it explores more than a few times
// the states that search explores, and its verdict and the cost of its trace
// (steps for the shortest, time for the fastest) are that search's. That
// search in turn explores at most ten times what the plain search of the
// whole space does (a target beyond loops that widen zones a step a round is
// reached through each step at its own depth).
// The rows are models on which convex hulls, depth-first orders and bit-state
// hashing once searched on for minutes or for ever.

#include "driver/model_checker.h"
#include "driver/options/driver_settings.h"
#include "driver/search/search_setup.h"
#include "driver/traces/symbolic_trace.h"
#include "model/builders/property_builder.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"
#include "runtime/expression.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

#include "row_name.h"
#include "test_backends.h"
#include "kept_trace_cost.h"
#include "test_job.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

/// Fails the search once it explored more states than its limit.
class BoundedJob : public velmor::test::TestJob {
public:
    BoundedJob(ZOLT::PropInfo&& query, int limit) : TestJob(std::move(query)), limit(limit) {}
    void progress() override
    {
        if (++steps > limit) throw std::runtime_error("the search outgrew its bound");
    }

private:
    int limit;
};

struct Search {
    StateRepresentation representation = StateRepresentation::dbm;
    SearchOrder order = SearchOrder::breadthFirst;
    Extrapolation extrapolation = Extrapolation::automatic;
    TraceOptimality optimality = TraceOptimality::shortest;
};

struct Answer {
    ZOLT::status_t status{};
    int explored = 0;
    std::optional<int> cost;  ///< of the trace, when one came and replays to the goal
};

Answer check(const std::string& model, const std::string& query, const Search& search, int limit)
{
    ZOLT::Document document;
    EXPECT_EQ(ZOLT::parse_xml_buffer(model.c_str(), document, true, {}), 0);
    VerificationOptions options;
    options.stateRepresentation = search.representation;
    options.searchOrder = search.order;
    options.extrapolation = search.extrapolation;
    options.traceKind = search.optimality == TraceOptimality::none ? TraceKind::none : TraceKind::optimal;
    options.traceOptimality = search.optimality;
    auto checker = std::make_shared<ModelChecker>(document, options, velmor::test::symbolicBackends());
    DriverSettings settings;
    settings.searchWorkers = 1;
    checker->setSettings(settings);
    checker->initialise();
    EXPECT_TRUE(document.errors.empty());
    auto builder = checker->makePropertyBuilder();
    builder->parse(query.c_str());
    auto job = std::make_shared<BoundedJob>(std::move(builder->getProperties().back()), limit);
    checker->run(job);
    return {job->status, job->steps,
            velmor::test::keptTraceCost(*checker, *job, search.optimality == TraceOptimality::fastest)};
}

struct Row {
    const char* name;
    const char* model;
    const char* query;
    Search search;
    ZOLT::status_t status;
};

using velmor::test::PrintTo;

class OptimalTraceWork : public testing::TestWithParam<Row> {};

TEST_P(OptimalTraceWork, StaysNearTheExactBreadthFirstSearch)
{
    const Row& row = GetParam();
    std::ifstream file(std::string(VELMOR_TEST_MODELS_DIR) + "/" + row.model);
    ASSERT_TRUE(file) << row.model;
    const std::string model(std::istreambuf_iterator<char>(file), {});
    // The exact search itself does about the work of the plain search of
    // the whole space at most.
    Search plain;
    plain.optimality = TraceOptimality::none;
    plain.extrapolation = row.search.extrapolation;
#ifdef VELMOR_SANITIZED
    // Whole state spaces are slow sanitized; the rows that need the bound are not run so.
    const Answer whole{ZOLT::SATISFIED, 1 << 26, std::nullopt};
#else
    const Answer whole = check(model, "A[] true", plain, 1 << 30);
#endif
    Search exact;
    exact.optimality = row.search.optimality;
    exact.extrapolation = row.search.extrapolation;
    Answer expected;
    ASSERT_NO_THROW(expected = check(model, row.query, exact, 10 * whole.explored + 100))
        << "the plain search of the whole space explored " << whole.explored;
    // Bit-state hashing keeps no trace, and an under-approximation answers maybe.
    const bool hashed = row.search.representation == StateRepresentation::bitStateHashing;
    Answer got;
    ASSERT_NO_THROW(got = check(model, row.query, row.search, 3 * expected.explored + 100))
        << "the exact breadth-first search explored " << expected.explored;
    EXPECT_EQ(got.status, row.status);
    if (!hashed) {
        EXPECT_EQ(expected.status, row.status);
        EXPECT_EQ(got.cost, expected.cost);
    }
}

constexpr Search hull(SearchOrder order, TraceOptimality optimality)
{
    return Search{StateRepresentation::convexHull, order, Extrapolation::automatic, optimality};
}
constexpr Search exactIn(SearchOrder order, Extrapolation extrapolation = Extrapolation::automatic)
{
    return Search{StateRepresentation::dbm, order, extrapolation, TraceOptimality::shortest};
}

constexpr SearchOrder breadth = SearchOrder::breadthFirst;
constexpr SearchOrder depth = SearchOrder::depthFirst;
constexpr TraceOptimality shortest = TraceOptimality::shortest;
constexpr TraceOptimality fastest = TraceOptimality::fastest;
constexpr const char* wideGoal = "E<> P4.l1 && P1.a0 >= 0";
constexpr const char* lateGoal = "E<> P1.l1 && P2.l2 && P3.l4 && P1.x0 > 8";

INSTANTIATE_TEST_SUITE_P(
    Rows, OptimalTraceWork,
    testing::Values(
        // Targets the hulls made up, refuted one by one, each a whole search again.
        Row{"HullShortest", "hull_optimal_trace.xml", wideGoal, hull(breadth, shortest), ZOLT::SATISFIED},
        Row{"HullFastest", "hull_optimal_trace.xml", wideGoal, hull(breadth, fastest), ZOLT::SATISFIED},
        // Every state is a target: the initial one is the cheapest.
        Row{"HullShortestAtTheStart", "hull_optimal_trace_b.xml", "E<> true", hull(breadth, shortest),
            ZOLT::SATISFIED},
        Row{"HullShortestAtTheStartDepthFirst", "hull_optimal_trace_b.xml", "E<> true", hull(depth, shortest),
            ZOLT::SATISFIED},
        Row{"DepthFirstShortestToATarget", "hull_optimal_trace.xml", wideGoal, exactIn(depth), ZOLT::SATISFIED},
        // Bit-state hashing keeps no trace: the global time kept exact for a
        // fastest one only multiplied the states.
        Row{"HashedFastest", "train_gate.xml", "E<> deadlock",
            Search{StateRepresentation::bitStateHashing, breadth, Extrapolation::automatic, fastest},
            ZOLT::MAYBE_UNSATISFIED}),
    velmor::test::RowName{});

#ifndef VELMOR_SANITIZED
// Whole state spaces of some ten thousand states: too slow sanitized.
INSTANTIATE_TEST_SUITE_P(
    WholeSpaces, OptimalTraceWork,
    testing::Values(
        Row{"HullShortestWithoutTarget", "hull_optimal_trace_b.xml", "E<> false", hull(breadth, shortest),
            ZOLT::UNSATISFIED},
        // Depth first reaches states by long paths first, and again by every shorter one.
        Row{"DepthFirstShortest", "bfs_reexplores.xml", lateGoal, exactIn(depth), ZOLT::UNSATISFIED},
        Row{"DepthFirstShortestLowerUpper", "bfs_reexplores.xml", lateGoal,
            exactIn(depth, Extrapolation::lowerUpper), ZOLT::UNSATISFIED},
        Row{"RandomDepthFirstShortest", "bfs_reexplores.xml", lateGoal, exactIn(SearchOrder::randomDepthFirst),
            ZOLT::UNSATISFIED},
        Row{"RandomOptimalDepthFirstShortest", "bfs_reexplores.xml", "A[] true",
            exactIn(SearchOrder::randomOptimalDepthFirst), ZOLT::SATISFIED},
        // The depth counter kept zones that a loop widens a step a round apart
        // at every depth: no answer in minutes.
        Row{"BreadthFirstShortestDifference", "bfs_reexplores.xml", lateGoal,
            exactIn(breadth, Extrapolation::difference), ZOLT::UNSATISFIED},
        Row{"BreadthFirstShortestDifferenceWholeSpace", "bfs_reexplores.xml", "A[] true",
            exactIn(breadth, Extrapolation::difference), ZOLT::SATISFIED},
        Row{"DepthFirstShortestDifference", "bfs_reexplores.xml", lateGoal,
            exactIn(depth, Extrapolation::difference), ZOLT::UNSATISFIED},
        Row{"BreadthFirstFastestDifference", "bfs_reexplores.xml", lateGoal,
            Search{StateRepresentation::dbm, breadth, Extrapolation::difference, fastest}, ZOLT::UNSATISFIED},
        // Reached beyond the loops' widening: the search by depth stores
        // every step apart up to the target's depth.
        Row{"BreadthFirstShortestDifferenceToADeepTarget", "bfs_reexplores.xml",
            "E<> P3.l5 && P1.l2 && P2.l3 && P3.x0 > 19 && P2.x0 < 4", exactIn(breadth, Extrapolation::difference),
            ZOLT::SATISFIED},
        Row{"DepthFirstShortestRevisits", "depth_first_revisits.xml", "E<> P1.l2 && P2.l0 && P3.x0 >= 24",
            exactIn(depth), ZOLT::UNSATISFIED}),
    velmor::test::RowName{});
#endif

}  // namespace
