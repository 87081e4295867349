/*
 * Chooses the checker class for a query kind in one switch and hands a new instance to the caller,
 * who owns it and must test for null first.
 */
#include "statistical/checker_registration.h"

#include "statistical/mitl/proba_mitl.h"
#include "statistical/proba_checker.h"
#include "statistical/proba_compare_checker.h"
#include "statistical/proba_e_checker.h"
#include "statistical/proba_simulator.h"
#include "statistical/random/rand_simulator.h"

std::unique_ptr<StatisticalElement> makeStatisticalChecker(QueryKind kind)
{
    switch (kind) {
    // The kind itself is not passed to the constructor, so the shared class has to learn from
    // elsewhere which of the four it serves.
    case QueryKind::ProbabilityBoxTest:
    case QueryKind::ProbabilityDiamondTest:
    case QueryKind::ProbabilityBox:
    case QueryKind::ProbabilityDiamond: return std::make_unique<ProbaChecker>();
    case QueryKind::Expectation: return std::make_unique<ProbaEChecker>();
    case QueryKind::ProbabilityComparison: return std::make_unique<ProbaCompareChecker>();
    case QueryKind::Simulate:
    case QueryKind::SimulateFiltered: return std::make_unique<ProbaSimulator>();
    case QueryKind::MitlProbability: return std::make_unique<ProbaMitl>();
    // Asked for only under randomized exploration.
    case QueryKind::Safety:
    case QueryKind::Reachable: return std::make_unique<RandSimulator>();
    // A kind without its own case still compiles and gives null at run time.
    default: return nullptr;
    }
}
