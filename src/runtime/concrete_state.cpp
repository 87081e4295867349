/*
 * Keeps one double per clock beside the discrete state and answers clock constraints by comparing
 * differences of those doubles. The narrowing and the querying calls both end in test, which may
 * move a clock onto a bound it misses by rounding, so even a query can write to the valuation. The
 * state owns the array behind values; size is its length, and construction, copying and growth
 * keep it equal to the static plus the dynamic clock count. When the System gains clocks or
 * dynamic processes, resizeToSystem has to run before the new slots are indexed, since clock
 * indices are checked by assert alone.
 */
#include "runtime/concrete_state.h"

#include "runtime/clock_accessor.h"
#include "runtime/errors.h"
#include "runtime/evaluation_context.h"
#include "runtime/expression.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "runtime/variable.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <ostream>

ConcreteState::ConcreteState(System* system)
    : DiscreteState(system),
      dynamicClockCount(system->dynamicClocks.size()),
      staticClockCount(system->clocks.size() + system->hybridClocks.size())
{
    size = staticClockCount + dynamicClockCount;
    values = new double[size]();
    resizeToSystem();
    clearDynamicLocations();
}

ConcreteState::ConcreteState(const ConcreteState& other)
    : ContinuousState(other), DiscreteState(other), dynamicClockCount(other.dynamicClockCount),
      staticClockCount(other.staticClockCount)
{
    // Sized from the System's current clocks, never smaller than the source.
    size = std::max(other.size, system->clockCount());
    values = new double[size]();
    std::copy_n(other.values, other.size, values);
    // Clocks gained since the source was sized count as dynamic; with 3 static and 2 dynamic
    // clocks in the source and 7 in the System, the copy has 4 dynamic ones.
    dynamicClockCount += size - other.size;
}

ConcreteState& ConcreteState::operator=(const ConcreteState& other)
{
    if (this == &other)
        return *this;
    DiscreteState::operator=(other);
    if (size < other.size)
        growValuation(other.size);
    std::copy_n(other.values, other.size, values);
    // A larger destination keeps its length, so its surplus clocks are zeroed rather than left
    // with values from before the assignment.
    std::fill(values + other.size, values + size, 0.0);
    return *this;
}

ConcreteState::~ConcreteState() { delete[] values; }

// Growing frees the old array, so a pointer taken from getValuation is dead afterwards, while the
// address returned by valuation() stays good. The new array is allocated first, so a failed
// allocation leaves the state as it was.
void ConcreteState::growValuation(size_t total)
{
    if (total <= size)
        return;
    auto* grown = new double[total]();
    std::copy_n(values, size, grown);
    delete[] values;
    values = grown;
    dynamicClockCount += total - size;
    size = total;
}

void ConcreteState::resizeToSystem()
{
    resize();
    growValuation(system->clockCount());
}

std::unique_ptr<ConcreteState> ConcreteState::makeInitial(System* system)
{
    auto state = std::make_unique<ConcreteState>(system);
    ConcreteEvalContext context(state.get());
    forEachCell(system->stateVariables, [&](Variable& v, int32_t cell) {
        if (v.getKind() != Variable::FP)
            v.setCell(context, cell, 0, v.cellInitial(cell), nullptr);
    });
    for (Variable* v : system->fpVariables)
        v->setFPValue(context, 0, v->getFPInitial(), nullptr);
    for (ClockVariable* c : system->clocks)
        c->setFPValue(context, 0, c->getFPInitial(), &c->getPosition());
    for (ClockVariable* c : system->hybridClocks)
        c->setFPValue(context, 0, c->getFPInitial(), &c->getPosition());
    // Locations go in before checkInvariants, whose failing index is used below to find the
    // location that supplies the exception's position and text.
    for (size_t p = 0; p < system->processes.size(); ++p)
        state->setLocation(p, system->processes[p]->initial);
    uint32_t failed = 0;
    if (!system->checkInvariants(context, &failed)) {
        const Location* l = state->getLocation(failed);
        const ZOLT::position_t pos = l->invariant ? l->invariant->getPosition() : ZOLT::position_t{};
        throw InitialStateUndefinedException(pos, l->invariantModel.empty() ? std::string()
                                                                             : l->invariantModel.str(false));
    }
    state->resizeToSystem();
    state->clearDynamicLocations();
    return state;
}

bool ConcreteState::test(uint32_t i, uint32_t j, bool strict, double b)
{
    assert(i < size && j < size);
    const double d = values[i] - values[j];
    if (std::isnan(d))
        return false;  // an undefined difference satisfies nothing
    if (strict)
        return d < b;
    if (d <= b)
        return true;
    // Here d exceeds b, and the excess is measured relative to x_i. With x_i = 10.000000001, x_j =
    // 0 and b = 10 the ratio is about 1e-10, so x_i becomes 10. If x_i is 0 the division gives
    // infinity and nothing is snapped.
    if (i != 0 && std::fabs((d - b) / values[i]) < clockRoundingTolerance) {
        values[i] = b + values[j];  // snap onto the bound
        return true;
    }
    // A lower bound x_j >= -b: a clock that reached it as a sum of delays
    // may lie a few units in the last place below it.
    if (i == 0 && j != 0 && d - b <= clockRoundingTolerance * std::fabs(b)) {
        // For x_j >= 3, b is -3: x_j = 2.9999999999 misses by 1e-10, within 3e-9, and becomes 3.
        // Writing -b relies on the reference clock being 0. A bound of 0 leaves no slack, because
        // the tolerance scales with b.
        values[j] = -b;
        return true;
    }
    return false;
}

