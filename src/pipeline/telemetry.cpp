/*
 * Moves a provider between collectors, having the old one drop its metrics before the reference to
 * it is released.
 */
#include "pipeline/telemetry.h"

AbstractTelemetryProvider::~AbstractTelemetryProvider()
{
    if (collector) collector->remove(this);
}

void AbstractTelemetryProvider::setCollector(TelemetryCollector& next)
{
    leaveCollector();
    collector = next.shared_from_this();
}

void AbstractTelemetryProvider::leaveCollector()
{
    if (collector) {
        collector->remove(this);
        collector.reset();
    }
}
