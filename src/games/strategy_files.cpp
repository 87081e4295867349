// Saving the strategy a query names into a file, and loading one through the
// registered strategy reader. Failures are the query's errors.

#include <fstream>
#include <system_error>

#include "compiler/system_compiler.h"
#include "driver/file_replace.h"
#include "driver/verification_job.h"
#include "games/zuba_model_checker.h"
#include "model/document/type.h"
#include "pipeline/pipeline_errors.h"
#include "pipeline/strategy_interface.h"
#include "runtime/expression.h"
#include "runtime/system.h"

namespace zuba {

namespace {

bool isList(const ZOLT::expression_t& e) { return !e.empty() && e.getType().is(ZOLT::Constants::LIST); }

}  // namespace

void GameChecker::analyseLoad(AbstractJob& loading)
{
    const ZOLT::expression_t& r = loading.query.expression;
    SystemCompiler& compiler = context.compiler();
    loading.addExpression(r[0], compiler.compileExpression(r[0]));
    loading.addExpression(r[1], nullptr);
    loading.addExpression(r[2], nullptr);
    for (const ZOLT::expression_t& features : {r[1], r[2]}) {
        if (!isList(features)) continue;
        for (uint32_t i = 0; i < features.getSize(); ++i)
            loading.addExpression(features[i], compiler.compileExpression(features[i], true));
    }
}

bool GameChecker::loadStrategy(const AbstractJob& loading)
{
    const std::string path(loading.query.expression[0].getStringValue());
    std::ifstream in(path);
    if (!in) {
        const std::system_error error(errno, std::system_category(), "Failed to open file \"" + path + "\"");
        throw QueryError(error.what());
    }
    const ZOLT::expression_t states = loading.sourceExpression(1);
    const ZOLT::expression_t points = loading.sourceExpression(2);
    if (!isList(states) || !isList(points))
        throw QueryError("Current implementation of strategy load expects a feature-mapping");
    const size_t f = states.getSize();
    const size_t h = points.getSize();
    std::vector<std::shared_ptr<Expression>> stateFeatures, pointFeatures;
    std::vector<std::string> stateNames, pointNames;
    stateFeatures.reserve(f);
    stateNames.reserve(f);
    pointFeatures.reserve(h);
    pointNames.reserve(h);
    for (size_t i = 3; i < 3 + f; ++i) {
        stateFeatures.push_back(loading.expression(i));
        stateNames.push_back(loading.sourceExpression(i).str());
    }
    for (size_t i = 3 + f; i < 3 + f + h; ++i) {
        pointFeatures.push_back(loading.expression(i));
        pointNames.push_back(loading.sourceExpression(i).str());
    }
    std::shared_ptr<StrategyInterface>& strategy = context.heldStrategy();
    strategy = backends.strategyImport(system(), in, stateFeatures, pointFeatures, stateNames, pointNames);
    return strategy != nullptr;
}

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
