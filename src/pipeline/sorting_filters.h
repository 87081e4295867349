#pragma once
// Sorting filters: they collect the successors of one source state and pass
// them on in a new order once its expansion is over. They observe an
// ObservableFilter<SymbolicState> placed in front of the transition filter,
// whose after() call marks the end of the expansion.
//
//   RandomSortingFilter  a Fisher-Yates shuffle (n - 1 draws for n
//                        successors); after() answers true
//   CostSortingFilter    descending (cost, tie-break): the cost from the
//                        function given as "verifier:PRUNING" (set before the
//                        first put), the tie-break one draw per put;
//                        after() answers the expansion's result
//
// put takes the successor (its state changes hands at the flush) and answers
// true; nothing is passed on during put. A flush interrupted by an exception
// is not repeated; the destructor recycles what is still held.
// Single-threaded. Each filter draws from its own RandomGenerator, made with
// the filter (so it takes the next value of the engine's seed counter).

#include <cstdint>
#include <vector>

#include "pipeline/compound_filter.h"
#include "pipeline/connectable.h"
#include "pipeline/successor.h"
#include "zones/random_generator.h"

namespace pipeline {

class SortingFilter : public AbstractFilter<Successor, Successor>,
                      public ObservableFilter<SymbolicState>::Observer {
public:
    bool after(bool result) override = 0;

protected:
    RandomGenerator random;
};

class RandomSortingFilter : public SortingFilter {
public:
    ~RandomSortingFilter() override;
    bool put(Successor* successor) override;
    bool after(bool result) override;
    size_t held() const { return collected.size(); }

private:
    std::vector<Successor> collected;
};

class CostSortingFilter : public SortingFilter {
public:
    using CostFunction = int32_t (*)(const SymbolicState*);

    struct Entry {
        int32_t cost;
        uint32_t tieBreak;
        Successor successor;
    };

    ~CostSortingFilter() override;
    void setProperty(const Property& property) override;
    bool put(Successor* successor) override;
    bool after(bool result) override;
    size_t held() const { return collected.size(); }

private:
    std::vector<Entry> collected;
    CostFunction costFunction = nullptr;
};

SortingFilter* makeRandomSortingFilter();
SortingFilter* makeCostSortingFilter();

}  // namespace pipeline
