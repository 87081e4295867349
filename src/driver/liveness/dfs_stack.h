#pragma once
// DFSStack: the states of the liveness search's current path, with the loop
// test. A successor that has the discrete part of a stacked state and whose
// zone meets that state's zone closes a loop when a non-empty set of
// valuations can follow the cycle between them for ever (cycle_fixpoint.h).
//
// The stacked states with one discrete part form a chain (oldest first); the
// index holds the newest entry of each chain. A successor is tested against
// its chain's entries, newest first. Where a search goes deep round a cycle
// that lets a bounded clock grow (the other processes run while one waits),
// a chain holds thousands of entries that all fail the test for the same
// reason; a range of them is passed over at once when that reason is proved
// (see `Skip` in the source), so a push costs about the same at any depth.

#include "driver/liveness/cycle_fixpoint.h"
#include "driver/traces/trace_store.h"
#include "pipeline/compound_filter.h"
#include "pipeline/successor.h"
#include "zones/bound.h"
#include "zones/chained_hash_table.h"
#include "zones/federation.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class AbstractJob;
class StrategyInterface;
struct StepRecord;

namespace storage {
class PassedList;
}

/// It takes JOB and SILENT: the loop test reports each step of its cycle
/// computation as progress, and gives up (no loop) once `stopped` is set;
/// and STRATEGY: a cycle goes only the way the strategy lets it.
class DFSStack : public pipeline::AbstractFilter<Successor, trace_t> {
public:
    struct Chain;
    struct Entry : ChainedHashNode {
        Successor successor;
        Entry* below = nullptr;
        uint64_t depth = 0;  // 1 for the bottom entry
        Chain* chain = nullptr;
    };
    /// The stacked entries with one discrete part, oldest first.
    struct Chain {
        std::vector<Entry*> entries;
    };

    /// The passed list receives the states that pop() takes off; `stopped`
    /// (may be null) is the owner's stop flag.
    explicit DFSStack(storage::PassedList* passed, const bool* stopped = nullptr);
    ~DFSStack() override;

    void setProperty(const pipeline::Property& property) override;
    /// Sends {e, s} when s closes a loop with an entry e of the path; pushes s
    /// in every case (the stack owns its state from here on, also when the
    /// loop test throws). Always true.
    bool put(Successor* successor) override;
    /// Whether a non-empty set of valuations can follow the cycle from e's
    /// state to s's state (same discrete part) for ever.
    bool closesLoop(Entry* e, Successor* s);
    /// Pops every entry, returning the states to the pool without remembering them.
    void clear();
    /// Takes the top entry off: its state goes to the passed list, then to the pool.
    void pop();
    /// Pre: not empty.
    SymbolicState* top() const { return topEntry->successor.state; }
    bool empty() const { return topEntry == nullptr; }
    uint64_t depth() const { return count; }
    /// The top entry's state is no longer the stack's (someone recycled it).
    void disownTop(SymbolicState* state);
    /// Loop tests run since the stack was made.
    uint64_t loopTests() const { return tests; }
    /// With `plain`, every entry is tested and each cycle is decided step by
    /// step: the slow form that the fast one must agree with.
    void usePlainForms(bool plain) { plainForms = plain; }

private:
    struct Skip;

    static uint32_t discreteHash(const SymbolicState& state);
    void release(Entry* e, bool remember);
    /// One step of a cycle computation: progress, and whether to go on.
    bool nextRound();
    Entry* newestWithDiscretePart(const SymbolicState& state, uint32_t hash) const;
    void link(Entry* e, Entry* newest);
    /// Fills the per-clock rows of e: the loosest lower bounds so far in its chain.
    void noteLowerBounds(Entry* e);
    /// Fills the write rows of every entry up to e that lacks them.
    void traceWrites(Entry* e);
    /// For the transition into `into` from `from` (null: unknown), per clock:
    /// its final write (kept, set to v >= 0, or unknown) and the lower bound
    /// that the guards and source invariants put on it before the transition.
    void stepFacts(SymbolicState* from, const Successor& into, int32_t* writes, int32_t* guards);
    bool findSkip(Successor* s, Skip& skip);
    /// The cycle from e to s lets a bounded clock grow by at least 1 a round
    /// (the reasoning of Skip, with the stretch round the cycle's end). Pre:
    /// findSkip was called for s.
    bool runsOut(Entry* e, Successor* s);

    ChainedHashTable index;
    Entry* topEntry = nullptr;
    uint64_t count = 0;
    uint64_t tests = 0;
    storage::PassedList* passed;
    const bool* stopped;
    std::shared_ptr<AbstractJob> job;
    bool silent = false;
    bool plainForms = false;
    StrategyInterface* strategy = nullptr;
    std::vector<Entry*> spare;     // released entries, reused
    std::vector<Chain*> spareChains;
    std::vector<CycleNode> nodes;  // the cycle of the last loop test
    std::vector<uint32_t> stoppedBits;

    // Rows of `clocks` values per entry, at (depth - 1) * clocks.
    dbm::cindex_t clocks = 0;
    std::vector<dbm::raw_bound_t> loosestLower;  // min over the chain so far of the entry's loosest D[0][x]
    std::vector<uint64_t> lastWrite;             // depth of the last transition up to the entry writing x (0: none)
    std::vector<int32_t> finalWrite;             // the entry's own transition: kept, set to v >= 0, or unknown
    std::vector<int32_t> guardLower;             // the entry's own transition: lower bound its guards ask for
    uint64_t traced = 0;                         // entries 1 .. traced have write rows
    std::vector<Entry*> pathScratch;
    std::vector<int32_t> scratchWrites;
    std::vector<int64_t> scratchLower;
    std::vector<int64_t> tailLower;
    std::vector<int32_t> tailValue;
    bool factsReady = false;  // scratchWrites holds s's own writes and guards
    std::unique_ptr<StepRecord> record;
};
