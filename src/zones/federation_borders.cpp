// Federations: lower and upper borders, the past of the lower border, and the
// split extrapolation.

#include "zones/federation.h"
#include "zones/small_buffer.h"

namespace dbm {

namespace {

/// The facet of d at the weak lower (or upper) bound of clock i: the points of
/// d with x_i at that bound. Empty when the bound is strict or infinite.
dbm_t facet(const dbm_t& d, cindex_t i, bool lower)
{
    const raw_bound_t b = lower ? d(0, i) : d(i, 0);
    if (dbm_bound_is_strict(b)) return dbm_t(d.getDimension());
    dbm_t f = d;
    if (lower) {
        f.constrain(i, 0, 2 - b);  // x_i <= L
    } else {
        f.constrain(0, i, 2 - b);  // x_i >= U
    }
    return f;
}

/// Appends the non-empty facets of every DBM (per DBM in decreasing clock
/// order), merging each DBM's facets into what came before; then removes the
/// points that another DBM continues beyond its own bound.
fed_t border(const fed_t& fed, bool lower)
{
    const cindex_t dim = fed.getDimension();
    fed_t result(dim);
    for (const dbm_t& d : fed) {
        fed_t facets(dim);
        for (cindex_t i = 1; i < dim; ++i) {
            const dbm_t f = facet(d, i, lower);
            if (!f.isEmpty()) facets.pushNode(fdbm_t::create(f, nullptr));
        }
        result.appendMerge(facets);
    }
    if (fed.size() > 1) {
        for (const dbm_t& s : fed) {
            if (result.isEmpty()) break;
            dbm_t open = s;
            if (lower ? open.makeLowerStrict() : open.makeUpperStrict()) result -= open;
        }
    }
    return result;
}

}  // namespace

fed_t fed_t::lowerBorder() const
{
    if (ifed->size == 0 || ifed->dim <= 1) return *this;
    return border(*this, true);
}

fed_t fed_t::upperBorder() const
{
    if (ifed->size == 0) return *this;
    if (ifed->dim <= 1) return fed_t(ifed->dim);
    return border(*this, false);
}

fed_t fed_t::pastOfLowerBorder() const
{
    const cindex_t dim = ifed->dim;
    if (ifed->size == 0) return *this;
    if (dim <= 1) return fed_t(dim);
    fed_t result(dim);
    for (const dbm_t& d : *this) {
        fed_t pasts(dim);
        for (cindex_t i = 1; i < dim; ++i) {
            if (dbm_bound_is_strict(d(0, i))) return fed_t(dim);
            dbm_t f = facet(d, i, true);
            if (f.isEmpty()) continue;
            f.down();
            pasts.pushNode(fdbm_t::create(f, nullptr));
        }
        result.appendMerge(pasts);
    }
    return result;
}

void fed_t::splitExtrapolate(const clock_constraint_t* first, const clock_constraint_t* last, const int32_t max[])
{
    setMutable();
    const cindex_t dim = ifed->dim;

    // Split every DBM that straddles a constraint: the part on the negated
    // side stays in place, the part inside follows it.
    for (const clock_constraint_t* c = first; c != last; ++c) {
        for (fdbm_t* node = ifed->head; node != nullptr;) {
            const raw_bound_t* D = node->dbm();
            if (c->bound >= D[c->i * dim + c->j] || dbm_bound_negate(c->bound) >= D[c->j * dim + c->i]) {
                node = node->next;
                continue;
            }
            fdbm_t* inside = fdbm_t::create(node->dbm, node->next);
            node->next = inside;
            ++ifed->size;
            inside->dbm.constrain(c->i, c->j, c->bound);
            node->dbm.constrain(c->j, c->i, dbm_bound_negate(c->bound));
            node = inside->next;
        }
    }

    // Extrapolate each DBM and put it back on the sides it lay on.
    const size_t n = static_cast<size_t>(last - first);
    base::SmallBuffer<clock_constraint_t, 16> sides(n);
    for (iterator it(ifed, &ifed->head); !it.atEnd();) {
        for (size_t k = 0; k < n; ++k) sides[n - 1 - k] = satisfiedSide(*it, first[k]);
        dbm_extrapolate_max(it->getCopy(), dim, max);
        bool kept = true;
        for (size_t k = 0; k < n && kept; ++k) kept = it->constrain(sides[k].i, sides[k].j, sides[k].bound);
        if (kept) {
            ++it;
        } else {
            it.remove();  // cannot happen: extrapolation only widens
        }
    }
    ifed_t::mergeReduce(ifed, dim);
}

}  // namespace dbm
