// One step of the stochastic semantics: every process proposes the delay of
// its next event, the earliest wins the race, the winner takes an enabled edge
// (a branch by its weights) with its receivers; an attached strategy races
// too. The run loop on top of it drives the stochastic random step.

#include "concrete/branch_choice.h"
#include "concrete/concrete_errors.h"
#include "concrete/generator_internal.h"
#include "concrete/request_progress.h"
#include "concrete/trace_generator.h"
#include "driver/options/verification_options.h"
#include "pipeline/strategy_interface.h"
#include "runtime/channels.h"
#include "runtime/edge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

using namespace generator_internal;

namespace {

/// An edge can initiate unless all its channel numbers are negative.
bool canInitiate(const Edge& e) { return e.channelIds.empty() || e.channelIds[e.channelIds.size() - 1].hi >= 0; }

/// `e` receives on channel `s` (a send's signed number) and is enabled.
bool receives(const Edge& e, int32_t s, EvaluationContext& c)
{
    // Send and receive on one channel carry opposite signs: a sender with s = 3 matches an edge
    // whose value is -3. The guards are evaluated after the channel has matched.
    return e.syncValue(c) == -s && e.isIntegerGuardSatisfied(c) && e.isClockGuardSatisfied(c);
}

}  // namespace

// ------------------------------------------------------------ the stochastic step

std::pair<bool, double> TraceGenerator::reset(const ConcreteState& state)
{
    // Prepares one round of the race: samples the delays that are missing, lets nextEventDelay
    // pick the winner and returns how far time may pass. A true first value means that time passes
    // without reaching an event, so the caller has to advance and come back; false means that
    // nextProcess moves after the returned delay.
    const size_t n = system->processCount();
    if (candidates.capacity() < n) candidates.reserve(n);
    processRecords.resize(n);
    for (size_t i = 0; i < n; ++i) {
        // The location list may be shorter than the process count and may hold null entries; such
        // a process gets a record but takes no part in the sampling.
        const Location* l = i < state.locations.size() ? state.getLocation(i) : nullptr;
        processRecords[i].committed = l != nullptr && l->committed;
    }
    integrating = false;
    guardsWaiting = false;
    // Entries that exist already keep their rates; the value 1.0 goes to newly added ones.
    rates.resize(state.getSize(), 1.0);
    bool zero = false;
    delayBound = inf;
    // A strategy move due now leaves no room for time to pass, so the bound is 0 and no
    // integration step needs to be sized.
    if (strategy && strategyDecision.edge != nullptr && strategyDecision.delay == 0) {
        zero = true;
        delayBound = 0;
    }
    // With a committed location active no delay is sampled at all; nextEventDelay then looks for
    // enabled edges of the committed processes.
    if (!state.hasCommitted()) {
        if (integrating || hasRates || !system->dynamicProcesses.empty()) {
            computeRates(state, rates);
            if (locationsNeedIntegration(state)) integrating = true;
            if (integrating && !zero) {
                if (stages.empty()) stages.emplace_back();
                stages[0] = rates;
                // This call sizes the step and does not take it. rkfTry puts the valuation back
                // before it returns, so the state stays as it was and the caller advances it
                // later, by stepTaken or less.
                const StepProposal p = rkfStep(mutableState(state), stepSize, stepSize);
                stepTaken = p.taken;
                stepSize = p.next;
            }
        }
        const size_t statics = system->processes.size();
        for (size_t i = 0; i < n; ++i) {
            ProcessRecord& r = processRecords[i];
            // Under integration the rates change from step to step, so a delay sampled earlier no
            // longer fits and is drawn again.
            if (integrating) r.valid = false;
            if (r.valid) {
                zero = r.delay == 0;
            } else if (i < state.locations.size() && state.getLocation(i) != nullptr) {
                // Kept until a transition touches the process, unless a
                // general guard (edgeDelayWindow) asks to be looked at again.
                r.valid = i < statics;
                zero |= sampleProcessDelay(state, i, zero);
            }
        }
    }
    nextProcess = nextEventDelay(state, zero);
    // A strategy that waits only until it decides again ends the step there
    // unless an event comes first; it does not bound the sampling above, so
    // the records keep the delays they would have without it.
    const double revisit = strategyWait();
    // No process wins, so the nearest limit ends the round: with delayBound = 5, stepTaken = 0.5
    // under integration and revisit = 2 the result is {true, 0.5}; without integration it is
    // {true, 2}.
    if (nextProcess < 0) return {true, std::min(integrating ? std::min(delayBound, stepTaken) : delayBound, revisit)};
    const double d = processRecords[static_cast<size_t>(nextProcess)].delay;
    // An event at d = 3 with stepTaken = 1 gives a partial step of 1, after which the race is run
    // again. A revisit equal to d does not cut the step: the event goes first.
    if (integrating && stepTaken < d && stepTaken <= revisit) return {true, stepTaken};
    if (revisit < d) return {true, revisit};
    return {false, d};
}

