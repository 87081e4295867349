// The game state set on a recorded game graph: the forward exploration of
// Fischer's protocol (fischer_model.h, 8 processes), recorded once as a list
// of successors (source, discrete part, zone, transition) and replayed.
//
// GameInsert: every recorded successor inserted into a fresh set with its game
// edge; items per second = inserts per second, allocs/insert = heap
// allocations per insert (entries, edges and store growth included).
// GameCoveredSuccessor: the same successors put again into the filled set:
// each is covered and only adds an existing edge (allocs/insert expected 0).
// GameFind: find of every recorded successor in the filled set.

#include <benchmark/benchmark.h>

#include <array>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "fischer_model.h"
#include "games/storage_state_set.h"
#include "runtime/edge.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "storage/discrete_storage.h"

namespace {

// Sizes the arrays in Put and the table in transitionOf and is passed to the model, so the
// recorded graph and the system built here agree on it.
constexpr uint32_t processes = 8;
using Entry = zuba::ZubaStateSet::entry_t;

// Builds only what is needed to describe a state: clocks, processes, locations and one integer
// slot. It has no edges or guards, because the successor zones come from fischer::Model.
std::shared_ptr<System> fischerSystem()
{
    auto system = std::make_shared<System>();
    system->addClockVariable("#t(0)", false, false, 0.0);
    // The reference clock is added first, so the clocks stand in the model's order: process p owns
    // clock p + 1, with x0 as clock 1 and x7 as clock 8.
    for (uint32_t p = 0; p < processes; ++p) system->addClockVariable("x" + std::to_string(p), false, false, 0.0);
    for (uint32_t p = 0; p < processes; ++p) {
        const auto index = static_cast<int32_t>(p);
        auto process = std::make_shared<Process>(system.get(), "P" + std::to_string(p), "P", 4);
        int32_t local = 0;
        // The order of the names fixes the local index: A 0, req 1, wait 2, cs 3, as in the model.
        // Graph::insert looks locations up by these numbers.
        for (const char* name : {"A", "req", "wait", "cs"}) {
            process->setLocation(local, system->locations.addLocation(index, local, name, {}, false, false, false));
            ++local;
        }
        process->initial = process->locations.front();
        system->addProcess(process, false);
    }
    system->intSlotCount = 1;  // id
    return system;
}

/// One successor of the exploration: from the entry made by put `source`.
struct Put {
    // Index into the list of puts. It is smaller than the put's own index, except for the initial
    // put, which has 0.
    size_t source;
    std::array<uint8_t, processes> locations;
    int32_t id;
    dbm::fed_t zone;
    Transition transition;
};

// The system is declared before the set and so is destroyed after it. The scratch state is
// recycled in the destructor body, while both still exist.
struct Graph {
    std::shared_ptr<System> system = fischerSystem();
    std::shared_ptr<zuba::ZubaStorageStateSet> set = std::make_shared<zuba::ZubaStorageStateSet>(false);
    SymbolicState* scratch;

    Graph()
    {
        System* s = system.get();
        set->setProperty(pipeline::Property(pipeline::keys::SYSTEM, s));
        set->setDiscreteStorage(storage::makeDiscreteStorage(system, DiscreteRepresentation::compressed));
        set->makeZoneStorage(std::make_shared<base::DataAllocator>());
        scratch = SymbolicState::create(s);
    }
    ~Graph() { SymbolicState::recycle(scratch); }

