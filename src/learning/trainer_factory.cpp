// The trainer of each learning method.

#include "learning/filter_trainer.h"
#include "learning/smc_trainer.h"
#include "learning/trainer.h"

namespace learning {

namespace {

/// The sweep filter sweeps; the local and the global filter keep a heap (the
/// global one with the run's whole price as every sample's value).
template <template <class> class Wrap>
std::shared_ptr<Trainer> filtered(const LearningOptions& options, bool minimise, bool withPoints)
{
    if (options.filter == LearningFilter::sweep)
        return std::make_shared<FilterTrainer<Wrap<SweepFilter>>>(options, minimise, withPoints);
    return std::make_shared<FilterTrainer<Wrap<HeapFilter>>>(options, minimise, withPoints);
}

template <class F>
using Plain = F;

}  // namespace

std::shared_ptr<Trainer> makeTrainer(const LearningOptions& options, bool minimise)
{
    switch (options.learningMethod) {
    case LearningMethod::covariance:
    case LearningMethod::regression: return filtered<Plain>(options, minimise, true);
    case LearningMethod::naive: return filtered<Plain>(options, minimise, false);
    case LearningMethod::splitting: return filtered<SplitFilter>(options, minimise, true);
    default: return std::make_shared<SMCTrainer>(options);
    }
}

}  // namespace learning
