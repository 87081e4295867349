#pragma once
// dbm::fed_t: a federation, a finite union of zones (dbm::dbm_t) of one
// dimension, held as a value with copy-on-write sharing.
//
// The handle is one pointer to a shared body (dbm::ifed_t: size, list head,
// reference count, dimension); the empty federation is a body without DBMs and
// still has a dimension. Copying a handle adds a reference; the first change of
// a shared federation gives it a private body whose list holds the same DBMs
// (sharing their matrices) in REVERSE order. The list order is observable
// (printing, getValuation, the merge step) and every operation documents the
// order it leaves.
//
// Invariants: size equals the list length; every DBM in a list is non-empty
// and has the body's dimension; a body whose reference count is above 1 is
// never changed.
//
// Bodies and nodes come from two process-wide pools. Relations report 0 for
// operands of different dimensions; every other operation requires operands of
// the federation's dimension (not checked). Memory exhaustion propagates as
// std::bad_alloc. Not thread-safe.
//
// The operations are spread over several sources by job: federation.cpp (data
// model and basic operations), federation_clocks.cpp (clock operations,
// extrapolation and tests), federation_algebra.cpp (union, intersection,
// subtraction, inclusion, merging), federation_borders.cpp (borders and split
// extrapolation), federation_timed.cpp (timed predecessors and successors) and
// federation_reduce.cpp (thorough reduction).

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "zones/dbm.h"
#include "zones/dbm_raw.h"

namespace dbm {

struct ifed_t;

/// A list node: the link to the next node and one DBM.
struct fdbm_t {
    fdbm_t* next;
    dbm_t dbm;

    /// A node from the pool holding an empty DBM of dimension 1, linked to next.
    static fdbm_t* create(fdbm_t* next);
    /// A node from the pool sharing d's body, linked to next.
    static fdbm_t* create(const dbm_t& d, fdbm_t* next);
    /// Releases the node's DBM and gives the node back to the pool.
    void remove() noexcept;

    /// Copies of the nodes of list (sharing their DBMs) in reverse order,
    /// followed by tail. Nothing is leaked when an allocation fails.
    static fdbm_t* copyList(const fdbm_t* list, fdbm_t* tail);
    /// Releases every node of the list (null: nothing).
    static void releaseList(fdbm_t* list) noexcept;
    /// a followed by b (either may be null).
    static fdbm_t* appendList(fdbm_t* a, fdbm_t* b) noexcept;

    /// Subtracts the closed matrix S (with its minimal graph: bit matrix and
    /// number of constraints) from the node's DBM D. Returns the number of
    /// resulting DBMs and their list: non-empty, pairwise disjoint, together
    /// exactly D minus S. The node is reused in the result or given back to the
    /// pool, except when mgCount is 0: then (0, null) is returned and the node
    /// is left to the caller. D is changed only through copy-on-write, so a
    /// body shared with other holders is never altered. On std::bad_alloc the
    /// node is left to the caller, followed by the pieces made so far: together
    /// they still hold exactly the points of D.
    static std::pair<size_t, fdbm_t*> subtractDBM(fdbm_t* node, const raw_bound_t* S, cindex_t dim,
                                                  const uint32_t* mgBits, size_t mgCount);
};

/// The shared body of a federation.
struct ifed_t {
    size_t size;        // number of DBMs in the list
    fdbm_t* head;       // first node; null when empty
    uint32_t refCount;  // handles sharing the body
    cindex_t dim;       // dimension of every DBM of the list

    /// A body from the pool: no DBM, reference count 1.
    static ifed_t* create(cindex_t dim);
    /// A body from the pool holding the given list, reference count 1.
    static ifed_t* create(cindex_t dim, size_t size, fdbm_t* head);
    /// create(dim, size, list), releasing the list when that fails.
    static ifed_t* adopt(cindex_t dim, size_t size, fdbm_t* list);
    /// Releases the list and gives the body back (reference count reached 0).
    static void destroy(ifed_t* body) noexcept;

    // Body-level list operations: the caller owns the body (count 1, or a
    // working body that no handle shares).

