// The learning queries of the game model checker: their expression lists and
// the run of the learning driver, reached through the driver's hook.

#include "compiler/system_compiler.h"
#include "driver/stop_sinks.h"
#include "driver/filter_registry.h"
#include "driver/verification_job.h"
#include "games/zuba_model_checker.h"
#include "pipeline/deadlock.h"
#include "pipeline/pipeline_errors.h"
#include "pipeline/property_keys.h"
#include "runtime/errors.h"
#include "runtime/expressions.h"

namespace zuba {

namespace {

QueryKind kindOf(const AbstractJob& job) { return static_cast<QueryKind>(job.query.type); }

}  // namespace

void ZubaModelChecker::addLearningExpressions(AbstractJob& learning)
{
    const ZOLT::expression_t& r = learning.query.expression;
    auto deadlock = std::make_shared<DeadlockExpr>(registry.get(), *system);
    switch (kindOf(learning)) {
    case QueryKind::LearnUntil:
        addFormula(r[2][0], deadlock, true);
        addFormula(r[2][1], deadlock, false);
        break;
    case QueryKind::LearnEventually:
        learning.addExpression(ZOLT::expression_t::createConstant(0), std::make_shared<Constant>(0));
        addFormula(r[2][0], deadlock, false);
        break;
    default:
        learning.addExpression(ZOLT::expression_t::createConstant(0), std::make_shared<Constant>(0));
        addFormula(r[2], deadlock, false);
        break;
    }
    // The run bound: a clock's expression is appended; a negative step bound
    // is the learning driver's to refuse.
    const int32_t value = compiler->evaluateConstant(r[1]);
    const ZOLT::expression_t& on = r[0];
    if (on.getKind() != ZOLT::Constants::CONSTANT) {
        learning.boundKind = 2;
        learning.bound = value;
        learning.addExpression(on, compiler->compileExpression(on, false));
    } else {
        const bool time = on.getValue() != 0;
        if (time && value <= 0)
            throw CannotEvaluateExpression("Invalid_bound_value: " + r.str() + "\n", ZOLT::position_t{}, {}, -1);
        learning.boundKind = time ? 1 : 0;
        learning.bound = value;
    }
    if (kindOf(learning) != QueryKind::LearnMinimum && kindOf(learning) != QueryKind::LearnMaximum) return;
    learning.addExpression(r[3], compiler->compileExpression(r[3], true));
    learning.addExpression(r[4], compiler->compileExpression(r[4], true));
    learning.addExpression(r[5], nullptr);
    learning.addExpression(r[6], nullptr);
    for (uint32_t list = 5; list <= 6; ++list)
        if (r[list].getType().is(ZOLT::Constants::LIST))
            for (uint32_t i = 0; i < r[list].getSize(); ++i)
                learning.addExpression(r[list][i], compiler->compileExpression(r[list][i], true));
}

CheckResult ZubaModelChecker::learnStrategy()
{
    std::shared_ptr<StrategyInterface> base = findStrategy(*job);
    std::shared_ptr<StrategyInterface> imitated =
        job->query.imitation != nullptr ? strategyByName(job->query.imitation->declaration) : nullptr;
    strategy.reset();
    std::unique_ptr<StatisticalElement> driver = backends.learning(options, smcOptions, &strategy, base, imitated);
    SimpleStop sink;
    driver->setSink(&sink);
    traceStore.reset();
    using namespace pipeline;
    driver->setProperty({keys::SYSTEM, system.get()});
    driver->setProperty({keys::SILENT, options.silenceProgress});
    driver->setProperty({keys::JOB, job.get()});
    driver->setProperty({keys::FEEDBACK, &message});
    driver->setProperty({keys::SMCOPTIONS, &smcOptions});
    if (job->telemetry) driver->setProperty({keys::TELEMETRY, job->telemetry.get()});
    return runStatisticalElement(*driver, sink);
}

}  // namespace zuba
