#pragma once
// dbm::dbm_t: one zone held as a value with copy-on-write sharing.
//
// The handle is one machine word: a pointer to a reference-counted body
// (zones/dbm_body.h) holding a closed, non-empty matrix, or the empty tag
// (dim << 1) | 1 of the empty zone of dimension dim. Copying a handle copies the
// word and adds a reference; the first change of a shared body gives the handle
// a private copy, and only when the result differs from the current zone.
// Equal matrices can be made to share one body with intern() (hash-consing in
// the process-wide DBM table, zones/dbm_table.h).
//
// Dimensions count the reference clock 0. Raw matrices passed in and out are
// dim*dim raw bounds in row-major order; clock indices are not validated.
// A handle that becomes empty gives its private body back and takes the empty
// tag of its dimension; operations returning bool then return false. An empty
// handle stays empty under every zone operation except setZero, setInit,
// copyFrom and the convex unions. Where an array of the handle's size comes
// with a dimension, a different dimension makes relation and intersects answer
// "different" and every other operation throw std::invalid_argument.
//
// Not thread-safe: handles must not be shared between threads.

#include <cstddef>
#include <cstdint>
#include <string>

#include "zones/dbm_body.h"
#include "zones/dbm_raw.h"

namespace dbm {

class fed_t;

/// Source of clock names for the text form of zones.
class ClockAccessor {
public:
    virtual ~ClockAccessor() = default;
    /// Name of clock k, 1 <= k < dimension; the reference stays valid while the
    /// accessor lives.
    virtual const std::string& getClockName(cindex_t k) const = 0;
};

class dbm_t {
public:
    /// The empty zone of dimension dim.
    explicit dbm_t(cindex_t dim = 1) noexcept : word((uintptr_t{dim} << 1) | 1u) {}
    dbm_t(const dbm_t& other) noexcept : word(other.word) { addReference(); }
    /// The moved-from handle becomes the empty zone of its dimension.
    dbm_t(dbm_t&& other) noexcept : word(other.word) { other.word = other.tag(); }
    dbm_t& operator=(const dbm_t& other) noexcept;
    dbm_t& operator=(dbm_t&& other) noexcept;
    ~dbm_t() { release(); }

    // ---------------------------------------------------------- representation

    bool isEmpty() const noexcept { return (word & 1u) != 0; }
    cindex_t getDimension() const noexcept
    {
        return isEmpty() ? static_cast<cindex_t>(word >> 1) : body()->getDimension();
    }
    /// The matrix (read only); null for an empty handle.
    const raw_bound_t* operator()() const noexcept { return isEmpty() ? nullptr : body()->matrix(); }
    /// Entry (i, j). Pre: not empty.
    raw_bound_t operator()(cindex_t i, cindex_t j) const noexcept
    {
        return body()->matrix()[i * body()->getDimension() + j];
    }
    /// Same word: the same body, or empty tags of one dimension.
    bool sameAs(const dbm_t& other) const noexcept { return word == other.word; }
    /// Holders of the body (0 for an empty handle).
    uint32_t getReferenceCount() const noexcept { return isEmpty() ? 0 : body()->refCount; }
    /// True when the body is in the DBM table.
    bool isHashed() const noexcept { return !isEmpty() && body()->isHashed(); }

    /// A writable matrix: the body is copied when shared and leaves the DBM
    /// table when hashed; the cached minimal graph is dropped. The caller must
    /// leave it closed and non-empty. Throws std::logic_error for an empty handle.
    raw_bound_t* getCopy();
    /// Hash-consing: the handle then shares the table's body equal to its
    /// matrix (the zone is unchanged). Nothing for an empty handle.
    void intern();
    /// The body's cached minimal graph (zones/mingraph.h bit matrix); count
    /// receives its number of constraints. Pre: not empty.
    const uint32_t* getMinGraph(size_t& count) const { return body()->getMinGraph(count); }

    /// "false" for the empty zone, "true" without constraints, else e.g.
    /// (1<=x && x-y<3 && y==2). all = false: the minimal constraints without the
    /// implied x >= 0; all = true: every finite bound.
    std::string toString(const ClockAccessor& clocks, bool all = false) const;

    // ------------------------------------------------------------ construction

    /// Takes a copy of the closed, non-empty matrix of dimension dim.
    void copyFrom(const raw_bound_t* matrix, cindex_t dim);
    /// Copies the matrix out; an empty handle writes -1 into out[0].
    void copyTo(raw_bound_t* out, cindex_t dim) const;
    /// The zone x_i > lower[i] for each clock (x_i >= 0 where lower[i] is
    /// dbm_NO_CONSTANT), nothing else constrained.
    void fromLowerBounds(const int32_t lower[], cindex_t dim);
    /// Every clock equal to 0.
    void setZero();
    /// The unconstrained zone (every clock >= 0).
    void setInit();