// Tells what the last race left open: the winning process if there is one, otherwise a marker for
// an event still ahead or for none. It reads the records as reset left them and samples nothing.
int64_t TraceGenerator::pendingEvent(const ConcreteState& state) const
{
    if (nextProcess >= 0) return nextProcess;
    if (integrating && guardsWaiting) return eventPending;
    const size_t n = std::min(processRecords.size(), state.locations.size());
    for (size_t i = 0; i < n; ++i) {
        const ProcessRecord& r = processRecords[i];
        if (r.fires && r.delay < inf && state.getLocation(i) != nullptr) return eventPending;
    }
    return noEventPending;
}

// Draws the delay of process i. The invariant gives the upper end B, the edges that can initiate
// give the windows in which it may move, and the draw is uniform up to a finite B or exponential
// without one. The location must not be null. The result tells reset whether a zero delay is
// already settled.
bool TraceGenerator::sampleProcessDelay(const ConcreteState& state, size_t i, bool zero)
{
    const Location& L = *state.getLocation(i);
    ProcessRecord& rec = processRecords[i];
    DelayEvalContext c(&mutableState(state), rates);
    double invMax = 0, B = 0;
    bool unbounded = false;
    if (!L.committed && !L.urgent) {
        // The invariant has to be evaluated on c before delayWindow is read, since the bounds used
        // below are taken from that context. An invariant that does not hold at the current state
        // is an error, not a zero delay.
        if (!evaluatesTrue(L.invariant, c)) throw ViolatedInvariantError(positionOf(L.invariant), {}, -1);
        if (L.hasSteppedInvariant() && !c.isEmpty()) [[unlikely]]
            c.capUpper(steppedInvariantBound(state, L));
        invMax = c.delayWindow().second;
        unbounded = c.isUnbounded() && !c.isEmpty();
        B = c.isEmpty() ? 0.0 : c.delayWindow().second;
        // delayBound is shared by the processes sampled in this round, so the tightest invariant
        // limits the delay of the whole system.
        delayBound = std::min(delayBound, B);
    } else {
        // A committed or urgent location lets no time pass. B stays 0, so the edges are examined
        // with an upper end of 0.
        delayBound = 0;
    }

    rec.fires = false;
    WindowList& W = windowScratch;
    W.clear();
    double E = inf;
    int32_t last = 0;
    for (const auto& edge : outgoingOf(*system, i, L)) {
        const Edge& e = *edge;
        // Controllable edges are left to the strategy, which enters the race through
        // strategyDecision in nextEventDelay.
        if (strategy && e.controllable) continue;
        // Branches with the same nonzero mark count as one choice, so the first stands for all.
        // The comparison looks at the preceding edge alone, which requires that branches of one
        // mark lie next to each other.
        if (e.branchMark != 0 && e.branchMark == last) continue;
        last = e.branchMark;
        if (!canInitiate(e)) continue;
        const auto [lo, hi] = edgeDelayWindow(e, c, B);
        if (lo > hi) continue;
        addWindow(W, {lo, hi});
        if (urgentSync(e, c)) {
            if (lo == 0) {
                rec.delay = 0;
                return true;
            }
            E = std::min(B, lo);
        }
    }
    // No window opens before the common bound, so this process cannot move first; it waits as long
    // as its invariant lets it. No random number is used up.
    if (W.empty() || !(W.front().start < maxDouble) || delayBound < W.front().start) {
        rec.delay = invMax;
        return zero;
    }
    double L0 = W.front().start;
    // Draws delays from L0 on; a draw that falls between windows moves L0 to
    // the next window and draws again.
    const auto drawUntilInside = [&](const auto& draw) {
        for (;;) {
            const double d = draw();
            if (d >= E) {
                rec.delay = E;
                return zero;
            }
            cutWindows(W, d, B);
            if (W.empty()) {
                rec.delay = B;
                return zero;
            }
            // After the cut, a window that starts exactly at d means that d was inside one. With
            // windows [1, 2] and [5, 6] a draw of 3 leaves 5 as the next start, so L0 becomes 5
            // and the draw is repeated from there.
            if (W.front().start == d) {
                rec.delay = d;
                return zero;
            }
            L0 = W.front().start;
        }
    };
    if (unbounded) {
        if (L0 >= E) {
            rec.delay = E;
            return true;
        }
        // Without an upper bound there is no interval for a uniform draw, so the location must
        // supply a rate.
        if (!L.exponentialRate) {
            const std::string name = system->getProcess(i)->getName();
            throw MissingInvariantAndRate(L.position, name + "." + L.getName());
        }
        // NaN marks the floating-point result as not set. If it is still NaN after the evaluation,
        // the expression gave an integer, and the returned value is the rate.
        c.result = std::numeric_limits<double>::quiet_NaN();
        const int32_t iv = L.exponentialRate->evaluate(c);
        const double r = std::isnan(c.result) ? static_cast<double>(iv) : c.result;
        if (r < 0) {
            char text[64];
            std::snprintf(text, sizeof text, "%f", r);
            throw NegativeExponentialRate(L.exponentialRate->getPosition(),
                                          std::string("Rate ") + text + " in " + system->getProcess(i)->getName() +
                                              "." + L.getName());
        }
        // A rate of 0 means that the process does not leave by chance; its delay is E, which is
        // infinite when no urgent edge has set it.
        if (r == 0) {
            rec.delay = E;
            return zero;
        }
        return drawUntilInside([&] { return L0 + random.exponential(r); });
    }
    // A single possible delay needs no draw, so the random sequence does not move on.
    if (L0 == B) {
        rec.delay = L0;
        return zero;
    }
    // The upper limit passed is the next double above B, so that B itself lies strictly below it.
    return drawUntilInside([&] { return random.uniformReal(L0, std::nextafter(B, maxDouble)); });
}

