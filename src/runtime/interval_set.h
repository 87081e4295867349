#pragma once
// Sets of int32 values (layout indices, clock indices, location numbers,
// process indices, signed channel ids) as sorted closed intervals [lo, hi].
//
// Invariant: intervals are sorted by lo, lo <= hi, and no two overlap or touch
// (an interval ending at v is never followed by one starting at v + 1).

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <vector>

struct Interval {
    int32_t lo;
    int32_t hi;
    friend bool operator==(const Interval&, const Interval&) = default;
};

class IntervalSet {
public:
    IntervalSet() = default;
    IntervalSet(std::initializer_list<Interval> intervals);

    /// Adds [lo, hi]; merges with every interval it overlaps or touches.
    /// Nothing happens when hi < lo.
    void insert(Interval interval);
    void insert(int32_t value) { insert(Interval{value, value}); }

    bool contains(int32_t value) const;
    bool empty() const { return intervals.empty(); }
    size_t size() const { return intervals.size(); }
    void clear() { intervals.clear(); }
    const Interval& operator[](size_t i) const { return intervals[i]; }
    std::vector<Interval>::const_iterator begin() const { return intervals.begin(); }
    std::vector<Interval>::const_iterator end() const { return intervals.end(); }
    const std::vector<Interval>& getIntervals() const { return intervals; }

    friend bool operator==(const IntervalSet&, const IntervalSet&) = default;

private:
    std::vector<Interval> intervals;
};

/// target := target union other, joining overlapping or touching intervals.
void mergeIntervals(IntervalSet& target, const IntervalSet& other);
/// Some value lies in both sets; false when either is empty.
bool intersects(const IntervalSet& a, const IntervalSet& b);

/// {[0,2] [4,6]}; "{}" when empty.
std::ostream& operator<<(std::ostream& out, const IntervalSet& set);
