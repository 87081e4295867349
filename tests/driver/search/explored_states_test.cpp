// Explored against stored states over generated networks, in every search
// order, extrapolation and trace option: a search explores a state again only
// when a wider one has deleted what it stored, so the states it explores stay
// within a small factor of those it stores. The networks loop quickly round
// two locations with a clock reset under a tight guard while the clocks of
// the other processes run on: every round widens the zones a little, and a
// breadth-first search that explored the successors of each narrow zone led
// a narrow copy of the wider zone's subtree one level behind it (tens of
// times the stored states, hundreds under the difference extrapolation).

#include "driver/model_checker.h"
#include "driver/options/driver_settings.h"
#include "driver/search/reachability_filter.h"
#include "driver/jobs/verification_job.h"
#include "model/builders/property_builder.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"

#include "generated_system.h"
#include "test_backends.h"
#include "test_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using velmor::test::TestJob;

/// Two or three processes over a shared counter and a channel, with one to
/// three clocks each, guards, invariants, urgent locations and resets drawn
/// from `seed`, and in most processes a quick loop between two locations that
/// resets a clock and comes back only while it is at most 1.
std::string generate(uint32_t seed)
{
    std::mt19937 draw(seed);
    auto below = [&](int n) { return static_cast<int>(draw() % static_cast<uint32_t>(n)); };
    const int processes = 2 + below(2);
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>int[0,3] v = 1; chan c;</declaration>\n";
    for (int p = 0; p < processes; ++p) {
        const int clocks = 1 + below(2);
        const int locations = 3 + below(2);
        auto clock = [&] { return "x" + std::to_string(below(clocks)); };
        out << "<template><name>T" << p << "</name><declaration>clock x0";
        for (int k = 1; k < clocks; ++k) out << ", x" << k;
        out << ";</declaration>\n";
        for (int l = 0; l < locations; ++l) {
            out << "<location id=\"t" << p << "l" << l << "\"><name>L" << l << "</name>";
            if (l > 0 && below(10) < 3) out << "<label kind=\"invariant\">" << clock() << " &lt;= " << below(19) << "</label>";
            if (l > 0 && below(10) < 1) out << "<urgent/>";
            out << "</location>\n";
        }
        out << "<init ref=\"t" << p << "l0\"/>\n";
        auto edge = [&](int from, int to, const std::string& guard, const std::string& sync,
                        const std::string& update) {
            out << "<transition><source ref=\"t" << p << "l" << from << "\"/><target ref=\"t" << p << "l" << to
                << "\"/>";
            if (!guard.empty()) out << "<label kind=\"guard\">" << guard << "</label>";
            if (!sync.empty()) out << "<label kind=\"synchronisation\">" << sync << "</label>";
            if (!update.empty()) out << "<label kind=\"assignment\">" << update << "</label>";
            out << "</transition>\n";
        };
        if (below(10) < 7) {
            const int a = below(locations), b = below(locations);
            const std::string x = clock();
            edge(a, b, "", "", x + " = 0");
            edge(b, a, x + " &lt;= 1", "", x + " = 0");
        }
        static const char* const comparisons[] = {"&gt;", "&gt;=", "&lt;", "&lt;=", "=="};
        const int edges = locations + 1 + below(locations + 2);
        for (int e = 0; e < edges; ++e) {
            const int from = e < locations ? e : below(locations);
            const int to = e < locations ? (e + 1) % locations : below(locations);
            std::string guard;
            for (int g = below(3); g > 0; --g)
                guard += (guard.empty() ? "" : " &amp;&amp; ") + clock() + " " + comparisons[below(5)] + " " +
                         std::to_string(below(19));
            if (below(10) < 4) guard += (guard.empty() ? "" : " &amp;&amp; ") + std::string("v != ") + std::to_string(below(4));
            const std::string sync = below(4) == 0 ? (below(2) == 0 ? "c!" : "c?") : "";
            std::string update;
            for (int k = 0; k < clocks; ++k)
                if (below(20) < 7) update += (update.empty() ? "x" : ", x") + std::to_string(k) + " = " + "00135"[below(5)];
            if (below(10) < 4) update += (update.empty() ? "" : ", ") + std::string("v = (v + 1) % 4");
            edge(from, to, guard, sync, update);
        }
        out << "</template>\n";
    }
    velmor::test::closeSystem(out, processes);
    return out.str();
}

