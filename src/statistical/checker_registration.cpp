#include "statistical/checker_registration.h"

#include "driver/statistical_checkers.h"
#include "statistical/proba_checker.h"

namespace {
std::unique_ptr<StatisticalElement> makeChecker(QueryKind kind)
{
    switch (kind) {
    case QueryKind::ProbabilityBoxTest:
    case QueryKind::ProbabilityDiamondTest:
    case QueryKind::ProbabilityBox:
    case QueryKind::ProbabilityDiamond: return std::make_unique<ProbaChecker>();
    default: return nullptr;
    }
}
}  // namespace

void registerStatisticalCheckers() { setStatisticalCheckerFactory(&makeChecker); }
