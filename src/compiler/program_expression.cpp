#include "compiler/program_expression.h"

#include "compiler/location_predicate.h"
#include "compiler/program.h"
#include "compiler/program_internal.h"

#include "runtime/access_analysis.h"
#include "runtime/errors.h"
#include "runtime/evaluation_context.h"
#include "runtime/expressions.h"
#include "runtime/location.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/variable.h"
#include "runtime/variable_run.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <typeinfo>
#include <ostream>
#include <vector>

namespace {

// The trace reference that evaluation errors report: the record of the
// symbolic state being evaluated in the driver's trace store, -1 without one.
int32_t traceReference(EvaluationContext& context)
{
    return program_internal::traceReferenceOf(context.getSymbolicState());
}

/// a op constant for the comparisons the shapes below take (Lt, Le, Eq).
bool compares(Opcode op, int32_t a, int32_t constant)
{
    switch (op) {
    case Opcode::Lt: return a < constant;
    case Opcode::Le: return a <= constant;
    default: return a == constant;
    }
}

/// Asks the context as the machine's cexpri would; errors leave as the
/// machine's run reports them.
bool satisfiesConstraint(EvaluationContext& context, uint32_t i, uint32_t j, int32_t raw)
{
    try {
        return context.satisfies(i, j, raw);
    } catch (const SymbolicEvaluationError& e) {
        throw SymbolicEvaluationError(e.what(), e.getPosition(), e.getContext(), traceReference(context));
    } catch (const CannotEvaluateExpression& e) {
        throw CannotEvaluateExpression(e.what(), e.getPosition(), e.getContext(), traceReference(context));
    }
}

/// The slot of a plain state variable, -1 for any other: reading the
/// context's integer there is what its getValue does, without the call.
int64_t plainSlot(const Variable& v)
{
    return typeid(v) == typeid(StateVariable) ? static_cast<int64_t>(v.getIndex()) : -1;
}

int32_t readValue(const Variable& v, int64_t slot, EvaluationContext& context)
{
    return slot >= 0 ? context.getInt(static_cast<size_t>(slot), nullptr) : v.getValue(context, 0, nullptr);
}

/// A range that compares one variable with a constant: the commonest guard.
/// It reads the variable directly instead of starting the machine.
class ComparisonProgramExpression : public ProgramExpression {
public:
    ComparisonProgramExpression(const std::shared_ptr<Program>& program, uint32_t start, IntervalSet reads,
                                IntervalSet writes, std::shared_ptr<Variable> variable, Opcode op, int32_t constant,
                                bool negated)
        : ProgramExpression(program, start, std::move(reads), std::move(writes)), variable(std::move(variable)),
          slot(plainSlot(*this->variable)), op(op), constant(constant), negated(negated)
    {
    }

    std::optional<SlotComparison> asSlotComparison() const
    {
        if (slot < 0 || slot > std::numeric_limits<uint32_t>::max())
            return std::nullopt;
        const auto relation = op == Opcode::Lt   ? SlotComparison::Relation::less
                              : op == Opcode::Le ? SlotComparison::Relation::lessEqual
                                                 : SlotComparison::Relation::equal;
        return SlotComparison{static_cast<uint32_t>(slot), constant, relation, negated};
    }

    int32_t evaluate(EvaluationContext& context) override
    {
        int32_t a;
        try {
            a = readValue(*variable, slot, context);
        } catch (const CannotEvaluateExpression&) {
            return ProgramExpression::evaluate(context);  // the machine reports it with its position
        }
        return compares(op, a, constant) != negated ? 1 : 0;
    }

private:
    std::shared_ptr<Variable> variable;
    int64_t slot;
    Opcode op;
    int32_t constant;
    bool negated;
};

/// One clock constraint with a constant bound and nothing else: most clock
/// guards and invariants. It asks the context as the machine's cexpri would,
/// without starting the machine; errors leave as the machine's run reports them.
class ClockConstraintProgramExpression : public ProgramExpression {
public:
    ClockConstraintProgramExpression(const std::shared_ptr<Program>& program, uint32_t start, IntervalSet reads,
                                     IntervalSet writes, uint32_t i, uint32_t j, int32_t raw)
        : ProgramExpression(program, start, std::move(reads), std::move(writes)), i(i), j(j), raw(raw)
    {
    }

