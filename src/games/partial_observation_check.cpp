// The partial-observation queries of the game back-end: their
// expression list and the hand-over to the solver.

#include "compiler/system_compiler.h"
#include "driver/jobs/verification_job.h"
#include "games/game_checker.h"
#include "model/builders/query_kind.h"
#include "model/builders/query_operands.h"
#include "pipeline/pipeline_errors.h"
#include "pipeline/property_keys.h"
#include "runtime/expressions.h"
#include "zones/exceptions.h"

namespace zuba {

namespace {

/// The class mask of a state has one bit per expression.
constexpr uint32_t observationBits = 32;

}  // namespace

void GameChecker::analysePartialObservation(const ZOLT::expression_t& r, const std::shared_ptr<Expression>& deadlock)
{
    AbstractJob& job = *context.job();
    const ZOLT::PartialObservationOperands operands = ZOLT::partialObservationOperands(r);
    const ZOLT::expression_t& observables = operands.observables;
    const uint32_t count = observables.getSize();
    if (count + 2 > observationBits)
        throw QueryError("A partial-observation query has room for " + std::to_string(observationBits - 2) +
                         " observables, not " + std::to_string(count));
    PartialObservationQuery query;
    query.observations.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        query.observations.push_back({observables[i].str(), addFormula(observables[i], deadlock, false)});
    const ZOLT::ObjectiveOperands objective = ZOLT::objectiveOperands(operands.objective);
    // What to keep comes first (its negation loses; a constant 0 for nothing), then the goal.
    auto formula = [&](const ZOLT::expression_t& e, bool negated) {
        if (e.empty()) return NamedExpression{ZOLT::expression_t::createConstant(0).str(), job.addConstant(0)};
        return NamedExpression{e.str(), addFormula(e, deadlock, negated)};
    };
    query.losing = formula(objective.keep, true);
    query.goal = formula(objective.goal, false);
    job.record = std::move(query);
}

CheckResult GameChecker::checkPartialObservation()
{
    // The observing solver plays the controller's edges as the full game does:
    // a branching one would be refused there, so it is refused here too.
    refuseBranchingControl();
    const auto kind = context.job()->query.type;
    const bool weak = kind == QueryKind::PartialSafety || kind == QueryKind::PartialWeakUntil;
    weakObjective = weak;
    defaultSearch = weak ? BackwardsOrder::breadthFirst : BackwardsOrder::depthFirst;
    context.releaseTraceStore();
    std::unique_ptr<PartialObservationRun> run = partialObservation(
        {context.registry(), system(), context.job(), context.options(), context.extrapolation(), weak, defaultSearch});
    poStrategy = run->strategy();
    {
        const GameContext::Running running = context.running(run->element());
        // A stop asked for before the run keeps it from exploring anything.
        if (const char* stop = context.stopMessage()) run->element().setProperty({pipeline::keys::STOP, stop});
        lastResult = run->solve();
    }
    if (const char* stop = context.stopMessage()) {
        // Stopped by the client: no verdict.
        lastResult = false;
        poStrategy.reset();
        throw InterruptedException("%s", stop);
    }
    updateMessage();
    return {lastResult, trace_t{-1, -1}};
}

}  // namespace zuba
