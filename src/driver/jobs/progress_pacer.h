#pragma once
// Pacing of the progress reports of a long job. The job ticks once per unit
// of work; the wall clock is read only every `capacity` ticks (at most 1024),
// and the capacity adapts so that it is read about once per report interval. A report
// is due when at least the interval has passed since the last one (or since
// the pacer was made). Ticking allocates nothing; not thread-safe.

#include "driver/jobs/progress_listener.h"

#include <cstdint>

struct ProcessUsage;
struct SystemMemoryInfo;

class ProgressPacer {
public:
    explicit ProgressPacer(double interval = 1.0);

    /// Counts one unit of work; true when a report is due now.
    bool tick()
    {
        ++total;
        ++count;
        if (++unread < capacity) return false;
        unread = 0;
        return readClock();
    }

    uint64_t total = 0;  // units counted since the pacer was made

private:
    bool readClock();

    int64_t start;
    double interval;
    double last = 0;
    uint64_t count = 0;   // units since the last report
    uint64_t unread = 0;  // units since the clock was last read
    uint64_t capacity = 1;
};

/// A reading for the listener from the host figures and the process peaks;
/// `load` as given.
progress_info progress_reading(const SystemMemoryInfo& memory, const ProcessUsage& usage, int32_t load);
