// The whole-space search on several workers against the one-thread search, on
// generated networks: the same verdicts, the same stored states where the
// count does not depend on the order (discrete networks searched to the end),
// every trace found replays to the goal, and breadth-first traces of
// discrete networks and every trace of a chain are as long as one worker's.
// Networks with clock constants at the end of the packed range check the
// packing of zones handed between workers.

#include "driver/options/driver_settings.h"
#include "driver/model_checker.h"
#include "driver/search/parallel_search.h"
#include "driver/traces/symbolic_trace.h"
#include "driver/jobs/verification_job.h"
#include "model/builders/property_builder.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

#include "generated_system.h"
#include "row_name.h"
#include "test_backends.h"
#include "test_job.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace {

using velmor::test::TestJob;

/// A random network: `processes` instances of their own templates over two
/// shared counters, each with a clock unless `discrete`, guards, invariants
/// and resets drawn from `seed`; and a query over one location and a counter.
/// A wide network has more processes, so its breadth-first levels hold
/// hundreds of states spread over every worker, and its goal names two
/// processes, so more of its searches run to the end.
struct Network {
    std::string xml;
    std::string query;
};

/// Far: a small network whose clock constants lie around the largest that
/// a zone handed to another worker packs into half a word. Reset: a wide
/// network whose every edge resets its one clock, under an invariant in
/// every location that grows with the counters: a discrete part has one
/// zone, so the stored states count as in a discrete network, while a
/// level's zones come in dozens of sizes (a worker queues each size apart).
enum class Shape { small, wide, chain, far, reset };

using velmor::test::closeSystem;

