#pragma once
// zuba::ZubaModelChecker: the session's model checker when the game solver is
// linked in. It answers every kind the plain checker answers, unchanged, and
// solves the timed games control: A<> g, control: A[ p U g ] (until family),
// control: A[] p and control: A[ p W g ] (weak-until family). It keeps the
// strategy of the last won game (a lost or stopped game keeps the earlier
// one) and the game state set between until-family or weak-until-family
// queries while reuse-statespace is on.
//
// After a game query the message text is "$v_gameInfoPlay\n" (won) or
// "$v_gameInfoCounterPlay\n" (lost) whenever a strategy is held.
//
// Refusals (recorded as the query's error): the fastest trace option
// (CannotEvaluateExpression at the query), a controllable edge of a
// probabilistic branching, stopwatches, and the game kinds not solved here
// (Büchi, cooperative, time-optimal, partial observation, strategy loading
// and saving) as QueryError. Learning queries run the learning driver
// registered with the driver's hook. A subjection to a strategy the table
// does not hold is a QueryError "Strategy 'S' does not exist". A stop asked
// for by the client ends the game run with InterruptedException.

#include <cstdint>
#include <memory>
#include <string>

#include "driver/model_checker.h"

namespace zuba {

class Strategy;
class ZubaFilter;
class ZubaStateSet;

class ZubaModelChecker : public ModelChecker {
public:
    using ModelChecker::ModelChecker;
    ~ZubaModelChecker() override;

    /// The base preparation with reuse-statespace on (the option's value comes
    /// back on every way out), then the game stages' factories.
    void prepare(const ExtrapolationInfo& extra, bool plainReachability) override;
    using ModelChecker::prepare;
    /// Drops the state set, then the base reset.
    void reset() override;
    CheckResult checkProperty() override;
    std::shared_ptr<ZOLT::PropertyBuilder> makePropertyBuilder() override;
    void analyseProperty(const std::shared_ptr<AbstractJob>& job) override;
    std::shared_ptr<StrategyInterface> currentStrategy() override { return strategy; }
    /// The strategy of the job's first subjection, or none without one.
    std::shared_ptr<StrategyInterface> findStrategy(const AbstractJob& job) override;
    /// QueryError "Strategy 'name' does not exist" when the table lacks it.
    std::shared_ptr<StrategyInterface> strategyByName(const std::string& name);

    /// Set by the result sink of a time-bounded game; -1 when none.
    int32_t optimalTime = -1;
    /// The game state set kept for reuse (empty when none).
    const std::shared_ptr<ZubaStateSet>& gameStateSet() const { return stateSet; }

private:
    CheckResult runGame(std::unique_ptr<ZubaFilter> solver, bool reuse, bool forceExploreAllowed, bool buchi);
    /// Learning queries (zuba_learning.cpp): the expression list, and the run
    /// of the registered learning driver, which leaves its strategy in `strategy`.
    void addLearningExpressions(AbstractJob& learning);
    CheckResult learnStrategy();
    void refuseBranchingControl() const;
    void updateMessage();
    /// Writes the game graph's size and the back-propagation counts to standard error.
    void reportGame() const;

    bool testing = false;
    bool lastResult = false;
    bool weakObjective = false;
    std::shared_ptr<ZubaStateSet> stateSet;
    std::shared_ptr<StrategyInterface> strategy;
    int32_t defaultSearch = 0;
};

/// The factory the front end registers with setModelCheckerFactory.
std::shared_ptr<ModelChecker> makeZubaModelChecker(ZOLT::Document& document, const VerificationOptions& options);

}  // namespace zuba
