#pragma once
// One query on its way through the engine: the parsed query, its compiled
// expressions, the status of its check, and what the checks leave for the
// result (statistics, simulation data, traces, a concrete run). Lists and
// filters publish progress figures through its telemetry collector.
//
// A job is always owned by a shared pointer: filters take their own reference
// through shared_from_this. Single-threaded.

#include "sampling/confidence_interval.h"
#include "sampling/frequency_data.h"
#include "sampling/plot_data.h"
#include "driver/jobs/telemetry.h"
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
#include <variant>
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

/// How long each run of a statistical or learning query goes on: a number of
/// steps, or a time limit on the global time or on a named clock.
struct RunBound {
    enum class Kind : uint8_t { Steps, Time, Clock };
    Kind kind = Kind::Steps;
    int32_t limit = 0;  ///< steps, or time units of the measuring clock
    ZOLT::expression_t clockSource;     ///< Clock: the clock as written
    std::shared_ptr<Expression> clock;  ///< Clock: evaluates to the clock's index
    bool timed() const { return kind != Kind::Steps; }
};

/// Pr[bound](<> goal), Pr[bound]([] p) (goal: not p) and Pr[bound](a U b)
/// (goal b, failure: not a), estimated or tested against `theta`.
struct ProbabilityQuery {
    std::shared_ptr<Expression> goal;
    std::shared_ptr<Expression> failure;  ///< a U b: the runs fail once a stops; null otherwise
    bool box = false;
    bool until = false;
    RunBound bound;
    int32_t runLimit = 0;  ///< runs asked for; none when not positive
    double theta = -1.0;   ///< the probability a hypothesis test compares with; -1: an estimate
};

/// Pr[..](..) op Pr[..](..): each side's runs look for its goal (a box side's
/// goal is its formula's negation).
struct ComparisonQuery {
    struct Side {
        std::shared_ptr<Expression> goal;
        bool box = false;
        RunBound bound;
    };
    Side first, second;
};

/// E[bound; runs](max: value) or (min: value).
struct ExpectationQuery {
    std::shared_ptr<Expression> value;
    RunBound bound;
    int32_t runLimit = 0;
    bool maximise = false;
};

/// simulate[bound; runs]{..}: the series and the condition are in SimulationJob.
struct SimulationQuery {
    RunBound bound;
};

/// An expression as written and compiled.
struct NamedExpression {
    std::string name;
    std::shared_ptr<Expression> expression;
};

/// A learning query: control[bound]: A<> goal or A[ a U goal ], and minE /
/// maxE / minPr / maxPr of a price with optional observation lists.
struct LearningQuery {
    using Observed = NamedExpression;
    std::shared_ptr<Expression> goal;
    RunBound bound;
    std::shared_ptr<Expression> price;  ///< null: the run's time
    bool probability = false;           ///< minPr or maxPr: the goal's probability is optimised
    bool observationLists = false;      ///< both observation lists were given
    std::vector<Observed> states;       ///< the discrete observations
    std::vector<Observed> points;       ///< the continuous observations
};

/// A game solved over its state space: the controller loses where `losing`
/// holds and wins where `goal` holds; a constant 0 stands for "none"
/// (control: A<> g avoids nothing, control: A[] p reaches nothing).
struct GameQuery {
    std::shared_ptr<Expression> losing;
    std::shared_ptr<Expression> goal;
    /// control_t*(bound, estimate): the time a winning play may take (268435455
    /// when not given) and the estimate of the time still needed from a state
    /// (0 when not given). Null for the other games.
    std::shared_ptr<Expression> bound;
    std::shared_ptr<Expression> estimate;
};

/// A game under partial observation: the controller sees, of a state, which
/// of the observations hold. A state's observation mask has one bit per
/// observation, in order, then one for `losing` and one for `goal`, whose
/// meanings are those of GameQuery; their names are the formulas as written
/// (the losing condition before its negation).
struct PartialObservationQuery {
    std::vector<NamedExpression> observations;
    NamedExpression losing;
    NamedExpression goal;

    uint32_t losingBit() const { return static_cast<uint32_t>(observations.size()); }
    uint32_t goalBit() const { return losingBit() + 1; }
    /// The observations, the losing condition and the goal: one per mask bit.
    size_t maskSize() const { return observations.size() + 2; }
    /// The expression of mask bit `bit`. Pre: bit < maskSize().
    const NamedExpression& ofBit(size_t bit) const
    {
        if (bit < observations.size()) return observations[bit];
        return bit == losingBit() ? losing : goal;
    }
};

/// saveStrategy(file) and loadStrategy{states}->{points}(file): the file, and
/// for a load the features the strategy's decisions read.
struct StrategyFileQuery {
    std::string file;
    bool featureLists = false;  ///< a load named both feature lists
    std::vector<NamedExpression> states;  ///< the discrete features
    std::vector<NamedExpression> points;  ///< the continuous features
};

/// The decoded parameters of a query whose checks need more than its formula.
using QueryRecord = std::variant<std::monostate, ProbabilityQuery, ComparisonQuery, ExpectationQuery, SimulationQuery,
                                 LearningQuery, GameQuery, PartialObservationQuery, StrategyFileQuery>;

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

    QueryKind kind() const { return query.type; }
    bool isReachability() const { return ::isReachability(query.type); }
    /// Answered with a statistical result.
    bool isStatistical() const { return hasStatisticalAnswer(query.type); }
    /// A game that is solved, not learned.
    bool isGameProperty() const { return isSolvedGame(query.type); }
    /// The query's record of family T; Bug when the analysis made none.
    template <typename T>
    const T& recordOf() const;
    /// The run bound of the query's record (a comparison's first side), or
    /// null for a query without one.
    const RunBound* runBound() const;

    void addExpression(const ZOLT::expression_t& source, const std::shared_ptr<Expression>& compiled);
    /// Appends the integer constant `value` (as written and compiled) and answers it compiled.
    std::shared_ptr<Expression> addConstant(int32_t value);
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

    /// Set by the property analysis for the statistical and learning checks.
    QueryRecord record;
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

/// Thrown by recordOf for a job without the asked record.
[[noreturn]] void throwMissingRecord();

template <typename T>
const T& AbstractJob::recordOf() const
{
    const T* found = std::get_if<T>(&record);
    if (found == nullptr) throwMissingRecord();
    return *found;
}
