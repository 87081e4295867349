/*
 * Reads and writes the values behind the model's variables. Constants and system metas keep the
 * value in themselves; the others hold an index and ask the EvaluationContext for it. The base
 * class builds its floating-point, increment and initialise operations on the virtual getValue and
 * setValue, so a kind that overrides those two gets the rest. Integer kinds with a declared range
 * test it before they write, and the refusal travels back as false. The run-cell operations repeat
 * this pattern on getRunCell and setRunCell, which throw unless a run overrides them.
 */
#include "runtime/variable.h"

#include "runtime/errors.h"
#include "runtime/evaluation_context.h"
#include "runtime/location.h"
#include "zones/bound.h"

#include <cmath>
#include <optional>
#include <ostream>

namespace {

/// value + delta, or nothing when the sum leaves int32 (an increment refused).
std::optional<int32_t> incremented(int32_t value, int32_t delta)
{
    // The sum is formed in 64 bits because signed int32 overflow is undefined: 2147483647 + 1
    // becomes 2147483648 here and is refused by the test below.
    const int64_t next = int64_t{value} + delta;
    if (next < INT32_MIN || next > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(next);
}

}  // namespace

Variable::Variable(bool isConstant, int32_t initial, int32_t min, int32_t max, std::string name)
    : isConstantFlag(isConstant), initial(initial), min(min), max(max), name(std::move(name))
{
}

// The cast selects the VariableVisitor overload, which the concrete class implements. Without it
// the call would resolve to this same function and recurse without end.
void Variable::accept(ExpressionVisitor& visitor) { accept(static_cast<VariableVisitor&>(visitor)); }
int32_t Variable::evaluate(EvaluationContext& context) { return getValue(context, 0, nullptr); }
std::ostream& Variable::print(std::ostream& out) const { return out << id << ":unknown" << std::endl; }

// ConstantVariable relies on this default: it does not override getValue, so a new `initial` is
// what later reads return.
int32_t Variable::getValue(EvaluationContext&, int32_t, const ZOLT::position_t*) const { return initial; }
double Variable::getFPValue(EvaluationContext& context, int32_t offset, const ZOLT::position_t* pos) const
{
    // An int32 converts to double exactly, so nothing is lost here.
    return getValue(context, offset, pos);
}
// setFPValue, increment and initialise end here too for a kind that overrides none of them, so a
// location predicate throws on those writes as well.
bool Variable::setValue(EvaluationContext&, int32_t, int32_t, const ZOLT::position_t*)
{
    throw Bug(messages::variableSetValue);
}
// The conversion comes before the range test, so setValue judges the truncated integer: with a
// maximum of 5, the value 5.9 becomes 5 and is accepted.
bool Variable::setFPValue(EvaluationContext& context, int32_t offset, double value, const ZOLT::position_t* pos)
{
    // A refused write stays refused: the caller turns false into its range error.
    return setValue(context, offset, toInt32Checked(value, pos), nullptr);
}
bool Variable::increment(EvaluationContext& context, int32_t offset, int32_t delta)
{
    // Only the int32 limits are tested here; the declared range is left to setValue. At 10 with a
    // maximum of 10, a delta of 1 passes on 11 and setValue refuses it.
    const std::optional<int32_t> next = incremented(getValue(context, offset, nullptr), delta);
    // The test of `next` must come first: it keeps an empty optional from being dereferenced and
    // turns an overflow into false without a write.
    return next && setValue(context, offset, *next, nullptr);
}
// Among the kinds here, ClockVariable and FPVariable override this; ask getKind before calling it
// on an arbitrary variable.
double Variable::getFPInitial() const { throw Bug(messages::variableGetFPInitial); }

std::string Variable::cellName(int32_t) const { return name; }
int32_t Variable::cellInitial(int32_t) const { return initial; }
// No separate record is made: the pointer is this variable, valid as long as its owner keeps it.
Variable* Variable::cellVariable(int32_t) { return this; }
int32_t Variable::getRunCell(EvaluationContext&, int32_t, const ZOLT::position_t*) const
{
    // The `cells == 1` test in getCell and its siblings keeps one-cell variables away from here. A
    // class that sets `cells` above 1 must override both getRunCell and setRunCell.
    throw Bug("Variable::getRunCell() should never be called.");
}
bool Variable::setRunCell(EvaluationContext&, int32_t, int32_t, const ZOLT::position_t*)
{
    throw Bug(messages::variableSetValue);
}
bool Variable::setFPRunCell(EvaluationContext& context, int32_t cell, double value, const ZOLT::position_t* pos)
{
    return setRunCell(context, cell, toInt32Checked(value, pos), nullptr);
}
// Same two-stage refusal as increment: int32 overflow is caught here, the range by the run's
// setRunCell.
bool Variable::incrementRunCell(EvaluationContext& context, int32_t cell, int32_t delta)
{
    const std::optional<int32_t> next = incremented(getRunCell(context, cell, nullptr), delta);
    return next && setRunCell(context, cell, *next, nullptr);
}
// Goes through setValue, so an initial value outside the range is refused with false like an
// ordinary write.
bool Variable::initialise(EvaluationContext& context, int32_t value) { return setValue(context, 0, value, nullptr); }
bool Variable::initialiseFP(EvaluationContext& context, const ZOLT::position_t* pos, double value)
{
    return setFPValue(context, 0, value, pos);
}

// ---- ConstantVariable -------------------------------------------------------

ConstantVariable::ConstantVariable(int32_t value, bool parameter)
    : Variable(!parameter, value, value, value, std::to_string(value))
{
}
void ConstantVariable::accept(VariableVisitor& visitor) { visitor.visitConstantVariable(*this); }
bool ConstantVariable::initialise(EvaluationContext&, int32_t value)
{
    // The three move together so that the range stays exactly the one value. They live in the
    // variable, not in the context, so the change is seen through any context.
    initial = min = max = value;
    return true;
}
std::ostream& ConstantVariable::print(std::ostream& out) const { return out << id << ":const:" << initial; }

ConstantFPVariable::ConstantFPVariable(double value) : Variable(true, 0, 0, 0, std::string()), value(value) {}
void ConstantFPVariable::accept(VariableVisitor& visitor) { visitor.visitConstantFPVariable(*this); }
double ConstantFPVariable::getFPValue(EvaluationContext&, int32_t, const ZOLT::position_t*) const { return value; }
// Stores the double as it is; the base version would go through setFPValue to setValue and throw.
bool ConstantFPVariable::initialiseFP(EvaluationContext&, const ZOLT::position_t*, double x)
{
    value = x;
    return true;
}
std::ostream& ConstantFPVariable::print(std::ostream& out) const { return out << id << ":const:" << value; }

// ---- ClockVariable ----------------------------------------------------------

ClockVariable::ClockVariable(std::string name, int32_t clockIndex, double initialValue)
    : Variable(true, 0, 0, dbm::dbm_INFINITY, std::move(name)), clockIndex(clockIndex), initialValue(initialValue)
{
}
void ClockVariable::accept(VariableVisitor& visitor) { visitor.visitClockVariable(*this); }
// A clock with index 3 yields 3 whatever time it shows; use getFPValue for the reading.
int32_t ClockVariable::getValue(EvaluationContext&, int32_t, const ZOLT::position_t*) const { return clockIndex; }
double ClockVariable::getFPValue(EvaluationContext& context, int32_t, const ZOLT::position_t* pos) const
{
    return context.getClockDouble(clockIndex, pos);
}
bool ClockVariable::setValue(EvaluationContext& context, int32_t, int32_t value, const ZOLT::position_t* pos)
{
    // Refused before the context is touched: -1 gives false on an ordinary clock but is stored on
    // a hybrid one. The hybrid flag is set after construction, so it must be in place before such
    // a write.
    if (value < 0 && !hybrid)
        return false;
    context.setClock(clockIndex, value, pos);
    return true;
}
// Keeps the fraction: 2.5 reaches the context as 2.5, where the base version would truncate it to
// 2.
bool ClockVariable::setFPValue(EvaluationContext& context, int32_t, double value, const ZOLT::position_t* pos)
{
    context.setClockDouble(clockIndex, pos, value);
    return true;
}
std::ostream& ClockVariable::print(std::ostream& out) const
{
    // The index is printed unsigned, so -1 would appear as 4294967295.
    return out << id << ":clock:" << static_cast<uint32_t>(clockIndex) << ':' << name;
}

// ---- Slot variables and bits -------------------------------------------------

namespace {

// The list is chosen at compile time, so a slot access carries no run-time test of which vector it
// uses.
template <SlotList list>
int32_t readSlot(EvaluationContext& context, size_t slot, const ZOLT::position_t* pos)
{
    if constexpr (list == SlotList::ints)
        return context.getInt(slot, pos);
    else
        return context.getMetaInt(slot, pos);
}

// Makes no range test of its own; callers must have checked or masked the value first.
template <SlotList list>
void writeSlot(EvaluationContext& context, size_t slot, int32_t value, const ZOLT::position_t* pos)
{
    if constexpr (list == SlotList::ints)
        context.setInt(slot, value, pos);
    else
        context.setMetaInt(slot, value, pos);
}

/// The tag of a slot variable's layout line.
template <SlotList list>
constexpr const char* layoutTag = list == SlotList::ints ? ":var:" : ":meta:";

// The unsigned remainder keeps the shift below 32, and 1u makes bit 31 well defined. Bit 35 gives
// 35 % 32 = 3 and so the mask 8.
uint32_t bitMask(int32_t bitNumber) { return 1u << (static_cast<uint32_t>(bitNumber) % 32u); }

}  // namespace

// Only records the description; the state's slot is not written here.
template <SlotList list>
SlotVariable<list>::SlotVariable(int32_t initial, int32_t min, int32_t max, std::string name, size_t slot)
    : Variable(false, initial, min, max, std::move(name)), slot(slot)
{
}
template <SlotList list>
void SlotVariable<list>::accept(VariableVisitor& visitor)
{
    // getKind answers STATE for both lists, so the visitor method called is what tells them apart.
    if constexpr (list == SlotList::ints)
        visitor.visitStateVariable(*this);
    else
        visitor.visitStateMetaVariable(*this);
}
template <SlotList list>
int32_t SlotVariable<list>::getValue(EvaluationContext& context, int32_t, const ZOLT::position_t* pos) const
{
    return readSlot<list>(context, slot, pos);
}
template <SlotList list>
bool SlotVariable<list>::setValue(EvaluationContext& context, int32_t, int32_t value, const ZOLT::position_t* pos)
{
    // Both bounds are inclusive: with a range of 0 to 5, 5 is stored, while 6 returns false and
    // leaves the slot as it was.
    if (value < min || value > max)
        return false;
    writeSlot<list>(context, slot, value, pos);
    return true;
}
template <SlotList list>
std::ostream& SlotVariable<list>::print(std::ostream& out) const
{
    // For example, id 4, range 0 to 5, initial 2, slot 7 and name x print as 4:var:0:5:2:7:x.
    return out << id << layoutTag<list> << min << ':' << max << ':' << initial << ':' << slot << ':' << name;
}

template <SlotList list>
SlotBitVariable<list>::SlotBitVariable(std::string name, int32_t bitNumber, bool initial, size_t slot)
    : Variable(false, initial ? 1 : 0, 0, 1, std::move(name)), mask(bitMask(bitNumber)), slot(slot)
{
}
template <SlotList list>
void SlotBitVariable<list>::accept(VariableVisitor& visitor)
{
    if constexpr (list == SlotList::ints)
        visitor.visitStateBitVariable(*this);
    else
        visitor.visitStateMetaBitVariable(*this);
}
template <SlotList list>
int32_t SlotBitVariable<list>::getValue(EvaluationContext& context, int32_t, const ZOLT::position_t* pos) const
{
    // Reduces the masked word to 0 or 1, so a bit with mask 8 reads as 1, not 8, and fits its
    // declared range.
    return (static_cast<uint32_t>(readSlot<list>(context, slot, pos)) & mask) ? 1 : 0;
}
template <SlotList list>
bool SlotBitVariable<list>::setValue(EvaluationContext& context, int32_t, int32_t value, const ZOLT::position_t* pos)
{
    // The whole word is read first because other bits may share the slot, and writing only this
    // bit's value would erase them.
    uint32_t word = static_cast<uint32_t>(readSlot<list>(context, slot, nullptr));
    // Any nonzero value sets the bit, so nothing is refused. With mask 2, setting turns 5 into 7
    // and clearing turns 7 back into 5.
    word = value != 0 ? (word | mask) : (word & ~mask);
    writeSlot<list>(context, slot, static_cast<int32_t>(word), pos);
    return true;
}
template <SlotList list>
std::ostream& SlotBitVariable<list>::print(std::ostream& out) const
{
    return out << id << layoutTag<list> << 0 << ':' << 1 << ':' << initial << ':' << slot << ':' << name;
}

// The member definitions are in this file only, and the header declares these instantiations
// extern. A further SlotList value needs its lines in both places or the program will not link.
template class SlotVariable<SlotList::ints>;
template class SlotVariable<SlotList::metas>;
template class SlotBitVariable<SlotList::ints>;
template class SlotBitVariable<SlotList::metas>;

// ---- FPVariable -------------------------------------------------------------

FPVariable::FPVariable(std::string name, size_t slot, double initialValue)
    : Variable(false, 0, 0, 0, std::move(name)), slot(slot), initialValue(initialValue)
{
}
void FPVariable::accept(VariableVisitor& visitor) { visitor.visitFPVariable(*this); }
int32_t FPVariable::getValue(EvaluationContext& context, int32_t, const ZOLT::position_t* pos) const
{
    // An integer read of a fractional value truncates: 2.9 reads as 2.
    return toInt32Checked(context.getDouble(slot, pos), pos);
}
double FPVariable::getFPValue(EvaluationContext& context, int32_t, const ZOLT::position_t* pos) const
{
    return context.getDouble(slot, pos);
}
// No range applies: the min and max given to the base are both 0 and are not consulted.
bool FPVariable::setValue(EvaluationContext& context, int32_t, int32_t value, const ZOLT::position_t* pos)
{
    context.setDouble(slot, pos, value);
    return true;
}
bool FPVariable::setFPValue(EvaluationContext& context, int32_t, double value, const ZOLT::position_t* pos)
{
    context.setDouble(slot, pos, value);
    return true;
}
std::ostream& FPVariable::print(std::ostream& out) const
{
    return out << id << ":fpvar:" << initialValue << ':' << slot << ':' << name;
}

// ---- LocationVariable -------------------------------------------------------

LocationVariable::LocationVariable(std::string name, size_t process, Location* location)
    : Variable(false, 0, 0, 1, std::move(name)), process(process), location(location)
{
}
void LocationVariable::accept(VariableVisitor& visitor) { visitor.visitLocationVariable(*this); }
int32_t LocationVariable::getValue(EvaluationContext& context, int32_t, const ZOLT::position_t*) const
{
    // Compares Location pointers, so it is the identity of the object that counts, not its name.
    return context.getLocation(process) == location ? 1 : 0;
}
std::ostream& LocationVariable::print(std::ostream& out) const
{
    out << id << ":location:";
    // A null location is allowed and prints no tag, and urgent wins when both flags are set. A
    // plain location with id 9 named A prints as 9:location::A.
    if (location && location->urgent)
        out << "urgent";
    else if (location && location->committed)
        out << "committed";
    return out << ':' << name;
}

// ---- System meta variables --------------------------------------------------

SystemMetaVariable::SystemMetaVariable(int32_t initial, int32_t min, int32_t max, std::string name, bool quiet)
    : Variable(false, initial, min, max, std::move(name)), value(min), quiet(quiet)
{
}
void SystemMetaVariable::accept(VariableVisitor& visitor) { visitor.visitSystemMetaVariable(*this); }
int32_t SystemMetaVariable::getValue(EvaluationContext& context, int32_t, const ZOLT::position_t*) const
{
    // The notification comes before the value is returned and carries the layout id, so setId must
    // have run for it to mean this variable.
    if (!quiet)
        context.onMetaRead(id);
    return value;
}
bool SystemMetaVariable::setValue(EvaluationContext& context, int32_t, int32_t v, const ZOLT::position_t*)
{
    if (v < min || v > max)
        return false;
    // Comes after the range test, so a refused write is not reported; rewriting 3 over 3 returns
    // true without a notification. The context is told before the store, so during the call the
    // variable still holds the old value.
    if (v != value && !quiet)
        context.onMetaWrite(id, v);
    value = v;
    return true;
}
std::ostream& SystemMetaVariable::print(std::ostream& out) const
{
    return out << id << ":sys_meta:" << min << ':' << max << ':' << name;
}

SystemMetaFPVariable::SystemMetaFPVariable(std::string name, bool quiet, double value)
    : Variable(false, 0, 0, 0, std::move(name)), value(value), quiet(quiet)
{
}
void SystemMetaFPVariable::accept(VariableVisitor& visitor) { visitor.visitSystemMetaFPVariable(*this); }
int32_t SystemMetaFPVariable::getValue(EvaluationContext& context, int32_t, const ZOLT::position_t* pos) const
{
    // Reported before the conversion, so the read is announced even if the value does not fit an
    // int32.
    if (!quiet)
        context.onMetaRead(id);
    return toInt32Checked(value, pos);
}
double SystemMetaFPVariable::getFPValue(EvaluationContext& context, int32_t, const ZOLT::position_t*) const
{
    if (!quiet)
        context.onMetaFPRead(id);
    return value;
}
bool SystemMetaFPVariable::setValue(EvaluationContext& context, int32_t offset, int32_t v,
                                    const ZOLT::position_t* pos)
{
    // Shares the floating-point path, so an integer write is reported through onMetaFPWrite, not
    // onMetaWrite.
    return setFPValue(context, offset, static_cast<double>(v), pos);
}
bool SystemMetaFPVariable::setFPValue(EvaluationContext& context, int32_t, double x, const ZOLT::position_t*)
{
    // A write that involves NaN counts as a change, even NaN over NaN. Zeros of opposite sign
    // compare equal, so -0.0 over 0.0 is stored without a notification.
    if ((x != value || std::isnan(x) || std::isnan(value)) && !quiet)
        context.onMetaFPWrite(id, x);
    value = x;
    return true;
}
std::ostream& SystemMetaFPVariable::print(std::ostream& out) const
{
    return out << id << ":sys_meta_fpvar:" << value << ':' << name;
}

// ---- IncrementVariable ------------------------------------------------------

IncrementVariable::IncrementVariable(std::shared_ptr<Variable> variable) : variable(std::move(variable)) {}
// Visitors are passed on to the counted variable and see it in place of this expression.
void IncrementVariable::accept(ExpressionVisitor& visitor) { variable->accept(visitor); }
int32_t IncrementVariable::evaluate(EvaluationContext& context)
{
    // Evaluated for its effect: the result is 0, not the new count. A counter already at its
    // maximum refuses the step and keeps its value.
    variable->increment(context, 0, 1);
    return 0;
}
std::ostream& IncrementVariable::print(std::ostream& out) const { return variable->print(out); }
