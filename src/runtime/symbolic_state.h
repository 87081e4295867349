#pragma once
// SymbolicState: the state of the zone-based analyses, a discrete part plus a
// zone (dbm::fed_t) over the System's ordinary clocks (clock index 0 the
// reference clock, dimension = number of ordinary clocks).
//
// Pool. States are pooled per System: create() takes the most recently
// recycled state (last in, first out), recycle() gives one back. In the steady
// state neither allocates: the pool is a vector of pointers with its capacity
// kept, userWords keeps its capacity, and zones move by sharing federation
// bodies (copy-on-write), never by copying DBMs.
//
// Decided once for every reader (successor pipeline, storage, driver, front
// end, game solvers):
//  - create() returns a CLEAN state, whether new or reused: the empty zone of
//    the System's dimension, userTag 0, storeIndex -1, partitionTag 0, empty
//    userWords, every location null and every slot 0 (sized to the System's
//    current counts).
//  - copy() copies EVERY part - locations, ints, metas, doubles, userTag,
//    partitionTag, storeIndex, userWords - and shares the zone (copy-on-write).
//    duplicate() and clone() are the same operation.
// The tag names userTag, partitionTag, storeIndex and userWords are the ones
// of the runtime model; storage and the pipeline use exactly these fields.
// Where those layers speak of the "store mark" they mean userTag (1 = keep the
// state stored after exploration), and the "trace reference" is storeIndex
// (the state's record in the driver's trace store, -1 when none).
//
// Clocks outside the zone (hybrid clocks, clocks of dynamic templates): setClock
// ignores them; copyClock, constrainAll and the other zone operations refuse
// them with SymbolicEvaluationError instead of indexing outside the matrix.
//
// A state's cost is its System's (System::costByDepth), set up by whoever
// prepares a search on that System. relation() lets a state cover another
// only when its cost is no higher.

#include "runtime/continuous_state.h"
#include "runtime/discrete_state.h"
#include "runtime/transition.h"
#include "zones/federation.h"

#include <cstdint>
#include <iosfwd>
#include <vector>

class SymbolicState : public ContinuousState, public DiscreteState {
public:
    /// A clean state of the System (see above), from the pool when it has one.
    static SymbolicState* create(System* system);
    /// Gives the state back to its System's pool; the zone is released (the
    /// empty zone of the dimension stays). The pointer must not be used after.
    static void recycle(SymbolicState* state);

    /// A state from create() with every part of this one; shares the zone.
    SymbolicState* copy() const;
    SymbolicState* duplicate() const { return copy(); }
    virtual SymbolicState* clone() const { return copy(); }

    /// Assigns locations, ints, metas, doubles and the four tags to other;
    /// the zone of other is untouched.
    void copyDiscreteTo(SymbolicState& other) const;
    /// copyDiscreteTo plus sharing of the zone.
    SymbolicState& operator=(const SymbolicState& other);

    /// Same location pointers and same ints; metas, tags and zones are not compared.
    bool equalsDiscrete(const SymbolicState& other) const;
    /// dbm_SUPERSET: this includes other, dbm_SUBSET: this is included in
    /// other; when states have a cost, only the cheaper state covers.
    /// Throws Bug "Strange result from relation" on an unknown zone relation.
    dbm::relation_t relation(const SymbolicState& other) const;

    /// The value of the System's cost variable in this state (its depth),
    /// 0 when states cost nothing.
    int32_t cost() const;

    /// Lets time pass; clocks stopped in the current locations keep their values.
    void delay();
    /// The transition has an edge and none of its processes sits in a loop entry.
    bool avoidsLoopEntries(Transition t) const;
    /// Sum of the current locations' cost rates.
    int32_t costRate();

    // ContinuousState
    bool constrainAll(const dbm::clock_constraint_t* constraints, size_t n) override;
    /// Throws Bug: a zone has no double bounds.
    bool tightenDouble(uint32_t i, uint32_t j, bool strict, double bound) override;
    bool satisfies(uint32_t i, uint32_t j, int32_t raw) override;
    /// Only the bound 1073741823 (infinity) is accepted; other values throw Bug.
    bool satisfiesDouble(uint32_t i, uint32_t j, bool strict, double bound) override;
    /// x_i := value for an ordinary clock; other clocks are ignored.
    void setClock(uint32_t i, int32_t value) override;
    /// x_i := x_j. Throws SymbolicEvaluationError for a clock outside the zone.
    void copyClock(uint32_t i, uint32_t j) override;
    /// An integral value in [0, 1073741823] resets the clock; others throw
    /// SymbolicEvaluationError.
    void setClockDouble(uint32_t i, const ZOLT::position_t* pos, double value) override;
    /// Throws Bug: a zone has no clock values.
    double getClockDouble(uint32_t i) override;

    /// Discrete part, the zone, a line feed.
    std::ostream& print(std::ostream& out) const override;
    /// Locations; variables when there are any; zone constraints when the
    /// System has clocks besides the reference and time clocks.
    std::ostream& printReadable(std::ostream& out) const;
    /// A plain numeric dump: local location indices, finite zone entries of
    /// the first DBM (only its minimal graph when `minimal`), variables.
    std::ostream& dumpRaw(std::ostream& out, bool minimal) const;

    /// Number of clocks in the zone.
    uint32_t zoneDimension() const { return zone.getDimension(); }
    /// Throws SymbolicEvaluationError when clock is not an ordinary clock.
    void requireZoneClock(uint32_t clock, const ZOLT::position_t* pos) const;

    dbm::fed_t zone;
    int32_t userTag = 0;
    int32_t partitionTag = 0;
    std::vector<uint64_t> userWords;
    int32_t storeIndex = -1;

    ~SymbolicState() override;

private:
    explicit SymbolicState(System* system);
    SymbolicState(const SymbolicState&) = delete;
    /// Back to the clean state of create().
    void clean();
    static void destroyPooled(SymbolicState* state);
};
