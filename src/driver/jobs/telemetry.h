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
    size_t size() const { return entries.size(); }
    const std::list<TelemetryMetric>& metrics() const { return entries; }
    /// Counts the calls of remove that erased a metric: a pointer from find is
    /// known to be valid while this count stays what it was when it was found.
    uint64_t removals() const { return erased; }

private:
    std::list<TelemetryMetric> entries;
    uint64_t erased = 0;
};

/// The metric a progress report reads its load figure from, kept between
/// reports. Any removal from the collector drops it (a search that ends takes
/// its list's metrics along, and a job may run several searches), so it never
/// outlives its entry. Empty after reset.
class KeptMetric {
public:
    void reset() { metric = nullptr; }
    bool empty() const { return metric == nullptr; }

private:
    friend int32_t telemetryLoad(const DefaultTelemetryCollector* collector, KeptMetric& kept);
    const TelemetryMetric* metric = nullptr;
    uint64_t removals = 0;  ///< the collector's count when the metric was found
};

/// The load figure of a progress report: with a kept metric its provider's
/// value (low 32 bits; 0 without a provider); without one (none kept yet,
/// reset, or dropped by a removal) the first metric of category "Load" is
/// looked up and kept, and the figure is 0. Null collector: 0.
int32_t telemetryLoad(const DefaultTelemetryCollector* collector, KeptMetric& kept);
