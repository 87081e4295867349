#include "runtime/extrapolation.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <vector>

#include "runtime/access_analysis.h"
#include "runtime/clock_expressions.h"
#include "runtime/edge.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "zones/dbm_print.h"

namespace {

bool raise(std::map<uint32_t, int32_t>& bounds, uint32_t clock, int32_t bound)
{
    auto it = bounds.find(clock);
    if (it != bounds.end()) {
        if (bound <= it->second) return false;
        it->second = bound;
        return true;
    }
    if (bound <= -ExtrapolationInfo::M) return false;
    bounds.emplace(clock, bound);
    return true;
}

template <typename F>
void forEachValue(const IntervalSet& set, F f)
{
    for (const Interval& i : set) {
        for (int64_t v = i.lo; v <= i.hi; ++v) f(static_cast<uint32_t>(v));
    }
}

}  // namespace

ExtrapolationInfo::ExtrapolationInfo()
{
    lowerBounds.emplace(0u, 0);
    upperBounds.emplace(0u, 0);
}

ExtrapolationInfo::ExtrapolationInfo(const ExtrapolationInfo& other, const IntervalSet& from, const IntervalSet& to)
    : ExtrapolationInfo()
{
    if (to.empty()) return;
    for (const auto& [k, v] : other.lowerBounds) {
        if (from.contains(static_cast<int32_t>(k))) forEachValue(to, [&](uint32_t t) { addLowerBound(t, v); });
    }
    for (const auto& [k, v] : other.upperBounds) {
        if (from.contains(static_cast<int32_t>(k))) forEachValue(to, [&](uint32_t t) { addUpperBound(t, v); });
    }
    for (const DifferenceConstraint& c : other.differences) {
        const bool iIn = from.contains(static_cast<int32_t>(c.i));
        const bool jIn = from.contains(static_cast<int32_t>(c.j));
        if (iIn && jIn) {
            forEachValue(to, [&](uint32_t t1) {
                forEachValue(to, [&](uint32_t t2) {
                    if (t1 != t2) differences.insert({t1, t2, c.raw});
                });
            });
        } else if (jIn) {
            forEachValue(to, [&](uint32_t t) {
                if (t != c.i) differences.insert({c.i, t, c.raw});
            });
        } else if (iIn) {
            forEachValue(to, [&](uint32_t t) {
                if (t != c.j) differences.insert({t, c.j, c.raw});
            });
        }
    }
}

bool ExtrapolationInfo::addLowerBound(uint32_t clock, int32_t bound) { return raise(lowerBounds, clock, bound); }
bool ExtrapolationInfo::addUpperBound(uint32_t clock, int32_t bound) { return raise(upperBounds, clock, bound); }

void ExtrapolationInfo::addBounds(uint32_t clock, int32_t bound)
{
    addLowerBound(clock, bound);
    addUpperBound(clock, bound);
}

bool ExtrapolationInfo::mergeExcept(const ExtrapolationInfo& other, const IntervalSet& excluded)
{
    bool changed = false;
    for (const auto& [k, v] : other.lowerBounds) {
        if (!excluded.contains(static_cast<int32_t>(k))) changed = addLowerBound(k, v) || changed;
    }
    for (const auto& [k, v] : other.upperBounds) {
        if (!excluded.contains(static_cast<int32_t>(k))) changed = addUpperBound(k, v) || changed;
    }
    if (&other != this &&
        !std::includes(differences.begin(), differences.end(), other.differences.begin(), other.differences.end())) {
        differences.insert(other.differences.begin(), other.differences.end());
        changed = true;
    }
    return changed;
}

void ExtrapolationInfo::visitLocation(Location& location)
{
    if (location.invariant) location.invariant->accept(static_cast<ExpressionVisitor&>(*this));
}

void ExtrapolationInfo::visitEdge(Edge& edge)
{
    if (edge.clockGuard) edge.clockGuard->accept(static_cast<ExpressionVisitor&>(*this));
    if (edge.updateExpression) edge.updateExpression->accept(static_cast<ExpressionVisitor&>(*this));
}

void ExtrapolationInfo::visitSimpleConstraintExpr(SimpleConstraintExpr& e)
{
    const uint32_t i = e.getI();
    const uint32_t j = e.getJ();
    const int32_t raw = e.getRaw();
    const int32_t c = raw >> 1;
    if (i == 0) {
        if (raw <= 0) addLowerBound(j, -c);
    } else if (j == 0) {
        if (c >= 0) addUpperBound(i, c);
    } else if (i != j) {
        if (c > 0) {
            addBounds(i, c);
        } else if (c < 0) {
            addBounds(j, -c);
        } else {
            addBounds(i, 0);
            addBounds(j, 0);
        }
        differences.insert({i, j, raw});
    }
}

