// Compile-time evaluation: compile into the Program being built, run once on
// the state-free context, read the result, cut the code (and any cells made
// on the way) off again. Also initial values and program expressions.

#include "compiler/compiler_settings.h"
#include "compiler/program.h"
#include "compiler/program_expression.h"
#include "compiler/symbol.h"
#include "compiler/system_compiler.h"
#include "model/document/declarations.h"
#include "runtime/errors.h"
#include "runtime/evaluation_context.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "runtime/variable.h"

#include <algorithm>
#include <limits>

using namespace ZOLT::Constants;
using ZOLT::expression_t;
using ZOLT::position_t;
using ZOLT::type_t;

namespace {

// Compares the raw pointers of the list with the owners in `gone`. The entries that stay keep
// their order, which matters to lists read by position.
template <typename T>
void dropFrom(std::vector<T*>& list, const std::vector<std::shared_ptr<Variable>>& gone)
{
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](T* v) {
                                  return std::any_of(gone.begin(), gone.end(),
                                                     [&](const auto& g) { return g.get() == v; });
                              }),
               list.end());
}

// Keeps the part of the set under n and shortens an interval that straddles it. With n = 10, [4,
// 7] stays, [8, 12] becomes [8, 9] and [10, 11] goes.
IntervalSet below(const IntervalSet& set, int32_t n)
{
    IntervalSet out;
    for (const Interval& i : set)
        if (i.lo < n)
            out.insert(Interval{i.lo, std::min(i.hi, n - 1)});
    return out;
}

/// Undoes one compile's evaluation: the run-time state of the Program and
/// the layout, whatever happens in between.
class EvaluationScope {
public:
    // Has to be constructed before the first emit, because everything emitted or laid out after
    // this point counts as belonging to the evaluation.
    explicit EvaluationScope(SystemCompiler& c) : c(c), start(c.getProgram().mark()), cells(c.nextCell()) {}
    // Runs on a throw as well, so a failed compile leaves no half-written code behind. The layout
    // is touched only when the evaluation really made cells, which spares the usual case the walk
    // over all lists.
    ~EvaluationScope()
    {
        c.getProgram().truncate(start);
        if (c.nextCell() != cells)
            c.truncateVariables(cells);
    }
    SystemCompiler& c;
    const uint32_t start;
    const int32_t cells;
};

}  // namespace

// Removes the variables with id n or higher from the layout and from the lists and id sets that
// index it. The ids must leave all of these together, since the next cell made takes the same id
// again.
void SystemCompiler::truncateVariables(int32_t n)
{
    // Collect what goes, then remove it from every list that indexes it.
    std::vector<std::shared_ptr<Variable>> gone;
    // Ids count through the static part first and go on in the dynamic part, so this size is where
    // the dynamic ids begin.
    const int32_t statics = static_cast<int32_t>(system->variables.size());
    auto collect = [&](const VariableLayout& part) {
        for (const auto& v : part.variables())
            if (v->getId() >= n)
                gone.push_back(v);
    };
    // A cut inside the static part also takes the dynamic variables, whose ids lie above it. With
    // 10 static and 4 dynamic variables, n = 8 searches both parts, n = 12 only the dynamic one,
    // and n = 14 neither.
    if (n < statics) {
        collect(system->variables);
        collect(system->dynamicVariables);
    } else if (n - statics < static_cast<int32_t>(system->dynamicVariables.size())) {
        collect(system->dynamicVariables);
    }
    if (gone.empty())
        return;
    // These lists hold raw pointers, so they are purged before the layout gives up its variables.
    // Meanwhile `gone` shares ownership and keeps the compared addresses from being reused.
    for (auto* list : {&system->intVariables, &system->dynamicIntVariables, &system->stateMetaVariables,
                       &system->systemMetaVariables, &system->stateVariables, &system->dynamicStateVariables,
                       &system->fpVariables, &system->dynamicFpVariables})
        dropFrom(*list, gone);
    for (auto* list : {&system->clocks, &system->hybridClocks, &system->dynamicClocks})
        dropFrom(*list, gone);
    system->stateIds = below(system->stateIds, n);
    system->clockIds = below(system->clockIds, n);
    system->locationIds = below(system->locationIds, n);
    system->truncateVariables(static_cast<uint64_t>(n));
}

