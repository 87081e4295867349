#include "concrete/trace_generator.h"

#include "concrete/concrete_errors.h"
#include "driver/verification_options.h"
#include "pipeline/strategy_interface.h"
#include "runtime/channels.h"
#include "runtime/concrete_state.h"
#include "runtime/edge.h"
#include "runtime/expression.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "runtime/variable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double maxDouble = std::numeric_limits<double>::max();
constexpr std::pair<double, double> emptyWindow{1.0, 0.0};
// Retries of one integration step before the current try is taken as it is.
constexpr int maxStepRetries = 1000;

const std::vector<std::shared_ptr<Edge>>& outgoingOf(const System& system, size_t process, const Location& l)
{
    static const std::vector<std::shared_ptr<Edge>> none;
    const Process* p = system.getProcess(process);
    const auto k = static_cast<size_t>(l.localIndex);
    if (p == nullptr || k >= p->outgoing.size()) return none;
    return p->outgoing[k];
}

bool evaluatesTrue(const std::shared_ptr<Expression>& e, EvaluationContext& c) { return !e || e->evaluate(c) != 0; }

bool intersects(const IntervalSet& a, const IntervalSet& b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].hi < b[j].lo)
            ++i;
        else if (b[j].hi < a[i].lo)
            ++j;
        else
            return true;
    }
    return false;
}

/// An edge can initiate unless all its channel numbers are negative.
bool canInitiate(const Edge& e) { return e.channelIds.empty() || e.channelIds[e.channelIds.size() - 1].hi >= 0; }

ZOLT::position_t positionOf(const std::shared_ptr<Expression>& e)
{
    return e ? e->getPosition() : ZOLT::position_t::unknown();
}

/// Weight of an edge of a probabilistic branch; <= 0 counts as 0.
double weightOf(const Edge& e, EvaluationContext& c)
{
    if (!e.probabilityExpression) return 1.0;
    c.result = std::numeric_limits<double>::quiet_NaN();
    const int32_t v = e.probabilityExpression->evaluate(c);
    const double w = std::isnan(c.result) ? static_cast<double>(v) : c.result;
    return w > 0 ? w : 0.0;
}

ConcreteState& mutableState(const ConcreteState& s) { return const_cast<ConcreteState&>(s); }

const std::string& integrationHint()
{
    static const std::string hint = "Try decreasing the discretization step in Options->Statistical Parameters:\n";
    return hint;
}

}  // namespace

// ------------------------------------------------------------ helpers

int32_t syncValue(const Edge& edge, EvaluationContext& context)
{
    return edge.syncExpression ? edge.syncExpression->evaluate(context) : 0;
}

const ChannelRecord& channelOf(const ChannelLibrary& system, const Edge& edge, int32_t sync)
{
    const int64_t c = sync < 0 ? -static_cast<int64_t>(sync) : sync;
    if (c < 1 || c > static_cast<int64_t>(system.channelCount())) {
        throw CannotEvaluateExpression(concrete_messages::channelOutOfRange, positionOf(edge.syncExpression),
                                       syncLabel(edge), -1);
    }
    return system.channel(static_cast<int32_t>(c));
}

std::string syncLabel(const Edge& edge)
{
    const ZOLT::expression_t& s = edge.sync;
    if (s.empty() || (s.getKind() == ZOLT::Constants::CONSTANT && s.getValue() == 0)) return "tau";
    return s.str();
}

void RateResetContext::setClock(uint32_t i, int32_t value, const ZOLT::position_t* pos)
{
    DelayEvalContext::setClock(i, value, pos);
    if (i < rateRef.size()) rateRef[i] = 0.0;
}

void RateResetContext::copyClock(uint32_t i, uint32_t j)
{
    DelayEvalContext::copyClock(i, j);
    if (i < rateRef.size()) rateRef[i] = 0.0;
}

void RateResetContext::setClockDouble(uint32_t i, const ZOLT::position_t* pos, double value)
{
    DelayEvalContext::setClockDouble(i, pos, value);
    if (i < rateRef.size()) rateRef[i] = 0.0;
}

// ------------------------------------------------------------ construction