// Finds the smallest delay and collects the processes that tie for it, then lets the strategy's
// move compete. It returns the winner's index, or -1 when nothing fires, with delayBound lowered
// to where time has to stop. strategyChosen tells randomStep afterwards whether the winner moves
// by the strategy's edge.
int64_t TraceGenerator::nextEventDelay(const ConcreteState& state, bool zero)
{
    strategyChosen = false;
    double best = zero ? 0.0 : inf;
    candidates.clear();
    const bool committedState = state.hasCommitted();
    ConcreteEvalContext c(&mutableState(state));
    const size_t n = std::min(processRecords.size(), state.locations.size());
    for (size_t i = 0; i < n; ++i) {
        const Location* l = state.getLocation(i);
        if (l == nullptr) continue;
        ProcessRecord& r = processRecords[i];
        if (r.committed) {
            for (const auto& e : outgoingOf(*system, i, *l)) {
                if (strategy && e->controllable) continue;
                if (!e->channelIds.empty() && e->channelIds[e->channelIds.size() - 1].hi <= 0) continue;
                // One enabled edge is enough, and the break enters the process once, so the later
                // draw is uniform over processes and not over their edges.
                if (e->isIntegerGuardSatisfied(c) && e->isClockGuardSatisfied(c)) {
                    candidates.push_back(i);
                    r.delay = 0;
                    break;
                }
            }
        } else if (!committedState) {
            // A smaller delay empties the list even when its process does not fire, because time
            // cannot pass beyond that point. Delays 4 (fires) and 2 (does not fire) leave best = 2
            // and no candidate.
            if (r.delay < best) {
                best = r.delay;
                candidates.clear();
                if (r.fires) candidates.push_back(i);
            } else if (r.delay == best && r.fires) {
                candidates.push_back(i);
            }
        }
    }
    const size_t count = candidates.size();
    if (Edge* e = strategyDecision.edge) {
        double d = strategyDecision.delay;
        const bool sourceCommitted = e->source->committed;
        // The strategy drops out when a candidate comes strictly earlier, or when a committed
        // location is active and its edge does not start in one.
        if (!(count > 0 && best < d) && (!committedState || sourceCommitted)) {
            const auto pi = static_cast<size_t>(e->process->index);
            if (d < best || (count == 0 && d <= best)) {
                strategyChosen = true;
                if (zero || sourceCommitted) d = 0;
                processRecords[pi].delay = d;
                return static_cast<int64_t>(pi);
            }
            // In a tie with candidates the strategy counts as one more of them: with two, k is 0,
            // 1 or 2 and 2 selects the strategy, a chance of 1 in 3. Any other value falls through
            // to the draw among the candidates.
            const uint32_t k = random.uniformUInt(0, static_cast<uint32_t>(count));
            if (k == count) {
                strategyChosen = true;
                processRecords[pi].delay = strategyDecision.delay;
                return static_cast<int64_t>(pi);
            }
        }
    }
    if (count > 0) return static_cast<int64_t>(candidates[random.uniformUInt(0, static_cast<uint32_t>(count - 1))]);
    for (size_t i = 0; i < n; ++i) {
        if (state.getLocation(i) != nullptr) delayBound = std::min(delayBound, processRecords[i].delay);
    }
    // Nothing can fire and no time may pass, so the run cannot go on from this state.
    if (delayBound == 0) throw TimeLockError(*system, state, -1);
    return -1;
}

