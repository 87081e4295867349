#pragma once
// The slots of a location vector that differ from a vector seen before, as a
// bit mask (bit p for slot p), for vectors of at most 64 slots. Successors
// differ from one another in one or two slots, and which ones is not to be
// predicted: a loop that branched on each slot mispredicted about twice a
// vector. Two slots a step in SSE2, without a branch on the data.

#include <emmintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pipeline {

template <typename T>
inline uint64_t movedSlots(const T* const* now, const T* const* before, size_t n)
{
    static_assert(sizeof(T*) == 8, "two pointers a 128-bit step");
    // Bit k of the 32-bit lane mask of a step: lanes 0 and 1 are the first
    // pointer, 2 and 3 the second; a pointer is unchanged when both its
    // lanes are. Indexed by the lane mask, the changed pointers.
    static constexpr uint8_t movedOf[16] = {3, 3, 3, 2, 3, 3, 3, 2, 3, 3, 3, 2, 1, 1, 1, 0};
    uint64_t moved = 0;
    size_t p = 0;
    for (; p + 2 <= n; p += 2) {
        __m128i a, b;
        std::memcpy(&a, now + p, sizeof a);
        std::memcpy(&b, before + p, sizeof b);
        const int same = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, b)));
        moved |= uint64_t{movedOf[same]} << p;
    }
    if (p < n) moved |= static_cast<uint64_t>(now[p] != before[p]) << p;
    return moved;
}

/// Calls visit(p) for each slot p where `now` differs from `before`, in
/// increasing order, until visit answers false; false when it stopped early.
/// Vectors longer than a mask compare slot by slot.
template <typename T, typename Visit>
inline bool forEachMovedSlot(const T* const* now, const T* const* before, size_t n, Visit&& visit)
{
    if (n <= 64) {
        for (uint64_t moved = movedSlots<T>(now, before, n); moved != 0; moved &= moved - 1)
            if (!visit(static_cast<size_t>(std::countr_zero(moved)))) return false;
        return true;
    }
    for (size_t p = 0; p < n; ++p)
        if (now[p] != before[p] && !visit(p)) return false;
    return true;
}

}  // namespace pipeline
