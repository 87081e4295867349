#pragma once
// The game solver as the model checker sees it. The model checker is the one
// dispatch of queries: it checks the symbolic and statistical kinds itself
// and hands every game kind (control, Büchi, cooperative, time-optimal,
// partial observation, learning, saving and loading strategies) to the game
// back-end it holds, made through the back-end table when the checker is
// made. The back-end lives in a layer above the driver and reaches the
// checker only through the GameContext it was made with.
//
// Protocol, per query of a game kind, in this order:
//   1. analyse: the system is compiled, the checker has cleared the job's
//      expressions and made the job the current one; the back-end fills the
//      expression list;
//   2. extendExtrapolation: the extrapolation holding the query's clock
//      bounds, before the search is set up with it;
//   3. check: the checker has already made sure that every strategy the
//      query names is held.
// release comes before every query of another kind and whenever the checker
// resets; it drops what the back-end keeps from one game query to the next.

#include "driver/traces/trace_store.h"
#include "model/builders/query_kind.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

class AbstractJob;
struct DriverSettings;
class Expression;
class ExtrapolationInfo;
class FilterConfiguration;
class ModelChecker;
class SimpleStop;
class SmcOptions;
class StrategyInterface;
class System;
class SystemCompiler;
struct RunBound;
struct VerificationOptions;
namespace base {
class DataAllocator;
}
namespace pipeline {
class Connectable;
template <typename In, typename Out>
class Filter;
}  // namespace pipeline
namespace storage {
class DiscreteStorage;
}
namespace ZOLT {
class Document;
class PropertyBuilder;
class expression_t;
struct RunBoundOperands;
}  // namespace ZOLT
class ConcreteState;

/// The outcome of one check: whether the searched-for state was found (or the
/// property held, by kind), and the trace to it.
using CheckResult = std::pair<bool, trace_t>;

/// What a game back-end may use of the model checker that holds it; the
/// checker implements it. Every accessor reads the checker's state at the
/// time of the call; the checker stays the one owner of the system, the
/// options, the job, the strategies and the stop request.
class GameContext {
public:
    virtual ~GameContext() = default;
    GameContext(const GameContext&) = delete;
    GameContext& operator=(const GameContext&) = delete;

    /// The compiled system; null before the first compile.
    virtual System* system() const = 0;
    /// Bug without a compiled model.
    virtual SystemCompiler& compiler() const = 0;
    /// The registry of the current query's search; the back-end may register
    /// its own stages in it (the next preparation replaces it whole).
    virtual FilterConfiguration& registry() const = 0;
    virtual const VerificationOptions& options() const = 0;
    /// The statistical view of options().
    virtual const SmcOptions& statisticalOptions() const = 0;
    /// The checker's environment switches.
    virtual const DriverSettings& settings() const = 0;
    virtual const std::shared_ptr<AbstractJob>& job() const = 0;
    /// The extrapolation of the current query's search.
    virtual const ExtrapolationInfo& extrapolation() const = 0;
    /// The checker's zone allocator and discrete-state store, made on first
    /// use and kept for later queries.
    virtual const std::shared_ptr<base::DataAllocator>& allocator() const = 0;
    virtual const std::shared_ptr<storage::DiscreteStorage>& discreteStorage() const = 0;
    /// A game leaves no trace: the checker's trace store goes.
    virtual void releaseTraceStore() const = 0;
    /// The message text of the current check.
    virtual std::string& message() const = 0;

    /// The strategy the checker holds as the last one made (a won game, a
    /// learning run, a load); a query that declares a name stores it.
    virtual std::shared_ptr<StrategyInterface>& heldStrategy() const = 0;
    /// The strategy of the job's first subjection, none without one.
    virtual std::shared_ptr<StrategyInterface> findStrategy(const AbstractJob& job) const = 0;
    /// QueryError "Strategy 'name' does not exist" when none is stored under the name.
    virtual std::shared_ptr<StrategyInterface> strategyByName(const std::string& name) const = 0;

    /// The text of a stop asked for, null when none was.
    virtual const char* stopMessage() const = 0;
    /// While it lives, a stop asked for reaches the element.
    class Running {
    public:
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
        ~Running() { context.setRunningElement(nullptr); }

    private:
        friend class GameContext;
        Running(const GameContext& context, pipeline::Connectable& element) : context(context)
        {
            context.setRunningElement(&element);
        }
        const GameContext& context;
    };
    [[nodiscard]] Running running(pipeline::Connectable& element) const { return Running(*this, element); }

    /// Appends the compiled formula (negated when asked) to the current job
    /// and answers what it appended.
    virtual std::shared_ptr<Expression> addFormula(const ZOLT::expression_t& e,
                                                   const std::shared_ptr<Expression>& deadlock, bool negated) const = 0;
    /// The run bound `written` in the job's query, as the statistical queries
    /// decode it, except that a negative step bound is left to the caller.
    virtual RunBound decodeRunBound(AbstractJob& job, const ZOLT::RunBoundOperands& written) const = 0;
    /// Starts the configured statistical element, puts the initial concrete
    /// state through it and finishes it: the sink's verdict, or the interrupt.
    virtual CheckResult runStatistical(pipeline::Filter<ConcreteState, bool>& element,
                                       const SimpleStop& sink) const = 0;

protected:
    GameContext() = default;
    /// The element a stop asked for reaches from now on (null: none).
    virtual void setRunningElement(pipeline::Connectable* element) const = 0;
};

class GameBackend {
public:
    virtual ~GameBackend() = default;

    /// Widens the extrapolation of the search of a game query of `kind`.
    virtual void extendExtrapolation(QueryKind kind, ExtrapolationInfo& info) = 0;
    /// Fills the current job's expression list; `deadlock` is the model's
    /// deadlock expression for its formulas.
    virtual void analyse(const std::shared_ptr<Expression>& deadlock) = 0;
    /// Checks the current job.
    virtual CheckResult check() = 0;
    /// Drops what is kept for the next game query.
    virtual void release() = 0;
};
