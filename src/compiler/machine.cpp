// The bytecode machine: Program::run and its two dispatch loops.
//
// Both loops are the same handler code (machine_body.inc) compiled twice:
// once with computed goto (each handler jumps straight to the next through
// the label table), once as a switch in a loop for builds whose sanitizers
// or compilers do not take label addresses.
//
// Stack discipline: the top of the integer stack lives in the local `top`;
// the rest lies below `sp` in intStack. The stacks are sized while code is
// emitted from the pushes each instruction may make; the machine checks the
// remaining room only where a run can outgrow a straight pass through the
// code: at the start of a run, on `call` and on backward jumps. Between two
// such checks every instruction runs at most once, so the emit-time counts
// bound the growth and no push needs its own test.

#include "compiler/program.h"
#include "compiler/program_internal.h"

#include "runtime/concrete_state.h"
#include "runtime/errors.h"
#include "runtime/evaluation_context.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/system.h"
#include "runtime/variable_run.h"
#include "compiler/ffi_function.h"
#include "compiler/system_compiler.h"
#include "model/document/template.h"
#include "runtime/variable.h"
#include "zones/bound.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <typeinfo>
#include <vector>

#if defined(__GNUC__) && !defined(VELMOR_SANITIZED)
#define VELMOR_HAVE_THREADED 1
#else
#define VELMOR_HAVE_THREADED 0
#endif

