/*
 * Reads memory and time figures from Linux, reporting sizes in KiB and times in milliseconds. The
 * memory budget is worked out from the system figures and the address-space limit, then kept for
 * the life of the process. Peak tracking takes a new usage sample and merges it into the caller's
 * record.
 */
#include "zones/system_stats.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Evaluated once during static initialisation, so later changes to TERM have no effect.
const bool dumbTerminal = [] {
    const char* term = std::getenv("TERM");
    return term != nullptr && std::strcmp(term, "dumb") == 0;
}();

uint64_t msOf(const timeval& tv)
{
    // Rounds down: 2 s and 345678 us give 2345.
    return static_cast<uint64_t>(tv.tv_sec) * 1000 + static_cast<uint64_t>(tv.tv_usec) / 1000;
}

}  // namespace

bool base_is_dumb_terminal() { return dumbTerminal; }

uint64_t engine_memory_budget()
{
    static const uint64_t budget = [] {
        SystemMemoryInfo memory;
        get_system_memory(memory);
        uint64_t bytes = memory.physical * 1024;
        rlimit as{};
        // A RAM size of 0 counts as unknown and must not win the minimum, so the limit then stands
        // alone. With 8 GiB of RAM and a 2 GiB limit, the budget is 1 GiB.
        if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY)
            bytes = bytes == 0 ? as.rlim_cur : std::min<uint64_t>(bytes, as.rlim_cur);
        return std::min<uint64_t>(bytes / 2, uint64_t{1} << 62);
    }();
    return budget;
}

void get_system_memory(SystemMemoryInfo& info)
{
    struct sysinfo si;
    info.cache = 0;
    if (sysinfo(&si) != 0) {
        info.free = 0;
        return;
    }
    // sysinfo counts memory in blocks of mem_unit bytes; a unit of 0 is taken as bytes.
    const uint64_t unit = si.mem_unit ? si.mem_unit : 1;
    info.physical = static_cast<uint64_t>(si.totalram) * unit / 1024;
    info.free = (static_cast<uint64_t>(si.freeram) * unit) >> 10;
    info.swapTotal = (static_cast<uint64_t>(si.totalswap) * unit) >> 10;
    info.swapFree = (static_cast<uint64_t>(si.freeswap) * unit) >> 10;
    info.virtualTotal = info.physical + info.swapTotal;
    info.virtualFree = info.free + info.swapFree;
}

void read_process_usage(ProcessUsage& usage)
{
    timeval now;
    gettimeofday(&now, nullptr);
    usage.wallTime = msOf(now);

    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        unsigned long long pages = 0, resident = 0;
        // The first two fields are total and resident size in pages: with 4096-byte pages, 1000
        // pages become 4000 KiB.
        if (std::fscanf(statm, "%llu %llu", &pages, &resident) == 2) {
            const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
            usage.virtualSize = (pages * page) >> 10;
            usage.residentSize = (resident * page) >> 10;
            usage.swap = 0;
        }
        std::fclose(statm);
    }

    rusage ru;
    if (getrusage(RUSAGE_SELF, &ru) == 0) {
        usage.userTime = msOf(ru.ru_utime);
        usage.systemTime = msOf(ru.ru_stime);
    }
}

void update_process_peaks(ProcessUsage& peaks)
{
    ProcessUsage now = peaks;  // failed queries keep the old figures
    read_process_usage(now);
    auto raise = [](uint64_t& peak, uint64_t value) {
        if (value > peak) peak = value;
    };
    // Fields rise independently, so the record may combine peaks from different moments. A wall
    // clock set back does not lower wallTime.
    raise(peaks.virtualSize, now.virtualSize);
    raise(peaks.residentSize, now.residentSize);
    raise(peaks.swap, now.swap);
    raise(peaks.userTime, now.userTime);
    raise(peaks.systemTime, now.systemTime);
    raise(peaks.wallTime, now.wallTime);
}

void process_stats_hook() {}
