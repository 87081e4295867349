#pragma once
// Array runs: one runtime variable for a whole array of like cells, so that
// a large array costs its state slots and a layout entry per cell, not a
// variable record per cell.
//
// A run covers cellCount() consecutive layout cells from getId() on. Cell i
// of the run (layout index getId() + i):
//  - is named by CellNaming: the array's name and one "[index]" per
//    dimension, row-major ("big[2][7]");
//  - starts at the i-th value of its RunInitials;
//  - lives in the state: StateVariableRun in integer slot firstSlot + i with
//    the run's range; StateBitRun in bit i mod 32 of integer slot
//    firstSlot + i / 32 (a new slot per 32 bits), range 0..1.
// Reading and writing a cell behaves exactly as the one-cell StateVariable or
// StateBitVariable of that cell would (same range check, same context calls).
// cellVariable makes that one-cell variable on request (id, name, slot, range
// and initial value of the cell) and keeps it while the run lives.
// print writes the layout line of every cell, one per line, as the one-cell
// variables would.

#include "runtime/variable.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// One dimension of an array: the index of its first element and the count.
struct ArrayDimension {
    int32_t lower;
    uint32_t count;
};

/// The names of an array's cells: prefix, then "[index]" per dimension.
struct CellNaming {
    std::string prefix;
    std::vector<ArrayDimension> dimensions;

    /// The name of the cell at row-major position `index`. Pre: index below
    /// the product of the counts.
    std::string name(uint64_t index) const;
    /// The position of the cell with exactly this name, or -1 when no cell
    /// has it.
    int64_t find(std::string_view name) const;
};

/// The initial values of a run's cells, as runs of equal values.
class RunInitials {
public:
    /// Appends `count` cells of `value`.
    void push(int32_t value, uint64_t count = 1);
    /// The value of cell `index`. Pre: index < size().
    int32_t at(uint64_t index) const;
    uint64_t size() const { return stretches.empty() ? 0 : stretches.back().end; }

private:
    struct Stretch {
        uint64_t end;  // one past the last cell holding `value`
        int32_t value;
    };
    std::vector<Stretch> stretches;
};

/// What the runs share: naming, initial values and the one-cell records.
class VariableRun : public Variable {
public:
    void accept(VariableVisitor& visitor) override;
    using Variable::accept;
    /// The first cell.
    int32_t getValue(EvaluationContext& context, int32_t offset, const ZOLT::position_t* pos) const override;
    bool setValue(EvaluationContext& context, int32_t offset, int32_t value, const ZOLT::position_t* pos) override;
    std::string cellName(int32_t cell) const override;
    int32_t cellInitial(int32_t cell) const override;
    Variable* cellVariable(int32_t cell) override;
    /// The layout index of the cell with exactly this name, or -1.
    int64_t findCell(std::string_view name) const;
    std::ostream& print(std::ostream& out) const override;

protected:
    /// Pre: initials.size() >= 2 and fits uint32.
    VariableRun(int32_t min, int32_t max, CellNaming naming, RunInitials initials, size_t firstSlot);
    uint64_t position(int32_t cell) const { return static_cast<uint64_t>(static_cast<int64_t>(cell) - id); }
    size_t slotIndex() const override { return firstSlot; }
    virtual std::shared_ptr<Variable> makeCell(uint64_t i) const = 0;
    virtual void printCell(std::ostream& out, uint64_t i) const = 0;

    CellNaming naming;
    RunInitials initials;
    size_t firstSlot;
    std::map<int32_t, std::shared_ptr<Variable>> made;
};

/// An array of integer state cells sharing one range (kind 3, as StateVariable).
class StateVariableRun : public VariableRun {
public:
    StateVariableRun(int32_t min, int32_t max, CellNaming naming, RunInitials initials, size_t firstSlot)
        : VariableRun(min, max, std::move(naming), std::move(initials), firstSlot)
    {
    }
    int getKind() const override { return STATE; }

protected:
    int32_t getRunCell(EvaluationContext& context, int32_t cell, const ZOLT::position_t* pos) const override;
    bool setRunCell(EvaluationContext& context, int32_t cell, int32_t value, const ZOLT::position_t* pos) override;
    std::shared_ptr<Variable> makeCell(uint64_t i) const override;
    void printCell(std::ostream& out, uint64_t i) const override;
};

/// A bit-packed boolean array (kind 4, as StateBitVariable).
class StateBitRun : public VariableRun {
public:
    StateBitRun(CellNaming naming, RunInitials initials, size_t firstSlot)
        : VariableRun(0, 1, std::move(naming), std::move(initials), firstSlot)
    {
    }
    int getKind() const override { return STATE_BIT; }

protected:
    int32_t getRunCell(EvaluationContext& context, int32_t cell, const ZOLT::position_t* pos) const override;
    bool setRunCell(EvaluationContext& context, int32_t cell, int32_t value, const ZOLT::position_t* pos) override;
    std::shared_ptr<Variable> makeCell(uint64_t i) const override;
    void printCell(std::ostream& out, uint64_t i) const override;
};
