/*
 * One file-level pointer, which the setter overwrites without a lock, picks the maker at each
 * call; checkers already made are not affected.
 */
#include "driver/model_checker_factory.h"

#include "driver/model_checker.h"

namespace {
ModelCheckerFactory registered = nullptr;
}

void setModelCheckerFactory(ModelCheckerFactory factory) { registered = factory; }

std::shared_ptr<ModelChecker> makeSessionModelChecker(ZOLT::Document& document, const VerificationOptions& options)
{
    if (registered != nullptr) return registered(document, options);
    return std::make_shared<ModelChecker>(document, options);
}