// Chooses the edge of the winner that nextEventDelay left in nextProcess. Edges are gathered into
// groups, one per choice; a group is drawn uniformly first and then a branch in it by weight, so a
// choice with many branches is not favoured.
Edge* TraceGenerator::randomStep(const ConcreteState& state)
{
    if (strategyChosen) return strategyDecision.edge;
    ConcreteEvalContext c(&mutableState(state));
    groupEdges.clear();
    groups.clear();
    const Location* L = nullptr;
    if (nextProcess >= 0 && static_cast<size_t>(nextProcess) < state.locations.size()) {
        L = state.getLocation(static_cast<size_t>(nextProcess));
    }
    if (L != nullptr) {
        int32_t last = 0;
        for (const auto& edge : outgoingOf(*system, static_cast<size_t>(nextProcess), *L)) {
            Edge* e = edge.get();
            if (strategy && e->controllable) continue;
            if (!e->isIntegerGuardSatisfied(c)) continue;
            if (e->syncValue(c) < 0) continue;
            // A group is a half-open index range into groupEdges, and its clock guard is tested on
            // the first branch. If that test fails, last already holds the mark, so the following
            // branches with this mark find no group of theirs and are dropped.
            if (e->branchMark == 0 || e->branchMark != last) {
                if (e->branchMark != 0) last = e->branchMark;
                if (!e->isClockGuardSatisfied(c)) continue;
                groups.push_back({groupEdges.size(), groupEdges.size() + 1});
                groupEdges.push_back(e);
            } else if (!groups.empty() && groupEdges[groups.back().second - 1]->branchMark == last) {
                groupEdges.push_back(e);
                groups.back().second += 1;
            }
        }
    }
    if (groups.empty()) {
        if (strategyDecision.edge != nullptr && strategyDecision.delay == 0) return strategyDecision.edge;
        throw TimeLockError(*system, state, static_cast<int>(nextProcess));
    }
    for (;;) {
        const uint32_t g = random.uniformUInt(0, static_cast<uint32_t>(groups.size() - 1));
        const auto [from, to] = groups[g];
        if (to - from == 1) return groupEdges[from];
        double sum = 0;
        for (size_t k = from; k < to; ++k) sum += branchWeight(*groupEdges[k], c);
        if (sum <= 0) throw NonPositiveSumOfWeights(L->position);
        // The limit lies just above the sum, so u can exceed the final running total. In that case
        // no branch is returned, the group is erased and another one is drawn.
        const double u = random.uniformReal0(std::nexttoward(sum, inf));
        double running = 0;
        for (size_t k = from; k < to; ++k) {
            const double w = branchWeight(*groupEdges[k], c);
            running += w;
            // Branches of zero weight cannot be picked. With weights 1, 0 and 3, u = 1 picks the
            // first and u = 2.5 the third.
            if (w > 0 && running >= u) return groupEdges[k];
        }
        groups.erase(groups.begin() + g);
        if (groups.empty()) throw TimeLockError(*system, state, static_cast<int>(nextProcess));
    }
}

