/*
 * Lists what a strategy may do in a state and reads the values of expressions there. One template
 * walks the outgoing edges of the current locations for both concrete and symbolic states; the
 * caller supplies the evaluation context and a permission test, which is asked about each
 * remaining edge and, last, about waiting. The concrete test defers to the base strategy until its
 * goal is reached, or else checks clock guards and invariants; the symbolic one checks guards
 * against the zone. The strategy's rateScratch is shared working memory, so these calls must not
 * overlap for one strategy.
 */
#include "learning/candidates.h"

#include "concrete/trace_generator.h"
#include "learning/learning_strategy.h"
#include "runtime/channels.h"
#include "runtime/concrete_state.h"
#include "runtime/edge.h"
#include "runtime/errors.h"
#include "runtime/evaluation_context.h"
#include "runtime/expression.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/variable.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace learning {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr const char* multiLevel = "Verification of multi-level strategies not supported.";

// Evaluation contexts are built on a non-const state. Writing through this reference is defined
// only if the state object itself was not declared const.
ConcreteState& mutableState(const ConcreteState& s) { return const_cast<ConcreteState&>(s); }

const std::vector<std::shared_ptr<Edge>>& outgoingOf(const System& system, size_t process, const Location& l)
{
    // The shared empty table lets the function return a reference even without a process. A
    // negative index would become huge in the cast below, so one comparison covers both ends.
    static const std::vector<std::shared_ptr<Edge>> none;
    const Process* p = system.getProcess(process);
    const auto k = static_cast<size_t>(l.localIndex);
    if (p == nullptr || k >= p->outgoing.size()) return none;
    return p->outgoing[k];
}

bool urgentChannel(const System& system, int32_t channel)
{
    // Valid channel numbers run from 1 to channelCount() inclusive; 0 is no channel and so never
    // urgent.
    return channel > 0 && static_cast<size_t>(channel) <= system.channelCount() && system.channel(channel).urgent;
}

/// Waiting without a base strategy where some invariant is not trivially true.
bool waitingAtRates(AbstractLearningStrategy& strategy, const ConcreteState& state, double& latest)
{
    // Clocks without a rate of their own run at 1. The rates must be complete before the delay
    // window is built from them.
    ConcreteState& s = mutableState(state);
    std::vector<double>& rates = strategy.rateScratch;
    rates.assign(s.getSize(), 1.0);
    ConcreteEvalContext c(&s);
    for (size_t i = 0; i < s.locations.size(); ++i) {
        const Location* l = s.getLocation(i);
        if (l == nullptr) continue;
        for (const ClockRate& pair : l->rates) {
            const int32_t k = pair.clock->evaluate(c);
            // NaN marks "no double result": if the rate expression leaves it there, its integer
            // value is used instead. It is set after the clock index is evaluated, so that
            // evaluation cannot disturb it.
            c.result = std::numeric_limits<double>::quiet_NaN();
            const int32_t v = pair.rate->evaluate(c);
            if (k >= 0 && static_cast<size_t>(k) < rates.size())
                rates[static_cast<size_t>(k)] = std::isnan(c.result) ? static_cast<double>(v) : c.result;
        }
    }
    // One window serves all invariants and is not reset between them, so its maximum is the delay
    // up to which all of them hold.
    DelayEvalContext window(&s, rates);
    for (size_t i = 0; i < s.locations.size(); ++i) {
        const Location* l = s.getLocation(i);
        if (l == nullptr || !l->invariant) continue;
        // A smallest delay above 0 means the invariant would hold only later, not now. On this
        // return `latest` keeps the caller's value.
        if (l->invariant->evaluate(window) == 0 || window.minDelay() > 0) return false;
    }
    latest = window.maxDelay();
    return true;
}

/// Before an edge's guard is read: a delay window starts afresh.
void freshWindow(EvaluationContext&) {}
// Chosen at compile time for a delay context; the symbolic context falls back to the empty
// overload.
void freshWindow(DelayEvalContext& context) { context.resetWindow(); }