// Runs the expression as throwaway code and returns the last integer it leaves. The nested block
// ends the scope before the result is read, so cutting the code must leave the integer stack's
// contents alone.
int32_t SystemCompiler::evaluateConstant(const expression_t& e)
{
    int32_t index;
    {
        EvaluationScope undo(*this);
        // A symbol coming back means that the code left a reference, and LoadN replaces it with
        // the cells it refers to. Null means that the value itself is already on the stack.
        if (Symbol* shape = compileExpressionCode(e))
            program->emit(e.getPosition(), Opcode::LoadN, shape->size);
        program->emit(e.getPosition(), Opcode::Halt);
        index = program->run(globalEvaluationContext, undo.start);
    }
    return program->intStackAt(static_cast<uint32_t>(index));
}

// The floating-point counterpart of evaluateConstant. Here the scope lives until the function
// returns, so the result is read before the code is cut.
double SystemCompiler::evaluateDoubleConstant(const expression_t& e)
{
    EvaluationScope undo(*this);
    compileDouble(e, true);
    program->emit(e.getPosition(), Opcode::Halt);
    // Taken before the run: this evaluation may be nested in a running one whose doubles lie below
    // the base. A top that has not risen above it means that the expression left no double, and
    // the value underneath must not be mistaken for the result.
    const uint32_t doubleBase = program->runDoubleBase();
    program->run(globalEvaluationContext, undo.start);
    const double* top = program->getDoubleTop();
    if (top == nullptr || top <= program->doubleStackData() + doubleBase)
        throw CompileError(messages::cannotBuildExpression, e.getPosition());
    // The top points one past the last value, hence the -1.
    return top[-1];
}

// Appends the values of one expression to initialValues and tells whether it left a reference. It
// cleans up by hand instead of with EvaluationScope, because on success the cells behind a
// reference have to survive.
bool SystemCompiler::evaluateInitialiser(const expression_t& e, bool reference)
{
    const uint32_t start = program->mark();
    const int32_t cells = nextCell();
    bool leftReference = false;
    int32_t index = 0;
    // Spawning compiles instances from inside a running update: this run then
    // starts above the update's operands, which are not part of the value.
    const uint32_t base = program->runIntBase();
    const uint32_t doubleBase = program->runDoubleBase();
    try {
        if (reference) {
            leftReference = compileExpressionCode(e) != nullptr;
        } else if (isFloatingPointValued(e)) {
            compileDouble(e, true);
        } else {
            compileValue(e);
        }
        program->emit(e.getPosition(), Opcode::Halt);
        index = program->run(globalEvaluationContext, start);
    } catch (...) {
        program->truncate(start);
        if (nextCell() != cells)
            truncateVariables(cells);
        throw;
    }
    program->truncate(start);
    // Cells made for a reference stay: the reference points at them.
    if (!leftReference && nextCell() != cells)
        truncateVariables(cells);

    const double* first = program->doubleStackData() + doubleBase;
    const double* top = program->getDoubleTop();
    // A null top counts as no doubles. Otherwise the difference is the number of values this run
    // left above its own base.
    const int64_t doubles = top ? top - first : 0;
    const bool hasInts = index > static_cast<int32_t>(base);
    const bool hasDoubles = doubles > 0;
    // The values must all be integers or all be doubles. With both kinds their relative order
    // could not be told from two separate stacks, and with neither there is nothing to initialise
    // from.
    if (hasInts == hasDoubles)
        throw CompileError(messages::cannotBuildExpression, e.getPosition());
    // The integer index names the last used cell, so base 4 and index 6 give two values, cells 5
    // and 6. The half of the record that is not in use gets NaN here and the smallest int32 below;
    // the flag tells which half counts.
    for (int32_t i = static_cast<int32_t>(base) + 1; i <= index; ++i)
        initialValues.push(InitialValue{e.getPosition(), program->intStackAt(static_cast<uint32_t>(i)), true,
                                             std::numeric_limits<double>::quiet_NaN()});
    for (int64_t d = 0; d < doubles; ++d)
        initialValues.push(
            InitialValue{e.getPosition(), std::numeric_limits<int32_t>::min(), false, first[d]});
    return leftReference;
}

