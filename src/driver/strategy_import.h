#pragma once
// The hook through which the game model checker reaches the reader of
// strategy files, which lives in a higher layer: that layer registers one
// reader at start-up (the front end wires it). Without a registration
// loading a strategy is refused.

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class Expression;
class StrategyInterface;
class System;

/// Reads a strategy from the open stream. The features are the compiled state
/// and point expressions of the query with their model texts, in list order.
/// Reader failures propagate.
using StrategyImporter = std::shared_ptr<StrategyInterface> (*)(
    System& system, std::istream& in, const std::vector<std::shared_ptr<Expression>>& stateFeatures,
    const std::vector<std::shared_ptr<Expression>>& pointFeatures, const std::vector<std::string>& stateNames,
    const std::vector<std::string>& pointNames);

/// Replaces the registered reader (null removes it).
void setStrategyImporter(StrategyImporter importer);

/// The registered reader, or null.
StrategyImporter strategyImporter();