namespace {

using position_t = ZOLT::position_t;

[[noreturn]] __attribute__((noinline, cold)) void fail(const Program& p, uint32_t ip, const std::string& message)
{
    throw CannotEvaluateExpression(message, p.getPosition(ip), "", -1);
}

[[noreturn]] __attribute__((noinline, cold)) void failRange(const Program& p, uint32_t ip, int32_t value,
                                                              const Variable& v, int32_t cell)
{
    fail(p, ip,
         "Assignment of value '" + std::to_string(value) + "' to variable '" + v.cellName(cell) + "' is out of range");
}

[[noreturn]] __attribute__((noinline, cold)) void failIncrement(const Program& p, uint32_t ip, const Variable& v,
                                                                  int32_t cell)
{
    fail(p, ip, "Increment variable '" + v.cellName(cell) + "' is out of range");
}

[[noreturn]] __attribute__((noinline, cold)) void failIndex(const Program& p, uint32_t ip, int32_t index, int32_t size,
                                                              int32_t lower)
{
    const int64_t shown = static_cast<int64_t>(index) + lower;
    const int64_t upper = static_cast<int64_t>(size) + lower - 1;
    fail(p, ip, "Index value " + std::to_string(shown) + " is out of range" + ". Array range = " +
                    std::to_string(lower) + ".." + std::to_string(upper));
}

[[noreturn]] __attribute__((noinline, cold)) void failBug(const Program& p, uint32_t ip, const std::string& what)
{
    throw Bug(what + " at " + std::to_string(ip));
}

[[noreturn]] __attribute__((noinline, cold)) void failVariable(const Program& p, uint32_t ip, int32_t index)
{
    throw Bug("Variable index " + std::to_string(index) + " outside the layout at " + std::to_string(ip));
}

inline int32_t wrap(uint32_t v) { return static_cast<int32_t>(v); }
inline uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

inline int32_t divide(int32_t a, int32_t b)
{
    return b == -1 ? wrap(0u - u(a)) : a / b;  // INT_MIN / -1 wraps to INT_MIN
}

inline int32_t remainder(int32_t a, int32_t b)
{
    return b == -1 ? 0 : a % b;
}

inline int32_t rawBound(int32_t bound, int32_t strictness)
{
    return wrap((u(bound) << 1) | (strictness == 0 ? 1u : 0u));
}

inline int32_t truncateToInt(double x)
{
    if (!(x > -2147483649.0 && x < 2147483648.0))  // NaN fails both
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}

// x to the power n by repeated squaring over the bits of |n| (as unsigned, so
// INT_MIN has a magnitude too).
inline double powInt(double x, int32_t n)
{
    uint32_t m = n < 0 ? 0u - u(n) : u(n);
    double r = 1.0;
    double square = x;
    while (m != 0) {
        if (m & 1u)
            r *= square;
        m >>= 1;
        if (m != 0)
            square *= square;
    }
    return n < 0 ? 1.0 / r : r;
}

inline bool isInteger(double x) { return std::isfinite(x) && std::trunc(x) == x; }

inline double doubleFromWords(uint32_t lo, uint32_t hi)
{
    const uint64_t bits = static_cast<uint64_t>(lo) | (static_cast<uint64_t>(hi) << 32);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

inline bool isSubnormal(double x) { return x != 0.0 && std::fabs(x) < DBL_MIN; }

inline Variable& variable(const program_internal::VariableTable& table, const Program& p, uint32_t ip, int32_t k)
{
    Variable* v = table.find(k);
    if (v == nullptr) [[unlikely]]
        failVariable(p, ip, k);
    return *v;
}

inline int32_t readCell(const program_internal::VariableTable& table, const Program& p, uint32_t ip, int32_t k,
                        EvaluationContext& ctx, int32_t offset, const position_t* pos)
{
    return variable(table, p, ip, k).getCell(ctx, k, offset, pos);
}

inline double readFPCell(const program_internal::VariableTable& table, const Program& p, uint32_t ip, int32_t k,
                         EvaluationContext& ctx, int32_t offset, const position_t* pos)
{
    return variable(table, p, ip, k).getFPCell(ctx, k, offset, pos);
}

}  // namespace

// Access to the program's fields for the machine's two loops.
struct MachineAccess {
    static std::vector<uint32_t>& code(Program& p) { return p.code; }
    static std::vector<position_t>& positions(Program& p) { return p.positions; }
    static std::vector<int32_t>& ints(Program& p) { return p.intStack; }
    static std::vector<double>& doubles(Program& p) { return p.doubleStack; }
    static uint64_t intRoom(const Program& p) { return p.intStackCount; }
    static uint64_t doubleRoom(const Program& p) { return p.doubleStackCount; }
    static uint64_t intPushes(const Program& p) { return p.intPushes; }
    static uint64_t doublePushes(const Program& p) { return p.doublePushes; }
    static void setDoubleTop(Program& p, const double* t) { p.doubleTop = t; }
    static void publish(Program& p, uint32_t sp, uint32_t dtop)
    {
        p.nestIntBase = sp;
        p.nestDoubleBase = dtop;
    }
    static uint32_t limit(const Program& p) { return p.instructionLimit; }
    static const Program::CellShift& cellShift(const Program& p, uint32_t k) { return p.cellShifts[k]; }
    static System* system(const Program& p) { return p.system.get(); }
    static RandomGenerator& random(Program& p) { return *p.random; }

    using DirectCell = Program::DirectCell;

    /// The direct cells for a run on `ctx`, extended to the layout in
    /// `table`, with their count in `count` and the state's integer slots in
    /// `slots`; null (count 0) when the context's integer reads and writes
    /// are not the base context's own, which the direct cells stand for.
    static const DirectCell* direct(Program& p, EvaluationContext& ctx, const program_internal::VariableTable& table,
                                    uint32_t& count, int32_t*& slots)
    {
        count = 0;
        slots = nullptr;
        if (ctx.discrete == nullptr || typeid(ctx) != typeid(SymbolicEvalContext))
            return nullptr;
        std::vector<DirectCell>& cells = p.directCells;
        // While the layout only grows, the cells met before keep their
        // variables and records; after it shrank, a cell may have another.
        const uint64_t shrinks = p.system != nullptr ? p.system->variables.shrinks() : 0;
        if (shrinks != p.directShrinks) {
            cells.clear();
            p.directShrinks = shrinks;
        }
        for (uint32_t k = static_cast<uint32_t>(cells.size()); k < table.mainCount; ++k) {
            Variable* v = table.main[k];
            DirectCell cell{v, nullptr, -1, 0, 0};
            if (v != nullptr && (typeid(*v) == typeid(StateVariable) || typeid(*v) == typeid(StateVariableRun))) {
                const int64_t slot = static_cast<int64_t>(v->getIndex()) + (static_cast<int64_t>(k) - v->getId());
                if (slot >= 0 && slot <= std::numeric_limits<int32_t>::max())
                    cell = DirectCell{v, nullptr, static_cast<int32_t>(slot), v->getMin(), v->getMax()};
            } else if (v != nullptr && typeid(*v) == typeid(SystemMetaVariable) && v->cellCount() == 1) {
                // Its reads and writes notify the context, which here does nothing on them.
                cell = DirectCell{v, static_cast<SystemMetaVariable*>(v)->valueCell(), -1, v->getMin(), v->getMax()};
            }
            cells.push_back(cell);
        }
        count = std::min(static_cast<uint32_t>(cells.size()), table.mainCount);
        slots = ctx.discrete->ints.data();
        return cells.data();
    }

