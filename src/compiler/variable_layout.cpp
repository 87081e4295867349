// The variable layout: every declared symbol becomes a run of entries in the
// System's layout (constants, state, meta and bit variables, doubles, clocks,
// channels), in declaration order.

#include "compiler/program.h"
#include "compiler/symbol.h"
#include "compiler/system_compiler.h"
#include "runtime/errors.h"
#include "runtime/evaluation_context.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "runtime/variable_run.h"

#include "zones/system_stats.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace ZOLT::Constants;
using ZOLT::position_t;
using ZOLT::type_t;

namespace {
// Full int32 span, the default bounds of an integer declared without a range.
constexpr int32_t intMin = std::numeric_limits<int32_t>::min();
constexpr int32_t intMax = std::numeric_limits<int32_t>::max();

// Yields the value as int32. Integers pass straight through, while doubles go through the checked
// conversion together with the value's source position.
int32_t asInt(const InitialValue& v)
{
    return v.isInteger ? v.intValue : toInt32Checked(v.doubleValue, &v.position);
}
double asDouble(const InitialValue& v) { return v.isInteger ? static_cast<double>(v.intValue) : v.doubleValue; }
}  // namespace

// Index the next laid-out entry will take. During a dynamic compile the dynamic variables are
// numbered after the static ones, so 100 static and 7 dynamic entries give 107. declareVariable
// reads it before and after its work to derive a symbol's offset and size.
int32_t SystemCompiler::nextCell() const
{
    size_t n = system->variables.size();
    if (dynamicCompile)
        n += system->dynamicVariables.size();
    return static_cast<int32_t>(n);
}

namespace {
/// Half the memory the process may use, or 0 when unknown.
int64_t layoutBudget() { return static_cast<int64_t>(engine_memory_budget()); }
}  // namespace

// Upper bound on the total number of cells: 2^26 (67,108,864), or fewer when the known memory
// budget would not hold that many at runCellBytes each. A budget of 0 means unknown, so it must
// not reach the division, where it would give a limit of 0.
int64_t SystemCompiler::cellLimit()
{
    static constexpr int64_t bound = int64_t{1} << 26;
    const int64_t budget = layoutBudget();
    return budget == 0 ? bound : std::min(bound, budget / runCellBytes);
}

// Throws unless the given number of further cells fits after those already laid out. The first
// test bounds the count. The second applies only to cells outside runs, which are charged at
// recordCellBytes against the budget left once existing cells are charged at runCellBytes.
void SystemCompiler::requireCells(int64_t cells, position_t pos, bool inRuns) const
{
    // Comparing against the remaining room, rather than adding to the count, keeps a huge request
    // from overflowing the sum.
    if (cells > cellLimit() - nextCell())
        throw CompileError(messages::tooManyCells, pos);
    const int64_t budget = layoutBudget();
    if (!inRuns && budget != 0 && cells > (budget - int64_t{nextCell()} * runCellBytes) / recordCellBytes)
        throw CompileError(messages::tooManyCells, pos);
}

// Decides from the type whether an array's cells go into runs. It follows firstChild through
// nested arrays to the element and remembers the length of the last dimension on the way. A symbol
// that is not an array leaves that length at 0 and gets false.
bool SystemCompiler::laidOutInRuns(const Symbol& symbol) const
{
    if (scalarsets->collecting())
        return false;
    const Symbol* s = &symbol;
    int64_t innermost = 0;
    for (; s != nullptr && !s->ref && s->type.is(ARRAY); s = s->firstChild.get()) {
        if (s->type.getArraySize().is(SCALAR) || s->upper < s->lower)
            return false;
        // Widened before subtracting, because bounds spanning the whole int32 range give a length
        // of 2^32.
        innermost = int64_t{s->upper} - s->lower + 1;
    }
    if (s == nullptr || s->ref || innermost == 0)
        return false;
    const type_t& type = s->type;
    if (type.is(SCALAR) || type.isConstant() || type.is(META))
        return false;
    // Integer arrays qualify at any length, but booleans need an innermost dimension of at least
    // 32: bool b[4][32] qualifies and bool b[32][4] does not.
    return type.is(INT) || (type.is(BOOL) && innermost >= 32);
}