    ClockTest asClockTest() const { return ClockTest{i, j, raw, &getProgram()}; }

    /// A limit of two instructions stops the machine's run before its halt.
    static bool straight(const Program& program) { return program.getInstructionLimit() > 2; }

    int32_t evaluate(EvaluationContext& context) override
    {
        if (!straight(getProgram()))
            return ProgramExpression::evaluate(context);
        return satisfiesConstraint(context, i, j, raw) ? 1 : 0;
    }

private:
    uint32_t i;
    uint32_t j;
    int32_t raw;
};

/// A conjunction of variable comparisons and clock constraints with constant
/// bounds (guards such as x > k && id == pid): each part as the two shapes
/// above answer it, in the machine's order, stopping at the first false one.
/// The variables are read before any clock is asked, so that an unreadable
/// one is left to the machine before the context has seen any question.
class ConjunctionProgramExpression : public ProgramExpression {
public:
    enum class PartKind { comparison, clock };
    struct Part {
        PartKind kind;
        Opcode op;  // comparison: Lt, Le or Eq
        bool negated;
        int32_t constant;
        uint32_t i, j;  // clock: the constraint x_i - x_j against raw
        int32_t raw;
        std::shared_ptr<Variable> variable;
    };
    static constexpr size_t maxParts = 8;

    ConjunctionProgramExpression(const std::shared_ptr<Program>& program, uint32_t start, IntervalSet reads,
                                 IntervalSet writes, std::vector<Part> parts, uint32_t steps)
        : ProgramExpression(program, start, std::move(reads), std::move(writes)), parts(std::move(parts)), steps(steps)
    {
    }

    int32_t evaluate(EvaluationContext& context) override
    {
        // Every instruction of the range but the halt may run: a limit that
        // could stop the machine before its halt leaves the range to it.
        if (getProgram().getInstructionLimit() <= steps + 1)
            return ProgramExpression::evaluate(context);
        int32_t values[maxParts];
        try {
            for (size_t k = 0; k < parts.size(); ++k) {
                if (parts[k].kind == PartKind::comparison)
                    values[k] = parts[k].variable->getValue(context, 0, nullptr);
            }
        } catch (const CannotEvaluateExpression&) {
            return ProgramExpression::evaluate(context);  // the machine reports it with its position
        }
        for (size_t k = 0; k < parts.size(); ++k) {
            const Part& part = parts[k];
            const bool holds = part.kind == PartKind::clock
                                   ? satisfiesConstraint(context, part.i, part.j, part.raw)
                                   : compares(part.op, values[k], part.constant) != part.negated;
            if (!holds)
                return 0;
        }
        return 1;
    }

private:
    std::vector<Part> parts;
    uint32_t steps;  // instructions of the range without the halt
};

/// A count of location tests compared with 1: "at most one process of the
/// list is in its location". It reads the locations as the machine's locTest
/// does, without starting the machine.
class LocationCountProgramExpression : public ProgramExpression {
public:
    struct Test {
        uint32_t process;
        int32_t localIndex;
    };

    LocationCountProgramExpression(const std::shared_ptr<Program>& program, uint32_t start, IntervalSet reads,
                                   IntervalSet writes, std::vector<Test> tests)
        : ProgramExpression(program, start, std::move(reads), std::move(writes)), tests(std::move(tests))
    {
    }

