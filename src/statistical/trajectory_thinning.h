#pragma once
// Which observed points of a run a plotted trajectory keeps. A point that
// repeats the last one is dropped; a point that continues the last segment
// in a straight line moves that segment's end instead of adding a point; a
// held-back point (the last value of a flat stretch) is written before the
// next point that changes direction, so that a jump in a value stays a step
// in the plot. Allocates only when a point is appended.

#include "sampling/plot_data.h"
#include "model/document/position.h"

#include <string>
#include <vector>

/// The last observation offered for one series and whether it is in the run
/// (`written`); when it is not, it is held back and goes in before the next
/// point that needs it.
struct SampleRecord {
    bool written = true;
    double time = 0;
    double value = 0;
};

/// Offers the point (t, v) of the series `name` (its expression at
/// `position`) to `run`; r is the abscissa span within which neighbouring
/// points count as one column (0: none). True when (t, v) is in the run
/// afterwards; the caller stores {result, t, v} as the series' record.
/// Throws CannotEvaluateExpression "Overflow on observed variable: " + name
/// for an infinite or NaN v (context `name`, code -1); the run is unchanged.
bool recordObservedValue(std::vector<PlotPoint>& run, const SampleRecord& record, const std::string& name,
                         const ZOLT::position_t& position, double t, double v, double r);
