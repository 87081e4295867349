// The two comparisons of partial-observation set building between a group of
// successors and a set node of the set graph: sameMembers (is the group an
// existing node?) and inclusion (is it covered by a decided node?). Lists:
// member lists (one per discrete part); Zones: zones per list. The node
// stores each zone as two overlapping halves, so no stored state is shared
// with the group and every pair of lists is loaded into federations and
// compared: for sameMembers the group holds the whole zones (equal unions),
// for inclusion the lower halves only (strictly inside, answer 2).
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

    Compare(int lists, int zones, bool halves)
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
        state->partitionTag = 1;
        auto stored = [&](int lo, int hi) {
            // lo <= x <= hi, x - y <= 1: disjoint for different z.
            dbm::dbm_t d(3);
            d.setInit();
            d.constrain(1, 0, hi * 2 + 1);
            d.constrain(0, 1, -lo * 2 + 1);
            d.constrain(1, 2, 3);
            state->zone = dbm::fed_t(d);
            return storage->findOrInsert(*state);
        };
        std::vector<zuba::MemberList> nodeLists;
        for (int l = 0; l < lists; ++l) {
            state->ints[0] = l;
            zuba::MemberList mine, theirs;
            for (int z = 0; z < zones; ++z) {
                mine.push_back(halves ? stored(4 * z, 4 * z + 1) : stored(4 * z, 4 * z + 2));
                theirs.push_back(stored(4 * z, 4 * z + 1));
                theirs.push_back(stored(4 * z + 1, 4 * z + 2));
            }
            group.members.push_back(mine);
            nodeLists.push_back(theirs);
        }
        SymbolicState::recycle(state);
        node = graph->newNode(nodeLists);
        for (auto& list : nodeLists)
            for (zuba::statenode_t* n : list) storage->release(n);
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
    Compare c(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), false);
    for (auto _ : state) benchmark::DoNotOptimize(c.stage.sameMembers(c.group, c.node));
    if (!c.stage.sameMembers(c.group, c.node)) state.SkipWithError("not the same members");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SameMembers)->ArgNames({"Lists", "Zones"})->ArgsProduct({{1, 8, 64}, {1, 4}});

void Inclusion(benchmark::State& state)
{
    Compare c(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), true);
    for (auto _ : state) benchmark::DoNotOptimize(c.stage.inclusion(c.group, c.node, true));
    if (c.stage.inclusion(c.group, c.node, true) != 2) state.SkipWithError("not strictly inside");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Inclusion)->ArgNames({"Lists", "Zones"})->ArgsProduct({{1, 8, 64}, {1, 4}});

}  // namespace

BENCHMARK_MAIN();