    /// Unlinks the node at *link and gives it back to the pool.
    static void removeNode(ifed_t* body, fdbm_t** link) noexcept
    {
        fdbm_t* node = *link;
        *link = node->next;
        node->remove();
        --body->size;
    }
    /// Where moveNodes puts the moved list: after the list of `to`, before it,
    /// or the shorter list first (the list of `to` when they are equally long).
    enum class Join { append, prepend, shorterFirst };
    /// Moves every node of `from` into `to`; `from` ends empty.
    static void moveNodes(ifed_t* to, ifed_t* from, Join join) noexcept;

    /// Drops every DBM included in another; of two equal DBMs the earlier stays.
    static void removeIncluded(ifed_t* body, cindex_t dim);
    /// Drops from a every DBM included in or equal to a DBM of b, and from b
    /// every DBM strictly included in a DBM of a.
    static void removeMutualInclusions(ifed_t* a, ifed_t* b);
    /// Intersects every DBM with the closed matrix; empty results are dropped
    /// and of the shared DBMs that strictly include the matrix only the first
    /// stays (as a copy of the matrix).
    static void intersectMatrix(ifed_t* body, const raw_bound_t* matrix, cindex_t dim);
    /// The same with a DBM (the DBM that stays shares d's body). Pre: d not empty.
    static void intersectDBM(ifed_t* body, const dbm_t& d);
    /// The merge step: the DBMs from position skip on (0-based) are each
    /// compared with every DBM before them; a DBM included in another is
    /// dropped, and two DBMs are replaced by their convex hull when the hull
    /// adds no point: mode 0 when the hull is exactly their union, mode 1 also
    /// when the rest of the hull lies DBM by DBM in other DBMs, mode 2 or more
    /// also when it lies in the union of the other DBMs. The set of points
    /// never changes; DBMs before the current one are never changed.
    static void mergeConvex(ifed_t* body, cindex_t dim, size_t skip, int mode);
    /// mergeConvex over the whole list in mode 0.
    static void mergeReduce(ifed_t* body, cindex_t dim) { mergeConvex(body, dim, 0, 0); }
};

class fed_t {
public:
    // ------------------------------------------------------------- life cycle

    /// The empty federation of dimension dim.
    explicit fed_t(cindex_t dim = 1);
    /// The federation of one DBM (sharing its body); an empty DBM gives the
    /// empty federation of its dimension.
    explicit fed_t(const dbm_t& d);
    fed_t(const fed_t& other) noexcept : ifed(other.ifed) { ++ifed->refCount; }
    ~fed_t()
    {
        if (--ifed->refCount == 0) ifed_t::destroy(ifed);
    }
    fed_t& operator=(const fed_t& other) noexcept;
    /// The federation of one DBM (an empty DBM: the empty federation of its
    /// dimension). Safe when d is held by this federation.
    fed_t& operator=(const dbm_t& d);
    /// One fresh DBM holding a copy of the closed, non-empty matrix of the
    /// federation's dimension.
    void assignMatrix(const raw_bound_t* matrix);

    /// Copy-on-write: a shared body is replaced by a private copy (DBMs in
    /// reverse order). Nothing when the body is owned.
    void setMutable()
    {
        // Inline: almost every caller owns its body.
        if (ifed->refCount != 1) copyBody();
    }
    /// Removes every DBM (a shared empty body stays shared).
    void setEmpty();
    /// Removes every DBM and sets the dimension.
    void setEmptyWithDimension(cindex_t dim);
    /// The federation of the one point where every clock is 0.
    void setZero();
    /// The unconstrained federation (every clock >= 0).
    void setInit();

    // ------------------------------------------------------------ inspection

    size_t size() const noexcept { return ifed->size; }
    cindex_t getDimension() const noexcept { return ifed->dim; }
    bool isEmpty() const noexcept { return ifed->size == 0; }
    /// Same body.
    bool sameAs(const fed_t& other) const noexcept { return ifed == other.ifed; }
    /// The body, for the body-level operations of ifed_t. Call setMutable()
    /// before changing it.
    ifed_t* ifedPtr() const noexcept { return ifed; }
    /// The first DBM. Pre: not empty.
    const dbm_t& const_dbmt() const noexcept { return ifed->head->dbm; }

