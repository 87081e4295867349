/*
 * Decides whether an observed point is dropped, replaces the end of the run or is appended, by
 * comparing it with at most the last three kept points. The caller carries the state between
 * calls. It must pass in the series' previous record, since a point dropped in one call may have
 * to be written in the next.
 */
#include "statistical/trajectory_thinning.h"

#include "runtime/errors.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double tolerance = 1e-9;

bool near(double a, double b) { return -tolerance < a - b && a - b < tolerance; }
bool same(const PlotPoint& p, double x, double y) { return p.x == x && p.y == y; }
}  // namespace

bool recordObservedValue(std::vector<PlotPoint>& run, const SampleRecord& record, const std::string& name,
                         const ZOLT::position_t& position, double t, double v, double r)
{
    if (!std::isfinite(v)) throw CannotEvaluateExpression("Overflow on observed variable: " + name, position, name, -1);
    const size_t n = run.size();
    if (n >= 1 && near(t, run[n - 1].x) && near(v, run[n - 1].y)) return false;
    if (n >= 2) {
        const PlotPoint prev = run[n - 2];
        const PlotPoint last = run[n - 1];
        const double dx1 = last.x - prev.x;
        const double dy1 = last.y - prev.y;
        const double dx = t - prev.x;
        const double dy = v - prev.y;
        // Zero when the new point lies on the line of the last segment. For (0,0), (1,2) and (3,6)
        // it is 1*6 - 2*3 = 0; dot is 15 and 45 > 5, so (3,6) replaces (1,2).
        const double cross = dx1 * dy - dy1 * dx;
        // Within one column of width r every point counts as on the line.
        const bool inLine =
            (-tolerance <= cross && cross <= tolerance) || (-r <= dx1 && dx1 <= r && -r <= dx && dx <= r);
        if (inLine) {
            const double dot = dx1 * dx + dy1 * dy;
            if (dot >= 0) {
                if (dx * dx + dy * dy <= dx1 * dx1 + dy1 * dy1) return false;  // inside the last segment
                run[n - 1] = {t, v};
                return true;
            }
            // The new point lies back beyond prev. If all four points fit one column, prev is no
            // longer an end of the stroke and is dropped.
            if (n >= 3) {
                const double xb = run[n - 3].x;
                const double span = std::max({std::fabs(prev.x - xb), std::fabs(last.x - xb), std::fabs(t - xb)});
                if (r >= span) {
                    run[n - 2] = last;
                    run[n - 1] = {t, v};
                    return true;
                }
            }
        }
    }
    // The held-back point goes in first to keep the order of observation; if it equals (t, v), the
    // next line adds nothing.
    if (!record.written && (run.empty() || !same(run.back(), record.time, record.value)))
        run.push_back({record.time, record.value});
    if (run.empty() || !same(run.back(), t, v)) run.push_back({t, v});
    return true;
}