    int32_t evaluate(EvaluationContext& context) override
    {
        // The machine runs two instructions per test and three more; a limit
        // that stops it before its halt must stop it here too.
        if (getProgram().getInstructionLimit() <= 2 * tests.size() + 2)
            return ProgramExpression::evaluate(context);
        int32_t count = 0;
        if (context.discrete != nullptr && typeid(context) == typeid(SymbolicEvalContext)) {
            // That context's getLocation reads the state's locations: read them here.
            Location* const* locations = context.discrete->locations.data();
            for (const Test& t : tests) {
                const Location* l = locations[t.process];
                count += l != nullptr && l->getLocalIndex() == t.localIndex ? 1 : 0;
            }
            return count <= 1 ? 1 : 0;
        }
        for (const Test& t : tests) {
            const Location* l = context.getLocation(t.process);
            count += l != nullptr && l->getLocalIndex() == t.localIndex ? 1 : 0;
        }
        return count <= 1 ? 1 : 0;
    }

private:
    std::vector<Test> tests;
};

/// Constants stored into variables of the static layout and nothing else:
/// clock resets and most assignments. It writes as the machine's storeIPop
/// and storeI do, without starting the machine.
class ConstantStoresProgramExpression : public ProgramExpression {
public:
    struct Store {
        std::shared_ptr<Variable> variable;  // the one covering the cell
        int32_t cell;
        int32_t value;
        ZOLT::position_t position;
    };

    ConstantStoresProgramExpression(const std::shared_ptr<Program>& program, uint32_t start, IntervalSet reads,
                                    IntervalSet writes, std::vector<Store> stores)
        : ProgramExpression(program, start, std::move(reads), std::move(writes)), stores(std::move(stores))
    {
    }

    int32_t evaluate(EvaluationContext& context) override
    {
        // One instruction per store and the halt: a limit that stops the
        // machine before its halt must stop it here too.
        if (getProgram().getInstructionLimit() <= stores.size() + 1)
            return ProgramExpression::evaluate(context);
        bool stored = true;
        try {
            for (const Store& s : stores) {
                if (!s.variable->setCell(context, s.cell, 0, s.value, &s.position)) {
                    stored = false;
                    break;
                }
            }
        } catch (const SymbolicEvaluationError& e) {
            throw SymbolicEvaluationError(e.what(), e.getPosition(), e.getContext(), traceReference(context));
        } catch (const CannotEvaluateExpression& e) {
            throw CannotEvaluateExpression(e.what(), e.getPosition(), e.getContext(), traceReference(context));
        }
        // A value out of range: the machine stores the same constants again
        // up to that one and reports it as it always does.
        if (!stored)
            return ProgramExpression::evaluate(context);
        return stores.back().cell;  // what storeI leaves
    }

private:
    std::vector<Store> stores;
};

/// A cell of an array of constants indexed by one variable: channel arrays
/// indexed by a state variable, mostly. It reads the index and the constant
/// as the machine's lid, array and load do, without starting the machine; an
/// index out of range is left to the machine, which reports it.
class ConstantArrayProgramExpression : public ProgramExpression {
public:
    ConstantArrayProgramExpression(const std::shared_ptr<Program>& program, uint32_t start, IntervalSet reads,
                                   IntervalSet writes, std::shared_ptr<Variable> index,
                                   std::vector<std::shared_ptr<Variable>> cells)
        : ProgramExpression(program, start, std::move(reads), std::move(writes)), index(std::move(index)),
          slot(plainSlot(*this->index)), cells(std::move(cells))
    {
    }

