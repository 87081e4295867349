/*
 * Represents a whole array as one variable and works out each cell's name, initial value and state
 * slot only when asked. Callers address a cell by layout index; the run subtracts its own id to
 * get a position from 0, which drives the naming, the initial values and the slot arithmetic
 * alike. The two concrete runs differ in storage: one integer slot per cell, or 32 cells packed
 * into a slot. The id must be set before cells are addressed.
 */
#include "runtime/variable_run.h"

#include "runtime/evaluation_context.h"

#include <algorithm>
#include <charconv>
#include <ostream>

// Peels the position apart like a mixed-radix number. With dimensions of lower 0, count 3 and
// lower 5, count 4, position 6 gives 6 % 4 = 2, so index 7, then 6 / 4 = 1, so index 1: "[1][7]"
// after the prefix.
std::string CellNaming::name(uint64_t index) const
{
    // Row-major: the last dimension varies fastest.
    std::vector<int64_t> indices(dimensions.size());
    for (size_t d = dimensions.size(); d-- > 0;) {
        const uint64_t count = dimensions[d].count;
        indices[d] = static_cast<int64_t>(dimensions[d].lower) + static_cast<int64_t>(index % count);
        index /= count;
    }
    std::string out = prefix;
    for (const int64_t i : indices) {
        out += '[';
        out += std::to_string(i);
        out += ']';
    }
    return out;
}

// Undoes name() by reading one bracket pair per dimension; in the same 3 by 4 array "[1][7]" folds
// back to 1 * 4 + 2 = 6.
int64_t CellNaming::find(std::string_view text) const
{
    if (!text.starts_with(prefix))
        return -1;
    text.remove_prefix(prefix.size());
    uint64_t position = 0;
    for (const ArrayDimension& d : dimensions) {
        const size_t close = text.find(']');
        if (text.empty() || text[0] != '[' || close == std::string_view::npos)
            return -1;
        const std::string_view digits = text.substr(1, close - 1);
        int64_t index = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
        // Only the form name() writes: no sign but '-', no leading zeros.
        if (error != std::errc{} || end != digits.data() + digits.size() || std::to_string(index) != digits)
            return -1;
        if (index < d.lower || index - d.lower >= int64_t{d.count})
            return -1;
        position = position * d.count + static_cast<uint64_t>(index - d.lower);
        text.remove_prefix(close + 1);
    }
    // Text left over means extra brackets or trailing characters, so no cell has that name.
    return text.empty() ? static_cast<int64_t>(position) : -1;
}

// Stores only where each stretch of equal values ends: three 0s, two more 0s and a 1 become the
// ends 5 and 6. A zero count is dropped, since its stretch would cover no cell.
void RunInitials::push(int32_t value, uint64_t count)
{
    if (count == 0)
        return;
    if (!stretches.empty() && stretches.back().value == value)
        stretches.back().end += count;
    else
        stretches.push_back(Stretch{size() + count, value});
}

int32_t RunInitials::at(uint64_t index) const
{
    // Finds the first stretch that ends after index: with ends 5 and 6, index 5 lands in the
    // second. An index at or past size() finds none, and the dereference below would then be
    // invalid.
    const auto it = std::upper_bound(stretches.begin(), stretches.end(), index,
                                     [](uint64_t i, const Stretch& s) { return i < s.end; });
    return it->value;
}

// The base is built before the members, so it reads the first initial value and the prefix while
// the parameters are still whole; the moves come after.
VariableRun::VariableRun(int32_t min, int32_t max, CellNaming naming, RunInitials initials, size_t firstSlot)
    : Variable(false, initials.at(0), min, max, naming.prefix),
      naming(std::move(naming)),
      initials(std::move(initials)),
      firstSlot(firstSlot)
{
    // The parameter has been moved from, so the size must come from the member.
    cells = static_cast<uint32_t>(this->initials.size());
}

void VariableRun::accept(VariableVisitor& visitor) { visitor.visitVariable(*this); }

