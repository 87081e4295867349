#include "driver/search/clock_growth.h"

#include "driver/traces/trace_store.h"
#include "driver/jobs/verification_job.h"
#include "pipeline/extrapolation_filters.h"
#include "runtime/access_analysis.h"
#include "runtime/clock_expressions.h"
#include "pipeline/pipeline_errors.h"
#include "runtime/errors.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "zones/federation.h"

#include <algorithm>
#include <bit>
#include <sstream>

namespace {

using dbm::raw_bound_t;
using Word = uint64_t;
constexpr raw_bound_t INF = dbm::dbm_LS_INFINITY;
constexpr int32_t none = pipeline::Extrapolator::noBound;
constexpr uint8_t within = 1, outside = 2;

int32_t boundOf(const std::map<uint32_t, int32_t>& bounds, uint32_t clock)
{
    const auto it = bounds.find(clock);
    return it == bounds.end() ? none : it->second;
}

bool test(const Word* set, size_t k) { return (set[k / 64] >> (k % 64) & 1) != 0; }
void insert(Word* set, size_t k) { set[k / 64] |= Word{1} << (k % 64); }

/// Calls f(k) for every member k of the set.
template <typename F>
void forEach(const Word* set, size_t words, F f)
{
    for (size_t w = 0; w < words; ++w) {
        for (Word bits = set[w]; bits != 0; bits &= bits - 1) f(w * 64 + static_cast<size_t>(std::countr_zero(bits)));
    }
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

void ClockGrowthFilter::begin(System& given, AbstractJob& query, TraceStore* records, const ExtrapolationInfo& queryInfo)
{
    system = &given;
    job = query.shared_from_this();
    store = records;
    if (&queryInfo != &info) info = queryInfo;
    // A search that keeps no clock exact (a bound query read up to a
    // threshold) has every zone bounded by its extrapolation: nothing grows
    // for ever, and nothing is watched.
    const bool keepsExact = std::any_of(info.upperBounds.begin(), info.upperBounds.end(), [](const auto& bound) {
        return bound.first != 0 && bound.second == ExtrapolationInfo::M;
    });
    if (store == nullptr && keepsExact && readsClocks(*job))
        throw Bug("The clock growth stage of a bound query over clocks needs the search's trace store");
    closed = 0;
    active = false;
    exact.clear();
    slot.clear();
    largest.clear();
    outgrown.clear();
    constant.clear();
    differences.clear();
    compared.clear();
    writers.clear();
    writes.clear();
    regimes.clear();
    entered.clear();
    depths.clear();
    shapes.clear();
    maxima.clear();
    settled.clear();
    undecided.clear();
    shapeIndex.clear();
    shapeKeys.clear();
    shapeUses.clear();
    shapeDrifts.clear();
    held.clear();
    parts.clear();
    partIndex.clear();
    partKeys.clear();
    partUses.clear();
    if (store == nullptr || !keepsExact) return;
    const auto dim = static_cast<uint32_t>(system->clocks.size());
    ExtrapolationInfo seen;  // the constants of the model and of the condition
    system->accept(seen);
    if (job->expressionCount() > 0) job->expression(0)->accept(static_cast<ExpressionVisitor&>(seen));
    carryOverClockCopies(*system, seen);
    // A clock copied into one the query reads is read too.
    ExtrapolationInfo kept = info;
    carryOverClockCopies(*system, kept);
    // The local extrapolations keep a clock exact wherever a location's own
    // bounds do, and those carry exactness over copies more coarsely (a
    // clock read on an edge that writes an exact clock): such a clock is
    // never extrapolated and may grow round a loop that writes no watched
    // clock. Watching one that the extrapolation bounds anyway changes
    // nothing but where the search splits.
    for (const auto& process : system->processes) {
        for (const Location* l : process->locations) {
            if (l == nullptr || !l->localBounds) continue;
            for (const std::map<uint32_t, int32_t>* bounds : {&l->localBounds->lowerBounds, &l->localBounds->upperBounds}) {
                for (const auto& [c, b] : *bounds) {
                    if (b == ExtrapolationInfo::M && c < dim) kept.addUpperBound(c, b);
                }
            }
        }
    }
    constant.assign(dim, none);
    for (uint32_t c = 1; c < dim; ++c)
        constant[c] = std::max(boundOf(seen.lowerBounds, c), boundOf(seen.upperBounds, c));
    compared.assign(dim, false);
    for (const DifferenceConstraint& d : seen.differences) {
        if (d.i >= dim || d.j >= dim) continue;
        differences.push_back(d);
        compared[d.i] = compared[d.j] = true;
    }
    // A clock of a difference constraint is watched as well, exact or not:
    // the extrapolation may leave it tied to an exact clock, and then its
    // bounds grow with that clock's round after round.
    slot.assign(dim, -1);
    for (uint32_t c = 1; c < dim; ++c) {
        if (boundOf(kept.upperBounds, c) != ExtrapolationInfo::M && !compared[c]) continue;
        slot[c] = static_cast<int32_t>(exact.size());
        exact.push_back(c);
        largest.push_back(std::max(constant[c], -1));
    }
    // Bounds from above that other clocks pass on stay within their sums.
    const int32_t widest = std::max(0, *std::max_element(constant.begin(), constant.end()));
    for (const int32_t k : largest)
        outgrown.push_back(static_cast<int32_t>(std::min<int64_t>(int64_t{k} + 2 * int64_t{widest} + 2, dbm::dbm_INFINITY)));
    words = std::max<size_t>(1, (exact.size() + 63) / 64);
    for (std::vector<Word>* set : {&written, &regime, &bounded, &live, &drifting, &ran, &drifts, &scratch})
        set->assign(words, 0);
    along.assign(differences.size(), 0);
    stopped.assign((dim + 31) / 32, 0);
    active = !exact.empty();
}

void ClockGrowthFilter::writtenBy(const Successor& successor)
{
    std::fill(written.begin(), written.end(), 0);
    if (!successor.transition) return;
    for (Edge* const* e = successor.transition.data(); *e != nullptr; ++e) {
        auto [at, added] = writers.try_emplace(*e, writes.size());
        if (added) {
            writes.resize(writes.size() + words, 0);
            ReadWriteVisitor accesses(system);
            accesses.collectEdge(**e, true);
            for (size_t k = 0; k < exact.size(); ++k) {
                if (accesses.clockWrites.contains(system->getClock(exact[k])->getId())) insert(&writes[at->second], k);
            }
        }
        for (size_t w = 0; w < words; ++w) written[w] |= writes[at->second + w];
    }
}

bool ClockGrowthFilter::outgrew(const SymbolicState& state) const
{
    for (const dbm::dbm_t& zone : state.zone) {
        for (size_t k = 0; k < exact.size(); ++k) {
            const raw_bound_t top = zone(exact[k], 0);
            if (top != INF && dbm::dbm_bound_constant(top) > outgrown[k]) return true;
        }
    }
    return false;
}

void ClockGrowthFilter::regimeOf(const dbm::dbm_t& zone, Word* out) const
{
    std::fill(out, out + words, 0);
    for (size_t k = 0; k < exact.size(); ++k) {
        if (allAbove(zone, exact[k], largest[k])) insert(out, k);
    }
}

void ClockGrowthFilter::settle(const dbm::dbm_t& zone, uint8_t* out) const
{
    for (size_t d = 0; d < differences.size(); ++d) {
        const DifferenceConstraint& c = differences[d];
        // Outside: x_j - x_i bounded by the negation of the constraint.
        out[d] = static_cast<uint8_t>((zone(c.i, c.j) <= c.raw ? within : 0) | (zone(c.j, c.i) <= 1 - c.raw ? outside : 0));
    }
}

void ClockGrowthFilter::split(const dbm::dbm_t& zone)
{
    const size_t first = pieces.size();
    pieces.push_back(zone);
    for (size_t k = 0; k < exact.size(); ++k) {
        const uint32_t c = exact[k];
        const size_t end = pieces.size();
        const int32_t floor = largest[k] + 1;
        for (size_t i = first; i < end && floor > 0; ++i) {
            if (!crosses(pieces[i], c, floor)) continue;
            dbm::dbm_t upper = pieces[i];
            upper.constrain(0, c, dbm::dbm_bound_le(-floor));
            pieces[i].constrain(c, 0, dbm::dbm_bound_ls(floor));
            pieces.push_back(upper);
        }
    }
    // In a regime, a clock bound to one of its clocks is kept below its own
    // largest constant plus one, or at or above it, where its value is seen
    // by nothing: there it keeps that bound alone, as an extrapolation that
    // forgets such clocks would leave it. A clock of a difference constraint
    // is seen past its constant and keeps its bounds.
    const auto dim = static_cast<uint32_t>(zone.getDimension());
    for (size_t i = first; i < pieces.size(); ++i) {
        regimeOf(pieces[i], scratch.data());
        if (std::none_of(scratch.begin(), scratch.end(), [](Word w) { return w != 0; })) continue;
        for (uint32_t x = 1; x < dim; ++x) {
            const int32_t m = constant[x];
            if (m < 0 || slot[x] >= 0 || compared[x]) continue;
            const dbm::dbm_t& p = pieces[i];
            const raw_bound_t past = dbm::dbm_bound_le(-(m + 1));  // x >= m + 1
            const bool above = p(0, x) <= past;
            if (!above && !crosses(p, x, m + 1)) continue;
            bool bound = false;
            forEach(scratch.data(), words, [&](size_t k) {
                bound = bound || related(p, exact[k], x) || related(p, x, exact[k]);
            });
            if (!bound) continue;
            dbm::dbm_t upper = p;
            upper.constrain(0, x, past);
            upper.freeClock(x);
            upper.constrain(0, x, past);
            if (above) {
                pieces[i] = upper;
            } else {
                pieces[i].constrain(x, 0, dbm::dbm_bound_ls(m + 1));
                pieces.push_back(upper);
            }
        }
    }
}

int32_t ClockGrowthFilter::partOf(const SymbolicState& state, const Word* regime)
{
    key.clear();
    for (size_t w = 0; w < words; ++w) key.insert(key.end(), {static_cast<int32_t>(regime[w]), static_cast<int32_t>(regime[w] >> 32)});
    for (const Location* l : state.locations) key.push_back(l != nullptr ? static_cast<int32_t>(l->id) : -1);
    key.insert(key.end(), state.ints.begin(), state.ints.end());
    std::vector<int32_t>& candidates = partIndex[hashOf(key)];
    for (const int32_t p : candidates) {
        if (partKeys[static_cast<size_t>(p)] == key) return p;
    }
    const auto p = static_cast<int32_t>(partKeys.size());
    partKeys.push_back(key);
    partUses.push_back(0);
    candidates.push_back(p);
    return p;
}

int32_t ClockGrowthFilter::shapeOf(const SymbolicState& state, const Word* regime)
{
    const dbm::dbm_t& zone = state.zone.const_dbmt();
    const auto dim = static_cast<uint32_t>(zone.getDimension());
    // Per clock: the lower bound its column falls back to (regime clocks that
    // no difference constraint reads), and the maximum its bounds are taken
    // relative to (regime clocks with one).
    key.clear();
    for (size_t w = 0; w < words; ++w) key.insert(key.end(), {static_cast<int32_t>(regime[w]), static_cast<int32_t>(regime[w] >> 32)});
    for (const Location* l : state.locations) key.push_back(l != nullptr ? static_cast<int32_t>(l->id) : -1);
    key.insert(key.end(), state.ints.begin(), state.ints.end());
    std::vector<raw_bound_t>& floor = floors;
    std::vector<int32_t>& shift = shifts;
    floor.assign(dim, INF);
    shift.assign(dim, 0);
    const uint8_t* how = settled.data() + static_cast<size_t>(state.storeIndex) * differences.size();
    // 0: not a regime clock; 1: one; 2: one that keeps its lower bounds and
    // reaches down to its floor.
    std::vector<uint8_t>& kind = grounds;
    kind.assign(dim, 0);
    // Drifting clocks (see the header) leave their rows and columns out of
    // the shape; a loop closes over them only where the zones show it.
    std::fill(drifts.begin(), drifts.end(), 0);
    bool drifting = false;
    forEach(regime, words, [&](size_t k) {
        const uint32_t c = exact[k];
        if (compared[c] && zone(c, 0) == INF) {
            insert(drifts.data(), k);
            kind[c] = 3;
            drifting = true;
            return;
        }
        kind[c] = 1;
        if (relaxes(c, how)) {
            floor[c] = floorOf(largest[k]);
        } else if (zone(0, c) == floorOf(largest[k])) {
            kind[c] = 2;
        }
        if (zone(c, 0) != INF) shift[c] = 2 * dbm::dbm_bound_constant(zone(c, 0));
    });
    for (size_t w = 0; w < words; ++w) key.insert(key.end(), {static_cast<int32_t>(drifts[w]), static_cast<int32_t>(drifts[w] >> 32)});
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            raw_bound_t b = zone(i, j);
            if (kind[i] == 3 || kind[j] == 3) {
                b = 0;
            } else if (i != j) {
                // The lower bounds of a regime clock drop to its largest
                // constant. One that keeps them but reaches its floor keeps
                // those against clocks outside the regime as they are: a
                // piece that grows only upwards round a loop then holds the
                // earlier one shifted, as a loop needs (see the header).
                if (floor[j] != INF) {
                    b = i == 0 ? floor[j] : dbm::dbm_bound_add_inf(zone(i, 0), floor[j]);
                } else if (b != INF && !(kind[j] == 2 && kind[i] == 0)) {
                    b += shift[j];
                }
                if (b != INF) b -= shift[i];
            }
            key.push_back(b);
        }
    }
    key.insert(key.end(), how, how + differences.size());
    const uint64_t h = hashOf(key);
    std::vector<int32_t>& candidates = shapeIndex[h];
    for (const int32_t s : candidates) {
        if (shapeKeys[static_cast<size_t>(s)] == key) return s;
    }
    const auto s = static_cast<int32_t>(shapeKeys.size());
    shapeKeys.push_back(key);
    shapeUses.push_back(0);
    shapeDrifts.push_back(drifting);
    candidates.push_back(s);
    return s;
}