// A negative cell stands for no variable and must be caught before the cast, which would turn it
// into a huge index.
Variable* SystemCompiler::variableAt(int32_t cell) const
{
    return cell < 0 ? nullptr : system->getVariable(static_cast<size_t>(cell));
}

// Records the cell with its owning process, among the parameters or the locals. A null process
// marks a global declaration, which has no owner to record.
void SystemCompiler::addLocal(Process* process, Symbol& symbol, int32_t cell)
{
    if (!process)
        return;
    (symbol.isParameter ? process->parameters : process->locals).insert(cell);
}

// Lays out one integer or boolean cell, consuming exactly one initial value. Returns true only
// when the cell is a state variable, not a constant or a meta variable.
bool SystemCompiler::declareInteger(Process* process, const std::string& name, Symbol& symbol, bool meta,
                                    bool isBool, position_t pos)
{
    const type_t& type = symbol.type;
    const InitialValue initial = popInitialValue(pos);
    int32_t v = asInt(initial);
    int32_t lower = intMin, upper = intMax;
    if (isBool) {
        lower = 0;
        upper = 1;
        // Any nonzero value becomes 1, so an initialiser of 7 is stored as 1 and always lies
        // within the bounds 0 to 1.
        v = v != 0 ? 1 : 0;
    } else if (type.is(RANGE)) {
        const auto [lo, hi] = type.getRange();
        lower = evaluateConstant(lo);
        upper = evaluateConstant(hi);
        if (upper < lower)
            throw CompileError(messages::upperBelowLower, type.getPosition());
        // Constants are checked too, although their entry keeps no bounds: a range of 0 to 5 with
        // initial value 7 is rejected at the initialiser's position.
        if (v < lower || v > upper)
            throw CompileError(messages::initialValueOutOfRange, initial.position);
    }
    std::shared_ptr<Variable> var;
    bool state = false;
    if (type.isConstant()) {
        var = system->addConstant(v, meta);
    } else if (type.is(META)) {
        var = system->addSystemMetaVariable(name, false, lower, upper, v, meta);
        var->setValue(globalEvaluationContext, 0, v, nullptr);
    } else {
        var = system->addStateVariable(name, lower, upper, v, meta);
        scalarsets->addVariable(type, var);
        state = true;
    }
    addLocal(process, symbol, var->getId());
    return state;
}

