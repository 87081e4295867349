// The depth-first search's shortcut round widening cycles and its deferred
// revisits against the plain depth-first search and against breadth-first,
// on generated networks whose processes loop with their own clocks while
// others run on, and on a collision-detecting bus with guarded broadcast
// receivers: the same verdicts, the same reachable states (for each discrete
// part, the union of the zones a whole search stores), every trace found
// replays to the goal, the shortcut stores fewer narrow copies than the plain
// search keeps, and deferred revisits spare the subtrees that the plain
// search explores again under wider zones.

#include "driver/options/driver_settings.h"
#include "driver/model_checker.h"
#include "driver/search/reachability_filter.h"
#include "driver/traces/symbolic_trace.h"
#include "driver/jobs/verification_job.h"
#include "model/builders/property_builder.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"
#include "runtime/location.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "storage/passed_waiting_list.h"

#include "generated_system.h"
#include "test_backends.h"
#include "test_job.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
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
    std::vector<std::string> queries;  ///< E<> and A[] over locations and counters
};

/// `processes` instances of their own templates over two counters, each with
/// a clock: a cycle through every location with guards, invariants and
/// resets drawn from `seed`, a few chords, and in some locations an edge back
/// to itself that resets the clock under a tight invariant, so that one
/// process loops quickly while the clocks of the others run on.
Network generate(uint32_t seed)
{
    std::mt19937 draw(seed);
    auto below = [&](int n) { return static_cast<int>(draw() % static_cast<uint32_t>(n)); };
    const int processes = 2 + below(2);
    std::vector<int> locationCounts;
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>int[0,3] v; int[0,2] w;</declaration>\n";
    for (int p = 0; p < processes; ++p) {
        const int locations = 3 + below(2);
        locationCounts.push_back(locations);
        out << "<template><name>T" << p << "</name><declaration>clock x;</declaration>\n";
        for (int l = 0; l < locations; ++l) {
            out << "<location id=\"t" << p << "l" << l << "\"><name>L" << l << "</name>";
            if (below(2) == 0) out << "<label kind=\"invariant\">x &lt;= " << 2 + below(9) << "</label>";
            out << "</location>\n";
        }
        out << "<init ref=\"t" << p << "l0\"/>\n";
        auto edge = [&](int from, int to, bool loop) {
            out << "<transition><source ref=\"t" << p << "l" << from << "\"/><target ref=\"t" << p << "l" << to
                << "\"/>";
            switch (below(loop ? 2 : 5)) {
            case 0: out << "<label kind=\"guard\">x &gt;= " << 1 + below(6) << "</label>"; break;
            case 1: out << "<label kind=\"guard\">x &lt; " << 2 + below(12) << "</label>"; break;
            case 2: out << "<label kind=\"guard\">v != " << below(4) << "</label>"; break;
            case 3: out << "<label kind=\"guard\">x &gt; " << 20 + below(30) << "</label>"; break;
            default: break;
            }
            std::string update = loop || below(3) != 0 ? "x = 0" : "";
            switch (below(5)) {
            case 0: update += std::string(update.empty() ? "" : ", ") + "v = (v + 1) % 4"; break;
            case 1: update += std::string(update.empty() ? "" : ", ") + "w = (w + 1) % 3"; break;
            default: break;
            }
            if (!update.empty()) out << "<label kind=\"assignment\">" << update << "</label>";
            out << "</transition>\n";
        };
        for (int l = 0; l < locations; ++l) edge(l, (l + 1) % locations, false);
        for (int e = below(3); e > 0; --e) edge(below(locations), below(locations), false);
        for (int l = 0; l < locations; ++l)
            if (below(3) == 0) edge(l, l, true);
        out << "</template>\n";
    }
    velmor::test::closeSystem(out, processes);

    Network network{out.str(), {}};
    for (int q = 0; q < 4; ++q) {
        const int p = below(processes);
        const std::string goal = "P" + std::to_string(p) + ".L" +
                                 std::to_string(below(locationCounts[static_cast<size_t>(p)])) + " && v == " +
                                 std::to_string(below(4)) + " && w == " + std::to_string(below(3));
        network.queries.push_back(q % 2 == 0 ? "E<> " + goal : "A[] not (" + goal + ")");
    }
    return network;
}

