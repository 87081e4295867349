/*
 * Keeps a set of integers as a sorted vector of closed intervals with gaps between them. Insertion
 * restores that form on each call, and the lookups depend on it, since their binary searches need
 * the interval ends in ascending order. Union is built from repeated insertion.
 */
#include "runtime/interval_set.h"

#include <algorithm>
#include <ostream>

IntervalSet::IntervalSet(std::initializer_list<Interval> list)
{
    for (const Interval& i : list)
        insert(i);
}

void IntervalSet::insert(Interval in)
{
    // An empty range must stop here, or it would be stored as an interval with lo above hi.
    if (in.hi < in.lo)
        return;
    // First interval that could touch: the first whose hi + 1 >= in.lo.
    auto first = std::lower_bound(intervals.begin(), intervals.end(), in.lo,
                                  [](const Interval& a, int32_t lo) { return int64_t{a.hi} + 1 < lo; });
    // Collects the run [first, last) that the new interval overlaps or touches. Inserting [3,5]
    // into {[0,2] [6,8]} takes both neighbours and leaves [0,8]. The sums are 64-bit because hi +
    // 1 would overflow at the largest int32.
    auto last = first;
    int32_t lo = in.lo, hi = in.hi;
    while (last != intervals.end() && int64_t{last->lo} <= int64_t{in.hi} + 1) {
        lo = std::min(lo, last->lo);
        hi = std::max(hi, last->hi);
        ++last;
    }
    if (first == last) {
        intervals.insert(first, Interval{lo, hi});
    } else {
        *first = Interval{lo, hi};
        intervals.erase(first + 1, last);
    }
}

bool IntervalSet::contains(int32_t value) const
{
    auto it = std::lower_bound(intervals.begin(), intervals.end(), value,
                               [](const Interval& a, int32_t v) { return a.hi < v; });
    return it != intervals.end() && it->lo <= value;
}

void mergeIntervals(IntervalSet& target, const IntervalSet& other)
{
    for (const Interval& i : other)
        target.insert(i);
}

bool intersects(const IntervalSet& a, const IntervalSet& b)
{
    // Two cursors move forward without backing up; shared endpoints count, so [0,2] and [2,5]
    // intersect.
    auto x = a.begin();
    auto y = b.begin();
    const auto endsBefore = [](const Interval& i, int32_t v) { return i.hi < v; };
    while (x != a.end() && y != b.end()) {
        // Skip, by binary search, the intervals that end before the other's current one.
        if (x->hi < y->lo) {
            x = std::lower_bound(x, a.end(), y->lo, endsBefore);
        } else if (y->hi < x->lo) {
            y = std::lower_bound(y, b.end(), x->lo, endsBefore);
        } else {
            return true;
        }
    }
    return false;
}

std::ostream& operator<<(std::ostream& out, const IntervalSet& set)
{
    out << '{';
    bool first = true;
    for (const Interval& i : set) {
        out << (first ? "" : " ") << '[' << i.lo << ',' << i.hi << ']';
        first = false;
    }
    return out << '}';
}
