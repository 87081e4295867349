#pragma once
// Zones to diagrams and back, and cdd_t, the value handle through which the
// engine holds diagrams. A handle counts as one reference of its node:
// copying takes one, destruction and reassignment drop one.
//
// Zones are closed dim x dim raw-bound matrices (zones/dbm_raw.h); the diagram
// levels used are those of the clock pairs below dim. The library must be
// running with at least dim clocks.

#include "games/cdd/kernel.h"
#include "games/cdd/operations.h"
#include "games/cdd/reduce.h"

namespace cdd {

/// The one-path diagram of a closed, non-empty zone: one node per minimal
/// constraint pair, in level order (uncounted). It is reduced as made, so
/// it may stand beside in cdd_reduce_beside: no constraint of a minimal set
/// follows from the others, so each side of every bound is feasible on the
/// path above it, and the zone itself is not empty.
cdd_node cdd_from_dbm(const raw_bound_t* dbm, cindex_t dim);

/// Writes one zone of a into dbm (closed) and returns a minus that zone, not
/// reduced (uncounted). Zones keep clocks non-negative: valuations of a with
/// a negative clock are dropped from the result when the walk meets them,
/// and when a has no others, dbm is marked empty (dbm[0] < dbm_LE_ZERO) and
/// the result is false. Pre: a has no boolean levels. Throws LogicError for
/// the false diagram, which holds no zone.
cdd_node cdd_extract_dbm(cdd_node a, raw_bound_t* dbm, cindex_t dim);

class cdd_t {
public:
    /// The false diagram.
    cdd_t() noexcept : node(cdd_false()) {}
    /// Adopts an uncounted reference.
    explicit cdd_t(cdd_node n) : node(n) { cdd_ref(node); }
    /// The diagram of a closed, non-empty zone.
    cdd_t(const raw_bound_t* dbm, cindex_t dim) : node(cdd_false()) { *this = cdd_t(cdd_from_dbm(dbm, dim)); }
    cdd_t(const cdd_t& other) noexcept : node(other.node) { cdd_ref(node); }
    cdd_t(cdd_t&& other) noexcept : node(other.node) { other.node = cdd_false(); }
    ~cdd_t() { drop(); }

    cdd_t& operator=(const cdd_t& other)
    {
        if (node != other.node) {
            cdd_ref(other.node);
            drop();
            node = other.node;
        }
        return *this;
    }
    cdd_t& operator=(cdd_t&& other)
    {
        if (this != &other) {
            drop();
            node = other.node;
            other.node = cdd_false();
        }
        return *this;
    }

    static cdd_t trueDiagram() { return cdd_t(cdd_true()); }

    cdd_node handle() const noexcept { return node; }
    bool isFalse() const noexcept { return node == cdd_false(); }
    bool isTrue() const noexcept { return node == cdd_true(); }
    bool operator==(const cdd_t& other) const noexcept { return node == other.node; }

    cdd_t operator!() const { return cdd_t(cdd_not(node)); }
    cdd_t operator&(const cdd_t& other) const { return cdd_t(cdd_and(node, other.node)); }
    cdd_t operator|(const cdd_t& other) const { return cdd_t(cdd_or(node, other.node)); }
    cdd_t operator-(const cdd_t& other) const { return cdd_t(cdd_minus(node, other.node)); }
    /// The reduced form of this diagram.
    cdd_t reduce() const { return cdd_t(cdd_reduce(node)); }
    /// The reduced form of this diagram, made from the reduced diagrams r1
    /// and r2 (by union, difference...): the same node, found faster.
    cdd_t reduceBeside(const cdd_t& r1, const cdd_t& r2) const
    {
        return cdd_t(cdd_reduce_beside(node, r1.node, r2.node));
    }

private:
    void drop()
    {
        // Handles may outlive a shut-down in tests and at exit; terminals are never released.
        if (!cdd_is_terminal(node) && cdd_is_running())
            cdd_release(node);
    }

    cdd_node node;
};

}  // namespace cdd
