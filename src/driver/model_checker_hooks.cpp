#include "driver/engine_session.h"

// No model checker exists yet: model loading replaces these bodies.

const VerificationOptions* engine_session::modelCheckerOptions() const
{
    return nullptr;
}

void engine_session::rebuildModelChecker(const VerificationOptions&) {}

void engine_session::setModelCheckerOptions(const VerificationOptions&) {}
