#pragma once
// Waiting orders: which waiting state a passed/waiting list hands out next.
//
// An order holds opaque elements of type T (copied in and out) and is a
// pipeline element only so that the list's properties reach it:
//   QueueOrder    first in, first out (breadth-first);
//   LevelOrder    breadth-first level by level (what is pushed while a level
//                 is handed out forms the next level), and within a level
//                 the states of larger zones first (zoneWeight, ties first
//                 in, first out);
//   StackOrder    last in, first out (depth-first);
//   PriorityOrder smallest priority first; the priority is computed from the
//                 state at push by the function given as
//                 "verifier:PRIORITYFUNCTION"; equal priorities come out last
//                 in, first out, unless "verifier:RANDOMISE" is on: then
//                 each push goes to either end of its priority's list by
//                 one draw of the order's own RandomGenerator (made when
//                 randomising is switched on).
// A priority order needs its function before the first push (Bug otherwise).
// clone() makes a new, empty order of the same class (a cloned priority order
// has no function and randomising off). Single-threaded.

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "pipeline/connectable.h"
#include "pipeline/property_keys.h"
#include "storage/storage_errors.h"
#include "zones/random_generator.h"

class SymbolicState;

namespace storage {

/// The kinds of waiting order; the values are those of "verifier:STATE_ORDER".
enum class WaitingOrder : int32_t { queue = 0, stack = 1, priority = 2 };

template <typename T>
class StateOrder : public pipeline::Connectable {
public:
    /// The state is only read (by the priority order); the element is copied.
    virtual void push(const SymbolicState* state, const T& element) = 0;
    /// Removes one element into out; false (out untouched) when empty.
    virtual bool pop(T& out) = 0;
    virtual uint64_t size() = 0;
    virtual StateOrder<T>* clone() = 0;
    /// Level orders: the current level is handed out, so the next pop starts
    /// the following one. Other orders: false.
    virtual bool atLevelEnd() const { return false; }
    /// Level orders: the elements of the current level not yet handed out. Others: 0.
    virtual uint64_t levelLeft() const { return 0; }
};

template <typename T>
class QueueOrder : public StateOrder<T> {
public:
    void push(const SymbolicState*, const T& element) override { elements.push_back(element); }
    bool pop(T& out) override
    {
        if (elements.empty()) return false;
        out = elements.front();
        elements.pop_front();
        return true;
    }
    uint64_t size() override { return elements.size(); }
    StateOrder<T>* clone() override { return new QueueOrder<T>; }

private:
    std::deque<T> elements;
};

/// The sum of the raw bounds of the state's first zone (0 when it has none).
/// A zone that strictly contains another of the same clocks weighs more.
int64_t zoneWeight(const SymbolicState* state);

template <typename T>
class LevelOrder : public StateOrder<T> {
public:
    using Weight = int64_t (*)(const SymbolicState*);

    explicit LevelOrder(Weight weight = zoneWeight) : weight(weight) {}

    void push(const SymbolicState* state, const T& element) override { next.push(weight(state), element); }
    bool pop(T& out) override
    {
        if (level.count == 0) {
            if (next.count == 0) return false;
            // A larger zone handed out first makes larger successors, which
            // then cover the smaller ones of the next level before they are
            // stored, and delete waiting states they dominate before these
            // are explored.
            level.swap(next);
            level.start();
        }
        level.pop(out);
        return true;
    }
    uint64_t size() override { return level.count + next.count; }
    StateOrder<T>* clone() override { return new LevelOrder<T>(weight); }
    bool atLevelEnd() const override { return level.count == 0; }
    uint64_t levelLeft() const override { return level.count; }

private:
    // A level's states take only a few distinct weights (counts of infinite
    // bounds and the like), so each weight keeps its own first-in-first-out
    // run: the level then comes out heaviest run first with ties in push
    // order, which is the stable sort by weight without sorting or moving
    // anything. Weights beyond maxRuns go to `rest` with their weight and are
    // stable-sorted when the level starts; a weight never has both a run and
    // elements in `rest`, so the two merge by weight alone. Deques: a level
    // gives its memory back as it is handed out.
    static constexpr size_t maxRuns = 16;

    struct Run {
        int64_t weight = 0;
        std::deque<T> elements;
    };

