#pragma once
// The job's side of telemetry (providers and metrics: pipeline/telemetry.h):
// the collector a job owns and the load figure its progress report shows.

#include "pipeline/telemetry.h"

#include <cstdint>
#include <list>
#include <string>

/// The collector of a job: metrics in the order they were added.
class DefaultTelemetryCollector : public TelemetryCollector {
public:
    void add(const TelemetryMetric& metric) override;
    void remove(const TelemetryProvider* provider) override;
    /// The first metric whose category equals `category` byte for byte, or null.
    /// The pointer stays valid until that metric is removed.
    const TelemetryMetric* find(const std::string& category) const;
    size_t size() const { return metrics.size(); }

    std::list<TelemetryMetric> metrics;
};

/// The load figure of a progress report: the job keeps the metric it found
/// (none after a reset) and searches again while there is none.
int32_t telemetryLoad(const DefaultTelemetryCollector& collector, const TelemetryMetric*& kept);