TraceGenerator::TraceGenerator(const System& system, const VerificationOptions& options)
    : system(&system), options(&options), stepTaken(options.discretization), stepSize(options.discretization)
{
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
    const int32_t s = syncValue(edge, context);
    return s != 0 && channelOf(*system, edge, s).urgent;
}

// ------------------------------------------------------------ rates and time

void TraceGenerator::computeRates(const ConcreteState& state, std::vector<double>& out) const
{
    const size_t size = state.getSize();
    out.assign(size, 1.0);
    ConcreteEvalContext c(&mutableState(state));
    for (size_t i = 0; i < state.locations.size(); ++i) {
        const Location* l = state.getLocation(i);
        if (l == nullptr) continue;
        for (const ClockRate& pair : l->rates) {
            const int32_t k = pair.clock->evaluate(c);
            c.result = std::numeric_limits<double>::quiet_NaN();
            const int32_t v = pair.rate->evaluate(c);
            const double r = std::isnan(c.result) ? static_cast<double>(v) : c.result;
            if (k < 0 || static_cast<size_t>(k) >= size) {
                throw CannotEvaluateExpression("Rate of a clock outside the state", pair.clock->getPosition(), {},
                                               -1);
            }
            out[static_cast<size_t>(k)] = r;
        }
    }
}

void TraceGenerator::advance(ConcreteState& state, double d)
{
    double* v = *state.valuation();
    const size_t size = std::min(state.getSize(), rates.size());
    for (size_t i = 1; i < size; ++i) {
        v[i] = std::fma(d, rates[i], v[i]);
        if (d > 2e-9) {
            const double r = std::nearbyint(v[i]);
            if (std::fabs(v[i] - r) <= 2e-9) v[i] = r;
        }
    }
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
    computeRates(state, linearRates);
    double* v = *state.valuation();
    for (size_t i = 1; i < state.getSize(); ++i) {
        const double moved = d * linearRates[i];
        v[i] = moved + v[i];
        const double r = std::nearbyint(v[i]);
        if (std::fabs(v[i] - r) < 1e-10) v[i] = r;
    }
}

void TraceGenerator::delay(ConcreteState& state, double d)
{
    if (d == 0) return;
    if (locationsNeedIntegration(state)) {
        computeRates(state, rates);
        integrate(state, d);
    } else {
        advanceLinear(state, d);
    }
}

void TraceGenerator::replayStep(ConcreteState& state, Transition transition, double d)
{
    stepTaken = stepSize = discretization();
    delay(state, d);
    fireChecked(state, transition);
}

double TraceGenerator::integrationStep(ConcreteState& state, double d)
{
    computeRates(state, rates);
    if (stages.empty()) stages.emplace_back();
    stages[0] = rates;
    const StepProposal p = rkfStep(state, stepSize, stepSize);
    stepTaken = p.taken;
    stepSize = p.next;
    const double x = d < p.taken ? d : p.taken;
    advance(state, x);
    return x;
}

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
        if (l->committed || l->urgent) return 0.0;
        DelayEvalContext c(&mutableState(state), rates);
        if (!evaluatesTrue(l->invariant, c)) throw ViolatedInvariantError(positionOf(l->invariant), {}, -1);
        if (!integrating) result = c.isEmpty() ? 0.0 : std::min(result, c.maxDelay());
    }
    return result;
}

// ------------------------------------------------------------ transitions

void TraceGenerator::fire(ConcreteState& state, EvaluationContext& update, const std::vector<Edge*>& edges)
{
    const size_t n = system->processCount();
    if (processRecords.size() < n) processRecords.resize(n);
    bool shared = false;
    for (Edge* e : edges) {
        if (e == nullptr) break;
        const auto i = static_cast<size_t>(e->process->index);
        processRecords[i].valid = false;
        state.setLocation(i, e->target);
        processRecords[i].committed = e->target->committed;
        shared |= e->writesShared;
    }
    const_cast<System*>(system)->applyUpdates(update, Transition::view(edges.data()));
    ConcreteEvalContext c(&state);
    for (size_t i = 0; i < n && i < state.locations.size(); ++i) {
        ProcessRecord& r = processRecords[i];
        const Location* l = state.getLocation(i);
        if (l == nullptr) {
            if (shared) r.valid = false;
            continue;
        }
        if (l->local && r.valid) continue;
        if (!evaluatesTrue(l->invariant, c)) throw ViolatedInvariantError(positionOf(l->invariant), {}, -1);
        if (shared && !l->local) r.valid = false;
    }
}

