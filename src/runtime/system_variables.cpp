// The System's variable factories: layout registration, per-kind lists,
// index sets and slot counters move together.

#include "runtime/errors.h"
#include "runtime/evaluation_context.h"
#include "runtime/location.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "runtime/variable_run.h"

#include <boost/format.hpp>

#include <algorithm>

namespace {

std::string bitName(const std::string& name, int32_t index) { return (boost::format("%1%[%2%]") % name % index).str(); }

void insertId(IntervalSet& set, const Variable& v) { set.insert(v.getId()); }

}  // namespace

// Ids number the static variables first and the dynamic ones after them: with 10 static and 2
// dynamic variables the next dynamic id is 12. Static variables therefore have to be added before
// dynamic ones exist, or ids would repeat. The id must be set before the callers enter it in an
// index set.
std::shared_ptr<Variable> System::addVariable(std::shared_ptr<Variable> variable, bool dynamic)
{
    if (dynamic) {
        variable->setId(static_cast<int32_t>(variables.size() + dynamicVariables.size()));
        variable->setDynamic(true);
        dynamicVariables.push_back(variable);
    } else {
        variable->setId(static_cast<int32_t>(variables.size()));
        variables.push_back(variable);
    }
    return variable;
}

// A constant receives an id but no slot, and it joins no per-kind list or index set.
std::shared_ptr<Variable> System::addConstant(int32_t value, bool dynamic)
{
    return addVariable(std::make_shared<ConstantVariable>(value, dynamic), dynamic);
}

std::shared_ptr<Variable> System::addFPConstant(bool dynamic, double value)
{
    return addVariable(std::make_shared<ConstantFPVariable>(value), dynamic);
}

std::shared_ptr<Variable> System::addStateVariable(const std::string& name, int32_t min, int32_t max, int32_t initial,
                                                   bool dynamic)
{
    // Dynamic slots continue after the static ones: with 8 static and 2 dynamic slots in use, the
    // next dynamic variable gets slot 10. A static variable added later would take a slot already
    // given out.
    const size_t slot = dynamic ? intSlotCount + dynamicIntSlotCount++ : intSlotCount++;
    auto v = addVariable(std::make_shared<StateVariable>(initial, min, max, name, slot), dynamic);
    if (dynamic) {
        dynamicIntVariables.push_back(v.get());
        dynamicStateVariables.push_back(v.get());
    } else {
        intVariables.push_back(v.get());
        stateVariables.push_back(v.get());
    }
    insertId(stateIds, *v);
    return v;
}

// Slots come from a counter of their own, so these variables do not shift the int slots. They
// still join stateVariables and are therefore initialised and printed along with the ordinary
// ones.
std::shared_ptr<Variable> System::addStateMetaVariable(const std::string& name, int32_t min, int32_t max,
                                                       int32_t initial)
{
    auto v = addVariable(std::make_shared<StateMetaVariable>(initial, min, max, name, stateMetaSlotCount++), false);
    stateMetaVariables.push_back(v.get());
    stateVariables.push_back(v.get());
    insertId(stateIds, *v);
    return v;
}

std::shared_ptr<Variable> System::addFPVariable(const std::string& name, bool dynamic, double initial)
{
    // FP slots are counted apart from int slots, so an FP variable and an int variable may carry
    // the same slot number.
    const size_t slot = dynamic ? fpSlotCount + dynamicFpSlotCount++ : fpSlotCount++;
    auto v = addVariable(std::make_shared<FPVariable>(name, slot, initial), dynamic);
    if (dynamic) {
        dynamicFpVariables.push_back(v.get());
        dynamicStateVariables.push_back(v.get());
    } else {
        fpVariables.push_back(v.get());
        stateVariables.push_back(v.get());
    }
    insertId(stateIds, *v);
    return v;
}

