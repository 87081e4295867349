#pragma once
// The back-ends that answer queries, one per query family: the model checker
// (symbolic queries, and the one dispatch of every query), the search of
// plain E<> and A[] on several cores, the game solver the checker holds,
// statistical checking, strategy learning, reading strategy files and
// composing the observer of a sequence chart. They live in layers above the driver; the
// front end builds the one table at start-up and hands it to the session,
// which gives it to every model checker it makes. Tests build their own.
//
// Contract: every entry is set. The table refuses a null entry when it is
// built (std::invalid_argument), so a missing back-end stops the engine at
// start-up instead of answering a query with "not supported".

#include "model/builders/query_kind.h"
#include "pipeline/connectable.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class ConcreteState;
class Expression;
class GameBackend;
class GameContext;
class ModelChecker;
class ParallelSearch;
class SmcOptions;
class StrategyInterface;
class System;
class SystemCompiler;
struct VerificationOptions;
namespace ZOLT {
class Document;
struct instance_t;
}

struct QueryBackends;

/// A statistical checker: given the initial concrete state through put, it
/// runs the whole query and passes its verdict to its sink.
using StatisticalElement = pipeline::Filter<ConcreteState, bool>;

/// A new, uninitialised model checker over the document; it answers through
/// `backends` (which outlives it) what it does not check itself.
using ModelCheckerFactory = std::shared_ptr<ModelChecker> (*)(ZOLT::Document& document,
                                                                const VerificationOptions& options,
                                                                const QueryBackends& backends);

/// The whole-space search of `workers` threads (driver/search/parallel_search.h);
/// its workers compile and search the owner's model on their own.
using ParallelSearchFactory = std::unique_ptr<ParallelSearch> (*)(uint32_t workers);

/// The game back-end of a new model checker (driver/game_backend.h), which it
/// reaches through `context`; both `context` and `backends` outlive it.
using GameBackendFactory = std::unique_ptr<GameBackend> (*)(GameContext& context, const QueryBackends& backends);

/// The element that checks statistical queries of `kind` (estimates, tests,
/// comparisons, expectations, simulations, MITL, randomized reachability);
/// never null for such a kind.
using StatisticalCheckerFactory = std::unique_ptr<StatisticalElement> (*)(QueryKind kind);

/// The driver of a learning query. It leaves the learned strategy in
/// `result`; `base` (may be null) is the strategy learning happens under,
/// `imitated` (may be null) the strategy it imitates first. The options and
/// the slot outlive the driver.
using LearningCheckerFactory = std::unique_ptr<StatisticalElement> (*)(const VerificationOptions& options,
                                                                       const SmcOptions& statistical,
                                                                       std::shared_ptr<StrategyInterface>* result,
                                                                       std::shared_ptr<StrategyInterface> base,
                                                                       std::shared_ptr<StrategyInterface> imitated);

/// Reads a strategy from the open stream. The features are the compiled state
/// and point expressions of the query with their model texts, in list order.
/// Reader failures propagate.
using StrategyImporter = std::shared_ptr<StrategyInterface> (*)(
    System& system, std::istream& in, const std::vector<std::shared_ptr<Expression>>& stateFeatures,
    const std::vector<std::shared_ptr<Expression>>& pointFeatures, const std::vector<std::string>& stateNames,
    const std::vector<std::string>& pointNames);

/// Builds the observer of the chart process `chart` into `document` (which
/// `compiler` has compiled into `system`) and names the observer process in
/// the document's observerName. Throws whatever the translation throws.
using ObserverComposer = void (*)(ZOLT::Document& document, SystemCompiler& compiler,
                                  std::shared_ptr<System> system, ZOLT::instance_t& chart);

struct QueryBackends {
    /// std::invalid_argument naming the first entry that is null.
    QueryBackends(ModelCheckerFactory checker, ParallelSearchFactory parallelSearch, GameBackendFactory game,
                  StatisticalCheckerFactory statistical, LearningCheckerFactory learning,
                  StrategyImporter strategyImport, ObserverComposer scenario);

    ModelCheckerFactory checker;
    ParallelSearchFactory parallelSearch;
    GameBackendFactory game;
    StatisticalCheckerFactory statistical;
    LearningCheckerFactory learning;
    StrategyImporter strategyImport;
    ObserverComposer scenario;
};