    /// Read-only walk over the DBMs in list order.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = dbm_t;
        using difference_type = std::ptrdiff_t;
        using pointer = const dbm_t*;
        using reference = const dbm_t&;

        explicit const_iterator(const fdbm_t* node = nullptr) noexcept : node(node) {}
        const dbm_t& operator*() const noexcept { return node->dbm; }
        const dbm_t* operator->() const noexcept { return &node->dbm; }
        const_iterator& operator++() noexcept
        {
            node = node->next;
            return *this;
        }
        bool operator==(const const_iterator& other) const noexcept { return node == other.node; }
        bool operator!=(const const_iterator& other) const noexcept { return node != other.node; }
        const fdbm_t* getNode() const noexcept { return node; }

    private:
        const fdbm_t* node;
    };
    const_iterator begin() const noexcept { return const_iterator(ifed->head); }
    const_iterator end() const noexcept { return const_iterator(nullptr); }

    /// Changing walk: DBMs may be changed in place (their own copy-on-write
    /// applies) and nodes removed. Get it with beginMutable(), which makes the
    /// body private first. A DBM made empty through it must be removed (with
    /// remove() or removeEmpty() afterwards).
    class iterator {
    public:
        dbm_t& operator*() const noexcept { return (*link)->dbm; }
        dbm_t* operator->() const noexcept { return &(*link)->dbm; }
        iterator& operator++() noexcept
        {
            link = &(*link)->next;
            return *this;
        }
        bool atEnd() const noexcept { return *link == nullptr; }
        /// Unlinks and releases the current DBM; the iterator then stands on
        /// the DBM that followed it.
        void remove() noexcept;

    private:
        friend class fed_t;
        iterator(ifed_t* body, fdbm_t** link) noexcept : body(body), link(link) {}
        ifed_t* body;
        fdbm_t** link;
    };
    iterator beginMutable()
    {
        setMutable();
        return iterator(ifed, &ifed->head);
    }

    /// "false" when empty, else the text of every DBM in list order joined by " || ".
    std::string toString(const ClockAccessor& clocks, bool all = false) const;
    /// Some DBM contains the point where every clock is 0.
    bool hasZero() const;
    /// Interns every DBM in place (no copy-on-write: the value is unchanged).
    void intern();
    /// Hash of the set of matrices, independent of the list order.
    uint32_t hash(uint32_t seed = 0) const;
    /// Sets every clock but c to 0 in every DBM (dropping the DBMs that become
    /// empty) and returns the largest upper-bound constant of c, from 0.
    int32_t maxValueOthersZero(cindex_t c);
    /// Some DBM holds no clock at a single value by equal weak bounds.
    bool hasUnpinnedDBM() const;
    /// The largest finite dbm_t::derivedBound of the clock over the DBMs;
    /// dbm_INFINITY when there is none.
    int32_t maxDerivedBound(cindex_t clock) const;
    /// The DBM of the lower bounds (dbm_t::fromLowerBounds) tightened, per
    /// clock, to the tightest lower bound of the federation's DBMs.
    dbm_t lowerBoundsDBM(const int32_t lower[]) const;

    // ------------------------------------------------ approximate relations
    // Codes: 0 different, 1 superset, 2 subset, 3 equal; decided DBM by DBM,
    // so an inclusion that holds only for a union is not seen (see exactRelation).

    int relation(const fed_t& other) const;
    int relation(const dbm_t& d) const;
    int relation(const raw_bound_t* matrix, cindex_t dim) const;
    /// Every DBM is included in d (true when empty; false for an empty d otherwise).
    bool isSubsetOf(const dbm_t& d) const;
    /// Every DBM is included in the matrix.
    bool isSubsetOf(const raw_bound_t* matrix) const;
    /// One single DBM includes d (true for an empty d).
    bool oneIncludes(const dbm_t& d) const;
    bool oneIncludes(const raw_bound_t* matrix, cindex_t dim) const;

    // -------------------------------------- moving DBMs between federations
    // other ends empty and keeps its body and dimension.

