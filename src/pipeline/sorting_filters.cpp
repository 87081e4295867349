/*
 * Holds the successors of one expansion and releases them in random or cost order. put stores a
 * successor and takes over its state; after reorders what is stored and gives it to the sink. In
 * between the state belongs to the filter, so the destructors recycle whatever after did not
 * reach.
 */
#include "pipeline/sorting_filters.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "pipeline/property_keys.h"
#include "runtime/errors.h"
#include "runtime/symbolic_state.h"

namespace pipeline {

namespace {

/// Hands every held successor to the sink, emptying `held` first so that an
/// exception leaves nothing to flush twice; what the sink never received is
/// recycled.
void flush(Sink<Successor>* sink, std::vector<Successor>& held)
{
    std::vector<Successor> out;
    out.swap(held);
    size_t i = 0;
    try {
        for (; i < out.size(); ++i) {
            if (sink != nullptr) {
                sink->put(&out[i]);
            } else {
                SymbolicState::recycle(out[i].state);
            }
        }
    } catch (...) {
        // Skips entry i, which the sink already had when it threw. If out[1] of four fails, 2 and
        // 3 are recycled.
        for (++i; i < out.size(); ++i) SymbolicState::recycle(out[i].state);
        out.clear();
        out.swap(held);  // keep the capacity
        held.clear();
        throw;
    }
    out.clear();
    out.swap(held);
}

}  // namespace

// ---------------------------------------------------------------- random

RandomSortingFilter::~RandomSortingFilter()
{
    for (Successor& s : collected) SymbolicState::recycle(s.state);
}

bool RandomSortingFilter::put(Successor* successor)
{
    if (successor == nullptr) return true;
    collected.push_back(*successor);
    return true;
}

bool RandomSortingFilter::after(bool)
{
    const size_t n = collected.size();
    for (size_t i = 1; i < n; ++i) {
        // Position 0 needs no draw, and drawing i itself leaves the element in place.
        const size_t j = random.uniformIndex(static_cast<uint32_t>(i));
        if (j != i) std::swap(collected[i], collected[j]);
    }
    flush(sink, collected);
    return true;
}

// ------------------------------------------------------------------ cost

CostSortingFilter::~CostSortingFilter()
{
    for (Entry& e : collected) SymbolicState::recycle(e.successor.state);
}

void CostSortingFilter::setProperty(const pipeline::Property& property)
{
    // Costs are computed at put, so a new function affects later successors only.
    if (auto* f = property.as(keys::PRUNING)) costFunction = *f;
}

bool CostSortingFilter::put(Successor* successor)
{
    if (successor == nullptr) return true;
    if (costFunction == nullptr) {
        // The state came with the call, so it goes back to the pool before the throw.
        SymbolicState::recycle(successor->state);
        throw Bug("Cost sorting without a cost function");
    }
    const uint32_t tieBreak = random.uniformUInt(0, UINT32_MAX);
    const int32_t cost = costFunction(successor->state);
    collected.push_back(Entry{cost, tieBreak, *successor});
    return true;
}

bool CostSortingFilter::after(bool result)
{
    if (collected.empty()) return result;
    // Equal costs are ordered by their random numbers, not by arrival. Costs 5, 2, 9 become 2, 5,
    // 9 here and leave as 9, 5, 2.
    std::sort(collected.begin(), collected.end(), [](const Entry& a, const Entry& b) {
        return a.cost != b.cost ? a.cost < b.cost : a.tieBreak < b.tieBreak;
    });
    // Highest first: the waiting stack behind hands out the cheapest first.
    std::vector<Entry> out;
    out.swap(collected);
    size_t i = out.size();
    try {
        while (i > 0) {
            // Stepping down before the put makes i the entry the sink has, so the catch recycles
            // just those below it: a throw at out[2] leaves out[1] and out[0].
            --i;
            Successor s = out[i].successor;
            if (sink != nullptr) {
                sink->put(&s);
            } else {
                SymbolicState::recycle(s.state);
            }
        }
    } catch (...) {
        while (i > 0) SymbolicState::recycle(out[--i].successor.state);
        out.clear();
        out.swap(collected);
        throw;
    }
    out.clear();
    // Gives the emptied vector back with its capacity for the next expansion.
    out.swap(collected);
    return result;
}

SortingFilter* makeRandomSortingFilter() { return new RandomSortingFilter; }
SortingFilter* makeCostSortingFilter() { return new CostSortingFilter; }

}  // namespace pipeline
