#pragma once
// The hook through which the game model checker reaches the learning driver,
// which lives in a higher layer: that layer registers one factory at
// start-up (the front end wires it). Without a registration no learning
// query can be checked.

#include "driver/statistical_checkers.h"

#include <memory>

class SmcOptions;
class StrategyInterface;
struct VerificationOptions;

/// Makes the driver of a learning query. It leaves the learned strategy in
/// `result`; `base` (may be null) is the strategy learning happens under,
/// `imitated` (may be null) the strategy it imitates first. The options and
/// the slot outlive the driver.
using LearningCheckerFactory = std::unique_ptr<StatisticalElement> (*)(const VerificationOptions& options,
                                                                       const SmcOptions& statistical,
                                                                       std::shared_ptr<StrategyInterface>* result,
                                                                       std::shared_ptr<StrategyInterface> base,
                                                                       std::shared_ptr<StrategyInterface> imitated);

/// Replaces the registered factory (null removes it).
void setLearningCheckerFactory(LearningCheckerFactory factory);

/// The registered factory, null without one.
LearningCheckerFactory learningCheckerFactory();
