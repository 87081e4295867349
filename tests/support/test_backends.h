#pragma once
// Query back-end tables for tests that make their own model checkers: the
// plain symbolic checker, and stand-ins for the back-ends a test does not
// use, which throw std::logic_error when reached (benchmarks use them too).

#include "driver/game_backend.h"
#include "driver/model_checker.h"
#include "driver/search/parallel_search.h"
#include "driver/query_backends.h"
#include "model/builders/property_builder.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmor::test {

inline std::shared_ptr<ModelChecker> plainChecker(ZOLT::Document& document, const VerificationOptions& options,
                                                  const QueryBackends& backends)
{
    return std::make_shared<ModelChecker>(document, options, backends);
}

[[noreturn]] inline void unusedBackend(const char* name)
{
    throw std::logic_error(std::string("reached the ") + name + " back-end, which this table does not provide");
}

/// No games: a game query reaches the stand-in; what the checker asks of it
/// for other queries does nothing.
class NoGames : public GameBackend {
public:
    void extendExtrapolation(QueryKind, ExtrapolationInfo&) override {}
    void analyse(const std::shared_ptr<Expression>&) override { unusedBackend("game"); }
    CheckResult check() override { unusedBackend("game"); }
    void release() override {}
};

inline std::unique_ptr<GameBackend> noGames(GameContext&, const QueryBackends&) { return std::make_unique<NoGames>(); }

inline std::unique_ptr<StatisticalElement> noStatistical(QueryKind) { unusedBackend("statistical"); }

inline std::unique_ptr<StatisticalElement> noLearning(const VerificationOptions&, const SmcOptions&,
                                                      std::shared_ptr<StrategyInterface>*,
                                                      std::shared_ptr<StrategyInterface>,
                                                      std::shared_ptr<StrategyInterface>)
{
    unusedBackend("learning");
}

inline std::shared_ptr<StrategyInterface> noImport(System&, std::istream&,
                                                   const std::vector<std::shared_ptr<Expression>>&,
                                                   const std::vector<std::shared_ptr<Expression>>&,
                                                   const std::vector<std::string>&, const std::vector<std::string>&)
{
    unusedBackend("strategy file");
}

inline void noScenario(ZOLT::Document&, SystemCompiler&, std::shared_ptr<System>, ZOLT::instance_t&)
{
    unusedBackend("sequence chart");
}

/// A table of the given back-ends and stand-ins for the others.
inline QueryBackends backends(StatisticalCheckerFactory statistical = noStatistical,
                              LearningCheckerFactory learning = noLearning, StrategyImporter import = noImport,
                              ObserverComposer scenario = noScenario, GameBackendFactory games = noGames)
{
    return QueryBackends{plainChecker, makeParallelSearch, games, statistical, learning, import, scenario};
}

/// The table of tests that check symbolic queries only.
inline const QueryBackends& symbolicBackends()
{
    static const QueryBackends table = backends();
    return table;
}

}  // namespace velmor::test