// Tries to lay out a whole, possibly nested, array as one run. Every return of false comes before
// the first initial value is popped, so the caller can fall back to declaring element by element
// with all values still pending.
bool SystemCompiler::declareStateRun(Process* process, const std::string& name, Symbol& array, bool noBitPacking,
                                     bool meta)
{
    // Dynamic cells come and go per instance, and scalarsets want a variable
    // per cell: both keep the cell-by-cell layout.
    if (meta || scalarsets->collecting())
        return false;
    std::vector<ArrayDimension> dimensions;
    std::vector<Symbol*> levels;
    // Total cells over all dimensions: int a[2][3] gives dimensions 2 and 3 and a count of 6.
    uint64_t count = 1;
    Symbol* s = &array;
    for (; s != nullptr && !s->ref && s->type.is(ARRAY); s = s->firstChild.get()) {
        if (s->type.getArraySize().is(SCALAR) || s->upper < s->lower)
            return false;
        const auto n = static_cast<uint64_t>(int64_t{s->upper} - s->lower + 1);
        dimensions.push_back(ArrayDimension{s->lower, static_cast<uint32_t>(n)});
        levels.push_back(s);
        count *= n;
    }
    if (s == nullptr || s->ref || count < 2)
        return false;
    const type_t& type = s->type;
    const bool isBool = type.is(BOOL);
    // Booleans are taken only when bit packing is off. Otherwise declareVariable recurses to the
    // innermost boolean array and packs that one.
    if (!(type.is(INT) || (isBool && noBitPacking)) || type.is(SCALAR) || type.isConstant() || type.is(META))
        return false;

    // As declareInteger, cell by cell: the value first, then the range.
    const position_t valuePos =
        s->hasInitialiser && !s->initialiser.empty() ? s->initialiser.getPosition() : type.getPosition();
    InitialValue initial = popInitialValue(valuePos);
    int32_t lower = intMin, upper = intMax;
    if (isBool) {
        lower = 0;
        upper = 1;
    } else if (type.is(RANGE)) {
        const auto [lo, hi] = type.getRange();
        lower = evaluateConstant(lo);
        upper = evaluateConstant(hi);
        if (upper < lower)
            throw CompileError(messages::upperBelowLower, type.getPosition());
    }
    RunInitials initials;
    // The first value was popped before the range was evaluated, so only the later rounds pop
    // another.
    for (uint64_t i = 0; i < count; ++i) {
        if (i != 0)
            initial = popInitialValue(valuePos);
        int32_t v = asInt(initial);
        if (isBool)
            v = v != 0 ? 1 : 0;
        else if (v < lower || v > upper)
            throw CompileError(messages::initialValueOutOfRange, initial.position);
        initials.push(v);
    }
    auto run = system->addStateVariableRun(CellNaming{name, std::move(dimensions)}, lower, upper,
                                           std::move(initials), false);
    if (process) {
        // Both ends are inclusive: a run of 6 cells with id 10 covers 10 to 15.
        const Interval cells{run->getId(), run->getId() + static_cast<int32_t>(count) - 1};
        (s->isParameter ? process->parameters : process->locals).insert(cells);
    }
    // The element shapes start where their array starts, as cell by cell.
    uint64_t size = count;
    // Each division strips one dimension, leaving the size of one element at that level. For int
    // a[2][3], size goes from 6 to 3 for a row, then to 1 for a single integer.
    for (Symbol* level : levels) {
        size /= static_cast<uint64_t>(int64_t{level->upper} - level->lower + 1);
        level->firstChild->offset = 0;
        level->firstChild->size = static_cast<int32_t>(size);
    }
    return true;
}

