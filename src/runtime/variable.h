#pragma once
// Runtime variables: every named quantity of the compiled model, as a
// TrivialExpression that reads and writes its value through an
// EvaluationContext. The System creates them (system.h) so that layout,
// per-kind lists, index sets and slot counters stay consistent.
//
// Call convention (fixed for every caller, the bytecode machine included):
//   getValue  (context, offset, position)
//   getFPValue(context, offset, position)
//   setValue  (context, offset, value, position)
//   setFPValue(context, offset, value, position)
//   increment (context, offset, delta)
// `offset` is the base of the caller's current call frame (0 outside
// function calls). The classes here live in states or in themselves and do
// not use it; it is handed on for variables that live in call frames.
// `position` may be null and is passed on to the context.
//
// A setter returns false, writing nothing, when it refuses a value (outside
// the range; negative for an ordinary clock). setValue on a constant or a
// location predicate throws Bug "Variable::setValue() should never be called.".
// Every double -> int32 conversion goes through toInt32Checked (errors.h).
//
// Kinds: 0 constant, 1 FP constant, 2 clock, 3 state/meta, 4 bit, 6 meta bit,
// 7 floating point, 8 location, 9 system meta, 10 system meta FP.
//
// Cells: a variable covers cellCount() consecutive layout cells from getId()
// on. Every class here covers one; an array run (variable_run.h) stands for
// a whole array of like cells, so that a large array costs no record per
// cell. Whoever reads or writes by layout index (the bytecode machine, the
// printers) goes through the *Cell operations, which a one-cell variable
// answers with the operations above; cellVariable gives a record of one cell
// alone for callers that keep a Variable.

#include "runtime/expression.h"

#include <cstddef>
#include <cstdint>
#include <string>

class Location;

class Variable : public TrivialExpression {
public:
    enum Kind : int {
        CONSTANT = 0,
        CONSTANT_FP = 1,
        CLOCK = 2,
        STATE = 3,
        STATE_BIT = 4,
        STATE_META_BIT = 6,
        FP = 7,
        LOCATION = 8,
        SYSTEM_META = 9,
        SYSTEM_META_FP = 10,
    };

    // Expression
    void accept(ExpressionVisitor& visitor) override;
    /// getValue(context, 0, nullptr).
    int32_t evaluate(EvaluationContext& context) override;
    bool isConstant() const override { return isConstantFlag; }
    /// "<id>:unknown" and an end of line.
    std::ostream& print(std::ostream& out) const override;

    virtual int getKind() const = 0;
    /// Default: the initial value.
    virtual int32_t getValue(EvaluationContext& context, int32_t offset, const ZOLT::position_t* pos) const;
    /// Default: getValue as a double.
    virtual double getFPValue(EvaluationContext& context, int32_t offset, const ZOLT::position_t* pos) const;
    /// Default: throws Bug.
    virtual bool setValue(EvaluationContext& context, int32_t offset, int32_t value, const ZOLT::position_t* pos);
    /// Default: setValue of the value truncated (checked); returns what setValue returned.
    virtual bool setFPValue(EvaluationContext& context, int32_t offset, double value, const ZOLT::position_t* pos);
    /// setValue(getValue + delta); false when refused.
    virtual bool increment(EvaluationContext& context, int32_t offset, int32_t delta);
    virtual const std::string& getName() const { return name; }
    virtual void accept(VariableVisitor& visitor) = 0;
    virtual int32_t getInitial() const { return initial; }
    /// Default: throws Bug.
    virtual double getFPInitial() const;
    virtual bool initialise(EvaluationContext& context, int32_t value);
    virtual bool initialiseFP(EvaluationContext& context, const ZOLT::position_t* pos, double value);

    // ---- Cells (see the file comment); `cell` is a layout index in
    // [getId(), getId() + cellCount()).
    uint32_t cellCount() const { return cells; }
    int32_t getCell(EvaluationContext& context, int32_t cell, int32_t offset, const ZOLT::position_t* pos) const
    {
        return cells == 1 ? getValue(context, offset, pos) : getRunCell(context, cell, pos);
    }
    double getFPCell(EvaluationContext& context, int32_t cell, int32_t offset, const ZOLT::position_t* pos) const
    {
        return cells == 1 ? getFPValue(context, offset, pos) : getRunCell(context, cell, pos);
    }
    bool setCell(EvaluationContext& context, int32_t cell, int32_t offset, int32_t value,
                 const ZOLT::position_t* pos)
    {
        return cells == 1 ? setValue(context, offset, value, pos) : setRunCell(context, cell, value, pos);
    }
    bool setFPCell(EvaluationContext& context, int32_t cell, int32_t offset, double value,
                   const ZOLT::position_t* pos)
    {
        return cells == 1 ? setFPValue(context, offset, value, pos) : setFPRunCell(context, cell, value, pos);
    }
    bool incrementCell(EvaluationContext& context, int32_t cell, int32_t offset, int32_t delta)
    {
        return cells == 1 ? increment(context, offset, delta) : incrementRunCell(context, cell, delta);
    }
    /// The name of one cell (getName for a one-cell variable).
    virtual std::string cellName(int32_t cell) const;
    /// The initial value of one cell (getInitial for a one-cell variable).
    virtual int32_t cellInitial(int32_t cell) const;
    /// A variable of the one cell: this one, or for a run a record made on
    /// first request and kept while the run lives.
    virtual Variable* cellVariable(int32_t cell);