void TraceGenerator::checkTransition(const ConcreteState& state, Transition transition)
{
    if (!transition || transition[0] == nullptr) return;
    ConcreteEvalContext c(&mutableState(state));
    for (Edge* const* p = transition.begin(); *p != nullptr; ++p) {
        const Edge& e = **p;
        const auto i = static_cast<size_t>(e.process->index);
        const Location* current = i < state.locations.size() ? state.getLocation(i) : nullptr;
        if (current == nullptr) {
            throw std::logic_error("Tried to move process " + e.process->getName() + ", but process " +
                                   e.process->getName() + " is not active");
        }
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
    checkTransition(state, transition);
    for (Edge* const* p = transition.begin(); *p != nullptr; ++p) {
        state.setLocation(static_cast<size_t>((*p)->process->index), (*p)->target);
    }
    ConcreteEvalContext c(&state);
    const_cast<System*>(system)->applyUpdates(c, transition);
    uint32_t failed = 0;
    if (!system->checkInvariants(c, &failed)) {
        const Location* l = state.getLocation(failed);
        throw CannotEvaluateExpression(concrete_messages::invariantNotSatisfied,
                                       l ? positionOf(l->invariant) : ZOLT::position_t::unknown(), {}, -1);
    }
}

// ------------------------------------------------------------ windows

std::pair<double, double> TraceGenerator::edgeDelayWindow(const Edge& e, DelayEvalContext& c, double bound,
                                                          bool urgentNow)
{
    c.resetWindow();
    if (!e.isIntegerGuardSatisfied(c)) return emptyWindow;
    const auto pi = static_cast<size_t>(e.process->index);
    if (processRecords.size() <= pi) processRecords.resize(system->processCount() > pi ? system->processCount() : pi + 1);
    ProcessRecord& r = processRecords[pi];
    if ((!e.clockGuard || e.clockGuard->isSolvable()) && !intersects(e.clockGuardReads, integratedVariables)) {
        const bool held = evaluatesTrue(e.clockGuard, c);
        const double lo = c.minDelay();
        if (held && lo <= 0) {
            r.fires = true;
            if (urgentNow && urgentSync(e, c)) {
                r.delay = 0;
                return {0.0, 0.0};
            }
            return c.delayWindow();
        }
        if (lo > 0 && !c.isEmpty()) {
            r.fires = true;
            return c.delayWindow();
        }
        return emptyWindow;
    }
    integrating = true;
    if (!evaluatesTrue(e.clockGuard, c)) return emptyWindow;
    r.fires = true;
    if (bound > 0 && !urgentSync(e, c)) {
        r.delay = bound;
        throw CannotEvaluateExpression(concrete_messages::generalHybridGuard, positionOf(e.clockGuard), {}, -1);
    }
    if (c.minDelay() == 0) {
        r.delay = 0;
        return {0.0, 0.0};
    }
    return c.delayWindow();
}

std::vector<EdgeWindows> TraceGenerator::edgeWindows(const ConcreteState& state, double horizon)
{
    stepTaken = stepSize = discretization();
    ConcreteState s(state);
    prepareStages(s);
    integrating = needsIntegration(s);
    const double inv = maxDelay(s);
    if (processRecords.size() < system->processCount()) processRecords.resize(system->processCount());

    std::vector<EdgeWindows> result;
    // Every occupied slot: live instances of dynamic templates move too.
    const size_t slots = std::min(system->processCount(), s.locations.size());
    IntervalSet senders;
    for (size_t i = 0; i < slots; ++i) {
        const Location* l = s.getLocation(i);
        if (l == nullptr) continue;
        for (const auto& e : outgoingOf(*system, i, *l)) result.push_back({e.get(), {}, l->committed});
        for (const Interval& r : l->syncChannels) {
            if (r.hi >= 0) senders.insert(Interval{std::max(r.lo, 0), r.hi});
        }
    }

    const double t0 = s.getValuation()[1];
    double H = integrating ? std::min(horizon, inv) : inv;
    for (;;) {
        const double t = s.getValuation()[1];
        prepareStages(s);
        const StepProposal p = rkfStep(s, stepSize, stepSize);
        stepTaken = p.taken;
        stepSize = p.next;
        double D = integrating ? std::min(p.taken + 1e-9, H) : H;
        for (size_t i = 0; i < slots; ++i) {
            const Location* l = s.getLocation(i);
            if (l == nullptr) continue;
            DelayEvalContext c(&s, rates);
            if (!evaluatesTrue(l->invariant, c)) return {};
            D = std::min(D, c.maxDelay());
        }
        for (EdgeWindows& entry : result) {
            const Edge& e = *entry.edge;
            const bool receiver = !e.channelIds.empty() && e.channelIds[0].lo < 0;
            if (receiver && !senders.contains(-e.channelIds[0].lo)) continue;
            DelayEvalContext c(&s, rates);
            const auto [lo, hi] = edgeDelayWindow(e, c, D, false);
            if (lo > hi) continue;
            ConcreteState s2(s);
            std::vector<double> r2 = rates;
            RateResetContext rc(&s2, r2);
            if (e.updateExpression) e.updateExpression->evaluate(rc);
            // An instance that exits on the edge never enters the target.
            const auto owner = static_cast<size_t>(e.process->index);
            const bool exited = owner < s2.locations.size() && s2.getLocation(owner) == nullptr;
            const bool ok = exited || evaluatesTrue(e.target->invariant, rc);
            if (!ok && rc.minDelay() == 0) continue;
            const auto [a, b] = rc.delayWindow();
            const TimeWindow w{std::max(a, lo) + (t - t0), std::min({D, b, hi}) + (t - t0)};
            if (w.start <= w.finish) addWindow(entry.windows, w);
        }
        if (!integrating) break;
        try {
            advance(s, stepTaken);
        } catch (const ViolatedInvariantError&) {
            break;
        }
        H -= stepTaken;
        checkIntegration(s);
        if (H <= 0) break;
    }
    result.erase(std::remove_if(result.begin(), result.end(), [](const EdgeWindows& e) { return e.windows.empty(); }),
                 result.end());
    return result;
}

// ------------------------------------------------------------ the stochastic step

std::pair<bool, double> TraceGenerator::reset(const ConcreteState& state)
{
    const size_t n = system->processCount();
    if (candidates.capacity() < n) candidates.reserve(n);
    processRecords.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const Location* l = i < state.locations.size() ? state.getLocation(i) : nullptr;
        processRecords[i].committed = l != nullptr && l->committed;
    }
    integrating = false;
    rates.resize(state.getSize(), 1.0);
    bool zero = false;
    delayBound = inf;
    if (strategy && strategyDecision.edge != nullptr && strategyDecision.delay == 0) {
        zero = true;
        delayBound = 0;
    }
    if (!state.hasCommitted()) {
        if (integrating || hasRates || !system->dynamicProcesses.empty()) {
            computeRates(state, rates);
            if (locationsNeedIntegration(state)) integrating = true;
            if (integrating && !zero) {
                if (stages.empty()) stages.emplace_back();
                stages[0] = rates;
                const StepProposal p = rkfStep(mutableState(state), stepSize, stepSize);
                stepTaken = p.taken;
                stepSize = p.next;
            }
        }
        const size_t statics = system->processes.size();
        for (size_t i = 0; i < n; ++i) {
            ProcessRecord& r = processRecords[i];
            if (integrating) r.valid = false;
            if (r.valid) {
                zero = r.delay == 0;
            } else if (i < state.locations.size() && state.getLocation(i) != nullptr) {
                zero |= sampleProcessDelay(state, i, zero);
                if (i < statics) r.valid = true;
            }
        }
    }
    nextProcess = nextEventDelay(state, zero);
    if (nextProcess < 0) return {true, integrating ? std::min(delayBound, stepTaken) : delayBound};
    const double d = processRecords[static_cast<size_t>(nextProcess)].delay;
    if (integrating && stepTaken < d) return {true, stepTaken};
    return {false, d};
}

