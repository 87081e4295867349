/*
 * Sorts the elements of each scalarset by what the state holds for them and rewrites the state in
 * that order. start builds one identity permutation per record, so it must follow setProperty and
 * precede put. put splits a state with several zones into one state per zone and has canonicalise
 * treat each alone. There greater ranks two elements by locations, then variables, then clocks,
 * while only the permutation moves; afterwards exchange applies the permutation to the state as a
 * series of swaps, which brings the permutation back to the identity.
 */
#include "pipeline/symmetry_filter.h"

#include <iostream>
#include <utility>

#include "pipeline/property_keys.h"
#include "runtime/errors.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/variable.h"

namespace pipeline {

namespace {

// Local indices are comparable between processes where Location pointers are not, as each process
// has its own location list.
int32_t localIndex(const SymbolicState* s, int32_t process)
{
    return s->getLocation(static_cast<size_t>(process))->getLocalIndex();
}

int32_t valueOf(EvaluationContext& c, const std::shared_ptr<Variable>& v) { return v->getValue(c, 0, nullptr); }

}  // namespace

void SymmetryFilter::setProperty(const pipeline::Property& property)
{
    // New records need a new start, which sizes the permutations from them.
    if (const ScalarsetInfo* given = property.as(keys::SCALARSET_INFO)) {
        const ScalarsetInfo& info = *given;
        records.assign(info.getScalarsets().begin(), info.getScalarsets().end());
    } else if (auto* v = property.as(keys::SYSTEM)) {
        system = *v;
    }
}

void SymmetryFilter::start()
{
    // Only exchange uses the system, to look up locations, so without records it may be null.
    if (system == nullptr && !records.empty()) throw Bug("Symmetry filter without a system");
    permutations.clear();
    permutations.reserve(records.size());
    for (const Record& r : records) {
        // canonicalise indexes the record's elements with these values, so a record needs at least
        // size elements.
        std::vector<uint64_t> p(r.size);
        for (uint64_t i = 0; i < r.size; ++i) p[i] = i;
        permutations.push_back(std::move(p));
    }
}

// Answers 1 when e comes before f, -1 when it comes after and 0 on a tie. Data variables and
// element variables are merged by id, which relies on both lists ascending by id, and the first
// difference decides.
int SymmetryFilter::compareVariables(EvaluationContext& c, const Record& r, const Element& e, const Element& f) const
{
    const auto& data = r.data;
    size_t i = 0, j = 0;
    const size_t pairs = std::min(e.variables.size(), f.variables.size());
    // A data variable that holds one of the two indices puts that element first.
    auto held = [&](const std::shared_ptr<Variable>& d) {
        const int32_t x = valueOf(c, d);
        if (x == static_cast<int32_t>(e.index)) return 1;
        if (x == static_cast<int32_t>(f.index)) return -1;
        return 0;
    };
    auto cells = [&](size_t k) {
        const int32_t a = valueOf(c, e.variables[k]), b = valueOf(c, f.variables[k]);
        return a < b ? 1 : a > b ? -1 : 0;
    };
    while (i < data.size() && j < pairs) {
        const int32_t d = data[i]->getId(), v = e.variables[j]->getId();
        if (d < v) {
            if (int r1 = held(data[i])) return r1;
            ++i;
        } else if (d > v) {
            if (int r2 = cells(j)) return r2;
            ++j;
        } else {
            // The variable is both an element's cell and of data kind, so its value is itself an
            // index that exchange would rename. f's value is therefore renamed before the
            // comparison: with e = 0 and f = 2, cells holding 1 and 0 compare as 1 and 2, and e
            // comes first.
            const int32_t a = valueOf(c, e.variables[j]);
            int32_t b = valueOf(c, f.variables[j]);
            if (b == static_cast<int32_t>(e.index)) {
                b = static_cast<int32_t>(f.index);
            } else if (b == static_cast<int32_t>(f.index)) {
                b = static_cast<int32_t>(e.index);
            }
            if (b > a) return 1;
            if (b < a) return -1;
            ++i;
            ++j;
        }
    }
    // At most one of the two lists has entries left here.
    for (; j < pairs; ++j)
        if (int r2 = cells(j)) return r2;
    for (; i < data.size(); ++i)
        if (int r1 = held(data[i])) return r1;
    return 0;
}

// Same answers as compareVariables. The first clock pair that the zone orders decides; a pair
// whose order varies within the zone, or that is equal throughout, is passed over.
int SymmetryFilter::compareClocks(const SymbolicState* s, const Element& e, const Element& f)
{
    const dbm::dbm_t& z = s->zone.const_dbmt();
    const size_t n = std::min(e.clocks.size(), f.clocks.size());
    for (size_t k = 0; k < n; ++k) {
        const auto x = static_cast<dbm::cindex_t>(e.clocks[k]), y = static_cast<dbm::cindex_t>(f.clocks[k]);
        // A raw bound is twice the bound, plus one when it is not strict: 1 means x - y <= 0, 0
        // means x - y < 0, and -6 means x - y < -3.
        const dbm::raw_bound_t u = z(x, y), w = z(y, x);
        if ((u >> 1) < 0 || u == 0) return 1;  // x always below y
        if (u == 1) {                          // x <= y
            if (w == 1) continue;              // equal throughout
            return 1;
        }
        if (w <= 1) return -1;  // y <= x
    }
    return 0;
}

// True only when e must come after f. Ties answer false, so equal elements are not swapped and a
// pass over sorted elements ends the sort.
bool SymmetryFilter::greater(SymbolicState* s, EvaluationContext& c, const Record& r, const Element& e,
                             const Element& f) const
{
    const size_t n = std::min(e.locations.size(), f.locations.size());
    for (size_t k = 0; k < n; ++k) {
        const int32_t a = localIndex(s, e.locations[k]), b = localIndex(s, f.locations[k]);
        if (a != b) return a > b;
    }
    switch (compareVariables(c, r, e, f)) {
    case -1: return true;
    case 1: return false;
    default: break;
    }
    // An empty zone orders no clocks, so the discrete part alone has decided.
    return s->zone.isEmpty() ? false : compareClocks(s, e, f) == -1;
}

// Applies the swap of two scalarset values to the whole state. Data variables have the values
// renamed, while locations, cells and clocks trade places pairwise; a variable in both lists is
// first renamed, then moved, which is the result compareVariables anticipates.
void SymmetryFilter::exchange(SymbolicState* s, EvaluationContext& c, const Record& r, const Element& e,
                              const Element& f)
{
    const auto a = static_cast<int32_t>(e.index), b = static_cast<int32_t>(f.index);
    for (const auto& d : r.data) {
        const int32_t x = valueOf(c, d);
        if (x == a) {
            d->setValue(c, 0, b, nullptr);
        } else if (x == b) {
            d->setValue(c, 0, a, nullptr);
        }
    }
    const size_t locations = std::min(e.locations.size(), f.locations.size());
    for (size_t k = 0; k < locations; ++k) {
        const int32_t p = e.locations[k], q = f.locations[k];
        // Both indices are read before either location is set. Each process then gets the entry at
        // the other's index from its own location list.
        const int32_t lp = localIndex(s, p), lq = localIndex(s, q);
        s->setLocation(static_cast<size_t>(p), system->processes[static_cast<size_t>(p)]->locations[static_cast<size_t>(lq)]);
        s->setLocation(static_cast<size_t>(q), system->processes[static_cast<size_t>(q)]->locations[static_cast<size_t>(lp)]);
    }
    const size_t variables = std::min(e.variables.size(), f.variables.size());
    for (size_t k = 0; k < variables; ++k) {
        const int32_t x = valueOf(c, e.variables[k]), y = valueOf(c, f.variables[k]);
        e.variables[k]->setValue(c, 0, y, nullptr);
        f.variables[k]->setValue(c, 0, x, nullptr);
    }
    const size_t clocks = std::min(e.clocks.size(), f.clocks.size());
    for (size_t k = 0; k < clocks; ++k)
        s->zone.swapClocks(static_cast<dbm::cindex_t>(e.clocks[k]), static_cast<dbm::cindex_t>(f.clocks[k]));
}

// P[i] names the element that belongs at place i. The state stays untouched during the sort, so
// the comparisons all see the same values.
void SymmetryFilter::canonicalise(SymbolicState* s)
{
    if (permutations.size() != records.size()) throw Bug("Symmetry filter used before start");
    SymbolicEvalContext c(s);
    for (size_t r = 0; r < records.size(); ++r) {
        const Record& rec = records[r];
        std::vector<uint64_t>& P = permutations[r];
        const auto& el = rec.elements;
        // Cocktail shaker sort: stops at the first forward pass without exchanges.
        size_t j = 1, k = P.size();
        while (k > j) {
            bool exchanged = false;
            for (size_t l = j; l < k; ++l) {
                if (greater(s, c, rec, el[P[l - 1]], el[P[l]])) {
                    std::swap(P[l - 1], P[l]);
                    exchanged = true;
                }
            }
            --k;
            if (!exchanged) break;
            // The signed counter lets the loop end below index 0, and skips it when k has dropped
            // to 1.
            for (auto m = static_cast<int64_t>(k) - 2; m >= static_cast<int64_t>(j) - 1; --m) {
                const auto u = static_cast<size_t>(m);
                if (greater(s, c, rec, el[P[u]], el[P[u + 1]])) std::swap(P[u], P[u + 1]);
            }
            ++j;
        }
        for (size_t i = 0; i < P.size(); ++i) {
            const uint64_t a = P[i];
            if (a == i) continue;
            // Brings element a's content to place i; what lay at i is now at a, so the entry that
            // named i must name a. For P = {2,0,1} the first swap gives {0,2,1}, the second the
            // identity.
            exchange(s, c, rec, el[a], el[i]);
            size_t q = i + 1;
            while (P[q] != i) ++q;
            P[q] = a;
            P[i] = i;
        }
    }
}

// Takes over the incoming state: it is recycled if anything throws before it is handed on.
bool SymmetryFilter::put(Successor* successor)
{
    if (successor == nullptr) return sink != nullptr && sink->put(successor);
    SymbolicState* s = successor->state;
    bool any = false;
    try {
        // Clock relations differ between zones, so each zone may need its own permutation.
        if (s->zone.size() > 1) {
            auto it = s->zone.begin();
            const dbm::dbm_t first = *it;
            for (++it; it != s->zone.end(); ++it) {
                SymbolicState* copy = s->copy();
                try {
                    copy->zone = *it;
                    canonicalise(copy);
                } catch (...) {
                    SymbolicState::recycle(copy);
                    throw;
                }
                // From here the copy belongs to the sink, hence its recycling covers only the
                // steps above.
                Successor extra{copy, successor->transition, nullptr};
                any |= sink->put(&extra);
            }
            // Only now may the state change: the copies were taken from it and the loop walked its
            // zones.
            s->zone = first;
        }
        canonicalise(s);
    } catch (...) {
        SymbolicState::recycle(s);
        throw;
    }
    // Outside the try block, as the sink owns the state from this call on.
    any |= sink->put(successor);
    return any;
}

void SymmetryFilter::print() const
{
    auto list = [](const auto& items, auto&& one) {
        std::string out = "{";
        for (size_t i = 0; i < items.size(); ++i) {
            if (i) out += ',';
            out += one(items[i]);
        }
        return out + "}";
    };
    auto number = [](int32_t v) { return std::to_string(v); };
    auto name = [](const std::shared_ptr<Variable>& v) { return v->getName(); };
    std::cerr << "*** Compiled Scalarset Info ***\n"
              << "Number of scalarsets = " << records.size() << "\n";
    for (size_t r = 0; r < records.size(); ++r) {
        const Record& rec = records[r];
        std::cerr << r << ":\tsize =     " << rec.size << "\n"
                  << "  \ttype =     " << rec.type.str() << "\n"
                  << "  \tdata =     " << list(rec.data, name) << "\n"
                  << "  \telement data:\n";
        for (const Element& e : rec.elements) {
            std::cerr << "  \t\t" << e.index << ":" << "  \tlocations: " << list(e.locations, number) << "\n"
                      << "  \t\t\tvariables: " << list(e.variables, name) << "\n"
                      << "  \t\t\tclocks:    " << list(e.clocks, number) << "\n";
        }
    }
}

SymmetryFilter* makeSymmetryFilter() { return new SymmetryFilter; }

}  // namespace pipeline
