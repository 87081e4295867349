// The operations asked of a whole System: activation and the hooks, clean-up
// of dynamic processes, the initial symbolic state, stopped clocks and the
// updates of a transition.

#include <cmath>
#include <limits>

#include "runtime/edge.h"
#include "runtime/errors.h"
#include "runtime/evaluation_context.h"
#include "runtime/expression.h"
#include "runtime/location.h"
#include "runtime/modest_context.h"
#include "runtime/process.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/transition.h"
#include "runtime/variable.h"
#include "zones/exceptions.h"
#include "zones/logic_error.h"

namespace {
constexpr const char* rateMustBe01 = "Symbolic simulation, the clock rate must be 0 or 1.";
constexpr const char* noStopwatches = "ZUBA does not support stop-watches";

// Bit k sits in word k / 32 at position k % 32: k = 37 sets bit 5 of word 1.
void setBit(uint32_t* words, uint32_t k) { words[k >> 5] |= 1u << (k & 31); }
bool testBit(const uint32_t* words, uint32_t k) { return (words[k >> 5] >> (k & 31)) & 1u; }

// Runs the hooks in list order for their side effects and drops their values; a hook that throws
// keeps the later ones from running.
void runAll(const std::vector<std::shared_ptr<Expression>>& hooks, EvaluationContext& context)
{
    for (const auto& hook : hooks) hook->evaluate(context);
}
}  // namespace

// The active flag is set last, so a throw from the analysis or from a hook leaves it as it was,
// and deactivate then runs the destruct hooks only if an earlier activation completed.
void System::activate()
{
    for (const auto& process : processes) process->analyseAccesses(*this, false);
    runAll(onConstruct, globalEvaluationContext);
    active = true;
}

void System::deactivate()
{
    if (active) runAll(onDestruct, globalEvaluationContext);
    active = false;
}

void System::runOnBegin(EvaluationContext& context) { runAll(onBegin, context); }
void System::runOnEnd(EvaluationContext& context) { runAll(onEnd, context); }

// The per-kind lists hold raw pointers to variables that dynamicVariables shares ownership of, so
// they are emptied before it. Resetting the two slot counters makes the next dynamic variable
// start again right after the static slots.
void System::clearDynamic()
{
    dynamicClocks.clear();
    dynamicStateVariables.clear();
    dynamicFpVariables.clear();
    dynamicIntVariables.clear();
    dynamicVariables.clear();
    dynamicProcesses.clear();
    dynamicIntSlotCount = 0;
    dynamicFpSlotCount = 0;
}

// Builds the state in dependent steps: locations, zero zone, variable cells, clocks, then the
// invariants, which may read everything set before them. The caller receives the state and has to
// give it back through recycle; on failure that happens here.
SymbolicState* System::initialSymbolicState()
{
    SymbolicState* state = SymbolicState::create(this);  // clean: every slot 0
    try {
        for (size_t p = 0; p < processes.size(); ++p) state->setLocation(p, processes[p]->getInitial());
        state->zone.setZero();
        SymbolicEvalContext context(state);
        // FP cells are passed over, so this loop gives them no initial value in the symbolic
        // state.
        forEachCell(stateVariables, [&](Variable& v, int32_t cell) {
            if (v.getKind() != Variable::FP) v.setCell(context, cell, 0, v.cellInitial(cell), &v.getPosition());
        });
        // The reference clock is 0 by definition.
        for (size_t c = 1; c < clocks.size(); ++c) {
            // Ordinary clocks need a start value that converts to int32, whereas the hybrid clocks
            // below keep theirs as a double.
            clocks[c]->setValue(context, 0, toInt32Checked(clocks[c]->getFPInitial()), nullptr);
        }
        for (ClockVariable* clock : hybridClocks) clock->setFPValue(context, 0, clock->getFPInitial(), nullptr);
        for (size_t p = 0; p < processes.size(); ++p) {
            const Location* l = state->getLocation(p);
            if (l == nullptr || !l->invariant) continue;
            // An invariant that evaluates to 0 rules out the initial state, so there is nothing to
            // return. A process without a location, or a location without an invariant, imposes no
            // condition.
            if (l->invariant->evaluate(context) == 0) {
                throw InitialStateUndefinedException(l->invariant->getPosition(), l->invariantModel.str());
            }
        }
    } catch (...) {
        // Covers evaluation errors as well as the invariant failure above: the state goes back to
        // the pool before the exception travels on.
        SymbolicState::recycle(state);
        throw;
    }
    return state;
}

