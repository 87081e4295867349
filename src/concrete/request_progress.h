#pragma once
// Progress of one concrete request that may run long (an integration over a
// long delay, a random run, a pass through time up to a horizon). The request
// ticks once per step; about once a second a reading goes to the session's
// listener, and when the client answers "interrupt" the request ends with
// InterruptedException "Interrupted by the user". Without a listener nothing
// is reported. A tick allocates nothing.

#include "driver/jobs/progress_pacer.h"
#include "zones/system_stats.h"

class RequestProgress {
public:
    /// `listener` may be null; it is not owned.
    explicit RequestProgress(progress_listener* listener) : listener(listener) {}

    void tick()
    {
        if (listener != nullptr && pacer.tick()) report();
    }

private:
    void report();

    progress_listener* listener;
    ProgressPacer pacer;
    SystemMemoryInfo memory;
    ProcessUsage usage;  // peaks over the request
};
