/*
 * Chooses the analyser for a job's query from a table of kind predicates and supplies the two
 * helpers the analysers share. Control goes from the table to one family function, which calls
 * addFormula to append compiled formulas and, where runs are limited, decodeRunBound. Both helpers
 * append to the same expression list of the job, so the order of calls decides the index of each
 * expression.
 */
#include "driver/analysis/query_analysis.h"

#include "compiler/system_compiler.h"
#include "driver/jobs/verification_job.h"
#include "model/builders/query_operands.h"
#include "pipeline/deadlock.h"
#include "runtime/errors.h"
#include "runtime/expressions.h"
#include "zones/exceptions.h"

namespace {
/// The analyser of each family but the games'.
struct FamilyAnalyser {
    bool (*member)(QueryKind kind);
    void (*analyse)(QueryAnalysis& analysis, const std::shared_ptr<Expression>& deadlock);
};
constexpr FamilyAnalyser analysers[] = {
    {isReachability, analyseReachability}, {isLiveness, analyseLiveness},       {isLeadsTo, analyseLeadsTo},
    {isBounds, analyseBounds},             {isStatistical, analyseStatistical},
};
}  // namespace

void analyseQuery(QueryAnalysis& analysis)
{
    const QueryKind kind = analysis.job.query.type;
    for (const FamilyAnalyser& family : analysers) {
        if (!family.member(kind)) continue;
        // Built only once a family has matched, so a refused kind costs no deadlock expression.
        auto deadlock = std::make_shared<DeadlockExpr>(&analysis.registry, analysis.system);
        family.analyse(analysis, deadlock);
        return;
    }
    throw Bug("Invalid property type");
}

std::shared_ptr<Expression> addFormula(SystemCompiler& compiler, AbstractJob& job, const ZOLT::expression_t& e,
                                       const std::shared_ptr<Expression>& deadlock, bool negated)
{
    std::shared_ptr<Expression> compiled = compiler.compileFormula(e, deadlock);
    // The job keeps the source e beside the negated form, so the two differ in sign.
    if (negated) compiled = compiled->negate();
    job.addExpression(e, compiled);
    return compiled;
}

RunBound decodeRunBound(SystemCompiler& compiler, AbstractJob& bounded, const ZOLT::RunBoundOperands& written,
                        StepBounds steps)
{
    RunBound bound;
    bound.limit = compiler.evaluateConstant(written.limit);
    const ZOLT::expression_t& variable = written.on;
    // Anything but a constant is the clock that measures the run; its limit is returned without
    // the range check below.
    if (variable.getKind() != ZOLT::Constants::CONSTANT) {
        bound.kind = RunBound::Kind::Clock;
        bound.clockSource = variable;
        bound.clock = compiler.compileExpression(variable, false);
        bounded.addExpression(variable, bound.clock);
        return bound;
    }
    // The constant only selects the measure: 0 means steps, other values time. A limit of -1 is
    // refused for time, and for steps only under refuseNegative.
    const bool time = variable.getValue() != 0;
    // A step bound of 0 is a run without steps; time needs a positive bound.
    if (time ? bound.limit <= 0 : bound.limit < 0 && steps == StepBounds::refuseNegative)
        throw CannotEvaluateExpression("Invalid_bound_value: " + bounded.query.expression.str() + "\n",
                                       ZOLT::position_t{}, {}, -1);
    bound.kind = time ? RunBound::Kind::Time : RunBound::Kind::Steps;
    return bound;
}
