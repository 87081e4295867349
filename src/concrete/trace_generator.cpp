// The generator's core: construction, rates, letting time pass in closed
// form, firing transitions, and the largest delay the invariants allow.

#include "concrete/trace_generator.h"

#include "concrete/concrete_errors.h"
#include "concrete/generator_internal.h"
#include "driver/options/verification_options.h"
#include "runtime/channels.h"
#include "runtime/concrete_state.h"
#include "runtime/edge.h"
#include "runtime/expression.h"
#include "runtime/location.h"
#include "runtime/location_rates.h"
#include "runtime/process.h"
#include "runtime/system.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

using namespace generator_internal;

// ------------------------------------------------------------ helpers

const ChannelRecord& channelOf(const ChannelLibrary& system, const Edge& edge, int32_t sync)
{
    // Widened before negating, since the lowest int32_t has no positive counterpart. Ids 3 and -3
    // lead to the same record, and 0 is refused like a number above the channel count.
    const int64_t c = sync < 0 ? -static_cast<int64_t>(sync) : sync;
    if (c < 1 || c > static_cast<int64_t>(system.channelCount())) {
        throw CannotEvaluateExpression(concrete_messages::channelOutOfRange, positionOf(edge.syncExpression),
                                       syncLabel(edge), -1);
    }
    return system.channel(static_cast<int32_t>(c));
}

std::string syncLabel(const Edge& edge)
{
    // A missing synchronisation and the constant 0 both count as internal.
    const ZOLT::expression_t& s = edge.sync;
    if (s.empty() || (s.getKind() == ZOLT::Constants::CONSTANT && s.getValue() == 0)) return "tau";
    return s.str();
}

// ------------------------------------------------------------ construction

TraceGenerator::TraceGenerator(const System& system, const VerificationOptions& options)
    : system(&system), options(&options), stepTaken(options.discretization), stepSize(options.discretization)
{
    // The comparison is negated so that NaN, which fails every comparison, is refused too.
    if (!(options.discretization >= 1e-10) || !std::isfinite(options.discretization)) {
        throw std::logic_error("Invalid discretization: must be a finite number of at least 1e-10");
    }
    const size_t n = system.processCount();
    if (n > 0) {
        auto scan = [&](const std::vector<std::shared_ptr<Process>>& list) {
            for (const auto& p : list) {
                for (const Location* l : p->locations) {
                    if (l != nullptr && !l->rates.empty()) return true;
                }
            }
            return false;
        };
        hasRates = scan(system.processes) || scan(system.dynamicProcesses);
        processRecords.assign(n, ProcessRecord{});
    }
    rates.assign(system.clockCount(), 1.0);
    candidates.reserve(n);
}

TraceGenerator::~TraceGenerator() = default;

double TraceGenerator::discretization() const { return options->discretization; }

bool TraceGenerator::urgentSync(const Edge& edge, EvaluationContext& context) const
{
    // Zero means no synchronisation and must be ruled out first, because channelOf throws on it.
    const int32_t s = edge.syncValue(context);
    return s != 0 && channelOf(*system, edge, s).urgent;
}

// ------------------------------------------------------------ rates and time

void TraceGenerator::computeRates(const ConcreteState& state, std::vector<double>& out)
{
    out.resize(state.getSize());
    locationRates(mutableState(state), out);
}

// Moves the clocks by the rates held in the member rates, which must be filled beforehand.
// Invariants are checked after the clocks have moved, so the state keeps the step when one of them
// throws.
void TraceGenerator::advance(ConcreteState& state, double d)
{
    double* v = *state.valuation();
    const size_t size = std::min(state.getSize(), rates.size());
    for (size_t i = 1; i < size; ++i) {
        v[i] = std::fma(d, rates[i], v[i]);
        // Values within 2e-9 of a whole number snap to it, which removes rounding noise. Shorter
        // steps are exempt, or they would make no progress: a clock at 3 moved by 1e-9 would be
        // set back to 3 each time.
        if (d > 2e-9) {
            const double r = std::nearbyint(v[i]);
            if (std::fabs(v[i] - r) <= 2e-9) v[i] = r;
        }
    }
    // Stored delays count from the present, so they shrink by the time that has passed.
    strategyDecision.delay -= d;
    for (size_t i = 0; i < processRecords.size(); ++i) {
        processRecords[i].delay -= d;
        if (!integrating || i >= state.locations.size()) continue;
        const Location* l = state.getLocation(i);
        if (l == nullptr) continue;
        ConcreteEvalContext c(&state);
        if (!evaluatesTrue(l->invariant, c)) throw ViolatedInvariantError(positionOf(l->invariant), {}, -1);
    }
}

void TraceGenerator::advanceLinear(ConcreteState& state, double d)
{
    // Uses a buffer of its own and leaves rates as it is. computeRates sizes it to the state, so
    // the loop below stays within it.
    computeRates(state, linearRates);
    double* v = *state.valuation();
    for (size_t i = 1; i < state.getSize(); ++i) {
        const double moved = d * linearRates[i];
        v[i] = moved + v[i];
        // Takes out rounding noise from the multiplication: 2.99999999995 becomes 3, so a guard
        // that compares with 3 sees the exact value.
        const double r = std::nearbyint(v[i]);
        if (std::fabs(v[i] - r) < 1e-10) v[i] = r;
    }
}

