/*
 * Records moves between closure entries and finds the actions under which those moves form a
 * cycle. A hash table turns entry pointers into dense node numbers, and the moves lie in parallel
 * arrays with one bit set of actions per move. Callers run reset first, then setSource and
 * addMoves for the entries they expand, and cyclicActions last. That method sorts the moves by
 * target once, and hasCycle then uses this index to test one action at a time.
 */
#include "games/partial/closure_graph.h"

#include <algorithm>

#include "games/partial/state_pw_list.h"

namespace zuba {

namespace {

// Aligned pointers differ little in their low bits, so the slot comes from the upper half of the
// product. The mask must be a power of two minus one.
uint32_t slotOf(const void* key, size_t mask)
{
    auto h = reinterpret_cast<uintptr_t>(key);
    h ^= h >> 17;
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>((h >> 32) & mask);
}

}  // namespace

void ClosureGraph::reset(uint32_t actionCount)
{
    actions = actionCount;
    bits = std::max(actionCount, 1u);
    words = (bits + 63) / 64;
    // Clears the occupied slots only, so a large table stays cheap to reset. Stale values may
    // remain, because a lookup stops at a null key before reading them.
    for (uint32_t s : usedSlots) slotKeys[s] = nullptr;
    usedSlots.clear();
    if (slotKeys.empty()) {
        slotKeys.assign(64, nullptr);
        slotValues.assign(64, 0);
    }
    nodes = 0;
    source = NONE;
    from.clear();
    to.clear();
    labels.clear();
    anyLabel.assign(words, 0);
    scratchLabel.assign(words, 0);
}

void ClosureGraph::grow()
{
    std::vector<const pwentry_t*> keys(slotKeys.size() * 2, nullptr);
    std::vector<uint32_t> values(keys.size(), 0);
    const size_t mask = keys.size() - 1;
    std::vector<uint32_t> used;
    used.reserve(usedSlots.size());
    for (uint32_t s : usedSlots) {
        // The keys are distinct already, so the first free slot will do. Node numbers move along
        // unchanged, which keeps source, from and to valid.
        size_t t = slotOf(slotKeys[s], mask);
        while (keys[t] != nullptr) t = (t + 1) & mask;
        keys[t] = slotKeys[s];
        values[t] = slotValues[s];
        used.push_back(static_cast<uint32_t>(t));
    }
    slotKeys.swap(keys);
    slotValues.swap(values);
    usedSlots.swap(used);
}

uint32_t ClosureGraph::indexOf(const pwentry_t* entry)
{
    // Keeps the table at most half full, so probing always meets a null key. With 64 slots and 32
    // used, 33 * 2 = 66 exceeds 64 and the table doubles.
    if ((usedSlots.size() + 1) * 2 > slotKeys.size()) grow();
    const size_t mask = slotKeys.size() - 1;
    size_t s = slotOf(entry, mask);
    while (slotKeys[s] != nullptr) {
        if (slotKeys[s] == entry) return slotValues[s];
        s = (s + 1) & mask;
    }
    slotKeys[s] = entry;
    slotValues[s] = nodes;
    usedSlots.push_back(static_cast<uint32_t>(s));
    return nodes++;
}

void ClosureGraph::addMoves(const ActionList& list, const std::vector<pwentry_t*>& targets)
{
    if (source == NONE || list.empty() || isDeadlock(list) || targets.empty()) return;
    std::fill(scratchLabel.begin(), scratchLabel.end(), 0);
    const auto set = [&](uint32_t a, bool on) {
        const uint64_t bit = uint64_t{1} << (a % 64);
        if (on) scratchLabel[a / 64] |= bit;
        else scratchLabel[a / 64] &= ~bit;
    };
    if (isAllExcept(list)) {
        for (uint32_t a = 0; a < bits; ++a) set(a, true);
        // Element 0 is the all-except marker, so the exceptions start at 1. With 3 actions,
        // excepting action 1 leaves bits 0 and 2. Without actions, bit 0 means waiting and stays
        // set.
        if (actions != 0)
            for (size_t i = 1; i < list.size(); ++i) set(static_cast<uint32_t>(list[i]), false);
    } else {
        for (int32_t a : list) set(static_cast<uint32_t>(a), true);
    }
    if (std::all_of(scratchLabel.begin(), scratchLabel.end(), [](uint64_t w) { return w == 0; })) return;
    for (uint32_t w = 0; w < words; ++w) anyLabel[w] |= scratchLabel[w];
    for (const pwentry_t* target : targets) {
        const uint32_t t = indexOf(target);
        from.push_back(source);
        to.push_back(t);
        labels.insert(labels.end(), scratchLabel.begin(), scratchLabel.end());
    }
}

// Peels the entries that have no move left under the action, from the sinks
// backwards; what cannot be peeled lies on a cycle or leads to one.
bool ClosureGraph::hasCycle(uint32_t action)
{
    // Counts outgoing moves per node. Parallel moves count separately and are also taken off
    // separately below, so duplicates do no harm; a self-loop keeps its node from ever reaching
    // zero.
    degree.assign(nodes, 0);
    for (size_t m = 0; m < to.size(); ++m)
        if (labelled(m, action)) ++degree[from[m]];
    queue.clear();
    for (uint32_t v = 0; v < nodes; ++v)
        if (degree[v] == 0) queue.push_back(v);
    for (size_t head = 0; head < queue.size(); ++head) {
        const uint32_t v = queue[head];
        for (uint32_t k = inStart[v]; k < inStart[v + 1]; ++k) {
            const uint32_t m = inMoves[k];
            if (!labelled(m, action)) continue;
            if (--degree[from[m]] == 0) queue.push_back(from[m]);
        }
    }
    return queue.size() < nodes;
}

void ClosureGraph::cyclicActions(ActionList& out)
{
    out.clear();
    if (to.empty()) return;
    // Counting sort: targets 1, 0, 1 over two nodes give inStart 0, 1, 3 and inMoves 1, 0, 2.
    inStart.assign(size_t{nodes} + 1, 0);
    for (uint32_t t : to) ++inStart[t + 1];
    for (uint32_t v = 0; v < nodes; ++v) inStart[v + 1] += inStart[v];
    inMoves.resize(to.size());
    degree.assign(inStart.begin(), inStart.end() - 1);  // fill positions
    for (size_t m = 0; m < to.size(); ++m) inMoves[degree[to[m]]++] = static_cast<uint32_t>(m);
    for (uint32_t a = 0; a < bits; ++a) {
        // An action that labels no move cannot have a cycle, so the search is skipped.
        if (((anyLabel[a / 64] >> (a % 64)) & 1u) == 0) continue;
        if (!hasCycle(a)) continue;
        if (actions == 0) {
            out.push_back(ALL_EXCEPT);
            return;
        }
        out.push_back(static_cast<int32_t>(a));
    }
}

}  // namespace zuba