    /// Joins other's DBMs after dropping mutual inclusions (of two equal DBMs
    /// other's stays); the shorter list goes first.
    void mergeFrom(fed_t& other);
    /// Joins the lists without inclusion tests; when other has at least as
    /// many DBMs this list comes first, else other's list comes first.
    void moveFrom(fed_t& other);
    /// Other's list follows this list.
    void appendFrom(fed_t& other);
    /// Other's list comes first.
    void prependFrom(fed_t& other);
    /// Links a node (holding a non-empty DBM of this dimension) at the front.
    void pushNode(fdbm_t* node);

    // -------------------------------------------------------- prune, hulls

    /// Drops every DBM included in another (nothing with one DBM or none).
    void removeIncluded();
    /// The one DBM of the convex hull of every DBM.
    void convexHull();
    /// The convex hull of this federation and the argument.
    void convexUnion(const fed_t& other);
    void convexUnion(const dbm_t& d);
    void convexUnion(const raw_bound_t* matrix);
    /// Adds, for every DBM, a widened copy (dbm_t::widen) in its place and the
    /// unchanged DBM joined as by moveFrom.
    void addWidenedCopies();

    // ----------------------------------------- constraints and intersection

    /// Constrains every DBM by x_i - x_j bounded by the raw bound; drops the
    /// DBMs that become empty. True iff the federation is not empty afterwards.
    bool constrain(cindex_t i, cindex_t j, raw_bound_t bound);
    /// x == value.
    bool constrainEqual(cindex_t x, int32_t value);
    bool constrainAll(const clock_constraint_t constraints[], size_t n);
    /// As constrainAll with clock k read as table[k].
    bool constrainMapped(const cindex_t table[], const clock_constraint_t constraints[], size_t n);
    bool constrainMapped(const cindex_t table[], const std::pair<const clock_constraint_t*, size_t>& constraints);
    bool constrainMapped(const cindex_t table[], const std::vector<clock_constraint_t>& constraints);

    /// Some DBM of this and some DBM of other may share a point (a federation
    /// always intersects itself, even when empty).
    bool intersects(const fed_t& other) const;
    bool intersects(const dbm_t& d) const;
    bool intersects(const raw_bound_t* matrix, cindex_t dim) const;

    // ------------------------------------------- clock operations (every DBM)
    // Each makes the body private and applies the zone operation of the same
    // name to every DBM in list order; none drops or reorders DBMs unless said.

    void up();
    /// As up() followed by constrainAll(c, n) for upper bounds x_{c[k].i} <= c[k].bound
    /// (every c[k].j is 0): DBMs left empty are dropped; false when none is left.
    bool upBounded(const clock_constraint_t c[], size_t n);
    /// upBounded followed by extrapolateDiagonalLU(lower, upper), in one pass.
    bool upBoundedExtrapolateLU(const clock_constraint_t c[], size_t n, const int32_t lower[], const int32_t upper[]);
    /// Null: as up().
    void upStopped(const uint32_t stopped[]);
    void down();
    /// Null: as down().
    void downStopped(const uint32_t stopped[]);
    void freeClock(cindex_t x);
    void freeUp(cindex_t x);
    void freeDown(cindex_t x);
    void freeAllUp();
    void freeAllDown();
    void assignValue(cindex_t x, int32_t value);
    /// x := y (x == y: nothing at all).
    void assignClock(cindex_t x, cindex_t y);
    /// x := y + value.
    void assignClockPlus(cindex_t x, cindex_t y, int32_t value);
    /// x := x + value (0: nothing at all).
    void shiftClock(cindex_t x, int32_t value);
    void swapClocks(cindex_t x, cindex_t y);
    void relaxLower(cindex_t c);
    void relaxUpper(cindex_t c);
    void relaxAll();
    /// Drops the DBMs that become empty.
    void makeLowerStrict();
    /// Drops the DBMs that become empty.
    void makeUpperStrict();
    /// Every finite upper bound becomes the strict bound of the next integer.
    void widenUpper();
    void extrapolateMaxBounds(const int32_t max[]);
    void extrapolateDiagonal(const int32_t max[]);
    void extrapolateLU(const int32_t lower[], const int32_t upper[]);
    void extrapolateDiagonalLU(const int32_t lower[], const int32_t upper[]);