int32_t VariableRun::getValue(EvaluationContext& context, int32_t, const ZOLT::position_t* pos) const
{
    return getRunCell(context, id, pos);
}

bool VariableRun::setValue(EvaluationContext& context, int32_t, int32_t value, const ZOLT::position_t* pos)
{
    return setRunCell(context, id, value, pos);
}

std::string VariableRun::cellName(int32_t cell) const { return naming.name(position(cell)); }

int32_t VariableRun::cellInitial(int32_t cell) const { return initials.at(position(cell)); }

// The record is made at the first request and then reused, so repeated calls return the same
// pointer. It takes over the run's dynamic flag as it stands at that first request.
Variable* VariableRun::cellVariable(int32_t cell)
{
    auto& slot = made[cell];
    if (!slot) {
        slot = makeCell(position(cell));
        slot->setId(cell);
        slot->setDynamic(isDynamic());
    }
    return slot.get();
}

int64_t VariableRun::findCell(std::string_view text) const
{
    const int64_t i = naming.find(text);
    return i < 0 ? -1 : id + i;
}

std::ostream& VariableRun::print(std::ostream& out) const
{
    for (uint64_t i = 0; i < cells; ++i) {
        if (i != 0)
            out << '\n';
        out << id + static_cast<int64_t>(i);
        printCell(out, i);
    }
    return out;
}

// ---- StateVariableRun ---------------------------------------------------------

int32_t StateVariableRun::getRunCell(EvaluationContext& context, int32_t cell, const ZOLT::position_t* pos) const
{
    return context.getInt(firstSlot + position(cell), pos);
}

bool StateVariableRun::setRunCell(EvaluationContext& context, int32_t cell, int32_t value, const ZOLT::position_t* pos)
{
    if (value < min || value > max)
        return false;
    context.setInt(firstSlot + position(cell), value, pos);
    return true;
}

std::shared_ptr<Variable> StateVariableRun::makeCell(uint64_t i) const
{
    return std::make_shared<StateVariable>(initials.at(i), min, max, naming.name(i), firstSlot + i);
}

void StateVariableRun::printCell(std::ostream& out, uint64_t i) const
{
    out << ":var:" << min << ':' << max << ':' << initials.at(i) << ':' << firstSlot + i << ':' << naming.name(i);
}

// ---- StateBitRun --------------------------------------------------------------

namespace {
// Cell 37 has bit 37 % 32 = 5, in the run's second slot (37 / 32 = 1).
uint32_t bitOf(uint64_t i) { return 1u << (i % 32u); }
}  // namespace

int32_t StateBitRun::getRunCell(EvaluationContext& context, int32_t cell, const ZOLT::position_t* pos) const
{
    const uint64_t i = position(cell);
    return (static_cast<uint32_t>(context.getInt(firstSlot + i / 32u, pos)) & bitOf(i)) ? 1 : 0;
}

bool StateBitRun::setRunCell(EvaluationContext& context, int32_t cell, int32_t value, const ZOLT::position_t* pos)
{
    // As StateBitVariable: no range check, any non-zero value sets the bit.
    const uint64_t i = position(cell);
    const size_t slot = firstSlot + i / 32u;
    // The word also holds up to 31 other cells, so it is read first and only this cell's bit
    // changes.
    uint32_t word = static_cast<uint32_t>(context.getInt(slot, nullptr));
    word = value != 0 ? (word | bitOf(i)) : (word & ~bitOf(i));
    context.setInt(slot, static_cast<int32_t>(word), pos);
    return true;
}

std::shared_ptr<Variable> StateBitRun::makeCell(uint64_t i) const
{
    return std::make_shared<StateBitVariable>(naming.name(i), static_cast<int32_t>(i % 32u), initials.at(i) != 0,
                                              firstSlot + i / 32u);
}

void StateBitRun::printCell(std::ostream& out, uint64_t i) const
{
    out << ":var:" << 0 << ':' << 1 << ':' << initials.at(i) << ':' << firstSlot + i / 32u << ':' << naming.name(i);
}
