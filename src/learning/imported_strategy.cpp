/*
 * Answers which action to take from a strategy tree read out of a file, once the tree's action
 * numbers have been tied to the edges of a system. The import fills actionNumbers in full before
 * it returns a strategy, because treeValues looks edges up there and throws for one without a
 * number. Both concrete and symbolic questions first evaluate the state and point variables into
 * the two shared value buffers, and only then let treeValues read them against the tree. Printing
 * goes the other way and turns the file's action numbers into those of the document being written.
 */
#include "learning/imported_strategy.h"

#include "learning/action_choice.h"
#include "learning/candidates.h"
#include "learning/learned_strategy.h"
#include "learning/strategy_document.h"
#include "learning/trainer.h"
#include "pipeline/pipeline_errors.h"
#include "runtime/edge.h"
#include "runtime/errors.h"
#include "runtime/process.h"
#include "runtime/system.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <sstream>
#include <typeinfo>

namespace learning {

namespace {

// This text is the only link between an edge and a name in the file, so a change in how edges
// print makes older files fail to match.
std::string actionText(const Edge& e)
{
    std::ostringstream text;
    e.print(text, 0);
    return text.str();
}

/// Names of `list` joined as "a", "b" for a message.
std::string quotedList(const std::vector<std::string>& list)
{
    std::string out;
    for (const std::string& s : list) out += (out.empty() ? "\"" : ", \"") + s + "\"";
    return out;
}

}  // namespace

// The base is initialised first, so the parameter's minimize() is read before the parameter is
// moved into the member.
SimpleTreeStrategy::SimpleTreeStrategy(System* system, StrategyTree tree)
    : AbstractLearningStrategy(system, nullptr, tree.minimize()), tree(std::move(tree))
{
    actionNumbers.max_load_factor(1.0);
}

// Reads stateValues and pointValues, so the caller must have evaluated both for the state in
// question. Values of 3, NaN and 5 give (3, 5); when every value is NaN the pair stays (+inf,
// -inf).
std::pair<double, double> SimpleTreeStrategy::treeValues(std::vector<ActionCandidate>& candidates) const
{
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (ActionCandidate& c : candidates) {
        // Throws std::out_of_range for an edge the import gave no number; the null edge finds the
        // number of "WAIT".
        const uint64_t number = actionNumbers.at(representativeEdge(c.edge));
        const double v = tree.value(stateValues.values(), stateValues.length, pointValues.values(),
                                    pointValues.length, static_cast<uint32_t>(number));
        if (std::isnan(v)) {
            // Such a candidate stays in the list but is left out of lo and hi, so it cannot shift
            // the range of the known values.
            c.count = 0;
            c.value = learner::worstValue(minimize);
            continue;
        }
        c.count = 1;
        c.value = v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return {lo, hi};
}

// The results travel in the candidates, and the returned NaN only says that there is no total.
// With fewer than two candidates their values and counts stay as they came, and lookupCount does
// not move.
double SimpleTreeStrategy::actionValues(CandidateList& list, const ConcreteState& state, double)
{
    std::vector<ActionCandidate>& c = list.candidates;
    if (c.size() < 2) return std::numeric_limits<double>::quiet_NaN();
    ++lookupCount;
    evaluateVariables(state, stateVariables, stateValues);
    evaluateVariables(state, pointVariables, pointValues);
    treeValues(c);
    return std::numeric_limits<double>::quiet_NaN();
}

StrategyMove SimpleTreeStrategy::pickAction(CandidateList& list, double horizon, double)
{
    return pickTreeAction(*this, list, horizon);
}

// Allows a transition whose edge ties for the best tree value. When minimising with edges a and b
// at 2 and c at 5, both a and b are allowed and c is not. A lone candidate is allowed whatever its
// value.
bool SimpleTreeStrategy::restrictToAction(SymbolicState* state, Transition transition)
{
    symbolicCandidateActions(*this, *state, scratch);
    evaluateVariablesSymbolic(*state, stateVariables, stateValues);
    evaluateVariablesSymbolic(*state, pointVariables, pointValues);
    std::vector<ActionCandidate>& c = scratch.candidates;
    if (c.empty()) return false;
    const auto [lo, hi] = treeValues(c);
    const Edge* e = representativeEdge(transition);
    if (c.size() == 1) return c.front().edge == e;
    if (e == nullptr) return false;
    // When the tree knows no value, the target is the worst infinity, which
    // every candidate then has.
    const double target = minimize ? lo : hi;
    // Exact comparison of doubles works here because target is a copy of one candidate's value,
    // not a computed one.
    return std::any_of(c.begin(), c.end(), [&](const ActionCandidate& a) { return a.edge == e && a.value == target; });
}

void SimpleTreeStrategy::swap(AbstractLearningStrategy& other)
{
    if (typeid(other) != typeid(*this)) throw Bug("Invalid strategy type");
    std::swap(greedy, other.greedy);
    std::swap(minimize, other.minimize);
    std::swap(system, other.system);
}

void SimpleTreeStrategy::printRegressor(std::ostream& out, learner::ActionNumbers& numbers) const
{
    // The file's numbers become the model's: the edge a name matched, numbered
    // as the document numbers it.
    std::vector<uint64_t> renumber(tree.actions().size());
    // Starting from the identity keeps the file's own number for an action that `numbers` does not
    // list. If the file has WAIT 0 and a 1 while the document has a 0 and WAIT 1, renumber ends as
    // {1, 0}.
    for (size_t i = 0; i < renumber.size(); ++i) renumber[i] = i;
    for (const auto& [edge, number] : actionNumbers) {
        const auto found = numbers.find(actionIdentity(edge));
        if (found != numbers.end() && number < renumber.size()) renumber[number] = found->second;
    }
    tree.print(out, renumber);
}

void SimpleTreeStrategy::forget() { throw Bug("forget not supported for imported strategy"); }

std::unique_ptr<AbstractLearningStrategy> SimpleTreeStrategy::copy() const
{
    throw Bug("copy not supported for imported strategy");
}

void SimpleTreeStrategy::addSample(const ValueVector&, const ValueVector&, const ValueVector&, const ValueVector&,
                                   const std::vector<uint64_t>&, double, double, double, uint64_t, uint64_t,
                                   const LearningOptions&)
{
    throw Bug("addSample not supported for imported strategy");
}

void SimpleTreeStrategy::addOnlineSample(const ValueVector&, const ValueVector&, const ValueVector&,
                                         const ValueVector&, const std::vector<uint64_t>&, double, double, double,
                                         uint64_t, uint64_t, const LearningOptions&)
{
    throw Bug("addOnlineSample not supported for imported strategy");
}

void SimpleTreeStrategy::updateDistribution() { throw Bug("updateDistribution not supported for imported strategy"); }

// Checks the match in both directions, from edges to names and then from names to edges, and
// collects the misses so that one error lists them all. The map is keyed by raw edge addresses, so
// the system's edges must outlive the strategy.
std::shared_ptr<SimpleTreeStrategy> importSimpleTreeStrategy(System* system, std::istream& in,
                                                             std::vector<std::shared_ptr<Expression>> stateVariables,
                                                             std::vector<std::shared_ptr<Expression>> pointVariables,
                                                             std::vector<std::string> stateNames,
                                                             std::vector<std::string> pointNames)
{
    StrategyTree tree = StrategyTree::parse(in);
    // The tree is copied, not moved, because the names are still read from the local one below.
    auto strategy = std::make_shared<SimpleTreeStrategy>(system, tree);
    const std::vector<std::string>& names = tree.actions();
    std::vector<bool> used(names.size());
    std::vector<std::string> unmatched;
    // The same edges, in the same order, as the document numbers them.
    for (const auto& p : system->processes) {
        for (const auto& e : p->edges) {
            // An edge whose first channel has a negative `lo` gets no number, nor does an
            // uncontrollable one; neither needs a name in the file.
            const bool receives = !e->channelIds.empty() && e->channelIds[0].lo < 0;
            if (!e->controllable || receives) continue;
            const std::string text = actionText(*e);
            // Edges that print the same text all get the number of the first equal name.
            const auto found = std::find(names.begin(), names.end(), text);
            if (found == names.end()) {
                unmatched.push_back(text);
                continue;
            }
            const auto j = static_cast<size_t>(found - names.begin());
            used[j] = true;
            strategy->actionNumbers[e.get()] = j;
        }
    }
    if (!unmatched.empty()) throw QueryError("Could not match " + quotedList(unmatched) + " in the strategy file");
    const auto wait = std::find(names.begin(), names.end(), "WAIT");
    if (wait == names.end()) throw QueryError("The strategy file has no \"WAIT\" action");
    used[static_cast<size_t>(wait - names.begin())] = true;
    strategy->actionNumbers[nullptr] = static_cast<uint64_t>(wait - names.begin());
    std::vector<std::string> unknown;
    // A name is reported once, and a repeat of a matched name not at all: in {a, WAIT, a} the last
    // entry is unused, but the search finds the earlier a and skips it.
    for (size_t j = 0; j < names.size(); ++j)
        if (!used[j] && std::find(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(j), names[j]) ==
                            names.begin() + static_cast<std::ptrdiff_t>(j))
            unknown.push_back(names[j]);
    if (!unknown.empty()) throw QueryError("The strategy file names actions the model lacks: " + quotedList(unknown));
    strategy->setStateVariables(std::move(stateVariables), std::move(stateNames));
    strategy->setPointVariables(std::move(pointVariables), std::move(pointNames));
    return strategy;
}

std::shared_ptr<StrategyInterface> importStrategyFile(System& system, std::istream& in,
                                                      const std::vector<std::shared_ptr<Expression>>& stateFeatures,
                                                      const std::vector<std::shared_ptr<Expression>>& pointFeatures,
                                                      const std::vector<std::string>& stateNames,
                                                      const std::vector<std::string>& pointNames)
{
    return importSimpleTreeStrategy(&system, in, stateFeatures, pointFeatures, stateNames, pointNames);
}

}  // namespace learning