    /// The federation over the clocks set in `after` (see dbm_t::resize);
    /// table receives the new index of every clock set in `after`.
    void resize(const uint32_t before[], const uint32_t after[], size_t words, cindex_t table[]);
    /// Every DBM rebuilt with clock k taken from old clock table[k] (-1: free).
    void changeClocks(const int32_t table[], cindex_t newDim);

    // ------------------------------------------------------------------ tests

    /// Some DBM satisfies x_i - x_j bound or is not wholly inside its negation.
    bool intersectsConstraint(cindex_t i, cindex_t j, raw_bound_t bound) const;
    /// Some DBM has points outside x_i - x_j bound.
    bool exceedsConstraint(cindex_t i, cindex_t j, raw_bound_t bound) const;
    /// Some DBM bounds no clock from above.
    bool isUnbounded() const;
    bool containsPoint(const double point[], cindex_t dim) const;
    bool containsIntPoint(const int32_t point[], cindex_t dim) const;
    /// Some DBM equals d (an empty d: its dimension is the federation's).
    bool hasEqualDBM(const dbm_t& d) const;
    bool hasEqualDBM(const raw_bound_t* matrix, cindex_t dim) const;
    /// The largest backward delay over the DBMs (from 0); true when positive.
    bool pastDelay(const double point[], cindex_t dim, double* result, double limit) const;
    /// The least delay after which the valuation lies in some DBM; true when
    /// finite. bound and strict are written only when both are given.
    bool delayToEnter(const double point[], cindex_t dim, double* delay, double* bound = nullptr,
                      bool* strict = nullptr, const uint32_t stopped[] = nullptr) const;
    /// The delays [minDelay, maxDelay] for which the valuation stays in the
    /// federation, moving from DBM to DBM. The four bound outputs are given all
    /// together or not at all. False when no delay enters the federation.
    bool delayInterval(const double point[], cindex_t dim, double* minDelay, double* maxDelay,
                       double* enterBound = nullptr, bool* enterStrict = nullptr, double* leaveBound = nullptr,
                       bool* leaveStrict = nullptr, const uint32_t stopped[] = nullptr) const;
    /// dbm_t::getValuation of the first DBM. Throws std::out_of_range
    /// "No clock valuation for empty federations" when empty.
    void getValuation(double point[], cindex_t dim, const bool free[] = nullptr) const;
    /// Backward delay from the first DBM containing the valuation to its lower
    /// bounds, continued into another DBM that holds the valuation below its
    /// upper bounds and meets the lower facet; 0 when no DBM contains it or dim < 2.
    double pastDelayChain(const double point[], cindex_t dim) const;
    /// Drops every DBM covered by the union of the others (exact; earlier DBMs
    /// are tested first).
    void removeCoveredDBMs();

    // ------------------------------------------------------------------ union

    /// Drops every DBM included in the matrix; false when a DBM strictly
    /// includes it (then it need not be added). The matrix must not belong to
    /// a DBM that only this federation holds.
    bool prepareAdd(const raw_bound_t* matrix, cindex_t dim);
    /// Union with inclusion tests: the added DBMs of other (reverse order)
    /// come first, then the surviving DBMs of this federation.
    fed_t& operator|=(const fed_t& other);
    fed_t& operator|=(const dbm_t& d);
    /// Adds a copy of the closed matrix (federation's dimension).
    fed_t& operator|=(const raw_bound_t* matrix);
    /// Moves other's DBMs behind this list and merges them in (mode 0).
    void appendMerge(fed_t& other);
    /// The DBMs in which some clock has an upper bound.
    fed_t boundedPart() const;
    /// The DBMs in which no clock has an upper bound.
    fed_t unboundedPart() const;

    // ----------------------------------------------------------- intersection

