#pragma once
// Waiting orders: which waiting state a passed/waiting list hands out next.
//
// An order holds opaque elements of type T (copied in and out) and is a
// pipeline element only so that the list's properties reach it:
//   QueueOrder    first in, first out (breadth-first);
//   StackOrder    last in, first out (depth-first);
//   PriorityOrder smallest priority first; the priority is computed from the
//                 state at push by the function given as
//                 "verifier:PRIORITYFUNCTION"; equal priorities come out last
//                 in, first out, unless "verifier:RANDOMISE" (a non-null
//                 pointer) is on: then each push goes to either end of its
//                 priority's list by one lrand48() draw.
// A priority order needs its function before the first push (Bug otherwise).
// clone() makes a new, empty order of the same class (a cloned priority order
// has no function and randomising off). Single-threaded.

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>

#include "pipeline/connectable.h"
#include "pipeline/property_keys.h"
#include "storage/storage_errors.h"

class SymbolicState;

namespace storage {

template <typename T>
class StateOrder : public pipeline::Connectable {
public:
    /// The state is only read (by the priority order); the element is copied.
    virtual void push(const SymbolicState* state, const T& element) = 0;
    /// Removes one element into out; false (out untouched) when empty.
    virtual bool pop(T& out) = 0;
    virtual uint64_t size() = 0;
    virtual StateOrder<T>* clone() = 0;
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

    void setProperty(const char* key, void* value) override
    {
        if (key == pipeline::keys::RANDOMISE) {
            randomise = value != nullptr;
        } else if (key == pipeline::keys::PRIORITYFUNCTION) {
            priority = reinterpret_cast<PriorityFunction>(value);
        }
    }

    void push(const SymbolicState* state, const T& element) override
    {
        if (priority == nullptr) throwBug("Priority order without a priority function");
        std::deque<T>& list = lists[priority(state)];
        ++count;
        if (randomise && (lrand48() & 1) != 0) {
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
    PriorityFunction priority = nullptr;
};

/// A new order of the kind (0 queue, 1 stack, 2 priority), or null for any other.
template <typename T>
StateOrder<T>* makeStateOrder(int32_t kind)
{
    switch (kind) {
    case 0: return new QueueOrder<T>;
    case 1: return new StackOrder<T>;
    case 2: return new PriorityOrder<T>;
    default: return nullptr;
    }
}

}  // namespace storage