    struct Level {
        std::vector<Run> runs;  // the first `used` hold this level; the rest are kept empty for reuse
        size_t used = 0;
        size_t last = 0;  // the run pushed to last
        std::deque<std::pair<int64_t, T>> rest;
        uint64_t count = 0;
        std::array<uint8_t, maxRuns> heaviest{};  // run indices, heaviest first, from start()
        size_t cursor = 0;                         // into heaviest

        void push(int64_t w, const T& element)
        {
            ++count;
            if (last < used && runs[last].weight == w) {
                runs[last].elements.push_back(element);
                return;
            }
            for (size_t i = 0; i < used; ++i) {
                if (runs[i].weight == w) {
                    last = i;
                    runs[i].elements.push_back(element);
                    return;
                }
            }
            if (used == maxRuns) {
                rest.emplace_back(w, element);
                return;
            }
            if (used == runs.size()) runs.emplace_back();
            runs[used].weight = w;
            runs[used].elements.push_back(element);
            last = used++;
        }

        // Member by member: moving a deque would allocate.
        void swap(Level& other)
        {
            runs.swap(other.runs);
            rest.swap(other.rest);
            std::swap(used, other.used);
            std::swap(last, other.last);
            std::swap(count, other.count);
        }

        void start()
        {
            for (size_t i = 0; i < used; ++i) heaviest[i] = static_cast<uint8_t>(i);
            std::sort(heaviest.begin(), heaviest.begin() + static_cast<ptrdiff_t>(used),
                      [this](uint8_t a, uint8_t b) { return runs[a].weight > runs[b].weight; });
            std::stable_sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
            cursor = 0;
        }

        // Pre: count > 0 and start() called since the last push.
        void pop(T& out)
        {
            --count;
            if (cursor < used) {
                Run& run = runs[heaviest[cursor]];
                if (rest.empty() || run.weight > rest.front().first) {
                    out = run.elements.front();
                    run.elements.pop_front();
                    if (run.elements.empty()) {
                        if (++cursor == used) used = last = cursor = 0;
                    }
                    return;
                }
            }
            out = rest.front().second;
            rest.pop_front();
        }
    };

    Weight weight;
    Level level;  // being handed out
    Level next;
};

template <typename T>
class StackOrder : public StateOrder<T> {
public:
    void push(const SymbolicState*, const T& element) override { elements.push_back(element); }
    bool pop(T& out) override
    {
        if (elements.empty()) return false;
        out = elements.back();
        elements.pop_back();
        return true;
    }
    uint64_t size() override { return elements.size(); }
    StateOrder<T>* clone() override { return new StackOrder<T>; }

private:
    std::deque<T> elements;
};

template <typename T>
class PriorityOrder : public StateOrder<T> {
public:
    using PriorityFunction = int32_t (*)(const SymbolicState*);

    void setProperty(const pipeline::Property& property) override
    {
        if (auto* on = property.as(pipeline::keys::RANDOMISE)) {
            randomise = *on;
            if (randomise && !random) random = std::make_unique<RandomGenerator>();
        } else if (auto* f = property.as(pipeline::keys::PRIORITYFUNCTION)) {
            priority = *f;
        }
    }

    void push(const SymbolicState* state, const T& element) override
    {
        if (priority == nullptr) throwBug("Priority order without a priority function");
        std::deque<T>& list = lists[priority(state)];
        ++count;
        if (randomise && random->uniformIndex(1) != 0) {
            list.push_back(element);
        } else {
            list.push_front(element);
        }
    }

    bool pop(T& out) override
    {
        if (count == 0) return false;
        --count;
        auto first = lists.begin();
        out = first->second.front();
        first->second.pop_front();
        if (first->second.empty()) lists.erase(first);
        return true;
    }

    uint64_t size() override { return count; }
    StateOrder<T>* clone() override { return new PriorityOrder<T>; }

    bool isRandomised() const { return randomise; }
    PriorityFunction getPriorityFunction() const { return priority; }
    /// Distinct priorities held.
    size_t priorityCount() const { return lists.size(); }

private:
    uint64_t count = 0;
    std::map<int32_t, std::deque<T>> lists;
    bool randomise = false;
    std::unique_ptr<RandomGenerator> random;
    PriorityFunction priority = nullptr;
};

/// A new order of the kind.
template <typename T>
StateOrder<T>* makeStateOrder(WaitingOrder kind)
{
    switch (kind) {
    case WaitingOrder::queue: return new QueueOrder<T>;
    case WaitingOrder::stack: return new StackOrder<T>;
    case WaitingOrder::priority: return new PriorityOrder<T>;
    }
    return nullptr;
}

}  // namespace storage
