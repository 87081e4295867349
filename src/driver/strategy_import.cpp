/*
 * Holds one reader pointer for the process, null until set.
 */
#include "driver/strategy_import.h"

namespace {
StrategyImporter registered = nullptr;
}

void setStrategyImporter(StrategyImporter importer) { registered = importer; }

StrategyImporter strategyImporter() { return registered; }
