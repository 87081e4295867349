/*
 * Reads, replaces or rebuilds the options of a session's checker; without a checker, reading gives
 * null and setting does nothing.
 */
#include "driver/engine_session.h"
#include "driver/model_checker.h"

const VerificationOptions* engine_session::modelCheckerOptions() const
{
    return model_checker ? &model_checker->getOptions() : nullptr;
}

void engine_session::rebuildModelChecker(const VerificationOptions& next)
{
    releaseModelChecker();
    // Stored even when there is no document.
    options = next;
    // makeModelChecker builds nothing over a document that failed to load.
    if (document)
        makeModelChecker();
}

void engine_session::setModelCheckerOptions(const VerificationOptions& next)
{
    if (model_checker)
        model_checker->setOptions(next);
}
