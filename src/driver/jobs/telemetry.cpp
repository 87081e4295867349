#include "driver/jobs/telemetry.h"

void DefaultTelemetryCollector::add(const TelemetryMetric& metric)
{
    metrics.push_back(metric);
}

void DefaultTelemetryCollector::remove(const TelemetryProvider* provider)
{
    metrics.remove_if([provider](const TelemetryMetric& m) { return m.provider == provider; });
}

const TelemetryMetric* DefaultTelemetryCollector::find(const std::string& category) const
{
    for (const auto& m : metrics)
        if (m.category == category) return &m;
    return nullptr;
}

int32_t telemetryLoad(const DefaultTelemetryCollector& collector, const TelemetryMetric*& kept)
{
    if (!kept) {
        kept = collector.find("Load");
        return 0;
    }
    if (!kept->provider) return 0;
    return static_cast<int32_t>(kept->provider->telemetryValue(kept->id));
}