    int32_t evaluate(EvaluationContext& context) override
    {
        // Five instructions, the halt among them.
        if (getProgram().getInstructionLimit() <= 5)
            return ProgramExpression::evaluate(context);
        int32_t i;
        try {
            i = readValue(*index, slot, context);
        } catch (const CannotEvaluateExpression&) {
            return ProgramExpression::evaluate(context);  // the machine reports it with its position
        }
        if (i < 0 || static_cast<size_t>(i) >= cells.size())
            return ProgramExpression::evaluate(context);
        return cells[static_cast<size_t>(i)]->getValue(context, 0, nullptr);
    }

private:
    std::shared_ptr<Variable> index;
    int64_t slot;
    std::vector<std::shared_ptr<Variable>> cells;
};

/// A straight run of pushes, cell reads, additions, subtractions and array
/// indexing ending in one value: an array cell at an index read from another
/// array, as queue heads and tails are. It runs the steps on a small stack of
/// its own. Every cell it can read (each array's cells lie from a constant
/// base on) has no side effect when read: state cells, constants and quiet
/// meta cells of the static layout. So a run that meets an index out of
/// range or an error while reading can hand over to the machine, which then
/// gives the value or the error as it always does.
class StraightReadProgramExpression : public ProgramExpression {
public:
    struct Step {
        Opcode op;
        int32_t a;  // push: the value; lid: the cell; array: the count
        int32_t b;  // array: the stride
    };
    static constexpr size_t maxSteps = 16;
    static constexpr size_t maxDepth = 8;

    StraightReadProgramExpression(const std::shared_ptr<Program>& program, uint32_t start, IntervalSet reads,
                                  IntervalSet writes, std::vector<Step> steps)
        : ProgramExpression(program, start, std::move(reads), std::move(writes)), steps(std::move(steps))
    {
    }

    int32_t evaluate(EvaluationContext& context) override
    {
        // The machine runs the steps and the halt; a limit that stops it
        // before the halt must stop it here too.
        if (getProgram().getInstructionLimit() <= steps.size() + 1)
            return ProgramExpression::evaluate(context);
        const auto table = program_internal::variableTable(getProgram().getSystemPointer());
        int32_t stack[maxDepth];
        size_t depth = 0;
        try {
            for (const Step& s : steps) {
                switch (s.op) {
                case Opcode::Push: stack[depth++] = s.a; break;
                case Opcode::Lid:
                    if (!read(table, s.a, context, stack[depth++]))
                        return ProgramExpression::evaluate(context);
                    break;
                case Opcode::Load:
                    if (!read(table, stack[depth - 1], context, stack[depth - 1]))
                        return ProgramExpression::evaluate(context);
                    break;
                case Opcode::Plus:
                    --depth;
                    stack[depth - 1] = wrapped(u(stack[depth - 1]) + u(stack[depth]));
                    break;
                case Opcode::Minus:
                    --depth;
                    stack[depth - 1] = wrapped(u(stack[depth - 1]) - u(stack[depth]));
                    break;
                default: {  // array
                    const int32_t i = stack[--depth];
                    if (i < 0 || i >= s.a)
                        return ProgramExpression::evaluate(context);
                    stack[depth - 1] = wrapped(u(stack[depth - 1]) + u(i) * u(s.b));
                    break;
                }
                }
            }
        } catch (...) {
            return ProgramExpression::evaluate(context);  // the machine raises it as it always does
        }
        return stack[0];
    }

private:
    static uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }
    static int32_t wrapped(uint32_t v) { return static_cast<int32_t>(v); }

    static bool read(const program_internal::VariableTable& table, int32_t cell, EvaluationContext& context,
                     int32_t& value)
    {
        // The cells were checked when the steps were made; the list may have moved since.
        const auto k = static_cast<uint32_t>(cell);
        if (k >= table.mainCount)
            return false;
        value = table.main[k]->getCell(context, cell, 0, nullptr);
        return true;
    }

    std::vector<Step> steps;
};

