#pragma once
// One simulation run: a TraceGenerator alternates delays and discrete
// transitions on its current state under a run monitor (run_monitors.h)
// until the monitor ends the run, the generator can go no further, or a stop
// is requested (the generator's `stopped`).
//
// Result: false when the run was cut short (a negative next-event delay, or a
// stop found right after a transition), true otherwise. The outcome of the
// run is read from the monitor, not from the result.
//
// Throws ZenoError after 100000 delay steps within one discretization window,
// TimeLockError when no transition can be taken after a finite delay, and
// whatever the generator's operations throw. A run allocates nothing per step
// once the generator's buffers have grown.

#include "concrete/concrete_errors.h"
#include "concrete/trace_generator.h"
#include "driver/options/verification_options.h"
#include "pipeline/strategy_interface.h"
#include "runtime/concrete_state.h"
#include "runtime/evaluation_context.h"
#include "runtime/system.h"
#include "statistical/logging_context.h"

#include <cmath>
#include <limits>
#include <vector>

namespace single_run_detail {
/// The context a transition fires through is ready for it.
inline void arm(ConcreteEvalContext&) {}
inline void arm(ConcreteDWLogCtx& log) { log.clear(); }
}  // namespace single_run_detail

/// The step loop from the generator's current state `s`; transitions fire
/// through `context` (a context over `s`).
template <typename Monitor, typename Context>
bool runSteps(TraceGenerator& g, ConcreteState& s, Monitor& monitor, Context& context)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double maxDouble = std::numeric_limits<double>::max();
    const double window = g.options->discretization;
    TraceGenerator::computeRates(s, g.rates);
    for (;;) {
        bool advanced = false;
        if (g.strategy) {
            const double wanted = g.strategy->chooseDelay(s);
            if (wanted != 0) {
                const auto [go, d] = monitor.delay(s, g.rates, wanted);
                if (g.stopped) return true;
                if (d != 0) {
                    g.advance(s, d);
                    advanced = true;
                }
                // The pending process stands for the delay's end: a wanted
                // delay may be infinite and is no process index.
                const bool ok = monitor.afterDelay(s, g.nextProcess, d);
                if (g.stopped || !go || !ok || std::fabs(d) > maxDouble) return true;
                if (std::isfinite(g.delayBound)) g.delayBound -= d;
            }
            g.strategyDecision = g.strategyStep(s, 0);
            if (g.strategyDecision.edge == nullptr) g.strategyDecision = g.strategyStep(s, inf);
        } else {
            g.strategyDecision = {};
        }

        for (;;) {
            const auto [partial, delay] = g.reset(s);
            if (delay < 0) return false;
            const auto [go, d] = monitor.delay(s, g.rates, delay);
            if (g.stopped) return true;
            const double wait = g.strategyWait();
            if (d != 0) {
                g.advance(s, d);
                advanced = true;
            }
            g.zenoTime += d;
            if (g.zenoTime > window) {
                g.zenoTime = 0;
                g.zenoCount = 0;
            } else {
                ++g.zenoCount;
            }
            // A step bound counts transitions: a delay that ends before an
            // event still to come (an integration step, an urgent edge that
            // opens later) is no end of the run.
            const bool ok = monitor.afterDelay(s, g.pendingEvent(s), d);
            if (g.stopped || !(go && ok) || std::fabs(d) > maxDouble) return true;
            if (std::isfinite(g.delayBound)) g.delayBound -= d;
            g.decideAfterWait(s, wait);
            // A strategy that waited up to an invariant bound must move now.
            if (g.strategy && partial && d != 0 && g.delayBound == 0 && g.strategyDecision.edge == nullptr)
                g.strategyDecision = g.strategyStep(s, inf);
            if ((!partial && delay == d) || delay == 0) break;
            if (g.zenoCount > 99999) throw ZenoError(s, 100000, g.zenoTime);
        }

        if (g.zenoCount > 99999) throw ZenoError(s, 100000, g.zenoTime);
        if (g.strategy && g.delayBound == 0 && advanced) {
            g.strategyDecision = g.strategyStep(s, inf);
            g.nextProcess = g.nextEventDelay(s, false);
        }
        Edge* edge = g.randomStep(s);
        if (edge == nullptr) throw TimeLockError(*g.system, s, -1);
        const std::vector<Edge*>& edges = g.completeTransitions(s, edge);
        monitor.observeTransition(s, edges);
        single_run_detail::arm(context);
        g.fire(s, context, edges);
        if (g.stopped) return false;
        if (!monitor.afterTransition(s, edges)) return true;
        if (g.stopped) return false;
    }
}

/// One run from a copy of `start`: the generator is prepared (its run state
/// cleared, the strategy reset, the begin hooks run), the monitor armed, the
/// steps run, the monitor finished and the end hooks run. A monitor whose
/// reset() refuses (a step bound of 0) gets a run without steps, answered true.
template <typename Monitor>
bool runOnce(TraceGenerator& g, const ConcreteState& start, Monitor& monitor)
{
    g.prepareRun(start);
    ConcreteState& s = *g.currentState;
    ConcreteEvalContext context(&s);
    bool result = true;
    if (monitor.reset()) result = runSteps(g, s, monitor, context);
    monitor.finish(s);
    const_cast<System*>(g.system)->runOnEnd(context);
    return result;
}

/// One run as runOnce, firing transitions through a write log (cleared before
/// each transition) that the monitor reads through its `writeLog` while the
/// run lasts, for observers that skip what a transition left alone.
template <typename Monitor>
bool runOnceLogged(TraceGenerator& g, const ConcreteState& start, Monitor& monitor)
{
    g.prepareRun(start);
    ConcreteState& s = *g.currentState;
    ConcreteDWLogCtx log(&s);
    monitor.writeLog = &log;
    bool result = true;
    if (monitor.reset(s)) result = runSteps(g, s, monitor, log);
    monitor.writeLog = nullptr;
    monitor.finish(s);
    const_cast<System*>(g.system)->runOnEnd(log);
    return result;
}
