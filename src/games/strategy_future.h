#pragma once
// zuba::StrategyFuture: letting time pass in a zone under a game strategy.
//
// For every DBM z of a zone and the strategy's allowed region U (the union of
// its waiting and move regions for the state), the delayed zone is
//     up(z) minus up((up(U & z) - U) - z):
// the future of z cut from the first point, outside z, where time leaves U
// after having been in it. So time passes through move regions (a move may be
// taken anywhere in its region) but never jumps over a point the strategy no
// longer covers; successors are then taken from the whole delayed zone. An
// empty U (no decided moves) cuts nothing.
//
// Both strategy stores delay through this one computation, so they give the
// same delayed zones. The object keeps its scratch federations between
// delays, reusing their bodies where nothing else shares them (DBMs and list
// nodes come from the zone library's pools). Not thread-safe.

#include "zones/federation.h"

namespace zuba {

class StrategyFuture {
public:
    /// The plain form, one fresh federation per step: the reference the
    /// in-place form is tested against, and the concrete users' form.
    static dbm::fed_t of(const dbm::fed_t& zone, const dbm::fed_t& allowed);

    /// In place: zone becomes of(zone, allowed). Pre: same dimensions.
    void restrict(dbm::fed_t& zone, const dbm::fed_t& allowed);

private:
    dbm::fed_t result;
    dbm::fed_t cut;
    dbm::fed_t future;
};

}  // namespace zuba
