// Shapes of compiled symbols, cells of parameters and call results, select
// expansion of edges, and channel sets.

#include "compiler/symbol.h"
#include "compiler/system_compiler.h"
#include "model/document/declarations.h"
#include "model/document/template.h"
#include "runtime/errors.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "runtime/variable.h"

#include <limits>

using namespace ZOLT::Constants;
using ZOLT::expression_t;
using ZOLT::type_t;

namespace {
constexpr int32_t intMin = std::numeric_limits<int32_t>::min();
constexpr int32_t intMax = std::numeric_limits<int32_t>::max();
}  // namespace

// Works out sizes, bounds and child offsets of a symbol tree without allocating cells. Children
// are shaped before their parent, because struct and array sizes are built from theirs. Throws
// CompileError for an array or process parameter whose upper bound is below its lower one.
void SystemCompiler::computeShape(Symbol& symbol)
{
    const type_t& type = symbol.type;
    if (symbol.ref) {
        if (symbol.firstChild)
            computeShape(*symbol.firstChild);
        // A reference takes one cell whatever it refers to; the size of its target does not count
        // here.
        symbol.size = 1;
    } else if (type.is(STRUCT)) {
        int32_t size = 0;
        // Fields are packed in declaration order. Fields of sizes 1, 4 and 2 get offsets 0, 1 and
        // 5, and the struct gets size 7.
        for (Symbol* f = symbol.firstChild.get(); f; f = f->next.get()) {
            computeShape(*f);
            f->offset = size;
            size += f->size;
        }
        symbol.size = size;
    } else if (type.is(ARRAY)) {
        Symbol* element = symbol.firstChild.get();
        if (element)
            computeShape(*element);
        const auto [lo, hi] = type.getArraySize().getRange();
        symbol.lower = evaluateConstant(lo);
        symbol.upper = evaluateConstant(hi);
        if (symbol.upper < symbol.lower)
            throw CompileError(messages::upperBelowLower, type.getPosition());
        if (element)
            element->offset = 0;
        // Computed in 64 bits, since the distance between two 32-bit bounds, or its product with
        // the element size, may not fit in 32. Bounds 0..4 over an element of 3 cells give 5 * 3 =
        // 15.
        const int64_t count = static_cast<int64_t>(symbol.upper) - symbol.lower + 1;
        const int64_t size = count * (element ? element->size : 1);
        if (size > intMax)
            throw CompileError(messages::tooManyCells, type.getPosition());
        symbol.size = static_cast<int32_t>(size);
    } else if (type.is(PROCESS_SET)) {
        Symbol* level = &symbol;
        const type_t base = type.strip();
        // Each range parameter takes one level of the firstChild chain and leaves its bounds
        // there. Other parameters are skipped without moving down a level, so the levels stay in
        // step with the range parameters alone.
        for (uint32_t k = 0; k < base.size() && level; ++k) {
            const type_t param = base[k];
            if (!param.is(RANGE))
                continue;
            const auto [lo, hi] = param.getRange();
            level->lower = evaluateConstant(lo);
            level->upper = evaluateConstant(hi);
            if (level->upper < level->lower)
                throw CompileError(messages::upperBelowLower, param.getPosition());
            level = level->firstChild.get();
        }
    } else if (!symbol.firstChild) {
        symbol.size = 1;
    }
}

