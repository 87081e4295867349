// The convex hull with traces checked against the exact search: on generated
// networks whose committed locations are entered from disjoint clock ranges
// (so that the hull of their zones holds valuations no run reaches) and left
// at exact clock values, every trace kind (some, shortest, fastest) gives the
// verdict of the exact breadth-first search, and every trace it gives
// replays to its goal; a shortest or fastest one is as short or as fast as
// the exact search's.

#include "driver/model_checker.h"
#include "driver/options/driver_settings.h"
#include "driver/search/search_setup.h"
#include "driver/traces/symbolic_trace.h"
#include "driver/jobs/verification_job.h"
#include "model/builders/property_builder.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

#include "generated_system.h"
#include "test_backends.h"
#include "test_job.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using velmor::test::TestJob;

struct Network {
    std::string xml;
    std::vector<std::string> queries;
};

/// One or two processes over a counter v, each a cycle of locations with a
/// clock; some locations are committed and entered by two edges from the
/// location before, at x <= a and at x >= a + 2, then left mostly at
/// x == a + 1, which only the hull of the two entries holds, or through a chord.
Network generate(uint32_t seed)
{
    std::mt19937 draw(seed);
    auto below = [&](int n) { return static_cast<int>(draw() % static_cast<uint32_t>(n)); };
    const int processes = 1 + below(2);
    std::vector<int> locationCounts;
    std::vector<std::vector<int>> pastGaps;  // per process: locations left through a gap
    std::vector<std::pair<int, int>> gaps;   // (process, committed location) entered around x == gap + 1
    std::vector<int> gapValues;
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>int[0,3] v;</declaration>\n";
    for (int p = 0; p < processes; ++p) {
        const int locations = 4 + below(3);
        locationCounts.push_back(locations);
        std::vector<bool> committed(static_cast<size_t>(locations), false);
        for (int l = 1; l < locations; ++l) committed[static_cast<size_t>(l)] = below(3) == 0;
        out << "<template><name>T" << p << "</name><declaration>clock x;</declaration>\n";
        for (int l = 0; l < locations; ++l) {
            out << "<location id=\"t" << p << "l" << l << "\"><name>L" << l << "</name>";
            if (committed[static_cast<size_t>(l)])
                out << "<committed/>";
            else if (below(2) == 0)
                out << "<label kind=\"invariant\">x &lt;= " << 3 + below(6) << "</label>";
            out << "</location>\n";
        }
        out << "<init ref=\"t" << p << "l0\"/>\n";
        auto edge = [&](int from, int to, const std::string& guard, bool reset, bool count) {
            out << "<transition><source ref=\"t" << p << "l" << from << "\"/><target ref=\"t" << p << "l" << to
                << "\"/>";
            if (!guard.empty()) out << "<label kind=\"guard\">" << guard << "</label>";
            std::string update = reset ? "x = 0" : "";
            if (count) update += std::string(update.empty() ? "" : ", ") + "v = (v + 1) % 4";
            if (!update.empty()) out << "<label kind=\"assignment\">" << update << "</label>";
            out << "</transition>\n";
        };
        std::vector<int> gap(static_cast<size_t>(locations), 0);  // entries at x <= gap and x >= gap + 2
        pastGaps.emplace_back();
        for (int l = 0; l < locations; ++l) {
            const int next = (l + 1) % locations;
            const int a = 1 + below(3);
            if (committed[static_cast<size_t>(next)]) {
                gap[static_cast<size_t>(next)] = a;
                gaps.emplace_back(p, next);
                gapValues.push_back(a + 1);
                edge(l, next, "x &lt;= " + std::to_string(a), false, below(2) == 0);
                edge(l, next, "x &gt;= " + std::to_string(a + 2), false, below(2) == 0);
            } else if (committed[static_cast<size_t>(l)]) {
                // Mostly in the gap between the two entries, which only the hull fills.
                const int g = gap[static_cast<size_t>(l)];
                edge(l, next, "x == " + std::to_string(below(4) == 0 ? g : g + 1), below(2) == 0, below(3) == 0);
                pastGaps.back().push_back(next);
            } else {
                const std::string guards[] = {"", "x &gt;= " + std::to_string(a), "x &lt; " + std::to_string(a + 3),
                                              "v != " + std::to_string(below(4))};
                edge(l, next, guards[below(4)], below(3) != 0, below(3) == 0);
            }
        }
        for (int e = below(3); e > 0; --e) {
            const int from = below(locations);
            edge(from, below(locations), committed[static_cast<size_t>(from)] ? "x == " + std::to_string(below(5)) : "",
                 below(2) == 0, below(2) == 0);
        }
        out << "</template>\n";
    }
    velmor::test::closeSystem(out, processes);

    Network network{out.str(), {}};
    for (int q = 0; q < 4; ++q) {
        const int p = below(processes);
        const std::vector<int>& past = pastGaps[static_cast<size_t>(p)];
        const int at = !past.empty() && below(3) != 0 ? past[static_cast<size_t>(below(static_cast<int>(past.size())))]
                                                       : below(locationCounts[static_cast<size_t>(p)]);
        std::string goal = "P" + std::to_string(p) + ".L" + std::to_string(at);
        if (below(2) == 0) goal += " && v == " + std::to_string(below(4));
        network.queries.push_back(q % 2 == 0 ? "E<> " + goal : "A[] not (" + goal + ")");
    }
    if (!gaps.empty()) {
        // A target inside the gap itself: the replay gets to its location but
        // not to the target.
        const size_t g = static_cast<size_t>(below(static_cast<int>(gaps.size())));
        const std::string goal = "P" + std::to_string(gaps[g].first) + ".L" + std::to_string(gaps[g].second) +
                                 " && P" + std::to_string(gaps[g].first) + ".x == " + std::to_string(gapValues[g]);
        network.queries.push_back(below(2) == 0 ? "E<> " + goal : "A[] not (" + goal + ")");
    }
    return network;
}

