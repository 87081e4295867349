#include "driver/jobs/telemetry.h"

void DefaultTelemetryCollector::add(const TelemetryMetric& metric)
{
    entries.push_back(metric);
}

void DefaultTelemetryCollector::remove(const TelemetryProvider* provider)
{
    if (entries.remove_if([provider](const TelemetryMetric& m) { return m.provider == provider; }) > 0) ++erased;
}

const TelemetryMetric* DefaultTelemetryCollector::find(const std::string& category) const
{
    for (const auto& m : entries)
        if (m.category == category) return &m;
    return nullptr;
}

int32_t telemetryLoad(const DefaultTelemetryCollector* collector, KeptMetric& kept)
{
    if (collector == nullptr) return 0;
    if (kept.metric != nullptr && kept.removals != collector->removals()) kept.reset();
    if (kept.metric == nullptr) {
        kept.metric = collector->find("Load");
        kept.removals = collector->removals();
        return 0;
    }
    if (!kept.metric->provider) return 0;
    return static_cast<int32_t>(kept.metric->provider->telemetryValue(kept.metric->id));
}