    // ---------------------------------------------------- relations, inclusion
    // Codes: 0 different, 1 superset, 2 subset, 3 equal (this is the left operand).

    bool operator==(const dbm_t& other) const;
    bool operator==(const raw_bound_t* matrix) const;
    bool operator!=(const dbm_t& other) const { return !(*this == other); }
    bool operator<=(const dbm_t& other) const;
    /// Strictly included in the matrix (of this handle's dimension).
    bool operator<(const raw_bound_t* matrix) const;
    /// Strictly includes the matrix (of this handle's dimension).
    bool operator>(const raw_bound_t* matrix) const;
    int relation(const dbm_t& other) const;
    int relation(const raw_bound_t* matrix, cindex_t dim) const;
    /// Exact inclusion in a federation (defined with the federations).
    bool isSubsetOf(const fed_t& fed) const;

    // ----------------------------------------------------------------- queries

    /// The point where every clock is 0 lies in the zone.
    bool hasZero() const;
    /// No clock is held at a single value by equal weak bounds.
    bool isUnpinned() const;
    /// Largest (upper bound of x_i) - (bound of x_i - x_k) over the clocks with
    /// an upper bound; dbm_INFINITY when none has one; dbm_NO_CONSTANT when empty.
    int32_t derivedBound(cindex_t k) const;
    /// The zone has points outside x_i - x_j bounded by b.
    bool exceedsConstraint(cindex_t i, cindex_t j, raw_bound_t b) const;
    /// No bound of one zone contradicts the opposite bound of the other
    /// (false when either is empty or the dimensions differ).
    bool intersects(const dbm_t& other) const;
    bool intersects(const raw_bound_t* matrix, cindex_t dim) const;
    /// Defined with the federations.
    bool intersects(const fed_t& fed) const;
    /// The integer valuation (point[0] = 0) lies in the zone.
    bool contains(const int32_t point[], cindex_t dim) const;
    /// The real valuation lies in the zone within 1e-14 (point[0] is the
    /// reference clock's value, normally 0).
    bool containsPoint(const double point[], cindex_t dim) const;

    /// Least delay after which the valuation lies in the zone (clocks set in
    /// `stopped` do not advance). True when finite. bound and strict (written
    /// only when both are given) receive the lower bound that decided it.
    bool delayToEnter(const double point[], cindex_t dim, double* delay, double* bound = nullptr,
                      bool* strict = nullptr, const uint32_t stopped[] = nullptr) const;
    /// Longest delay that keeps the valuation within the upper bounds; false
    /// when the zone is empty or the valuation is already beyond one.
    bool delayToLeave(const double point[], cindex_t dim, double* maxDelay, double* bound = nullptr,
                      bool* strict = nullptr, const uint32_t stopped[] = nullptr) const;
    /// Longest backward delay along the lower bounds that stays in the zone,
    /// capped at limit; true when positive.
    bool pastDelay(const double point[], cindex_t dim, double* result, double limit) const;
    /// Chooses a point of the zone for the free clocks (all when free is null);
    /// the other entries of point are kept as given. Throws std::out_of_range
    /// "No clock valuation for empty DBMs" when empty, "Clock valuation" when
    /// the chosen point is not inside.
    void getValuation(double point[], cindex_t dim, const bool free[] = nullptr) const;

    // --------------------------------------------------------- zone operations