    /// Slot of a state, meta or floating-point variable (0 for the others).
    size_t getIndex() const { return slotIndex(); }
    int32_t getMin() const { return min; }
    int32_t getMax() const { return max; }
    int32_t getId() const { return id; }
    bool isHybrid() const { return hybrid; }
    /// Created with the System's dynamic flag.
    bool isDynamic() const { return dynamic; }

    // Set by the System when it registers the variable.
    void setId(int32_t value) { id = value; }
    void setHybrid(bool value) { hybrid = value; }
    void setDynamic(bool value) { dynamic = value; }

protected:
    Variable(bool isConstant, int32_t initial, int32_t min, int32_t max, std::string name);
    virtual size_t slotIndex() const { return 0; }
    /// One cell of a run (cellCount() > 1); the base throws Bug.
    virtual int32_t getRunCell(EvaluationContext& context, int32_t cell, const ZOLT::position_t* pos) const;
    virtual bool setRunCell(EvaluationContext& context, int32_t cell, int32_t value, const ZOLT::position_t* pos);
    /// As setFPValue and increment of a one-cell integer variable, on a run's cell.
    bool setFPRunCell(EvaluationContext& context, int32_t cell, double value, const ZOLT::position_t* pos);
    bool incrementRunCell(EvaluationContext& context, int32_t cell, int32_t delta);

    /// Set once by a run's constructor.
    uint32_t cells = 1;

    int32_t id = 0;
    bool isConstantFlag;
    bool hybrid = false;
    bool dynamic = false;
    int32_t initial;
    int32_t min;
    int32_t max;
    std::string name;
};

using VariablePtr = std::shared_ptr<Variable>;

/// Calls f(variable, cell) for every cell of every variable of `list` (a
/// range of Variable pointers), in order.
template <typename List, typename F>
void forEachCell(const List& list, F&& f)
{
    for (auto* v : list) {
        const int32_t first = v->getId();
        for (uint32_t i = 0; i < v->cellCount(); ++i)
            f(*v, first + static_cast<int32_t>(i));
    }
}

class ConstantVariable : public Variable {
public:
    /// A parameter of a dynamic template is not constant (its value is set per instance).
    ConstantVariable(int32_t value, bool parameter);
    int getKind() const override { return CONSTANT; }
    void accept(VariableVisitor& visitor) override;
    using Variable::accept;
    bool initialise(EvaluationContext& context, int32_t value) override;
    std::ostream& print(std::ostream& out) const override;
};

class ConstantFPVariable : public Variable {
public:
    explicit ConstantFPVariable(double value);
    int getKind() const override { return CONSTANT_FP; }
    void accept(VariableVisitor& visitor) override;
    using Variable::accept;
    double getFPValue(EvaluationContext& context, int32_t offset, const ZOLT::position_t* pos) const override;
    bool initialiseFP(EvaluationContext& context, const ZOLT::position_t* pos, double value) override;
    std::ostream& print(std::ostream& out) const override;

private:
    double value;
};

/// Evaluates as an integer to its clock index; its value is read through the context's clocks.
class ClockVariable : public Variable {
public:
    ClockVariable(std::string name, int32_t clockIndex, double initialValue);
    int getKind() const override { return CLOCK; }
    void accept(VariableVisitor& visitor) override;
    using Variable::accept;
    int32_t getValue(EvaluationContext& context, int32_t offset, const ZOLT::position_t* pos) const override;
    double getFPValue(EvaluationContext& context, int32_t offset, const ZOLT::position_t* pos) const override;
    bool setValue(EvaluationContext& context, int32_t offset, int32_t value, const ZOLT::position_t* pos) override;
    bool setFPValue(EvaluationContext& context, int32_t offset, double value, const ZOLT::position_t* pos) override;
    double getFPInitial() const override { return initialValue; }
    std::ostream& print(std::ostream& out) const override;
    int32_t getClockIndex() const { return clockIndex; }

private:
    int32_t clockIndex;
    double initialValue;
};

/// An integer slot of a state with the declared range: a state variable
/// (StateVariable, in the state's integers) or a meta variable
/// (StateMetaVariable, in its metas). Both are of kind 3.
template <SlotList list>
class SlotVariable : public Variable {
public:
    SlotVariable(int32_t initial, int32_t min, int32_t max, std::string name, size_t slot);
    int getKind() const override { return STATE; }
    void accept(VariableVisitor& visitor) override;
    using Variable::accept;
    int32_t getValue(EvaluationContext& context, int32_t offset, const ZOLT::position_t* pos) const override;
    bool setValue(EvaluationContext& context, int32_t offset, int32_t value, const ZOLT::position_t* pos) override;
    std::ostream& print(std::ostream& out) const override;

protected:
    size_t slotIndex() const override { return slot; }
    size_t slot;
};

