// Search variants on Fischer's protocol (hand-built successors from
// fischer_model.h; process ids form a scalarset): a breadth-first search
// through the exact passed/waiting list with symmetry reduction off and on,
// and through the bit-state hashing list with a table of 2^20 bits.
//
// Counters: explored (states handed out by the list), stored (states the
// exact list keeps at the end; for bit-state hashing, the bits set), and
// allocs/state (heap allocations per explored state, whole search).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "compiler/scalarsets.h"
#include "fischer_model.h"
#include "pipeline/property_keys.h"
#include "pipeline/symmetry_filter.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "storage/bit_state_passed_waiting_list.h"
#include "storage/css.h"
#include "storage/passed_waiting_list.h"

namespace {

using namespace storage;
namespace keys = pipeline::keys;

// Exact and Symmetry use the same list and differ in whether a state is canonicalised before it is
// put; BitState replaces the list itself.
enum class Variant { Exact, Symmetry, BitState };

/// The System of n Fischer processes; `id` holds the owning process (n: free),
/// so that its values are values of the process-id scalarset.
struct Fischer {
    uint32_t n;
    std::shared_ptr<System> system = std::make_shared<System>();
    std::shared_ptr<Variable> id;

    explicit Fischer(uint32_t processes) : n(processes)
    {
        // This clock comes first and takes index 0, so the clock of process p has index p + 1.
        // records() relies on that offset.
        system->addClockVariable("#t(0)", false, false, 0.0);
        for (uint32_t p = 0; p < n; ++p) system->addClockVariable("x" + std::to_string(p), false, false, 0.0);
        for (uint32_t p = 0; p < n; ++p) {
            const auto index = static_cast<int32_t>(p);
            auto process = std::make_shared<Process>(system.get(), "P" + std::to_string(p), "P", 4);
            // The local numbers 0 to 3 follow the order of the names. search() uses them in both
            // directions, to look up a location from fischer::State and to read localIndex back,
            // so the order must agree with the hand-built model.
            int32_t local = 0;
            for (const char* name : {"A", "req", "wait", "cs"}) {
                process->setLocation(local,
                                     system->locations.addLocation(index, local, name, {}, false, false, false));
                ++local;
            }
            process->initial = process->locations.front();
            system->addProcess(process, false);
        }
        // With n = 4 the owners are 0 to 3 and 4 means free, which is also the initial value.
        const auto free = static_cast<int32_t>(n);
        id = system->addStateVariable("id", 0, free, free, false);
    }

    // Describes what must be exchanged together when two process ids are swapped: the process
    // itself, its clock at p + 1, and the values of `id`. The free value n lies outside the ids 0
    // to n - 1.
    std::vector<ScalarsetInfo::Scalarset> records() const
    {
        ScalarsetInfo::Scalarset s;
        s.size = n;
        s.data = {id};
        for (uint32_t p = 0; p < n; ++p)
            s.elements.push_back({p, {static_cast<int32_t>(p)}, {}, {static_cast<int32_t>(p + 1)}});
        return {s};
    }
};

struct Result {
    uint64_t explored = 0;
    uint64_t stored = 0;
};

// Runs one complete search. States live in the list as SymbolicState but successors are computed
// on fischer::State, so each state is translated on its way in by put() and back again after it is
// taken out.
Result search(uint32_t n, Variant variant)
{
    Fischer f(n);
    auto css = std::make_shared<CSS>(true, std::make_shared<base::DataAllocator>(),
                                     makeDiscreteStorage(f.system, DiscreteRepresentation::compressed));
    std::unique_ptr<PassedWaitingList> list(variant == Variant::BitState ? makeCSSBitStateHashingPassedWaitingList()
                                                                         : makeCSSPassedWaitingList());
    const storage::WaitingOrder order = storage::WaitingOrder::queue;
    // The exponent of the table size, not the size: 2^20 is 1048576 bits. It is set for every
    // variant.
    uint32_t bits = 20;
    list->setProperty({keys::STATE_ORDER, order});
    list->setProperty({keys::COLOR_STATE_SET, css});
    list->setProperty({keys::SYSTEM, f.system.get()});
    list->setProperty({keys::PASSEDSIZE, bits});
    // The list is started after all its properties are set, as is the filter below.
    list->start();
    // Configured in all three variants, so its set-up cost is part of each timing, though put()
    // calls it for Symmetry alone.
    pipeline::SymmetryFilter symmetry;
    symmetry.setRecords(f.records());
    symmetry.setProperty({keys::SYSTEM, f.system.get()});
    symmetry.start();

    const auto free = static_cast<int32_t>(n);
    auto put = [&](const fischer::State& t) {
        SymbolicState* s = SymbolicState::create(f.system.get());
        for (uint32_t p = 0; p < n; ++p) s->setLocation(p, f.system->processes[p]->locations[t.locations[p]]);
        // The two encodings of the owner differ: the model uses 0 for free and p + 1 for process
        // p, the system n for free and p. With n = 4, 0 becomes 4 and 3 becomes 2; the loop below
        // maps them back.
        s->ints[0] = t.id == 0 ? free : t.id - 1;
        s->zone = t.zone;
        // Must come before the list sees the state, so that states equal up to a renaming of
        // processes can meet as one.
        if (variant == Variant::Symmetry) symmetry.canonicalise(s);
        Successor x;
        x.state = s;
        list->put(&x);
    };
    fischer::Model model(n);
    put(model.initial());
    Result r;
    // One scratch state, overwritten for each explored state and recycled after the loop.
    SymbolicState* current = SymbolicState::create(f.system.get());
    SymbolicStateReference* ref = nullptr;
    fischer::State source;
    source.locations.assign(n, 0);
    // Ends when the list has nothing left to hand out; the successors put in the body are what
    // keeps it going.
    while (list->get(&ref)) {
        ref->getState(*current);
        ref->update(false);
        ++r.explored;
        // The source is a separate copy, so the states created by put() during the successor
        // callback do not touch it.
        for (uint32_t p = 0; p < n; ++p) source.locations[p] = current->locations[p]->localIndex;
        source.id = current->ints[0] == free ? 0 : current->ints[0] + 1;
        source.zone = current->zone;
        model.successors(source, [&](fischer::State& t) { put(t); });
    }
    SymbolicState::recycle(current);
    // Read before finish(). The cast is to a reference, so a list of another type would throw
    // std::bad_cast instead of giving a wrong figure.
    r.stored = variant == Variant::BitState ? dynamic_cast<CSSBitStateHashingPassedWaitingList&>(*list).bitsSet()
                                            : list->stateCount();
    list->finish();
    return r;
}

// The System, list and filter are built inside search(), so their construction counts in both the
// time and the allocations.
void FischerSearch(benchmark::State& state, Variant variant)
{
    const auto n = static_cast<uint32_t>(state.range(0));
    Result r;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = bench::allocationCount();
        // The result and the allocation count are replaced in each iteration, so the counters
        // describe the last search. The item total multiplies its explored count by the
        // iterations, which supposes that each search explores equally many states.
        r = search(n, variant);
        allocations = bench::allocationCount() - before;
    }
    state.counters["explored"] = static_cast<double>(r.explored);
    state.counters["stored"] = static_cast<double>(r.stored);
    state.counters["allocs/state"] = static_cast<double>(allocations) / static_cast<double>(r.explored);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * r.explored));
}

}  // namespace

BENCHMARK_CAPTURE(FischerSearch, exact, Variant::Exact)->DenseRange(4, 6)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FischerSearch, symmetry, Variant::Symmetry)->DenseRange(4, 7)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FischerSearch, bitstate, Variant::BitState)->DenseRange(4, 6)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