// Bit 0 of a raw bound marks it weak and the shift recovers the constant: 7 means <= 3, 6 means <
// 3, -5 means <= -3. The first failure ends the loop, but snaps made by earlier constraints
// remain; n = 0 yields true.
bool ConcreteState::constrainAll(const dbm::clock_constraint_t* constraints, size_t n)
{
    for (size_t k = 0; k < n; ++k) {
        const int32_t raw = constraints[k].bound;
        if (!test(constraints[k].i, constraints[k].j, !(raw & 1), static_cast<double>(raw >> 1)))
            return false;
    }
    return true;
}

bool ConcreteState::tightenDouble(uint32_t i, uint32_t j, bool strict, double bound) { return test(i, j, strict, bound); }
bool ConcreteState::satisfies(uint32_t i, uint32_t j, int32_t raw)
{
    return test(i, j, !(raw & 1), static_cast<double>(raw >> 1));
}
bool ConcreteState::satisfiesDouble(uint32_t i, uint32_t j, bool strict, double bound)
{
    return test(i, j, strict, bound);
}

void ConcreteState::setClock(uint32_t i, int32_t value)
{
    assert(i < size);
    values[i] = value;
}
void ConcreteState::copyClock(uint32_t i, uint32_t j)
{
    assert(i < size && j < size);
    values[i] = values[j];
}
void ConcreteState::setClockDouble(uint32_t i, const ZOLT::position_t*, double value)
{
    assert(i < size);
    values[i] = value;
}
double ConcreteState::getClockDouble(uint32_t i)
{
    assert(i < size);
    return values[i];
}

std::ostream& ConcreteState::print(std::ostream& out) const
{
    DiscreteState::print(out);
    if (size != 0) {
        // 17 significant digits let a double be read back exactly; the stream keeps this precision
        // after the call.
        out.precision(17);
        SystemClockAccessor names(system, const_cast<ConcreteState&>(*this));
        const size_t named = std::min(size, system->clockCount());
        for (size_t i = 0; i < named; ++i)
            out << (i ? " " : "") << names.getClockName(static_cast<dbm::cindex_t>(i)) << '=' << values[i];
    }
    return out << '\n';
}

// Clock values are compared exactly, without the rounding tolerance, and a NaN clock makes a state
// unequal even to itself.
bool ConcreteState::equals(const ConcreteState& other) const
{
    if (!DiscreteState::equals(other) || size != other.size)
        return false;
    for (size_t i = 0; i < size; ++i)
        if (!(values[i] == other.values[i]))
            return false;
    return true;
}

// A mask holds one char per location slot, and a zero char excludes that process; a null mask
// includes them all.
bool ConcreteState::isTimeBlocked(const char* mask) const
{
    for (size_t p = 0; p < locations.size(); ++p) {
        const Location* l = locations[p];
        if (!l || (mask && !mask[p]))
            continue;
        if (l->urgent || l->committed)
            return true;
    }
    return false;
}

bool ConcreteState::hasEnabledUrgentTransition(const char* mask)
{
    ConcreteEvalContext context(this);
    return enabledUrgent(context, mask);
}

// The location scan comes first, so no edge guard is evaluated when a location already stops time.
bool ConcreteState::canDelay(const char* mask) { return !isTimeBlocked(mask) && !hasEnabledUrgentTransition(mask); }

// The counters live in the Location objects, not in the state, so states pointing at the same
// Location add to the same count and copying a state does not save it.
void ConcreteState::countEntries()
{
    for (Location* l : locations)
        if (l)
            ++l->entries;
}

void ConcreteState::addTimeSpent(double d)
{
    for (Location* l : locations)
        if (l)
            l->timeSpent += d;
}

// Cancels an earlier addTimeSpent(d), up to rounding, only while the current locations are still
// the ones that were charged.
void ConcreteState::subtractTimeSpent(double d)
{
    for (Location* l : locations)
        if (l)
            l->timeSpent -= d;
}

void ConcreteState::clearInstanceLocation(size_t p)
{
    Process* process = system->getProcess(p);
    if (process && static_cast<size_t>(process->index) < locations.size())
        locations[process->index] = nullptr;
}

// Static processes fill the first slots and dynamic instances follow, so clearing starts at
// processes.size().
void ConcreteState::clearDynamicLocations()
{
    for (size_t p = system->processes.size(); p < locations.size(); ++p)
        locations[p] = nullptr;
}

// A null location slot marks an instance as free, and so does an index beyond the vector, in which
// case resizeToSystem must run before its location is stored. Nothing is reserved: repeated calls
// return the same instance until its slot is filled.
std::shared_ptr<Process> ConcreteState::findFreeInstance(int32_t templateId) const
{
    for (const auto& process : system->dynamicProcesses) {
        if (process->templateIndex != templateId)
            continue;
        const auto index = static_cast<size_t>(process->index);
        if (index >= locations.size() || locations[index] == nullptr)
            return process->shared_from_this();
    }
    return nullptr;
}
