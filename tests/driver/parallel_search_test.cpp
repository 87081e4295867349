// The whole-space search on several workers against the one-thread search, on
// generated networks: the same verdicts, the same stored states where the
// count does not depend on the order (discrete networks searched to the end),
// and every trace found replays to the goal.

#include "driver/driver_settings.h"
#include "driver/model_checker.h"
#include "driver/symbolic_trace.h"
#include "driver/verification_job.h"
#include "model/builders/property_builder.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"
#include "model/parsing/position_tracker.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

#include "test_backends.h"
#include "test_job.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>

namespace {

using velmor::test::TestJob;

/// A random network: `processes` instances of their own templates over a
/// shared counter, each with a clock unless `discrete`, guards, invariants
/// and resets drawn from `seed`; and a query over one location and the counter.
struct Network {
    std::string xml;
    std::string query;
};

Network generate(uint32_t seed, bool discrete)
{
    std::mt19937 draw(seed);
    auto below = [&](int n) { return static_cast<int>(draw() % static_cast<uint32_t>(n)); };
    const int processes = 2 + below(2);
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>int[0,3] v; int[0,2] w;</declaration>\n";
    for (int p = 0; p < processes; ++p) {
        const int locations = 3 + below(2);
        out << "<template><name>T" << p << "</name><declaration>" << (discrete ? "" : "clock x;")
            << "</declaration>\n";
        for (int l = 0; l < locations; ++l) {
            out << "<location id=\"t" << p << "l" << l << "\"><name>L" << l << "</name>";
            if (!discrete && below(3) == 0) out << "<label kind=\"invariant\">x &lt;= " << 2 + below(4) << "</label>";
            out << "</location>\n";
        }
        out << "<init ref=\"t" << p << "l0\"/>\n";
        const int edges = locations + 1 + below(3);
        for (int e = 0; e < edges; ++e) {
            // Every location gets a way out first, so most of the net is reachable.
            const int from = e < locations ? e : below(locations);
            const int to = e < locations ? (e + 1 + below(locations - 1)) % locations : below(locations);
            out << "<transition><source ref=\"t" << p << "l" << from << "\"/><target ref=\"t" << p << "l" << to
                << "\"/>";
            std::string guard;
            switch (below(discrete ? 2 : 4)) {
            case 0: guard = "v != " + std::to_string(below(4)); break;
            case 1: guard = "w == " + std::to_string(below(3)); break;
            case 2: guard = "x &gt;= " + std::to_string(1 + below(4)); break;
            default: guard = "x &lt; " + std::to_string(2 + below(4)); break;
            }
            if (below(4) != 0) out << "<label kind=\"guard\">" << guard << "</label>";
            std::string update;
            switch (below(4)) {
            case 0: update = "v = (v + 1) % 4"; break;
            case 1: update = "w = (w + " + std::to_string(1 + below(2)) + ") % 3"; break;
            case 2: update = discrete ? "v = 0" : "x = 0"; break;
            default: break;
            }
            if (!update.empty()) out << "<label kind=\"assignment\">" << update << "</label>";
            out << "</transition>\n";
        }
        out << "</template>\n";
    }
    out << "<system>";
    for (int p = 0; p < processes; ++p) out << "P" << p << " = T" << p << "();\n";
    out << "system ";
    for (int p = 0; p < processes; ++p) out << (p ? ", " : "") << "P" << p;
    out << ";</system></nta>\n";
    const int p = below(processes);
    const std::string goal =
        "P" + std::to_string(p) + ".L" + std::to_string(1 + below(2)) + " && v == " + std::to_string(below(4));
    return {out.str(), below(2) == 0 ? "E<> " + goal : "A[] not (" + goal + ")"};
}

struct Outcome {
    ZOLT::status_t status{};
    uint64_t stored = 0;
    bool traced = false;    ///< a trace came with the answer
    bool replays = false;   ///< it replays to a state of the goal
    uint32_t steps = 0;     ///< of the trace
};

Outcome check(const Network& network, uint32_t workers, SearchOrder order, TraceKind trace)
{
    DriverSettings& settings = driverSettings();
    const uint32_t kept = settings.searchWorkers;
    settings.searchWorkers = workers;
    ZOLT::Document document;
    ZOLT::position_tracker.restart();
    EXPECT_EQ(ZOLT::parse_xml_buffer(network.xml.c_str(), document, true, {}), 0) << network.xml;
    VerificationOptions options;
    options.searchOrder = order;
    options.traceKind = trace;
    auto checker = std::make_shared<ModelChecker>(document, options, velmor::test::symbolicBackends());
    checker->initialise();
    EXPECT_TRUE(document.errors.empty()) << network.xml << document.errors.front().msg;
    auto builder = checker->makePropertyBuilder();
    builder->parse(network.query.c_str());
    auto job = std::make_shared<TestJob>(std::move(builder->getProperties().back()));
    checker->run(job);
    Outcome outcome;
    outcome.status = job->status;
    outcome.stored = checker->storedStates();
    if (job->tracePrefix) {
        outcome.traced = true;
        outcome.steps = job->tracePrefix->size();
        SymbolicState* initial = checker->getSystem()->initialSymbolicState();
        outcome.replays = checker->symbolicTrace(*initial, job->tracePrefix, job->expression(0)) != nullptr;
        SymbolicState::recycle(initial);
    }
    settings.searchWorkers = kept;
    return outcome;
}

struct Variant {
    const char* name;
    SearchOrder order;
    TraceKind trace;
    bool discrete;
};

class ParallelSearchTest : public ::testing::TestWithParam<Variant> {};

TEST_P(ParallelSearchTest, AgreesWithOneWorkerOnGeneratedNetworks)
{
    const Variant& variant = GetParam();
    int exhaustive = 0, found = 0;
#ifdef VELMOR_SANITIZED
    constexpr uint32_t networks = 16;  // a sanitized run is many times slower
#else
    constexpr uint32_t networks = 40;
#endif
    for (uint32_t seed = 1; seed <= networks; ++seed) {
        const Network network = generate(seed * 7919 + (variant.discrete ? 1 : 0), variant.discrete);
        const Outcome one = check(network, 1, variant.order, variant.trace);
        const Outcome many = check(network, 4, variant.order, variant.trace);
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + network.query);
        ASSERT_EQ(one.status, many.status) << network.xml;
        const bool goalReached = network.query.rfind("E<>", 0) == 0 ? one.status == ZOLT::SATISFIED
                                                                    : one.status == ZOLT::UNSATISFIED;
        if (goalReached) {
            ++found;
            if (variant.trace != TraceKind::none) {
                ASSERT_TRUE(many.traced);
                EXPECT_TRUE(many.replays) << network.xml;
                // Level by level, the workers find the goal no deeper than one list
                // does (one list may follow a larger zone found a level later).
                if (variant.order == SearchOrder::breadthFirst) {
                    EXPECT_LE(many.steps, one.steps) << network.xml;
                }
            }
        } else {
            ++exhaustive;
            if (variant.discrete) {
                EXPECT_EQ(one.stored, many.stored) << network.xml;
            }
        }
    }
    // The generator must give both kinds of answer.
    EXPECT_GT(exhaustive, 3);
    EXPECT_GT(found, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, ParallelSearchTest,
    ::testing::Values(Variant{"BreadthFirst", SearchOrder::breadthFirst, TraceKind::none, false},
                      Variant{"BreadthFirstTraced", SearchOrder::breadthFirst, TraceKind::some, false},
                      Variant{"DepthFirst", SearchOrder::depthFirst, TraceKind::none, false},
                      Variant{"DepthFirstTraced", SearchOrder::depthFirst, TraceKind::some, false},
                      Variant{"BreadthFirstDiscrete", SearchOrder::breadthFirst, TraceKind::none, true},
                      Variant{"DepthFirstDiscrete", SearchOrder::depthFirst, TraceKind::some, true}),
    [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

}  // namespace
