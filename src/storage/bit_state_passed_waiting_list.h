#pragma once
// The bit-state hashing passed/waiting list: only waiting states live in the
// shared CSS; explored states are remembered by one bit each in a table of
// 2^n bits ("verifier:PASSEDSIZE", default 27; values below 5 give 5, values
// above 32 are refused with Bug), indexed by the hash of the discrete part
// and the zone (storage/bit_state_hash.h). Two states whose hashes share a
// bit count as equal, so a search may miss states: an under-approximation
// with memory bounded by the table and the waiting states.
//
// Protocol as every passed/waiting list: "verifier:COLOR_STATE_SET" and
// "verifier:STATE_ORDER" before put and get, start (makes the table) before
// update. A waiting state whose bit got set after it was queued is skipped by
// get; it stays stored (covering later puts, counted by size) until clear.
// update(false) sets the state's bit, update(true) does not; both delete the
// explored state from the CSS. A waiting state keeps its trace record (a bound
// query's growth stage reads its ancestors); explored ones keep nothing.
// With "verifier:TELEMETRY" the list's one figure, the waiting states, is the
// load of the search.
// Single-threaded.

#include <cstdint>
#include <memory>
#include <vector>

#include "storage/bit_state_hash.h"
#include "storage/passed_waiting_list.h"

namespace storage {

class CSSBitStateHashingPassedWaitingList : public CompoundPassedWaitingList,
                                            public SymbolicStateReference,
                                            public AbstractTelemetryProvider {
public:
    using PruningFunction = int32_t (*)(const SymbolicState*);
    static constexpr int32_t noCost = dbm::dbm_INFINITY;
    static constexpr uint32_t defaultBits = 27;

    /// One waiting state: its bit, its store mark, its trace record and its
    /// CSS entry.
    struct Record {
        uint32_t bit;
        int32_t storeMark;
        int32_t trace;
        void* reference;
    };

    CSSBitStateHashingPassedWaitingList() = default;
    ~CSSBitStateHashingPassedWaitingList() override;

    void setSink(pipeline::Sink<Successor>* sink) override { following = sink; }
    pipeline::Source<SymbolicStateReference*>* getStates() override { return nullptr; }
    void clear() override;
    uint64_t stateCount() override { return 0; }
    void setProperty(const pipeline::Property& property) override;
    void start() override;
    void getState(SymbolicState& state) override;
    void update(bool remove) override;
    bool put(Successor* successor) override;
    bool get(SymbolicStateReference** out) override;
    unsigned long long size() override;
    /// Telemetry: 1 the waiting states (see size); Bug "Unknown statistics ID" else.
    uint32_t value(int32_t id);
    int64_t telemetryValue(int32_t id) override { return value(id); }

    uint32_t getBits() const { return bits; }
    bool hasTable() const { return !table.empty(); }
    /// Bits set in the table.
    uint64_t bitsSet() const;

private:
    void requireConfigured() const;
    void settle(void* reference);

    pipeline::Sink<Successor>* following = nullptr;
    std::shared_ptr<CSS> css;
    uint32_t bits = defaultBits;
    std::vector<uint32_t> table;
    StateOrder<Record>* order = nullptr;
    Record current{0, 0, -1, nullptr};
    int32_t minCost = noCost;
    PruningFunction pruning = nullptr;
    uint32_t color = 0;
    ColorSet own;
    BitStateHasher hasher;
};

PassedWaitingList* makeCSSBitStateHashingPassedWaitingList();

}  // namespace storage
