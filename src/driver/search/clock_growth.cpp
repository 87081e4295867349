#include "driver/search/clock_growth.h"

#include "driver/traces/trace_store.h"
#include "driver/jobs/verification_job.h"
#include "pipeline/extrapolation_filters.h"
#include "runtime/access_analysis.h"
#include "runtime/clock_expressions.h"
#include "runtime/errors.h"
#include "runtime/location.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "zones/federation.h"

#include <algorithm>
#include <bit>

namespace {

using dbm::raw_bound_t;
constexpr raw_bound_t INF = dbm::dbm_LS_INFINITY;
constexpr int32_t none = pipeline::Extrapolator::noBound;

int32_t boundOf(const std::map<uint32_t, int32_t>& bounds, uint32_t clock)
{
    const auto it = bounds.find(clock);
    return it == bounds.end() ? none : it->second;
}

/// The lower bound of the regime of a clock with largest constant k: c >= k + 1
/// (c >= 0 without one). A weak bound, so that no piece gets a strict lower
/// bound that the clock's values do not have.
raw_bound_t floorOf(int32_t k) { return k < 0 ? dbm::dbm_LE_ZERO : dbm::dbm_bound_le(-(k + 1)); }

/// The zone lies in the regime of clock c.
bool allAbove(const dbm::dbm_t& zone, uint32_t c, int32_t k) { return zone(0, c) <= floorOf(k); }

/// The zone has points with clock c below s and points at s or above.
bool crosses(const dbm::dbm_t& zone, uint32_t c, int32_t s)
{
    return zone(0, c) > dbm::dbm_bound_le(-s) && zone(c, 0) >= dbm::dbm_bound_le(s);
}

/// A bound between the clocks i and j tighter than the one through clock 0.
bool related(const dbm::dbm_t& zone, uint32_t i, uint32_t j)
{
    const raw_bound_t b = zone(i, j);
    return b != INF && b < dbm::dbm_bound_add_inf(zone(i, 0), zone(0, j));
}

/// The job reads a clock: one of its bound expressions is a clock's.
bool readsClocks(const AbstractJob& job)
{
    for (size_t i = 1; i < job.expressionCount(); ++i)
        if (dynamic_cast<const AbstractClockBoundsExpr*>(job.expression(i).get()) != nullptr) return true;
    return false;
}

uint64_t hashOf(const std::vector<int32_t>& words)
{
    uint64_t h = 14695981039346656037ull;
    for (const int32_t w : words) {
        h ^= static_cast<uint32_t>(w);
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

void ClockGrowthFilter::begin(System& given, AbstractJob& query, TraceStore* records, const ExtrapolationInfo& kept)
{
    system = &given;
    job = query.shared_from_this();
    store = records;
    if (&kept != &info) info = kept;
    if (store == nullptr && readsClocks(*job))
        throw Bug("The clock growth stage of a bound query over clocks needs the search's trace store");
    closed = 0;
    active = false;
    exact.clear();
    largest.clear();
    constant.clear();
    writers.clear();
    regimes.clear();
    entered.clear();
    depths.clear();
    segments.clear();
    shapes.clear();
    maxima.clear();
    shapeIndex.clear();
    shapeKeys.clear();
    shapeUses.clear();
    // A copy c := y carries a value past every constant of c into another
    // clock, where it may be seen again.
    if (store == nullptr || system->hasClockCopies) return;
    const auto dim = static_cast<uint32_t>(system->clocks.size());
    ExtrapolationInfo seen;  // the constants of the model and of the condition
    system->accept(seen);
    if (job->expressionCount() > 0) job->expression(0)->accept(static_cast<ExpressionVisitor&>(seen));
    constant.assign(dim, none);
    for (uint32_t c = 1; c < dim; ++c)
        constant[c] = std::max(boundOf(seen.lowerBounds, c), boundOf(seen.upperBounds, c));
    // A clock of a difference constraint is seen past its constants, through
    // the other clock: it is neither kept exact here nor freed.
    for (const DifferenceConstraint& d : seen.differences) {
        if (d.i < dim) constant[d.i] = none;
        if (d.j < dim) constant[d.j] = none;
    }
    for (uint32_t c = 1; c < dim && exact.size() < 64; ++c) {
        if (boundOf(info.upperBounds, c) != ExtrapolationInfo::M) continue;
        const bool compared = std::any_of(seen.differences.begin(), seen.differences.end(),
                                          [c](const DifferenceConstraint& d) { return d.i == c || d.j == c; });
        if (compared) continue;
        exact.push_back(c);
        largest.push_back(std::max(constant[c], -1));
    }
    active = !exact.empty();
}

uint64_t ClockGrowthFilter::writtenBy(const Successor& successor)
{
    uint64_t written = 0;
    if (!successor.transition) return written;
    for (Edge* const* e = successor.transition.data(); *e != nullptr; ++e) {
        auto [at, added] = writers.try_emplace(*e, 0);
        if (added) {
            ReadWriteVisitor accesses(system);
            accesses.collectEdge(**e, true);
            for (size_t k = 0; k < exact.size(); ++k) {
                if (accesses.clockWrites.contains(system->getClock(exact[k])->getId())) at->second |= uint64_t{1} << k;
            }
        }
        written |= at->second;
    }
    return written;
}

uint64_t ClockGrowthFilter::regimeOf(const dbm::dbm_t& zone) const
{
    uint64_t regime = 0;
    for (size_t k = 0; k < exact.size(); ++k) {
        if (allAbove(zone, exact[k], largest[k])) regime |= uint64_t{1} << k;
    }
    return regime;
}

void ClockGrowthFilter::split(const dbm::dbm_t& zone)
{
    const size_t first = pieces.size();
    pieces.push_back({zone, 0});
    for (size_t k = 0; k < exact.size(); ++k) {
        const uint32_t c = exact[k];
        const size_t end = pieces.size();
        const int32_t floor = largest[k] + 1;
        for (size_t i = first; i < end && floor > 0; ++i) {
            if (!crosses(pieces[i].zone, c, floor)) continue;
            dbm::dbm_t upper = pieces[i].zone;
            upper.constrain(0, c, dbm::dbm_bound_le(-floor));
            pieces[i].zone.constrain(c, 0, dbm::dbm_bound_ls(floor));
            pieces.push_back({upper, 0});
        }
    }
    for (size_t i = first; i < pieces.size(); ++i) pieces[i].regime = regimeOf(pieces[i].zone);
    // In a regime, a clock bound to one of its clocks is kept below its own
    // largest constant plus one, or at or above it, where its value is seen
    // by nothing: there it keeps that bound alone, as an extrapolation that
    // forgets such clocks would leave it.
    const auto dim = static_cast<uint32_t>(zone.getDimension());
    for (size_t i = first; i < pieces.size(); ++i) {
        const uint64_t regime = pieces[i].regime;
        if (regime == 0) continue;
        for (uint32_t x = 1; x < dim; ++x) {
            const int32_t m = constant[x];
            if (m < 0 || std::find(exact.begin(), exact.end(), x) != exact.end()) continue;
            const dbm::dbm_t& p = pieces[i].zone;
            const raw_bound_t past = dbm::dbm_bound_le(-(m + 1));  // x >= m + 1
            const bool above = p(0, x) <= past;
            if (!above && !crosses(p, x, m + 1)) continue;
            bool bound = false;
            for (uint64_t bits = regime; bits != 0 && !bound; bits &= bits - 1) {
                const uint32_t c = exact[static_cast<size_t>(std::countr_zero(bits))];
                bound = related(p, c, x) || related(p, x, c);
            }
            if (!bound) continue;
            dbm::dbm_t upper = p;
            upper.constrain(0, x, past);
            upper.freeClock(x);
            upper.constrain(0, x, past);
            if (above) {
                pieces[i].zone = upper;
            } else {
                pieces[i].zone.constrain(x, 0, dbm::dbm_bound_ls(m + 1));
                pieces.push_back({upper, regime});
            }
        }
    }
}

int32_t ClockGrowthFilter::shapeOf(const SymbolicState& state, uint64_t regime)
{
    const dbm::dbm_t& zone = state.zone.const_dbmt();
    const auto dim = static_cast<uint32_t>(zone.getDimension());
    // Per clock: the lower bound its column falls back to (regime clocks), and
    // the maximum its row is taken relative to (regime clocks with one).
    key.assign({static_cast<int32_t>(regime), static_cast<int32_t>(regime >> 32)});
    for (const Location* l : state.locations) key.push_back(l != nullptr ? static_cast<int32_t>(l->id) : -1);
    key.insert(key.end(), state.ints.begin(), state.ints.end());
    std::vector<raw_bound_t>& floor = floors;
    std::vector<int32_t>& shift = shifts;
    floor.assign(dim, INF);
    shift.assign(dim, 0);
    for (uint64_t bits = regime; bits != 0; bits &= bits - 1) {
        const auto k = static_cast<size_t>(std::countr_zero(bits));
        floor[exact[k]] = floorOf(largest[k]);
        if (zone(exact[k], 0) != INF) shift[exact[k]] = 2 * dbm::dbm_bound_constant(zone(exact[k], 0));
    }
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            raw_bound_t b = zone(i, j);
            // The lower bounds of a regime clock drop to its largest constant.
            if (floor[j] != INF && i != j) b = i == 0 ? floor[j] : dbm::dbm_bound_add_inf(zone(i, 0), floor[j]);
            if (b != INF && i != j) b -= shift[i];
            key.push_back(b);
        }
    }
    const uint64_t h = hashOf(key);
    std::vector<int32_t>& candidates = shapeIndex[h];
    for (const int32_t s : candidates) {
        if (shapeKeys[static_cast<size_t>(s)] == key) return s;
    }
    const auto s = static_cast<int32_t>(shapeKeys.size());
    shapeKeys.push_back(key);
    shapeUses.push_back(0);
    candidates.push_back(s);
    return s;
}

void ClockGrowthFilter::remember(int32_t record, uint32_t depth, uint64_t written)
{
    const auto at = static_cast<size_t>(record);
    if (regimes.size() <= at) {
        regimes.resize(at + 1, 0);
        entered.resize(at + 1, 0);
        depths.resize(at + 1, 0);
        segments.resize(at + 1, -1);
        shapes.resize(at + 1, -1);
        maxima.resize((at + 1) * exact.size(), INF);
    }
    regimes[at] = 0;
    entered[at] = written;
    depths[at] = depth;
    segments[at] = -1;
    shapes[at] = -1;
}

void ClockGrowthFilter::follow(SymbolicState& state, int32_t record, int32_t parent, uint64_t written)
{
    const size_t n = exact.size();
    const auto at = static_cast<size_t>(record);
    const dbm::dbm_t& zone = state.zone.const_dbmt();
    const uint64_t regime = regimeOf(zone);
    uint64_t bounded = 0;  // regime clocks with a maximum
    for (size_t k = 0; k < n; ++k) {
        maxima[at * n + k] = zone(exact[k], 0);
        if ((regime >> k & 1) != 0 && zone(exact[k], 0) != INF) bounded |= uint64_t{1} << k;
    }
    regimes[at] = regime;
    if (regime == 0) return;
    // A clock without constants stays in the regime when it is reset, so the
    // segment only asks for the same regime; what was written on the way is
    // gathered below.
    const auto up = static_cast<size_t>(parent);
    const bool continues = parent >= 0 && up < regimes.size() && regimes[up] == regime && segments[up] >= 0;
    const int32_t segment = continues ? segments[up] : record;
    segments[at] = segment;
    if (bounded == 0) return;
    const int32_t shape = shapeOf(state, regime);
    shapes[at] = shape;
    // A shape met for the first time closes no loop.
    const bool met = shapeUses[static_cast<size_t>(shape)]++ > 0;
    if (!continues || !met) return;
    uint64_t way = written;  // the exact clocks written between q and this piece
    for (int32_t q = parent; q >= 0 && static_cast<size_t>(q) < segments.size() && segments[static_cast<size_t>(q)] == segment;
         way |= entered[static_cast<size_t>(q)], q = store->predecessor(q)) {
        const auto from = static_cast<size_t>(q);
        if (shapes[from] != shape) continue;
        // The clocks that ran all the way must each have grown by a whole
        // unit at least; those written on the way must not have shrunk.
        const uint64_t ran = bounded & ~way;
        if (ran == 0) continue;
        bool grew = true;
        for (uint64_t bits = bounded; bits != 0 && grew; bits &= bits - 1) {
            const auto k = static_cast<size_t>(std::countr_zero(bits));
            const int32_t before = dbm::dbm_bound_constant(maxima[from * n + k]);
            const int32_t now = dbm::dbm_bound_constant(maxima[at * n + k]);
            grew = (ran >> k & 1) != 0 ? now > before : now >= before;
        }
        if (!grew) continue;
        for (uint64_t bits = ran; bits != 0; bits &= bits - 1) {
            const auto k = static_cast<size_t>(std::countr_zero(bits));
            state.zone.freeUp(exact[k]);
            maxima[at * n + k] = INF;
        }
        shapes[at] = -1;
        ++closed;
        return;
    }
}

bool ClockGrowthFilter::put(Successor* successor)
{
    if (!active || successor == nullptr || successor->state == nullptr || successor->state->storeIndex < 0 ||
        successor->state->zone.isEmpty())
        return sink->put(successor);
    SymbolicState* state = successor->state;
    const int32_t record = state->storeIndex;
    std::vector<Piece> made;
    try {
        const int32_t parent = store->predecessor(record);
        const uint64_t written = writtenBy(*successor);
        const auto up = static_cast<size_t>(parent);
        const uint32_t depth = parent >= 0 && up < depths.size() ? depths[up] + 1 : 0;
        remember(record, depth, written);
        // A loop that makes a clock grow shows on long branches only: short
        // ones go on as they came, as if the stage were not there.
        if (depth < watchedDepth) {
            state = nullptr;  // the next sink's from here on
            return sink->put(successor);
        }
        pieces.clear();
        for (const dbm::dbm_t& zone : state->zone) split(zone);
        if (pieces.size() == 1 && state->zone.size() == 1) {
            follow(*state, record, parent, written);
            state = nullptr;  // the next sink's from here on
            return sink->put(successor);
        }
        // Each piece goes on as a state of its own with a record of its own;
        // the last takes the successor's state and record.
        made.swap(pieces);
        const Transition step = Transition::intern(successor->transition.data());
        bool kept = false;
        for (size_t i = 0; i < made.size(); ++i) {
            const bool last = i + 1 == made.size();
            SymbolicState* s = last ? state : state->copy();
            try {
                s->zone = dbm::fed_t(made[i].zone);
                s->storeIndex = last ? record : static_cast<int32_t>(store->push(step, parent));
                if (!last) remember(s->storeIndex, depth, written);
                follow(*s, s->storeIndex, parent, written);
            } catch (...) {
                if (!last) SymbolicState::recycle(s);
                throw;
            }
            Successor piece{s, successor->transition, successor->condition};
            if (last) state = nullptr;
            kept = sink->put(&piece) || kept;
        }
        made.swap(pieces);
        return kept;
    } catch (...) {
        if (state != nullptr) SymbolicState::recycle(state);
        throw;
    }
}
