// The slots of a state set group against plain vectors of slots: every lane,
// in order, after each push, erase and reversal, across the step from the
// slot inside to the heap and through emptying and refilling; and moves, which
// a growing vector of groups makes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "games/group_slots.h"

using Slots = zuba::GroupSlots<int>;

namespace {

int entries[64];
uint32_t zones[64];

struct Slot {
    uint64_t upper;
    uint64_t order;
    storage::ColumnSums sums;
    storage::ZoneHandle zone;
    int* entry;
};

/// Every field distinct per id, so that a lane moved apart from the others shows.
Slot slotOf(int id)
{
    Slot s{};
    s.upper = 0x0101010101010101ULL * static_cast<uint64_t>(id + 1);
    s.order = ~static_cast<uint64_t>(id);
    for (size_t l = 0; l < storage::ColumnSums::laneCount; ++l) s.sums.lanes[l] = static_cast<int16_t>(id * 8 + l);
    s.zone = &zones[id];
    s.entry = &entries[id];
    return s;
}

void push(Slots& slots, std::vector<Slot>& oracle, int id)
{
    const Slot s = slotOf(id);
    slots.push_back(s.upper, s.order, s.sums, s.zone, s.entry);
    oracle.push_back(s);
}

void expectSame(const Slots& slots, const std::vector<Slot>& oracle, const std::string& where)
{
    SCOPED_TRACE(where);
    ASSERT_EQ(slots.size(), oracle.size());
    EXPECT_EQ(slots.empty(), oracle.empty());
    EXPECT_GE(slots.capacity(), slots.size());
    for (size_t i = 0; i < oracle.size(); ++i) {
        EXPECT_EQ(slots.uppers()[i], oracle[i].upper) << i;
        EXPECT_EQ(slots.orders()[i], oracle[i].order) << i;
        EXPECT_TRUE(std::equal(oracle[i].sums.lanes, oracle[i].sums.lanes + storage::ColumnSums::laneCount,
                               slots.sums()[i].lanes))
            << i;
        EXPECT_EQ(slots.zones()[i], oracle[i].zone) << i;
        EXPECT_EQ(slots.entries()[i], oracle[i].entry) << i;
        // Random runs push an entry more than once: find gives its first slot.
        const auto first = std::find_if(oracle.begin(), oracle.end(),
                                        [&](const Slot& o) { return o.entry == oracle[i].entry; });
        EXPECT_EQ(slots.find(oracle[i].entry), static_cast<size_t>(first - oracle.begin()));
    }
    if (!oracle.empty()) {
        EXPECT_EQ(slots.front(), oracle.front().entry);
        EXPECT_EQ(slots.back(), oracle.back().entry);
    }
    EXPECT_EQ(slots.find(&entries[63]), slots.size());  // never pushed
}

/// 'p': push the next id; a digit: erase that slot; 'r': reverse.
struct Script {
    const char* name;
    const char* steps;
    size_t capacity;  // at the end
};

TEST(GroupSlots, ScriptsAgreeWithVectors)
{
    const Script scripts[] = {
        {"one slot stays inside", "p", 1},
        {"one slot, emptied and refilled", "p0p0p", 1},
        {"reversal inside", "prr", 1},
        {"second slot leaves the inside", "pp", 5},
        {"erase first, middle and last", "ppppp202", 5},
        {"growth by half past the first block", "pppppp", 11},
        {"reverse, push, erase in the middle", "ppppprp3r2p", 11},
        {"reverse an odd and an even count", "ppprpr", 5},
        {"emptied group keeps its block", "pppppp543210pp", 11},
        {"reused block grows again", "pppppp543210pppppppppppp", 20},
    };
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.name);
        Slots slots;
        std::vector<Slot> oracle;
        int next = 0;
        for (const char* c = script.steps; *c != '\0'; ++c) {
            if (*c == 'p') {
                push(slots, oracle, next++);
            } else if (*c == 'r') {
                slots.reverse();
                std::reverse(oracle.begin(), oracle.end());
            } else {
                const size_t at = static_cast<size_t>(*c - '0');
                slots.erase(at);
                oracle.erase(oracle.begin() + static_cast<std::ptrdiff_t>(at));
            }
            expectSame(slots, oracle, std::string(script.steps, c + 1));
        }
        EXPECT_EQ(slots.capacity(), script.capacity);
    }
}

TEST(GroupSlots, RandomRunsAgreeWithVectors)
{
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> op(0, 9);
        Slots slots;
        std::vector<Slot> oracle;
        size_t capacity = slots.capacity();
        for (int step = 0; step < 400; ++step) {
            const int o = op(rng);
            // Pushes win early on, erasures later, so that runs fill up and empty out.
            if ((step % 200 < 100 ? o < 6 : o < 3) && oracle.size() < 60) {
                push(slots, oracle, static_cast<int>(rng() % 60));
            } else if (o == 9) {
                slots.reverse();
                std::reverse(oracle.begin(), oracle.end());
            } else if (!oracle.empty()) {
                const size_t at = rng() % oracle.size();
                slots.erase(at);
                oracle.erase(oracle.begin() + static_cast<std::ptrdiff_t>(at));
            }
            ASSERT_GE(slots.capacity(), capacity) << "seed " << seed;  // never shrinks
            capacity = slots.capacity();
            expectSame(slots, oracle, "seed " + std::to_string(seed) + " step " + std::to_string(step));
            if (HasFatalFailure()) return;
        }
    }
}

TEST(GroupSlots, MovesKeepSlotsAndEmptyTheSource)
{
    for (const int count : {0, 1, 2, 7}) {
        SCOPED_TRACE(count);
        Slots from;
        std::vector<Slot> oracle;
        for (int id = 0; id < count; ++id) push(from, oracle, id);
        const size_t capacity = from.capacity();
        Slots to(std::move(from));
        expectSame(to, oracle, "moved");
        EXPECT_EQ(to.capacity(), capacity);
        expectSame(from, {}, "source");
        // The source is usable again, and assignment hands over the block as well.
        push(from, oracle, count);
        Slots assigned;
        assigned = std::move(to);
        expectSame(assigned, std::vector<Slot>(oracle.begin(), oracle.end() - 1), "assigned");
        expectSame(from, {oracle.back()}, "source refilled");
    }
    // A vector of groups moves them as it grows.
    std::vector<Slots> groups;
    for (int g = 0; g < 40; ++g) {
        groups.emplace_back();
        for (int id = 0; id <= g % 6; ++id) {
            const Slot s = slotOf(g + id);
            groups.back().push_back(s.upper, s.order, s.sums, s.zone, s.entry);
        }
    }
    for (int g = 0; g < 40; ++g) {
        std::vector<Slot> oracle;
        for (int id = 0; id <= g % 6; ++id) oracle.push_back(slotOf(g + id));
        expectSame(groups[static_cast<size_t>(g)], oracle, "group " + std::to_string(g));
    }
}

}  // namespace