std::shared_ptr<Variable> System::addSystemMetaVariable(const std::string& name, bool hidden, int32_t min,
                                                        int32_t max, int32_t initial, bool dynamic)
{
    auto v = addVariable(std::make_shared<SystemMetaVariable>(initial, min, max, name, hidden), dynamic);
    // Hiding only keeps the variable out of systemMetaVariables; its id still enters stateIds. No
    // slot is reserved in either case.
    if (!hidden)
        systemMetaVariables.push_back(v.get());
    insertId(stateIds, *v);
    return v;
}

std::shared_ptr<Variable> System::addSystemMetaFPVariable(const std::string& name, bool hidden, bool dynamic,
                                                          double initial)
{
    auto v = addVariable(std::make_shared<SystemMetaFPVariable>(name, hidden, initial), dynamic);
    if (!hidden)
        systemMetaVariables.push_back(v.get());
    insertId(stateIds, *v);
    return v;
}

// The index is the clock's own number, separate from the variable id that addVariable assigns. It
// has to be computed before the clock is pushed, because it depends on the list sizes at that
// moment.
std::shared_ptr<Variable> System::addClockVariable(const std::string& name, bool dynamic, bool hybrid, double initial)
{
    int32_t index;
    // Hybrid clocks count downwards from hybridClockBase, which leaves the low indices to the
    // ordinary clocks, where an index equals the position in clocks.
    if (hybrid)
        index = static_cast<int32_t>(--hybridClockBase);
    else if (dynamic)
        index = static_cast<int32_t>(clocks.size() + hybridClocks.size() + dynamicClocks.size());
    else
        index = static_cast<int32_t>(clocks.size());
    auto clock = std::make_shared<ClockVariable>(name, index, initial);
    auto v = addVariable(clock, dynamic);
    if (hybrid) {
        clock->setHybrid(true);
        hybridClocks.push_back(clock.get());
    } else if (dynamic) {
        dynamicClocks.push_back(clock.get());
    } else {
        clocks.push_back(clock.get());
    }
    insertId(clockIds, *v);
    return v;
}

// A null location is accepted and gives an empty name. The id goes to locationIds alone, so the
// variable is not among the state variables.
std::shared_ptr<Variable> System::addLocationVariable(int32_t processIndex, Location* location, bool dynamic)
{
    auto v = addVariable(std::make_shared<LocationVariable>(location ? location->name : std::string(),
                                                            static_cast<size_t>(processIndex), location),
                         dynamic);
    insertId(locationIds, *v);
    return v;
}

std::shared_ptr<Variable> System::addStateVariableRun(CellNaming naming, int32_t min, int32_t max,
                                                      RunInitials initials, bool dynamic)
{
    // Read up front because initials is moved into the run further down, while the count is still
    // needed for the id interval.
    const uint64_t count = initials.size();
    // The run starts at the first free slot, taken before the counter advances by one slot per
    // cell.
    const size_t slot = dynamic ? intSlotCount + dynamicIntSlotCount : intSlotCount;
    (dynamic ? dynamicIntSlotCount : intSlotCount) += count;
    auto v = addVariable(std::make_shared<StateVariableRun>(min, max, std::move(naming), std::move(initials), slot),
                         dynamic);
    if (dynamic) {
        dynamicIntVariables.push_back(v.get());
        dynamicStateVariables.push_back(v.get());
    } else {
        intVariables.push_back(v.get());
        stateVariables.push_back(v.get());
    }
    // One object stands for count consecutive ids: a run of 4 cells with id 10 covers 10 to 13.
    stateIds.insert(Interval{v->getId(), v->getId() + static_cast<int32_t>(count) - 1});
    return v;
}