bool TraceGenerator::sampleProcessDelay(const ConcreteState& state, size_t i, bool zero)
{
    const Location& L = *state.getLocation(i);
    ProcessRecord& rec = processRecords[i];
    DelayEvalContext c(&mutableState(state), rates);
    double invMax = 0, B = 0;
    bool unbounded = false;
    if (!L.committed && !L.urgent) {
        if (!evaluatesTrue(L.invariant, c)) throw ViolatedInvariantError(positionOf(L.invariant), {}, -1);
        invMax = c.delayWindow().second;
        unbounded = c.isUnbounded() && !c.isEmpty();
        B = c.isEmpty() ? 0.0 : c.delayWindow().second;
        delayBound = std::min(delayBound, B);
    } else {
        delayBound = 0;
    }

    rec.fires = false;
    WindowList& W = windowScratch;
    W.clear();
    double E = inf;
    int32_t last = 0;
    for (const auto& edge : outgoingOf(*system, i, L)) {
        const Edge& e = *edge;
        if (strategy && e.controllable) continue;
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
        if (!L.exponentialRate) {
            const std::string name = system->getProcess(i)->getName();
            throw MissingInvariantAndRate(L.position, name + "." + L.getName());
        }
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
        if (r == 0) {
            rec.delay = E;
            return zero;
        }
        return drawUntilInside([&] { return L0 + random.exponential(r); });
    }
    if (L0 == B) {
        rec.delay = L0;
        return zero;
    }
    return drawUntilInside([&] { return random.uniformReal(L0, std::nextafter(B, maxDouble)); });
}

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
                if (e->isIntegerGuardSatisfied(c) && e->isClockGuardSatisfied(c)) {
                    candidates.push_back(i);
                    r.delay = 0;
                    break;
                }
            }
        } else if (!committedState) {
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
        if (!(count > 0 && best < d) && (!committedState || sourceCommitted)) {
            const auto pi = static_cast<size_t>(e->process->index);
            if (d < best || (count == 0 && d <= best)) {
                strategyChosen = true;
                if (zero || sourceCommitted) d = 0;
                processRecords[pi].delay = d;
                return static_cast<int64_t>(pi);
            }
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
    if (delayBound == 0) throw TimeLockError(*system, state, -1);
    return -1;
}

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
            if (syncValue(*e, c) < 0) continue;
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
        for (size_t k = from; k < to; ++k) sum += weightOf(*groupEdges[k], c);
        if (sum <= 0) throw NonPositiveSumOfWeights(L->position);
        const double u = random.uniformReal0(std::nexttoward(sum, inf));
        double running = 0;
        for (size_t k = from; k < to; ++k) {
            const double w = weightOf(*groupEdges[k], c);
            running += w;
            if (w > 0 && running >= u) return groupEdges[k];
        }
        groups.erase(groups.begin() + g);
        if (groups.empty()) throw TimeLockError(*system, state, static_cast<int>(nextProcess));
    }
}