void ExtrapolationInfo::visitClockExpr(ClockExpr& e)
{
    for (const ClockExprRecord& r : e.getRecords()) {
        const int32_t lo = r.boundLo;
        const int32_t hi = r.boundHi;
        const int32_t max = std::max(lo, hi);
        const int32_t min = std::min(lo, hi);
        if (r.iValues.empty()) {
            if (min < 0 || r.strict) forEachValue(r.jValues, [&](uint32_t j) { addLowerBound(j, -min); });
        } else if (r.jValues.empty()) {
            forEachValue(r.iValues, [&](uint32_t i) { addUpperBound(i, max); });
        } else {
            if (max >= 0) {
                forEachValue(r.iValues, [&](uint32_t i) { addBounds(i, max); });
                forEachValue(r.iValues, [&](uint32_t i) {
                    forEachValue(r.jValues, [&](uint32_t j) {
                        if (i == j) return;
                        for (int64_t k = lo; k <= hi; ++k) {
                            differences.insert({i, j, static_cast<int32_t>(2 * k + (r.strict ? 0 : 1))});
                        }
                    });
                });
            }
            if (min <= 0) {
                if (min < 0 || r.strict) forEachValue(r.jValues, [&](uint32_t j) { addBounds(j, -min); });
                forEachValue(r.iValues, [&](uint32_t i) {
                    forEachValue(r.jValues, [&](uint32_t j) {
                        if (i == j) return;
                        for (int64_t k = lo; k <= hi; ++k) {
                            differences.insert({j, i, static_cast<int32_t>(-2 * k + (r.strict ? 1 : 0))});
                        }
                    });
                });
            }
        }
    }
}

void ExtrapolationInfo::neverExtrapolate(const IntervalSet& clocks)
{
    forEachValue(clocks, [&](uint32_t k) {
        lowerBounds[k] = M;
        upperBounds[k] = M;
    });
}

void ExtrapolationInfo::visitClockSupExpr(ClockSupExpr& e) { neverExtrapolate(e.getClockValues()); }
void ExtrapolationInfo::visitClockInfExpr(ClockInfExpr& e) { neverExtrapolate(e.getClockValues()); }
void ExtrapolationInfo::visitClockBoundsExpr(ClockBoundsExpr& e) { neverExtrapolate(e.getClockValues()); }

std::ostream& operator<<(std::ostream& out, const ExtrapolationInfo& info)
{
    out << "Maximum lower bounds: ";
    for (const auto& [k, v] : info.lowerBounds) out << "(" << k << "," << v << ") ";
    out << "\nMaximum upper bounds: ";
    for (const auto& [k, v] : info.upperBounds) out << "(" << k << "," << v << ") ";
    out << "\nDifference constraints: ";
    for (const DifferenceConstraint& c : info.differences) {
        dbm_print_constraint(out, dbm::clock_constraint_t{c.i, c.j, c.raw});
        out << " ";
    }
    return out << "\n";
}

// ------------------------------------------------------------- local bounds

namespace {

/// The edge may receive on a broadcast channel.
bool receivesBroadcast(const System& sys, const Edge& edge)
{
    const auto channels = static_cast<int64_t>(sys.channelCount());
    for (const Interval& i : edge.channelIds) {
        for (int64_t v = std::max<int64_t>(i.lo, -channels); v <= std::min<int64_t>(i.hi, -1); ++v) {
            if (sys.channel(static_cast<int32_t>(-v)).broadcast) return true;
        }
    }
    return false;
}

/// Every constant of a broadcast receiver's clock guard becomes both a lower
/// and an upper bound of its clock at the receiver's source location.
///
/// Why: lower/upper-bound abstraction rests on a simulation. A valuation v'
/// simulates v when, clock by clock, v'(x) = v(x), or L(x) < v'(x) < v(x), or
/// U(x) < v(x) < v'(x); then v' satisfies every guard and invariant that v
/// satisfies. That is not enough for a broadcast: a receiver whose guard
/// holds must take part, so if v' satisfied a receiver guard that v does not,
/// v' would drag that receiver along where v leaves it behind, and could not
/// follow v. It is enough that a receiver guard holds at v' exactly when it
/// holds at v. For an atomic constraint x ~ c (~ any of <, <=, ==, >=, >) with
/// c <= L(x) and c <= U(x), the three cases give: equal values agree; in
/// L(x) < v'(x) < v(x) and in U(x) < v(x) < v'(x) both values lie above c,
/// so both satisfy x > c and x >= c and neither satisfies x < c, x <= c or
/// x == c. Truth of every atomic constraint, hence of the whole guard, is
/// kept both ways. The bound is added to the source location's own bounds,
/// so the usual backward propagation carries it to every location from which
/// the edge is reached without resetting the clock, which is what keeps the
/// simulation across delays and other edges. Other clocks and constants keep
/// separate lower and upper bounds; maximal bounds (the larger of the two
/// everywhere) remain finer than the result, so it is a coarser abstraction
/// that is still exact for reachability.
void foldReceiverGuard(const System& sys, const Edge& edge, ExtrapolationInfo& info)
{
    if (!edge.clockGuard || !receivesBroadcast(sys, edge)) return;
    ExtrapolationInfo guard;
    edge.clockGuard->accept(static_cast<ExpressionVisitor&>(guard));
    auto both = [&](const std::map<uint32_t, int32_t>& bounds) {
        for (const auto& [clock, bound] : bounds) {
            info.addLowerBound(clock, bound);
            info.addUpperBound(clock, bound);
        }
    };
    both(guard.lowerBounds);
    both(guard.upperBounds);
}

}  // namespace

