// Saving the strategy a query names into a file, and loading one through the
// registered strategy reader. Failures are the query's errors.

#include <fstream>
#include <tuple>
#include <utility>
#include <system_error>

#include "compiler/system_compiler.h"
#include "driver/file_replace.h"
#include "driver/jobs/verification_job.h"
#include "games/game_checker.h"
#include "model/builders/query_operands.h"
#include "model/document/type.h"
#include "pipeline/pipeline_errors.h"
#include "pipeline/strategy_interface.h"
#include "runtime/expression.h"
#include "runtime/system.h"

namespace zuba {

namespace {

// The emptiness test comes first, so the type is asked only of an expression that exists.
bool isList(const ZOLT::expression_t& e) { return !e.empty() && e.getType().is(ZOLT::Constants::LIST); }

}  // namespace

// Runs before loadStrategy and only prepares for it: the operands are compiled into a
// StrategyFileQuery left in the job's record, and the file itself is not opened here.
void GameChecker::analyseLoad(AbstractJob& loading)
{
    const ZOLT::LoadStrategyOperands operands = ZOLT::loadStrategyOperands(loading.query.expression);
    SystemCompiler& compiler = context.compiler();
    StrategyFileQuery query;
    query.file = operands.file.getStringValue();
    loading.addExpression(operands.file, compiler.compileExpression(operands.file));
    // The two lists are registered without a compiled form; their elements are compiled one by one
    // below.
    loading.addExpression(operands.states, nullptr);
    loading.addExpression(operands.points, nullptr);
    // Operands that are not both lists raise no error here. The flag travels with the record and
    // loadStrategy throws on it.
    query.featureLists = isList(operands.states) && isList(operands.points);
    // The pairs hold pointers, so what the loop appends lands in the query itself. An operand that
    // is no list leaves its vector empty.
    for (auto [features, into] :
         {std::pair{&operands.states, &query.states}, std::pair{&operands.points, &query.points}}) {
        if (!isList(*features)) continue;
        for (uint32_t i = 0; i < features->getSize(); ++i) {
            const ZOLT::expression_t& feature = (*features)[i];
            std::shared_ptr<Expression> compiled = compiler.compileExpression(feature, true);
            loading.addExpression(feature, compiled);
            into->push_back({feature.str(), compiled});
        }
    }
    loading.record = std::move(query);
}

// Uses the record that analyseLoad left. The result is false only when the reader returns null; an
// unreadable file or a wrong operand form throws QueryError instead.
bool GameChecker::loadStrategy(const AbstractJob& loading)
{
    const StrategyFileQuery& query = loading.recordOf<StrategyFileQuery>();
    std::ifstream in(query.file);
    if (!in) {
        const std::system_error error(errno, std::system_category(), "Failed to open file \"" + query.file + "\"");
        throw QueryError(error.what());
    }
    // Tested after the file, so a query with both faults reports the file that could not be
    // opened.
    if (!query.featureLists) throw QueryError("Current implementation of strategy load expects a feature-mapping");
    // Names and expressions are parallel vectors: entry i of one belongs to entry i of the other,
    // in the order of the query's list.
    std::vector<std::shared_ptr<Expression>> stateFeatures, pointFeatures;
    std::vector<std::string> stateNames, pointNames;
    for (auto [features, expressions, names] : {std::tuple{&query.states, &stateFeatures, &stateNames},
                                                std::tuple{&query.points, &pointFeatures, &pointNames}}) {
        expressions->reserve(features->size());
        names->reserve(features->size());
        for (const NamedExpression& feature : *features) {
            expressions->push_back(feature.expression);
            names->push_back(feature.name);
        }
    }
    // A reference to the context's own slot: the assignment replaces the strategy held so far,
    // even by null, while an import that throws leaves the old one in place.
    std::shared_ptr<StrategyInterface>& strategy = context.heldStrategy();
    strategy = backends.strategyImport(system(), in, stateFeatures, pointFeatures, stateNames, pointNames);
    return strategy != nullptr;
}

// Returns true or throws, never false. Only a std::system_error is turned into a QueryError; other
// exceptions pass through unchanged.
bool GameChecker::saveStrategy(std::string_view file, const std::shared_ptr<StrategyInterface>& saved)
{
    const std::string path(file);
    if (!saved) throw QueryError("No strategy to write to \"" + path + "\"");
    try {
        replaceFileContents(path, [&](std::ostream& out) { saved->print(out); });
    } catch (const std::system_error& e) {
        throw QueryError(e.what());
    }
    return true;
}

}  // namespace zuba