// `permit` receives an edge, or null for waiting, and a window preset to [0, +inf], which it may
// leave as it is. Edges must all be seen before waiting is decided, since that depends on the
// horizon, on urgency and on whether another candidate exists.
template <class State, class Context, class Permit>
void enumerate(AbstractLearningStrategy& strategy, State& state, Context& context, CandidateList& out, Permit permit)
{
    const System& system = *strategy.system;
    out.candidates.clear();
    out.horizon = 0;
    out.waitLatest = 0;
    out.nextOpening = inf;
    const bool committed = state.hasCommitted();
    bool uncontrollable = false, urgent = false, anyEdge = false;
    double horizon = 0;
    for (size_t i = 0; i < state.locations.size(); ++i) {
        const Location* l = state.getLocation(i);
        if (l == nullptr) continue;
        for (const auto& shared : outgoingOf(system, i, *l)) {
            Edge* e = shared.get();
            if (!e->controllable) {
                // Noted before any guard is read: an uncontrollable edge counts here even if it
                // cannot be taken now.
                uncontrollable = true;
                continue;
            }
            freshWindow(context);
            if (!e->isIntegerGuardSatisfied(context)) continue;
            // While some location is committed, only edges leaving a committed location may go.
            if (committed && !l->committed) continue;
            const int32_t channel = e->syncValue(context);
            if (channel < 0) continue;
            double earliest = 0, latest = inf;
            const bool permitted = permit(e, earliest, latest);
            if (permitted && earliest > 0) {
                // Not now, and its channel is not looked at; but a wait must
                // end where it opens, so that the edge is weighed then.
                out.nextOpening = std::min(out.nextOpening, earliest);
                continue;
            }
            if (permitted) {
                out.candidates.push_back({earliest, e, 1.0, 0, 0.0, channel});
                // The horizon is the longest time any candidate edge stays permitted: windows up
                // to 3 and 8 give 8.
                horizon = std::max(horizon, latest);
                anyEdge = true;
            }
            // Reached also for an edge whose permission was refused, so such an edge can still
            // rule out waiting.
            if (urgentChannel(system, channel)) urgent = true;
        }
    }
    out.horizon = anyEdge ? horizon : 0;
    if (urgent) return;
    // Beside other candidates, waiting is offered only if an uncontrollable edge leaves a current
    // location and some invariant is not trivially true.
    if (!out.candidates.empty() && !(uncontrollable && !state.invariantsTriviallyTrue())) return;
    double earliest = 0, latest = inf;
    // Waiting must last at least as long as the edges do: with horizon 8, a latest time of 5 is
    // refused. Without a candidate edge the horizon is 0 and any positive time will do.
    if (permit(nullptr, earliest, latest) && latest >= out.horizon && latest > 0) {
        out.candidates.push_back({0.0, nullptr, 1.0, 0, 0.0, 0});
        out.waitLatest = latest;
    }
}

}  // namespace

bool isPermitted(AbstractLearningStrategy& strategy, const ConcreteState& state, const Edge* edge, double& earliest,
                 double& latest)
{
    // The window is left as the caller set it, so with the presets of enumerate everything is
    // permitted from 0 to +inf.
    if (strategy.baseGoalReached) return true;
    latest = state.isTimeBlocked() ? 0.0 : inf;
    if (strategy.baseStrategy) return strategy.baseStrategy->allowedDelay(state, edge, &earliest, &latest);
    ConcreteEvalContext c(&mutableState(state));
    if (edge != nullptr) return edge->isClockGuardSatisfied(c);
    if (state.isTimeBlocked()) return false;
    if (state.invariantsTriviallyTrue()) return true;
    // Only this path computes how long the invariants last; the earlier returns leave 0 or +inf in
    // `latest`.
    return waitingAtRates(strategy, state, latest);
}