struct Outcome {
    ZOLT::status_t status{};
    bool traced = false;
    bool replays = false;
    int cost = 0;  ///< of a trace that replays: its steps, or for the fastest its time
};

/// How a check keeps its states and which trace it asks for.
struct Form {
    StateRepresentation representation;
    TraceKind trace;
    TraceOptimality optimality;
};

class HullTraces : public ::testing::Test {
protected:
    /// The outcome of every query of the network under one form.
    std::vector<Outcome> check(const Network& network, const Form& form)
    {
        ZOLT::Document document;
        EXPECT_EQ(ZOLT::parse_xml_buffer(network.xml.c_str(), document, true, {}), 0) << network.xml;
        VerificationOptions options;
        options.stateRepresentation = form.representation;
        options.traceKind = form.trace;
        options.traceOptimality = form.optimality;
        auto checker = std::make_shared<ModelChecker>(document, options, velmor::test::symbolicBackends());
        DriverSettings settings;
        settings.searchWorkers = 1;
        checker->setSettings(settings);
        checker->initialise();
        EXPECT_TRUE(document.errors.empty()) << network.xml;
        std::vector<Outcome> outcomes;
        for (const std::string& query : network.queries) {
            auto builder = checker->makePropertyBuilder();
            builder->parse(query.c_str());
            auto job = std::make_shared<TestJob>(std::move(builder->getProperties().back()));
            checker->run(job);
            Outcome outcome{job->status, false, false};
            if (job->tracePrefix) {
                outcome.traced = true;
                SymbolicState* initial = checker->getSystem()->initialSymbolicState();
                std::shared_ptr<Path> end = checker->symbolicTrace(*initial, job->tracePrefix, job->expression(0));
                SymbolicState::recycle(initial);
                outcome.replays = end != nullptr;
                for (const Path* p = end.get(); p != nullptr && p->prev; p = p->prev.get()) ++outcome.cost;
                if (end && form.optimality == TraceOptimality::fastest) outcome.cost = fastestCost(end->state);
            }
            outcomes.push_back(outcome);
        }
        return outcomes;
    }
};

TEST_F(HullTraces, AnswerAsTheExactSearchOnGeneratedNetworks)
{
#ifdef VELMOR_SANITIZED
    const uint32_t networks = 8;
#else
    const uint32_t networks = 40;
#endif
    const Form exact{StateRepresentation::dbm, TraceKind::none, TraceOptimality::none};
    const Form hull{StateRepresentation::convexHull, TraceKind::none, TraceOptimality::none};
    const Form traced[] = {{StateRepresentation::convexHull, TraceKind::some, TraceOptimality::none},
                           {StateRepresentation::convexHull, TraceKind::optimal, TraceOptimality::shortest},
                           {StateRepresentation::convexHull, TraceKind::optimal, TraceOptimality::fastest}};
    int madeUp = 0;
    for (uint32_t seed = 1; seed <= networks; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Network network = generate(seed * 7919);
        const std::vector<Outcome> expected = check(network, exact);
        const std::vector<Outcome> approximated = check(network, hull);
        for (size_t q = 0; q < expected.size(); ++q) {
            // A target of the hulls alone that no run reaches.
            const ZOLT::status_t e = expected[q].status, h = approximated[q].status;
            madeUp += (e == ZOLT::UNSATISFIED && h == ZOLT::MAYBE_SATISFIED) ||
                      (e == ZOLT::SATISFIED && h == ZOLT::MAYBE_UNSATISFIED);
        }
        for (const Form& form : traced) {
            const std::vector<Outcome> got = check(network, form);
            const bool optimal = form.trace == TraceKind::optimal;
            const std::vector<Outcome> cheapest =
                optimal ? check(network, {StateRepresentation::dbm, form.trace, form.optimality}) : got;
            for (size_t q = 0; q < expected.size(); ++q) {
                if (optimal && got[q].replays) {
                    EXPECT_EQ(got[q].cost, cheapest[q].cost)
                        << network.queries[q] << ", optimality " << static_cast<int>(form.optimality);
                }
                ASSERT_EQ(got[q].status, expected[q].status)
                    << network.queries[q] << ", trace kind " << static_cast<int>(form.trace) << "/"
                    << static_cast<int>(form.optimality) << "\n"
                    << network.xml;
                if (got[q].traced) {
                    EXPECT_TRUE(got[q].replays) << network.queries[q] << "\n" << network.xml;
                }
            }
        }
    }
    // The networks do make the hulls answer targets no run reaches.
    EXPECT_GT(madeUp, static_cast<int>(networks) / 4) << madeUp;
}

}  // namespace
