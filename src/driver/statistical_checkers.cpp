/*
 * Keeps one factory pointer for the whole process; requests made while it is null yield null.
 */
#include "driver/statistical_checkers.h"

namespace {
StatisticalCheckerFactory registered = nullptr;
}

void setStatisticalCheckerFactory(StatisticalCheckerFactory factory) { registered = factory; }

std::unique_ptr<StatisticalElement> makeStatisticalChecker(QueryKind kind)
{
    if (registered == nullptr) return nullptr;
    return registered(kind);
}