/// Four stations on a bus that hears a second begin as a collision only
/// within sigma of the first; a transmitting station hears the collision only
/// within sigma of its own begin.
Network guardedBus()
{
    Network network;
    network.xml = R"XML(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>const int N = 4; typedef int[0, N - 1] id_t;
const int sigma = 26; const int lambda = 808;
broadcast chan begin, busy, cd; chan end;</declaration>
<template><name>Bus</name><declaration>clock y;</declaration>
<location id="bi"><name>Idle</name></location>
<location id="ba"><name>Active</name></location>
<location id="bc"><name>Collision</name><label kind="invariant">y &lt; sigma</label></location>
<init ref="bi"/>
<transition><source ref="bi"/><target ref="ba"/><label kind="synchronisation">begin?</label><label kind="assignment">y = 0</label></transition>
<transition><source ref="ba"/><target ref="bi"/><label kind="synchronisation">end?</label><label kind="assignment">y = 0</label></transition>
<transition><source ref="ba"/><target ref="ba"/><label kind="guard">y &gt;= sigma</label><label kind="synchronisation">busy!</label></transition>
<transition><source ref="ba"/><target ref="bc"/><label kind="guard">y &lt; sigma</label><label kind="synchronisation">begin?</label><label kind="assignment">y = 0</label></transition>
<transition><source ref="bc"/><target ref="bi"/><label kind="synchronisation">cd!</label><label kind="assignment">y = 0</label></transition>
</template>
<template><name>Station</name><parameter>const id_t id</parameter><declaration>clock x;</declaration>
<location id="sw"><name>Wait</name></location>
<location id="st"><name>Transm</name><label kind="invariant">x &lt;= lambda</label></location>
<location id="sr"><name>Retry</name><label kind="invariant">x &lt; 2 * sigma</label></location>
<init ref="sw"/>
<transition><source ref="sw"/><target ref="st"/><label kind="synchronisation">begin!</label><label kind="assignment">x = 0</label></transition>
<transition><source ref="sw"/><target ref="sr"/><label kind="synchronisation">busy?</label><label kind="assignment">x = 0</label></transition>
<transition><source ref="st"/><target ref="sw"/><label kind="guard">x == lambda</label><label kind="synchronisation">end!</label><label kind="assignment">x = 0</label></transition>
<transition><source ref="st"/><target ref="sr"/><label kind="guard">x &lt; sigma</label><label kind="synchronisation">cd?</label><label kind="assignment">x = 0</label></transition>
<transition><source ref="sw"/><target ref="sr"/><label kind="synchronisation">cd?</label><label kind="assignment">x = 0</label></transition>
<transition><source ref="sr"/><target ref="st"/><label kind="guard">x &lt; 2 * sigma</label><label kind="synchronisation">begin!</label><label kind="assignment">x = 0</label></transition>
<transition><source ref="sr"/><target ref="sr"/><label kind="guard">x &gt;= sigma</label><label kind="synchronisation">cd?</label><label kind="assignment">x = 0</label></transition>
</template><system>system Bus, Station;</system></nta>
)XML";
    network.queries = {
        "E<> Station(0).Retry && Station(1).Transm && Station(2).Transm && Bus.Collision",
        "A[] not (Station(0).Transm && Station(1).Transm && Station(2).Transm && Station(3).Transm && Bus.Idle)",
        "E<> Station(3).Transm && Station(3).x > 800 && Station(1).Retry",
    };
    return network;
}

/// A checker whose search element the test reads.
class OpenChecker : public ModelChecker {
public:
    using ModelChecker::ModelChecker;
    ReachabilityFilter* search() const { return searchElement(); }
};

struct Outcome {
    ZOLT::status_t status{};
    uint64_t stored = 0;
    bool traced = false;
    bool replays = false;
};