bool ClockGrowthFilter::relaxes(uint32_t clock, const uint8_t* how) const
{
    if (!compared[clock]) return true;
    for (const DifferenceConstraint& d : differences) {
        if ((d.i == clock || d.j == clock) && how[&d - differences.data()] == 0) return false;
    }
    return true;
}

void ClockGrowthFilter::remember(int32_t record, uint32_t depth)
{
    const auto at = static_cast<size_t>(record);
    const size_t nd = differences.size();
    if (depths.size() <= at) {
        regimes.resize((at + 1) * words, 0);
        entered.resize((at + 1) * words, 0);
        depths.resize(at + 1, 0);
        shapes.resize(at + 1, -1);
        parts.resize(at + 1, -1);
        held.resize(at + 1);
        maxima.resize((at + 1) * exact.size(), INF);
        settled.resize((at + 1) * nd, 0);
        undecided.resize(at + 1, 0);
    }
    undecided[at] = 0;
    std::fill_n(regimes.begin() + static_cast<ptrdiff_t>(at * words), words, 0);
    std::copy(written.begin(), written.end(), entered.begin() + static_cast<ptrdiff_t>(at * words));
    std::fill_n(settled.begin() + static_cast<ptrdiff_t>(at * nd), nd, 0);
    depths[at] = depth;
    shapes[at] = -1;
    parts[at] = -1;
    held[at] = dbm::dbm_t();
}

