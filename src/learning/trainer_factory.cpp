// The trainer of each learning method.

#include "learning/smc_trainer.h"
#include "learning/trainer.h"
#include "zones/exceptions.h"

namespace learning {

std::shared_ptr<Trainer> makeTrainer(const LearningOptions& options, bool)
{
    switch (options.learningMethod) {
    case LearningMethod::covariance:
    case LearningMethod::splitting:
    case LearningMethod::regression:
    case LearningMethod::naive:
        // The cloud methods learn through run filters (minimise picks the kept runs).
        throw RuntimeException("Learning method %d is not supported yet", static_cast<int>(options.learningMethod));
    default: return std::make_shared<SMCTrainer>(options);
    }
}

}  // namespace learning