/// Cells first .. last of the static layout all leave everything unchanged
/// when read, context included: state cells, constants and quiet meta cells.
bool sideEffectFreeCells(const program_internal::VariableTable& table, int64_t first, int64_t last)
{
    if (first < 0 || last < first || last >= static_cast<int64_t>(table.mainCount))
        return false;
    const Variable* checked = nullptr;  // a run covers many cells: one look per variable
    for (int64_t k = first; k <= last; ++k) {
        const Variable* v = table.main[k];
        if (v == checked)
            continue;
        if (v == nullptr || v->isDynamic())
            return false;
        const auto* meta = dynamic_cast<const SystemMetaVariable*>(v);
        const bool free = dynamic_cast<const StateVariable*>(v) != nullptr ||
                          dynamic_cast<const StateVariableRun*>(v) != nullptr ||
                          (dynamic_cast<const ConstantVariable*>(v) != nullptr && v->isConstant()) ||
                          (meta != nullptr && meta->isQuiet() && v->cellCount() == 1);
        if (!free)
            return false;
        checked = v;
    }
    return true;
}

}  // namespace

std::optional<SlotComparison> slotComparisonOf(const Expression& e)
{
    if (typeid(e) != typeid(ComparisonProgramExpression))
        return std::nullopt;
    return static_cast<const ComparisonProgramExpression&>(e).asSlotComparison();
}

bool ClockTest::straight() const { return ClockConstraintProgramExpression::straight(*program); }

std::optional<ClockTest> clockTestOf(const Expression& e)
{
    if (typeid(e) != typeid(ClockConstraintProgramExpression))
        return std::nullopt;
    return static_cast<const ClockConstraintProgramExpression&>(e).asClockTest();
}

ProgramExpression::ProgramExpression(const std::shared_ptr<Program>& program, uint32_t start, IntervalSet reads,
                                     IntervalSet writes)
    : program(program.get()), start(start), reads(std::move(reads)), writes(std::move(writes))
{
}

void ProgramExpression::accept(ExpressionVisitor& visitor)
{
    // The access analysis cannot look into bytecode; hand it what the compiler recorded.
    if (auto* accesses = dynamic_cast<ReadWriteVisitor*>(&visitor))
        accesses->addProgramAccesses(reads, writes);
    visitor.visitProgramExpression(*this);
}

int32_t ProgramExpression::evaluate(EvaluationContext& context)
{
    try {
        const int32_t r = program->run(context, start);
        return r == 0 ? 0 : program->intStackAt(static_cast<uint32_t>(r));
    } catch (const SymbolicEvaluationError& e) {
        throw SymbolicEvaluationError(e.what(), e.getPosition(), e.getContext(), traceReference(context));
    } catch (const CannotEvaluateExpression& e) {
        throw CannotEvaluateExpression(e.what(), e.getPosition(), e.getContext(), traceReference(context));
    }
}

std::ostream& ProgramExpression::print(std::ostream& out) const
{
    return program->printFunction(start, out);
}

