/*
 * Turns learned values into decisions, both for simulation and for symbolic checking. A concrete
 * state goes through three steps: candidateActions fills the shared scratch list, actionValues
 * weighs it, and then a pick or a search for the best candidates reads it. Symbolic calls go
 * through restrictToAction instead, which subclasses supply along with the weighing. Since
 * scratch, bestScratch and lastChoice are overwritten by later decisions, their contents must be
 * used before the next one. The variables must be set first, as they give the value vectors their
 * sizes.
 */
#include "learning/learning_strategy.h"

#include "learning/action_choice.h"
#include "learning/candidates.h"
#include "learning/strategy_document.h"
#include "pipeline/successor.h"
#include "runtime/access_analysis.h"
#include "runtime/edge.h"
#include "runtime/expressions.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

#include <cfloat>
#include <cmath>
#include <ostream>

namespace learning {

AbstractLearningStrategy::AbstractLearningStrategy(System* system, std::shared_ptr<StrategyInterface> base,
                                                   bool minimize)
    : minimize(minimize), random(std::make_unique<RandomGenerator>()), baseStrategy(std::move(base)), system(system)
{
}

AbstractLearningStrategy::~AbstractLearningStrategy() = default;

void AbstractLearningStrategy::setPointVariables(std::vector<std::shared_ptr<Expression>> expressions,
                                                 std::vector<std::string> names)
{
    pointVariables = std::move(expressions);
    pointVariableNames = std::move(names);
    pointValues = ValueVector::zeros(pointVariables.size());
}

void AbstractLearningStrategy::setStateVariables(std::vector<std::shared_ptr<Expression>> expressions,
                                                 std::vector<std::string> names)
{
    stateVariables = std::move(expressions);
    stateVariableNames = std::move(names);
    // Keeps the key one value long even without variables. The names stay empty, which is how
    // copyBaseInto tells this placeholder from a real variable.
    if (stateVariables.empty()) stateVariables.push_back(makeConstant(1));
    stateValues = ValueVector::zeros(stateVariables.size());
}

// The expressions are shared with the target, not cloned; only the vectors of pointers are copied.
void AbstractLearningStrategy::copyBaseInto(AbstractLearningStrategy& target) const
{
    target.baseGoalReached = baseGoalReached;
    target.setPointVariables(pointVariables, pointVariableNames);
    // The constant 1 stands for "no state variables": handing it on would
    // keep it as a variable of its own.
    const bool onlyConstant = stateVariableNames.empty() && stateVariables.size() == 1 &&
                              stateVariables.front()->isConstant();
    target.setStateVariables(onlyConstant ? std::vector<std::shared_ptr<Expression>>{} : stateVariables,
                             stateVariableNames);
}

void AbstractLearningStrategy::delay(SymbolicState* state)
{
    const Transition waiting = pipeline::emptyTransition();
    // If waiting is refused, no time passes in the state.
    if (!restrictToAction(state, waiting)) return;
    if (baseStrategy) baseStrategy->delay(state);
    else state->delay();
}

bool AbstractLearningStrategy::allows(SymbolicState* state, const Transition* transition)
{
    return restrictToAction(state, *transition);
}

StrategyMove AbstractLearningStrategy::chooseMove(const ConcreteState& state, double)
{
    candidateActions(*this, state, scratch);
    // The total must come from this same list, since the pick uses it together with the weights
    // just stored there.
    const double total = actionValues(scratch, state, scratch.horizon);
    StrategyMove move = pickAction(scratch, scratch.horizon, total);
    // Under a base strategy a wait lasts until the base changes what it
    // permits; the run asks again there (without one, at the next event).
    if (baseStrategy && move.edge == nullptr && !scratch.candidates.empty()) move.delay = scratch.waitEnd();
    return move;
}

bool AbstractLearningStrategy::isZoneStable() const
{
    ReadWriteVisitor visitor(system);
    auto writes = [&](const std::shared_ptr<Expression>& e) {
        // Cleared for each expression, so that writes found in one are not counted for the next.
        visitor.reset();
        visitor.clockTest = false;
        e->accept(visitor);
        return !visitor.dataWrites.empty() || !visitor.clockWrites.empty();
    };
    for (const auto& e : stateVariables)
        if (writes(e)) return false;
    for (const auto& e : pointVariables)
        if (writes(e)) return false;
    return true;
}

void AbstractLearningStrategy::print(std::ostream& out) const { writeStrategyJson(*this, out); }

StrategyDelayWindow AbstractLearningStrategy::delayWindow(const ConcreteState& state, Transition transition)
{
    return delayWindowAmongBest(state, transition, false);
}

// Weighs the state afresh and answers for one transition. The order of the tests matters: a match
// among the best wins first, then the case of waiting alone, then refusal or no limit.
StrategyDelayWindow AbstractLearningStrategy::delayWindowAmongBest(const ConcreteState& state, Transition transition,
                                                                   bool smallest)
{
    // A null edge stands for waiting, both here and in the candidates, so the comparison below
    // also matches a wait.
    const Edge* first = transition ? transition[0] : nullptr;
    const bool controllable = !transition || Transition::isControllable(transition);
    candidateActions(*this, state, scratch);
    actionValues(scratch, state, scratch.horizon);
    std::vector<ActionCandidate>& best = bestScratch;
    bestCandidates(scratch.candidates, best, smallest);
    // With ties, each best candidate is accepted, and the window takes the delay of the one that
    // matches.
    for (const ActionCandidate& c : best)
        if (c.edge == first) return {DBL_MAX, 0, c.delay, true};
    // Waiting is best: no move now, but the choice is made again where the wait ends.
    if (controllable && best.size() == 1 && best.front().edge == nullptr)
        return {scratch.waitEnd(), 1, 0, true, true};
    // Also reached when waiting ties with another edge: best then has two entries, so a
    // controllable move outside them is refused outright.
    if (controllable) return {0, 0, 0, false};
    return {DBL_MAX, 0, DBL_MAX, true};
}

StrategyMove AbstractLearningStrategy::pickWith(CandidateList& list, double horizon, double total, uint64_t counter,
                                                bool nanIsDeterministic)
{
    // Cleared first, so an empty or single-candidate list leaves no choice from an earlier
    // decision behind.
    lastChoice = ActionCandidate{};
    const std::vector<ActionCandidate>& c = list.candidates;
    if (c.empty()) return {nullptr, 0.0};
    // With nothing to choose between, neither lastChoice nor waited records the move, even if it
    // is a wait.
    if (c.size() == 1) return {c.front().edge, c.front().delay};
    // Exploration starts once the counter reaches the threshold: with 5, counters 0 to 4 take the
    // best candidate and 5 onwards draw at random, unless greedy is set. With threshold 0 the
    // counter never forces the best.
    const bool deterministic =
        (nanIsDeterministic && std::isnan(total)) || greedy || counter < explorationThreshold;
    const ActionCandidate chosen = deterministic ? pickBest(*this, c, horizon) : pickRandom(*this, c, total, horizon);
    lastChoice = chosen;
    // Only ever set here; clearing it is left to whoever holds the reference from getWaited.
    if (chosen.edge == nullptr) waited = true;
    return {chosen.edge, chosen.delay};
}

}  // namespace learning