// Walks a nested list depth first and from left to right, so that the values land in initialValues
// in the order of the elements. Returns true if at least one leaf left a reference.
bool SystemCompiler::evaluateInitialiserTree(const expression_t& e, bool reference)
{
    const type_t t = e.getType();
    // An operand does not make an expression a list: a + b has two, but its type is a leaf type
    // and it is evaluated whole. Calls are excluded below for the same reason, as their operands
    // are not the parts of the result.
    const bool leafType = t.is(INT) || t.is(BOOL) || t.is(PROCESS_VAR) || t.is(LOCATION) || t.is(LOCATION_EXPR) ||
                          t.is(DOUBLE) || t.is(CHANNEL) || t.is(CLOCK);
    if (e.getSize() > 0 && !leafType && e.getKind() != FUNCALL && e.getKind() != FUNCALL_EXT) {
        bool any = false;
        // The |= does not short-circuit, and must not: each element has to be evaluated for the
        // values it pushes, even after an earlier one has left a reference.
        for (uint32_t i = 0; i < e.getSize(); ++i)
            any |= evaluateInitialiserTree(e[i], reference);
        return any;
    }
    return evaluateInitialiser(e, reference);
}

// Builds the default as an expression tree shaped like the type, one node for each element.
// compileInitialValue falls back on it for shapes that pushDefaultValues declines.
expression_t SystemCompiler::defaultInitialiser(const type_t& type, position_t pos)
{
    if (type.is(ARRAY)) {
        const type_t size = type.getArraySize();
        // These bounds describe an empty array, which is what a size that is not a range ends up
        // as.
        int32_t lower = 0, upper = -1;
        if (size.is(RANGE)) {
            const auto [lo, hi] = size.getRange();
            lower = evaluateConstant(lo);
            upper = evaluateConstant(hi);
        }
        std::vector<expression_t> elements;
        const type_t element = type.getSub();
        for (int64_t i = lower; i <= upper; ++i)
            elements.push_back(defaultInitialiser(element, pos));
        return expression_t::createNary(LIST, std::move(elements), pos, type);
    }
    if (type.is(STRUCT)) {
        std::vector<expression_t> fields;
        for (uint32_t i = 0; i < type.getFieldCount(); ++i)
            fields.push_back(defaultInitialiser(type.getSubAt(i), pos));
        return expression_t::createNary(LIST, std::move(fields), pos, type);
    }
    if (type.is(DOUBLE))
        return expression_t::createDouble(pos, 0.0);
    if (type.is(RANGE) || type.is(SCALAR)) {
        if (type.is(RANGE)) {
            // 0 when the range admits it, else its lower bound.
            const auto [lo, hi] = type.getRange();
            const int32_t lower = evaluateConstant(lo);
            const int32_t upper = evaluateConstant(hi);
            // [-2, 4] gives 0, [3, 7] gives 3 and [-5, -2] gives -5.
            return expression_t::createConstant(lower <= 0 && 0 <= upper ? 0 : lower, pos);
        }
    }
    return expression_t::createConstant(0, pos);
}

