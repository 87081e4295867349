#pragma once
// One query on its way through the engine: the parsed query, its compiled
// expressions, the status of its check, and what the checks leave for the
// result (statistics, simulation data, traces, a concrete run). Lists and
// filters publish progress figures through its telemetry collector.
//
// A job is always owned by a shared pointer: filters take their own reference
// through shared_from_this. Single-threaded.

#include "statistical/support/confidence_interval.h"
#include "statistical/support/frequency_data.h"
#include "statistical/support/plot_data.h"
#include "driver/telemetry.h"
#include "model/builders/property_builder.h"
#include "model/builders/query_kind.h"
#include "model/document/status.h"
#include "model/document/expression.h"
#include "zones/system_stats.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class ConcreteTrace;
class Expression;
class ExpressionVisitor;
class SymbolicState;
class Trace;

/// The data of a probability comparison; statistical checking fills it.
struct ComparisonData {
    std::vector<double> points;
    std::string label = "values";
    uint64_t pointCount = 0;
    double start = 0;  ///< where the first point is drawn
    double step = 0;   ///< the distance between horizons
};

/// One observed expression of a "simulate" query and its trajectory in every
/// kept run: x is the model time (or the step count of a step bound), y the
/// value.
struct SimulationSeries {
    using Point = PlotPoint;
    std::string name;
    std::shared_ptr<Expression> expression;
    uint8_t flag = 0;  ///< set where the series was made for a clock
    std::vector<std::vector<PlotPoint>> runs;  ///< one point list per run slot
    int32_t boundProcess = -1;  ///< the dynamic process instance followed; -1: none
    bool gone = false;  ///< that instance no longer exists
};

/// What a "simulate" query asks for and what its runs leave: the parameters
/// come from the property analysis, the series and counters from the
/// simulation. Shared with the plot of its result.
class SimulationJob : public std::enable_shared_from_this<SimulationJob> {
public:
    /// Appends a series without runs and answers it.
    SimulationSeries& addSeries(std::string name, const std::shared_ptr<Expression>& expression, uint8_t flag);
    /// The most point lists each series keeps: M when M > 0, else N.
    uint64_t runSlots() const { return acceptLimit > 0 ? acceptLimit : runLimit; }
    /// Back to an empty query: no series, no condition, counters 0.
    void clear();

    uint64_t runLimit = 0;     ///< N: runs to try
    uint64_t acceptLimit = 0;  ///< M: accepting runs wanted; 0: no limit
    std::vector<SimulationSeries> series;
    std::shared_ptr<Expression> condition;  ///< the accepting condition, a state predicate
    bool hasCondition = false;
    uint64_t runsTried = 0;
    uint64_t acceptingFound = 0;
};

class AbstractJob : public std::enable_shared_from_this<AbstractJob> {
public:
    /// Takes the query over (the source is left empty).
    explicit AbstractJob(ZOLT::PropInfo&& query);
    AbstractJob(const AbstractJob&) = delete;
    AbstractJob& operator=(const AbstractJob&) = delete;
    /// Returns startState to its pool.
    virtual ~AbstractJob();

    virtual void resetTelemetry() = 0;
    virtual void setStatus(ZOLT::status_t status) { this->status = status; }
    /// Called once per unit of work by the progress filters.
    virtual void progress() = 0;
    virtual void fail(const std::string& message) = 0;

    /// The query's kind, none for a number that is no kind.
    std::optional<QueryKind> kind() const { return queryKindOf(query.type); }
    /// Pr[..](a U b): an estimate whose second formula is not the true of a
    /// plain path. Its expressions are b (the goal), then the negation of a.
    bool isUntilEstimate() const;
    bool isReachability() const { return ::isReachability(query.type); }
    /// Answered with a statistical result (kinds 5 to 13 and 36 to 39).
    bool isStatistical() const { return hasStatisticalAnswer(query.type); }
    /// A game that is solved, not learned (kinds 14 to 33, 38 and 39).
    bool isGameProperty() const { return isSolvedGame(query.type); }

    void addExpression(const ZOLT::expression_t& source, const std::shared_ptr<Expression>& compiled);
    size_t expressionCount() const { return expressions.size(); }
    /// Pre: index < expressionCount().
    ZOLT::expression_t sourceExpression(size_t index) const;
    /// The compiled expression at `index`, or a constant 1 past the end.
    std::shared_ptr<Expression> expression(size_t index) const;
    /// Pre: expressionCount() > 0.
    std::shared_ptr<Expression>& lastExpression();
    /// Visits every compiled expression that is not null, in order.
    void visitExpressions(ExpressionVisitor& visitor);
    void setPropertyExpression(ZOLT::expression_t expression);
    void setTrace(const std::shared_ptr<Trace>& prefix, const std::shared_ptr<Trace>& loop);
    /// Exchanges the kept concrete run with `trace`.
    void swapTrace(std::shared_ptr<ConcreteTrace>& trace) { concreteTrace.swap(trace); }
    /// Drops the expressions and the simulated series; statistics stay.
    void clearResults();
    /// The name the query's strategy is declared under, if any.
    std::optional<std::string> strategyName() const;

    // Set by the property analysis for the statistical checkers.
    double theta = -1.0;    ///< probability bound of a hypothesis test; -1 otherwise
    int32_t boundKind = 0;  ///< run bound of the query: 0 steps, 1 time, 2 the clock of lastExpression()
    int32_t bound = 0;      ///< the run bound's value (time units or steps)
    int32_t runLimit = 0;   ///< number of runs the query asks for; 0: none
    int32_t secondBoundKind = 0;  ///< comparison: the second side's run bound, as boundKind
    int32_t secondBound = 0;
    int32_t firstPath = 0;   ///< comparison: node kind of each side's path (117 box, 118 diamond)
    int32_t secondPath = 0;
    int32_t maximise = 0;   ///< expected value: non-zero for "max:", 0 for "min:"
    // Filled by the statistical checkers.
    uint64_t runs = 0;
    uint64_t successes = 0;
    std::vector<double> samples;
    ConfidenceInterval interval;
    FrequencyData distribution;
    ComparisonData comparisonSeries;
    std::shared_ptr<SimulationJob> simulation;
    std::shared_ptr<Trace> tracePrefix;
    std::shared_ptr<Trace> traceLoop;
    /// The run kept for the result. Shared so that its owner's deleter travels
    /// with it (the type is complete only in the concrete simulation).
    std::shared_ptr<ConcreteTrace> concreteTrace;
    SymbolicState* startState = nullptr;  ///< pooled; returned by the destructor
    ZOLT::PropInfo query;
    ZOLT::status_t status = ZOLT::WAITING;
    std::shared_ptr<DefaultTelemetryCollector> telemetry;
    std::vector<std::pair<ZOLT::expression_t, std::shared_ptr<Expression>>> expressions;
    SystemMemoryInfo memory;
    ProcessUsage usage;
};
