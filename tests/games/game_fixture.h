#pragma once
// A small game for the state-set, waiting-list and strategy tests: one process
// P with locations L0..L2, an integer v in [0, 1000] and one clock x (index 1).
// Edges: L0 -> L1 controllable, L0 -> L2 uncontrollable, L1 -> L1
// controllable (interned as transitions c01, u02, c11).

#include <memory>

#include "../pipeline/model.h"
#include "games/storage_state_set.h"
#include "storage/discrete_storage.h"
#include "zones/data_allocator.h"

namespace game_fixture {

using Entry = zuba::ZubaStateSet::entry_t;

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

struct Game {
    model::Model m{1};
    Process* p = nullptr;
    Edge* e01 = nullptr;
    Edge* e02 = nullptr;
    Edge* e11 = nullptr;
    Transition c01, u02, c11;
    std::shared_ptr<storage::DiscreteStorage> store;
    std::shared_ptr<zuba::ZubaStorageStateSet> set;

    /// compact: the set stores zones as minimal graphs; clocks x0.. (P's
    /// edges reset none of them).
    explicit Game(std::string committed = "", bool compact = false, int clocks = 1) : m(clocks)
    {
        p = &m.process("P", 3, committed);
        m.variable("v", 0, 1000);
        e01 = &m.edge(*p, 0, 1);
        e01->controllable = true;
        e02 = &m.edge(*p, 0, 2);
        e11 = &m.edge(*p, 1, 1);
        e11->controllable = true;
        m.finish();
        c01 = intern(e01);
        u02 = intern(e02);
        c11 = intern(e11);
        store = storage::makeDiscreteStorage(m.system, DiscreteRepresentation::compressed);
        set = std::make_shared<zuba::ZubaStorageStateSet>(compact);
        System* system = m.system.get();
        set->setProperty(pipeline::Property(pipeline::keys::SYSTEM, system));
        set->setDiscreteStorage(store);
        set->makeZoneStorage(std::make_shared<base::DataAllocator>());
    }

    static Transition intern(Edge* e)
    {
        Edge* edges[2] = {e, nullptr};
        return Transition::intern(edges);
    }

    /// A pooled state in location `loc` with v = value and the given zone.
    SymbolicState* state(int loc, const dbm::dbm_t& zone, int32_t value = 0)
    {
        SymbolicState* s = SymbolicState::create(m.system.get());
        s->setLocation(0, p->locations[static_cast<size_t>(loc)]);
        s->ints[0] = value;
        s->zone = zone;
        return s;
    }

    struct Inserted {
        Entry* entry;
        bool result;
        bool explore;
    };
    Inserted insert(int loc, const dbm::dbm_t& zone, int32_t value = 0)
    {
        SymbolicState* s = state(loc, zone, value);
        Inserted r{nullptr, false, false};
        r.result = set->insert(*s, r.entry, r.explore);
        SymbolicState::recycle(s);
        return r;
    }
};

}  // namespace game_fixture
