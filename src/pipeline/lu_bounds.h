#pragma once
// Per-clock lower and upper bounds of a location vector: for every clock the
// maximum over the current locations' own bounds (noBound where none bounds
// it, 0 for the reference clock unless a location raises it).
//
// The successors of one state come one after the other and differ from each
// other in the locations of one or two processes, so LUBoundCache keeps the
// vector it saw last with its bounds and redoes only the clocks a changed
// location mentions, each as the maximum over the processes that can bound
// it (a clock shared by two processes keeps the other's bound when one moves).
// collect is the plain maximum over every location; update gives the same
// values for clocks below dim. Allocates nothing after build.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zones/bound.h"

class Location;

namespace pipeline {

struct LURecord {
    uint32_t clock;
    int32_t lower;
    int32_t upper;
    bool operator==(const LURecord&) const = default;
};

class LUBoundCache {
public:
    static constexpr int32_t noBound = dbm::dbm_NO_CONSTANT;

    /// records[l]: the bounds of the location with id l, clocks below
    /// clockCount; slotOf[l]: the process slot that location belongs to.
    void build(const std::vector<std::vector<LURecord>>& records, const std::vector<int32_t>& slotOf,
               uint32_t clockCount);

    /// The plain maximum into lower[0, dim) and upper[0, dim); a location that
    /// is null or not in the table bounds nothing.
    void collect(const std::vector<Location*>& locations, uint32_t dim, int32_t* lower, int32_t* upper) const;

    /// The values of collect for clocks below dim, through the last vector's
    /// bounds. The arrays stay valid until the next call.
    void update(const std::vector<Location*>& locations, uint32_t dim, const int32_t*& lower, const int32_t*& upper);

private:
    const LURecord* begin(const Location* l) const;
    const LURecord* end(const Location* l) const;
    /// Every clock again from every location; false (cache left invalid)
    /// when a location sits in a slot that is not its own.
    bool rebuild(const std::vector<Location*>& locations);
    /// Clock c's bounds again from the slots that can bound it.
    void redo(uint32_t c, size_t slots);

    std::vector<LURecord> flat;  // location l's records: flat[first[l]] up to flat[first[l + 1]]
    std::vector<uint32_t> first;
    std::vector<int32_t> slotOf;
    // Per clock, the slots whose locations bound it: owners[ownerFirst[c]] up to owners[ownerFirst[c + 1]].
    std::vector<uint32_t> ownerFirst;
    std::vector<uint32_t> owners;
    // Per slot, the clocks its locations bound: slotClocks[clockFirst[p]] up to slotClocks[clockFirst[p + 1]].
    std::vector<uint32_t> clockFirst;
    std::vector<uint32_t> slotClocks;
    // Every location's bounds on every clock, so that a clock of one slot is one lookup.
    std::vector<int32_t> denseLower;
    std::vector<int32_t> denseUpper;
    // Per location, what entering its own slot does to that slot's clocks:
    // the bounds of the clocks no other slot bounds, written as they are
    // (moves[moveFirst[l]] up to moves[moveFirst[l + 1]]), and the clocks
    // to redo from every owner (shared[sharedFirst[l]] up to ...).
    std::vector<LURecord> moves;
    std::vector<uint32_t> moveFirst;
    std::vector<uint32_t> shared;
    std::vector<uint32_t> sharedFirst;
    uint32_t clockCount = 0;
    bool enabled = false;  // false: the table would be too large, update is collect

    std::vector<Location*> last;
    bool valid = false;
    std::vector<int32_t> lo, up;            // bounds of `last`, clockCount entries
    std::vector<int32_t> plainLo, plainUp;  // when the cache cannot answer
};

}  // namespace pipeline