// Asks the strategy for a move within bound. When the chosen edge carries a branch mark, the
// strategy has settled the choice but not the branch, which is drawn here by weight among the
// controllable edges with that mark. Without a strategy the result is an empty decision.
StrategyDecision TraceGenerator::strategyStep(const ConcreteState& state, double bound)
{
    if (!strategy) return {};
    const StrategyMove move = strategy->chooseMove(state, bound);
    if (move.edge == nullptr) {
        // No move now; a finite positive delay is when to decide again.
        if (move.delay > 0 && std::isfinite(move.delay)) return {move.delay, nullptr};
        return {};
    }
    StrategyDecision result{move.delay, move.edge};
    const int32_t branch = move.edge->branchMark;
    if (branch == 0) return result;
    const auto pi = static_cast<size_t>(move.edge->process->index);
    const Location* L = pi < state.locations.size() ? state.getLocation(pi) : nullptr;
    if (L == nullptr) return result;
    ConcreteEvalContext c(&mutableState(state));
    groupEdges.clear();
    double sum = 0;
    for (const auto& e : outgoingOf(*system, pi, *L)) {
        if (!e->controllable || e->branchMark != branch) continue;
        const double w = branchWeight(*e, c);
        // Branches without positive weight stay out of groupEdges, so the selection loop below
        // needs no weight test.
        if (w <= 0) continue;
        groupEdges.push_back(e.get());
        sum += w;
    }
    if (sum <= 0) throw NonPositiveSumOfWeights(L->position);
    const double u = random.uniformReal0(sum);
    double running = 0;
    for (Edge* e : groupEdges) {
        running += branchWeight(*e, c);
        if (running >= u) {
            result.edge = e;
            break;
        }
    }
    return result;
}

void TraceGenerator::decideAfterWait(const ConcreteState& state, double wait)
{
    // advance has counted the decision's delay down already.
    if (!std::isfinite(wait) || strategyDecision.edge != nullptr || strategyDecision.delay > 0) return;
    // A move that is possible at once is preferred; a later one is asked for when there is none.
    strategyDecision = strategyStep(state, 0);
    if (strategyDecision.edge == nullptr) strategyDecision = strategyStep(state, inf);
}

// Builds the full edge list of a transition: the initiating edge, then for a send one receiving
// edge per process that has one enabled, in process order, then null. A send without receivers
// goes alone. The returned reference is to a member that the next call overwrites.
const std::vector<Edge*>& TraceGenerator::completeTransitions(const ConcreteState& state, Edge* edge)
{
    ConcreteEvalContext c(&mutableState(state));
    const int32_t s = edge->syncValue(c);
    transitionEdges.clear();
    transitionEdges.push_back(edge);
    if (s != 0) channelOf(*system, *edge, s);  // refuses a channel the system does not have
    if (s > 0) {
        const size_t n = state.locations.size();
        for (size_t i = 0; i < n; ++i) {
            if (static_cast<int32_t>(i) == edge->process->index) continue;
            const Location* l = state.getLocation(i);
            // The location's channel set rules out most processes cheaply, before any guard is
            // evaluated; for s = 3 it must contain -3.
            if (l == nullptr || !l->syncChannels.contains(-s)) continue;
            Edge* received = nullptr;
            for (const auto& f : outgoingOf(*system, i, *l)) {
                if (!receives(*f, s, c)) continue;
                // Two enabled receiving edges are accepted if they are branches of the same
                // choice; otherwise the receiver's reaction would be ambiguous, which is an error.
                if (received != nullptr && !sameChoice(*received, *f)) {
                    throw NonDeterministicInputs(f->sync.empty() ? positionOf(f->syncExpression) : f->sync.getPosition(),
                                                 syncLabel(*f));
                }
                if (received == nullptr) received = f.get();
            }
            // A receiver into a branchpoint is one input: one branch by the weights.
            if (received != nullptr) transitionEdges.push_back(&drawBranch(*system, i, *l, *received, c, random));
        }
    }
    // Transition::intern receives a bare pointer to this list without a length, so the null entry
    // has to mark the end.
    transitionEdges.push_back(nullptr);
    return transitionEdges;
}

