// Shortest (--diagnostic 1) and fastest (--diagnostic 2) traces against an
// oracle of our own on generated networks with cycles: the verdict and the
// steps or the time of the trace found must be the fewest steps or the least
// time in which the goal can be reached, worked out by a search over integer
// clock values. The networks are closed (no strict bounds), so every run has
// one with integer delays through the same edges. Unreachable goals behind
// cycles must be answered F; a search that outgrows a bound fails the test
// instead of running on. Some networks loop quickly round two locations while
// the other process's clock runs on, which widens the zones a step a round:
// a search that counts the depth keeps every step apart.
#include "driver/model_checker.h"
#include "driver/traces/symbolic_trace.h"
#include "driver/jobs/verification_job.h"
#include "model/builders/property_builder.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"
#include "runtime/expression.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

#include "generated_system.h"
#include "test_backends.h"
#include "kept_trace_cost.h"
#include "test_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

/// Edges of a generated process; clock 0 is the process's own x, clock 1 the
/// shared y. A bound of -1 is no constraint.
struct Edge {
    int from = 0, to = 0;
    int clock = 0;
    int atLeast = -1, atMost = -1;
    bool resetX = false, resetY = false;
};

struct Process {
    std::vector<int> invariant;  ///< x <= bound per location, -1 none
    std::vector<Edge> edges;
};

struct Network {
    std::vector<Process> processes;
    int goalProcess = 0, goalLocation = 0;
    int largest = 0;  ///< largest constant
};

/// With `looping`, two processes whose guards reach up to 9, each with a quick
/// loop between two locations that resets its clock and comes back only
/// while the clock is at most 1.
Network generate(uint32_t seed, bool looping = false)
{
    std::mt19937 draw(seed);
    auto below = [&](int n) { return static_cast<int>(draw() % static_cast<uint32_t>(n)); };
    const int largest = looping ? 10 : 5;
    Network net;
    const int count = looping ? 2 : 1 + below(2);
    for (int p = 0; p < count; ++p) {
        Process process;
        const int locations = 3 + below(3);
        for (int l = 0; l < locations; ++l) process.invariant.push_back(below(3) == 0 ? -1 : 1 + below(4));
        const int edges = locations + below(4);
        for (int e = 0; e < edges; ++e) {
            Edge edge;
            // A chain through the locations first, then edges anywhere: cycles.
            edge.from = e < locations - 1 ? e : below(locations);
            edge.to = e < locations - 1 ? e + 1 : below(locations);
            edge.clock = count > 1 && below(3) == 0 ? 1 : 0;
            switch (below(4)) {
            case 0: edge.atLeast = below(largest); break;
            case 1: edge.atMost = below(largest); break;
            case 2: edge.atLeast = edge.atMost = 1 + below(largest - 1); break;
            default: break;
            }
            edge.resetX = below(2) == 0;
            edge.resetY = count > 1 && below(5) == 0;
            process.edges.push_back(edge);
        }
        if (looping) {
            const int a = below(locations), b = below(locations);
            process.edges.push_back(Edge{a, b, 0, -1, -1, true, false});
            process.edges.push_back(Edge{b, a, 0, -1, 1, true, false});
        }
        net.processes.push_back(process);
    }
    for (const Process& p : net.processes) {
        for (int b : p.invariant) net.largest = std::max(net.largest, b);
        for (const Edge& e : p.edges) net.largest = std::max({net.largest, e.atLeast, e.atMost});
    }
    net.goalProcess = below(count);
    // A location past the last one at times: a goal no edge leads to.
    const int locations = static_cast<int>(net.processes[static_cast<size_t>(net.goalProcess)].invariant.size());
    net.goalLocation = below(5) == 0 ? locations : 1 + below(locations - 1);
    if (net.goalLocation == locations) net.processes[static_cast<size_t>(net.goalProcess)].invariant.push_back(-1);
    return net;
}

std::string xml(const Network& net)
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>clock y;</declaration>\n";
    const char* clocks[] = {"x", "y"};
    for (size_t p = 0; p < net.processes.size(); ++p) {
        const Process& process = net.processes[p];
        out << "<template><name>T" << p << "</name><declaration>clock x;</declaration>\n";
        for (size_t l = 0; l < process.invariant.size(); ++l) {
            out << "<location id=\"t" << p << "l" << l << "\"><name>L" << l << "</name>";
            if (process.invariant[l] >= 0)
                out << "<label kind=\"invariant\">x &lt;= " << process.invariant[l] << "</label>";
            out << "</location>\n";
        }
        out << "<init ref=\"t" << p << "l0\"/>\n";
        for (const Edge& e : process.edges) {
            out << "<transition><source ref=\"t" << p << "l" << e.from << "\"/><target ref=\"t" << p << "l" << e.to
                << "\"/>";
            std::string guard;
            if (e.atLeast >= 0) guard = std::string(clocks[e.clock]) + " &gt;= " + std::to_string(e.atLeast);
            if (e.atMost >= 0)
                guard += (guard.empty() ? "" : " &amp;&amp; ") + std::string(clocks[e.clock]) + " &lt;= " +
                         std::to_string(e.atMost);
            if (!guard.empty()) out << "<label kind=\"guard\">" << guard << "</label>";
            std::string update;
            if (e.resetX) update = "x = 0";
            if (e.resetY) update += (update.empty() ? "" : ", ") + std::string("y = 0");
            if (!update.empty()) out << "<label kind=\"assignment\">" << update << "</label>";
            out << "</transition>\n";
        }
        out << "</template>\n";
    }
    velmor::test::closeSystem(out, static_cast<int>(net.processes.size()));
    return out.str();
}

