#pragma once
// Progress measures and the sweep-line passed/waiting lists.
//
// A model may declare progress measures (integer expressions, each with an
// optional guard). The sweep-line list groups the stored states into levels,
// one per progress vector (the values of all measures), in a list ordered by
// progress; it takes waiting states from the level at the sweep line onwards
// and deletes a level's stored states once the sweep line has left it. A
// state reached behind the sweep line (its vector not >= the sweep line's,
// by the componentwise partial order) is stored persistently and explored by
// a later sweep, started when the current one runs off the end.
//
//   CSSSweepLinePassedWaitingList  exact zones, one entry each
//   CHSweepLinePassedWaitingList   one convex-hull zone per discrete part and level
//
// Needs "verifier:SYSTEM" (the measures), "verifier:STATE_ORDER" (0, 1, 2)
// and "verifier:COLOR_STATE_SET" before start; start and finish clear the
// list, which leaves one empty initial level at the lowest vector. Every
// property also reaches the waiting orders. Changing the state set drops the
// levels held in the old one. Explored transient states are deleted by
// update(true); persistent ones stay whatever update says. The list cannot
// enumerate its states (getStates answers null). Single-threaded.

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "runtime/expression.h"
#include "storage/passed_waiting_list.h"
#include "zones/bound.h"

class System;

namespace storage {

/// The lowest value of a progress measure (also a false guard's value).
constexpr int32_t lowestProgress = -dbm::dbm_INFINITY;

/// A guarded progress measure: the measure where the guard holds, else lowestProgress.
class ProgressExpression : public TrivialExpression {
public:
    ProgressExpression(std::shared_ptr<Expression> guard, std::shared_ptr<Expression> measure);
    void accept(ExpressionVisitor& visitor) override;
    int32_t evaluate(EvaluationContext& context) override;
    std::ostream& print(std::ostream& out) const override;

private:
    std::shared_ptr<Expression> guard;
    std::shared_ptr<Expression> measure;
};

class CSSSweepLinePassedWaitingList : public PassedWaitingList,
                                      public SymbolicStateReference,
                                      public AbstractTelemetryProvider {
public:
    using PruningFunction = int32_t (*)(const SymbolicState*);
    using PriorityFunction = int32_t (*)(const SymbolicState*);
    static constexpr int32_t noCost = dbm::dbm_INFINITY;

    struct Payload {
        int32_t traceReference;
        int32_t storeMark;
    };
    static constexpr size_t entryBytes = sizeof(CSS::Entry) + sizeof(Payload);

    struct Level {
        std::vector<int32_t> vector;
        StateOrder<void*>* order = nullptr;
        uint32_t transient = 0;
        uint32_t persistent = 0;
        ColorSet colors;
    };

    CSSSweepLinePassedWaitingList() = default;
    ~CSSSweepLinePassedWaitingList() override;

    void setSink(pipeline::Sink<Successor>* sink) override { following = sink; }
    pipeline::Source<SymbolicStateReference*>* getStates() override { return nullptr; }
    void clear() override;
    uint64_t stateCount() override { return 0; }
    void getState(SymbolicState& state) override;
    void update(bool remove) override;
    unsigned long long size() override;
    bool put(Successor* successor) override;
    bool get(SymbolicStateReference** out) override;
    void setProperty(const pipeline::Property& property) override;
    void start() override;
    void finish() override;
    /// Telemetry: 1 the stored entries of all levels, 2 the waiting ones; Bug "Unknown statistics ID" else.
    uint32_t value(int32_t id);
    int64_t telemetryValue(int32_t id) override { return value(id); }

    const std::list<Level>& getLevels() const { return levels; }
    /// Index of the sweep line in the level list (the level count when past the end).
    size_t sweepLineIndex() const;

protected:
    using LevelIt = std::list<Level>::iterator;

    /// The progress vector of the state, into `vector`.
    void progressOf(SymbolicState* state);
    /// The level of `vector`, made when missing.
    LevelIt findLevel();
    bool pruned(SymbolicState* state) const;
    /// Relates the state's zone to the level's entries of its discrete part:
    /// entries it dominates are deleted, and with `hull` so are the others it
    /// does not lie in, their zones joined into its hull. `persistent`
    /// becomes true when a deleted entry was persistent. False when an entry
    /// covers the zone (the state is left as it is).
    bool absorb(Level& level, const CSS::Key& key, SymbolicState* state, bool hull, bool& persistent);
    /// Stores one zone as an entry of the colour and queues it at the level.
    void storeZone(Level& level, const CSS::Key& key, const dbm::dbm_t& zone, uint32_t color,
                   const SymbolicState* ordered);
    void requireConfigured() const;

    std::shared_ptr<CSS> css;
    pipeline::Sink<Successor>* following = nullptr;
    std::vector<int32_t> vector;  ///< scratch: the vector of the state being put
    std::list<Level> levels;
    LevelIt sweep = levels.end();

private:
    LevelIt makeLevel(LevelIt before);
    void dropLevel(Level& level);
    void dropLevels();
    bool takeNext(SymbolicStateReference** out);
    void settle(void* reference);

    void* current = nullptr;
    StateOrder<void*>* prototype = nullptr;
    PriorityFunction priority = nullptr;
    bool randomise = false;
    std::vector<std::shared_ptr<Expression>> measures;
    int32_t minCost = 0;
    PruningFunction pruning = nullptr;
};

class CHSweepLinePassedWaitingList : public CSSSweepLinePassedWaitingList {
public:
    bool put(Successor* successor) override;
};

PassedWaitingList* makeCSSSweepLinePassedWaitingList();
PassedWaitingList* makeCHSweepLinePassedWaitingList();

}  // namespace storage