std::shared_ptr<Expression> makeProgramExpression(Program& program, uint32_t start, IntervalSet reads,
                                                  IntervalSet writes)
{
    // The opcodes of the range from `start`, as far as the shapes need them.
    auto opAt = [&](uint32_t address) { return static_cast<Opcode>(program.opcodeAt(address)); };
    auto next = [&](uint32_t address) { return address + 1 + Program::operandCount(program.opcodeAt(address)); };
    auto follows = [&](uint32_t address, std::initializer_list<Opcode> ops) {
        for (Opcode op : ops) {
            if (address >= program.size() || opAt(address) != op)
                return false;
            address = next(address);
        }
        return true;
    };

    const Opcode first = opAt(start);
    const uint32_t second = next(start);
    if (first == Opcode::Push && follows(second, {Opcode::Halt}))
        return makeConstant(static_cast<int32_t>(program.getWord(start + 1)));
    if (first == Opcode::DoublePush && follows(second, {Opcode::DoubleRet, Opcode::Halt}))
        return makeDoubleConstant(program.getDouble(start + 1));
    if (first == Opcode::Lid && follows(second, {Opcode::Halt})) {
        const auto table = program_internal::variableTable(program.getSystemPointer());
        const auto index = static_cast<int32_t>(program.getWord(start + 1));
        if (Variable* v = table.find(index))
            return v->cellVariable(index)->shared_from_this();
        throw Bug("Variable index " + std::to_string(index) + " outside the layout");
    }

    auto shared = program.shared_from_this();
    // lid v; push k; eq, lt or le; not or nothing: v compared with k, v a
    // variable of the static layout (dynamic ones come and go).
    struct Comparison {
        std::shared_ptr<Variable> variable;
        Opcode op;
        int32_t constant;
        bool negated;
        uint32_t after;  // the address after the shape
    };
    auto comparisonAt = [&](uint32_t a) -> std::optional<Comparison> {
        if (!follows(a, {Opcode::Lid, Opcode::Push}))
            return std::nullopt;
        const uint32_t compare = next(next(a));
        const Opcode op = compare < program.size() ? opAt(compare) : Opcode::Halt;
        if (op != Opcode::Eq && op != Opcode::Lt && op != Opcode::Le)
            return std::nullopt;
        uint32_t after = next(compare);
        const bool negated = follows(after, {Opcode::Not});
        if (negated)
            after = next(after);
        const auto table = program_internal::variableTable(program.getSystemPointer());
        const uint32_t index = program.getWord(a + 1);
        Variable* run = index < table.mainCount ? table.find(static_cast<int32_t>(index)) : nullptr;
        if (run == nullptr)
            return std::nullopt;
        Variable* v = run->cellVariable(static_cast<int32_t>(index));
        return Comparison{std::static_pointer_cast<Variable>(v->shared_from_this()), op,
                          static_cast<int32_t>(program.getWord(next(a) + 1)), negated, after};
    };
    if (const auto c = comparisonAt(start); c && follows(c->after, {Opcode::Halt}))
        return std::make_shared<ComparisonProgramExpression>(shared, start, std::move(reads), std::move(writes),
                                                             c->variable, c->op, c->constant, c->negated);
    {
        // part (copy, jmpz, part, and)* halt, where a part is one of the two
        // shapes above and every jmpz goes to the halt or to a later copy of
        // the chain: a false part leaves 0 and each later copy, jmpz pair
        // passes it on to the halt.
        using Conjunction = ConjunctionProgramExpression;
        std::vector<Conjunction::Part> parts;
        std::vector<uint32_t> copies;   // addresses of the chain's copies
        std::vector<std::pair<uint32_t, uint32_t>> jumps;  // (jmpz address, target)
        uint32_t steps = 0;
        // One part from a; the address after it, or 0 when none starts there.
        auto part = [&](uint32_t a) -> uint32_t {
            if (a >= program.size())
                return 0;
            if (opAt(a) == Opcode::Cexpri) {
                parts.push_back({Conjunction::PartKind::clock, Opcode::Halt, false, 0, program.getWord(a + 1),
                                 program.getWord(a + 2), static_cast<int32_t>(program.getWord(a + 3)), nullptr});
                steps += 1;
                return next(a);
            }
            const auto c = comparisonAt(a);
            if (!c)
                return 0;
            parts.push_back({Conjunction::PartKind::comparison, c->op, c->negated, c->constant, 0, 0, 0, c->variable});
            steps += c->negated ? 4 : 3;
            return c->after;
        };
        uint32_t a = part(start);
        while (a != 0 && parts.size() < Conjunction::maxParts && follows(a, {Opcode::Copy, Opcode::Jmpz})) {
            copies.push_back(a);
            const uint32_t jump = next(a);
            jumps.emplace_back(jump, program.getWord(jump + 1));
            a = part(next(jump));
            if (a == 0 || !follows(a, {Opcode::And}))
                a = 0;
            else
                a = next(a);
            steps += 3;
        }
        bool shaped = a != 0 && parts.size() >= 2 && follows(a, {Opcode::Halt});
        for (const auto& [at, target] : jumps) {
            shaped = shaped && target > at &&
                     (target == a || std::find(copies.begin(), copies.end(), target) != copies.end());
        }
        if (shaped)
            return std::make_shared<ConjunctionProgramExpression>(shared, start, std::move(reads), std::move(writes),
                                                                  std::move(parts), steps);
    }
    if (first == Opcode::Cexpri && follows(second, {Opcode::Halt}))
        return std::make_shared<ClockConstraintProgramExpression>(
            shared, start, std::move(reads), std::move(writes), program.getWord(start + 1), program.getWord(start + 2),
            static_cast<int32_t>(program.getWord(start + 3)));
    if (first == Opcode::Push && follows(second, {Opcode::Lid, Opcode::Array, Opcode::Load, Opcode::Halt})) {
        // push base, lid k, array count 1 lower, load: constants base .. base + count - 1.
        const auto table = program_internal::variableTable(program.getSystemPointer());
        const uint32_t array = next(second);
        const auto base = static_cast<int64_t>(static_cast<int32_t>(program.getWord(start + 1)));
        const auto count = static_cast<int64_t>(static_cast<int32_t>(program.getWord(array + 1)));
        const uint32_t k = program.getWord(second + 1);
        Variable* run = k < table.mainCount ? table.find(static_cast<int32_t>(k)) : nullptr;
        std::vector<std::shared_ptr<Variable>> cells;
        const bool plain = program.getWord(array + 2) == 1 && count > 0 && base >= 0 &&
                           base + count <= static_cast<int64_t>(table.mainCount);
        for (int64_t c = base; plain && c < base + count; ++c) {
            auto* v = dynamic_cast<ConstantVariable*>(table.find(static_cast<int32_t>(c)));
            if (v == nullptr || !v->isConstant() || v->cellCount() != 1)
                break;
            cells.push_back(std::static_pointer_cast<Variable>(v->shared_from_this()));
        }
        if (run != nullptr && plain && static_cast<int64_t>(cells.size()) == count)
            return std::make_shared<ConstantArrayProgramExpression>(
                shared, start, std::move(reads), std::move(writes),
                std::static_pointer_cast<Variable>(run->cellVariable(static_cast<int32_t>(k))->shared_from_this()),
                std::move(cells));
    }
    if (first == Opcode::StoreIPop || first == Opcode::StoreI) {
        // (storeIPop k v)*, storeI k v, halt over cells of the static layout.
        const auto table = program_internal::variableTable(program.getSystemPointer());
        std::vector<ConstantStoresProgramExpression::Store> stores;
        uint32_t a = start;
        bool shaped = false;
        while (a < program.size() && (opAt(a) == Opcode::StoreIPop || opAt(a) == Opcode::StoreI)) {
            const uint32_t cell = program.getWord(a + 1);
            Variable* v = cell < table.mainCount ? table.find(static_cast<int32_t>(cell)) : nullptr;
            if (v == nullptr)
                break;
            stores.push_back({std::static_pointer_cast<Variable>(v->shared_from_this()), static_cast<int32_t>(cell),
                              static_cast<int32_t>(program.getWord(a + 2)), program.getPosition(a)});
            const bool last = opAt(a) == Opcode::StoreI;
            a = next(a);
            if (last) {
                shaped = follows(a, {Opcode::Halt});
                break;
            }
        }
        if (shaped)
            return std::make_shared<ConstantStoresProgramExpression>(shared, start, std::move(reads),
                                                                     std::move(writes), std::move(stores));
    }
    if (first == Opcode::LocTest) {
        // locTest, then (locTest, plus) for each further test, then push 1, le, halt.
        std::vector<LocationCountProgramExpression::Test> tests;
        uint32_t a = start;
        while (a < program.size() && opAt(a) == Opcode::LocTest &&
               (tests.empty() || follows(next(a), {Opcode::Plus}))) {
            tests.push_back({program.getWord(a + 1), static_cast<int32_t>(program.getWord(a + 2))});
            a = next(a);
            if (tests.size() > 1)
                a = next(a);
        }
        if (tests.size() > 1 && follows(a, {Opcode::Push, Opcode::Le, Opcode::Halt}) && program.getWord(a + 1) == 1)
            return std::make_shared<LocationCountProgramExpression>(shared, start, std::move(reads), std::move(writes),
                                                                    std::move(tests));
    }
    {
        // A straight read: pushes, cell reads, plus, minus and array, one value
        // at the halt. What each stack entry can be: a constant, the cells of
        // one array (lowest and highest), or any value.
        struct Entry {
            enum class Kind { constant, cells, any } kind;
            int64_t lo, hi;
        };
        const auto table = program_internal::variableTable(program.getSystemPointer());
        std::vector<StraightReadProgramExpression::Step> steps;
        Entry stack[StraightReadProgramExpression::maxDepth];
        size_t depth = 0;
        uint32_t arrays = 0;
        bool shaped = false;
        for (uint32_t a = start; a < program.size() && steps.size() <= StraightReadProgramExpression::maxSteps;
             a = next(a)) {
            const Opcode op = opAt(a);
            const auto arg = [&](uint32_t i) { return static_cast<int32_t>(program.getWord(a + 1 + i)); };
            if (op == Opcode::Halt) {
                // One array alone is a constant array's shape or left to the machine.
                shaped = depth == 1 && arrays >= 2;
                break;
            }
            if (op == Opcode::Push || op == Opcode::Lid) {
                if (depth == StraightReadProgramExpression::maxDepth ||
                    (op == Opcode::Lid && !sideEffectFreeCells(table, arg(0), arg(0))))
                    break;
                stack[depth++] = op == Opcode::Push ? Entry{Entry::Kind::constant, arg(0), arg(0)}
                                                    : Entry{Entry::Kind::any, 0, 0};
                steps.push_back({op, arg(0), 0});
            } else if ((op == Opcode::Plus || op == Opcode::Minus) && depth >= 2) {
                stack[--depth - 1] = Entry{Entry::Kind::any, 0, 0};
                steps.push_back({op, 0, 0});
            } else if (op == Opcode::Array && depth >= 2 && stack[depth - 2].kind == Entry::Kind::constant &&
                       arg(0) > 0 && arg(1) >= 0) {
                const int64_t base = stack[depth - 2].lo;
                stack[--depth - 1] = Entry{Entry::Kind::cells, base, base + int64_t{arg(0) - 1} * arg(1)};
                ++arrays;
                steps.push_back({op, arg(0), arg(1)});
            } else if (op == Opcode::Load && depth >= 1 && stack[depth - 1].kind != Entry::Kind::any &&
                       sideEffectFreeCells(table, stack[depth - 1].lo, stack[depth - 1].hi)) {
                stack[depth - 1] = Entry{Entry::Kind::any, 0, 0};
                steps.push_back({op, 0, 0});
            } else {
                break;
            }
        }
        if (shaped && steps.size() <= StraightReadProgramExpression::maxSteps)
            return std::make_shared<StraightReadProgramExpression>(shared, start, std::move(reads),
                                                                   std::move(writes), std::move(steps));
    }
    if (first == Opcode::Push && (follows(second, {Opcode::DoubleLoad, Opcode::DoubleRet, Opcode::Halt}) ||
                                  follows(second, {Opcode::DoubleLoad, Opcode::DoubleNeg, Opcode::DoubleRet,
                                                   Opcode::Halt})))
        return std::make_shared<SolvableProgramExpression>(shared, start, std::move(reads), std::move(writes));
    if (auto predicate = makeLocationPredicate(shared, start, reads, writes))
        return predicate;
    return std::make_shared<ProgramExpression>(shared, start, std::move(reads), std::move(writes));
}
