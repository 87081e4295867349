// What the game back-end reaches of its model checker: the checker's
// GameContext, a member class that reads the checker's records.
#include "driver/game_backend.h"

#include "driver/analysis/query_analysis.h"
#include "driver/model_checker.h"
#include "driver/jobs/verification_job.h"
#include "model/builders/query_operands.h"
#include "runtime/errors.h"
#include "storage/discrete_storage.h"
#include "zones/data_allocator.h"

class ModelChecker::GameAccess final : public GameContext {
public:
    explicit GameAccess(ModelChecker& checker) : checker(checker) {}

    System* system() const override { return checker.search.system(); }
    SystemCompiler& compiler() const override
    {
        SystemCompiler* compiler = checker.search.compiler();
        if (compiler == nullptr) throw Bug("No compiled model for the game back-end");
        return *compiler;
    }
    FilterConfiguration& registry() const override { return checker.search.registry(); }
    const VerificationOptions& options() const override { return checker.options; }
    const SmcOptions& statisticalOptions() const override { return checker.smcOptions; }
    const DriverSettings& settings() const override { return checker.switches; }
    const std::shared_ptr<AbstractJob>& job() const override { return checker.job; }
    const ExtrapolationInfo& extrapolation() const override { return checker.search.settings().extrapolation; }
    const std::shared_ptr<base::DataAllocator>& allocator() const override
    {
        GameStorage& kept = checker.gameStorage;
        if (!kept.allocator) kept.allocator = std::make_shared<base::DataAllocator>();
        return kept.allocator;
    }
    const std::shared_ptr<storage::DiscreteStorage>& discreteStorage() const override
    {
        GameStorage& kept = checker.gameStorage;
        if (!kept.discreteStorage)
            kept.discreteStorage = storage::makeDiscreteStorage(checker.search.sharedSystem(),
                                                                 checker.options.discreteRepresentation);
        return kept.discreteStorage;
    }
    void releaseTraceStore() const override { checker.search.dropTraceStore(); }
    std::string& message() const override { return checker.texts.message; }
    std::shared_ptr<StrategyInterface>& heldStrategy() const override { return checker.strategyTable.held; }
    std::shared_ptr<StrategyInterface> findStrategy(const AbstractJob& job) const override
    {
        return checker.findStrategy(job);
    }
    std::shared_ptr<StrategyInterface> strategyByName(const std::string& name) const override
    {
        return checker.strategyByName(name);
    }
    const char* stopMessage() const override
    {
        return checker.interrupt.message ? checker.interrupt.message->c_str() : nullptr;
    }
    std::shared_ptr<Expression> addFormula(const ZOLT::expression_t& e, const std::shared_ptr<Expression>& deadlock,
                                           bool negated) const override
    {
        return ::addFormula(compiler(), *checker.job, e, deadlock, negated);
    }
    RunBound decodeRunBound(AbstractJob& job, const ZOLT::RunBoundOperands& written) const override
    {
        return ::decodeRunBound(compiler(), job, written, StepBounds::leftToChecker);
    }
    CheckResult runStatistical(pipeline::Filter<ConcreteState, bool>& element, const SimpleStop& sink) const override
    {
        return checker.runStatisticalElement(element, sink);
    }

protected:
    void setRunningElement(pipeline::Connectable* element) const override { checker.interrupt.element = element; }

private:
    ModelChecker& checker;
};

std::unique_ptr<GameContext> ModelChecker::makeGameContext() { return std::make_unique<GameAccess>(*this); }