/// One bit (bitNumber mod 32) of an integer slot of a state: of its integers
/// (StateBitVariable, kind 4) or of its metas (StateMetaBitVariable, kind 6).
template <SlotList list>
class SlotBitVariable : public Variable {
public:
    SlotBitVariable(std::string name, int32_t bitNumber, bool initial, size_t slot);
    int getKind() const override { return list == SlotList::ints ? STATE_BIT : STATE_META_BIT; }
    void accept(VariableVisitor& visitor) override;
    using Variable::accept;
    int32_t getValue(EvaluationContext& context, int32_t offset, const ZOLT::position_t* pos) const override;
    bool setValue(EvaluationContext& context, int32_t offset, int32_t value, const ZOLT::position_t* pos) override;
    std::ostream& print(std::ostream& out) const override;
    uint32_t getMask() const { return mask; }

protected:
    size_t slotIndex() const override { return slot; }
    uint32_t mask;
    size_t slot;
};

// Both lists are instantiated in variable.cpp.
extern template class SlotVariable<SlotList::ints>;
extern template class SlotVariable<SlotList::metas>;
extern template class SlotBitVariable<SlotList::ints>;
extern template class SlotBitVariable<SlotList::metas>;

class FPVariable : public Variable {
public:
    FPVariable(std::string name, size_t slot, double initialValue);
    int getKind() const override { return FP; }
    void accept(VariableVisitor& visitor) override;
    using Variable::accept;
    int32_t getValue(EvaluationContext& context, int32_t offset, const ZOLT::position_t* pos) const override;
    double getFPValue(EvaluationContext& context, int32_t offset, const ZOLT::position_t* pos) const override;
    bool setValue(EvaluationContext& context, int32_t offset, int32_t value, const ZOLT::position_t* pos) override;
    bool setFPValue(EvaluationContext& context, int32_t offset, double value, const ZOLT::position_t* pos) override;
    double getFPInitial() const override { return initialValue; }
    std::ostream& print(std::ostream& out) const override;

protected:
    size_t slotIndex() const override { return slot; }
    size_t slot;
    double initialValue;
};

/// 1 when the process is in this variable's location.
class LocationVariable : public Variable {
public:
    LocationVariable(std::string name, size_t process, Location* location);
    int getKind() const override { return LOCATION; }
    void accept(VariableVisitor& visitor) override;
    using Variable::accept;
    int32_t getValue(EvaluationContext& context, int32_t offset, const ZOLT::position_t* pos) const override;
    std::ostream& print(std::ostream& out) const override;
    size_t getProcess() const { return process; }
    Location* getLocation() const { return location; }

private:
    size_t process;
    Location* location;
};

/// One value for the whole System, kept in the variable; reads and writes
/// notify the context unless quiet.
class SystemMetaVariable : public Variable {
public:
    SystemMetaVariable(int32_t initial, int32_t min, int32_t max, std::string name, bool quiet);
    int getKind() const override { return SYSTEM_META; }
    void accept(VariableVisitor& visitor) override;
    using Variable::accept;
    int32_t getValue(EvaluationContext& context, int32_t offset, const ZOLT::position_t* pos) const override;
    bool setValue(EvaluationContext& context, int32_t offset, int32_t value, const ZOLT::position_t* pos) override;
    std::ostream& print(std::ostream& out) const override;
    /// Reads and writes do not notify the context.
    bool isQuiet() const { return quiet; }
    /// Where the value lives, for a reader that notifies nobody (the machine,
    /// with a context whose notifications do nothing).
    int32_t* valueCell() { return &value; }

private:
    int32_t value;
    bool quiet;
};

class SystemMetaFPVariable : public Variable {
public:
    SystemMetaFPVariable(std::string name, bool quiet, double value);
    int getKind() const override { return SYSTEM_META_FP; }
    void accept(VariableVisitor& visitor) override;
    using Variable::accept;
    int32_t getValue(EvaluationContext& context, int32_t offset, const ZOLT::position_t* pos) const override;
    double getFPValue(EvaluationContext& context, int32_t offset, const ZOLT::position_t* pos) const override;
    bool setValue(EvaluationContext& context, int32_t offset, int32_t value, const ZOLT::position_t* pos) override;
    bool setFPValue(EvaluationContext& context, int32_t offset, double value, const ZOLT::position_t* pos) override;
    std::ostream& print(std::ostream& out) const override;

private:
    double value;
    bool quiet;
};

/// Raises the counted variable by 1 when evaluated (the search depth counter).
class IncrementVariable : public TrivialExpression {
public:
    explicit IncrementVariable(std::shared_ptr<Variable> variable);
    void accept(ExpressionVisitor& visitor) override;
    int32_t evaluate(EvaluationContext& context) override;
    std::ostream& print(std::ostream& out) const override;

private:
    std::shared_ptr<Variable> variable;
};
