/*
 * Reads difference constraints out of zone matrices in two ways. The iterator steps a flat index
 * over one matrix and, in minimal mode, uses a copied bitmap to pass over redundant entries.
 * fedToConstraintExpr builds its own bitmap for each DBM, filters it against R, and joins the
 * surviving constraints into an expression and, on request, a matching text.
 */
#include "runtime/minimal_constraints.h"

#include <cstdio>
#include <stdexcept>

#include "runtime/clock_expressions.h"
#include "runtime/errors.h"
#include "zones/small_buffer.h"

#include "zones/mingraph.h"

// total is computed from the member dim, so dim has to stay declared before it; the product is
// widened first so that it cannot overflow 32 bits.
MinimalConstraintIterator::MinimalConstraintIterator(const dbm::dbm_t* zone, bool minimal)
    : zone(zone), minimal(minimal), dim(zone->getDimension()), total(size_t{dim} * dim)
{
    // An empty DBM has no matrix to read from.
    if (zone->isEmpty()) throw Bug("MinimalConstraintIterator needs a non-empty DBM");
    if (minimal) {
        size_t count = 0;
        const uint32_t* graph = zone->getMinGraph(count);
        bits.assign(graph, graph + dbm::dbm_min_graph_words(dim));
    }
}

size_t MinimalConstraintIterator::skipClear(size_t k) const
{
    // Without minimal the bitmap is empty and must not be read.
    if (!minimal) return k;
    while (k < total && !bitSet(k)) ++k;
    return k;
}

MinimalConstraintIterator::Position MinimalConstraintIterator::begin() const
{
    return Position(this, skipClear(0));
}

MinimalConstraintIterator::Position& MinimalConstraintIterator::next(Position& pos) const
{
    // Pre: pos is not the end. In the full walk, stepping from the end would pass total and never
    // compare equal to end() again.
    pos.k = skipClear(pos.k + 1);
    return pos;
}

MinimalConstraintIterator::Constraint MinimalConstraintIterator::current(const Position& pos) const
{
    const uint32_t i = static_cast<uint32_t>(pos.k / dim);
    const uint32_t j = static_cast<uint32_t>(pos.k % dim);
    // For dim 3, k = 5 is the entry (1, 2); a raw bound 7, which is "<= 3", comes out as 6.
    return Constraint{i, j, (*zone)(i, j) ^ 1};
}

// ------------------------------------------------------- fedToConstraintExpr

std::shared_ptr<Expression> fedToConstraintExpr(const dbm::fed_t& F, const dbm::fed_t& R,
                                                const dbm::ClockAccessor& clocks, std::string* text)
{
    if (text != nullptr) text->clear();
    const dbm::cindex_t dim = F.getDimension();
    std::shared_ptr<Expression> result;
    base::SmallBuffer<uint32_t, 32> bits(dbm::dbm_min_graph_words(dim));
    char number[32];
    for (const dbm::dbm_t& D : F) {
        const dbm::raw_bound_t* matrix = D();
        const size_t count = dbm::dbm_analyze_min_graph(matrix, dim, bits.data());
        // Runs after the analysis because it clears bits in the graph just computed.
        dbm::mingraph_drop_nonneg_bits(matrix, dim, bits.data(), count);

        std::shared_ptr<Expression> conj;
        std::string piece;
        for (dbm::cindex_t i = 0; i < dim; ++i) {
            for (dbm::cindex_t j = 0; j < dim; ++j) {
                const size_t k = size_t{i} * dim + j;
                if (((bits[k >> 5] >> (k & 31)) & 1u) == 0) continue;
                const dbm::raw_bound_t r = matrix[k];
                // A bound that all of R already meets adds nothing to the conjunction, so it is
                // dropped.
                if (!R.exceedsConstraint(i, j, r)) continue;
                auto atom = std::make_shared<SimpleConstraintExpr>(i, j, r);
                conj = conj ? conjoinClockExprs(conj, atom) : std::shared_ptr<Expression>(std::move(atom));
                if (text == nullptr) continue;
                // Raw 7 splits into c = 3 and weak, giving "x<=3" for i = x, j = 0.
                const int32_t c = r >> 1;
                const bool weak = (r & 1) != 0;
                std::string atomText;
                if (i != 0) {
                    atomText = clocks.getClockName(i);
                    if (j != 0) atomText += "-" + clocks.getClockName(j);
                    std::snprintf(number, sizeof number, "%s%d", weak ? "<=" : "<", c);
                } else {
                    atomText = clocks.getClockName(j);
                    // Row 0 bounds 0 - x_j, so the sign and direction flip: raw -3 is c = -2 and
                    // weak, printed as "y>=2".
                    std::snprintf(number, sizeof number, "%s%d", weak ? ">=" : ">", -c);
                }
                atomText += number;
                piece = piece.empty() ? atomText : piece + " && " + atomText;
            }
        }
        if (!conj) {
            // R lies inside this DBM, so inside F: no constraint is needed.
            if (text != nullptr) text->clear();
            // Disjuncts built from earlier DBMs are discarded too, since one disjunct that always
            // holds on R makes the whole disjunction hold there.
            return nullptr;
        }
        if (!result) {
            result = std::move(conj);
            if (text != nullptr) *text = "(" + piece + ")";
        } else {
            result = std::make_shared<OrExpr>(std::move(result), std::move(conj));
            if (text != nullptr) *text += "||(" + piece + ")";
        }
    }
    return result;
}
