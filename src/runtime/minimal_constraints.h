#pragma once
// Readers of the minimal constraint set of zones, for users outside the zone
// library.
//
// MinimalConstraintIterator walks the constraints of one DBM in row-major order
// (i outer, j inner): with `minimal` only those of its minimal graph, without
// it all dim x dim entries, the diagonal and infinite bounds included. Each
// constraint comes out as (i, j, b) where b is the raw bound with its lowest
// bit inverted: (c << 1) | 1 for "< c" and (c << 1) | 0 for "<= c" (the form
// the protocol writes).
//
// The iterator reads the DBM at every step: the DBM must outlive it and stay
// unchanged. The minimal graph is copied when the iterator is built, so a later
// change of the DBM's cache does not matter. An empty DBM (the tagged form) has
// no matrix and is refused.
//
// fedToConstraintExpr turns a federation into a runtime expression of its
// minimal constraints, keeping only those that cut into a second federation.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zones/dbm.h"
#include "zones/federation.h"

class Expression;

class MinimalConstraintIterator {
public:
    /// One constraint: x_i - x_j bounded by b (lowest bit inverted, see above).
    struct Constraint {
        uint32_t i;
        uint32_t j;
        int32_t b;
        bool operator==(const Constraint&) const = default;
    };

    /// A position of the walk: the flat index k = i * dim + j; the end is dim * dim.
    class Position {
    public:
        Position() = default;
        Position& operator++() { return owner->next(*this); }
        Constraint operator*() const { return owner->current(*this); }
        bool operator==(const Position& other) const { return k == other.k; }
        bool operator!=(const Position& other) const { return k != other.k; }
        size_t index() const { return k; }

    private:
        friend class MinimalConstraintIterator;
        Position(const MinimalConstraintIterator* owner, size_t k) : owner(owner), k(k) {}
        const MinimalConstraintIterator* owner = nullptr;
        size_t k = 0;
    };

    /// Pre: zone is not null. Throws Bug for an empty DBM.
    /// With `minimal` the DBM's minimal graph is computed (cached in its body)
    /// and copied.
    MinimalConstraintIterator(const dbm::dbm_t* zone, bool minimal);

    /// The first position: with `minimal` the first constraint of the minimal
    /// graph (end() when there is none), else k = 0.
    Position begin() const;
    Position end() const { return Position(this, total); }
    /// Advances pos to the next constraint (or the end) and returns it.
    Position& next(Position& pos) const;
    /// The constraint at pos. Pre: pos != end().
    Constraint current(const Position& pos) const;

    bool isMinimal() const { return minimal; }

private:
    bool bitSet(size_t k) const { return (bits[k >> 5] >> (k & 31)) & 1u; }
    size_t skipClear(size_t k) const;

    const dbm::dbm_t* zone;
    std::vector<uint32_t> bits;
    bool minimal;
    dbm::cindex_t dim;
    size_t total;
};

/// The minimal constraints of F that R does not already satisfy everywhere, as
/// a disjunction (left-nested OrExpr) over F's DBMs in list order of
/// conjunctions (left-nested AndExpr) of SimpleConstraintExpr in row-major
/// order. The readable form goes to *text when text is not null, e.g.
/// "(y>=2 && x<=3)||(x>5)". The lower bounds that non-negative clocks imply are
/// left out.
/// Returns an empty handle (and an empty text) when F has no DBM, or when some
/// DBM of F has no constraint that cuts into R: R then lies inside F and no
/// constraint is needed at all.
std::shared_ptr<Expression> fedToConstraintExpr(const dbm::fed_t& F, const dbm::fed_t& R,
                                                const dbm::ClockAccessor& clocks, std::string* text);
