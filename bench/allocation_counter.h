#pragma once
// Counts heap allocations through the replaced global operator new, so a
// benchmark can report allocations per operation (0 expected on hot paths).
// Include in exactly one source file of a benchmark executable.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace bench {
inline std::atomic<uint64_t> allocations{0};

/// Allocations made so far by the whole process.
inline uint64_t allocationCount() { return allocations.load(std::memory_order_relaxed); }
}  // namespace bench

// The replaced operators pair malloc with free; GCC cannot see that through
// the inlined standard containers.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    bench::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
