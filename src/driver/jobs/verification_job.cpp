#include "driver/jobs/verification_job.h"

#include "runtime/errors.h"
#include "driver/traces/trace_store.h"
#include "runtime/expression.h"
#include "runtime/expressions.h"
#include "runtime/symbolic_state.h"

#include <cassert>
#include <concepts>
#include <type_traits>

SimulationSeries& SimulationJob::addSeries(std::string name, const std::shared_ptr<Expression>& expression,
                                           uint8_t flag)
{
    SimulationSeries& s = series.emplace_back();
    s.name = std::move(name);
    s.expression = expression;
    s.flag = flag;
    return s;
}

void SimulationJob::clear()
{
    runLimit = 0;
    acceptLimit = 0;
    series.clear();
    condition.reset();
    hasCondition = false;
    runsTried = 0;
    acceptingFound = 0;
}

AbstractJob::AbstractJob(ZOLT::PropInfo&& query)
    : simulation(std::make_shared<SimulationJob>()),
      query(std::move(query)),
      telemetry(std::make_shared<DefaultTelemetryCollector>())
{
}

AbstractJob::~AbstractJob()
{
    if (startState) SymbolicState::recycle(startState);
}

void AbstractJob::addExpression(const ZOLT::expression_t& source, const std::shared_ptr<Expression>& compiled)
{
    expressions.emplace_back(source, compiled);
}

std::shared_ptr<Expression> AbstractJob::addConstant(int32_t value)
{
    auto made = std::make_shared<Constant>(value);
    expressions.emplace_back(ZOLT::expression_t::createConstant(value), made);
    return made;
}

ZOLT::expression_t AbstractJob::sourceExpression(size_t index) const
{
    assert(index < expressions.size());
    return expressions.at(index).first;
}

std::shared_ptr<Expression> AbstractJob::expression(size_t index) const
{
    if (index < expressions.size()) return expressions[index].second;
    return makeConstant(1);
}

std::shared_ptr<Expression>& AbstractJob::lastExpression()
{
    assert(!expressions.empty());
    return expressions.back().second;
}

void AbstractJob::visitExpressions(ExpressionVisitor& visitor)
{
    for (auto& [source, compiled] : expressions)
        if (compiled) compiled->accept(visitor);
}

void AbstractJob::setPropertyExpression(ZOLT::expression_t expression)
{
    query.expression = std::move(expression);
}

void AbstractJob::setTrace(const std::shared_ptr<Trace>& prefix, const std::shared_ptr<Trace>& loop)
{
    tracePrefix = prefix;
    traceLoop = loop;
}

void AbstractJob::clearResults()
{
    expressions.clear();
    record = std::monostate{};
    simulation->clear();
}

std::optional<std::string> AbstractJob::strategyName() const
{
    if (query.declaration.empty()) return std::nullopt;
    return query.declaration;
}

const RunBound* AbstractJob::runBound() const
{
    return std::visit(
        [](const auto& r) -> const RunBound* {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, ComparisonQuery>)
                return &r.first.bound;
            else if constexpr (requires { { r.bound } -> std::same_as<const RunBound&>; })
                return &r.bound;
            else
                return nullptr;  // no record, or a family whose runs have no bound
        },
        record);
}

void throwMissingRecord() { throw Bug("A job without the record of its query family"); }
