#pragma once
// zuba::GameChecker: the game back-end of the model checker. It solves the
// timed games control: A<> g, control: A[ p U g ] (until family),
// control: A[] p and control: A[ p W g ] (weak-until family). The strategy of
// the last won game becomes the checker's held strategy (a lost or stopped
// game keeps the earlier one); the game state set stays between until-family
// or weak-until-family queries while reuse-statespace is on.
//
// After a game query the message text is "$v_gameInfoPlay\n" (won) or
// "$v_gameInfoCounterPlay\n" (lost) whenever a strategy is held.
//
// It also solves the Büchi games (control: A[] A<> g, control: A[] (p &&
// A<> g)), the cooperative games (E<> control: ...) and the time-optimal
// games (control_t*, whose message gives the time: "$v_gameOptimalTime t.\n"
// when won, "$v_gameLimitOptimalTime t.\n" for the best bound of a lost one),
// saves the strategy a query names (saveStrategy) and loads one through the
// strategy reader of the back-end table (loadStrategy).
//
// Refusals (recorded as the query's error): the fastest trace option
// (CannotEvaluateExpression at the query), a controllable edge of a
// probabilistic branching, stopwatches, a clock in a time-optimal game's
// arguments, a file that cannot be written or read, a load without feature
// lists, and the game kinds not solved here as QueryError.
// Partial-observation queries go to the solver it is made with
// (games/partial_observation_run.h); learning queries run the learning
// driver of the back-end table. A stop asked for by the client ends the game
// run with InterruptedException and keeps the earlier strategy, also when it
// comes while a named game completes the strategy its store put off.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "driver/game_backend.h"
#include "driver/query_backends.h"
#include "games/partial_observation_run.h"
#include "model/builders/query_kind.h"
#include "pipeline/compound_filter.h"
#include "pipeline/option_modes.h"

class SymbolicState;
struct GameQuery;
namespace ZOLT {
struct ObjectiveOperands;
}

namespace zuba {

class POStrategy;
class Strategy;
class ZubaFilter;
class ZubaStateSet;

class GameChecker : public GameBackend {
public:
    /// `context` and `backends` outlive the back-end; `partialObservation` is not null.
    GameChecker(GameContext& context, const QueryBackends& backends, PartialObservationSolver partialObservation);
    ~GameChecker() override;

    /// A time-optimal game measures time on the global time clock, and a
    /// learning run reads it: extrapolation leaves that clock alone.
    void extendExtrapolation(QueryKind kind, ExtrapolationInfo& info) override;
    void analyse(const std::shared_ptr<Expression>& deadlock) override;
    CheckResult check() override;
    /// Drops the game state set and the observation-based strategy.
    void release() override;

    /// Set by the result sink of a time-bounded game; -1 when none.
    int32_t optimalTime = -1;
    /// The observation-based strategy of the last partial-observation query
    /// (made by the solver), empty when strategies are off or after another kind.
    const std::shared_ptr<POStrategy>& partialObservationStrategy() const { return poStrategy; }
    /// The game state set kept for reuse (empty when none).
    const std::shared_ptr<ZubaStateSet>& gameStateSet() const { return stateSet; }

    /// Writes the strategy's text form into the file (replaced only when the
    /// whole text was written). QueryError "No strategy to write to \"file\""
    /// without a strategy, "Failed to write to file \"file\": ..." when the
    /// file cannot be written. True when written.
    bool saveStrategy(std::string_view file, const std::shared_ptr<StrategyInterface>& saved);
    /// Reads the strategy of the load query through the back-ends' reader;
    /// it becomes the held strategy. QueryError when the file cannot be
    /// opened ("Failed to open file ...") or when the features are not two
    /// lists; the held strategy then stays.
    bool loadStrategy(const AbstractJob& loading);

private:
    using GameSolver = pipeline::CompoundFilter<SymbolicState, int>;
    System& system() const;
    std::shared_ptr<Expression> addFormula(const ZOLT::expression_t& e, const std::shared_ptr<Expression>& deadlock,
                                           bool negated) const
    {
        return context.addFormula(e, deadlock, negated);
    }
    CheckResult runGame(std::unique_ptr<GameSolver> solver, bool reuse, bool forceExploreAllowed, bool buchi);
    /// A new, empty game state set.
    void makeStateSet();
    /// The game run of a kind solved over the game state set.
    CheckResult solveGame(QueryKind kind);
    /// The objective's expressions into `game`: the losing condition (the
    /// negation of what to keep, a constant 0 for nothing), then the goal (a
    /// constant 0 for none).
    void addObjective(AbstractJob& analysed, const ZOLT::ObjectiveOperands& objective,
                      const std::shared_ptr<Expression>& deadlock, GameQuery& game);
    /// The time-optimal query's expressions: losing condition, goal, bound, estimate.
    void analyseTimeOptimal(AbstractJob& analysed, const std::shared_ptr<Expression>& deadlock);
    /// The load query's expressions: file, both feature lists, then each feature.
    void analyseLoad(AbstractJob& loading);
    /// Learning queries (zuba_learning.cpp): the expression list, and the run
    /// of the learning back-end, which leaves its strategy as the held one.
    void addLearningExpressions(AbstractJob& learning, const std::shared_ptr<Expression>& deadlock);
    CheckResult learnStrategy();
    void refuseBranchingControl() const;
    void updateMessage();
    /// Writes the game graph's size and the back-propagation counts to standard error.
    void reportGame() const;
    /// The partial-observation kinds (partial_observation_check.cpp).
    void analysePartialObservation(const ZOLT::expression_t& r, const std::shared_ptr<Expression>& deadlock);
    CheckResult checkPartialObservation();

    GameContext& context;
    const QueryBackends& backends;
    PartialObservationSolver partialObservation;
    bool testing = false;
    bool lastResult = false;
    /// The last won game's strategy may let no time pass (Strategy::needsTimeMemory).
    bool strategyNeedsTimeMemory = false;
    bool weakObjective = false;
    std::shared_ptr<ZubaStateSet> stateSet;
    /// The kept graph's zones leave the time clock free (a Büchi game made them).
    bool keptTimeFree = false;
    /// The bounds this run gives the LU filter: upperKept makes coarse zones
    /// (see runGame), joined maximal bounds once coarse ones fragmented;
    /// none where the game is extrapolated by another filter.
    std::optional<LowerUpperBounds> zoneBounds;
    /// The observation-based strategy of the last partial-observation query.
    std::shared_ptr<POStrategy> poStrategy;
    /// The backward order of the automatic priority order.
    BackwardsOrder defaultSearch = BackwardsOrder::depthFirst;
};

/// The game back-end that solves partial-observation queries with `partialObservation` (not null).
std::unique_ptr<GameBackend> makeGameChecker(GameContext& context, const QueryBackends& backends,
                                             PartialObservationSolver partialObservation);

}  // namespace zuba