bool ClockGrowthFilter::differencesAllow(const Word* ran, const Word* moved) const
{
    for (size_t d = 0; d < differences.size(); ++d) {
        const DifferenceConstraint& c = differences[d];
        const int32_t i = slot[c.i], j = slot[c.j];
        const bool iRan = i >= 0 && test(ran, static_cast<size_t>(i));
        const bool jRan = j >= 0 && test(ran, static_cast<size_t>(j));
        const bool iUp = i >= 0 && test(moved, static_cast<size_t>(i));
        const bool jUp = j >= 0 && test(moved, static_cast<size_t>(j));
        if ((iRan && jRan) || (!iUp && !jUp)) continue;
        if (jUp && !iUp && along[d] == within) continue;
        if (iUp && !jUp && along[d] == outside) continue;
        return false;
    }
    return true;
}

bool ClockGrowthFilter::holdsShifted(const dbm::dbm_t& before, const dbm::dbm_t& now, size_t from, size_t at)
{
    // Per clock the amount it is shifted by: each clock of S by its own
    // growth, but those a difference constraint reads by one amount d, the
    // least growth among them (or among all of S), and the drifting ones by d.
    const size_t n = exact.size();
    const auto dim = static_cast<uint32_t>(now.getDimension());
    shifts.assign(dim, 0);
    int32_t d = -1, least = -1;
    forEach(live.data(), words, [&](size_t k) {
        const int32_t g = dbm::dbm_bound_constant(maxima[at * n + k]) - dbm::dbm_bound_constant(maxima[from * n + k]);
        shifts[exact[k]] = g;
        least = least < 0 ? g : std::min(least, g);
        if (compared[exact[k]]) d = d < 0 ? g : std::min(d, g);
    });
    if (d < 0) d = least;
    if (d < 1) return false;
    forEach(ran.data(), words, [&](size_t k) {
        if (compared[exact[k]]) shifts[exact[k]] = d;
    });
    // The others unbounded above at both ends of the loop advance with them.
    forEach(drifting.data(), words, [&](size_t k) {
        if (maxima[from * n + k] == INF) shifts[exact[k]] = d;
    });
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            const raw_bound_t b = before(i, j);
            if (i == j || b == INF) continue;
            if (b + 2 * (shifts[i] - shifts[j]) > now(i, j)) return false;
        }
    }
    return true;
}

