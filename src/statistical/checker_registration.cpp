#include "statistical/checker_registration.h"

#include "driver/statistical_checkers.h"
#include "statistical/mitl/proba_mitl.h"
#include "statistical/proba_checker.h"
#include "statistical/proba_compare_checker.h"
#include "statistical/proba_e_checker.h"
#include "statistical/random/rand_simulator.h"

namespace {
std::unique_ptr<StatisticalElement> makeChecker(QueryKind kind)
{
    switch (kind) {
    case QueryKind::ProbabilityBoxTest:
    case QueryKind::ProbabilityDiamondTest:
    case QueryKind::ProbabilityBox:
    case QueryKind::ProbabilityDiamond: return std::make_unique<ProbaChecker>();
    case QueryKind::Expectation: return std::make_unique<ProbaEChecker>();
    case QueryKind::ProbabilityComparison: return std::make_unique<ProbaCompareChecker>();
    case QueryKind::MitlProbability: return std::make_unique<ProbaMitl>();
    // Asked for only under randomized exploration.
    case QueryKind::Safety:
    case QueryKind::Reachable: return std::make_unique<RandSimulator>();
    default: return nullptr;
    }
}
}  // namespace

void registerStatisticalCheckers() { setStatisticalCheckerFactory(&makeChecker); }
