// State storage on Fischer's protocol with 10 processes, under the default
// representation (minimal-graph zones on 16 bits, compressing discrete
// storage) and a breadth-first passed/waiting list.
//
// The model is built by hand, so that only storage is measured: a System of
// 10 processes with 4 locations each, one int (id) and 10 clocks, whose
// successor zones come from fischer_model.h (delay, invariants, local
// lower/upper extrapolation, as a search computes them).
//
// FischerSearch: the whole reachability search; counters give the stored
// states and the bytes per stored state, split into entry (the entry blocks,
// payload included), table (the set's buckets), zone (zone storage with its
// table) and discrete (discrete storage with its maps and blocks).
// InsertOrCover: the puts of that search replayed into a fresh list (every
// put is one insert-or-cover operation); items per second = puts per second.

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "fischer_model.h"
#include "pipeline/property_keys.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "storage/css.h"
#include "storage/passed_waiting_list.h"

namespace {

using namespace storage;
namespace keys = pipeline::keys;

constexpr uint32_t processes = 10;

std::shared_ptr<System> fischerSystem()
{
    auto system = std::make_shared<System>();
    system->addClockVariable("#t(0)", false, false, 0.0);
    for (uint32_t p = 0; p < processes; ++p) system->addClockVariable("x" + std::to_string(p), false, false, 0.0);
    for (uint32_t p = 0; p < processes; ++p) {
        const auto index = static_cast<int32_t>(p);
        auto process = std::make_shared<Process>(system.get(), "P" + std::to_string(p), "P", 4);
        int32_t local = 0;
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

/// One put of the search: the discrete part and the (shared) zone.
struct Put {
    std::array<uint8_t, processes> locations;
    int32_t id;
    dbm::fed_t zone;
};

struct Search {
    std::shared_ptr<System> system = fischerSystem();
    std::shared_ptr<CSS> css = std::make_shared<CSS>(true, std::make_shared<base::DataAllocator>(),
                                                     makeDiscreteStorage(system, DiscreteRepresentation::compressed));
    std::unique_ptr<PassedWaitingList> list{makeCSSPassedWaitingList()};

    Search()
    {
        const storage::WaitingOrder order = storage::WaitingOrder::queue;
        list->setProperty({keys::STATE_ORDER, order});
        list->setProperty({keys::COLOR_STATE_SET, css});
        list->setProperty({keys::SYSTEM, system.get()});
        list->start();
    }

    SymbolicState* make(const uint8_t* locations, int32_t id, const dbm::fed_t& zone)
    {
        SymbolicState* s = SymbolicState::create(system.get());
        for (uint32_t p = 0; p < processes; ++p) s->setLocation(p, system->processes[p]->locations[locations[p]]);
        s->ints[0] = id;
        s->zone = zone;
        return s;
    }

    bool put(const uint8_t* locations, int32_t id, const dbm::fed_t& zone)
    {
        Successor s;
        s.state = make(locations, id, zone);
        return list->put(&s);
    }

    /// Explores everything; returns the number of puts (recorded when asked).
    uint64_t run(std::vector<Put>* record)
    {
        fischer::Model model(processes);
        fischer::State init = model.initial();
        uint8_t locations[processes] = {};
        uint64_t puts = 1;
        put(locations, 0, init.zone);
        if (record) record->push_back({{}, 0, init.zone});
        SymbolicState* current = SymbolicState::create(system.get());
        SymbolicStateReference* ref = nullptr;
        fischer::State source;
        while (list->get(&ref)) {
            ref->getState(*current);
            source.locations.assign(processes, 0);
            for (uint32_t p = 0; p < processes; ++p) source.locations[p] = current->locations[p]->localIndex;
            source.id = current->ints[0];
            source.zone = current->zone;
            model.successors(source, [&](fischer::State& t) {
                Put p{{}, t.id, t.zone};
                for (uint32_t q = 0; q < processes; ++q) p.locations[q] = static_cast<uint8_t>(t.locations[q]);
                put(p.locations.data(), p.id, p.zone);
                if (record) record->push_back(std::move(p));
                ++puts;
            });
            ref->update(false);
        }
        SymbolicState::recycle(current);
        return puts;
    }
};

void FischerSearch(benchmark::State& state)
{
    for (auto _ : state) {
        Search search;
        const uint64_t puts = search.run(nullptr);
        const double stored = static_cast<double>(search.list->stateCount());
        const CSS::Memory m = search.css->memory();
        state.counters["stored"] = stored;
        state.counters["puts"] = static_cast<double>(puts);
        state.counters["B/state"] = static_cast<double>(m.entries + m.extras + m.table + m.zones + m.discrete) / stored;
        state.counters["entry"] = static_cast<double>(m.entries + m.extras) / stored;
        state.counters["table"] = static_cast<double>(m.table) / stored;
        state.counters["zone"] = static_cast<double>(m.zones) / stored;
        state.counters["discrete"] = static_cast<double>(m.discrete) / stored;
        state.counters["zones"] = static_cast<double>(search.css->zoneStorage().size());
        state.counters["indexedRuns"] = static_cast<double>(search.css->indexedRuns());
        state.counters["discreteParts"] = static_cast<double>(search.css->discreteStorage().entryCount());
        state.counters["puts/s"] = benchmark::Counter(static_cast<double>(puts), benchmark::Counter::kIsRate);
    }
}
BENCHMARK(FischerSearch)->Unit(benchmark::kMillisecond)->Iterations(1);

void InsertOrCover(benchmark::State& state)
{
    std::vector<Put> record;
    {
        Search search;
        search.run(&record);
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto search = std::make_unique<Search>();
        state.ResumeTiming();
        for (const Put& p : record) search->put(p.locations.data(), p.id, p.zone);
        state.PauseTiming();
        search.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * record.size()));
}
BENCHMARK(InsertOrCover)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
