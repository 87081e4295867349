// What the game back-end reaches of its model checker.
#include "driver/game_backend.h"

#include "driver/model_checker.h"
#include "driver/verification_job.h"
#include "model/builders/query_operands.h"
#include "runtime/errors.h"
#include "storage/discrete_storage.h"
#include "zones/data_allocator.h"

System* GameContext::system() const { return checker.system.get(); }

SystemCompiler& GameContext::compiler() const
{
    if (!checker.compiler) throw Bug("No compiled model for the game back-end");
    return *checker.compiler;
}

FilterConfiguration& GameContext::registry() const { return *checker.registry; }
const VerificationOptions& GameContext::options() const { return checker.options; }
const SmcOptions& GameContext::statisticalOptions() const { return checker.smcOptions; }
const std::shared_ptr<AbstractJob>& GameContext::job() const { return checker.job; }
const ExtrapolationInfo& GameContext::extrapolation() const { return checker.extrapolation; }

const std::shared_ptr<base::DataAllocator>& GameContext::allocator() const
{
    if (!checker.allocator) checker.allocator = std::make_shared<base::DataAllocator>();
    return checker.allocator;
}

const std::shared_ptr<storage::DiscreteStorage>& GameContext::discreteStorage() const
{
    if (!checker.discreteStorage)
        checker.discreteStorage = storage::makeDiscreteStorage(checker.system, checker.options.discreteRepresentation);
    return checker.discreteStorage;
}

void GameContext::releaseTraceStore() const { checker.traceStore.reset(); }
std::string& GameContext::message() const { return checker.message; }
std::shared_ptr<StrategyInterface>& GameContext::heldStrategy() const { return checker.heldStrategy; }

std::shared_ptr<StrategyInterface> GameContext::findStrategy(const AbstractJob& job) const
{
    return checker.findStrategy(job);
}

std::shared_ptr<StrategyInterface> GameContext::strategyByName(const std::string& name) const
{
    return checker.strategyByName(name);
}

const char* GameContext::stopMessage() const
{
    return checker.stopMessage ? checker.stopMessage->c_str() : nullptr;
}

GameContext::Running::Running(ModelChecker& checker, pipeline::Connectable& element) : checker(checker)
{
    checker.currentElement = &element;
}

GameContext::Running::~Running() { checker.currentElement = nullptr; }

std::shared_ptr<Expression> GameContext::addFormula(const ZOLT::expression_t& e,
                                                    const std::shared_ptr<Expression>& deadlock, bool negated) const
{
    return checker.addFormula(e, deadlock, negated);
}

RunBound GameContext::decodeRunBound(AbstractJob& job, const ZOLT::RunBoundOperands& written) const
{
    return checker.decodeRunBound(job, written, ModelChecker::StepBounds::leftToChecker);
}

CheckResult GameContext::runStatistical(pipeline::Filter<ConcreteState, bool>& element, const SimpleStop& sink) const
{
    return checker.runStatisticalElement(element, sink);
}
