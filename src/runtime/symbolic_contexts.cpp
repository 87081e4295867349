/*
 * Supplies the contexts in which invariants, guards and updates are evaluated over a symbolic
 * state, either refusing what a zone cannot hold or recording the clock constraints and writes.
 * recordStep evaluates all that a transition asks for in a StepBackContext, checks the clocks
 * involved and leaves a StepRecord; stepBack then applies that record to a zone in reverse. Clock
 * accesses can reach a context directly or through its `state` pointer, and ClockForward leads the
 * second route back to the owner.
 */
#include "runtime/symbolic_contexts.h"

#include <sstream>
#include <string>

#include "runtime/edge.h"
#include "runtime/errors.h"
#include "runtime/expression.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "zones/bound.h"

namespace {

// Callers without a source position, such as ClockForward, can still raise an error: null becomes
// a default-constructed position.
ZOLT::position_t at(const ZOLT::position_t* pos) { return pos != nullptr ? *pos : ZOLT::position_t{}; }

std::string clockName(const System* system, uint32_t clock)
{
    // An index past the table falls back to its number, so that building an error message cannot
    // itself read out of bounds.
    if (clock < system->clockCount()) return system->getClock(clock)->getName();
    return "clock[" + std::to_string(clock) + "]";
}

std::string fpName(const System* system, size_t slot)
{
    if (slot < system->fpVariables.size()) return system->fpVariables[slot]->getName();
    return "double[" + std::to_string(slot) + "]";
}

}  // namespace

// -------------------------------------------------------- SymbolicEvalContext

bool SymbolicEvalContext::satisfiesDouble(uint32_t i, uint32_t j, bool strict, double bound,
                                          const ZOLT::position_t* pos)
{
    // The comparison is exact: only the integer dbm_INFINITY converted to double passes, so a
    // floating-point infinity is refused just as 2.5 is. The second return never yields a value,
    // since tightenDouble throws.
    if (bound == static_cast<double>(dbm::dbm_INFINITY)) return symbolic->satisfiesDouble(i, j, strict, bound);
    return tightenDouble(i, j, strict, bound, pos);
}

bool SymbolicEvalContext::tightenDouble(uint32_t i, uint32_t j, bool strict, double bound, const ZOLT::position_t* pos)
{
    const System* system = symbolic->getSystem();
    std::ostringstream message;
    // The message ends in "x - y <2.5" for a strict bound and in "x - y <= 2.5" for a weak one.
    message << "When using symbolic methods you cannot use doubles in clock-guards or clock-invariants. \n"
            << "SymbolicState: " << clockName(system, i) << " - " << clockName(system, j) << " <"
            << (strict ? "" : "= ") << bound;
    throw SymbolicEvaluationError(message.str(), at(pos), std::string(), -1);
}

void SymbolicEvalContext::setClockDouble(uint32_t i, const ZOLT::position_t* pos, double value)
{
    const System* system = symbolic->getSystem();
    // Hybrid clocks are not part of the zone: nothing to do.
    if (i < system->clockCount() && system->getClock(i)->isHybrid()) return;
    // An index past the clock table also arrives here, as it cannot be looked up as hybrid, and is
    // refused under its fallback name.
    const std::string name = clockName(system, i);
    throw SymbolicEvaluationError("When using symbolic methods double variables cannot be assigned to non-hybrid "
                                  "clocks:\nclock " + name + " cannot store double value.",
                                  at(pos), name, -1);
}

double SymbolicEvalContext::getClockDouble(uint32_t i, const ZOLT::position_t* pos)
{
    const std::string name = clockName(symbolic->getSystem(), i);
    throw SymbolicEvaluationError("When using symbolic methods clock cannot be read as double value:\nclock " + name +
                                      " cannot be read as double",
                                  at(pos), name, -1);
}

double SymbolicEvalContext::getDouble(size_t slot, const ZOLT::position_t* pos)
{
    const std::string name = fpName(symbolic->getSystem(), slot);
    throw SymbolicEvaluationError("When using symbolic methods you cannot get state-doubles. \n"
                                  "SymbolicState: variable: " + name,
                                  at(pos), name, -1);
}

void SymbolicEvalContext::setDouble(size_t slot, const ZOLT::position_t* pos, double)
{
    const std::string name = fpName(symbolic->getSystem(), slot);
    throw SymbolicEvaluationError("When using symbolic methods you cannot set state-doubles. \n"
                                  "SymbolicState: variable: " + name,
                                  at(pos), name, -1);
}