StrategyDecision TraceGenerator::strategyStep(const ConcreteState& state, double bound)
{
    if (!strategy) return {};
    const StrategyMove move = strategy->chooseMove(state, bound);
    if (move.edge == nullptr) return {};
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
        const double w = weightOf(*e, c);
        if (w <= 0) continue;
        groupEdges.push_back(e.get());
        sum += w;
    }
    if (sum <= 0) throw NonPositiveSumOfWeights(L->position);
    const double u = random.uniformReal0(sum);
    double running = 0;
    for (Edge* e : groupEdges) {
        running += weightOf(*e, c);
        if (running >= u) {
            result.edge = e;
            break;
        }
    }
    return result;
}

const std::vector<Edge*>& TraceGenerator::completeTransitions(const ConcreteState& state, Edge* edge)
{
    ConcreteEvalContext c(&mutableState(state));
    const int32_t s = syncValue(*edge, c);
    transitionEdges.clear();
    transitionEdges.push_back(edge);
    if (s != 0) channelOf(*system, *edge, s);  // refuses a channel the system does not have
    if (s > 0) {
        const size_t n = state.locations.size();
        for (size_t i = 0; i < n; ++i) {
            if (static_cast<int32_t>(i) == edge->process->index) continue;
            const Location* l = state.getLocation(i);
            if (l == nullptr || !l->syncChannels.contains(-s)) continue;
            for (const auto& f : outgoingOf(*system, i, *l)) {
                if (syncValue(*f, c) != -s) continue;
                if (!f->isIntegerGuardSatisfied(c) || !f->isClockGuardSatisfied(c)) continue;
                if (transitionEdges.back()->process == f->process) {
                    throw NonDeterministicInputs(f->sync.empty() ? positionOf(f->syncExpression) : f->sync.getPosition(),
                                                 syncLabel(*f));
                }
                transitionEdges.push_back(f.get());
            }
        }
    }
    transitionEdges.push_back(nullptr);
    return transitionEdges;
}