/// The fewest steps in which (`steps`), or the least time at which, the
/// goal location is reached over integer runs, or none. Clock values above
/// the largest constant are all alike.
std::optional<int> leastCost(const Network& net, bool steps)
{
    const size_t n = net.processes.size();
    const int cap = net.largest + 1;
    // locations..., x per process..., y
    using Point = std::vector<int>;
    auto invariantsHold = [&](const Point& s) {
        for (size_t p = 0; p < n; ++p) {
            const int bound = net.processes[p].invariant[static_cast<size_t>(s[p])];
            if (bound >= 0 && s[n + p] > bound) return false;
        }
        return true;
    };
    Point start(2 * n + 1, 0);
    if (!invariantsHold(start)) return std::nullopt;
    std::map<Point, int> best;
    // 0-1 search: for the fewest steps an edge costs 1 and a delay 0, for
    // the least time the other way round.
    std::deque<std::pair<Point, int>> queue;
    queue.push_back({start, 0});
    auto reach = [&](Point next, int cost, bool costs) {
        if (costs) {
            queue.push_back({std::move(next), cost + 1});
        } else {
            queue.push_front({std::move(next), cost});
        }
    };
    while (!queue.empty()) {
        auto [s, cost] = queue.front();
        queue.pop_front();
        auto seen = best.find(s);
        if (seen != best.end() && seen->second <= cost) continue;
        best[s] = cost;
        if (s[static_cast<size_t>(net.goalProcess)] == net.goalLocation) return cost;
        for (size_t p = 0; p < n; ++p) {
            for (const Edge& e : net.processes[p].edges) {
                if (e.from != s[p]) continue;
                const int value = e.clock == 0 ? s[n + p] : s[2 * n];
                if (e.atLeast >= 0 && value < e.atLeast) continue;
                if (e.atMost >= 0 && value > e.atMost) continue;
                Point next = s;
                next[p] = e.to;
                if (e.resetX) next[n + p] = 0;
                if (e.resetY) next[2 * n] = 0;
                if (invariantsHold(next)) reach(next, cost, steps);
            }
        }
        Point later = s;
        for (size_t c = n; c < later.size(); ++c) later[c] = std::min(cap, later[c] + 1);
        if (invariantsHold(later)) reach(later, cost, !steps);
    }
    return std::nullopt;
}

/// A job that fails the search once it explored more states than a bound.
class BoundedJob : public velmor::test::TestJob {
public:
    using TestJob::TestJob;
    void progress() override
    {
        if (++steps > 20000) throw std::runtime_error("the search outgrew its bound");
    }
};

struct Answer {
    ZOLT::status_t status{};
    std::optional<int> cost;  ///< of the trace, when one came: its steps or its time
};

struct Search {
    TraceOptimality optimality = TraceOptimality::fastest;
    Extrapolation extrapolation = Extrapolation::automatic;
    SearchOrder order = SearchOrder::breadthFirst;
};

Answer optimal(const std::string& model, const std::string& query, const Search& search)
{
    ZOLT::Document document;
    EXPECT_EQ(ZOLT::parse_xml_buffer(model.c_str(), document, true, {}), 0) << model;
    VerificationOptions options;
    options.traceKind = TraceKind::optimal;
    options.traceOptimality = search.optimality;
    options.extrapolation = search.extrapolation;
    options.searchOrder = search.order;
    auto checker = std::make_shared<ModelChecker>(document, options, velmor::test::symbolicBackends());
    checker->initialise();
    EXPECT_TRUE(document.errors.empty()) << model;
    auto builder = checker->makePropertyBuilder();
    builder->parse(query.c_str());
    if (builder->getProperties().empty()) throw std::invalid_argument("the query does not parse: " + query);
    auto job = std::make_shared<BoundedJob>(std::move(builder->getProperties().back()));
    checker->run(job);
    Answer answer;
    answer.status = job->status;
    answer.cost = velmor::test::keptTraceCost(*checker, *job, search.optimality == TraceOptimality::fastest);
    return answer;
}

Answer fastest(const std::string& model, const std::string& query,
               Extrapolation extrapolation = Extrapolation::automatic)
{
    return optimal(model, query, Search{TraceOptimality::fastest, extrapolation});
}

