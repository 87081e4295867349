// The factory of learned strategies and the helpers of the learner table.

#include "learning/learned_strategy.h"
#include "zones/exceptions.h"

namespace learning {

// Maps a transition to one edge that stands for its whole branch group, looking only at the first
// edge. Edges of one process with the same nonzero branchMark all yield the same pointer, the
// first match in the process's edge order, so they can be compared by address.
Edge* representativeEdge(Transition transition)
{
    if (!transition || transition[0] == nullptr) return nullptr;
    Edge* e = transition[0];
    // Mark 0 means the edge belongs to no group, and without a process there is no list to search;
    // either way the edge represents itself.
    if (e->branchMark == 0 || e->process == nullptr) return e;
    for (const auto& candidate : e->process->edges)
        if (candidate->branchMark == e->branchMark) return candidate.get();
    return e;
}

std::shared_ptr<AbstractLearningStrategy> makeLearningStrategy(System* system,
                                                               std::shared_ptr<StrategyInterface> base,
                                                               LearningMethod method, bool minimize,
                                                               bool noPointVariables)
{
    using namespace learner;
    switch (method) {
    case LearningMethod::external: throw Bug("External learning methods are currently only supported on linux");
    case LearningMethod::covariance:
        return std::make_shared<LearningStrategy<CovarianceCloud>>(system, std::move(base), minimize);
    case LearningMethod::splitting:
        return std::make_shared<LearningStrategy<SplitCloud>>(system, std::move(base), minimize);
    case LearningMethod::regression:
        return std::make_shared<LearningStrategy<LogisticRegressionCloud>>(system, std::move(base), minimize);
    case LearningMethod::naive:
        return std::make_shared<LearningStrategy<NaiveCloud>>(system, std::move(base), minimize);
    case LearningMethod::qLearning:
        // The flag has to come from the caller, because the strategy gets its variables only after
        // it is made; it must agree with the later setPointVariables call.
        if (noPointVariables)
            return std::make_shared<LearningStrategy<QLearning<SimpleRegressor>>>(system, std::move(base), minimize);
        return std::make_shared<LearningStrategy<QLearning<RefinementTree>>>(system, std::move(base), minimize);
    case LearningMethod::modelLearning:
        if (noPointVariables)
            return std::make_shared<LearningStrategy<SimpleMLearning>>(system, std::move(base), minimize);
        return std::make_shared<LearningStrategy<MLearning>>(system, std::move(base), minimize);
    }
    // Every case above returns or throws, so only a value outside them arrives here.
    return nullptr;  // a number the option does not offer
}

}  // namespace learning