void carryOverClockCopies(System& sys, ExtrapolationInfo& info)
{
    if (!sys.hasClockCopies) return;
    struct Copy {
        IntervalSet written;
        IntervalSet read;
    };
    std::vector<Copy> copies;
    ReadWriteVisitor visitor(&sys);
    for (const auto& process : sys.processes) {
        for (const auto& edge : process->edges) {
            if (!edge->updateExpression) continue;
            IntervalSet read = sys.intersectIntervals(visitor.clockReadsOf(*edge->updateExpression));
            if (read.empty()) continue;
            copies.push_back({sys.intersectIntervals(visitor.clockWrites), std::move(read)});
        }
    }
    for (bool changed = !copies.empty(); changed;) {
        changed = false;
        for (const Copy& c : copies) changed = info.merge(ExtrapolationInfo(info, c.written, c.read)) || changed;
    }
}

void keepPartnersExact(System& sys, ExtrapolationInfo& info)
{
    ExtrapolationInfo whole;
    sys.accept(whole);
    // Who passes exactness on to whom: both ways along a difference
    // constraint, from a copy's target to its source.
    std::vector<std::pair<IntervalSet, IntervalSet>> links;
    for (const DifferenceConstraint& d : whole.differences) {
        links.push_back({IntervalSet(), IntervalSet()});
        links.back().first.insert(static_cast<int32_t>(d.i));
        links.back().second.insert(static_cast<int32_t>(d.j));
        links.push_back({links.back().second, links.back().first});
    }
    if (sys.hasClockCopies) {
        ReadWriteVisitor visitor(&sys);
        for (const auto& process : sys.processes) {
            for (const auto& edge : process->edges) {
                if (!edge->updateExpression) continue;
                IntervalSet read = sys.intersectIntervals(visitor.clockReadsOf(*edge->updateExpression));
                if (!read.empty()) links.push_back({sys.intersectIntervals(visitor.clockWrites), std::move(read)});
            }
        }
    }
    auto exact = [&](uint32_t c) {
        const auto it = info.upperBounds.find(c);
        return it != info.upperBounds.end() && it->second == ExtrapolationInfo::M;
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& [from, to] : links) {
            bool source = false;
            forEachValue(from, [&](uint32_t c) { source = source || exact(c); });
            if (!source) continue;
            forEachValue(to, [&](uint32_t c) {
                if (c == 0 || exact(c)) return;
                info.addLowerBound(c, ExtrapolationInfo::M);
                info.addUpperBound(c, ExtrapolationInfo::M);
                changed = true;
            });
        }
    }
}

void Process::computeLocalBounds(System& sys, const ExtrapolationInfo& global)
{
    for (Location* l : locations) {
        if (l == nullptr) continue;
        auto info = std::make_shared<ExtrapolationInfo>();
        info->merge(global);
        l->accept(*info);
        const auto index = static_cast<size_t>(l->localIndex);
        if (index < outgoing.size()) {
            for (const auto& e : outgoing[index]) {
                e->accept(*info);
                foldReceiverGuard(sys, *e, *info);
            }
        }
        l->localBounds = std::move(info);
    }

    std::vector<IntervalSet> readClocks(edges.size());
    std::vector<IntervalSet> writtenClocks(edges.size());
    ReadWriteVisitor visitor(&sys);
    for (size_t k = 0; k < edges.size(); ++k) {
        visitor.collectEdge(*edges[k], true);
        readClocks[k] = sys.intersectIntervals(visitor.clockReads);
        writtenClocks[k] = sys.intersectIntervals(visitor.clockWrites);
    }

    std::vector<bool> dirty(locations.size(), true);
    std::vector<bool> next(locations.size(), false);
    for (;;) {
        bool unchanged = true;
        for (size_t k = 0; k < edges.size(); ++k) {
            Location* u = edges[k]->source;
            Location* t = edges[k]->target;
            const auto ui = static_cast<size_t>(u->localIndex);
            const auto ti = static_cast<size_t>(t->localIndex);
            if (!dirty[ti] && !next[ti]) continue;
            if (!u->localBounds || !t->localBounds) continue;
            if (u->localBounds->mergeExcept(*t->localBounds, writtenClocks[k])) {
                next[ui] = true;
                unchanged = false;
            }
            if (sys.hasClockCopies && !readClocks[k].empty()) {
                const ExtrapolationInfo copied(*t->localBounds, writtenClocks[k], readClocks[k]);
                if (u->localBounds->merge(copied)) {
                    next[ui] = true;
                    unchanged = false;
                }
            }
        }
        if (unchanged) break;
        dirty = next;
        std::fill(next.begin(), next.end(), false);
    }
}
