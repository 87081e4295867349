#pragma once
// The plotted data a result hands to the front end. The records carry raw
// data only; the front end computes every point it writes from them.

#include "sampling/frequency_data.h"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

/// One plotted point.
struct PlotPoint {
    double x;
    double y;
};

/// A drawable series; it never owns its points.
struct NamedSeries {
    std::string title;
    std::string type;
    std::string color;
    const std::vector<PlotPoint>* points;
};

enum class PlotKind : int32_t {
#define VELMOR_PLOT_KIND(name, number, title, ylabel) name = number,
#include "sampling/plot_kinds.def"
#undef VELMOR_PLOT_KIND
};

/// Kinds 0 to 6: one view of a sample distribution, with the confidence level
/// (alpha) of its limits and the precision (epsilon) of the estimation, both
/// as the options stood when the result was made.
struct DistributionPlot {
    PlotKind kind;
    std::shared_ptr<const FrequencyData> data;  ///< shared by the plots of one result
    double alpha;
    double epsilon;
};

class SimulationJob;

/// Kind 7: the trajectories of a simulate query, one series per observed
/// expression and kept run (NaN points and empty runs already removed).
struct SimulationPlot {
    std::shared_ptr<const SimulationJob> data;
    std::string xlabel;  ///< "time", "steps" or the bound's clock
};

/// Kind 8: the decisions of a parametric comparison, one value per horizon
/// (1 greater, 0 not greater, 0.5 indistinguishable), value i at
/// start + i * step; every value is drawn multiplied by scale.
struct ComparisonPlot {
    std::string label;
    std::vector<double> values;
    double start = 0;
    double step = 0;
    double scale = 1.0;
};

/// One plot of a statistical result.
using PlotItem = std::variant<DistributionPlot, SimulationPlot, ComparisonPlot>;