// Allocates system variables for a symbol and everything inside it, naming them by path, as in
// "f::a[2].x". Unlike computeShape it adds cells to the system, so the order of the calls decides
// the cell numbers. Recursion ends at references and at scalar, integer, boolean and double
// leaves.
void SystemCompiler::allocateVariables(const std::string& prefix, Symbol& symbol, bool meta)
{
    const std::string name = prefix + symbol.name;
    // Must be read before anything is added below: it is the first cell of the symbol, and the
    // size at the end is measured from it.
    symbol.setOffset(nextCell());
    const type_t& type = symbol.type;
    if (symbol.ref) {
        system->addSystemMetaVariable(name, true, 0, intMax, meta ? 1 : 0, false);
        if (symbol.firstChild)
            computeShape(*symbol.firstChild);
    } else if (type.is(ARRAY)) {
        const auto [lo, hi] = type.getArraySize().getRange();
        symbol.lower = evaluateConstant(lo);
        symbol.upper = evaluateConstant(hi);
        if (symbol.upper < symbol.lower)
            throw CompileError(messages::upperBelowLower, type.getPosition());
        Symbol* element = symbol.firstChild.get();
        // Checked before the first element is laid out. The count is taken in 64 bits so that
        // extreme bounds cannot overflow it.
        requireCells(int64_t{symbol.upper} - symbol.lower + 1, type.getPosition());
        // The index is 64 bits wide so that the loop still ends when the upper bound is the
        // largest int32_t. The same element symbol is passed in each round, so its offset and size
        // are rewritten every time.
        for (int64_t i = symbol.lower; element && i <= symbol.upper; ++i)
            allocateVariables(name + "[" + std::to_string(i) + "]", *element, meta);
        // The last round left the offset of the last element here; zero makes it relative to the
        // start of an element, as computeShape does.
        if (element)
            element->offset = 0;
    } else if (type.is(STRUCT)) {
        for (Symbol* f = symbol.firstChild.get(); f; f = f->next.get())
            allocateVariables(name + ".", *f, meta);
    } else if (type.is(INT) || type.is(SCALAR)) {
        // An integer without a declared range keeps the full 32-bit span.
        int32_t lower = intMin, upper = intMax;
        if (type.is(RANGE)) {
            const auto [lo, hi] = type.getRange();
            lower = evaluateConstant(lo);
            upper = evaluateConstant(hi);
            if (upper < lower)
                throw CompileError(messages::upperBelowLower, type.getPosition());
        }
        system->addSystemMetaVariable(name, true, lower, upper, lower, meta);
    } else if (type.is(BOOL)) {
        system->addSystemMetaVariable(name, true, 0, 1, 0, meta);
    } else if (type.is(DOUBLE)) {
        system->addSystemMetaFPVariable(name, true, false, 0.0);
    } else if (type.is(STRING)) {
        // Strings, clocks and channels are model errors here unless they are references, which the
        // first branch has already handled. A type that fits no branch is an internal fault, hence
        // Bug.
        throw CompileError(messages::stringTypeReference, type.getPosition());
    } else if (type.is(CLOCK)) {
        throw CompileError(messages::clockTypeReference, type.getPosition());
    } else if (type.is(CHANNEL)) {
        throw CompileError(messages::channelTypeReference, type.getPosition());
    } else {
        throw Bug(messages::cannotAddVariable);
    }
    // Counts all cells added since the offset was taken, nested elements and fields included.
    symbol.size = nextCell() - symbol.getOffset();
}

// Makes one copy of the edge per combination of select values, with the values substituted as
// constants. Selects over 0..1 and 0..2 give 6 edges, and an edge without selects gives exactly
// one.
std::deque<ExpandedEdge> SystemCompiler::expandSelects(const ZOLT::edge_t& edge)
{
    std::deque<ExpandedEdge> out;
    const uint32_t n = edge.select.empty() ? 0 : edge.select.getSize();
    std::vector<int32_t> lower(n), upper(n), counter(n);
    for (uint32_t i = 0; i < n; ++i) {
        const type_t t = edge.select[i].getType();
        const auto [lo, hi] = t.getRange();
        lower[i] = evaluateConstant(lo);
        upper[i] = evaluateConstant(hi);
        counter[i] = lower[i];
        // An empty select range admits no binding at all: no edge.
        if (upper[i] < lower[i])
            return out;
    }
    for (;;) {
        // Each binding works on a fresh copy, since substitution removes the select symbols that
        // the next binding still has to replace.
        auto copy = std::make_shared<ZOLT::edge_t>(edge);
        for (uint32_t i = 0; i < n; ++i) {
            const ZOLT::symbol_t& s = edge.select[i];
            copy->guard = substituteConstant(copy->guard, s, counter[i]);
            copy->sync = substituteConstant(copy->sync, s, counter[i]);
            copy->assign = substituteConstant(copy->assign, s, counter[i]);
            copy->prob = substituteConstant(copy->prob, s, counter[i]);
        }
        copy->selectValues = counter;
        out.push_back(ExpandedEdge{copy, counter});
        // Advances the counters like an odometer, the first select turning fastest: (0,0), (1,0),
        // (0,1), and so on. A counter at its upper bound resets and carries to the next one; when
        // all have reset, i equals n and the loop ends.
        uint32_t i = 0;
        for (; i < n; ++i) {
            if (counter[i] < upper[i]) {
                ++counter[i];
                break;
            }
            counter[i] = lower[i];
        }
        if (i == n)
            break;
    }
    return out;
}