void candidateActions(AbstractLearningStrategy& strategy, const ConcreteState& state, CandidateList& out)
{
    // Once the goal is reached the flag stays set here and the base strategy is not asked again.
    if (!strategy.baseGoalReached && strategy.baseStrategy)
        strategy.baseGoalReached = strategy.baseStrategy->goalReached(state);
    // The guards' clock constraints only narrow a delay window here, so that
    // an edge whose clocks have not reached its guard yet is still weighed by
    // the permission test: under a base strategy it may open later, and the
    // wait must end there. The clock guard itself is the permission's to test.
    TraceGenerator::computeRates(state, strategy.rateScratch);
    // waitingAtRates refills the same scratch vector. That does not disturb the guards, because
    // enumerate asks about waiting only after reading the last of them.
    DelayEvalContext context(&mutableState(state), strategy.rateScratch);
    enumerate(strategy, state, context, out, [&](const Edge* e, double& earliest, double& latest) {
        return isPermitted(strategy, state, e, earliest, latest);
    });
}

bool isPermittedSymbolic(AbstractLearningStrategy& strategy, SymbolicState& state, const Edge* edge)
{
    if (strategy.baseStrategy) throw Bug(multiLevel);
    if (edge == nullptr) return !state.isTimeBlocked() && !state.hasEnabledUrgentTransition();
    // Evaluating a clock guard may narrow the state's zone, so a copy is put back on both the
    // normal and the throwing path. Otherwise the next edge would be tested against what this
    // guard left.
    const dbm::fed_t zone = state.zone;
    SymbolicEvalContext c(&state);
    bool holds;
    try {
        holds = edge->isClockGuardSatisfied(c);
    } catch (...) {
        state.zone = zone;
        throw;
    }
    state.zone = zone;
    return holds;
}

void symbolicCandidateActions(AbstractLearningStrategy& strategy, SymbolicState& state, CandidateList& out)
{
    if (strategy.baseStrategy) throw Bug(multiLevel);
    SymbolicEvalContext context(&state);
    // The test never touches the window, so no edge counts as opening later and a candidate edge
    // makes the horizon +inf.
    enumerate(strategy, state, context, out, [&](const Edge* e, double&, double&) {
        return isPermittedSymbolic(strategy, state, e);
    });
}

void evaluateVariables(const ConcreteState& state, const std::vector<std::shared_ptr<Expression>>& expressions,
                       ValueVector& values)
{
    ConcreteState& s = mutableState(state);
    ConcreteEvalContext c(&s);
    for (size_t i = 0; i < expressions.size(); ++i) {
        // Reset for each expression, or the double result of the previous one would be taken for
        // this one's.
        c.result = std::numeric_limits<double>::quiet_NaN();
        const int32_t v = expressions[i]->evaluate(c);
        double x = static_cast<double>(v);
        if (!std::isnan(c.result)) x = c.result;
        else if (dynamic_cast<const ClockVariable*>(expressions[i].get()) != nullptr)
            x = s.getClockDouble(static_cast<uint32_t>(v));
        // For a clock variable the integer is the clock's index, not its time, hence the separate
        // lookup above.
        values.data[i] = x;
    }
}

void evaluateVariablesSymbolic(SymbolicState& state, const std::vector<std::shared_ptr<Expression>>& expressions,
                               ValueVector& values)
{
    SymbolicEvalContext c(&state);
    // The same three-way choice as in evaluateVariables, but reading a clock's value raises an
    // error here, as a zone has no single one.
    for (size_t i = 0; i < expressions.size(); ++i) {
        c.result = std::numeric_limits<double>::quiet_NaN();
        const int32_t v = expressions[i]->evaluate(c);
        double x = static_cast<double>(v);
        if (!std::isnan(c.result)) x = c.result;
        else if (dynamic_cast<const ClockVariable*>(expressions[i].get()) != nullptr)
            x = state.getClockDouble(static_cast<uint32_t>(v));
        values.data[i] = x;
    }
}

}  // namespace learning