void TraceGenerator::delay(ConcreteState& state, double d)
{
    // A zero delay changes nothing: no clock is rounded, no invariant checked and the integration
    // flag is not set.
    if (d == 0) return;
    if (locationsNeedIntegration(state)) {
        // Every step checks the invariants: a delay past the first failure
        // ends there instead of integrating the rest of it.
        integrating = true;
        computeRates(state, rates);
        integrate(state, d);
    } else {
        advanceLinear(state, d);
    }
}

void TraceGenerator::replayStep(ConcreteState& state, Transition transition, double d)
{
    // Starts from the configured step, whatever step size earlier work left behind. Time passes
    // before the transition is checked, so its guards are judged at the moment of firing.
    stepTaken = stepSize = discretization();
    delay(state, d);
    fireChecked(state, transition);
}


// Also refills integratedVariables from the current locations. The loop does not stop at the first
// reason to integrate, because the set has to be complete.
bool TraceGenerator::locationsNeedIntegration(const ConcreteState& state)
{
    integratedVariables.clear();
    bool unsolvable = false;
    for (size_t i = 0; i < state.locations.size(); ++i) {
        const Location* l = state.getLocation(i);
        if (l == nullptr) continue;
        for (const Interval& r : l->rateDependentClocks) integratedVariables.insert(r);
        if (l->invariant && !l->invariant->isSolvable()) unsolvable = true;
    }
    return !integratedVariables.empty() || unsolvable;
}

// Asks more than locationsNeedIntegration, which is all that delay looks at: an outgoing edge
// whose clock guard cannot be solved calls for integration as well.
bool TraceGenerator::needsIntegration(const ConcreteState& state)
{
    if (locationsNeedIntegration(state)) return true;
    for (size_t i = 0; i < state.locations.size(); ++i) {
        const Location* l = state.getLocation(i);
        if (l == nullptr) continue;
        for (const auto& e : outgoingOf(*system, i, *l)) {
            if (e->clockGuard && !e->clockGuard->isSolvable()) return true;
            if (intersects(e->clockGuardReads, integratedVariables)) return true;
        }
    }
    return false;
}

double TraceGenerator::maxDelay(const ConcreteState& state)
{
    double result = inf;
    // Live instances of dynamic templates hold time back like static processes.
    const size_t n = std::min(system->processCount(), state.locations.size());
    for (size_t i = 0; i < n; ++i) {
        const Location* l = state.getLocation(i);
        if (l == nullptr) continue;
        // One committed or urgent location stops time for the whole system, so the remaining
        // processes need no look.
        if (l->committed || l->urgent) return 0.0;
        DelayEvalContext c(&mutableState(state), rates);
        // The invariant has to hold now, before a bound on it means anything. Evaluating it is
        // also what gives c its bound, so c is read afterwards.
        if (!evaluatesTrue(l->invariant, c)) throw ViolatedInvariantError(positionOf(l->invariant), {}, -1);
        // The tightest invariant wins: bounds of 5 and 3 give 3. While integrating, these bounds
        // are not used and the result stays infinite unless a location stops time.
        if (!integrating) result = c.isEmpty() ? 0.0 : std::min(result, c.maxDelay());
    }
    return result;
}

// Finds the bound by trying delays instead of solving the invariant. Delay 0 is taken to satisfy
// it without a test, so the caller must know that it holds now.
double TraceGenerator::steppedInvariantBound(const ConcreteState& state, const Location& l)
{
    if (!l.hasSteppedInvariant()) return inf;
    ConcreteState& s = mutableState(state);
    double* v = *s.valuation();
    const size_t size = std::min(s.getSize(), rates.size());
    heldValuation.assign(v, v + size);
    // Each trial starts from the saved values and not from the last trial, so rounding errors do
    // not add up.
    const auto holdsAfter = [&](double t) {
        for (size_t i = 1; i < size; ++i) v[i] = std::fma(t, rates[i], heldValuation[i]);
        ConcreteEvalContext c(&s);
        return evaluatesTrue(l.invariant, c);
    };
    // Trials overwrite the clocks of the real state. The destructor puts them back on each way
    // out, including an exception from the evaluation.
    struct Restore {
        double* v;
        const std::vector<double>& held;
        ~Restore() { std::copy(held.begin(), held.end(), v); }
    } restore{v, heldValuation};
    // Steps of the discretization near at hand; further ahead they double
    // every hundred steps, so that an invariant that never closes costs a
    // few thousand evaluations, not a walk to the end of time.
    constexpr int nearSteps = 1000, maxSteps = 4000, stepsPerDoubling = 100;
    // With a discretization of 0.01 the first thousand steps reach about 10. The step becomes 0.02
    // at step 1100 and doubles 30 times in all by step 4000.
    double step = discretization(), held = 0.0;
    for (int k = 1; k <= maxSteps; ++k) {
        if (k > nearSteps && k % stepsPerDoubling == 0) step *= 2;
        const double next = held + step;
        if (holdsAfter(next)) {
            held = next;
            continue;
        }
        double failed = next;
        // Bisects between a delay that holds and one that fails until no double lies between them,
        // and returns the holding side. For x <= 2.5 with x at 0, rate 1 and step 1, delays 1 and
        // 2 hold, 3 fails, and the search settles on 2.5.
        for (;;) {
            const double mid = held + (failed - held) / 2;
            if (!(mid > held && mid < failed)) return held;
            (holdsAfter(mid) ? held : failed) = mid;
        }
    }
    // An invariant that held at all the steps tried is treated as no bound.
    return inf;
}

