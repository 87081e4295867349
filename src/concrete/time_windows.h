#pragma once
// Closed intervals of delays counted from the present, kept in ascending,
// pairwise disjoint lists. Two windows separated by at most one
// representable double count as touching and are merged.

#include <vector>

struct TimeWindow {
    double start;
    double finish;
    friend bool operator==(const TimeWindow&, const TimeWindow&) = default;
};

using WindowList = std::vector<TimeWindow>;

/// Adds w, merging it with every window it overlaps or touches.
void addWindow(WindowList& list, TimeWindow w);
/// out := a intersected with b (out may not alias a or b).
void intersectWindows(const WindowList& a, const WindowList& b, WindowList& out);
/// a := a intersected with b.
void intersectInPlace(WindowList& a, const WindowList& b, WindowList& scratch);
/// a minus b as sets of doubles: the parts that survive are shifted one
/// representable double away from the subtracted windows.
WindowList subtractWindows(const WindowList& a, const WindowList& b);
/// Keeps only [d, bound]: windows ending before d go, the first start is
/// raised to d, finishes above bound are lowered, empty windows go.
void cutWindows(WindowList& list, double d, double bound);
/// Some window of a overlaps some window of b.
bool windowsOverlap(const WindowList& a, const WindowList& b);
