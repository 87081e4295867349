// The analyser of the statistical queries: one small function per form.
#include "driver/analysis/query_analysis.h"

#include "compiler/system_compiler.h"
#include "driver/jobs/simulation_series.h"
#include "driver/jobs/verification_job.h"
#include "model/builders/query_operands.h"
#include "runtime/errors.h"
#include "runtime/expressions.h"
#include "zones/exceptions.h"

#include <algorithm>
#include <utility>

namespace {
/// Pr[..](<> p), Pr[..]([] p) and Pr[..](a U b), estimated or tested.
void analyseProbability(QueryAnalysis& analysis, const std::shared_ptr<Expression>& deadlock)
{
    AbstractJob& job = analysis.job;
    SystemCompiler& compiler = analysis.compiler;
    const QueryKind kind = job.query.type;
    const ZOLT::ProbabilityOperands operands = ZOLT::probabilityOperands(job.query.expression);
    ProbabilityQuery record;
    // Evaluated but not range-checked here, unlike the run counts of expectations and simulations.
    record.runLimit = compiler.evaluateConstant(operands.runs);
    record.box = kind == QueryKind::ProbabilityBoxTest || kind == QueryKind::ProbabilityBox;
    // Pr[..](a U b): an estimate with a second formula, which a plain path has not.
    record.until = kind == QueryKind::ProbabilityDiamond && !operands.last.empty();
    // The order of the two calls fixes the indices: b lands at 0 as the goal and the negation of a
    // at 1 as the failure.
    if (record.until) {
        // a U b: the runs look for b and fail once a stops holding.
        addFormula(compiler, job, operands.last, deadlock, false);
        addFormula(compiler, job, operands.formula, deadlock, true);
        record.failure = job.expression(1);
    } else {
        // For a box the negated formula is appended, so the goal is a state that breaks p; for a
        // diamond it is p itself.
        addFormula(compiler, job, operands.formula, deadlock, record.box);
        if (kind == QueryKind::ProbabilityBoxTest || kind == QueryKind::ProbabilityDiamondTest)
            record.theta = operands.last.getDoubleValue();
    }
    // Index 0 is this query's goal only if the job held no expressions when the analysis began.
    record.goal = job.expression(0);
    // Decoded after the formulas because a clock bound appends its own expression; done earlier,
    // it would take index 0 and shift the goal and the failure.
    record.bound = decodeRunBound(compiler, job, operands.bound, StepBounds::refuseNegative);
    // Stored last, so a bound that is refused leaves the job's previous record in place.
    job.record = std::move(record);
}

/// Pr[..](..) op Pr[..](..): a box side is measured by its runs reaching the
/// formula's negation.
void analyseComparison(QueryAnalysis& analysis)
{
    AbstractJob& job = analysis.job;
    SystemCompiler& compiler = analysis.compiler;
    const ZOLT::ComparisonOperands operands = ZOLT::comparisonOperands(job.query.expression);
    ComparisonQuery record;
    // The pairs hold pointers, so each pass fills the side inside record itself although the pairs
    // are copied.
    for (auto [side, written] :
         {std::pair{&record.first, &operands.first}, std::pair{&record.second, &operands.second}}) {
        side->box = written->path.getValue() == ZOLT::Constants::BOX_MARK;
        std::shared_ptr<Expression> compiled = compiler.compileExpression(written->formula, false);
        side->goal = side->box ? compiled->negate() : compiled;
        job.addExpression(written->formula, side->goal);
    }
    // Both goals are already appended, so they stay next to each other and clock expressions, if
    // the bounds have them, follow in the order first, second.
    record.first.bound = decodeRunBound(compiler, job, operands.first.bound, StepBounds::refuseNegative);
    record.second.bound = decodeRunBound(compiler, job, operands.second.bound, StepBounds::refuseNegative);
    job.record = std::move(record);
}

/// E[..](max: e) and E[..](min: e).
void analyseExpectation(QueryAnalysis& analysis)
{
    AbstractJob& job = analysis.job;
    SystemCompiler& compiler = analysis.compiler;
    const ZOLT::ExpectationOperands operands = ZOLT::expectationOperands(job.query.expression);
    ExpectationQuery record;
    record.runLimit = compiler.evaluateConstant(operands.runs);
    // Checked before anything is appended, so a count of 0 leaves the job's expressions as they
    // were.
    if (record.runLimit < 1)
        throw CannotEvaluateExpression("$Please_specify_a_positive_number_of_runs", operands.runs.getPosition(), {},
                                       -1);
    record.value = compiler.compileExpression(operands.value, true);
    job.addExpression(operands.value, record.value);
    record.maximise = compiler.evaluateConstant(operands.maximise) != 0;
    // The value expression precedes the clock of the bound in the job's list.
    record.bound = decodeRunBound(compiler, job, operands.bound, StepBounds::refuseNegative);
    job.record = std::move(record);
}

/// simulate[..]{..}, with or without a filter: the series and the condition
/// go to the job's simulation data.
void analyseSimulation(QueryAnalysis& analysis)
{
    AbstractJob& job = analysis.job;
    SystemCompiler& compiler = analysis.compiler;
    const bool filtered = job.query.type == QueryKind::SimulateFiltered;
    const ZOLT::SimulationOperands operands = ZOLT::simulationOperands(job.query.expression, filtered);
    // The temporary shared pointer ends with this statement; the reference relies on another owner
    // keeping the simulation data alive throughout the function.
    SimulationJob& data = *job.simulation->shared_from_this();
    const int32_t runs = compiler.evaluateConstant(operands.runs);
    if (runs <= 0)
        throw CannotEvaluateExpression("Invalid query. Amount of simulations must be greater than zero",
                                       operands.runs.getPosition(), {}, -1);
    // The check above makes this cast sound: a negative count would otherwise wrap round to a huge
    // unsigned limit.
    data.runLimit = static_cast<uint64_t>(runs);
    job.record = SimulationQuery{decodeRunBound(compiler, job, operands.bound, StepBounds::refuseNegative)};
    if (filtered) {
        // The filter is compiled with a null deadlock expression, unlike the formulas that go
        // through addFormula, and is kept in the simulation data instead of the job's expressions.
        data.condition = compiler.compileFormula(operands.filter, nullptr);
        data.hasCondition = true;
        // A negative limit is clamped to 0 before the unsigned conversion: -1 becomes 0, while 5
        // stays 5.
        data.acceptLimit = static_cast<uint64_t>(std::max(operands.acceptLimit.getValue(), 0));
    }
    for (const ZOLT::expression_t& recorded : operands.recorded)
        addSimulationSeries(analysis.system, compiler, data, recorded);
}

/// The probability of a MITL formula.
void analyseMitl(QueryAnalysis& analysis)
{
    const ZOLT::expression_t formula = ZOLT::formulaOperands(analysis.job.query.expression).formula;
    // The formula is all that is stored: neither a run bound nor a record is set for this kind.
    analysis.job.addExpression(formula, analysis.compiler.compileMitlFormula(formula));
}
}  // namespace

// Only the probability forms receive the deadlock expression; the other forms compile their
// operands without it.
void analyseStatistical(QueryAnalysis& analysis, const std::shared_ptr<Expression>& deadlock)
{
    switch (analysis.job.query.type) {
    case QueryKind::ProbabilityBoxTest:
    case QueryKind::ProbabilityDiamondTest:
    case QueryKind::ProbabilityBox:
    case QueryKind::ProbabilityDiamond: analyseProbability(analysis, deadlock); break;
    case QueryKind::ProbabilityComparison: analyseComparison(analysis); break;
    case QueryKind::Expectation: analyseExpectation(analysis); break;
    case QueryKind::Simulate:
    case QueryKind::SimulateFiltered: analyseSimulation(analysis); break;
    case QueryKind::MitlProbability: analyseMitl(analysis); break;
    default: break;  // refused by the dispatch
    }
}
