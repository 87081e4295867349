/*
 * Searches for a goal by repeated random walks whose depth bound grows from walk to walk.
 * Properties arrive one at a time through takeProperty, and the options must be set before put.
 * put builds a walker, gives it the start state and loops until a success, the timeout, a sanity
 * violation or a stop. The verdict, the kept trace and the feedback text are handed over after the
 * loop.
 */
#include "statistical/random/rand_simulator.h"

#include "concrete/concrete_errors.h"
#include "concrete/concrete_trace.h"
#include "driver/jobs/verification_job.h"
#include "pipeline/property_keys.h"
#include "runtime/expression.h"
#include "runtime/system.h"
#include "statistical/run_monitors.h"
#include "zones/logic_error.h"

#include <algorithm>
#include <chrono>

using namespace pipeline;

namespace {
constexpr uint32_t walksPerDepth = 11;
}

uint32_t firstWalkDepth(uint32_t maxDepth) { return maxDepth >= 16 ? 16 : 1; }

// With a maximum of 100 the bound goes 16, 32 after walk 11, 64 after walk 22 and 100 after walk
// 33.
uint32_t nextWalkDepth(uint32_t depth, uint64_t walks, uint32_t maxDepth, bool grows)
{
    if (!grows || depth >= maxDepth || walks % walksPerDepth != 0) return depth;
    // The product is formed in 64 bits, so doubling a large depth cannot wrap before the minimum
    // is taken.
    return static_cast<uint32_t>(std::min<uint64_t>(2ull * depth, maxDepth));
}

RandSimulator::~RandSimulator() = default;

void RandSimulator::takeProperty(const Property& property)
{
    if (const auto* v = property.as(keys::EXPRESSION)) {
        goal = *v != nullptr ? (*v)->shared_from_this() : nullptr;
    } else if (const auto* v = property.as(keys::OPTIONTRACE)) {
        traceKind = *v;
    } else if (const auto* v = property.as(keys::OPTIMALITY)) {
        optimality = *v;
    } else if (const auto* v = property.as(keys::LIVENESS)) {
        liveness = *v;
    } else if (const auto* v = property.as(keys::RANDOPTIONS)) {
        // Only the pointer is kept, so the options must outlive the search.
        randOptions = *v;
    }
}

void RandSimulator::stopRun()
{
    // Before put there is no walker to tell; put passes on a stop that came earlier.
    if (walker) walker->stopRequested = true;
}

bool RandSimulator::put(ConcreteState* s0)
{
    if (system == nullptr || randOptions == nullptr || s0 == nullptr)
        throw Bug("A randomized search without its system, options or state");
    // A new walker for each call starts with no tokens, the first delay mix and no sanity report.
    walker.reset();
    walker = std::make_unique<RandomWalker>(system->shared_from_this(), liveness, *randOptions);
    if (stopped) walker->stopRequested = true;
    walker->addToken(*s0);
    WalkMonitor monitor(goal);
    connectProgress(monitor);

    const auto maxDepth = static_cast<uint32_t>(std::max(randOptions->maxDepth, 1));
    const auto started = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
    };
    bool found = false;
    walks = 0;
    uint32_t depth = firstWalkDepth(maxDepth);
    std::shared_ptr<ConcreteTrace> kept;
    // A goal that holds from the start needs no walk.
    const bool startsInGoal = !stopped && goal && goalHolds(*goal, *s0);
    while (!stopped) {
        monitor.countRun();
        if (stopped) break;
        std::shared_ptr<ConcreteTrace> trace;
        if (traceKind != TraceKind::none) trace = std::make_shared<ConcreteTrace>(*s0);
        monitor.recorder = trace.get();
        bool success = false;
        if (startsInGoal) {
            // No walk follows that could use the recorder, so it is cleared by hand; the trace
            // holds just the start state.
            monitor.recorder = nullptr;
            ++walks;
            walker->foundAtStart(depth);
            success = true;
        } else {
            try {
                // False means a sanity violation, which ends the search without counting this
                // walk; a trace kept earlier stays.
                if (!walker->walk(monitor, depth)) break;
            } catch (const InvalidStateReachedError&) {
                // The partial trace reaches the job before the error leaves, so the invalid state
                // can be inspected.
                if (job) job->swapTrace(trace);
                throw;
            }
            ++walks;
            success = walker->found();
            // Only a failed walk moves on to the next delay mix.
            if (!success) walker->nextDelayMix();
        }
        if (success) {
            kept = trace;
            found = true;
            if (traceKind != TraceKind::optimal || startsInGoal) break;
        }
        // Elapsed time is cut to whole seconds: 9.9 s counts as 9 and does not yet meet a timeout
        // of 10.
        if (elapsed() >= randOptions->timeout) break;
        depth = nextWalkDepth(depth, walks, maxDepth, !kept || optimality == TraceOptimality::fastest);
    }
    if (feedback != nullptr) {
        // The sanity report comes first even when an earlier walk succeeded; the verdict still
        // tells of that success.
        if (walker->violated)
            *feedback = walker->sanityReport;
        else if (!walker->resultText.empty())
            *feedback = walker->resultText;
        else
            *feedback = "Timeout reached before any results were produced";
    }
    if (job) job->swapTrace(kept);
    return pass(found);
}
