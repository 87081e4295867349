#pragma once
// Small stages of the game pipeline between the waiting keys and the
// ordinary successor filters.
//
// ZubaKey2SymbolicState: a forward key becomes a pooled symbolic state loaded
// from its entry, with the key's payload as the state's userWords; the state
// goes to the following sink (which then owns it).
//
// Serializer: a successor whose zone has several DBMs goes on once per DBM,
// in the federation's order, each time as a state with that one zone: copies
// for all but the last, the incoming state for the last. Its answer is the
// AND of every answer; all puts are made. Afterwards the successor refers to
// the incoming state again.
//
// Job progress over keys and entries is the driver's JobProgressFilter over
// waitingkey_t and const void*.

#include "driver/search/stop_sinks.h"
#include "games/waiting_key.h"
#include "pipeline/connectable.h"
#include "pipeline/successor.h"

class System;
class SymbolicState;

namespace zuba {

class ZubaStateSet;

class ZubaKey2SymbolicState : public pipeline::AbstractFilter<waitingkey_t, SymbolicState> {
public:
    explicit ZubaKey2SymbolicState(ZubaStateSet& stateSet) : stateSet(stateSet) {}
    /// "verifier:SYSTEM" only.
    void setProperty(const pipeline::Property& property) override;
    bool put(waitingkey_t* key) override;

private:
    System* system = nullptr;
    ZubaStateSet& stateSet;
};

class Serializer : public pipeline::AbstractFilter<Successor, Successor> {
public:
    bool put(Successor* successor) override;
};

using KeyProgressFilter = JobProgressFilter<waitingkey_t>;
using EntryProgressFilter = JobProgressFilter<const void*>;

}  // namespace zuba
