// The steps of the compile pass that belong to the function, process,
// location, progress-measure, Gantt-chart, channel-priority and
// dynamic-process compilers. Functions are laid out here (their cells are
// what calls address); their bodies, and the other steps, are compiled by
// those compilers as they are added.

#include "compiler/ffi_function.h"
#include "compiler/program.h"
#include "compiler/symbol.h"
#include "compiler/system_compiler.h"
#include "model/document/declarations.h"
#include "model/document/statement.h"
#include "runtime/errors.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "compiler/compiler_settings.h"
#include "model/document/document.h"
#include "runtime/expression.h"

#include <limits>

using namespace ZOLT::Constants;

// Lays out the function's cells in a fixed order: the entry constant, the return slot, then the
// parameters. The body is compiled only after that, when its parameters have cells. The read and
// write record is settled last, once the body has been handled.
void SystemCompiler::compileFunction(Symbol& function, bool meta, const std::string& prefix)
{
    const ZOLT::type_t type = function.type.strip();
    // Entry constant: the function's code address, or for an external
    // function its index in the program's table.
    FFIFunction* external = nullptr;
    int32_t entry = 0;
    if (type.is(FUNCTION_EXTERNAL)) {
        ZOLT::function_t* record = function.functionRecord();
        // An external function without a body of the expected type or without a resolved address
        // is reported as a compile error.
        auto* body = record ? dynamic_cast<ZOLT::ExternalBlockStatement*>(record->body.get()) : nullptr;
        if (!body || !body->functionAddress)
            throw CompileError(messages::cannotBuildExpression, type.getPosition());
        auto made = std::make_unique<FFIFunction>(type, body->functionAddress, body->library.share(), *this);
        // The program takes ownership in the next statement. The raw pointer stays usable because
        // moving the unique_ptr does not move the object, and it is needed below to attach the
        // result and argument cells.
        external = made.get();
        entry = static_cast<int32_t>(program->addFunction(std::move(made)));
    } else {
        entry = static_cast<int32_t>(program->label());
    }
    system->addConstant(entry, meta);
    // Must be read before the return variable is added, because adding it uses up this cell.
    function.returnCell = nextCell();
    std::shared_ptr<Variable> returnSlot = system->addSystemMetaVariable(
        "return", true, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 0, meta);
    if (external)
        external->setResultCell(returnSlot.get());
    const std::string parameterPrefix = prefix + function.name + "::";
    // The parameters follow the return value among the children.
    Symbol* returnValue = function.firstChild.get();
    // The first entry of the function type is the result, so a type of size 3 has two parameters.
    // The test for zero keeps the unsigned subtraction from wrapping.
    uint32_t count = type.size() > 0 ? type.size() - 1 : 0;
    Symbol* p = returnValue ? returnValue->next.get() : nullptr;
    for (uint32_t k = 0; k < count && p; ++k, p = p->next.get()) {
        // The flag matters to collectPossibleIndex, which treats a reference that is not marked as
        // a parameter as an internal error.
        if (!p->variableRecord())
            p->isParameter = true;
        allocateVariables(parameterPrefix, *p, meta);
        // nextCell() - 1 is the cell allocated last, so this must directly follow
        // allocateVariables for the same parameter.
        if (external && k < external->argumentCount())
            external->setArgumentCell(k, variableAt(nextCell() - 1));
    }
    // The record is in the table, by default with empty sets, before the body is compiled.
    functionTable.try_emplace(function.name, FunctionRecord{function.name, {}, {}});
    compileFunctionBody(function);
    // A hook keeps its plain record even when the sets are empty, and gets no qualified copy.
    if (isHookName(function.name))
        return;
    auto record = functionTable.find(function.name);
    if (record == functionTable.end())
        return;
    // The qualified copy has the process prefix in its key, which is how collectReads looks up a
    // call through a process. It stays even if the plain record is erased below.
    if (!prefix.empty()) {
        FunctionRecord qualified = record->second;
        qualified.name = prefix + function.name;
        functionTable[qualified.name] = std::move(qualified);
    }
    // Callers of findFunction read a missing record as no effects, so an empty one carries no
    // information.
    if (record->second.reads.empty() && record->second.writes.empty())
        functionTable.erase(record);
}

void SystemCompiler::compileProgressAndGantt()
{
    compileProgressMeasures(document->getGlobals().progress);
    compileGanttCharts(document->getGlobals().ganttChart);
}

void SystemCompiler::compileProgressMeasures(const std::list<ZOLT::progress_t>& measures)
{
    for (const ZOLT::progress_t& m : measures) {
        // Stays null for a measure without a guard, so users of progressMeasures must allow for
        // that.
        std::shared_ptr<Expression> guard;
        if (!m.guard.empty())
            guard = compileExpression(m.guard, false);
        system->progressMeasures.emplace_back(guard, compileExpression(m.measure, false));
    }
}