/// The search order and whether depth-first searches take the shortcut and
/// defer revisits.
struct Form {
    SearchOrder order;
    uint32_t span;       ///< DriverSettings::cycleSpan; 0: no shortcut
    bool defer = true;   ///< DriverSettings::deferRevisits
};

class WideningCyclesTest : public ::testing::Test {
protected:
    std::shared_ptr<OpenChecker> checker(const Network& network, const Form& form, TraceKind trace,
                                         Extrapolation extrapolation = Extrapolation::automatic)
    {
        document = std::make_unique<ZOLT::Document>();
        EXPECT_EQ(ZOLT::parse_xml_buffer(network.xml.c_str(), *document, true, {}), 0) << network.xml;
        VerificationOptions options;
        options.searchOrder = form.order;
        options.traceKind = trace;
        options.extrapolation = extrapolation;
        auto made = std::make_shared<OpenChecker>(*document, options, velmor::test::symbolicBackends());
        DriverSettings settings;
        settings.searchWorkers = 1;
        settings.cycleSpan = form.span;
        settings.deferRevisits = form.defer;
        made->setSettings(settings);
        made->initialise();
        EXPECT_TRUE(document->errors.empty()) << network.xml;
        return made;
    }

    static std::shared_ptr<TestJob> run(ModelChecker& c, const std::string& query)
    {
        auto builder = c.makePropertyBuilder();
        builder->parse(query.c_str());
        auto job = std::make_shared<TestJob>(std::move(builder->getProperties().back()));
        c.run(job);
        return job;
    }

    Outcome check(const Network& network, const std::string& query, const Form& form, TraceKind trace)
    {
        auto c = checker(network, form, trace);
        auto job = run(*c, query);
        Outcome outcome{job->status, c->storedStates(), false, false};
        if (job->tracePrefix) {
            outcome.traced = true;
            SymbolicState* initial = c->getSystem()->initialSymbolicState();
            outcome.replays = c->symbolicTrace(*initial, job->tracePrefix, job->expression(0)) != nullptr;
            SymbolicState::recycle(initial);
        }
        return outcome;
    }

    /// For each discrete part reached (its locations and counters in words),
    /// the union of the zones stored for it at the end of a whole search,
    /// under the maximal-bound extrapolation: its successors grow with their
    /// sources, so every reachable zone lies in that union whatever the order
    /// (the location-based ones may extrapolate differently in another
    /// order), and a lost state shows here.
    std::map<std::vector<int64_t>, dbm::fed_t> reachable(const Network& network, const Form& form)
    {
        auto c = checker(network, form, TraceKind::none, Extrapolation::difference);
        run(*c, "A[] true");
        std::map<std::vector<int64_t>, dbm::fed_t> zones;
        ReachabilityFilter* search = c->search();
        EXPECT_NE(search, nullptr);
        if (search == nullptr || search->waitingList() == nullptr) return zones;
        std::unique_ptr<pipeline::Source<storage::SymbolicStateReference*>> stored(search->waitingList()->getStates());
        storage::SymbolicStateReference* reference = nullptr;
        SymbolicState* state = SymbolicState::create(c->getSystem());
        while (stored && stored->get(&reference)) {
            reference->getState(*state);
            std::vector<int64_t> key;
            for (const Location* l : state->locations) key.push_back(l == nullptr ? -1 : l->localIndex);
            for (const int32_t v : state->ints) key.push_back(v);
            auto [at, made] = zones.try_emplace(key, state->zone);
            if (!made) at->second |= state->zone;
        }
        SymbolicState::recycle(state);
        return zones;
    }

    static bool sameZones(const std::map<std::vector<int64_t>, dbm::fed_t>& a,
                          const std::map<std::vector<int64_t>, dbm::fed_t>& b)
    {
        if (a.size() != b.size()) return false;
        for (const auto& [key, zone] : a) {
            const auto at = b.find(key);
            if (at == b.end() || zone.exactRelation(at->second) != dbm::dbm_EQUAL) return false;
        }
        return true;
    }

