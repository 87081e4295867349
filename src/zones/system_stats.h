#pragma once
// Host and process figures for getSystemInfo and progress reports, read from
// Linux (/proc, sysinfo, getrusage). Sizes are KiB, times milliseconds. A query
// that fails leaves its fields as they were, so start from a zeroed record.

#include <cstdint>

struct SystemMemoryInfo {
    uint64_t physical = 0;
    uint64_t free = 0;
    uint64_t cache = 0;  // always 0
    uint64_t swapTotal = 0;
    uint64_t swapFree = 0;
    uint64_t virtualTotal = 0;  // physical + swapTotal
    uint64_t virtualFree = 0;   // free + swapFree
};

struct ProcessUsage {
    uint64_t virtualSize = 0;
    uint64_t residentSize = 0;
    uint64_t swap = 0;  // always 0
    uint64_t userTime = 0;
    uint64_t systemTime = 0;
    uint64_t wallTime = 0;  // milliseconds since the epoch
};

void get_system_memory(SystemMemoryInfo& info);
/// Bytes the engine may give to the data one job keeps: half the physical
/// memory, or half the address-space limit when that is lower; 0 when
/// neither is known. Read once, then the same for the whole process.
uint64_t engine_memory_budget();
void read_process_usage(ProcessUsage& usage);
/// Raises every counter of `peaks` to the current value when that is larger.
void update_process_peaks(ProcessUsage& peaks);
/// Called once by the verification driver; nothing to do on Linux.
void process_stats_hook();

/// True when TERM is exactly "dumb" at start-up (the spinner stays silent then).
bool base_is_dumb_terminal();