namespace {
/// The values of a frame of range-typed parameters, first parameter fastest.
/// Empty ranges give no combination at all.
class Odometer {
public:
    Odometer(SystemCompiler& c, const ZOLT::frame_t& frame)
    {
        // An empty frame leaves no values but is not finished, so the caller's loop runs exactly
        // once. An unparameterised chart or entry thus needs no special case.
        const uint32_t n = frame.empty() ? 0 : frame.getSize();
        for (uint32_t k = 0; k < n; ++k) {
            const auto [lo, hi] = frame[k].getType().getRange();
            const int32_t upper = c.evaluateConstant(hi);
            const int32_t lower = c.evaluateConstant(lo);
            symbols.push_back(frame[k]);
            lowers.push_back(lower);
            uppers.push_back(upper);
            if (upper < lower)
                done = true;
        }
        values = lowers;
    }
    bool finished() const { return done; }
    // Counts like an odometer: a value at its upper bound returns to its lower one and carries to
    // the next. Ranges 0..1 and 5..6 give (0,5), (1,5), (0,6), (1,6); the next call wraps both and
    // finishes.
    void advance()
    {
        for (size_t k = 0; k < values.size(); ++k) {
            if (values[k] < uppers[k]) {
                ++values[k];
                return;
            }
            values[k] = lowers[k];
        }
        done = true;
    }
    ZOLT::expression_t substitute(ZOLT::expression_t e) const
    {
        for (size_t k = 0; k < values.size(); ++k)
            e = SystemCompiler::substituteConstant(e, symbols[k], values[k]);
        return e;
    }
    // Names one combination, such as (1,5); without parameters the suffix is empty and the chart
    // keeps its plain name.
    std::string suffix() const
    {
        if (values.empty())
            return std::string();
        std::string s = "(";
        for (size_t k = 0; k < values.size(); ++k) {
            if (k) s += ',';
            s += std::to_string(values[k]);
        }
        return s + ")";
    }

private:
    std::vector<ZOLT::symbol_t> symbols;
    std::vector<int32_t> lowers, uppers, values;
    bool done = false;
};
}  // namespace

void SystemCompiler::compileGanttCharts(const std::list<ZOLT::gantt_t>& charts)
{
    // A chart with its own parameters already replaced by values; the entries still carry their
    // own parameters, which the second loop expands.
    struct Instance {
        std::string name;
        std::vector<ZOLT::ganttmap_t> entries;
    };
    std::vector<Instance> instances;
    for (const ZOLT::gantt_t& chart : charts) {
        for (Odometer o(*this, chart.parameters); !o.finished(); o.advance()) {
            Instance instance{chart.name + o.suffix(), {}};
            for (const ZOLT::ganttmap_t& entry : chart.mapping) {
                // Substitution works on a copy because the same entry is needed again,
                // unsubstituted, for the next combination.
                ZOLT::ganttmap_t copy = entry;
                copy.predicate = o.substitute(entry.predicate);
                copy.mapping = o.substitute(entry.mapping);
                instance.entries.push_back(std::move(copy));
            }
            instances.push_back(std::move(instance));
        }
    }
    // Numbering runs on across charts: one with three combinations followed by one without
    // parameters gives 0, 1, 2 and 3.
    int32_t index = 0;
    for (const Instance& instance : instances) {
        GanttChart record{instance.name, index, {}};
        for (const ZOLT::ganttmap_t& entry : instance.entries)
            for (Odometer o(*this, entry.parameters); !o.finished(); o.advance()) {
                auto value = compileExpression(o.substitute(entry.mapping), false);
                auto predicate = compileFormula(o.substitute(entry.predicate), nullptr);
                record.entries.emplace_back(predicate, value);
            }
        system->ganttCharts.push_back(std::move(record));
        ++index;
    }
}

void SystemCompiler::compileChannelPriorities()
{
    // One more than the channel count, because index 0 is used for the default entry handled at
    // the end. The relation is a flattened n by n table, so three channels need 16 flags.
    const size_t n = system->channelCount() + 1;
    system->prioritised = true;
    system->channelPriorities.assign(n * n, false);
    std::vector<bool> mentioned(n, false);
    const bool forceTotal = settings.forceFullPriorityOrder;
    // Appends to the group instead of replacing it, so repeated calls build up one group of equal
    // standing, and marks each channel in range as mentioned.
    auto collect = [&](const ZOLT::expression_t& e, std::vector<int32_t>& group) {
        ChannelSet set;
        set.bits.assign(n, false);
        collectChannels(e, set);
        for (int32_t c : set.list) {
            group.push_back(c);
            if (c >= 0 && static_cast<size_t>(c) < n)
                mentioned[static_cast<size_t>(c)] = true;
        }
    };
    std::vector<int32_t> firstHead;
    bool first = true;
    for (const ZOLT::chan_priority_t& declaration : document->getChanPriorities()) {
        std::vector<int32_t> current, previous;
        collect(declaration.head, current);
        // Copied before the tail is read, so it holds only the channels of the first declaration's
        // head expression.
        if (first)
            firstHead = current;
        first = false;
        for (const auto& [separator, e] : declaration.tail) {
            // A '<' closes the current group; any other separator extends it. For a, b < c < d the
            // calls are ({a,b}, {}), ({c}, {a,b}) and, after the loop, ({d}, {c}).
            if (separator == '<') {
                system->addPriorityOrder(current, previous);
                previous = current;
                current.clear();
            }
            collect(e, current);
        }
        system->addPriorityOrder(current, previous);
    }
    if (forceTotal) {
        if (document->getChanPriorities().size() > 1)
            throw CompileError(messages::prioritySingleLine, ZOLT::position_t{});
        // If index 0 was never mentioned, it is placed before the first head, with the arguments
        // in the same positions as for 0 < head. Marking it makes the default step below run as
        // well.
        if (!mentioned[0]) {
            system->addPriorityOrder(firstHead, {0});
            mentioned[0] = true;
        }
    }
    // Needs the finished list of mentioned channels, so it must come after all declarations and
    // the forced entry.
    if (mentioned[0])
        system->addDefaultPriority(mentioned);
    std::string message;
    if (!system->checkChannelPriorities(message))
        throw CompileError(message.c_str(), ZOLT::position_t{});
    // Tested only after the consistency check has passed; a user's contradictory order is
    // therefore reported as a compile error first, and a gap left here counts as an internal one.
    if (forceTotal && !system->totalPriorityOrder)
        throw Bug("Priority-order not total");
}
