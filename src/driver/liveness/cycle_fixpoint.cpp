#include "driver/liveness/cycle_fixpoint.h"

#include "driver/liveness/liveness_filters.h"
#include "pipeline/strategy_interface.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "zones/timestamp_relation.h"

namespace liveness {

namespace {

using dbm::TimestampRelation;
/// A relation between non-convex zones: the union of its pieces. Cleared
/// pieces keep their storage for the next use.
class Pieces {
public:
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    void clear() { count = 0; }
    /// A new last piece, unconstrained over dim clocks.
    TimestampRelation& add(dbm::cindex_t dim)
    {
        if (count == items.size()) items.emplace_back(dim);
        TimestampRelation& r = items[count++];
        r.reset(dim);
        return r;
    }
    void dropLast() { --count; }
    const TimestampRelation* begin() const { return items.data(); }
    const TimestampRelation* end() const { return items.data() + count; }
    void swap(Pieces& other) noexcept
    {
        items.swap(other.items);
        std::swap(count, other.count);
    }

private:
    std::vector<TimestampRelation> items;
    size_t count = 0;
};

/// Past this many pieces the relation costs more than it saves.
constexpr size_t kMaxPieces = 16;
/// Squarings before giving up: 2^62 rounds.
constexpr int kMaxSquarings = 62;

/// The relation of the step into `to` (its transition leaves `from`'s state):
/// a valuation of from's zone, the transition, waiting in to's state, a
/// valuation of to's zone. False when it takes too many pieces.
bool stepRelation(const CycleNode& from, const CycleNode& to, dbm::cindex_t dim, StepRecord& record, Pieces& out)
{
    recordStep(from.state, to.transition, *to.condition, record);
    const bool delay = timeCanPass(*to.state);
    out.clear();
    for (const dbm::dbm_t& before : from.zone) {
        for (const dbm::dbm_t& after : to.zone) {
            if (out.size() == kMaxPieces) return false;
            TimestampRelation& r = out.add(dim);
            r.constrainBefore(before());
            for (const dbm::clock_constraint_t& c : record.constraints) r.constrainBefore(c);
            r.linkByStep(record.writes.data(), record.writes.size(), delay);
            r.constrainAfter(after());
            if (!r.close()) out.dropLast();
        }
    }
    return true;
}

/// out := a followed by b, piece by piece. False when it cannot be kept.
bool composeAll(const Pieces& a, const Pieces& b, Pieces& out)
{
    out.clear();
    for (const TimestampRelation& x : a) {
        for (const TimestampRelation& y : b) {
            if (out.size() == kMaxPieces) return false;
            TimestampRelation& r = out.add(x.clocks());
            if (!TimestampRelation::compose(x, y, r)) {
                out.dropLast();
            } else if (r.tooLarge()) {
                return false;
            }
        }
    }
    return true;
}

bool domainOf(const Pieces& pieces, dbm::cindex_t dim, std::vector<dbm::raw_bound_t>& buffer, dbm::fed_t& out)
{
    out = dbm::fed_t(dim);
    buffer.resize(static_cast<size_t>(dim) * dim);
    for (const TimestampRelation& r : pieces) {
        if (!r.domain(buffer.data())) return false;
        out |= buffer.data();
    }
    return true;
}

/// Some clock is bounded at the start of a round and grows by the round's
/// duration, which is at least 1, in every piece: no valuation goes round
/// more often than that bound, whatever the rounds after.
bool runsOut(const Pieces& pieces, dbm::cindex_t dim)
{
    for (const TimestampRelation& r : pieces) {
        if (!r.lastsAtLeastOne()) return false;
    }
    for (dbm::cindex_t x = 1; x < dim; ++x) {
        bool everyPiece = true;
        for (const TimestampRelation& r : pieces) everyPiece = everyPiece && r.growsWithTime(x) && r.boundedBefore(x);
        if (everyPiece) return true;
    }
    return false;
}

}  // namespace

void stepBack(SymbolicState* into, const CycleNode& n, dbm::fed_t& zone, std::vector<uint32_t>& scratch,
              StrategyInterface* strategy)
{
    if (strategy == nullptr || n.state->getSystem()->hasStopwatches) {
        past(*n.state, zone, scratch);
    } else if (timeCanPass(*n.state)) {
        strategy->pastOf(*n.state, zone);
    }
    ::stepBack(into, n.transition, zone, *n.condition);
    if (strategy == nullptr || zone.isEmpty() || !Transition::isControllable(n.transition)) return;
    // The strategy's region for the transition, read on `into`'s discrete
    // part; into's own zone stays as it was.
    dbm::fed_t own = into->zone;
    into->zone = std::move(zone);
    try {
        if (!strategy->allows(into, &n.transition)) into->zone.setEmpty();
    } catch (...) {
        zone = std::move(into->zone);
        into->zone = std::move(own);
        throw;
    }
    zone = std::move(into->zone);
    into->zone = std::move(own);
}

bool stepwise(std::vector<CycleNode>& nodes, const RoundCheck& round, std::vector<uint32_t>& scratch,
              StrategyInterface* strategy)
{
    size_t last = nodes.size() - 1;
    size_t current = 0;
    dbm::fed_t x;
    for (;;) {
        // A round may trim a zone by little: each back step counts as work and
        // may be interrupted.
        if (!round()) return false;
        x = nodes[last].zone;
        stepBack(nodes[current].state, nodes[last], x, scratch, strategy);
        CycleNode& c = nodes[current];
        // Every zone is inside the back image of the one before it: each
        // valuation can go once round and come back into the current sets.
        if (c.zone.isSubsetOf(x)) return true;
        c.zone &= x;
        if (c.zone.isEmpty()) return false;
        last = current;
        current = current + 1 == nodes.size() ? 0 : current + 1;
    }
}

// R relates a valuation of node 0 to where one round takes it, every point in
// between inside its node's zone; R^k does k rounds. The valuations that can
// go round for ever, G, lie in every dom(R^k), and dom(R^k) only shrinks as k
// grows. When dom(R^2k) == dom(R^k) =: D, every v in D has a 2k-round run
// whose point after k rounds lies in dom(R^k) = D: from D one can always do k
// more rounds and land in D again, so D is inside G, hence D == G. The
// stepwise form decides the same G != {} (its zones shrink to the greatest
// family whose node 0 is G). The composition of difference-bound relations
// is exact, so R^2k = R^k . R^k needs no approximation; dom(R^k) is a zone
// with integer bounds inside node 0's zone, so squaring reaches the fixpoint
// after about log2 of the rounds that the stepwise form would go.
CycleVerdict roundRelationVerdict(const std::vector<CycleNode>& nodes, const RoundCheck& round)
{
    const System* system = nodes.front().state->getSystem();
    // A stopped clock keeps its value while time passes: not a difference of stamps.
    if (system->hasStopwatches) return CycleVerdict::unknown;
    const dbm::cindex_t dim = nodes.front().zone.getDimension();
    if (dim != system->clocks.size()) return CycleVerdict::unknown;
    for (const CycleNode& n : nodes) {
        if (n.zone.isEmpty()) return CycleVerdict::ends;
    }

    // Kept between calls: a search runs many loop tests.
    static thread_local StepRecord record;
    static thread_local Pieces once;
    static thread_local Pieces step;
    static thread_local Pieces next;
    // Forward from node 0: into the last node, then each node before it, back to node 0.
    const size_t count = nodes.size();
    for (size_t k = 0; k < count; ++k) {
        if (!round()) return CycleVerdict::ends;
        const size_t to = count - 1 - k;
        if (!stepRelation(nodes[(to + 1) % count], nodes[to], dim, record, step)) return CycleVerdict::unknown;
        if (k == 0) {
            once.swap(step);
        } else {
            if (!composeAll(once, step, next)) return CycleVerdict::unknown;
            once.swap(next);
        }
        if (once.empty()) return CycleVerdict::ends;
    }

    if (runsOut(once, dim)) return CycleVerdict::ends;
    static thread_local std::vector<dbm::raw_bound_t> buffer;
    dbm::fed_t before;
    if (!domainOf(once, dim, buffer, before)) return CycleVerdict::unknown;
    for (int squarings = 0; squarings < kMaxSquarings; ++squarings) {
        if (!round()) return CycleVerdict::ends;
        if (!composeAll(once, once, next)) return CycleVerdict::unknown;
        if (next.empty()) return CycleVerdict::ends;
        dbm::fed_t after;
        if (!domainOf(next, dim, buffer, after)) return CycleVerdict::unknown;
        if (before.isSubsetOf(after)) return CycleVerdict::repeats;
        once.swap(next);
        before = after;
    }
    return CycleVerdict::unknown;
}

bool cycleRepeats(std::vector<CycleNode>& nodes, const RoundCheck& round, std::vector<uint32_t>& scratch,
                  StrategyInterface* strategy)
{
    if (strategy == nullptr) {
        switch (roundRelationVerdict(nodes, round)) {
        case CycleVerdict::repeats: return true;
        case CycleVerdict::ends: return false;
        case CycleVerdict::unknown: break;
        }
    }
    return stepwise(nodes, round, scratch, strategy);
}

}  // namespace liveness