/// A chain: one or two processes step round three locations, each step
/// counting up to a bound of a few hundred, so a level holds a state or
/// two and nearly every step hands the search to another worker, which
/// leaves the others idle.
Network generateChain(uint32_t seed)
{
    std::mt19937 draw(seed);
    auto below = [&](int n) { return static_cast<int>(draw() % static_cast<uint32_t>(n)); };
    const int processes = 1 + below(2);
    const int bound = 200 + below(300);
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>int[0," << bound
        << "] c;</declaration>\n";
    for (int p = 0; p < processes; ++p) {
        out << "<template><name>T" << p << "</name><declaration></declaration>\n";
        for (int l = 0; l < 3; ++l) out << "<location id=\"t" << p << "l" << l << "\"><name>L" << l << "</name></location>\n";
        out << "<init ref=\"t" << p << "l0\"/>\n";
        for (int l = 0; l < 3; ++l)
            out << "<transition><source ref=\"t" << p << "l" << l << "\"/><target ref=\"t" << p << "l" << (l + 1) % 3
                << "\"/><label kind=\"guard\">c &lt; " << bound << "</label><label kind=\"assignment\">c = c + 1</label></transition>\n";
        out << "</template>\n";
    }
    closeSystem(out, processes);
    // The goal lies at the end of the chain, or nowhere.
    const std::string goal = "c == " + std::to_string(bound) + " && P0.L" + std::to_string(below(3));
    return {out.str(), below(2) == 0 ? "E<> " + goal : "A[] not (" + goal + ")"};
}

Network generateReset(uint32_t seed)
{
    std::mt19937 draw(seed);
    auto below = [&](int n) { return static_cast<int>(draw() % static_cast<uint32_t>(n)); };
    const int processes = 5;
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>int[0,3] v; int[0,2] w; clock x;"
        << "</declaration>\n";
    for (int p = 0; p < processes; ++p) {
        const int locations = 3 + below(2);
        std::vector<int> bound;
        out << "<template><name>T" << p << "</name><declaration></declaration>\n";
        for (int l = 0; l < locations; ++l) {
            bound.push_back(1 + below(200));
            out << "<location id=\"t" << p << "l" << l << "\"><name>L" << l
                << "</name><label kind=\"invariant\">x &lt;= " << bound.back()
                << " + 10 * v + 40 * w</label></location>\n";
        }
        out << "<init ref=\"t" << p << "l0\"/>\n";
        const int edges = locations + 1 + below(3);
        for (int e = 0; e < edges; ++e) {
            const int from = e < locations ? e : below(locations);
            const int to = e < locations ? (e + 1 + below(locations - 1)) % locations : below(locations);
            out << "<transition><source ref=\"t" << p << "l" << from << "\"/><target ref=\"t" << p << "l" << to
                << "\"/>";
            switch (below(3)) {
            case 0: out << "<label kind=\"guard\">v != " << below(4) << "</label>"; break;
            case 1:
                out << "<label kind=\"guard\">x &gt;= " << 1 + below(bound[static_cast<size_t>(from)]) << "</label>";
                break;
            default: break;
            }
            out << "<label kind=\"assignment\">x = 0";
            switch (below(3)) {
            case 0: out << ", v = (v + 1) % 4"; break;
            case 1: out << ", w = (w + " << 1 + below(2) << ") % 3"; break;
            default: break;
            }
            out << "</label></transition>\n";
        }
        out << "</template>\n";
    }
    closeSystem(out, processes);
    const int p = below(processes);
    const int q = (p + 1 + below(processes - 1)) % processes;
    const std::string goal = "P" + std::to_string(p) + ".L" + std::to_string(1 + below(2)) + " && P" +
                             std::to_string(q) + ".L" + std::to_string(below(3)) + " && v == " +
                             std::to_string(below(4)) + " && w == " + std::to_string(below(3));
    return {out.str(), below(2) == 0 ? "E<> " + goal : "A[] not (" + goal + ")"};
}

Network generate(uint32_t seed, bool discrete, bool wide, int offset = 0)
{
    std::mt19937 draw(seed);
    auto below = [&](int n) { return static_cast<int>(draw() % static_cast<uint32_t>(n)); };
    const int processes = wide ? (discrete ? 5 + below(2) : 4) : 2 + below(2);
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>int[0,3] v; int[0,2] w;</declaration>\n";
    for (int p = 0; p < processes; ++p) {
        const int locations = 3 + below(2);
        out << "<template><name>T" << p << "</name><declaration>" << (discrete ? "" : "clock x;")
            << "</declaration>\n";
        for (int l = 0; l < locations; ++l) {
            out << "<location id=\"t" << p << "l" << l << "\"><name>L" << l << "</name>";
            if (!discrete && below(3) == 0)
                out << "<label kind=\"invariant\">x &lt;= " << offset + 2 + below(4) << "</label>";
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
            case 2: guard = "x &gt;= " + std::to_string(offset + 1 + below(4)); break;
            default: guard = "x &lt; " + std::to_string(offset + 2 + below(4)); break;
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
    closeSystem(out, processes);
    const int p = below(processes);
    std::string goal =
        "P" + std::to_string(p) + ".L" + std::to_string(1 + below(2)) + " && v == " + std::to_string(below(4));
    if (wide) {
        const int q = (p + 1 + below(processes - 1)) % processes;
        goal += " && P" + std::to_string(q) + ".L" + std::to_string(below(3)) + " && w == " + std::to_string(below(3));
    }
    return {out.str(), below(2) == 0 ? "E<> " + goal : "A[] not (" + goal + ")"};
}

struct Outcome {
    ZOLT::status_t status{};
    uint64_t stored = 0;
    bool traced = false;    ///< a trace came with the answer
    bool replays = false;   ///< it replays to a state of the goal
    uint32_t steps = 0;     ///< of the trace
};

/// A checker of the model `xml`, parsed into `document`, on `workers`
/// threads; one thread searches `solo` stored states alone first (0: the
/// workers start at once).
std::shared_ptr<ModelChecker> workerChecker(ZOLT::Document& document, const std::string& xml, uint32_t workers,
                                            SearchOrder order, TraceKind trace, uint64_t solo)
{
    EXPECT_EQ(ZOLT::parse_xml_buffer(xml.c_str(), document, true, {}), 0) << xml;
    VerificationOptions options;
    options.searchOrder = order;
    options.traceKind = trace;
    auto checker = std::make_shared<ModelChecker>(document, options, velmor::test::symbolicBackends());
    DriverSettings settings;
    settings.searchWorkers = workers;
    settings.soloStates = solo;
    checker->setSettings(settings);
    checker->initialise();
    EXPECT_TRUE(document.errors.empty()) << xml << (document.errors.empty() ? "" : document.errors.front().msg);
    return checker;
}

/// The outcomes of `runs` checks of the query by one checker on `workers`
/// threads; after the first, the checker's workers search again. One thread
/// searches `solo` stored states alone first (0: the workers start at once).
std::vector<Outcome> check(const Network& network, uint32_t workers, SearchOrder order, TraceKind trace,
                           uint32_t runs = 1, uint64_t solo = 0)
{
    ZOLT::Document document;
    auto checker = workerChecker(document, network.xml, workers, order, trace, solo);
    std::vector<Outcome> outcomes;
    for (uint32_t run = 0; run < runs; ++run) {
        auto builder = checker->makePropertyBuilder();
        builder->parse(network.query.c_str());
        auto job = std::make_shared<TestJob>(std::move(builder->getProperties().back()));
        checker->run(job);
        Outcome& outcome = outcomes.emplace_back();
        outcome.status = job->status;
        outcome.stored = checker->storedStates();
        if (job->tracePrefix) {
            outcome.traced = true;
            outcome.steps = job->tracePrefix->size();
            SymbolicState* initial = checker->getSystem()->initialSymbolicState();
            outcome.replays = checker->symbolicTrace(*initial, job->tracePrefix, job->expression(0)) != nullptr;
            SymbolicState::recycle(initial);
        }
    }
    return outcomes;
}

struct Variant {
    const char* name;
    SearchOrder order;
    TraceKind trace;
    bool discrete;
    Shape shape;
};

class ParallelSearchTest : public ::testing::TestWithParam<Variant> {};

TEST_P(ParallelSearchTest, AgreesWithOneWorkerOnGeneratedNetworks)
{
    const Variant& variant = GetParam();
    // Chains and resets count as wide: few networks, many workers.
    const bool wide = variant.shape == Shape::wide || variant.shape == Shape::chain || variant.shape == Shape::reset;
    // Their discrete parts have one zone each.
    const bool oneZone = variant.discrete || variant.shape == Shape::reset;
    // Bounds of x - 0 and 0 - x reach both sides of the packed range's ends.
    const int offset = variant.shape == Shape::far ? 16381 : 0;
    int exhaustive = 0, found = 0;
    // Mostly more workers than cores, so a worker is preempted between any two
    // steps of a hand-over. The count changes from network to network, as each
    // worker's setup costs more than these searches; wide networks, with many
    // owners per level, get the most workers and are searched twice by them.
#ifdef VELMOR_SANITIZED
    // A sanitized run is many times slower.
    const uint32_t networks = wide ? 3 : 6;
    const std::vector<uint32_t> counts = {3, 8};
#else
    const uint32_t networks = wide ? 12 : 40;
    const std::vector<uint32_t> counts = wide ? std::vector<uint32_t>{3, 8, 16} : std::vector<uint32_t>{3, 8};
#endif
    const uint32_t runs = wide ? 2 : 1;
    for (uint32_t seed = 1; seed <= networks; ++seed) {
        const uint32_t drawn = seed * 7919 + (variant.discrete ? 1 : 0) + (variant.shape == Shape::wide ? 2 : 0);
        const Network network = variant.shape == Shape::chain   ? generateChain(drawn)
                                : variant.shape == Shape::reset ? generateReset(drawn)
                                                                : generate(drawn, variant.discrete,
                                                                           variant.shape == Shape::wide, offset);
        const Outcome one = check(network, 1, variant.order, variant.trace).front();
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + network.query);
        const bool goalReached = network.query.rfind("E<>", 0) == 0 ? one.status == ZOLT::SATISFIED
                                                                    : one.status == ZOLT::UNSATISFIED;
        goalReached ? ++found : ++exhaustive;
        const uint32_t workers = counts[seed % counts.size()];
        // Every third network, one thread searches half the space alone and
        // then hands the search to the workers, which start again.
        const uint64_t solo = seed % 3 == 0 ? std::max<uint64_t>(1, one.stored / 2) : 0;
        const std::vector<Outcome> many = check(network, workers, variant.order, variant.trace, runs, solo);
        for (uint32_t run = 0; run < runs; ++run) {
            SCOPED_TRACE(std::to_string(workers) + " workers, run " + std::to_string(run + 1) + ", alone first " +
                         std::to_string(solo));
            const Outcome& got = many[run];
            ASSERT_EQ(one.status, got.status) << network.xml;
            if (goalReached) {
                if (variant.trace == TraceKind::none) continue;
                ASSERT_TRUE(got.traced);
                EXPECT_TRUE(got.replays) << network.xml;
                // Level by level, the workers find the goal at the depth one list
                // does. Not with clocks: a larger zone arriving from another worker
                // deletes a waiting state or comes after it was explored, as the
                // threads go, so the depth moves either way.
                // On a chain every path to a state is as long as its count.
                if ((variant.order == SearchOrder::breadthFirst && variant.discrete) || variant.shape == Shape::chain) {
                    EXPECT_EQ(got.steps, one.steps) << network.xml;
                }
            } else if (oneZone) {
                // One state per discrete part: a full search stores them all
                // whatever the order, so a state lost or stored twice shows here.
                EXPECT_EQ(one.stored, got.stored) << network.xml;
            }
        }
    }
#ifndef VELMOR_SANITIZED
    // The generator must give both kinds of answer.
    EXPECT_GE(exhaustive, wide ? 2 : 4);
    EXPECT_GE(found, wide ? 2 : 4);
#endif
}

/// A bus with collision detection whose broadcast receivers have clock
/// guards, four stations and a count of finished transmissions: its discrete
/// parts hold long runs of zones, so breadth-first the workers give the shared
/// table up after a few levels and search again owning the states, and the
/// goals below lie deeper than that.
const char* const guardedBus = R"XML(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>const int N = 4; typedef int[0, N - 1] id_t;
const int sigma = 26; const int lambda = 808;
broadcast chan begin, busy, cd; chan end; int[0,3] sent;</declaration>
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
<transition><source ref="sw"/><target ref="sr"/><label kind="synchronisation">cd?</label><label kind="assignment">x = 0</label></transition>
<transition><source ref="st"/><target ref="sw"/><label kind="guard">x == lambda</label><label kind="synchronisation">end!</label><label kind="assignment">x = 0, sent = sent &lt; 3 ? sent + 1 : 3</label></transition>
<transition><source ref="st"/><target ref="sr"/><label kind="guard">x &lt; sigma</label><label kind="synchronisation">cd?</label><label kind="assignment">x = 0</label></transition>
<transition><source ref="sr"/><target ref="st"/><label kind="guard">x &lt; 2 * sigma</label><label kind="synchronisation">begin!</label><label kind="assignment">x = 0</label></transition>
<transition><source ref="sr"/><target ref="sr"/><label kind="synchronisation">cd?</label><label kind="assignment">x = 0</label></transition>
<transition><source ref="sr"/><target ref="sw"/><label kind="synchronisation">busy?</label><label kind="assignment">x = 0</label></transition>
</template><system>system Bus, Station;</system></nta>
)XML";

TEST(ParallelSearchOwnedStates, AgreesWithOneWorkerOnGuardedBus)
{
    const char* const queries[] = {
        "A[] Bus.Collision imply exists (i:id_t) !Station(i).Wait",
        "E<> sent == 3 && Bus.Collision",
        "E<> sent == 2 && Station(2).Retry && Station(0).Transm",
        "A[] not (sent == 3 && Station(1).Retry && Station(3).Retry)",
    };
    for (const char* query : queries) {
        const Network network{guardedBus, query};
#ifdef VELMOR_SANITIZED
        // A sanitized run is many times slower.
        const std::vector<uint32_t> counts = {3};
#else
        const std::vector<uint32_t> counts = {2, 3, 8};
#endif
        for (const TraceKind trace : {TraceKind::none, TraceKind::some}) {
            const Outcome one = check(network, 1, SearchOrder::breadthFirst, trace).front();
            for (const uint32_t workers : counts) {
                SCOPED_TRACE(std::string(query) + ", " + std::to_string(workers) + " workers" +
                             (trace == TraceKind::some ? ", traced" : ""));
                const Outcome got = check(network, workers, SearchOrder::breadthFirst, trace).front();
                ASSERT_EQ(one.status, got.status);
                EXPECT_EQ(one.traced, got.traced);
                if (got.traced) {
                    EXPECT_TRUE(got.replays);
                }
            }
        }
    }
}

/// A clock stopped in a location (rate 0) makes the search over-approximate:
/// a target found so is only maybe reachable, and the checker's system keeps
/// that for its later checks. The models count to `count` first, so the
/// clock stops only after the one thread's opening phase when that phase is
/// shorter; the stopped clock is P's own or another process's.
struct StoppedClockModel {
    const char* name;
    std::string xml;
    std::vector<const char*> queries;
};
using velmor::test::PrintTo;

std::string stoppedInOwnProcess(int count)
{
    const std::string n = std::to_string(count);
    return R"XML(<?xml version="1.0" encoding="utf-8"?><nta><declaration>clock x, y; int n;</declaration>
<template><name>P</name><location id="a"><name>A</name></location>
<location id="b"><name>B</name><label kind="invariant">y' == 0</label></location>
<location id="c"><name>C</name></location><init ref="a"/>
<transition><source ref="a"/><target ref="a"/><label kind="guard">n &lt; )XML" +
           n + R"XML(</label><label kind="assignment">n = n + 1</label></transition>
<transition><source ref="a"/><target ref="b"/><label kind="guard">n == )XML" +
           n + R"XML(</label></transition>
