/*
 * Fills the table of back-ends, passing each constructor argument through a null check on its way
 * into its member.
 */
#include "driver/query_backends.h"

#include <stdexcept>
#include <string>

namespace {
// Hands the entry back unchanged, so the check fits inside a member initialiser; a template
// because the factories have different function pointer types.
template <typename Entry>
Entry required(Entry entry, const char* name)
{
    if (entry == nullptr) throw std::invalid_argument(std::string("No query back-end for ") + name);
    return entry;
}
}  // namespace

// Members initialise in declaration order, so with both game and learning null the exception reads
// "No query back-end for games".
QueryBackends::QueryBackends(ModelCheckerFactory checker, ParallelSearchFactory parallelSearch,
                             GameBackendFactory game, StatisticalCheckerFactory statistical,
                             LearningCheckerFactory learning, StrategyImporter strategyImport,
                             ObserverComposer scenario)
    : checker(required(checker, "model checking")),
      parallelSearch(required(parallelSearch, "searches on several cores")),
      game(required(game, "games")), statistical(required(statistical, "statistical queries")),
      learning(required(learning, "learning queries")), strategyImport(required(strategyImport, "strategy files")),
      scenario(required(scenario, "sequence charts"))
{
}
