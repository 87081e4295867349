// The analysers of the families that check formulas over the zone graph:
// reachability, liveness and leads-to.
#include "driver/analysis/query_analysis.h"

#include "driver/jobs/verification_job.h"
#include "model/builders/query_operands.h"

void analyseReachability(QueryAnalysis& analysis, const std::shared_ptr<Expression>& deadlock)
{
    const bool safety = analysis.job.query.type == QueryKind::Safety;
    addFormula(analysis.compiler, analysis.job, ZOLT::formulaOperands(analysis.job.query.expression).formula, deadlock,
               safety);
}

void analyseLiveness(QueryAnalysis& analysis, const std::shared_ptr<Expression>& deadlock)
{
    const bool inevitable = analysis.job.query.type == QueryKind::Inevitable;
    addFormula(analysis.compiler, analysis.job, ZOLT::formulaOperands(analysis.job.query.expression).formula, deadlock,
               inevitable);
}

void analyseLeadsTo(QueryAnalysis& analysis, const std::shared_ptr<Expression>& deadlock)
{
    const ZOLT::expression_t& query = analysis.job.query.expression;
    // A chart only once composed: the observer in lmin leads to the observer in lmax.
    if (analysis.job.query.type == QueryKind::SequenceChart && query.getKind() != ZOLT::Constants::OBSERVER_PROPERTY)
        return;
    const ZOLT::LeadsToOperands leadsTo = ZOLT::leadsToOperands(query);
    addFormula(analysis.compiler, analysis.job, leadsTo.premise, deadlock, false);
    addFormula(analysis.compiler, analysis.job, leadsTo.conclusion, deadlock, true);
}
