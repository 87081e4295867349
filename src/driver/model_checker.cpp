#include "driver/model_checker.h"

#include "compiler/system_compiler.h"
#include "driver/analysis/query_analysis.h"
#include "driver/jobs/verification_job.h"
#include "driver/search/filter_registry.h"
#include "driver/search/parallel_search.h"
#include "model/document/document.h"
#include "pipeline/deadlock.h"
#include "pipeline/strategy_interface.h"
#include "runtime/errors.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "zones/exceptions.h"

#include <optional>
#include <stdexcept>

ModelChecker::ModelChecker(ZOLT::Document& document, const VerificationOptions& options,
                           const QueryBackends& backends)
    : document(&document), backends(backends), options(options), search(this->options, switches),
      gameContext(makeGameContext()), gameBackend(backends.game(*gameContext, backends))
{
    if (!gameBackend) throw std::invalid_argument("The game back-end factory made no back-end");
}

ModelChecker::~ModelChecker()
{
    workers.search.reset();
    // Strategies and the game graph may hold states of the system's pool.
    strategyTable.held.reset();
    gameBackend.reset();
    search.deactivate();
    results.bounds.clear();
    // The job may hold a state of the system's pool: it goes before the
    // compiler and the system, which go with the search set-up.
    job.reset();
}

void ModelChecker::initialise()
{
    try {
        prepare(true);
    } catch (const CannotEvaluateExpression& e) {
        document->addError(e.getPosition(), e.what(), e.getContext());
    } catch (const CompileError& e) {
        document->addError(e.getPosition(), e.what(), "");
    }
}

void ModelChecker::prepare(bool plain)
{
    ExtrapolationInfo extra;
    if (job && isGame(job->query.type)) gameBackend->extendExtrapolation(job->query.type, extra);
    try {
        search.compile(*document);
        search.prepareSettings(job.get(), plain);
        search.prepareSearch(job.get(), extra);
    } catch (...) {
        releaseSystem();
        throw;
    }
}

void ModelChecker::prepareQuery(const std::shared_ptr<AbstractJob>& query, bool plain)
{
    job = query;
    try {
        search.compile(*document);
        search.prepareSettings(job.get(), plain);
    } catch (...) {
        releaseSystem();
        throw;
    }
    // The query is compiled once, over the settings of its search (the
    // meta variables of the optimality criterion are in place); its clock
    // bounds then enter the extrapolation of that search. A failing analysis
    // keeps the compiled system.
    analyseProperty(job);
    ExtrapolationInfo extra;
    addBoundClocks(extra);
    // Under a strategy the zones must tell its regions apart.
    if (!job->query.subjections.empty()) {
        const auto named = strategyTable.named.find(job->query.subjections.front()->declaration);
        if (named != strategyTable.named.end() && named->second) named->second->addClockBounds(extra);
    }
    if (isGame(job->query.type)) gameBackend->extendExtrapolation(job->query.type, extra);
    try {
        search.prepareSearch(job.get(), extra);
    } catch (...) {
        releaseSystem();
        throw;
    }
}

void ModelChecker::analyseProperty(const std::shared_ptr<AbstractJob>& analysed)
{
    System* system = search.system();
    SystemCompiler* compiler = search.compiler();
    if (system == nullptr || compiler == nullptr) throw Bug("Property analysis without a compiled system");
    job = analysed;
    analysed->clearResults();
    if (isGame(analysed->query.type)) {
        gameBackend->analyse(std::make_shared<DeadlockExpr>(&search.registry(), *system));
        return;
    }
    QueryAnalysis analysis{*compiler, *system, search.registry(), *analysed, results.bounds};
    analyseQuery(analysis);
}

bool ModelChecker::searchKeepsNoTrace() const { return search.keepsNoTrace(job.get()); }

void ModelChecker::reset()
{
    gameBackend->release();
    search.deactivate();
    results.bounds.clear();
    if (System* system = search.system()) system->costByDepth(false);
}

void ModelChecker::releaseSystem()
{
    workers.search.reset();
    reset();
    // States of the old system's pool go back before the pool does.
    if (job && job->startState) {
        SymbolicState::recycle(job->startState);
        job->startState = nullptr;
    }
    gameStorage.discreteStorage.reset();
    search.release();
}

void ModelChecker::suspendSystem()
{
    if (System* system = search.system()) system->deactivate();
}

void ModelChecker::resumeSystem()
{
    if (System* system = search.system(); system != nullptr && !system->active) system->activate();
}

System* ModelChecker::getSystem() const
{
    System* system = search.system();
    if (system == nullptr) throw RuntimeException("System requested when not initialized");
    return system;
}

void ModelChecker::setOptions(const VerificationOptions& next)
{
    if (invalidatesModelChecker(options, next))
        throw Bug("Setting invalidating options on the modelchecker object, please report");
    options = next;
}

void ModelChecker::setSettings(const DriverSettings& given)
{
    switches = given;
    search.registry().setSettings(switches);
}
