#pragma once
// How a running job reports progress to the client and learns that it must stop.
// The front end implements the listener; the driver only holds a pointer to it.

#include <cstdint>

struct progress_info {
    int32_t load = 0;
    uint64_t vm = 0;
    uint64_t rss = 0;
    uint64_t cache = 0;
    uint64_t avail = 0;
    uint64_t swap = 0;
    uint64_t swapfree = 0;
    uint64_t user = 0;
    uint64_t sys = 0;
    uint64_t timestamp = 0;
};

class progress_listener {
public:
    /// Reports one reading; returns true when the job is to be interrupted.
    virtual bool report(const progress_info& info) = 0;
    virtual ~progress_listener() = default;
};