    fed_t& operator&=(const fed_t& other);
    /// The worker of operator&= for non-empty federations with different bodies.
    void intersectFed(const fed_t& other);
    fed_t& operator&=(const dbm_t& d);
    /// Intersection with the closed matrix (nothing when empty).
    fed_t& operator&=(const raw_bound_t* matrix);
    /// The same, also making an empty body private.
    void intersectMatrix(const raw_bound_t* matrix);

    // ------------------------------------------------------------ subtraction

    fed_t& operator-=(const dbm_t& d);
    /// Subtracts the closed matrix (federation's dimension).
    fed_t& operator-=(const raw_bound_t* matrix);
    fed_t& operator-=(const fed_t& other);
    /// Workers for an owned body: subtract one non-empty DBM / one matrix.
    void subtractOne(const dbm_t& d);
    void subtractOneMatrix(const raw_bound_t* matrix, cindex_t dim);
    /// Drops the DBMs that lie inside one single DBM of other.
    void dropIncludedIn(const fed_t& other);
    /// Splits the federation by the conjunction g of n constraints, one
    /// constraint at a time instead of through a minimal graph.
    /// Post: `inside` holds this ∧ g exactly as a shared copy narrowed by
    /// constrainAll leaves it (reversed list, empty DBMs dropped). When it is
    /// empty this federation is unchanged; otherwise it holds this ∧ ¬g: its
    /// private list has, in place of each DBM D, the pairwise disjoint pieces
    /// D ∧ c1 ∧ ... ∧ c(k-1) ∧ ¬ck for each constraint ck (in order) that D so
    /// narrowed does not satisfy, and nothing when D satisfies them all.
    /// Throws std::bad_alloc with the DBMs already split left split (the
    /// list stays valid). Pre: every constraint names clocks below the dimension.
    void subtractConjunction(const clock_constraint_t g[], size_t n, fed_t& inside);

    // ----------------------------------------------- exact inclusion, relations

    /// Every point of this federation lies in other.
    bool isSubsetOf(const fed_t& other) const;
    /// Exact relation code (0 for different dimensions).
    int exactRelation(const fed_t& other) const;
    int exactRelation(const dbm_t& d) const;
    int exactRelation(const raw_bound_t* matrix, cindex_t dim) const;
    /// Every point of the matrix lies in the federation.
    bool includesMatrix(const raw_bound_t* matrix, cindex_t dim) const;
    /// No single DBM is included in the matrix.
    bool noneIncludedIn(const raw_bound_t* matrix, cindex_t dim) const;

    // ------------------------------------------------ queries, list operations

    /// Largest raw upper bound of x over the DBMs; INT32_MIN when empty.
    raw_bound_t maxUpperBound(cindex_t x) const;
    /// Largest raw value at index i * dim + j over the DBMs; INT32_MIN when empty.
    raw_bound_t maxBoundAt(size_t index) const;
    /// Some node holds exactly this DBM (same word).
    bool holdsDBM(const dbm_t& d) const;
    /// Some node holds an empty DBM (possible only after changes through iterator).
    bool hasEmptyDBM() const;
    void removeEmpty();
    /// Unlinks and releases the first node holding exactly this DBM.
    bool removeDBM(const dbm_t& d);
    /// Hands the nodes in list order to the caller (room for size() pointers)
    /// and leaves the federation empty; returns their number.
    size_t detachNodes(fdbm_t* nodes[]);
    /// Becomes the list of the n nodes (n >= 1) in array order.
    void attachNodes(fdbm_t* const nodes[], size_t n);
    /// Each DBM's matrix in list order (room for size() pointers).
    void getMatrices(const raw_bound_t* matrices[]) const;

    /// Merge mode of the merge step (initially 1).
    static int mergeMode;
    static void setMergeMode(int mode) { mergeMode = mode; }

    // -------------------------------------------------------------- borders

    /// The points at a weak lower bound of their DBM not continued by another DBM.
    fed_t lowerBorder() const;
    /// The points at a weak upper bound of their DBM not continued by another DBM.
    fed_t upperBorder() const;
    /// The past of every lower facet; empty as soon as some DBM has a strict lower bound.
    fed_t pastOfLowerBorder() const;
    /// Maximal-bound extrapolation that never moves a point across one of the
    /// constraints [first, last): straddling DBMs are split first, and each
    /// DBM is constrained again by its sides after extrapolation.
    void splitExtrapolate(const clock_constraint_t* first, const clock_constraint_t* last, const int32_t max[]);