    /// Every form answers as breadth-first does.
    void agree(const Network& network)
    {
        const Form breadth{SearchOrder::breadthFirst, 16};
#ifdef VELMOR_SANITIZED
        // A sanitized run is many times slower: the shortcut alone, traced.
        const Form forms[] = {{SearchOrder::depthFirst, 16}};
        const TraceKind traces[] = {TraceKind::some};
#else
        const Form forms[] = {{SearchOrder::depthFirst, 0, false}, {SearchOrder::depthFirst, 16, false},
                              {SearchOrder::depthFirst, 0},        {SearchOrder::depthFirst, 16},
                              {SearchOrder::depthFirst, 3},        {SearchOrder::randomDepthFirst, 16}};
        const TraceKind traces[] = {TraceKind::none, TraceKind::some};
#endif
        const auto expected = reachable(network, breadth);
        std::vector<ZOLT::status_t> verdicts;
        for (const std::string& query : network.queries)
            verdicts.push_back(check(network, query, breadth, TraceKind::none).status);
        for (const Form& form : forms) {
            SCOPED_TRACE("order " + std::to_string(static_cast<int>(form.order)) + ", span " +
                         std::to_string(form.span) + (form.defer ? ", deferred" : ""));
            EXPECT_TRUE(sameZones(expected, reachable(network, form))) << network.xml;
            for (size_t q = 0; q < network.queries.size(); ++q) {
                SCOPED_TRACE(network.queries[q]);
                for (const TraceKind trace : traces) {
                    const Outcome got = check(network, network.queries[q], form, trace);
                    ASSERT_EQ(verdicts[q], got.status) << network.xml;
                    if (got.traced) {
                        EXPECT_TRUE(got.replays) << network.xml;
                    }
                }
            }
        }
    }

    std::unique_ptr<ZOLT::Document> document;
};

TEST_F(WideningCyclesTest, AgreesWithThePlainSearchesOnGeneratedNetworks)
{
#ifdef VELMOR_SANITIZED
    const uint32_t networks = 3;
#else
    const uint32_t networks = 30;
#endif
    for (uint32_t seed = 1; seed <= networks; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        agree(generate(seed * 104729));
        if (HasFatalFailure()) return;
    }
}

TEST_F(WideningCyclesTest, AgreesWithThePlainSearchesOnAGuardedBus)
{
    const Network bus = guardedBus();
    agree(bus);
    // The bus widens its stations' clocks round collision after collision:
    // the plain depth-first search keeps narrower copies that the shortcut
    // never stores.
    const std::string all = "A[] not (Station(0).Wait && Station(0).Transm)";
    const Outcome plain = check(bus, all, {SearchOrder::depthFirst, 0, false}, TraceKind::none);
    const Outcome shortcut = check(bus, all, {SearchOrder::depthFirst, 16, false}, TraceKind::none);
    EXPECT_LT(shortcut.stored, plain.stored);
}

#ifndef VELMOR_SANITIZED
// A random four-process network whose zones of one discrete part come one
// interleaving at a time: depth first, exploring each at once explored the
// network nine times over (hundreds of times under the difference
// extrapolation); deferred, depth first explores about as many states as
// breadth first does.
TEST_F(WideningCyclesTest, DeferredRevisitsExploreAboutAsMuchAsBreadthFirst)
{
    std::ifstream file(std::string(VELMOR_TEST_MODELS_DIR) + "/depth_first_revisits.xml");
    ASSERT_TRUE(file) << "depth_first_revisits.xml";
    Network network{std::string(std::istreambuf_iterator<char>(file), {}), {}};
    const std::string query = "A[] not (P1.l4 && P2.l2 && P3.l3)";
    auto explored = [&](const Form& form) {
        auto c = checker(network, form, TraceKind::none);
        auto job = run(*c, query);
        EXPECT_EQ(job->status, ZOLT::SATISFIED);
        return c->search()->exploredStates();
    };
    const uint64_t breadth = explored({SearchOrder::breadthFirst, 16});
    const uint64_t depth = explored({SearchOrder::depthFirst, 16});
    EXPECT_LT(depth, breadth + breadth / 2) << "breadth first explored " << breadth;
}
#endif

}  // namespace
