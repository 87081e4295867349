#include "pipeline/moved_slots.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

using namespace pipeline;

namespace {

struct Slot {};

uint64_t plainMoved(const std::vector<const Slot*>& now, const std::vector<const Slot*>& before)
{
    uint64_t moved = 0;
    for (size_t p = 0; p < now.size(); ++p)
        if (now[p] != before[p]) moved |= uint64_t{1} << p;
    return moved;
}

// Generated vectors of every length up to 64, a few slots moved each time, to
// values that differ from the old one in the low half of the address only,
// in the high half only, or in both: the mask of the plain loop.
TEST(MovedSlots, MatchesThePlainComparisonSlotBySlot)
{
    std::mt19937_64 rng(41);
    const uintptr_t base = uintptr_t{0x00007f1200000000ULL};
    const uintptr_t values[] = {base,
                                base + 0x40,                    // low half differs
                                base + (uintptr_t{1} << 32),    // high half differs
                                base + (uintptr_t{3} << 32) + 8,  // both differ
                                0};                              // null
    auto pointer = [&](uintptr_t v) { return reinterpret_cast<const Slot*>(v); };
    int compared = 0;
    for (size_t n = 0; n <= 64; ++n) {
        for (int round = 0; round < 200; ++round) {
            std::vector<const Slot*> before(n), now(n);
            for (size_t p = 0; p < n; ++p) before[p] = pointer(values[rng() % 5]);
            now = before;
            const size_t moves = n == 0 ? 0 : rng() % 4;
            for (size_t m = 0; m < moves; ++m) now[rng() % n] = pointer(values[rng() % 5]);
            ASSERT_EQ(movedSlots<Slot>(now.data(), before.data(), n), plainMoved(now, before))
                << "length " << n << ", round " << round;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 65 * 200);
}

}  // namespace