// ---------------------------------------------- SymbolicEvalContext::ClockForward

bool SymbolicEvalContext::ClockForward::constrainAll(const dbm::clock_constraint_t* constraints, size_t n)
{
    // The call is virtual, so the owner's override decides what happens: behind a StepBackContext
    // the constraints end up in its list and no zone changes.
    return owner.constrainAll(constraints, n);
}

bool SymbolicEvalContext::ClockForward::tightenDouble(uint32_t i, uint32_t j, bool strict, double bound)
{
    return owner.tightenDouble(i, j, strict, bound, nullptr);
}

bool SymbolicEvalContext::ClockForward::satisfies(uint32_t i, uint32_t j, int32_t raw)
{
    return owner.symbolic->satisfies(i, j, raw);
}

bool SymbolicEvalContext::ClockForward::satisfiesDouble(uint32_t i, uint32_t j, bool strict, double bound)
{
    return owner.symbolic->satisfiesDouble(i, j, strict, bound);
}

void SymbolicEvalContext::ClockForward::setClock(uint32_t i, int32_t value) { owner.setClock(i, value, nullptr); }

void SymbolicEvalContext::ClockForward::copyClock(uint32_t i, uint32_t j) { owner.copyClock(i, j); }

void SymbolicEvalContext::ClockForward::setClockDouble(uint32_t i, const ZOLT::position_t* pos, double value)
{
    owner.setClockDouble(i, pos, value);
}

double SymbolicEvalContext::ClockForward::getClockDouble(uint32_t i) { return owner.getClockDouble(i, nullptr); }

// -------------------------------------------------- ConstraintRecorderContext

ConstraintRecorderContext::ConstraintRecorderContext(SymbolicState* state, std::vector<dbm::clock_constraint_t>* out)
    : SymbolicEvalContext(state), out(out)
{
}

bool ConstraintRecorderContext::constrainAll(const dbm::clock_constraint_t* constraints, size_t n)
{
    // The constraints are only noted, so the true below says nothing about whether the zone meets
    // them.
    out->insert(out->end(), constraints, constraints + n);
    return true;
}

// ------------------------------------------------------------ StepBackContext

namespace {

DiscreteState& copyInto(std::unique_ptr<DiscreteState>& into, const DiscreteState& from)
{
    if (!into) {
        into = std::make_unique<DiscreteState>(from);
    } else {
        // Set explicitly because the kept buffer can last from one source to the next, and the new
        // source may belong to another System.
        into->system = from.system;
        *into = from;
    }
    return *into;
}

}  // namespace

StepBackContext::StepBackContext(SymbolicState* source, Buffers& buffers)
    : SymbolicEvalContext(source), constraints(buffers.constraints), resets(buffers.resets),
      discreteCopy(copyInto(buffers.discrete, *source))
{
    // The caller's lists still hold the records of the previous context.
    constraints.clear();
    resets.clear();
    // From here on integer writes go to the private copy and clock accesses through `state` go to
    // the recorder, so neither reaches the source.
    discrete = &discreteCopy;
    state = &recorder;
}

bool StepBackContext::constrainAll(const dbm::clock_constraint_t* c, size_t n)
{
    constraints.insert(constraints.end(), c, c + n);
    return true;
}

void StepBackContext::setClock(uint32_t i, int32_t value, const ZOLT::position_t*)
{
    resets.emplace_back(static_cast<int32_t>(i), value);
}

void StepBackContext::copyClock(uint32_t i, uint32_t j)
{
    // The sign tells a copy from a set: copying clock 2 into clock 3 gives (3, -2). With j 0 the
    // entry reads as a reset to 0, which means the same because the reference clock is zero.
    resets.emplace_back(static_cast<int32_t>(i), -static_cast<int32_t>(j));
}

// ------------------------------------------------------------------ recorders

void recordSourceInvariants(SymbolicState* state, std::vector<dbm::clock_constraint_t>& out, Transition t)
{
    ConstraintRecorderContext context(state, &out);
    // A transition is an array of edge pointers ended by a null, so the loop tests the pointer
    // instead of a count.
    for (Edge* const* e = t.begin(); *e != nullptr; ++e) {
        const Edge& edge = **e;
        // A negative sync value marks a receiving edge, whose source invariant is left out.
        if (edge.syncValue(context) < 0) continue;
        if (edge.source->invariant) edge.source->invariant->evaluate(context);
    }
}

