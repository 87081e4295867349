#include "driver/search/growing_loops.h"

#include "driver/traces/symbolic_trace.h"
#include "runtime/edge.h"
#include "runtime/extrapolation.h"
#include "runtime/location.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "zones/bound.h"
#include "zones/dbm.h"
#include "zones/federation.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using dbm::raw_bound_t;
constexpr raw_bound_t INF = dbm::dbm_LS_INFINITY;
/// A value set afresh: no clock's.
constexpr int32_t fresh = -1;
/// Loops of one way tried, the nearest the end first.
constexpr size_t loopsTried = 8;

using Writes = std::vector<std::pair<int32_t, int32_t>>;

/// The constants of the model and of the condition, and whether the
/// condition asks for deadlock.
struct Constants : ExtrapolationInfo {
    bool deadlock = false;
    void visitDeadlockExpr(DeadlockExpr&) override { deadlock = true; }
    void visitNotDeadlockExpr(NotDeadlockExpr&) override { deadlock = true; }
};

/// One step of the way: the clock writes of its updates in their order
/// ((clock, v): v >= 0 sets the clock, v < 0 copies clock -v), and the
/// difference constraints of its guards and of the invariants on both sides.
struct Step {
    Writes writes;
    std::vector<DifferenceConstraint> differences;
};

/// The clock whose value before the step c holds after it; fresh for none.
int32_t originBefore(const Writes& writes, int32_t c)
{
    for (size_t k = writes.size(); k-- > 0;) {
        if (writes[k].first != c) continue;
        if (writes[k].second >= 0) return fresh;
        c = -writes[k].second;
    }
    return c;
}

/// A pooled state returned on every way out.
struct Held {
    SymbolicState* state;
    explicit Held(SymbolicState* state) : state(state) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { SymbolicState::recycle(state); }
};

bool meets(const SymbolicState& state, Expression& condition)
{
    Held probe(state.clone());
    SymbolicEvalContext context(probe.state);
    return condition.evaluate(context) != 0 && !probe.state->zone.isEmpty();
}

/// The zone with the clocks of `moved` d later.
dbm::dbm_t shifted(const dbm::dbm_t& zone, const std::vector<uint8_t>& moved, int32_t d)
{
    const dbm::cindex_t dim = zone.getDimension();
    std::vector<raw_bound_t> m(static_cast<size_t>(dim) * dim);
    zone.copyTo(m.data(), dim);
    for (dbm::cindex_t i = 0; i < dim; ++i) {
        for (dbm::cindex_t j = 0; j < dim; ++j) {
            raw_bound_t& b = m[static_cast<size_t>(i) * dim + j];
            if (b != INF) b += 2 * d * (static_cast<int32_t>(moved[i]) - static_cast<int32_t>(moved[j]));
        }
    }
    dbm::dbm_t out(dim);
    out.copyFrom(m.data(), dim);
    return out;
}

/// The way, replayed on exact zones: its nodes from the initial state to one
/// that meets the condition, and its steps (steps[t] leads into nodes[t]).
class Way {
public:
    Way(const pipeline::ElementRegistry& registry, Expression& condition) : registry(registry), condition(condition) {}

    bool replay(const SymbolicState& initial, Trace& trace);
    /// The loop from node i to node j takes the clock past every bound (see the header).
    bool grows(size_t i, size_t j, uint32_t clock);
    /// So it does with S the clocks of inS, the asked clock's value at n
    /// coming from origin at j.
    bool pumps(size_t i, size_t j, int32_t origin, const std::vector<uint8_t>& inS);

    std::vector<const Path*> nodes;
    std::vector<int32_t> largest;  ///< per clock, the largest constant it is compared with; -1 none
    std::vector<DifferenceConstraint> read;  ///< the condition's difference constraints
    bool everywhere = false;                 ///< every step meets all of the model's
    std::vector<DifferenceConstraint> all;   ///< the model's, where so

private:
    /// From node `from`'s discrete part with zone z, the steps up to node
    /// `to` reach a state; with `meet`, one that meets the condition.
    bool follow(const dbm::dbm_t& z, size_t from, size_t to, Frontier& reached, bool meet);

    const pipeline::ElementRegistry& registry;
    Expression& condition;
    Frontier ends;  ///< owns the nodes
    std::vector<Step> steps;
};