// ------------------------------------------------------------ transitions

void TraceGenerator::fire(ConcreteState& state, EvaluationContext& update, const std::vector<Edge*>& edges)
{
    const size_t n = system->processCount();
    // The process count may have grown since the records were last sized, and the loop below
    // indexes them by process.
    if (processRecords.size() < n) processRecords.resize(n);
    bool shared = false;
    for (Edge* e : edges) {
        if (e == nullptr) break;
        const auto i = static_cast<size_t>(e->process->index);
        // A process that moves loses its cached record, which described the location it has left.
        processRecords[i].valid = false;
        state.setLocation(i, e->target);
        processRecords[i].committed = e->target->committed;
        shared |= e->writesShared;
    }
    // Updates run after the locations have changed and before the invariants, which must hold for
    // the new variable values.
    const_cast<System*>(system)->applyUpdates(update, Transition::view(edges.data()));
    ConcreteEvalContext c(&state);
    for (size_t i = 0; i < n && i < state.locations.size(); ++i) {
        ProcessRecord& r = processRecords[i];
        const Location* l = state.getLocation(i);
        if (l == nullptr) {
            if (shared) r.valid = false;
            continue;
        }
        // A process that did not move keeps its record if its location is local; its invariant is
        // not evaluated again, even after a shared write.
        if (l->local && r.valid) continue;
        if (!evaluatesTrue(l->invariant, c)) throw ViolatedInvariantError(positionOf(l->invariant), {}, -1);
        // A write to shared variables can change what the other processes may do, so their records
        // are dropped too unless the location is local.
        if (shared && !l->local) r.valid = false;
    }
}

void TraceGenerator::checkTransition(const ConcreteState& state, Transition transition)
{
    // An empty transition stands for a delay without a move and passes unchecked.
    if (!transition || transition[0] == nullptr) return;
    ConcreteEvalContext c(&mutableState(state));
    for (Edge* const* p = transition.begin(); *p != nullptr; ++p) {
        const Edge& e = **p;
        const auto i = static_cast<size_t>(e.process->index);
        // An index beyond the state's locations counts as an inactive process, like a null
        // location.
        const Location* current = i < state.locations.size() ? state.getLocation(i) : nullptr;
        if (current == nullptr) {
            throw std::logic_error("Tried to move process " + e.process->getName() + ", but process " +
                                   e.process->getName() + " is not active");
        }
        // The source is compared before the guards, since the guards of an edge mean nothing in
        // another location.
        if (current != e.source) {
            throw std::logic_error("Tried to move from location not in state for process " + e.process->getName() +
                                   ". Current location: " + current->getName() +
                                   ", Edge origin location: " + e.source->getName());
        }
        if (!e.isClockGuardSatisfied(c)) {
            throw CannotEvaluateExpression(concrete_messages::clockGuardNotSatisfied, positionOf(e.clockGuard), {},
                                           -1);
        }
        if (!e.isIntegerGuardSatisfied(c)) {
            throw CannotEvaluateExpression(concrete_messages::integerGuardNotSatisfied, positionOf(e.wholeGuard), {},
                                           -1);
        }
    }
}

void TraceGenerator::fireChecked(ConcreteState& state, Transition transition)
{
    if (!transition || transition[0] == nullptr) return;
    // Checks the whole transition before moving anything, so a refusal here leaves the locations
    // as they were.
    checkTransition(state, transition);
    for (Edge* const* p = transition.begin(); *p != nullptr; ++p) {
        // Moves the participants together before the updates run. Unlike fire, this path leaves
        // processRecords alone.
        state.setLocation(static_cast<size_t>((*p)->process->index), (*p)->target);
    }
    ConcreteEvalContext c(&state);
    const_cast<System*>(system)->applyUpdates(c, transition);
    uint32_t failed = 0;
    // checkInvariants reports the failing process through failed, which then gives the position
    // for the error. The locations and variables already hold their new values when this throws.
    if (!system->checkInvariants(c, &failed)) {
        const Location* l = state.getLocation(failed);
        throw CannotEvaluateExpression(concrete_messages::invariantNotSatisfied,
                                       l ? positionOf(l->invariant) : ZOLT::position_t::unknown(), {}, -1);
    }
}