void recordInvariants(SymbolicState* state, std::vector<dbm::clock_constraint_t>& out)
{
    ConstraintRecorderContext context(state, &out);
    for (Location* l : state->locations) {
        // The result is dropped here: what counts is that evaluating in this context appends the
        // constraints to out.
        if (l != nullptr && l->invariant) l->invariant->evaluate(context);
    }
}

void recordClockGuards(SymbolicState* state, std::vector<dbm::clock_constraint_t>& out, Transition t)
{
    ConstraintRecorderContext context(state, &out);
    for (Edge* const* e = t.begin(); *e != nullptr; ++e) (*e)->isClockGuardSatisfied(context);
}

// ------------------------------------------------------------------- stepBack

void recordStep(SymbolicState* source, Transition t, const std::shared_ptr<Expression>& extra, StepRecord& out)
{
    // Kept per thread so that the grown lists are reused. The context refers into these buffers,
    // so one recording must finish before the next starts on the same thread.
    static thread_local StepBackContext::Buffers buffers;
    StepBackContext context(source, buffers);
    System* system = source->getSystem();
    for (size_t p = 0; p < system->processes.size(); ++p) {
        const Location* l = source->getLocation(p);
        if (l != nullptr && l->invariant) l->invariant->evaluate(context);
    }
    if (extra) extra->evaluate(context);
    for (Edge* const* e = t.begin(); *e != nullptr; ++e) (*e)->isClockGuardSatisfied(context);
    // Runs last, because the updates write integers into the discrete copy, while the invariants,
    // `extra` and the guards must see the values from before the transition.
    system->applyUpdates(context, t);

    // The same number as the dimension SymbolicState gives its zone, so an index from here upwards
    // has no row in the matrix.
    const auto ordinary = static_cast<int32_t>(system->clocks.size());
    for (const auto& r : context.resets) {
        // With three ordinary clocks, (1, -4) would copy clock 4 into clock 1 and is refused,
        // whereas (4, -1) writes a clock outside the zone and is merely dropped when the writes
        // are collected.
        if (r.first >= 0 && r.first < ordinary && r.second < 0 && -r.second >= ordinary) {
            throw SymbolicEvaluationError("When using symbolic methods only ordinary clocks can be copied",
                                          ZOLT::position_t{}, std::string(), -1);
        }
    }
    for (const auto& c : context.constraints) {
        if (c.i >= static_cast<uint32_t>(ordinary) || c.j >= static_cast<uint32_t>(ordinary)) {
            throw SymbolicEvaluationError("When using symbolic methods only ordinary clocks can be constrained",
                                          ZOLT::position_t{}, std::string(), -1);
        }
    }
    // Copied out rather than referred to, since the next recordStep on this thread clears the
    // context's lists.
    out.constraints.assign(context.constraints.begin(), context.constraints.end());
    out.writes.clear();
    for (const auto& r : context.resets) {
        if (r.first >= 0 && r.first < ordinary) out.writes.push_back(r);
    }
}

void stepBack(SymbolicState* source, Transition t, dbm::fed_t& zone, const std::shared_ptr<Expression>& extra)
{
    static thread_local StepRecord step;
    recordStep(source, t, extra, step);
    stepBack(step, zone);
}

// Starts from the zone after the transition. Take x := 2, then y := x, and a zone that demands y
// >= 3: equating y with x moves the demand to x, y is freed, and pinning x to 2 then empties the
// zone, as it should. Undoing x first would lose the link between the two.
void stepBack(const StepRecord& step, dbm::fed_t& zone)
{
    // Undo the writes from the last to the first: pin the clock to what it
    // was set to, then forget it.
    for (auto r = step.writes.rbegin(); r != step.writes.rend(); ++r) {
        const int32_t x = r->first;
        const int32_t v = r->second;
        if (v >= 0) {
            zone.constrainEqual(static_cast<dbm::cindex_t>(x), v);
        } else {
            const auto k = static_cast<uint32_t>(-v);
            // The pair says x - k <= 0 and k - x <= 0, which together force the two clocks to be
            // equal.
            const dbm::clock_constraint_t same[2] = {{static_cast<uint32_t>(x), k, dbm::dbm_LE_ZERO},
                                                     {k, static_cast<uint32_t>(x), dbm::dbm_LE_ZERO}};
            zone.constrainAll(same, 2);
        }
        // Any value is possible before the write. Freeing must follow the pinning, or what the
        // zone demands of the written value would be lost.
        zone.freeClock(static_cast<dbm::cindex_t>(x));
    }
    // Guards and invariants speak of the clocks before the writes, and only now does the zone
    // describe those.
    zone.constrainAll(step.constraints.data(), step.constraints.size());
}
