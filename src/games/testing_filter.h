#pragma once
// zuba::ZubaTestingFilter: the cooperative games (E<> control: with A<>,
// A[ p U g ], A[] or A[ p W g ]). It wraps a game filter of the matching
// family: when that filter cannot win alone, the whole game is explored and,
// when it is worth it, solved again with the opponent's moves counted as
// cooperative ("zuba:ZUBACOOPERATE"), so that a strategy that needs the
// opponent's help is accepted. Such a strategy prints its cooperative part
// first.
//
// put answers 1 when the controller wins, possibly with the opponent's help,
// and 0 otherwise or when stopped; a win reaches the result sink. Every
// property also reaches the wrapped filter.

#include <memory>

#include "games/zuba_filter.h"

namespace zuba {

class ZubaTestingFilter : public pipeline::CompoundFilter<SymbolicState, int> {
public:
    /// Owns `inner`; the state set must be owned by a shared pointer.
    ZubaTestingFilter(ZubaStateSet& stateSet, std::unique_ptr<ZubaFilter> inner);
    ~ZubaTestingFilter() override;

    void setProperty(const pipeline::Property& property) override;
    bool put(SymbolicState* initial) override { return solve(*initial) != 0; }
    int solve(SymbolicState& initial);

private:
    /// The result sink learns of the win; 1.
    int won();

    bool stopped = false;
    bool forceExploreAll = false;
    std::shared_ptr<ZubaStateSet> stateSet;
    Strategy* strategy = nullptr;
    ZubaFilter* inner;
};

/// The cooperative game filter over `inner` (owned by the caller).
std::unique_ptr<ZubaTestingFilter> makeZubaTestingFilter(ZubaStateSet& stateSet, std::unique_ptr<ZubaFilter> inner);

}  // namespace zuba
