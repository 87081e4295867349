#pragma once
// A small partial-observation game for the unit tests: one process P with
// locations L0..L2, an integer v in [0, 1000], a meta variable w, one clock x (index 1) and six
// actions a0..a5. The state storage, set graph and passed/waiting list are
// made and configured as the solver does.

#include <map>
#include <memory>
#include <string>

#include "../../pipeline/model.h"
#include "games/partial/partial_keys.h"
#include "games/partial/set_graph.h"
#include "games/partial/state_pw_list.h"
#include "games/partial/state_storage.h"

namespace partial_fixture {

inline dbm::raw_bound_t le(int32_t c) { return c * 2 + 1; }

/// lo <= x <= hi (hi < 0: unbounded) over dimension 2.
inline dbm::dbm_t interval(int32_t lo, int32_t hi)
{
    dbm::dbm_t z(2);
    z.setInit();
    if (hi >= 0) z.constrain(1, 0, le(hi));
    z.constrain(0, 1, le(-lo));
    return z;
}

/// The federation is exactly the one zone.
inline bool holds(const dbm::fed_t& fed, const dbm::dbm_t& zone)
{
    return fed.size() == 1 && fed.const_dbmt() == zone;
}

struct Game {
    static constexpr int32_t actions = 6;

    model::Model m{1};
    Process* p = nullptr;
    System* system = nullptr;
    std::shared_ptr<zuba::POZubaStateStorage> storage = zuba::makeStateStorage();
    std::shared_ptr<zuba::POZubaSetGraph> graph = zuba::makeSetGraph();

    Game()
    {
        p = &m.process("P", 3);
        m.variable("v", 0, 1000);
        m.system->addStateMetaVariable("w", 0, 10, 0);
        m.finish();
        system = m.system.get();
        std::map<std::string, int32_t> names;
        for (int32_t a = 0; a < actions; ++a) names["a" + std::to_string(a)] = a;
        system->setActionNames(names);
        system->actionCount = actions;
        storage->setProperty(pipeline::Property(pipeline::keys::SYSTEM, system));
        zuba::POZubaStateStorage* s = storage.get();
        graph->setProperty(pipeline::Property(zuba::keys::POZUBASTATESTORAGE, s));
    }

    /// A pooled state in location `loc` with v = value, the zone, the observation and w = meta.
    SymbolicState* state(int loc, const dbm::dbm_t& zone, int32_t value = 0, int32_t observation = 0,
                         int32_t meta = 0)
    {
        SymbolicState* s = SymbolicState::create(system);
        s->setLocation(0, p->locations[static_cast<size_t>(loc)]);
        s->ints[0] = value;
        s->metas[0] = meta;
        s->zone = zone;
        s->partitionTag = observation;
        return s;
    }

    /// A stored state (one reference, the caller's).
    zuba::statenode_t* stored(int loc, const dbm::dbm_t& zone, int32_t value = 0, int32_t observation = 0,
                              int32_t meta = 0)
    {
        SymbolicState* s = state(loc, zone, value, observation, meta);
        zuba::statenode_t* node = storage->findOrInsert(*s);
        SymbolicState::recycle(s);
        return node;
    }

    /// A started passed/waiting list over the storage.
    std::shared_ptr<zuba::POStatePWList> pwList()
    {
        auto list = zuba::makeStatePWList();
        list->setProperty(pipeline::Property(pipeline::keys::SYSTEM, system));
        zuba::POZubaStateStorage* s = storage.get();
        list->setProperty(pipeline::Property(zuba::keys::POZUBASTATESTORAGE, s));
        list->start();
        return list;
    }
};

}  // namespace partial_fixture