// The caller provides room for two bit sets in a row, each with one bit per ordinary clock: 40
// clocks need 2 words per set, so 4 in all. The stopped clocks are in the first set; the second is
// scratch space. When the result is false the buffer may still hold old contents, so test the
// result before reading the bits.
bool System::stoppedClocks(EvaluationContext& context, uint32_t* bits) const
{
    const size_t words = (clocks.size() + 31) / 32;
    uint32_t* stopped = bits;
    uint32_t* seen = bits + words;
    bool cleared = false;
    bool someStopped = false;
    for (size_t p = 0; p < processes.size(); ++p) {
        const Location* l = context.getLocation(p);
        if (l == nullptr) continue;
        for (const ClockRate& pair : l->rates) {
            const auto c = static_cast<uint32_t>(pair.clock->evaluate(context));
            // Only ordinary clocks live in the zone: hybrid clocks are skipped,
            // and so is anything beyond (it has no bit in the sets).
            if (c >= clocks.size()) continue;
            // NaN marks "no double produced": if evaluating the rate leaves it in place, the
            // integer return value is the rate, otherwise the double in result is.
            context.result = std::numeric_limits<double>::quiet_NaN();
            const int32_t intRate = pair.rate->evaluate(context);
            const double r = std::isnan(context.result) ? static_cast<double>(intRate) : context.result;
            // Clearing waits for the first rate on an ordinary clock, so a state without such
            // rates costs no fill.
            if (!cleared) {
                std::fill(bits, bits + 2 * words, 0u);
                cleared = true;
            }
            if (r != 0.0 && r != 1.0) throw CannotEvaluateExpression(rateMustBe01, pair.rate->getPosition(), "");
            if (r == 0.0) {
                setBit(stopped, c);
                someStopped = true;
            } else if (testBit(seen, c) && testBit(stopped, c)) {
                throw RuntimeException("[%s.%s] Conflicting %s'==1", processes[p]->getName().c_str(),
                                       l->getName().c_str(), clocks[c]->getName().c_str());
            }
            setBit(seen, c);
        }
    }
    return someStopped;
}

// Runs beforeUpdate, the edges' updates in the order of the transition's array, then afterUpdate.
// The transition must not be null, because the loop dereferences its array until it meets the
// terminating null.
void System::applyUpdates(EvaluationContext& context, Transition t)
{
    auto run = [&](EvaluationContext& ctx) {
        if (beforeUpdate) beforeUpdate->evaluate(ctx);
        for (Edge* const* e = t.begin(); *e != nullptr; ++e) {
            if ((*e)->updateExpression) (*e)->updateExpression->evaluate(ctx);
        }
        if (afterUpdate) afterUpdate->evaluate(ctx);
    };
    // Without modest updates all steps share the caller's context, so a later edge sees what an
    // earlier one wrote.
    if (!modestUpdates) {
        run(context);
        return;
    }
    // The buffer is a member that is enlarged when too small and otherwise reused, which saves an
    // allocation per transition.
    if (updateBuffer.size() < intSlotCount) updateBuffer.assign(intSlotCount, 0);
    ModestContext modest(context, updateBuffer.data(), intSlotCount);
    run(modest);
    // Commit comes after afterUpdate, so that step also runs in the modest context; an exception
    // from any update skips the commit.
    modest.commit();
}

void System::assertNoStopwatches() const
{
    if (stopwatchesUsed) throw LogicError(noStopwatches);
}