void TraceGenerator::restrictToStrategy(const ConcreteState& state, std::vector<TransitionWindows>& transitions,
                                        double horizon)
{
    // Cuts each transition's windows to the times the strategy allows and removes transitions left
    // with none. The last window's finish limits the walk through time, which relies on the
    // windows being in ascending order.
    if (!strategy) return;
    for (TransitionWindows& t : transitions) {
        const double finish = t.windows.empty() ? 0.0 : t.windows.back().finish;
        const WindowList allowed = strategyWindows(state, t.transition, std::min(horizon, finish));
        intersectInPlace(t.windows, allowed, windowScratch);
    }
    transitions.erase(std::remove_if(transitions.begin(), transitions.end(),
                                     [](const TransitionWindows& t) { return t.windows.empty(); }),
                      transitions.end());
}

// Walks forward in time from state, asks the strategy at each stop and shifts its answers, which
// are relative to the stop, by the time t passed so far. The strategy is reset first, so any
// progress it kept is given up.
WindowList TraceGenerator::strategyWindows(const ConcreteState& state, Transition transition, double bound)
{
    WindowList result;
    if (bound < 0) return result;
    strategy->reset();
    double t = 0;
    // A strategy that answers for ever with an unbounded bound would never end the walk.
    for (int round = 0; round < 1000000 && std::isfinite(t); ++round) {
        if (progress != nullptr) progress->tick();
        // Each round starts again from the given state and moves it by the whole t, so rounding
        // errors do not pile up from stop to stop.
        ConcreteState s(state);
        if (t != 0) {
            if (locationsNeedIntegration(s)) {
                computeRates(s, rates);
                integrate(s, t);
            } else {
                advanceLinear(s, t);
            }
        }
        const StrategyDelayWindow w = strategy->delayWindow(s, transition);
        if (!w.ok) return result;
        if (t + w.lo <= t + w.hi) addWindow(result, {t + w.lo, t + w.hi});
        // An answer that holds for ever (a learned strategy's span is the
        // largest double): walking on to it would add a window out there.
        if (!(w.span < maxDouble)) return result;
        // The small extra moves past the end of the span, and it lets the walk go on when the span
        // is 0. From t = 1 with span 3 the next stop is 4.000002, or 4 when endsAtSpan is set.
        t = (w.endsAtSpan && w.span > 0 ? w.span : w.span + 2e-6) + t;
        if (bound < t) return result;
    }
    return result;
}

// ------------------------------------------------------------ runs

void TraceGenerator::prepareRun(const ConcreteState& origin)
{
    // Sampled delays and Zeno counters of an earlier run must not reach into this one, so they are
    // cleared first.
    processRecords.clear();
    rates.clear();
    candidates.clear();
    strategyChosen = false;
    nextProcess = 0;
    delayBound = 0;
    zenoTime = 0;
    zenoCount = 0;
    stopped = false;
    integrating = false;
    guardsWaiting = false;
    if (currentState && currentState->getSize() == origin.getSize()) {
        *currentState = origin;
    } else {
        currentState = std::make_unique<ConcreteState>(origin);
    }
    currentState->resizeToSystem();
    currentState->clearDynamicLocations();
    if (strategy) strategy->reset();
    ConcreteEvalContext c(currentState.get());
    const_cast<System*>(system)->runOnBegin(c);
    // The rates come last because runOnBegin may have changed the variables they depend on.
    computeRates(*currentState, rates);
}

