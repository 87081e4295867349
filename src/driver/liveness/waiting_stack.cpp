/*
 * Buffers transitions between their generation and their exploration: put appends at the back and
 * get takes from the same end, so the transitions of the newest state are tried first.
 */
#include "driver/liveness/waiting_stack.h"

#include "pipeline/property_keys.h"
#include "runtime/errors.h"

void WaitingStack::setProperty(const pipeline::Property& property)
{
    auto* given = property.as(pipeline::keys::TELEMETRY);
    if (given == nullptr || *given == nullptr) return;
    setCollector(**given);
    collector->add(TelemetryMetric{2, this, "Waiting stack", "Load", "states", false, true, true});
}

bool WaitingStack::put(Successor* s)
{
    if (s == nullptr || s->isEndMarker()) return true;
    entries.push_back(Entry{s->state, Transition::intern(s->transition.data())});
    return true;
}

bool WaitingStack::get(Successor* out)
{
    if (entries.empty()) return false;
    const Entry& e = entries.back();
    out->state = e.state;
    out->transition = e.transition;
    // The caller reuses its successor between calls, so a condition left from the previous one
    // must not carry over to this transition.
    out->condition.reset();
    entries.pop_back();
    return true;
}

int64_t WaitingStack::telemetryValue(int32_t id)
{
    if (id != 2) throw Bug("Unknown telemetry ID");
    return static_cast<int64_t>(entries.size());
}
