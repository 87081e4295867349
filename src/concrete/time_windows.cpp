/*
 * Set operations on lists of closed delay intervals. The walks over two lists move forward through
 * both at once and rely on their being ascending and disjoint; the results keep that form. Since
 * both ends belong to a window, cutting one next to another steps to the neighbouring double.
 */
#include "concrete/time_windows.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

/// The windows [a, b] and [c, d] with a <= c overlap or c is the double after b.
bool touches(double finish, double start) { return start <= finish || start <= std::nexttoward(finish, inf); }

}  // namespace

void addWindow(WindowList& list, TimeWindow w)
{
    // First window that is not wholly before w (and not touching it).
    auto first = std::find_if(list.begin(), list.end(),
                              [&](const TimeWindow& x) { return touches(x.finish, w.start); });
    auto last = first;
    // w grows as it absorbs its neighbours: adding [2, 5] to [0, 2], [4, 6], [9, 9] gives [0, 6],
    // [9, 9].
    while (last != list.end() && touches(w.finish, last->start)) {
        w.start = std::min(w.start, last->start);
        w.finish = std::max(w.finish, last->finish);
        ++last;
    }
    if (first == last) {
        list.insert(first, w);
        return;
    }
    *first = w;
    list.erase(first + 1, last);
}

void intersectWindows(const WindowList& a, const WindowList& b, WindowList& out)
{
    out.clear();
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const double s = std::max(a[i].start, b[j].start);
        const double f = std::min(a[i].finish, b[j].finish);
        if (s <= f) out.push_back({s, f});
        // The window that ends first cannot meet anything later in the other list, so it is the
        // one to leave behind.
        if (a[i].finish < b[j].finish)
            ++i;
        else
            ++j;
    }
}

void intersectInPlace(WindowList& a, const WindowList& b, WindowList& scratch)
{
    intersectWindows(a, b, scratch);
    a.swap(scratch);
}

WindowList subtractWindows(const WindowList& a, const WindowList& b)
{
    WindowList out;
    for (TimeWindow w : a) {
        bool alive = true;
        for (const TimeWindow& c : b) {
            if (c.finish < w.start) continue;
            if (c.start > w.finish) break;
            // c meets w.
            if (w.start < c.start) {
                const TimeWindow before{w.start, std::nexttoward(c.start, -inf)};
                if (before.start <= before.finish) out.push_back(before);
            }
            // The double after infinity is infinity again, so stepping past this end would leave a
            // false window [inf, inf].
            if (c.finish == inf) {
                alive = false;
                break;
            }
            w.start = std::max(w.start, std::nexttoward(c.finish, inf));
            if (w.start > w.finish) {
                alive = false;
                break;
            }
        }
        if (alive && w.start <= w.finish) out.push_back(w);
    }
    return out;
}

void cutWindows(WindowList& list, double d, double bound)
{
    size_t k = 0;
    for (const TimeWindow& x : list) {
        // Compacts in place: k never passes the element being read.
        TimeWindow w{std::max(x.start, d), std::min(x.finish, bound)};
        if (w.start <= w.finish) list[k++] = w;
    }
    list.resize(k);
}

bool windowsOverlap(const WindowList& a, const WindowList& b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Shared end points count, so [0, 2] and [2, 4] overlap.
        if (std::max(a[i].start, b[j].start) <= std::min(a[i].finish, b[j].finish)) return true;
        if (a[i].finish < b[j].finish)
            ++i;
        else
            ++j;
    }
    return false;
}