// Lays out a symbol and, by recursion, its fields or elements. Initial values are popped in the
// same order as the entries are added, so each branch must consume exactly what it lays out or all
// later symbols get the wrong values.
bool SystemCompiler::declareVariable(Process* process, const std::string& prefix, Symbol& symbol, bool noBitPacking,
                                     bool meta)
{
    const int32_t first = nextCell();
    symbol.setOffset(first);
    const type_t& type = symbol.type;
    const std::string name = prefix + symbol.name;
    const position_t valuePos =
        symbol.hasInitialiser && !symbol.initialiser.empty() ? symbol.initialiser.getPosition() : type.getPosition();
    bool result = false;

    // Tested before the type, since a reference takes a single integer constant whatever it refers
    // to.
    if (symbol.ref) {
        const InitialValue v = popInitialValue(valuePos);
        auto var = system->addConstant(asInt(v), meta);
        addLocal(process, symbol, var->getId());
    } else if (type.is(CLOCK)) {
        const InitialValue v = popInitialValue(valuePos);
        const double x = asDouble(v);
        auto var = system->addClockVariable(name, meta, type.is(HYBRID), x);
        // An initial value of 0.5 sets the flag, while 3.0 does not. The negated range test also
        // catches NaN, for which both comparisons are false.
        if (!v.isInteger && x != 0 && (!(x >= -2147483648.0 && x <= 2147483647.0) || x != std::trunc(x)))
            system->usesFloatingPoint = true;
        if (process)
            process->clocks.insert(var->getId());
        // Passes the position in the clock list, not the variable's id. It is the last position
        // because the clock was just added.
        scalarsets->addClock(static_cast<int32_t>(system->clocks.size()) - 1);
    } else if (type.is(CHANNEL)) {
        const int32_t id = system->addChannel(type.is(URGENT), type.is(BROADCAST), name);
        // The channel's id is stored as a constant, so the channel symbol also has an entry of its
        // own.
        system->addConstant(id, meta);
    } else if (type.is(DOUBLE)) {
        const double x = asDouble(popInitialValue(valuePos));
        std::shared_ptr<Variable> var;
        if (type.isConstant()) {
            var = system->addFPConstant(meta, x);
        } else if (type.is(META)) {
            var = system->addSystemMetaFPVariable(name, false, meta, x);
        } else {
            var = system->addFPVariable(name, meta, x);
            result = true;
        }
        if (process)
            process->fpVariables.insert(var->getId());
    } else if (type.is(STRING)) {
        if (!type.isConstant())
            throw CompileError(messages::stringsConst, type.getPosition());
        auto var = system->addConstant(asInt(popInitialValue(valuePos)), meta);
        addLocal(process, symbol, var->getId());
    } else if (type.is(INT) || type.is(SCALAR)) {
        result = declareInteger(process, name, symbol, meta, false, valuePos);
    } else if (type.is(BOOL)) {
        result = declareInteger(process, name, symbol, meta, true, valuePos);
    } else if (type.is(STRUCT)) {
        // The |= operator does not short-circuit, so later fields are still declared once one has
        // returned true.
        for (Symbol* f = symbol.firstChild.get(); f; f = f->next.get())
            result |= declareVariable(process, name + ".", *f, noBitPacking, meta);
    } else if (type.is(ARRAY)) {
        Symbol* element = symbol.firstChild.get();
        if (symbol.upper < symbol.lower)
            throw CompileError(messages::upperBelowLower, type.getPosition());
        // Must come before the run attempt and the element loop, as it takes the innermost boolean
        // arrays for packing.
        if (element && element->type.is(BOOL) && !type.isConstant() && !noBitPacking) {
            std::vector<bool> bits;
            // A 64-bit counter lets the loop end even when upper is the largest int32.
            for (int64_t i = symbol.lower; i <= symbol.upper; ++i)
                bits.push_back(asInt(popInitialValue(valuePos)) != 0);
            if (element->type.is(META)) {
                const auto made = system->addSystemMetaBitVariables(name, false, symbol.lower, bits);
                if (process)
                    for (const auto& v : made)
                        process->locals.insert(v->getId());
            } else {
                const auto run = system->addStateBitVariables(name, symbol.lower, bits);
                const int32_t first = run->getId();
                scalarsets->beginDimension(type.getArraySize());
                // Only scalarset collection needs a variable for each bit. The index pushed is the
                // declared one: with lower bound 5, the third bit is pushed as 7.
                if (scalarsets->collecting()) {
                    for (size_t i = 0; i < bits.size(); ++i) {
                        const int32_t cell = first + static_cast<int32_t>(i);
                        scalarsets->pushIndex(symbol.lower + static_cast<int32_t>(i));
                        scalarsets->addVariable(element->type,
                                                std::static_pointer_cast<Variable>(
                                                    run->cellVariable(cell)->shared_from_this()));
                        scalarsets->popIndex();
                    }
                }
                scalarsets->endDimension();
                if (process)
                    process->locals.insert(Interval{first, first + static_cast<int32_t>(bits.size()) - 1});
            }
            result = true;
        } else if (element && declareStateRun(process, name, symbol, noBitPacking, meta)) {
            result = true;
        } else if (element) {
            scalarsets->beginDimension(type.getArraySize());
            // The same element symbol is declared again for each index, so every round overwrites
            // its offset and size. Bounds 0 to 2 on a give the names a[0], a[1] and a[2].
            for (int64_t i = symbol.lower; i <= symbol.upper; ++i) {
                scalarsets->pushIndex(static_cast<int32_t>(i));
                // Element names are built at full length, however long.
                result |= declareVariable(process, name + "[" + std::to_string(i) + "]", *element, noBitPacking,
                                          meta);
                scalarsets->popIndex();
            }
            // The element shape starts where its array starts.
            element->offset = 0;
            scalarsets->endDimension();
        }
    } else if (type.is(LOCATION)) {
        compileLocation(process, symbol);
    } else if (type.is(FUNCTION) || type.is(FUNCTION_EXTERNAL)) {
        compileFunction(symbol, meta, prefix);
    }
    // cost and any other kind lay out nothing.

    symbol.size = nextCell() - symbol.getOffset();
    // Locals and parameters always report false. The process is passed down unchanged, so this
    // holds for everything nested in them too.
    return process == nullptr ? result : false;
}
