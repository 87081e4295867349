#include "driver/jobs/progress_pacer.h"

#include "zones/system_stats.h"

#include <algorithm>
#include <chrono>

namespace {
int64_t wallClockNanoseconds()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}
}  // namespace

ProgressPacer::ProgressPacer(double interval) : start(wallClockNanoseconds()), interval(interval) {}

bool ProgressPacer::readClock()
{
    const double elapsed = static_cast<double>(wallClockNanoseconds() - start) / 1e9;
    const double since = elapsed - last;
    // Units can turn far slower than the ones measured (a liveness check going
    // round a cycle): a bounded capacity keeps the next reading near.
    constexpr uint64_t maxCapacity = 1024;
    auto rate = [&] {
        const auto c = static_cast<uint64_t>(static_cast<double>(count) * interval / since);
        return std::clamp<uint64_t>(c, 1, maxCapacity);
    };
    if (since >= interval) {
        capacity = rate();
        last = elapsed;
        count = 0;
        return true;
    }
    if (since >= 1e-6)
        capacity = rate();
    else
        capacity = std::min(capacity * 2, maxCapacity);
    return false;
}

progress_info progress_reading(const SystemMemoryInfo& memory, const ProcessUsage& usage, int32_t load)
{
    progress_info info;
    info.load = load;
    info.vm = usage.virtualSize;
    info.rss = usage.residentSize;
    info.cache = memory.cache;
    info.avail = memory.free;
    info.swap = usage.swap;
    info.swapfree = memory.swapFree;
    info.user = usage.userTime;
    info.sys = usage.systemTime;
    info.timestamp = usage.wallTime;
    return info;
}