int32_t ClockGrowthFilter::undecidedBy(size_t from, size_t at) const
{
    const size_t n = exact.size();
    for (size_t d = 0; d < differences.size(); ++d) {
        const DifferenceConstraint& c = differences[d];
        const int32_t i = slot[c.i], j = slot[c.j];
        if (i < 0 || j < 0) continue;
        const bool iRan = test(ran.data(), static_cast<size_t>(i)), jRan = test(ran.data(), static_cast<size_t>(j));
        if (iRan == jRan) continue;
        // The other clock grows with the loop although written on the way,
        // past every bound that constants could pass on to it.
        const auto other = static_cast<size_t>(iRan ? j : i);
        const raw_bound_t before = maxima[from * n + other], now = maxima[at * n + other];
        if (now == INF || before == INF) continue;
        const int32_t top = dbm::dbm_bound_constant(now);
        if (top > dbm::dbm_bound_constant(before) && top > outgrown[other]) return static_cast<int32_t>(d);
    }
    return -1;
}

std::string ClockGrowthFilter::undecidedText(int32_t d) const
{
    const DifferenceConstraint& c = differences[static_cast<size_t>(d)];
    const std::string& i = system->getClock(c.i)->getName();
    const std::string& j = system->getClock(c.j)->getName();
    const bool iRan = test(ran.data(), static_cast<size_t>(slot[c.i]));
    const std::string& growing = iRan ? i : j;
    const std::string& other = iRan ? j : i;
    std::ostringstream text;
    text << "The bound query cannot be decided: clock " << growing << " grows without limit round a loop beside "
         << "the difference constraint " << i << " - " << j << ((c.raw & 1) != 0 ? " <= " : " < ")
         << dbm::dbm_bound_constant(c.raw) << ", whose other clock " << other
         << " the loop writes and yet grows with it (a loop over a difference constraint between a growing clock "
         << "and one it does not shift).";
    return text.str();
}