/// Each search's verdict and trace cost against the oracle, on `networks`
/// generated networks (seeds multiplied by `spread`); the generator must
/// give both kinds of answer.
void expectTheOracle(uint32_t networks, uint32_t spread, bool widening, const std::vector<Search>& searches,
                     int leastReached, int leastUnreachable)
{
    int reached = 0, unreachable = 0;
    for (uint32_t seed = 1; seed <= networks; ++seed) {
        const Network net = generate(seed * spread, widening);
        const std::string model = xml(net);
        const std::string query = "E<> P" + std::to_string(net.goalProcess) + ".L" + std::to_string(net.goalLocation);
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + query + "\n" + model);
        const std::optional<int> fewestSteps = leastCost(net, true);
        const std::optional<int> leastTime = leastCost(net, false);
        leastTime ? ++reached : ++unreachable;
        for (const Search& search : searches) {
            SCOPED_TRACE("optimality " + std::to_string(static_cast<int>(search.optimality)) + ", extrapolation " +
                         std::to_string(static_cast<int>(search.extrapolation)) + ", order " +
                         std::to_string(static_cast<int>(search.order)));
            const std::optional<int>& expected =
                search.optimality == TraceOptimality::shortest ? fewestSteps : leastTime;
            Answer got;
            ASSERT_NO_THROW(got = optimal(model, query, search));
            if (!expected) {
                EXPECT_EQ(got.status, ZOLT::UNSATISFIED);
                continue;
            }
            ASSERT_EQ(got.status, ZOLT::SATISFIED);
            ASSERT_TRUE(got.cost.has_value());
            EXPECT_EQ(*got.cost, *expected);
        }
    }
#ifndef VELMOR_SANITIZED
    EXPECT_GE(reached, leastReached);
    EXPECT_GE(unreachable, leastUnreachable);
#else
    (void)leastReached;
    (void)leastUnreachable;
#endif
}

TEST(FastestTrace, TakesTheLeastTimeOfAnOracleOnGeneratedNetworksWithCycles)
{
#ifdef VELMOR_SANITIZED
    // A sanitized run is many times slower.
    const uint32_t networks = 20;
#else
    const uint32_t networks = 60;
#endif
    // Each extrapolation keeps the time clock's lower bounds its own way.
    expectTheOracle(networks, 2654435761u, false,
                    {{TraceOptimality::fastest, Extrapolation::automatic},
                     {TraceOptimality::fastest, Extrapolation::difference},
                     {TraceOptimality::fastest, Extrapolation::local},
                     {TraceOptimality::fastest, Extrapolation::lowerUpper}},
                    20, 5);
}

// Every order and extrapolation, on networks whose quick loops widen the
// zones a step a round: breadth first reaches each state at its least depth,
// and the depth-first orders search breadth first for the shortest trace.
TEST(OptimalTrace, TakesTheFewestStepsOrTheLeastTimeOfAnOracleWhereLoopsWidenZones)
{
#ifdef VELMOR_SANITIZED
    const uint32_t networks = 6;
#else
    const uint32_t networks = 40;
#endif
    expectTheOracle(networks, 2246822519u, true,
                    {
                        {TraceOptimality::shortest, Extrapolation::automatic, SearchOrder::breadthFirst},
                        {TraceOptimality::shortest, Extrapolation::difference, SearchOrder::breadthFirst},
                        {TraceOptimality::shortest, Extrapolation::local, SearchOrder::breadthFirst},
                        {TraceOptimality::shortest, Extrapolation::lowerUpper, SearchOrder::breadthFirst},
                        {TraceOptimality::shortest, Extrapolation::difference, SearchOrder::depthFirst},
                        {TraceOptimality::shortest, Extrapolation::difference, SearchOrder::optimalFirst},
                        {TraceOptimality::shortest, Extrapolation::lowerUpper, SearchOrder::randomDepthFirst},
                        {TraceOptimality::fastest, Extrapolation::difference, SearchOrder::breadthFirst},
                        {TraceOptimality::fastest, Extrapolation::lowerUpper, SearchOrder::depthFirst},
                    },
                    15, 3);
}

TEST(FastestTrace, EndsWithFWhereNothingIsReachableBehindAnEndlessLoop)
{
    std::ifstream in(std::string(VELMOR_TEST_MODELS_DIR) + "/deadline_chain_loop.xml");
    const std::string model((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Row {
        const char* query;
        ZOLT::status_t status;
        std::optional<int> time;
    };
    const Row rows[] = {
        {"E<> deadlock", ZOLT::UNSATISFIED, std::nullopt},
        {"E<> P.D", ZOLT::UNSATISFIED, std::nullopt},
        {"E<> P.C", ZOLT::SATISFIED, 2},
        {"E<> P.C && x >= 2", ZOLT::SATISFIED, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.query);
        Answer got;
        ASSERT_NO_THROW(got = fastest(model, row.query));
        EXPECT_EQ(got.status, row.status);
        EXPECT_EQ(got.cost, row.time);
    }
}

}  // namespace