<transition><source ref="b"/><target ref="c"/><label kind="guard">x &gt;= 4 &amp;&amp; y &gt;= 1</label></transition>
</template><system>system P;</system></nta>)XML";
}

std::string stoppedInOtherProcess(int count)
{
    const std::string n = std::to_string(count);
    return R"XML(<?xml version="1.0" encoding="utf-8"?><nta><declaration>clock x, y; int n; bool go;</declaration>
<template><name>Q</name><location id="q"><name>Count</name></location>
<location id="h"><name>Hold</name><label kind="invariant">y' == 0 &amp;&amp; x &lt;= 10</label></location>
<location id="d"><name>Done</name></location><init ref="q"/>
<transition><source ref="q"/><target ref="q"/><label kind="guard">n &lt; )XML" +
           n + R"XML(</label><label kind="assignment">n = n + 1</label></transition>
<transition><source ref="q"/><target ref="h"/><label kind="guard">n == )XML" +
           n + R"XML(</label><label kind="assignment">x = 0, go = true</label></transition>
<transition><source ref="h"/><target ref="d"/><label kind="guard">x &gt;= 10</label></transition>
</template>
<template><name>P</name><location id="w"><name>Wait</name></location>
<location id="e"><name>End</name></location><init ref="w"/>
<transition><source ref="w"/><target ref="e"/><label kind="guard">go &amp;&amp; y &lt;= 3 &amp;&amp; x &gt;= 2</label></transition>
</template><system>system Q, P;</system></nta>)XML";
}

