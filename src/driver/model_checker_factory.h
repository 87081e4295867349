#pragma once
// How the session makes its model checkers. A higher layer (the game solver)
// registers its own checker once at start-up; without a registration the
// session makes the plain ModelChecker.

#include <memory>

class ModelChecker;
struct VerificationOptions;
namespace ZOLT {
class Document;
}

using ModelCheckerFactory = std::shared_ptr<ModelChecker> (*)(ZOLT::Document& document,
                                                                const VerificationOptions& options);

/// Replaces the factory (null: back to the plain ModelChecker).
void setModelCheckerFactory(ModelCheckerFactory factory);
/// A new, uninitialised model checker over the document.
std::shared_ptr<ModelChecker> makeSessionModelChecker(ZOLT::Document& document, const VerificationOptions& options);
