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

// The emptiness test comes first so that the type of an empty expression is never asked for.
bool isList(const ZOLT::expression_t& e) { return !e.empty() && e.getType().is(ZOLT::Constants::LIST); }

}  // namespace

// Fills two things side by side: the job's ordered expression list and the LearningQuery record.
// What to avoid and the goal come first for every kind; price, objective and features follow for
// the minimum and maximum kinds only. The constant 0 keeps the goal in second place when there is
// nothing to avoid.
void GameChecker::addLearningExpressions(AbstractJob& learning, const std::shared_ptr<Expression>& deadlock)
{
    const ZOLT::LearningOperands operands = ZOLT::learningOperands(learning.query.expression);
    const QueryKind kind = learning.query.type;
    SystemCompiler& compiler = context.compiler();
    LearningQuery query;
    // What to avoid comes first (a constant 0 for nothing), then the goal.
    if (kind == QueryKind::LearnUntil || kind == QueryKind::LearnEventually) {
        const ZOLT::ObjectiveOperands objective = ZOLT::objectiveOperands(operands.target);
        if (objective.keep.empty())
            learning.addConstant(0);
        else
            addFormula(objective.keep, deadlock, true);
        query.goal = addFormula(objective.goal, deadlock, false);
    } else {
        learning.addConstant(0);
        query.goal = addFormula(operands.target, deadlock, false);
    }
    // A negative step bound is the learning driver's to refuse.
    query.bound = context.decodeRunBound(learning, operands.bound);
    if (kind == QueryKind::LearnMinimum || kind == QueryKind::LearnMaximum) {
        query.price = compiler.compileExpression(operands.price, true);
        learning.addExpression(operands.price, query.price);
        learning.addExpression(operands.objective, compiler.compileExpression(operands.objective, true));
        // An objective of constant 1 marks minPr and maxPr.
        const ZOLT::expression_t& objective = operands.objective;
        // The kind is checked before the value is read. A constant 1 gives true; a constant 2 or
        // any expression that is not a constant gives false.
        query.probability =
            !objective.empty() && objective.getKind() == ZOLT::Constants::CONSTANT && objective.getValue() == 1;
        // The two lists are entered without a compiled expression; their features are compiled one
        // by one below.
        learning.addExpression(operands.states, nullptr);
        learning.addExpression(operands.points, nullptr);
        // Each operand list is paired with the vector that receives its features. With states {x,
        // y} and points {z}, the job's list continues with states, points, x, y, z.
        for (auto [list, observed] :
             {std::pair{&operands.states, &query.states}, std::pair{&operands.points, &query.points}}) {
            if (!list->getType().is(ZOLT::Constants::LIST)) continue;
            for (uint32_t i = 0; i < list->getSize(); ++i) {
                const ZOLT::expression_t& feature = (*list)[i];
                // Each feature is compiled once, and the record and the job's list use the same
                // result.
                observed->push_back({feature.str(), compiler.compileExpression(feature, true)});
                learning.addExpression(feature, observed->back().expression);
            }
        }
        // Holds only when both operands are lists; with just one of them, its features are
        // recorded but this stays false.
        query.observationLists = isList(operands.states) && isList(operands.points);
    }
    // Moved last, because the loop above writes into the query's vectors through pointers.
    learning.record = std::move(query);
}

// Runs the learning driver, which gets the address of the held strategy slot to leave its result
// in.
CheckResult GameChecker::learnStrategy()
{
    const AbstractJob& job = *context.job();
    std::shared_ptr<StrategyInterface> base = context.findStrategy(job);
    std::shared_ptr<StrategyInterface> imitated =
        job.query.imitation != nullptr ? context.strategyByName(job.query.imitation->declaration) : nullptr;
    std::shared_ptr<StrategyInterface>& strategy = context.heldStrategy();
    // The base and imitated strategies were fetched first and have their own shared owners here,
    // so emptying the slot cannot destroy them. It also keeps an earlier strategy from passing for
    // this run's result.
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