    /// x_i - x_j bounded by c.
    bool constrain(cindex_t i, cindex_t j, raw_bound_t c);
    /// x == v.
    bool constrainEqual(cindex_t x, int32_t v);
    bool constrainAll(const clock_constraint_t constraints[], size_t n);
    /// Record (i, j, c) constrains x_table[i] - x_table[j].
    bool constrainAll(const cindex_t table[], const clock_constraint_t constraints[], size_t n);
    /// Every clock but k equal to 0.
    bool setOthersZero(cindex_t k);
    /// Delay (future).
    void up();
    /// Delay cut by the upper bounds x_{c[k].i} <= c[k].bound (every c[k].j is 0,
    /// every c[k].i a clock above 0); the same zone as up() followed by
    /// constrainAll(c, n). False when the zone is or becomes empty.
    bool upBounded(const clock_constraint_t c[], size_t n);
    /// upBounded followed by the diagonal LU extrapolation with these bounds,
    /// in one pass (dbm_up_bounded_extrapolate_lu).
    bool upBoundedExtrapolateLU(const clock_constraint_t c[], size_t n, const int32_t lower[], const int32_t upper[]);
    /// Delay in which the clocks set in `stopped` do not advance.
    void upStopped(const uint32_t stopped[]);
    /// Past in which the clocks set in `stopped` do not move.
    void downStopped(const uint32_t stopped[]);
    /// Past.
    void down();
    void freeClock(cindex_t x);
    /// x loses its lower bounds.
    void freeDown(cindex_t x);
    /// x loses its upper bounds.
    void freeUp(cindex_t x);
    void freeAllUp();
    void freeAllDown();
    /// x := v.
    void assignValue(cindex_t x, int32_t v);
    /// x := y.
    void assignClock(cindex_t x, cindex_t y);
    /// x := y + v, x != y.
    void assignClockPlus(cindex_t x, cindex_t y, int32_t v);
    /// x := y + v in every form (x == y shifts the clock).
    void update(cindex_t x, cindex_t y, int32_t v);
    void swapClocks(cindex_t x, cindex_t y);
    bool makeLowerStrict();
    bool makeUpperStrict();
    /// Weakens the strict bounds of column c that no other path keeps strict.
    void relaxLower(cindex_t c);
    /// The same for row c.
    void relaxUpper(cindex_t c);
    void relaxAll();
    /// Lower bounds strict, every weak bound c loosened to strict c + 1; no closure.
    void widen();

    /// Convex union (the empty handle takes the other's body).
    dbm_t& operator+=(const dbm_t& other);
    dbm_t& operator+=(const raw_bound_t* matrix);
    /// Convex union with every DBM of the federation (defined with the federations).
    dbm_t& operator+=(const fed_t& fed);
    /// Entry-wise maximum with the closed matrix (an empty handle copies it).
    void convexUnion(const raw_bound_t* matrix, cindex_t dim);

    /// Intersection; when the other zone lies strictly inside, this shares its body.
    dbm_t& operator&=(const dbm_t& other);
    /// Intersection with the closed matrix (of this handle's dimension).
    dbm_t& operator&=(const raw_bound_t* matrix);
    /// Intersection, except that a shared body strictly including the matrix is
    /// left unchanged and true is returned: the caller then replaces this zone
    /// by the matrix. False otherwise (also when the result is empty).
    bool intersectionWith(const raw_bound_t* matrix, cindex_t dim);

    /// The zone over the clocks set in `after` (bit strings of `words` words);
    /// clocks also in `before` keep their constraints, new ones are free.
    /// table[k] receives the new index of every clock k set in `after`.
    void resize(const uint32_t before[], const uint32_t after[], size_t words, cindex_t table[]);
    /// The zone of dimension newDim whose clock k is old clock table[k]
    /// (-1: a new, free clock).
    void changeClocks(const int32_t table[], cindex_t newDim);

private:
    idbm_t* body() const noexcept { return reinterpret_cast<idbm_t*>(word); }
    uintptr_t tag() const noexcept { return (uintptr_t{getDimension()} << 1) | 1u; }
    void addReference() const noexcept
    {
        if (!isEmpty()) ++body()->refCount;
    }
    /// Drops this handle's reference (the word is left as it is).
    void release() noexcept
    {
        if (!isEmpty() && --body()->refCount == 0) idbm_t::destroy(body());
    }
    /// Releases the body and becomes the empty tag of the same dimension.
    void setEmpty() noexcept;
    /// setEmpty() unless nonEmpty (what a raw operation on the matrix
    /// returned); returns nonEmpty.
    bool emptyUnless(bool nonEmpty) noexcept;
    /// Shares `b` (adding a reference) after releasing the current body.
    void share(idbm_t* b) noexcept;
    /// A fresh owned body of dimension dim (count 1, no minimal graph); the
    /// handle's current body is released.
    raw_bound_t* fresh(cindex_t dim);
    /// Make writable: the copy-on-write step. Pre: not empty.
    raw_bound_t* writable();
    /// The matrix to fill with a whole new value of this dimension: a fresh
    /// body when empty or shared, else the owned one. Null when nothing is left
    /// to write: an empty handle of dimension 1 takes the shared dimension-1
    /// body, and a shared body for which holds(matrix) is true is kept.
    template <class Holds>
    raw_bound_t* overwriteTarget(Holds holds);
    bool isShared() const noexcept { return body()->refCount > 1; }
    void requireDimension(cindex_t dim, const char* operation) const;

    uintptr_t word;
};

}  // namespace dbm
