// The analyser of sup, inf and bounds queries.
#include "driver/analysis/query_analysis.h"

#include "compiler/expression_analyser.h"
#include "compiler/system_compiler.h"
#include "driver/jobs/bound_result.h"
#include "driver/jobs/verification_job.h"
#include "model/builders/query_operands.h"
#include "zones/bound.h"

// Appends the condition first and then one compiled expression per list element, so the expression
// of element i comes i + 1 places after the condition and pairs with analysis.bounds[i].
void analyseBounds(QueryAnalysis& analysis, const std::shared_ptr<Expression>& deadlock)
{
    AbstractJob& job = analysis.job;
    SystemCompiler& compiler = analysis.compiler;
    const QueryKind kind = job.query.type;
    const ZOLT::BoundsOperands bounds = ZOLT::boundsOperands(job.query.expression);
    addFormula(compiler, job, bounds.condition, deadlock, false);
    const uint32_t n = bounds.list.getSize();
    // Drops the records of an earlier analysis and fixes the size, so the reference taken in each
    // pass below stays valid.
    analysis.bounds.assign(n, BoundResult{});
    for (uint32_t i = 0; i < n; ++i) {
        const ZOLT::expression_t& element = bounds.list[i];
        BoundResult& record = analysis.bounds[i];
        std::shared_ptr<Expression> compiled;
        if (element.getType().is(ZOLT::Constants::CLOCK)) {
            if (kind == QueryKind::ValueBounds) {
                compiled = compiler.compileClockBounds(element);
            } else {
                // A clock's sup or inf starts from the interval "<= 0" to "< infinity"; a bounds
                // query leaves the record as constructed.
                record.intervals = {{dbm::dbm_LE_ZERO, dbm::dbm_LS_INFINITY}};
                compiled = kind == QueryKind::Supremum ? compiler.compileClockSup(element)
                                                       : compiler.compileClockInf(element);
            }
        } else {
            if (kind != QueryKind::ValueBounds) {
                const auto range = compiler.getAnalyser().getRange(element);
                // A range whose upper end lies below its lower end leaves the intervals untouched,
                // while 3 to 3 still gives {3, 3}.
                if (range.upper >= range.lower) record.intervals = {{range.lower, range.upper}};
            }
            compiled = compiler.compileExpression(element, false);
        }
        job.addExpression(element, compiled);
    }
}
