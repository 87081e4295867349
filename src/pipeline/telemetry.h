#pragma once
// Telemetry: how lists and checkers publish figures (states waiting, runs done)
// for progress reports without the report knowing them. A provider attaches to
// the collector it is given (the property "verifier:TELEMETRY") and registers
// its metrics; whoever owns the collector reads them (the job's progress report
// looks up the first metric of category "Load" and asks its provider for the
// value). Declared here so that every layer that builds a search can provide.
//
// Rules: a collector is always owned by a shared pointer (providers take their
// own reference from its weak self-reference). A provider leaves its collector
// when destroyed or attached elsewhere, so a collector never holds metrics of a
// destroyed provider. Single-threaded.

#include <cstdint>
#include <memory>
#include <string>

/// Everything that delivers metric values.
class TelemetryProvider {
public:
    virtual ~TelemetryProvider() = default;
    /// The current value of the metric registered under `id`. An id the provider
    /// did not register raises Bug "Unknown telemetry ID".
    virtual int64_t telemetryValue(int32_t id) = 0;
};

/// One registered metric.
struct TelemetryMetric {
    int32_t id = 0;                          ///< passed back to telemetryValue
    TelemetryProvider* provider = nullptr;   ///< not owned
    std::string name;                        ///< what is measured ("Passed/Waiting set")
    std::string category;                    ///< "Load" for progress reports, "Size" for store sizes
    std::string unit;                        ///< "states", "sets", "runs"
    bool flag1 = false, flag2 = true, flag3 = true;  ///< kept as the providers give them
};

class TelemetryCollector : public std::enable_shared_from_this<TelemetryCollector> {
public:
    virtual ~TelemetryCollector() = default;
    /// Appends a copy of `metric`.
    virtual void add(const TelemetryMetric& metric) = 0;
    /// Forgets every metric of `provider`.
    virtual void remove(const TelemetryProvider* provider) = 0;
};

/// An additional base for lists and filters that publish metrics.
class AbstractTelemetryProvider : public TelemetryProvider {
public:
    AbstractTelemetryProvider() = default;
    AbstractTelemetryProvider(const AbstractTelemetryProvider&) = delete;
    AbstractTelemetryProvider& operator=(const AbstractTelemetryProvider&) = delete;
    ~AbstractTelemetryProvider() override;

    /// Leaves the current collector (its metrics of this provider go), then keeps
    /// a reference to `collector`. Throws std::bad_weak_ptr when `collector` is not
    /// owned by a shared pointer; the old collector has been left by then.
    void setCollector(TelemetryCollector& collector);
    /// Leaves the current collector, if any: its metrics of this provider go.
    void leaveCollector();

    std::shared_ptr<TelemetryCollector> collector;
};