// Pushes the defaults straight into initialValues without an expression for each element. False
// means that the shape is not handled, and a struct may then have pushed some fields already, so
// the caller must clear the list before trying another way.
bool SystemCompiler::pushDefaultValues(const type_t& type, position_t pos)
{
    if (type.is(ARRAY)) {
        const type_t size = type.getArraySize();
        if (!size.is(RANGE))
            return false;
        const auto [lo, hi] = size.getRange();
        const int32_t lower = evaluateConstant(lo);
        const int32_t upper = evaluateConstant(hi);
        if (upper < lower)
            return false;
        // Every element has the same defaults: work them out once.
        InitialValues before = std::move(initialValues);
        // A moved-from object is not certain to be empty, so it is cleared before the values of
        // one element are gathered in it. The earlier values come back below whether or not the
        // element was simple.
        initialValues.clear();
        const bool simple = pushDefaultValues(type.getSub(), pos);
        InitialValues element = std::move(initialValues);
        initialValues = std::move(before);
        // Bounds 2 and 5 append four copies. The count is worked out in 64 bits because the span
        // of two int32 bounds can exceed int32.
        if (simple)
            initialValues.append(element, static_cast<uint64_t>(int64_t{upper} - lower + 1));
        return simple;
    }
    if (type.is(STRUCT)) {
        if (type.getFieldCount() == 0)
            return false;
        for (uint32_t i = 0; i < type.getFieldCount(); ++i)
            if (!pushDefaultValues(type.getSubAt(i), pos))
                return false;
        return true;
    }
    constexpr double noDouble = std::numeric_limits<double>::quiet_NaN();
    if (type.is(DOUBLE)) {
        initialValues.push(InitialValue{pos, std::numeric_limits<int32_t>::min(), false, 0.0});
    } else if (type.is(RANGE)) {
        const auto [lo, hi] = type.getRange();
        const int32_t lower = evaluateConstant(lo);
        const int32_t upper = evaluateConstant(hi);
        initialValues.push(InitialValue{pos, lower <= 0 && 0 <= upper ? 0 : lower, true, noDouble});
    } else {
        initialValues.push(InitialValue{pos, 0, true, noDouble});
    }
    return true;
}

// Leaves the values of one declaration in initialValues, which stays empty when it takes none or
// is a reference without an initialiser.
void SystemCompiler::compileInitialValue(Symbol& symbol)
{
    initialValues.clear();
    const type_t& t = symbol.type;
    // Declarations without data (functions, processes, channels, locations) take no values.
    if (!(t.is(CLOCK) || t.is(INT) || t.is(DOUBLE) || t.is(STRING) || t.is(BOOL) || t.is(SCALAR) || t.is(ARRAY) ||
          t.is(STRUCT) || symbol.ref))
        return;
    if (t.is(ARRAY) && !typeHoldsData(t.stripArray()) && !t.stripArray().is(SCALAR))
        return;
    const position_t pos = t.getPosition();
    expression_t init = symbol.hasInitialiser ? symbol.initialiser : expression_t{};
    if (init.empty()) {
        if (symbol.ref)
            return;
        const type_t type = removeReferences(t);
        if (pushDefaultValues(type, pos))
            return;
        // Drops what a declined attempt pushed before it gave up, or those values would come
        // twice.
        initialValues.clear();
        init = defaultInitialiser(type, pos);
    }
    const bool leftReference = evaluateInitialiserTree(init, symbol.ref);
    if (symbol.ref && !leftReference)
        throw CompileError(messages::notAReference, init.getPosition());
}

// Unlike the evaluations above, this code stays in the Program: the returned expression enters it
// at `start`, and the Halt ends its run.
std::shared_ptr<Expression> SystemCompiler::compileProgramExpression(const expression_t& e)
{
    const uint32_t start = program->label();
    compileExpressionCode(e);
    program->emit(e.getPosition(), Opcode::Halt);
    IntervalSet reads, writes;
    analyser->collectReads(e, reads);
    analyser->collectWrites(e, writes);
    // The line has to be formatted before the return, which moves both sets away.
    if (settings.compileOnly)
        expressionLines.push_back(formatExpressionLine(start, reads, writes, e.str()));
    return makeProgramExpression(*program, start, std::move(reads), std::move(writes));
}

// Compiles only the tail that the process lacks. With 3 compiled and 5 listed it adds numbers 3
// and 4, so the positions that bytecode already refers to do not shift.
void SystemCompiler::compileProgramExpressions(Process& process, const std::vector<expression_t>& expressions)
{
    if (expressions.size() <= process.expressions.size())
        return;
    // The caller has made the process's scope current.
    for (size_t i = process.expressions.size(); i < expressions.size(); ++i)
        process.expressions.push_back(compileProgramExpression(expressions[i]));
}
