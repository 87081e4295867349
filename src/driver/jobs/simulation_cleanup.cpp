#include "driver/jobs/simulation_cleanup.h"

#include "driver/jobs/verification_job.h"

#include <algorithm>
#include <cmath>

void removeNaNPoints(SimulationJob& data)
{
    for (SimulationSeries& series : data.series) {
        for (auto& run : series.runs)
            run.erase(std::remove_if(run.begin(), run.end(), [](const PlotPoint& p) { return std::isnan(p.y); }),
                      run.end());
        series.runs.erase(std::remove_if(series.runs.begin(), series.runs.end(),
                                         [](const std::vector<PlotPoint>& run) { return run.empty(); }),
                          series.runs.end());
    }
    data.series.erase(std::remove_if(data.series.begin(), data.series.end(),
                                     [](const SimulationSeries& s) { return s.runs.empty(); }),
                      data.series.end());
}