// Performs one random step on currentState, which prepareRun must have set up: rounds of reset and
// advance until a transition fires or the run ends. It returns the transition, empty if none was
// taken, and the time passed.
std::pair<Transition, double> TraceGenerator::step(double horizon)
{
    ConcreteState& state = *currentState;
    double total = 0, compensation = 0;
    // Compensated summation keeps small delays from vanishing in a large total: at 1e16 a first d
    // = 1 is rounded away but kept as compensation -1, and a second d = 1 then adds 2.
    auto addTotal = [&](double d) {
        const double y = d - compensation;
        const double t = total + y;
        compensation = (t - total) - y;
        total = t;
    };
    bool overHorizon = false, moved = false;
    Transition result;
    bool ended = false;

    if (!strategy) {
        // Without a strategy this yields an empty decision and so clears one left from before.
        strategyDecision = strategyStep(state, inf);
    } else {
        const double d0 = strategy->chooseDelay(state);
        if (d0 != 0) {
            if (stopped) ended = true;
            if (!ended) {
                advance(state, d0);
                total = d0;
                overHorizon = horizon < total;
                if (stopped || !std::isfinite(d0)) ended = true;
                moved = true;
            }
        }
        if (!ended) {
            strategyDecision = strategyStep(state, 0);
            if (strategyDecision.edge == nullptr) strategyDecision = strategyStep(state, inf);
        }
    }

    // With an unbounded horizon only a transition, a Zeno or a time-lock error
    // ends the loop; partial steps are counted so that it cannot run for ever.
    uint64_t partialSteps = 0;
    while (!ended) {
        if (progress != nullptr) progress->tick();
        const auto [partial, d] = reset(state);
        if (d < 0 || stopped) break;
        // The wait is read before advance, which counts the decision's delay down.
        const double wait = strategyWait();
        if (d != 0) {
            advance(state, d);
            moved = true;
        }
        zenoTime += d;
        // Rounds are counted while their summed delays stay within the discretization; once time
        // gets beyond it, counting starts anew. The counters carry over between calls of step.
        if (zenoTime > discretization()) {
            zenoTime = 0;
            zenoCount = 0;
        } else {
            ++zenoCount;
        }
        addTotal(d);
        // The flag still comes from the previous round. The round that first crosses the horizon
        // may therefore fire its transition, while a following one advances and ends without any.
        if (overHorizon) break;
        overHorizon = horizon < total;
        if (stopped || std::fabs(d) > maxDouble) break;
        // The bound shrinks with the time passed: 5 less a delay of 5 leaves 0, which below means
        // that no more waiting is possible.
        if (std::isfinite(delayBound)) delayBound -= d;
        decideAfterWait(state, wait);
        // A strategy that waited up to an invariant bound must move now.
        if (strategy && partial && d != 0 && delayBound == 0 && strategyDecision.edge == nullptr)
            strategyDecision = strategyStep(state, inf);
        if ((partial || std::isnan(d)) && d != 0) {
            if (zenoCount > 99999) throw ZenoError(state, 100000, zenoTime);
            if (++partialSteps > maxPartialSteps) {
                throw std::logic_error("No transition found within " + std::to_string(maxPartialSteps) +
                                       " integration steps; use a finite horizon");
            }
            continue;
        }
        if (zenoCount > 99999) throw ZenoError(state, 100000, zenoTime);
        // Time has reached the bound, so the strategy is asked again and the race repeated, since
        // its new move may now compete with the processes.
        if (strategy && delayBound == 0 && moved) {
            strategyDecision = strategyStep(state, inf);
            nextProcess = nextEventDelay(state, false);
        }
        Edge* edge = randomStep(state);
        if (edge == nullptr) {
            if (d == inf) break;
            throw TimeLockError(*system, state, -1);
        }
        const std::vector<Edge*>& edges = completeTransitions(state, edge);
        ConcreteEvalContext c(&state);
        fire(state, c, edges);
        if (!stopped) result = Transition::intern(edges.data());
        break;
    }
    // This runs on every exit that does not throw, also when no transition was taken.
    ConcreteEvalContext c(&state);
    const_cast<System*>(system)->runOnEnd(c);
    return {result, total};
}
