#pragma once
// The analysis of a query: compiles the job's query over the compiled model
// into the expressions its check reads (AbstractJob::addExpression, in the
// order each family fixes) and the record of its kind (AbstractJob::record,
// the simulation data, the bound records). One small analyser per query
// family; analyseQuery picks it by the job's kind. The game family is
// analysed by the game back-end, which uses addFormula and decodeRunBound.
//
// Needs a compiled system and its compiler; the registry is what the deadlock
// expression of the formulas builds its stages from. Throws what compiling
// throws (CompileError, CannotEvaluateExpression); the job then holds what was
// appended before the failure.

#include "model/builders/query_kind.h"

#include <cstdint>
#include <memory>
#include <vector>

class AbstractJob;
class Expression;
class System;
class SystemCompiler;
struct BoundResult;
struct RunBound;
namespace pipeline {
class ElementRegistry;
}
namespace ZOLT {
class expression_t;
struct RunBoundOperands;
}

/// What one analysis reads and fills in.
struct QueryAnalysis {
    SystemCompiler& compiler;
    System& system;
    const pipeline::ElementRegistry& registry;
    AbstractJob& job;
    /// One record per expression of a sup, inf or bounds query (assigned anew
    /// by their analysis; left alone by the others).
    std::vector<BoundResult>& bounds;
};

/// The family analyser of the job's kind. Bug for a game kind, which the game
/// back-end analyses.
void analyseQuery(QueryAnalysis& analysis);

/// The analysers of the families, each for the kinds of its own family
/// (`deadlock` is the model's deadlock expression for the formulas).
/// A[] p: not p, E<> p: p.
void analyseReachability(QueryAnalysis& analysis, const std::shared_ptr<Expression>& deadlock);
/// A<> p: not p, E[] p: p.
void analyseLiveness(QueryAnalysis& analysis, const std::shared_ptr<Expression>& deadlock);
/// p --> q: p and not q; a sequence chart only once its observer is composed.
void analyseLeadsTo(QueryAnalysis& analysis, const std::shared_ptr<Expression>& deadlock);
/// sup, inf and bounds: the condition, then each expression with its record.
void analyseBounds(QueryAnalysis& analysis, const std::shared_ptr<Expression>& deadlock);
/// Estimates, tests, comparisons, expectations, simulations and MITL formulas.
void analyseStatistical(QueryAnalysis& analysis, const std::shared_ptr<Expression>& deadlock);

/// Compiles the formula `e` (negated when asked), appends it to the job's
/// expressions and answers what it appended.
std::shared_ptr<Expression> addFormula(SystemCompiler& compiler, AbstractJob& job, const ZOLT::expression_t& e,
                                       const std::shared_ptr<Expression>& deadlock, bool negated);

/// Whether a negative step bound is refused by the decoding or left to the checker.
enum class StepBounds : uint8_t { refuseNegative, leftToChecker };
/// The run bound `written` in the job's query; a clock's expression is
/// also appended to the job's expressions.
/// CannotEvaluateExpression "Invalid_bound_value: ..." for a time bound
/// <= 0 or (refuseNegative) a negative step bound.
RunBound decodeRunBound(SystemCompiler& compiler, AbstractJob& job, const ZOLT::RunBoundOperands& written,
                        StepBounds steps);
