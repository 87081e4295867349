// The answer of a statistical job: which estimate it reports and which plots
// of its sample distribution it carries.

#include "driver/engine_session.h"
#include "driver/model_checker.h"
#include "driver/session_jobs.h"
#include "driver/jobs/simulation_cleanup.h"

#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool isEstimation(QueryKind kind)
{
    return kind == QueryKind::ProbabilityBox || kind == QueryKind::ProbabilityDiamond ||
           kind == QueryKind::MitlProbability || kind == QueryKind::Expectation;
}

int32_t runCount(uint64_t runs)
{
    return static_cast<int32_t>(static_cast<uint32_t>(runs));  // the low 32 bits, as the protocol carries them
}

/// The distribution plots of a job of `kind`, densities first; the confidence
/// plots of single bars only for an estimation of an eventually-property.
void addDistributionPlots(std::vector<PlotItem>& plots, QueryKind kind, const FrequencyData& distribution,
                          const VerificationOptions& options)
{
    if (kind == QueryKind::ProbabilityBox || !distribution.hasHistogram()) return;
    const auto data = std::make_shared<const FrequencyData>(distribution);
    const bool intervals = kind == QueryKind::ProbabilityDiamond;
    auto add = [&](PlotKind plot) { plots.push_back(DistributionPlot{plot, data, options.alpha, options.epsilon}); };
    add(PlotKind::densityDistribution);
    if (intervals) add(PlotKind::densityIntervals);
    add(PlotKind::probabilityDistribution);
    if (intervals) add(PlotKind::probabilityIntervals);
    add(PlotKind::cumulativeDistribution);
    add(PlotKind::cumulativeIntervals);
    add(PlotKind::frequencyHistogram);
}

/// "LB/UB: a/b (depth: c)" from the first three numbers of a randomized
/// search's message; "Timed out" when it holds fewer.
std::string randomizedText(const std::string& message)
{
    std::vector<std::string> numbers;
    std::string piece;
    auto flush = [&] {
        if (!piece.empty() && piece.find_first_not_of("0123456789") == std::string::npos) numbers.push_back(piece);
        piece.clear();
    };
    for (const char c : message) {
        if (std::string_view(" .,'/;:").find(c) != std::string_view::npos)
            flush();
        else
            piece += c;
    }
    flush();
    if (numbers.size() < 3) return "Timed out";
    return "LB/UB: " + numbers[0] + "/" + numbers[1] + " (depth: " + numbers[2] + ")";
}

bool isSimulation(QueryKind kind)
{
    return kind == QueryKind::Simulate || kind == QueryKind::SimulateFiltered;
}

/// The simulation plot of a simulate job, its x axis named by the run bound.
SimulationPlot simulationPlot(SessionJob& job)
{
    std::string xlabel;
    const RunBound& bound = job.recordOf<SimulationQuery>().bound;
    switch (bound.kind) {
    case RunBound::Kind::Steps: xlabel = "steps"; break;
    case RunBound::Kind::Time: xlabel = "time"; break;
    case RunBound::Kind::Clock: xlabel = bound.clockSource.str(); break;
    }
    return SimulationPlot{job.simulation, std::move(xlabel)};
}

}  // namespace

StatisticalResult engine_session::statisticalResult(SessionJob& job)
{
    ModelChecker& checker = modelChecker();
    StatisticalResult result;
    result.status = resultStatus(job);
    result.message = checker.message();
    result.result_text = checker.resultText();
    const QueryKind kind = job.query.type;
    if (isReachability(kind)) result.result_text = randomizedText(checker.message());
    if (isEstimation(kind)) {
        result.estimate = job.interval;
        result.runs = runCount(kind == QueryKind::Expectation ? job.samples.size() : job.runs);
        result.result_text = estimateToString(result.estimate);
    }
    if (isSimulation(kind)) {
        SimulationJob& data = *job.simulation;
        removeNaNPoints(data);
        if (data.hasCondition) {
            result.estimate = job.interval;
            result.runs = runCount(job.runs);
            result.result_text = estimateToString(result.estimate);
        }
        if (!data.hasCondition || data.runsTried != 0) result.plots.push_back(simulationPlot(job));
    }
    addDistributionPlots(result.plots, kind, job.distribution, checker.getOptions());
    if (kind == QueryKind::ProbabilityComparison && job.comparisonSeries.pointCount > 0) {
        const ComparisonData& series = job.comparisonSeries;
        result.plots.push_back(ComparisonPlot{series.label, series.points, series.start, series.step, 1.0});
    }
    result.concrete_trace = std::move(job.concreteTrace);
    if (!job.query.declaration.empty()) result.strategy_declaration = job.query.declaration;
    return result;
}
