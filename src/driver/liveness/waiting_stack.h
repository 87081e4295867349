#pragma once
// WaitingStack: the pending work of the liveness search, (source state,
// transition) pairs taken back last in, first out. The states are not owned
// (they belong to the depth-first search's path); transitions are interned and
// no extra constraint is kept. The size is published as the search's load.

#include "driver/jobs/telemetry.h"
#include "pipeline/connectable.h"
#include "pipeline/successor.h"

#include <deque>

class WaitingStack : public pipeline::Buffer<Successor, Successor>, public AbstractTelemetryProvider {
public:
    /// TELEMETRY: attaches to the job's collector and registers the load metric (id 2).
    void setProperty(const pipeline::Property& property) override;
    /// The end marker is not stored. Always true.
    bool put(Successor* successor) override;
    /// False (out unchanged) when empty; else the last pair, removed.
    bool get(Successor* out) override;
    unsigned long long size() override { return entries.size(); }
    /// Id 2: the number of entries; any other id throws Bug "Unknown telemetry ID".
    int64_t telemetryValue(int32_t id) override;
    void clear() { entries.clear(); }

private:
    struct Entry {
        SymbolicState* state;
        Transition transition;
    };
    std::deque<Entry> entries;
};
