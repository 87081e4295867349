// The two comparisons of partial-observation set building between a group of
// successors and a set node of the set graph: sameMembers (is the group an
// existing node?) and inclusion (is it covered by a decided node?). Both load
// the stored zones of every member list into federations. Lists: member
// lists (one per discrete part); Zones: stored zones per list. The group and
// the node are equal, the costliest case: every pair is compared.
// items per second = member lists compared per second.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "games/partial/partial_keys.h"
#include "games/partial/set_building.h"
#include "games/partial/set_graph.h"
#include "games/partial/state_storage.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

namespace {

std::shared_ptr<System> oneProcess()
{
    auto system = std::make_shared<System>();
    system->addClockVariable("#t(0)", false, false, 0.0);
    system->addClockVariable("x", false, false, 0.0);
    system->addClockVariable("y", false, false, 0.0);
    auto process = std::make_shared<Process>(system.get(), "P", "P", 1);
    process->setLocation(0, system->locations.addLocation(0, 0, "A", {}, false, false, false));
    process->initial = process->locations.front();
    system->addProcess(process, false);
    system->intSlotCount = 1;  // v: tells the member lists apart
    system->actionCount = 1;
    return system;
}

struct Compare {
    std::shared_ptr<System> system = oneProcess();
    std::shared_ptr<zuba::POZubaStateStorage> storage = zuba::makeStateStorage();
    std::shared_ptr<zuba::POZubaSetGraph> graph = zuba::makeSetGraph();
    zuba::POBuildSetFilter stage;
    zuba::POBuildSetFilter::Group group{0, 1, {}};
    zuba::setnode_t* node = nullptr;

    Compare(int lists, int zones)
    {
        System* s = system.get();
        storage->setProperty({pipeline::keys::SYSTEM, s});
        zuba::POZubaStateStorage* st = storage.get();
        graph->setProperty({zuba::keys::POZUBASTATESTORAGE, st});
        zuba::POZubaSetGraph* g = graph.get();
        stage.setProperty({zuba::keys::POZUBASETGRAPH, g});
        stage.setProperty({zuba::keys::POZUBASTATESTORAGE, st});
        stage.setProperty({pipeline::keys::SYSTEM, s});
        stage.start();
        SymbolicState* state = SymbolicState::create(s);
        state->setLocation(0, system->processes[0]->locations[0]);
        for (int l = 0; l < lists; ++l) {
            state->ints[0] = l;
            zuba::MemberList list;
            for (int z = 0; z < zones; ++z) {
                // 3z <= x <= 3z + 1, x - y <= z: disjoint zones.
                dbm::dbm_t d(3);
                d.setInit();
                d.constrain(1, 0, (3 * z + 1) * 2 + 1);
                d.constrain(0, 1, -3 * z * 2 + 1);
                d.constrain(1, 2, z * 2 + 1);
                state->zone = dbm::fed_t(d);
                state->partitionTag = 1;
                list.push_back(storage->findOrInsert(*state));
            }
            group.members.push_back(list);
        }
        SymbolicState::recycle(state);
        node = graph->newNode(group.members);
    }
    ~Compare()
    {
        for (auto& list : group.members)
            for (zuba::statenode_t* n : list) storage->release(n);
        stage.finish();
    }
};

void SameMembers(benchmark::State& state)
{
    Compare c(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(c.stage.sameMembers(c.group, c.node));
    if (!c.stage.sameMembers(c.group, c.node)) state.SkipWithError("not the same members");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SameMembers)->ArgNames({"Lists", "Zones"})->ArgsProduct({{1, 8, 64}, {1, 4}});

void Inclusion(benchmark::State& state)
{
    Compare c(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(c.stage.inclusion(c.group, c.node, true));
    if (c.stage.inclusion(c.group, c.node, true) != 3) state.SkipWithError("not equal");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Inclusion)->ArgNames({"Lists", "Zones"})->ArgsProduct({{1, 8, 64}, {1, 4}});

}  // namespace

BENCHMARK_MAIN();