class ParallelSearchStoppedClocks : public ::testing::TestWithParam<StoppedClockModel> {};

/// The verdict letters of the queries, checked in turn by one checker on
/// `workers` threads, after `solo` states searched by one thread alone.
std::string stoppedClockVerdicts(const StoppedClockModel& model, uint32_t workers, SearchOrder order, TraceKind trace,
                                 uint64_t solo)
{
    ZOLT::Document document;
    auto checker = workerChecker(document, model.xml, workers, order, trace, solo);
    std::string letters;
    for (const char* query : model.queries) {
        auto builder = checker->makePropertyBuilder();
        builder->parse(query);
        auto job = std::make_shared<TestJob>(std::move(builder->getProperties().back()));
        checker->run(job);
        switch (job->status) {
        case ZOLT::SATISFIED: letters += 'T'; break;
        case ZOLT::UNSATISFIED: letters += 'F'; break;
        case ZOLT::MAYBE_SATISFIED: letters += 'M'; break;
        case ZOLT::MAYBE_UNSATISFIED: letters += 'N'; break;
        default: letters += '?'; break;
        }
    }
    return letters;
}

TEST_P(ParallelSearchStoppedClocks, WorkersAnswerMaybeAsOneWorkerDoes)
{
    const StoppedClockModel& model = GetParam();
    // Workers from the start, and after one thread searched a few states alone.
    struct Workers {
        uint32_t count;
        uint64_t solo;
    };
    // Each checker's set-up is slow under the sanitizers: one order, untraced.
#ifdef VELMOR_SANITIZED
    const std::vector<Workers> runs = {{3, 8}};
    const std::vector<SearchOrder> orders = {SearchOrder::breadthFirst};
    const std::vector<TraceKind> traces = {TraceKind::none};
#else
    const std::vector<Workers> runs = {{3, 0}, {8, 8}};
    const std::vector<SearchOrder> orders = {SearchOrder::breadthFirst, SearchOrder::depthFirst};
    const std::vector<TraceKind> traces = {TraceKind::none, TraceKind::some};
#endif
    for (const SearchOrder order : orders) {
        for (const TraceKind trace : traces) {
            const std::string one = stoppedClockVerdicts(model, 1, order, trace, 0);
            // The first query reaches its target past the stopped clock.
            ASSERT_EQ(one.front(), 'M') << one;
            for (const Workers& run : runs) {
                SCOPED_TRACE(std::to_string(run.count) + " workers, alone first " + std::to_string(run.solo) +
                             (order == SearchOrder::depthFirst ? ", depth first" : ", breadth first") +
                             (trace == TraceKind::some ? ", traced" : ""));
                EXPECT_EQ(stoppedClockVerdicts(model, run.count, order, trace, run.solo), one);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Models, ParallelSearchStoppedClocks,
    ::testing::Values(
        // Later checks on the same checker, the last one's target before the stopped clock.
        StoppedClockModel{"OwnClock", stoppedInOwnProcess(40),
                          {"E<> P.C", "A[] not P.C", "E<> deadlock", "A[] n <= 40", "E<> P.A && n == 5"}},
        // Another process's clock stops.
        StoppedClockModel{"OtherProcessClock", stoppedInOtherProcess(40),
                          {"E<> P.End && y > 3", "A[] not deadlock", "A[] not (P.End && Q.Done)", "E<> n > 40"}}),
    velmor::test::RowName{});

INSTANTIATE_TEST_SUITE_P(
    Orders, ParallelSearchTest,
    ::testing::Values(
        Variant{"BreadthFirst", SearchOrder::breadthFirst, TraceKind::none, false, Shape::small},
        Variant{"BreadthFirstTraced", SearchOrder::breadthFirst, TraceKind::some, false, Shape::small},
        Variant{"DepthFirst", SearchOrder::depthFirst, TraceKind::none, false, Shape::small},
        Variant{"DepthFirstTraced", SearchOrder::depthFirst, TraceKind::some, false, Shape::small},
        Variant{"BreadthFirstDiscrete", SearchOrder::breadthFirst, TraceKind::none, true, Shape::small},
        Variant{"DepthFirstDiscrete", SearchOrder::depthFirst, TraceKind::some, true, Shape::small},
        Variant{"WideBreadthFirstTraced", SearchOrder::breadthFirst, TraceKind::some, false, Shape::wide},
        Variant{"WideDepthFirst", SearchOrder::depthFirst, TraceKind::none, false, Shape::wide},
        Variant{"WideBreadthFirstDiscreteTraced", SearchOrder::breadthFirst, TraceKind::some, true, Shape::wide},
        Variant{"WideDepthFirstDiscrete", SearchOrder::depthFirst, TraceKind::none, true, Shape::wide},
        Variant{"WideDepthFirstDiscreteTraced", SearchOrder::depthFirst, TraceKind::some, true, Shape::wide},
        Variant{"ChainBreadthFirstTraced", SearchOrder::breadthFirst, TraceKind::some, true, Shape::chain},
        Variant{"ChainDepthFirst", SearchOrder::depthFirst, TraceKind::none, true, Shape::chain},
        Variant{"ChainDepthFirstTraced", SearchOrder::depthFirst, TraceKind::some, true, Shape::chain},
        Variant{"FarBreadthFirstTraced", SearchOrder::breadthFirst, TraceKind::some, false, Shape::far},
        Variant{"FarDepthFirst", SearchOrder::depthFirst, TraceKind::none, false, Shape::far},
        Variant{"ResetBreadthFirst", SearchOrder::breadthFirst, TraceKind::none, false, Shape::reset},
        Variant{"ResetBreadthFirstTraced", SearchOrder::breadthFirst, TraceKind::some, false, Shape::reset}),
    [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

/// What the counting table was asked to make.
struct Made {
    std::vector<uint32_t> searches;  ///< the worker count of each search made
    uint32_t checkers = 0;
};
Made made;

std::unique_ptr<ParallelSearch> countedSearch(uint32_t workers)
{
    made.searches.push_back(workers);
    return makeParallelSearch(workers);
}

std::shared_ptr<ModelChecker> countedChecker(ZOLT::Document& document, const VerificationOptions& options,
                                             const QueryBackends& backends)
{
    ++made.checkers;
    return velmor::test::plainChecker(document, options, backends);
}

// The search on several cores comes from the table the owner was made with,
// once, and serves the next query again; its workers set up searches of their
// own and make no model checker.
TEST(ParallelSearchBackend, MadeThroughTheOwnersTable)
{
    DriverSettings settings;
    settings.searchWorkers = 3;
    settings.soloStates = 0;
    const QueryBackends base = velmor::test::backends();
    const QueryBackends table{countedChecker,     countedSearch,         base.game,    base.statistical,
                              base.learning, base.strategyImport, base.scenario};
    const Network network = generate(7919, true, false);
    ZOLT::Document document;
    ASSERT_EQ(ZOLT::parse_xml_buffer(network.xml.c_str(), document, true, {}), 0);
    made = {};
    ModelChecker owner(document, VerificationOptions{}, table);
    owner.initialise();
    owner.setSettings(settings);
    auto builder = owner.makePropertyBuilder();
    for (int run = 0; run < 2; ++run) {
        builder->parse(network.query.c_str());
        auto job = std::make_shared<TestJob>(std::move(builder->getProperties().back()));
        owner.run(job);
        EXPECT_NE(job->status, ZOLT::ERROR);
    }
    EXPECT_EQ(made.searches, std::vector<uint32_t>{3});
    EXPECT_EQ(made.checkers, 0u);
}

#if defined(__linux__)
// Without the setting, a process held to fewer cores than the machine has
// (taskset, a container's cpuset) runs one worker per core it may use.
TEST(SearchWorkerCount, FollowsTheCoresTheProcessMayUse)
{
    DriverSettings settings;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    uint32_t held = 0;
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (sched_setaffinity(0, sizeof(one), &one) == 0) held = searchWorkerCount(settings);
    }).join();
    EXPECT_EQ(held, 1u);
    EXPECT_EQ(searchWorkerCount(settings), static_cast<uint32_t>(CPU_COUNT(&allowed)));
    settings.searchWorkers = 3;
    EXPECT_EQ(searchWorkerCount(settings), 3u);
}
#endif

}  // namespace