/// A checker whose search element the test reads.
class OpenChecker : public ModelChecker {
public:
    using ModelChecker::ModelChecker;
    ReachabilityFilter* search() const { return searchElement(); }
};

struct Form {
    SearchOrder order;
    TraceKind trace;
    TraceOptimality optimality;
    StateRepresentation representation = StateRepresentation::dbm;
};

std::string describe(const Form& form, Extrapolation extrapolation)
{
    return "order " + std::to_string(static_cast<int>(form.order)) + ", trace " +
           std::to_string(static_cast<int>(form.trace)) + "/" + std::to_string(static_cast<int>(form.optimality)) +
           ", representation " + std::to_string(static_cast<int>(form.representation)) + ", extrapolation " +
           std::to_string(static_cast<int>(extrapolation));
}

class ExploredStatesTest : public ::testing::Test {
protected:
    static constexpr Extrapolation extrapolations[] = {Extrapolation::automatic, Extrapolation::difference,
                                                       Extrapolation::local, Extrapolation::lowerUpper};
    static constexpr uint64_t factor = 10;
    static constexpr uint64_t slack = 64;

    /// Explores the whole state space of the network in the form; answers
    /// the explored and stored states.
    std::pair<uint64_t, uint64_t> search(const std::string& xml, const Form& form, Extrapolation extrapolation)
    {
        ZOLT::Document document;
        EXPECT_EQ(ZOLT::parse_xml_buffer(xml.c_str(), document, true, {}), 0) << xml;
        VerificationOptions options;
        options.searchOrder = form.order;
        options.traceKind = form.trace;
        options.traceOptimality = form.optimality;
        options.stateRepresentation = form.representation;
        options.extrapolation = extrapolation;
        auto checker = std::make_shared<OpenChecker>(document, options, velmor::test::symbolicBackends());
        DriverSettings settings;
        settings.searchWorkers = 1;
        checker->setSettings(settings);
        checker->initialise();
        EXPECT_TRUE(document.errors.empty()) << xml;
        auto builder = checker->makePropertyBuilder();
        builder->parse("A[] true");
        auto job = std::make_shared<TestJob>(std::move(builder->getProperties().back()));
        checker->run(job);
        EXPECT_EQ(job->status, ZOLT::SATISFIED) << describe(form, extrapolation) << "\n" << xml;
        const ReachabilityFilter* element = checker->search();
        return {element == nullptr ? 0 : element->exploredStates(), checker->storedStates()};
    }

    /// In every extrapolation, each form explores at most `factor` times
    /// the states that the form exploring the fewest explores, and a few more
    /// (a loop may widen a zone a step at a time, each step deleting the last).
    /// The forms store the same states: each discrete part's zones cover the
    /// same valuations.
    void compare(const std::vector<Form>& forms, uint32_t networks)
    {
        for (uint32_t seed = 1; seed <= networks; ++seed) {
            SCOPED_TRACE("seed " + std::to_string(seed));
            const std::string xml = generate(seed * 7919);
            for (const Extrapolation extrapolation : extrapolations) {
                std::vector<uint64_t> explored;
                for (const Form& form : forms) explored.push_back(search(xml, form, extrapolation).first);
                const uint64_t fewest = *std::min_element(explored.begin(), explored.end());
                for (size_t f = 0; f < forms.size(); ++f) {
                    EXPECT_LE(explored[f], factor * fewest + slack)
                        << describe(forms[f], extrapolation) << "; the fewest explored: " << fewest << "\n"
                        << xml;
                }
                if (HasFailure()) return;
            }
        }
    }