    // ------------------------------------------------- timed predecessors, successors
    // `restriction`, when not null, is a closed matrix of the federation's
    // dimension with which every past computed is intersected.

    /// The valuations from which some delay reaches this federation while no
    /// valuation on the way (the end included) lies in bad.
    fed_t& timedPredecessor(const fed_t& bad, const raw_bound_t* restriction = nullptr);
    fed_t& timedPredecessor(const dbm_t& bad, const raw_bound_t* restriction = nullptr);
    fed_t& timedPredecessor(const raw_bound_t* bad, cindex_t dim, const raw_bound_t* restriction = nullptr);
    /// This federation lies inside the timed predecessors of goal avoiding bad.
    bool isInTimedPredecessor(const fed_t& goal, const fed_t& bad) const;
    /// This federation becomes its delay successors avoiding bad, with relaxed
    /// upper bounds. False (federation unchanged) when the relaxed set would
    /// add a point at its upper border that the exact set reaches.
    bool timedSuccessor(const fed_t& bad);
    /// This empty federation receives the relaxed successors of d (up is
    /// up(d)) avoiding one bad DBM; returns the border test.
    bool timedSuccessorOne(const dbm_t& d, const dbm_t& up, const dbm_t& bad);
    /// The past of this federation minus the bad zones, skipping a bad zone
    /// whose upper bounds all lie below those of some DBM of this federation.
    fed_t& subtractDown(const raw_bound_t* bad);
    fed_t& subtractDown(const fed_t& bad);
    fed_t& subtractDown(const dbm_t& bad);
    /// Some DBM has every upper bound above the matrix's.
    bool hasHigherUpperBounds(const raw_bound_t* matrix, cindex_t dim) const;

    // ---------------------------------------------------- thorough reduction
    // Each keeps the set of points and never increases the number of DBMs.
    // They work on the list in place: call setMutable() first unless every
    // holder of a shared body may see the new decomposition.

    /// Rebuilds the federation as its hull minus its holes when that needs fewer DBMs.
    fed_t& complementReduce();
    /// Replaces groups of neighbouring DBMs by their hull or a smaller decomposition.
    fed_t& groupMerge();
    /// groupMerge and complementReduce on each group of touching DBMs.
    fed_t& componentReduce();

    /// A federation taking over a list of size non-empty nodes of dimension dim
    /// (released when the body cannot be allocated).
    static fed_t fromList(cindex_t dim, size_t size, fdbm_t* list);

private:
    explicit fed_t(ifed_t* body) noexcept : ifed(body) {}
    /// setMutable for a shared body.
    void copyBody();
    /// mergeFrom without the test for an empty other.
    void mergeFromNonEmpty(fed_t& other);
    /// The timed predecessor for one bad matrix, with the past of the bad zone
    /// computed once (bad may be an empty tag only in the dbm_t form).
    void timedPredecessorOne(const dbm_t& badDbm, const raw_bound_t* badMatrix, const raw_bound_t* restriction);
    bool subtractDownSkip(const raw_bound_t* bad) const;
    void replaceBody(ifed_t* body) noexcept;

    ifed_t* ifed;
};

/// The constraint itself when the non-empty d satisfies it or is not wholly
/// inside its negation; otherwise (and for an empty d) its negation.
clock_constraint_t satisfiedSide(const dbm_t& d, const clock_constraint_t& c);

/// A minus B as a new federation.
fed_t subtractDBMs(const dbm_t& a, const dbm_t& b);
/// A minus the closed matrix B (of A's dimension) as a new federation.
fed_t subtractMatrixFromDBM(const dbm_t& a, const raw_bound_t* b);
/// A minus B (closed matrices of dimension dim) as a new federation.
fed_t subtractMatrices(const raw_bound_t* a, const raw_bound_t* b, cindex_t dim);

}  // namespace dbm