bool Way::replay(const SymbolicState& initial, Trace& trace)
{
    followTrace(registry, initial, trace, ends);
    const auto end = std::find_if(ends.begin(), ends.end(), [&](const auto& node) { return meets(*node->state, condition); });
    if (end == ends.end()) return false;
    for (const Path* p = end->get(); p != nullptr; p = p->prev.get()) nodes.push_back(p);
    std::reverse(nodes.begin(), nodes.end());
    steps.resize(nodes.size());
    StepRecord record;
    for (size_t t = 1; t < nodes.size(); ++t) {
        const Transition step = nodes[t]->transition;
        recordStep(nodes[t - 1]->state, step, nullptr, record);
        steps[t].writes = record.writes;
        ExtrapolationInfo seen;
        for (Edge* const* e = step.begin(); *e != nullptr; ++e) seen.visitEdge(**e);
        for (const SymbolicState* s : {nodes[t - 1]->state, nodes[t]->state}) {
            for (Location* l : s->locations) {
                if (l != nullptr) seen.visitLocation(*l);
            }
        }
        steps[t].differences.assign(seen.differences.begin(), seen.differences.end());
        if (everywhere) steps[t].differences.insert(steps[t].differences.end(), all.begin(), all.end());
    }
    return true;
}

bool Way::follow(const dbm::dbm_t& z, size_t from, size_t to, Frontier& reached, bool meet)
{
    Held state(nodes[from]->state->clone());
    state.state->zone = dbm::fed_t(z);
    MTSTrace part;
    for (size_t t = from + 1; t <= to; ++t) part.steps.push_back(nodes[t]->transition);
    followTrace(registry, *state.state, part, reached);
    if (!meet) return !reached.empty();
    return std::any_of(reached.begin(), reached.end(), [&](const auto& node) { return meets(*node->state, condition); });
}

bool Way::grows(size_t i, size_t j, uint32_t clock)
{
    const size_t n = nodes.size() - 1;
    const auto dim = static_cast<uint32_t>(largest.size());
    // The clock at j whose value the asked one holds at n.
    auto origin = static_cast<int32_t>(clock);
    for (size_t t = n; t > j && origin != fresh; --t) origin = originBefore(steps[t].writes, origin);
    if (origin == fresh) return false;
    // Per clock at j, the clock at i its value comes from round the loop.
    std::vector<int32_t> from(dim, fresh);
    for (uint32_t c = 1; c < dim; ++c) {
        auto x = static_cast<int32_t>(c);
        for (size_t t = j; t > i && x != fresh; --t) x = originBefore(steps[t].writes, x);
        from[c] = x;
    }
    // Two choices of S. The most: every clock whose values come from S round
    // the loop, which shifts along the clocks that move with the asked one
    // without being tied to it (such as two clocks never written). The
    // least: the clocks tied to the origin.
    std::vector<uint8_t> most(dim, 0), least(dim, 0);
    for (uint32_t c = 1; c < dim; ++c) most[c] = from[c] != fresh;
    for (bool changed = true; changed;) {
        changed = false;
        for (uint32_t c = 1; c < dim; ++c) {
            if (most[c] != 0 && most[static_cast<size_t>(from[c])] == 0) {
                most[c] = 0;
                changed = true;
            }
        }
    }
    if (most[static_cast<size_t>(origin)] == 0) return false;
    least[static_cast<size_t>(origin)] = 1;
    for (bool changed = true; changed;) {
        changed = false;
        for (uint32_t c = 1; c < dim; ++c) {
            if (from[c] == fresh) continue;
            uint8_t& a = least[c];
            uint8_t& b = least[static_cast<size_t>(from[c])];
            if (a != b) {
                a = b = 1;
                changed = true;
            }
        }
    }
    return pumps(i, j, origin, most) || (least != most && pumps(i, j, origin, least));
}