    /// Every form explores at most `factor` times the states it stores, and a few more.
    void check(const std::vector<Form>& forms, uint32_t networks)
    {
        for (uint32_t seed = 1; seed <= networks; ++seed) {
            SCOPED_TRACE("seed " + std::to_string(seed));
            const std::string xml = generate(seed * 7919);
            for (const Form& form : forms) {
                for (const Extrapolation extrapolation : extrapolations) {
                    const auto [explored, stored] = search(xml, form, extrapolation);
                    EXPECT_LE(explored, factor * stored + slack)
                        << describe(form, extrapolation) << ": " << stored << " stored\n"
                        << xml;
                    if (HasFailure()) return;
                }
            }
        }
    }
};

#ifdef VELMOR_SANITIZED
constexpr uint32_t networkCount = 4;
constexpr uint32_t optimalNetworkCount = 0;  // minutes under the sanitizers; the work is counted in release
#else
constexpr uint32_t networkCount = 16;
constexpr uint32_t optimalNetworkCount = 8;
#endif

TEST_F(ExploredStatesTest, NoOrderOrTraceOptionExploresManyTimesWhatAnotherDoes)
{
    compare({{SearchOrder::breadthFirst, TraceKind::none, TraceOptimality::none},
             {SearchOrder::breadthFirst, TraceKind::some, TraceOptimality::none},
             {SearchOrder::depthFirst, TraceKind::none, TraceOptimality::none},
             {SearchOrder::depthFirst, TraceKind::some, TraceOptimality::none},
             {SearchOrder::randomDepthFirst, TraceKind::some, TraceOptimality::none},
             {SearchOrder::breadthFirst, TraceKind::none, TraceOptimality::none, StateRepresentation::compactDbm}},
            networkCount);
}

// Optimal traces in every order, beside the plain searches: the orders that
// would reach states at a greater cost before a smaller one search by the
// order that serves the cost, and only a search that may reach a target pays
// for the costs (the depth counter and the exact global time keep apart
// states that cover each other otherwise). Bit-state hashing keeps no
// explored state to count against.
TEST_F(ExploredStatesTest, OptimalTracesInEveryOrder)
{
    compare({{SearchOrder::breadthFirst, TraceKind::none, TraceOptimality::none},
             {SearchOrder::depthFirst, TraceKind::none, TraceOptimality::none},
             {SearchOrder::breadthFirst, TraceKind::optimal, TraceOptimality::shortest},
             {SearchOrder::breadthFirst, TraceKind::optimal, TraceOptimality::fastest},
             {SearchOrder::optimalFirst, TraceKind::optimal, TraceOptimality::shortest},
             {SearchOrder::optimalFirst, TraceKind::optimal, TraceOptimality::fastest},
             {SearchOrder::depthFirst, TraceKind::optimal, TraceOptimality::shortest},
             {SearchOrder::depthFirst, TraceKind::optimal, TraceOptimality::fastest},
             {SearchOrder::randomDepthFirst, TraceKind::optimal, TraceOptimality::shortest},
             {SearchOrder::randomOptimalDepthFirst, TraceKind::optimal, TraceOptimality::fastest}},
            optimalNetworkCount);
}

// Convex hulls keep one zone per discrete part and explore a part again each
// time its hull widens: breadth first, every step by which a loop widened a
// hull was carried through the parts after it, level by level (fifteen times
// the stored states under the difference extrapolation).
TEST_F(ExploredStatesTest, ConvexHullsWithAndWithoutTraces)
{
    check({{SearchOrder::breadthFirst, TraceKind::none, TraceOptimality::none, StateRepresentation::convexHull},
           {SearchOrder::breadthFirst, TraceKind::some, TraceOptimality::none, StateRepresentation::convexHull},
           {SearchOrder::depthFirst, TraceKind::some, TraceOptimality::none, StateRepresentation::convexHull},
           {SearchOrder::breadthFirst, TraceKind::optimal, TraceOptimality::shortest, StateRepresentation::convexHull},
           {SearchOrder::breadthFirst, TraceKind::optimal, TraceOptimality::fastest, StateRepresentation::convexHull}},
          networkCount);
}

}  // namespace