void ClockGrowthFilter::release(SymbolicState& state, const Word* ran)
{
    // The clocks of a difference constraint move up together: the others
    // stand still in a delay.
    const auto dim = static_cast<uint32_t>(state.zone.getDimension());
    std::fill(stopped.begin(), stopped.end(), ~uint32_t{0});
    bool together = false;
    forEach(ran, words, [&](size_t k) {
        const uint32_t c = exact[k];
        if (compared[c]) {
            stopped[c / 32] &= ~(uint32_t{1} << (c % 32));
            together = true;
        } else {
            state.zone.freeUp(c);
        }
    });
    if (together && dim > 1) state.zone.upStopped(stopped.data());
}

void ClockGrowthFilter::follow(SymbolicState& state, int32_t record, int32_t parent)
{
    const size_t n = exact.size();
    const size_t nd = differences.size();
    const auto at = static_cast<size_t>(record);
    const dbm::dbm_t& zone = state.zone.const_dbmt();
    Word* mine = &regimes[at * words];
    regimeOf(zone, mine);
    std::fill(bounded.begin(), bounded.end(), 0);
    bool some = false;  // regime clocks with a maximum
    for (size_t k = 0; k < n; ++k) {
        maxima[at * n + k] = zone(exact[k], 0);
        if (test(mine, k) && zone(exact[k], 0) != INF) {
            insert(bounded.data(), k);
            some = true;
        }
    }
    settle(zone, settled.data() + at * nd);  // no constraints: an empty table
    if (!some) return;
    const int32_t shape = shapeOf(state, mine);
    shapes[at] = shape;
    const bool drifts = shapeDrifts[static_cast<size_t>(shape)];
    const int32_t part = partOf(state, mine);
    parts[at] = part;
    held[at] = zone;
    // A discrete part met for the first time in this regime closes no loop.
    shapeUses[static_cast<size_t>(shape)]++;
    if (partUses[static_cast<size_t>(part)]++ == 0) return;
    // live: the bounded clocks not written between the ancestor q and this
    // piece. One that is not in its regime at q was not in it before either.
    // drifting: the regime clocks unbounded above and not written between
    // q and this piece either; ran takes those a difference constraint reads.
    for (size_t w = 0; w < words; ++w) {
        live[w] = bounded[w] & ~written[w];
        drifting[w] = mine[w] & ~bounded[w] & ~written[w];
    }
    std::copy_n(settled.begin() + static_cast<ptrdiff_t>(at * nd), nd, along.begin());
    for (int32_t q = parent; q >= 0 && static_cast<size_t>(q) < depths.size(); q = store->predecessor(q)) {
        const auto from = static_cast<size_t>(q);
        some = false;
        for (size_t w = 0; w < words; ++w) {
            live[w] &= regimes[from * words + w];
            drifting[w] &= regimes[from * words + w];
            some = some || live[w] != 0;
        }
        if (!some) return;
        for (size_t d = 0; d < nd; ++d) along[d] &= settled[from * nd + d];
        const bool same = shapes[from] == shape;
        if (same || parts[from] == part) {
            // The clocks that ran all the way must each have grown by a whole
            // unit at least; those written on the way must not have shrunk.
            bool grew = true;
            forEach(bounded.data(), words, [&](size_t k) {
                const int32_t before = dbm::dbm_bound_constant(maxima[from * n + k]);
                const int32_t now = dbm::dbm_bound_constant(maxima[at * n + k]);
                grew = grew && (test(live.data(), k) ? now > before : now >= before);
            });
            // Ran: the clocks that grew, with the drifting ones unbounded
            // at q too. Moved: those and the regime clocks whose maximum
            // differs between the two; the others hold the same values in
            // both (lower bounds aside).
            std::copy(live.begin(), live.end(), ran.begin());
            forEach(drifting.data(), words, [&](size_t k) {
                if (compared[exact[k]] && maxima[from * n + k] == INF) insert(ran.data(), k);
            });
            std::copy(ran.begin(), ran.end(), scratch.begin());
            forEach(mine, words, [&](size_t k) {
                if (maxima[from * n + k] != maxima[at * n + k]) insert(scratch.data(), k);
            });
            // Otherwise the loop closes where the zone holds the earlier one
            // with the clocks that ran shifted, whatever the shapes (bounds
            // that widened round the loop beside the growth, such as lower
            // bounds that stay while the maxima grow, tell them apart). The
            // zones then show what the others hold; only the constraints
            // between a shifted clock and one left where it was must lie on
            // one side all the way.
            const bool byShape =
                same && differencesAllow(ran.data(), scratch.data()) && (!drifts || holdsShifted(held[from], zone, from, at));
            if (grew && (byShape || (differencesAllow(ran.data(), ran.data()) && holdsShifted(held[from], zone, from, at)))) {
                release(state, ran.data());
                forEach(live.data(), words, [&](size_t k) { maxima[at * n + k] = INF; });
                shapes[at] = -1;
                ++closed;
                return;
            }
            if (grew && same) {
                if (const int32_t d = undecidedBy(from, at); d >= 0) {
                    undecided[at] = std::max<uint8_t>(undecided[at], static_cast<uint8_t>(undecided[from] + 1));
                    if (undecided[at] >= undecidedRounds) throw QueryError(undecidedText(d));
                }
            }
        }
        for (size_t w = 0; w < words; ++w) {
            live[w] &= ~entered[from * words + w];
            drifting[w] &= ~entered[from * words + w];
        }
    }
}

