#pragma once
// Concrete times along a rebuilt symbolic path (symbolic_trace.h).
//
// A path says which zones a run passes through, not when it moves. Given a
// valuation in the last node's zone, computeConcreteDelays walks the path
// backwards and finds, for every node, how long the run stays in it: each
// node's valuation is moved back in time to where the node was entered, and
// the clocks the transition into it resets are chosen anew in the
// predecessor's zone. refineBackward narrows the nodes' zones instead, to the
// valuations from which the rest of the path can still be followed.
//
// Valuations are vectors of doubles, one per clock of the zone, index 0 the
// reference clock (0). Nothing here allocates per clock beyond the vectors of
// the call; states are borrowed from the path.

#include "driver/traces/symbolic_trace.h"
#include "runtime/discrete_state.h"
#include "runtime/symbolic_contexts.h"
#include "zones/federation.h"

#include <cstdint>
#include <vector>

/// Evaluates over `source` but applies clock constraints and clock writes to
/// `zone` (not owned) instead of the source's own zone: the guards of a
/// transition applied to a copy of a zone. Clock tests and everything else
/// read the source as SymbolicEvalContext does.
class ProxyState : public SymbolicEvalContext {
public:
    ProxyState(SymbolicState* source, dbm::fed_t* zone);
    ProxyState(const ProxyState&) = delete;
    ProxyState& operator=(const ProxyState&) = delete;

    /// Narrows `zone`; false when it becomes empty.
    bool constrainAll(const dbm::clock_constraint_t* constraints, size_t n) override;
    /// x_i := value in `zone`; clocks outside the zone are ignored.
    void setClock(uint32_t i, int32_t value, const ZOLT::position_t* pos) override;
    /// x_i := x_j in `zone`. Throws SymbolicEvaluationError for a clock outside it.
    void copyClock(uint32_t i, uint32_t j) override;

private:
    dbm::fed_t* zone;
    /// The clock side seen through `state`, so that a context wrapping this
    /// one (the buffered updates) reaches `zone` too.
    ClockForward proxy{*this};
};

/// Records which clocks the updates run through it write. Integer writes go
/// to a private copy of the source's discrete part and clock constraints are
/// ignored, so the source is left as it was.
class ClockResetRecorder : public SymbolicEvalContext {
public:
    /// `flags` has one byte per zone clock (owned by the caller); a written
    /// clock's byte becomes 1 and, when it was 0, `count` goes up by one.
    ClockResetRecorder(SymbolicState* source, uint8_t* flags, uint32_t* count);
    ClockResetRecorder(const ClockResetRecorder&) = delete;
    ClockResetRecorder& operator=(const ClockResetRecorder&) = delete;

    bool constrainAll(const dbm::clock_constraint_t*, size_t) override { return true; }
    void setClock(uint32_t i, int32_t value, const ZOLT::position_t* pos) override;
    void copyClock(uint32_t i, uint32_t j) override;

private:
    void mark(uint32_t i);

    /// Through `state`, a double written to a zone clock is a reset like
    /// any other.
    class Recorder : public ClockForward {
    public:
        explicit Recorder(ClockResetRecorder& owner) : ClockForward(owner), context(owner) {}
        void setClockDouble(uint32_t i, const ZOLT::position_t* pos, double value) override;

    private:
        ClockResetRecorder& context;
    };
    uint8_t* flags;
    uint32_t* count;
    DiscreteState discreteCopy;
    Recorder recorder{*this};
};

/// Moves `valuation` back in time, within `node`'s zone, to where the node
/// was entered, and answers by how much. Zero when the node lets no time pass
/// (an urgent or committed location, an enabled urgent transition); clocks
/// stopped in the node keep their values. A strict lower bound is not reached
/// but approached to within `margin` (to half the way when closer than that).
/// Pre: valuation has one value per zone clock and lies in the node's zone.
double stepBackDelay(const Path& node, std::vector<double>& valuation, double margin);

/// Sets the delay of every node from `last` back to the first node of its
/// path: how long a run that ends at `valuation` (in last's zone) stays in
/// each node before it takes the next transition (or, for last, before it
/// ends). Strict bounds are approached with a margin that shrinks until every
/// step of the run is exact. Throws std::out_of_range "Failed to generate
/// trace" when no run is found (the valuation outside last's zone); the
/// delays are then unspecified.
void computeConcreteDelays(Path& last, const std::vector<double>& valuation);

/// Narrows the zone of every node before `last` to the valuations from which
/// the node's own transitions lead, through the later nodes' zones, into
/// last's zone. last's zone is not changed.
void refineBackward(Path& last);