bool Way::pumps(size_t i, size_t j, int32_t origin, const std::vector<uint8_t>& inS)
{
    const size_t n = nodes.size() - 1;
    const auto dim = static_cast<uint32_t>(largest.size());
    // Along the loop and the rest: the clocks holding values from S, the
    // difference constraints they meet and the largest constant they see.
    std::vector<uint8_t> holds = inS, next(dim, 0);
    int32_t top = -1;
    auto note = [&] {
        for (uint32_t c = 1; c < dim; ++c) {
            if (holds[c] != 0) top = std::max(top, largest[c]);
        }
    };
    auto mixed = [&](const std::vector<DifferenceConstraint>& differences, const std::vector<uint8_t>& h) {
        return std::any_of(differences.begin(), differences.end(),
                           [&](const DifferenceConstraint& d) { return h[d.i] != h[d.j]; });
    };
    note();
    for (size_t t = i + 1; t <= n; ++t) {
        for (uint32_t c = 1; c < dim; ++c) {
            const int32_t o = originBefore(steps[t].writes, static_cast<int32_t>(c));
            next[c] = o != fresh && holds[static_cast<size_t>(o)] != 0;
        }
        if (mixed(steps[t].differences, holds) || mixed(steps[t].differences, next)) return false;
        holds.swap(next);
        note();
    }
    if (mixed(read, holds)) return false;
    // Z: the loop's start with S above every constant its values meet.
    dbm::dbm_t z = nodes[i]->state->zone.const_dbmt();
    for (uint32_t c = 1; c < dim; ++c) {
        if (inS[c] != 0 && !z.constrain(0, c, dbm::dbm_bound_ls(-top))) return false;
    }
    Frontier round;
    if (!follow(z, i, j, round, false)) return false;
    dbm::fed_t reached(z.getDimension());
    raw_bound_t was = z(static_cast<uint32_t>(origin), 0), now = dbm::dbm_LE_ZERO;
    for (const auto& node : round) {
        reached |= node->state->zone;
        for (const dbm::dbm_t& zone : node->state->zone) now = std::max(now, zone(static_cast<uint32_t>(origin), 0));
    }
    // The shift: the growth of the origin's maximum round the loop, or one.
    std::vector<int32_t> shifts;
    if (was != INF && now != INF && dbm::dbm_bound_constant(now) > dbm::dbm_bound_constant(was))
        shifts.push_back(dbm::dbm_bound_constant(now) - dbm::dbm_bound_constant(was));
    if (shifts.empty() || shifts.front() != 1) shifts.push_back(1);
    const bool pumps = std::any_of(shifts.begin(), shifts.end(), [&](int32_t d) { return shifted(z, inS, d).isSubsetOf(reached); });
    if (!pumps) return false;
    Frontier rest;
    return follow(z, j, n, rest, true);
}

}  // namespace

bool growsWithoutLimit(const pipeline::ElementRegistry& registry, const SymbolicState& initial, Trace& trace,
                       uint32_t clock, Expression& condition)
{
    System& system = *initial.getSystem();
    // Stopwatch zones are wider than the valuations they stand for.
    if (system.hasStopwatches) return false;
    Constants seen;
    condition.accept(static_cast<ExpressionVisitor&>(seen));
    Way way(registry, condition);
    way.read.assign(seen.differences.begin(), seen.differences.end());
    system.accept(seen);
    // Whether other edges are enabled decides which steps may be taken under
    // priorities, which receivers join a broadcast and whether a state is a
    // deadlock: there every step meets every difference constraint.
    way.everywhere = system.prioritised || system.broadcastReceiverClockGuard || seen.deadlock;
    if (way.everywhere) way.all.assign(seen.differences.begin(), seen.differences.end());
    const auto dim = static_cast<uint32_t>(system.clocks.size());
    if (clock == 0 || clock >= dim) return false;
    way.largest.assign(dim, -1);
    for (const auto* bounds : {&seen.lowerBounds, &seen.upperBounds}) {
        for (const auto& [c, b] : *bounds) {
            if (c < dim && b > way.largest[c]) way.largest[c] = b;
        }
    }
    if (!way.replay(initial, trace)) return false;
    // Loops that end nearest the end first: each j with the nearest i before
    // it over the same discrete part.
    const size_t n = way.nodes.size() - 1;
    size_t tried = 0;
    for (size_t j = n; j >= 1 && tried < loopsTried; --j) {
        size_t i = j;
        while (i > 0 && !way.nodes[--i]->state->equalsDiscrete(*way.nodes[j]->state)) {
        }
        if (!way.nodes[i]->state->equalsDiscrete(*way.nodes[j]->state) || i == j) continue;
        ++tried;
        if (way.grows(i, j, clock)) return true;
    }
    return false;
}