// Adds the channels that an expression denotes to the set. An empty expression stands for channel
// 0. Otherwise the expression is evaluated to its first channel number, and its type tells how
// many follow.
void SystemCompiler::collectChannels(const expression_t& e, ChannelSet& set)
{
    if (e.empty()) {
        if (set.bits.empty())
            set.bits.resize(1);
        set.bits[0] = true;
        set.list.push_back(0);
        return;
    }
    // The value stack is a shared member, so it is emptied before and after to keep other values
    // from mixing with this one.
    initialValues.clear();
    evaluateInitialiser(e, false);
    const int32_t first = popInitialValue(e.getPosition()).intValue;
    initialValues.clear();
    collectChannelCells(first, e.getType(), set);
}

// Walks an array type in cell order and returns the number after the last channel added, which is
// where the next element starts. A 2 by 3 array starting at 5 adds 5 to 10 and returns 11; an
// empty array returns its start unchanged.
int32_t SystemCompiler::collectChannelCells(int32_t first, const type_t& type, ChannelSet& set)
{
    if (type.is(ARRAY)) {
        const auto [lo, hi] = type.getArraySize().getRange();
        const int32_t lower = evaluateConstant(lo), upper = evaluateConstant(hi);
        for (int64_t i = lower; i <= upper; ++i)
            first = collectChannelCells(first, type.getSub(), set);
        return first;
    }
    if (first < 0)
        throw Bug(messages::wrongKind);
    if (set.bits.size() <= static_cast<size_t>(first))
        set.bits.resize(static_cast<size_t>(first) + 1);
    set.bits[static_cast<size_t>(first)] = true;
    // The list is not checked for duplicates: a channel collected twice sets one bit but appears
    // twice here.
    set.list.push_back(first);
    return first + 1;
}

// Attaches the declared input, output and CSP channels to the processes they name. The process
// name is rebuilt from the instance name and its evaluated arguments, so P with arguments 1 and 2
// is looked up as "P(1,2)".
void SystemCompiler::compileIODeclarations(const std::vector<const ZOLT::iodecl_t*>& declarations)
{
    for (const ZOLT::iodecl_t* d : declarations) {
        std::string name = d->instanceName;
        if (!d->param.empty()) {
            name += "(";
            for (size_t i = 0; i < d->param.size(); ++i) {
                if (i) name += ',';
                name += std::to_string(evaluateConstant(d->param[i]));
            }
            name += ")";
        }
        Process* process = system->findProcess(name);
        for (size_t i = 0; !process && i < system->dynamicProcesses.size(); ++i)
            if (system->dynamicProcesses[i]->name == name)
                process = system->dynamicProcesses[i].get();
        // A declaration that matches neither a static nor a dynamic process is passed over without
        // an error.
        if (!process)
            continue;
        for (const expression_t& c : d->inputs)
            process->addInputChannel(evaluateConstant(c));
        for (const expression_t& c : d->outputs)
            process->addOutputChannel(evaluateConstant(c));
        for (const expression_t& c : d->csp)
            process->addCspChannel(evaluateConstant(c));
    }
}