    /// The record of cell k when the machine may read and write it straight
    /// in the slots. The records of a run are its layout's (see direct).
    static const DirectCell* directCell(const DirectCell* cells, uint32_t count,
                                        const program_internal::VariableTable& table, int32_t k)
    {
        const auto c = static_cast<uint32_t>(k);
        if (c >= count)
            return nullptr;
        const DirectCell* d = &cells[c];
        assert(d->variable == table.main[c]);
        return d->slot >= 0 || d->fixed != nullptr ? d : nullptr;
    }

    static int32_t* at(const DirectCell& d, int32_t* slots) { return d.fixed != nullptr ? d.fixed : &slots[d.slot]; }

    /// Runs the loop of shiftCells k at once; the instructions its own code
    /// would have run, or 0 when that code must run instead: where a cell is
    /// not a direct cell, a pass would fail (an index, a value outside its
    /// range), the budget would run out or the backward jump would find too
    /// little stack room (`room` false). The code then fails as always, with
    /// nothing written before. Otherwise every pass reads a[i + 1] before
    /// anything writes it (the writes stay below), so the moves are the
    /// passes' moves, and i ends at the bound.
    static uint64_t shiftCells(const Program& p, uint32_t k, const DirectCell* cells, uint32_t count,
                               const program_internal::VariableTable& table, int32_t* slots, uint32_t budget,
                               bool room)
    {
        const Program::CellShift& s = p.cellShifts[k];
        const DirectCell* index = directCell(cells, count, table, s.index);
        if (index == nullptr || s.exit >= p.code.size())
            return 0;
        int32_t bound = s.bound;
        if (s.kind == Program::ShiftBound::cell) {
            const DirectCell* b = directCell(cells, count, table, s.bound);
            if (b == nullptr)
                return 0;
            bound = *at(*b, slots);
        }
        int32_t* i = at(*index, slots);
        const int32_t first = *i;
        if (first >= bound)
            return s.finalCost < budget ? s.finalCost : 0;
        const uint64_t cost = static_cast<uint64_t>(static_cast<int64_t>(bound) - first) * s.passCost + s.finalCost;
        if (!room || first < 0 || bound >= s.count || first + 1 < index->min || bound > index->max || cost >= budget)
            return 0;
        for (int32_t c = first; c < bound; ++c) {
            const DirectCell* to = directCell(cells, count, table, s.base + c);
            const DirectCell* from = directCell(cells, count, table, s.base + c + 1);
            if (to == nullptr || from == nullptr)
                return 0;
            const int32_t v = *at(*from, slots);
            if (v < to->min || v > to->max)
                return 0;
        }
        for (int32_t c = first; c < bound; ++c)
            *at(cells[s.base + c], slots) = *at(cells[s.base + c + 1], slots);
        *i = bound;
        return cost;
    }
};

namespace {

/// Marks a run active for its lifetime and restores the outer run's nesting
/// bases when it ends, normally or by an exception.
struct RunScope {
    uint32_t& runs;
    uint32_t& intBase;
    uint32_t& doubleBase;
    uint32_t savedInt, savedDouble;
    RunScope(uint32_t& runs, uint32_t& intBase, uint32_t& doubleBase)
        : runs(runs), intBase(intBase), doubleBase(doubleBase), savedInt(intBase), savedDouble(doubleBase)
    {
        ++runs;
    }
    ~RunScope()
    {
        --runs;
        intBase = savedInt;
        doubleBase = savedDouble;
    }
};


/// Number of parameters of dynamic template t.
int32_t dynamicParameterCount(const Program& p, uint32_t ip, int32_t t)
{
    const System* system = MachineAccess::system(p);
    if (t < 0 || static_cast<size_t>(t) >= system->dynamicTemplates.size())
        failBug(p, ip, "No dynamic template " + std::to_string(t));
    return static_cast<int32_t>(system->dynamicTemplates[static_cast<size_t>(t)]->parameters.getSize());
}

/// The argument list handed to a spawn; kept so spawning reuses its room.
std::vector<int32_t>& spawnArguments()
{
    static std::vector<int32_t> arguments;
    return arguments;
}

/// With k < 0: the number of live instances of template t. Otherwise the
/// process index of the live instance with ordinal k, or -1.
int32_t liveInstance(const System& system, const ConcreteState& state, int32_t t, int32_t k)
{
    int32_t count = 0;
    const size_t total = std::min(system.processCount(), state.locations.size());
    for (size_t i = system.processes.size(); i < total; ++i) {
        const Location* l = state.getLocation(i);
        if (l == nullptr)
            continue;
        const Process* owner = system.getProcess(static_cast<size_t>(l->getProcessIndex()));
        if (owner == nullptr || owner->templateIndex != t)
            continue;
        if (k >= 0 && count == k)
            return static_cast<int32_t>(i);
        ++count;
    }
    return k < 0 ? count : -1;
}

/// Member expression e of dynamic process `process`, evaluated on the context.
int32_t dynamicEvaluate(const Program& p, uint32_t ip, EvaluationContext& ctx, int32_t process, int32_t e)
{
    Process* owner = process < 0 ? nullptr : MachineAccess::system(p)->getProcess(static_cast<size_t>(process));
    // Member accesses compiled after the instance was made are compiled for it now.
    if (owner != nullptr && e >= 0 && static_cast<size_t>(e) >= owner->expressions.size() && p.getCompiler())
        p.getCompiler()->compileMemberExpressions(*owner);
    if (owner == nullptr || e < 0 || static_cast<size_t>(e) >= owner->expressions.size())
        fail(p, ip, "No member expression " + std::to_string(e) + " of process " + std::to_string(process));
    return owner->expressions[static_cast<size_t>(e)]->evaluate(ctx);
}

#if VELMOR_HAVE_THREADED
#define VELMOR_MACHINE_FUNCTION runThreaded
#define VELMOR_THREADED_BODY 1
#include "compiler/machine_body.inc"
#undef VELMOR_MACHINE_FUNCTION
#undef VELMOR_THREADED_BODY
#endif

#define VELMOR_MACHINE_FUNCTION runSwitch
#define VELMOR_THREADED_BODY 0
#include "compiler/machine_body.inc"
#undef VELMOR_MACHINE_FUNCTION
#undef VELMOR_THREADED_BODY

}  // namespace

bool Program::hasThreadedDispatch()
{
    return VELMOR_HAVE_THREADED != 0;
}

void Program::setDispatch(Dispatch d)
{
    dispatch = (d == Dispatch::Threaded && !hasThreadedDispatch()) ? Dispatch::Switch : d;
}

int32_t Program::run(EvaluationContext& context, uint32_t start)
{
    // A nested run starts where the interrupted run published its stack tops.
    const uint32_t base = activeRuns != 0 ? nestIntBase : 0;
    const uint32_t dbase = activeRuns != 0 ? nestDoubleBase : 0;
    RunScope scope(activeRuns, nestIntBase, nestDoubleBase);
#if VELMOR_HAVE_THREADED
    if (dispatch == Dispatch::Threaded)
        return runThreaded(*this, context, start, base, dbase);
#endif
    return runSwitch(*this, context, start, base, dbase);
}