    // Writes the put into the shared scratch state and inserts that, so a call overwrites what the
    // previous one left there. isNew takes the set's return value; the explore flag is not used.
    Entry* insert(const Put& p, bool& isNew)
    {
        for (uint32_t q = 0; q < processes; ++q) scratch->setLocation(q, system->processes[q]->locations[p.locations[q]]);
        scratch->ints[0] = p.id;
        scratch->zone = p.zone;
        Entry* out = nullptr;
        bool explore = false;
        isNew = set->insert(*scratch, out, explore);
        return out;
    }
};

/// The interned transition of process p moving to `target` (edges made once).
Transition transitionOf(uint32_t p, uint32_t target)
{
    // Both statics outlive every Graph, so a transition recorded by one graph can be replayed in
    // another. Growing the vector moves the owning pointers but not the edges, whose addresses
    // stay valid. A to req and wait to req share a slot, since the key is the process and its
    // target.
    static std::vector<std::unique_ptr<Edge>> edges;
    static Transition table[processes][4];
    if (!table[p][target]) {
        edges.push_back(std::make_unique<Edge>());
        // The edge list ends with a null pointer.
        Edge* e[2] = {edges.back().get(), nullptr};
        table[p][target] = Transition::intern(e);
    }
    return table[p][target];
}

/// Explores the game forward breadth-first and records every successor.
std::vector<Put> record()
{
    std::vector<Put> puts;
    Graph g;
    fischer::Model model(processes);
    fischer::State init = model.initial();
    // The initial put: all processes in A, id 0 and an empty transition, which replay takes as "no
    // edge".
    puts.push_back({0, {}, 0, init.zone, Transition()});
    bool isNew = false;
    std::vector<Entry*> made{g.insert(puts.back(), isNew)};
    // The braces make a queue holding the index 0; parentheses would make an empty one and the
    // search would end at once.
    std::deque<size_t> queue{0};
    SymbolicState* current = SymbolicState::create(g.system.get());
    fischer::State source;
    while (!queue.empty()) {
        const size_t index = queue.front();
        queue.pop_front();
        g.set->load(made[index], *current);
        source.locations.assign(processes, 0);
        for (uint32_t p = 0; p < processes; ++p) source.locations[p] = current->locations[p]->localIndex;
        source.id = current->ints[0];
        source.zone = current->zone;
        model.successors(source, [&](fischer::State& t) {
            // Finds the process that moved. Each step of the model changes exactly one location,
            // so the scan stops before the end: from (0,2,0,...) to (0,3,0,...) it gives 1. A step
            // that kept all locations would run past the vector.
            uint32_t moved = 0;
            while (t.locations[moved] == source.locations[moved]) ++moved;
            Put p{index, {}, t.id, t.zone, transitionOf(moved, t.locations[moved])};
            for (uint32_t q = 0; q < processes; ++q) p.locations[q] = static_cast<uint8_t>(t.locations[q]);
            Entry* out = g.insert(p, isNew);
            g.set->addEdge(made[index], out, p.transition);
            puts.push_back(std::move(p));
            made.push_back(out);
            // puts and made grow together, so the last index of made is also that of the put just
            // recorded. A successor that is not new is recorded too, but not explored again.
            if (isNew) queue.push_back(made.size() - 1);
        });
    }
    SymbolicState::recycle(current);
    return puts;
}

// The exploration runs once, on first use; callers fetch the list before their timed loops.
const std::vector<Put>& recorded()
{
    static const std::vector<Put> puts = record();
    return puts;
}

/// Replays every put with its edge; returns the entries made, by put.
void replay(Graph& g, const std::vector<Put>& puts, std::vector<Entry*>& made)
{
    // Clearing keeps the capacity, so with the callers' reserve the push_back below adds nothing
    // to the allocation counts.
    made.clear();
    bool isNew = false;
    for (const Put& p : puts) {
        Entry* out = g.insert(p, isNew);
        // The initial put has no transition, and made is still empty then, so made[0] must not be
        // read. For later puts the source entry is already there.
        if (p.transition) g.set->addEdge(made[p.source], out, p.transition);
        made.push_back(out);
    }
}

void GameInsert(benchmark::State& state)
{
    const std::vector<Put>& puts = recorded();
    std::vector<Entry*> made;
    made.reserve(puts.size());
    uint64_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto g = std::make_unique<Graph>();
        state.ResumeTiming();
        const uint64_t before = bench::allocationCount();
        replay(*g, puts, made);
        allocations += bench::allocationCount() - before;
        state.PauseTiming();
        // Read before the graph is destroyed; building and destroying it both happen while the
        // timer is paused.
        state.counters["entries"] = static_cast<double>(g->set->count);
        g.reset();
        state.ResumeTiming();
    }
    const auto inserts = static_cast<double>(state.iterations() * puts.size());
    state.SetItemsProcessed(static_cast<int64_t>(inserts));
    state.counters["puts"] = static_cast<double>(puts.size());
    state.counters["allocs/insert"] = static_cast<double>(allocations) / inserts;
}
BENCHMARK(GameInsert)->Unit(benchmark::kMillisecond)->Iterations(3);

void GameCoveredSuccessor(benchmark::State& state)
{
    const std::vector<Put>& puts = recorded();
    Graph g;
    std::vector<Entry*> made;
    made.reserve(puts.size());
    // This first replay fills the set outside the timed loop and the count.
    replay(g, puts, made);
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = bench::allocationCount();
        replay(g, puts, made);
        allocations += bench::allocationCount() - before;
    }
    const auto inserts = static_cast<double>(state.iterations() * puts.size());
    state.SetItemsProcessed(static_cast<int64_t>(inserts));
    state.counters["allocs/insert"] = static_cast<double>(allocations) / inserts;
}
BENCHMARK(GameCoveredSuccessor)->Unit(benchmark::kMillisecond)->Iterations(3);

void GameFind(benchmark::State& state)
{
    const std::vector<Put>& puts = recorded();
    Graph g;
    std::vector<Entry*> made;
    replay(g, puts, made);
    uint64_t found = 0;
    for (auto _ : state) {
        for (const Put& p : puts) {
            // Fills the scratch state as Graph::insert does, but then calls find. The filling is
            // part of the measured time.
            for (uint32_t q = 0; q < processes; ++q) {
                g.scratch->setLocation(q, g.system->processes[q]->locations[p.locations[q]]);
            }
            g.scratch->ints[0] = p.id;
            g.scratch->zone = p.zone;
            found += g.set->find(*g.scratch) != nullptr ? 1 : 0;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * puts.size()));
    // The share of lookups that found an entry: 1 when all did.
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations() * puts.size());
}
BENCHMARK(GameFind)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