std::shared_ptr<Variable> System::addStateBitVariables(const std::string& name, int32_t first,
                                                       const std::vector<bool>& bits)
{
    RunInitials initials;
    for (const bool b : bits)
        initials.push(b ? 1 : 0);
    const size_t slot = intSlotCount;
    // Bits are packed 32 to an int slot, rounded up: 40 bits take (40 + 31) / 32 = 2 slots. Ids
    // are not packed, so the same 40 bits span 40 ids.
    intSlotCount += (bits.size() + 31) / 32;
    CellNaming naming{name, {ArrayDimension{first, static_cast<uint32_t>(bits.size())}}};
    auto v = addVariable(std::make_shared<StateBitRun>(std::move(naming), std::move(initials), slot), false);
    intVariables.push_back(v.get());
    stateVariables.push_back(v.get());
    stateIds.insert(Interval{v->getId(), v->getId() + static_cast<int32_t>(bits.size()) - 1});
    return v;
}

// Unlike the packed state bits, each bit becomes a variable of its own with range 0 to 1. With
// first = 2, the fourth bit of b is named b[5].
std::vector<std::shared_ptr<Variable>> System::addSystemMetaBitVariables(const std::string& name, bool hidden,
                                                                         int32_t first, const std::vector<bool>& bits)
{
    std::vector<std::shared_ptr<Variable>> made;
    made.reserve(bits.size());
    for (size_t i = 0; i < bits.size(); ++i) {
        auto meta = std::make_shared<SystemMetaVariable>(bits[i] ? 1 : 0, 0, 1,
                                                         bitName(name, first + static_cast<int32_t>(i)), hidden);
        auto v = addVariable(meta, false);
        if (!hidden)
            systemMetaVariables.push_back(v.get());
        made.push_back(v);
    }
    // The variables were added back to back, so their ids are consecutive and one interval covers
    // them. An empty vector has no front or back, hence the test.
    if (!made.empty())
        stateIds.insert(Interval{made.front()->getId(), made.back()->getId()});
    return made;
}

void System::truncateVariables(uint64_t n)
{
    if (n < variables.size())
        variables.truncate(n);
    else if (n - variables.size() < dynamicVariables.size())
        dynamicVariables.truncate(n - variables.size());
}

// Repeated calls do nothing, which matters because a second increment hook would count each step
// twice. The variable is created first, since the hook is built on it.
void System::enableDepthCounter()
{
    if (depth)
        return;
    depth = addStateMetaVariable("#depth", 0, 2147483647, 0);
    addAfterUpdate(std::make_shared<IncrementVariable>(depth));
}

void System::ensureDistVariable()
{
    // The minimum is written as a subtraction because 2147483648 does not fit an int literal.
    if (!dist)
        dist = addStateMetaVariable("#dist", -2147483647 - 1, 2147483647, 0);
}

// The cost variable is a plain pointer to the counter that depth owns, so enableDepthCounter has
// to come first. Switching off needs no counter.
void System::costByDepth(bool on)
{
    if (on && !depth)
        throw Bug("States cost their depth without a depth counter");
    costVariable = on ? depth.get() : nullptr;
}

// Takes a set of variable ids and returns the values of the clock variables among them, not their
// ids.
IntervalSet System::intersectIntervals(const IntervalSet& s) const
{
    IntervalSet result;
    if (s.empty() || clockIds.empty())
        return result;
    // Both sets are sorted and disjoint: one merge walk finds the overlaps.
    size_t a = 0, c = 0;
    while (a < s.size() && c < clockIds.size()) {
        const Interval& x = s[a];
        const Interval& y = clockIds[c];
        const int32_t lo = std::max(x.lo, y.lo);
        const int32_t hi = std::min(x.hi, y.hi);
        // The 64-bit counter can step past hi even when hi is the largest int32. If the intervals
        // do not overlap, lo exceeds hi and the body is skipped: [3,8] and [6,12] give 6 to 8.
        for (int64_t j = lo; j <= hi; ++j) {
            const Variable* v = getVariable(static_cast<size_t>(j));
            if (v)
                result.insert(v->getValue(globalEvaluationContext, 0, nullptr));
        }
        // The interval that ends first cannot meet anything later in the other set, so it is the
        // one to leave behind.
        if (x.hi < y.hi)
            ++a;
        else
            ++c;
    }
    return result;
}
