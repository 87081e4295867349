// The learning queries of the game back-end: their expression lists and the
// run of the learning driver of the back-end table.

#include "compiler/system_compiler.h"
#include "driver/search/stop_sinks.h"
#include "driver/search/filter_registry.h"
#include "driver/jobs/verification_job.h"
#include "games/game_checker.h"
#include "model/builders/query_operands.h"
#include "pipeline/deadlock.h"
#include "pipeline/pipeline_errors.h"
#include "pipeline/property_keys.h"
#include "runtime/errors.h"
#include "runtime/expressions.h"

namespace zuba {

namespace {

bool isList(const ZOLT::expression_t& e) { return !e.empty() && e.getType().is(ZOLT::Constants::LIST); }

}  // namespace

void GameChecker::addLearningExpressions(AbstractJob& learning, const std::shared_ptr<Expression>& deadlock)
{
    const ZOLT::expression_t& r = learning.query.expression;
    const QueryKind kind = learning.query.type;
    SystemCompiler& compiler = context.compiler();
    LearningQuery query;
    // What to avoid comes first (a constant 0 for nothing), then the goal.
    switch (kind) {
    case QueryKind::LearnUntil:
        addFormula(r[2][0], deadlock, true);
        query.goal = addFormula(r[2][1], deadlock, false);
        break;
    case QueryKind::LearnEventually:
        learning.addConstant(0);
        query.goal = addFormula(r[2][0], deadlock, false);
        break;
    default:
        learning.addConstant(0);
        query.goal = addFormula(r[2], deadlock, false);
        break;
    }
    // A negative step bound is the learning driver's to refuse.
    query.bound = context.decodeRunBound(learning, ZOLT::RunBoundOperands{r[0], r[1]});
    if (kind == QueryKind::LearnMinimum || kind == QueryKind::LearnMaximum) {
        query.price = compiler.compileExpression(r[3], true);
        learning.addExpression(r[3], query.price);
        learning.addExpression(r[4], compiler.compileExpression(r[4], true));
        // An objective of constant 1 marks minPr and maxPr.
        query.probability = !r[4].empty() && r[4].getKind() == ZOLT::Constants::CONSTANT && r[4].getValue() == 1;
        learning.addExpression(r[5], nullptr);
        learning.addExpression(r[6], nullptr);
        for (uint32_t list = 5; list <= 6; ++list) {
            if (!r[list].getType().is(ZOLT::Constants::LIST)) continue;
            std::vector<LearningQuery::Observed>& observed = list == 5 ? query.states : query.points;
            for (uint32_t i = 0; i < r[list].getSize(); ++i) {
                observed.push_back({r[list][i].str(), compiler.compileExpression(r[list][i], true)});
                learning.addExpression(r[list][i], observed.back().expression);
            }
        }
        query.observationLists = isList(r[5]) && isList(r[6]);
    }
    learning.record = std::move(query);
}

CheckResult GameChecker::learnStrategy()
{
    const AbstractJob& job = *context.job();
    std::shared_ptr<StrategyInterface> base = context.findStrategy(job);
    std::shared_ptr<StrategyInterface> imitated =
        job.query.imitation != nullptr ? context.strategyByName(job.query.imitation->declaration) : nullptr;
    std::shared_ptr<StrategyInterface>& strategy = context.heldStrategy();
    strategy.reset();
    std::unique_ptr<StatisticalElement> driver =
        backends.learning(context.options(), context.statisticalOptions(), &strategy, base, imitated);
    SimpleStop sink;
    driver->setSink(&sink);
    context.releaseTraceStore();
    using namespace pipeline;
    driver->setProperty({keys::SYSTEM, &system()});
    driver->setProperty({keys::SILENT, context.options().silenceProgress});
    driver->setProperty({keys::JOB, context.job().get()});
    driver->setProperty({keys::FEEDBACK, &context.message()});
    driver->setProperty({keys::SMCOPTIONS, &context.statisticalOptions()});
    if (job.telemetry) driver->setProperty({keys::TELEMETRY, job.telemetry.get()});
    return context.runStatistical(*driver, sink);
}

}  // namespace zuba
