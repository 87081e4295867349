/*
 * Answers the simulator's requests, each with a TraceGenerator of its own. A request checks its
 * numbers first, then hands the generator the strategy and a progress object, and only then runs
 * it. The successor request replays a step before it computes windows. The uniform random step
 * picks from such windows, while the stochastic one lets the generator draw the step itself. The
 * generator holds a plain pointer to the progress object on the stack, so it must not be used
 * beyond the call.
 */
#include "concrete/concrete_requests.h"

#include "concrete/concrete_errors.h"
#include "concrete/request_progress.h"
#include "runtime/system.h"
#include "zones/random_generator.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

void checkHorizon(double horizon)
{
    // NaN needs its own test because `NaN < 0` is false. Infinity passes and means no limit.
    if (std::isnan(horizon) || horizon < 0) throw std::logic_error("Invalid horizon: must be a number not below 0");
}

}  // namespace

SuccessorWindows concreteSuccessors(System& system, std::shared_ptr<StrategyInterface> strategy,
                                    const VerificationOptions& options, SuccessorRequest& request,
                                    progress_listener* listener)
{
    // Stricter than the horizon check: `isfinite` refuses infinity as well as NaN, since the delay
    // is really replayed on the state.
    if (!std::isfinite(request.delay) || request.delay < 0) {
        throw std::logic_error("Invalid delay: must be a finite number not below 0");
    }
    checkHorizon(request.interval);
    TraceGenerator generator(system, options);
    generator.strategy = std::move(strategy);
    RequestProgress progress(listener);
    generator.progress = &progress;
    generator.replayStep(request.state, request.transition, request.delay);
    // The windows are measured from the state after the replay, so delay 0 in the result is the
    // moment that state was reached.
    return successorWindows(system, generator, request.state, request.interval);
}

RandomStep concreteRandomStep(System& system, std::shared_ptr<StrategyInterface> strategy,
                              const VerificationOptions& options, const RandomStepRequest& request,
                              progress_listener* listener)
{
    if (request.semantics == 0) {
        return uniformRandomStep(system, std::move(strategy), options, request.state, request.horizon, listener);
    }
    if (request.semantics == 1) {
        return stochasticRandomStep(system, std::move(strategy), options, request.state, request.horizon, listener);
    }
    throw std::logic_error("Unknown random semantics selected");
}

RandomStep uniformRandomStep(System& system, std::shared_ptr<StrategyInterface> strategy,
                             const VerificationOptions& options, const ConcreteState& state, double horizon,
                             progress_listener* listener)
{
    checkHorizon(horizon);
    TraceGenerator generator(system, options);
    generator.strategy = std::move(strategy);
    RequestProgress progress(listener);
    generator.progress = &progress;
    RandomGenerator random;
    // The caller's state is const, while the windows refer to the state they were computed from,
    // so this copy must live as long as `windows`.
    ConcreteState working(state);
    // Only a state that needs integration is searched up to the horizon. Otherwise the windows
    // come in closed form and the limit is infinite, which is why an empty result is then reported
    // as a deadlock and not as a short horizon.
    const bool bounded = generator.needsIntegration(working);
    const SuccessorWindows windows = successorWindows(system, generator, working, bounded ? horizon : inf);
    if (windows.transitions.empty()) {
        throw NoTransitionAvailableException(bounded ? concrete_messages::horizonText
                                                     : concrete_messages::deadlockText);
    }
    // The list is not empty here, so `n - 1` does not wrap around.
    const auto n = static_cast<uint32_t>(windows.transitions.size());
    const TransitionWindows& chosen = windows.transitions[random.uniformIndex(n - 1)];
    const double lo = chosen.windows.front().start;
    const double hi = chosen.windows.back().finish;
    const double u = random.uniform01();
    // The test is true only for an infinite `hi`, where there is no width to scale. With `lo` 2
    // and `u` 0.5 the delay is 2 + 2 * 10 = 22, and it is never less than 10 past `lo`. With a
    // finite `hi` of 6 the same draw gives 2 + 0.5 * 4 = 4.
    const double delay = std::fabs(hi) > std::numeric_limits<double>::max() ? lo + (1.0 / (1.0 - u)) * 10.0
                                                                              : lo + u * (hi - lo);
    return {chosen.transition, delay};
}

RandomStep stochasticRandomStep(System& system, std::shared_ptr<StrategyInterface> strategy,
                                const VerificationOptions& options, const ConcreteState& state, double horizon,
                                progress_listener* listener)
{
    checkHorizon(horizon);
    TraceGenerator generator(system, options);
    generator.strategy = std::move(strategy);
    RequestProgress progress(listener);
    generator.progress = &progress;
    const ConcreteState origin(state);
    // The run must be prepared from the start state before `step` is called, because `step` is
    // given only the horizon.
    generator.prepareRun(origin);
    const auto [transition, total] = generator.step(horizon);
    // Both a null handle and a list holding just its terminator mean that nothing can fire.
    if (!transition || transition[0] == nullptr) {
        throw NoTransitionAvailableException(generator.needsIntegration(origin) ? concrete_messages::horizonText
                                                                                : concrete_messages::deadlockText);
    }
    return {transition, total};
}
