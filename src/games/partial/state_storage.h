#pragma once
// zuba::POZubaStateStorage: the stored symbolic states of one
// partial-observation query. Discrete parts go to a discrete storage
// ("HashMap + Compress integers") and the first zone of a state to a zone
// storage ("DBM copy on int16 without diagonal"), so equal parts are held
// once; a stored state (statenode_t) is a reference-counted record of four
// handles and the state's observation (its partitionTag).
//
// Hash of a state: XXH3-64 of the local location indices (seed 0), folded to
// 32 bits, seeds XXH3-64 of the integer vector, folded again. Metas, doubles,
// the zone and the observation are not hashed, and find ignores metas and the
// observation: states equal in locations, integers and zone are one state.
//
// Properties: "verifier:SYSTEM" (required before any store, load or
// comparison; makes the two storages). Nothing else is read.
//
// Ownership: always made by makeStateStorage (shared); receivers of the
// storage as a property take their reference with shared_from_this. Stored
// states live while counted: every insert, findOrInsert and addRef is
// balanced by one release. The storage frees the records still counted when
// it is destroyed. Records are recycled, so storing in steady state allocates
// only in the engine's storages. Single-threaded.

#include <cstdint>
#include <memory>

#include "pipeline/connectable.h"
#include "storage/discrete_storage.h"
#include "storage/zone_storage.h"
#include "zones/chained_hash_table.h"
#include "zones/federation.h"

class SymbolicState;
class System;

namespace zuba {

/// A stored state. Made and freed only by the state storage.
struct statenode_t : ChainedHashNode {
    int32_t observation;  ///< partitionTag of the stored state
    storage::DiscreteHandle locations;
    storage::DiscreteHandle integers;
    storage::DiscreteHandle metas;
    storage::ZoneHandle zone;
    int32_t references;
};

class POZubaStateStorage : public std::enable_shared_from_this<POZubaStateStorage>, public pipeline::Connectable {
    struct Token {
        explicit Token() = default;
    };
    friend std::shared_ptr<POZubaStateStorage> makeStateStorage();

public:
    /// Only through makeStateStorage: the object is always owned by a shared pointer.
    explicit POZubaStateStorage(Token) {}
    ~POZubaStateStorage() override;

    void setProperty(const pipeline::Property& property) override;

    /// A new stored state for the state (one reference), without looking for
    /// an equal one. Pre: the zone is not empty.
    statenode_t* insert(const SymbolicState& state);
    /// A pooled state with the stored parts, the stored zone as its one zone
    /// and the stored observation; the caller owns (recycles) it.
    SymbolicState* load(const statenode_t* node);
    /// Drops one reference; the last frees the record and its handles.
    void release(statenode_t* node);
    /// The stored state equal to the state (locations, integers, zone), or
    /// null; nothing is stored or counted.
    statenode_t* find(const SymbolicState& state);
    /// find with one reference more, else insert.
    statenode_t* findOrInsert(const SymbolicState& state);
    /// 0 when locations or integers differ, else the zone relation below.
    dbm::relation_t relation(const SymbolicState& state, const statenode_t* node);
    /// Equal location and integer handles.
    bool sameDiscrete(const statenode_t* a, const statenode_t* b) const
    {
        return a->locations == b->locations && a->integers == b->integers;
    }
    /// Relation of the state's first zone to the stored zone (0 different,
    /// 1 superset, 2 subset, 3 equal).
    dbm::relation_t zoneRelation(const SymbolicState& state, const statenode_t* node);
    /// Relation of two stored zones.
    dbm::relation_t storedRelation(const statenode_t* a, const statenode_t* b);
    /// Relation of a closed raw matrix of the System's dimension to the stored zone.
    dbm::relation_t dbmRelation(const dbm::raw_bound_t* matrix, const statenode_t* node);
    int32_t observation(const statenode_t* node) const { return node->observation; }
    /// out := the stored zone (one zone); nothing for a null node.
    void loadZone(dbm::fed_t& out, const statenode_t* node);
    uint32_t hash(const statenode_t* node) const { return node->hash; }
    uint32_t addRefHash(statenode_t* node)
    {
        ++node->references;
        return node->hash;
    }
    void addRef(statenode_t* node) { ++node->references; }

    /// The hash of a state (see above).
    uint32_t hashOf(const SymbolicState& state);
    /// Stored states held.
    uint64_t size() const { return table.size(); }
    System* getSystem() const { return system; }

private:
    void requireSystem() const;
    void destroy(statenode_t* node) noexcept;

    ChainedHashTable table;
    std::shared_ptr<storage::DiscreteStorage> discrete;
    std::shared_ptr<storage::ZoneStorage> zones;
    System* system = nullptr;
    uint32_t dimension = 1;
    statenode_t* spare = nullptr;  // freed records, chained by next
};

/// An empty storage without a System.
std::shared_ptr<POZubaStateStorage> makeStateStorage();

}  // namespace zuba