void TraceGenerator::restrictToStrategy(const ConcreteState& state, std::vector<TransitionWindows>& transitions,
                                        double horizon)
{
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

WindowList TraceGenerator::strategyWindows(const ConcreteState& state, Transition transition, double bound)
{
    WindowList result;
    if (bound < 0) return result;
    double t = 0;
    // A strategy that answers for ever with an unbounded bound would never end the walk.
    for (int round = 0; round < 1000000 && std::isfinite(t); ++round) {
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
        t = (w.span + 2e-6) + t;
        if (bound < t) return result;
    }
    return result;
}

// ------------------------------------------------------------ runs

void TraceGenerator::prepareRun(const ConcreteState& origin)
{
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
    computeRates(*currentState, rates);
}

std::pair<Transition, double> TraceGenerator::step(double horizon)
{
    ConcreteState& state = *currentState;
    double total = 0, compensation = 0;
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
        const auto [partial, d] = reset(state);
        if (d < 0 || stopped) break;
        if (d != 0) {
            advance(state, d);
            moved = true;
        }
        zenoTime += d;
        if (zenoTime > discretization()) {
            zenoTime = 0;
            zenoCount = 0;
        } else {
            ++zenoCount;
        }
        addTotal(d);
        if (overHorizon) break;
        overHorizon = horizon < total;
        if (stopped || std::fabs(d) > maxDouble) break;
        if (std::isfinite(delayBound)) delayBound -= d;
        if ((partial || std::isnan(d)) && d != 0) {
            if (zenoCount > 99999) throw ZenoError(state, 100000, zenoTime);
            if (++partialSteps > maxPartialSteps) {
                throw std::logic_error("No transition found within " + std::to_string(maxPartialSteps) +
                                       " integration steps; use a finite horizon");
            }
            continue;
        }
        if (zenoCount > 99999) throw ZenoError(state, 100000, zenoTime);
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
    ConcreteEvalContext c(&state);
    const_cast<System*>(system)->runOnEnd(c);
    return {result, total};
}

// ------------------------------------------------------------ integration

void TraceGenerator::prepareStages(ConcreteState& state)
{
    computeRates(state, rates);
    if (stages.empty()) stages.emplace_back();
    stages[0] = rates;
}

void TraceGenerator::evaluateRates(ConcreteState& state, std::vector<double>& out) { computeRates(state, out); }

StepProposal TraceGenerator::rkfStep(ConcreteState& state, double h0, double h)
{
    for (int retry = 0;; ++retry) {
        const StepProposal p = rkfTry(state, h0, h);
        if (p.taken >= 0 || retry >= maxStepRetries) {
            if (p.taken >= 0) return p;
            // Too many retries: take this try as it is.
            rates = stages[7];
            return {h, h};
        }
        // A retry: this try's slope becomes the fallback.
        stages[9] = stages[7];
        h0 = h;
        h = p.next;
    }
}

/// One try of step h. A negative `taken` asks for a retry with `next`.
StepProposal TraceGenerator::rkfTry(ConcreteState& state, double h0, double h)
{
    const size_t size = state.getSize();
    if (stages.size() != 10) stages.resize(10);
    if (stages[0].size() != size) stages[0].resize(size, 1.0);
    double* v = *state.valuation();
    y0.assign(v, v + size);
    const auto& K = stages[0];
    auto& S = stages;

    evaluateRates(state, S[1]);
    auto point = [&](double hc, std::initializer_list<std::pair<double, const std::vector<double>*>> terms) {
        for (size_t i = 1; i < size; ++i) {
            double x = y0[i];
            for (const auto& [coefficient, stage] : terms) x += (hc * coefficient) * (*stage)[i];
            v[i] = x;
        }
    };
    auto restore = [&] { std::copy(y0.begin(), y0.end(), v); };

    point(h * (1.0 / 4.0), {{1.0 / 4.0, &K}});
    evaluateRates(state, S[2]);
    restore();
    point(h * (3.0 / 8.0), {{3.0 / 32.0, &K}, {9.0 / 32.0, &S[1]}});
    evaluateRates(state, S[3]);
    restore();
    point(h * (12.0 / 13.0), {{1932.0 / 2197.0, &K}, {-7200.0 / 2197.0, &S[1]}, {7296.0 / 2197.0, &S[2]}});
    evaluateRates(state, S[4]);
    restore();
    point(h, {{439.0 / 216.0, &K}, {-8.0, &S[1]}, {3680.0 / 513.0, &S[2]}, {-845.0 / 4104.0, &S[3]}});
    evaluateRates(state, S[5]);
    restore();
    point(h, {{16.0 / 135.0, &K},
              {6656.0 / 12825.0, &S[2]},
              {28561.0 / 56430.0, &S[3]},
              {-9.0 / 50.0, &S[4]},
              {2.0 / 55.0, &S[5]}});
    y5.assign(v, v + size);
    evaluateRates(state, S[7]);
    restore();
    double E = 0;
    for (size_t i = 1; i < size; ++i) {
        double y4 = y0[i];
        y4 += (h * (5.0 / 27.0)) * K[i];
        y4 += (h * (1408.0 / 2565.0)) * S[2][i];
        y4 += (h * 0.5352009744214373) * S[3][i];
        y4 += (h * (-1.0 / 5.0)) * S[4][i];
        E = std::max(E, std::fabs(y5[i] - y4));
    }
    restore();

    const double d = discretization();
    auto accept = [&](double taken, double next) {
        rates = S[7];
        return StepProposal{taken, next};
    };
    // Without an error estimate (exact slopes give 0) the proposal has no
    // finite value: take the step and let the next one grow by a bounded factor.
    if (!(E > 0)) return accept(h, E == 0 ? 2 * h : h);

    const double te = options->truncationTimeError;
    const double T = te > 0 ? std::min(te / h, options->truncationError) : 0.0;
    double N = std::pow(T / E, E < T ? 0.25 : 0.2) * (0.9 * h);
    if (h0 < h || h <= N) {
        if (h < h0 || N <= h) {
            if (E < T) return accept(h, N);
            if (S[9].size() != rates.size()) S[9].resize(rates.size(), 1.0);
            rates = S[9];
            return {h0, N};
        }
        if (E <= T && N < 1.1 * h) return accept(h, N);
        return {-1.0, N};
    }
    if (E < T || (h != h0 && h == d)) return accept(h, h);
    if (N < 1.5 * d) N = d;
    if (h == d) return accept(h, h);
    return {-1.0, N};
}

void TraceGenerator::integrate(ConcreteState& state, double x)
{
    const double* v = state.getValuation();
    const double end = v[1] + x;
    prepareStages(state);
    double time = v[1];
    while (time < end) {
        prepareStages(state);
        const StepProposal p = rkfStep(state, stepSize, stepSize);
        stepTaken = p.taken;
        stepSize = p.next;
        advance(state, end - time < p.taken ? end - time : p.taken);
        checkIntegration(state);
        const double now = state.getValuation()[1];
        if (!(now > time)) break;  // time stands still: no step can reach the end
        time = now;
    }
}

void TraceGenerator::checkIntegration(const ConcreteState& state) const
{
    const double* v = state.getValuation();
    for (size_t i = 1; i < state.getSize(); ++i) {
        if (std::fabs(v[i]) > maxDouble) {
            throw std::logic_error(integrationHint() + "Overflow while integrating " +
                                   system->getClock(static_cast<uint32_t>(i))->getName());
        }
        if (std::isnan(v[i])) {
            throw std::logic_error(integrationHint() + "Arithmetic error while integrating " +
                                   system->getClock(static_cast<uint32_t>(i))->getName());
        }
    }
}