bool ClockGrowthFilter::put(Successor* successor)
{
    if (!active || successor == nullptr || successor->state == nullptr || successor->state->storeIndex < 0 ||
        successor->state->zone.isEmpty())
        return sink->put(successor);
    SymbolicState* state = successor->state;
    const int32_t record = state->storeIndex;
    std::vector<dbm::dbm_t> made;
    try {
        const int32_t parent = store->predecessor(record);
        writtenBy(*successor);
        const auto up = static_cast<size_t>(parent);
        const uint32_t depth = parent >= 0 && up < depths.size() ? depths[up] + 1 : 0;
        remember(record, depth);
        // A loop that makes a clock grow shows on long branches only: short
        // ones go on as they came, as if the stage were not there.
        if (depth < watchedDepth && !outgrew(*state)) {
            state = nullptr;  // the next sink's from here on
            return sink->put(successor);
        }
        pieces.clear();
        for (const dbm::dbm_t& zone : state->zone) split(zone);
        if (pieces.size() == 1 && state->zone.size() == 1) {
            // The one piece may still have let a clock go past its constant.
            if (pieces[0] != *state->zone.begin()) state->zone = dbm::fed_t(pieces[0]);
            follow(*state, record, parent);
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
                s->zone = dbm::fed_t(made[i]);
                s->storeIndex = last ? record : static_cast<int32_t>(store->push(step, parent));
                if (!last) remember(s->storeIndex, depth);
                follow(*s, s->storeIndex, parent);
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
