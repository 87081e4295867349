// The compile pass, the scope, the small public operations and the dumps.

#include "compiler/system_compiler.h"

#include "compiler/compiler_settings.h"
#include "compiler/program.h"
#include "compiler/program_expression.h"
#include "compiler/symbol.h"
#include "model/document/document.h"
#include "model/document/template.h"
#include "runtime/errors.h"
#include "runtime/expressions.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "runtime/variable.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <limits>
#include <ostream>
#include <sstream>

using namespace ZOLT::Constants;
using ZOLT::expression_t;
using ZOLT::position_t;
using ZOLT::type_t;

// Only scalarsets is made up front, because hasScalarsets and getScalarsetInfo dereference it
// unconditionally; System, Program and analyser come with compile. Members initialise in
// declaration order, so document is not yet set while ScalarsetInfo is constructed.
SystemCompiler::SystemCompiler(ZOLT::Document& document, const CompilerSettings& settings)
    : settings(settings), scalarsets(std::make_unique<ScalarsetInfo>(*this)), document(&document)
{
}

SystemCompiler::~SystemCompiler() = default;

void SystemCompiler::setScope(Symbol& s)
{
    // Sharing ownership keeps the symbol alive while it is the scope. The analyser gets a plain
    // pointer and has to be told of each change.
    scope = s.shared_from_this();
    if (analyser)
        analyser->setScope(scope.get());
}

InitialValue SystemCompiler::popInitialValue(position_t pos)
{
    // Tested here because InitialValues::pop only asserts that a value is left.
    if (initialValues.empty())
        throw CompileError(messages::incompleteInitialiser, pos);
    return initialValues.pop();
}

namespace {
bool sameValue(const InitialValue& a, const InitialValue& b)
{
    // Doubles are compared by their bits: a NaN then equals itself, so runs of NaN still merge,
    // while 0.0 and -0.0 stay apart. The position takes part too, so merging never loses where a
    // value was written.
    return a.position.start == b.position.start && a.position.end == b.position.end && a.intValue == b.intValue &&
           a.isInteger == b.isInteger && std::bit_cast<uint64_t>(a.doubleValue) == std::bit_cast<uint64_t>(b.doubleValue);
}
}  // namespace

void InitialValues::push(const InitialValue& value, uint64_t count)
{
    // A stored run must have a count of at least 1: empty() looks only at the number of runs, and
    // pop would wrap a count of 0 around.
    if (count == 0)
        return;
    if (!runs.empty() && sameValue(runs.back().value, value))
        runs.back().count += count;
    else
        runs.push_back(Run{value, count});
}

void InitialValues::append(const InitialValues& other, uint64_t times)
{
    // A single run is multiplied instead of repeated: 4 equal values taken 1000 times become one
    // push of 4000. With times 0 the count is 0 and push adds nothing.
    if (other.runs.size() == 1) {
        push(other.runs.front().value, other.runs.front().count * times);
        return;
    }
    // Runs that meet at a seam merge in push: 0,1,0 taken twice is stored as 0, 1, two 0s, 1, 0.
    // Here other must not be this object, since push grows the runs being iterated.
    for (uint64_t k = 0; k < times; ++k)
        for (const Run& r : other.runs)
            push(r.value, r.count);
}

InitialValue InitialValues::pop()
{
    assert(!runs.empty());
    const InitialValue v = runs.front().value;
    if (--runs.front().count == 0)
        runs.pop_front();
    return v;
}

std::shared_ptr<Expression> SystemCompiler::makeConstantExpression(int32_t value)
{
    auto found = constantExpressions.find(value);
    if (found != constantExpressions.end())
        return found->second;
    // Taken before emitting, so it is the entry address of the two instructions below.
    const uint32_t start = program->label();
    program->emit(position_t{}, Opcode::Push, value);
    program->emit(position_t{}, Opcode::Halt);
    auto e = makeProgramExpression(*program, start, {}, {});
    constantExpressions.emplace(value, e);
    return e;
}

void SystemCompiler::declareGlobalClock(std::shared_ptr<Symbol>& slot, const char* name)
{
    // The value is queued before the layout, the same order the loop over the globals in compile
    // follows. The clock's symbol is never attached to rootScope, so that loop does not lay it out
    // a second time.
    initialValues.push(InitialValue{position_t{}, 0, true, std::numeric_limits<double>::quiet_NaN()});
    slot = std::make_shared<Symbol>(name, type_t::createPrimitive(CLOCK));
    declareVariable(nullptr, "", *slot, false, false);
}

CompileResult SystemCompiler::compile(int64_t clockIndexBase)
{
    try {
        // Fresh bookkeeping, system, program, analyser, root scope: compile runs
        // twice over one compiler.
        scalarsets = std::make_unique<ScalarsetInfo>(*this);
        // A compile that threw midway can leave values queued, and they would otherwise become the
        // first values of the next declaration.
        initialValues.clear();
        locationLines.clear();
        edgeLines.clear();
        expressionLines.clear();
        initialLocations.clear();
        hasGlobalStateVariables = false;
        system = std::make_shared<System>();
        system->setClockIndexBase(static_cast<uint64_t>(clockIndexBase));
        program = std::make_shared<Program>(system);
        program->setCompiler(this);
        program->setOptimising(settings.optimise);
        analyser = std::make_unique<ExpressionAnalyser>(this);
        // This lets go of the previous tree, which is why templateSymbols, a table of plain Symbol
        // pointers, is emptied below. The analyser already exists at this point, so setScope hands
        // it the new root.
        rootScope = std::make_shared<Symbol>();
        setScope(*rootScope);

        // Dynamic templates and strings keep their indices at run time.
        templateSymbols.clear();
        instanceOffsets.clear();
        for (ZOLT::template_t* t : document->getDynamicTemplates()) {
            t->dynamicEvals.clear();  // member accesses are collected again below
            system->dynamicTemplates.push_back(t);
        }
        for (const std::string& s : document->getStrings())
            system->strings.push_back(s);

        // The reference clock and the global time clock come first.
        declareGlobalClock(referenceClockSymbol, "#t(0)");
        declareGlobalClock(timeSymbol, "#time");

        // Global declarations.
        rootScope->addFrame(document->getGlobals().frame);
        // The lookup needs the symbols that addFrame has just made. The order is that of the
        // document's process list.
        std::vector<Symbol*> processSymbols;
        for (const ZOLT::instance_t& p : document->getProcesses())
            processSymbols.push_back(rootScope->find(p.uid));
        for (Symbol* s = rootScope->firstChild.get(); s; s = s->next.get()) {
            computeShape(*s);
            // The size comes from computeShape, and the limit is checked before anything is laid
            // out, so an oversized declaration fails before its cells are made. References skip
            // the check.
            if (!s->ref)
                requireCells(s->size, s->type.getPosition(), laidOutInRuns(*s));
            compileInitialValue(*s);
            // The |= evaluates its right side each time. A short-circuiting || would stop laying
            // out symbols after the first one with state variables.
            hasGlobalStateVariables |= declareVariable(nullptr, "", *s, false, false);
            // Values still queued after the layout would be taken by the next declaration.
            if (!initialValues.empty() && s->hasInitialiser && !s->initialiser.empty())
                throw CompileError(messages::incompleteInitialiser, s->initialiser.getPosition());
        }

        compileProcesses(processSymbols);

        // The number of distinct action names (the counter also survives
        // into the second compile, where it would count them twice).
        system->actionCount = static_cast<int32_t>(actionNames.size());
        system->setActionNames(actionNames);
        std::vector<const ZOLT::iodecl_t*> io;
        for (const ZOLT::iodecl_t& d : document->getGlobals().iodecl)
            io.push_back(&d);
        compileIODeclarations(io);
        system->syncSemantics = document->syncStyle;
        compileProgressAndGantt();

        // An empty expression stands for an absent update and adds nothing to the System.
        if (!document->getBeforeUpdate().empty())
            system->addBeforeUpdate(compileProgramExpression(document->getBeforeUpdate()));
        if (!document->getAfterUpdate().empty())
            system->addAfterUpdate(compileProgramExpression(document->getAfterUpdate()));

        if (document->hasPriorities)
            compileChannelPriorities();

        // Model flags the later stages read.
        system->hasGlobalStateVariables = hasGlobalStateVariables;
        system->hasStopwatches = document->locationRateFlag;
        system->clockGuardOnUrgentEdge = document->clockGuardOnUrgentEdge;
        system->strictControllableGuard = document->controllableGuardFlag;
        system->broadcastReceiverClockGuard = document->broadcastGuardFlag;
        system->strictInvariants = document->hasStrictInvariants;
    } catch (const CannotEvaluateExpression& e) {
        throw CompileError(e.what(), e.getPosition());
    }

    // Dumps and the compile-only exit, after a successful compile.
    CompileResult result{system, false};
    if (settings.debugVm || settings.compileOnly) {
        writeDumps(settings.dump());
        // debugVm wins when both switches are set: its dump is written and the result does not ask
        // for the process to end.
        result.compileOnly = settings.compileOnly && !settings.debugVm;
    }
    return result;
}

namespace {
void writeSet(std::ostream& out, const IntervalSet& set)
{
    bool first = true;
    // Both ends of an interval are included: [3,5] and [8,8] give 3,4,5,8. The 64-bit counter lets
    // the loop end even when hi is the largest int32_t.
    for (const Interval& i : set)
        for (int64_t v = i.lo; v <= i.hi; ++v) {
            out << (first ? "" : ",") << v;
            first = false;
        }
}
}  // namespace

const FunctionRecord* SystemCompiler::findFunction(const std::string& name) const
{
    const auto f = functionTable.find(name);
    // The pointer refers to the map's own entry and stays valid until that entry is erased.
    return f == functionTable.end() ? nullptr : &f->second;
}

void SystemCompiler::writeDumps(std::ostream& out) const
{
    // The two dumps exclude each other: with debugVm set, the sectioned format below is not
    // written.
    if (settings.debugVm) {
        rootScope->print(out, "");
        system->printVariableLayout(out);
        out << "\n";
        program->printAll(out);
        out << "\n" << std::flush;
        return;
    }
    // 17 significant digits let a double be read back exactly. The stream belongs to the caller,
    // so its former precision is restored at the end.
    const auto precision = out.precision(17);
    out << "layout\n#index:const:value\n#index:clock:nr:name\n#index:var:min:max:init:nr:name\n"
           "#index:meta:min:max:init:nr:name\n#index:cost\n#index:location:flags:name\n#index:meta:min:max:name\n";
    system->printVariableLayout(out);
    out << "\ninstructions\n#address: opcode\n";
    program->printAll(out);
    out << "\nprocesses\n#index:initial:name\n";
    for (size_t i = 0; i < system->processes.size(); ++i) {
        const Process& p = *system->processes[i];
        // Processes beyond the recorded initial locations are listed with -1.
        out << i << ":" << (i < initialLocations.size() ? initialLocations[i] : -1) << ":" << p.name << "\n";
    }
    out << "\nlocations\n#index:process:invariant\n";
    for (const std::string& l : locationLines)
        out << l << "\n";
    out << "\nedges\n#process:source:target:guard:sync:update\n";
    for (const std::string& l : edgeLines)
        out << l << "\n";
    out << "\nexpressions\n#address:reads:writes:text\n";
    for (const std::string& l : expressionLines)
        out << l << "\n";
    out << std::flush;
    out.precision(precision);
}

std::string formatExpressionLine(uint32_t address, const IntervalSet& reads, const IntervalSet& writes,
                                 const std::string& text)
{
    std::ostringstream line;
    // Address 12, reads 3 and 4 and write 7 give 12:3,4:7: followed by the text. An empty set
    // leaves its field empty but keeps the colons.
    line << address << ":";
    writeSet(line, reads);
    line << ":";
    writeSet(line, writes);
    line << ":" << text;
    return line.str();
}

SystemCompiler::ScopedBinding::ScopedBinding(SystemCompiler& c, std::string name, Variable* iterator,
                                             const ZOLT::template_t* templ)
    : table(c.dynamicExpressionTable), name(std::move(name))
{
    // Each name has its own stack, so an inner quantifier hides an outer one of the same name
    // until it is popped. The member is used as key because the parameter has been moved from.
    table[this->name].push_back(DynamicBinding{iterator, templ});
}

SystemCompiler::ScopedBinding::~ScopedBinding()
{
    auto found = table.find(name);
    if (found == table.end())
        return;
    found->second.pop_back();
    // The emptied entry has to go, since isBound tests only whether the name is in the table.
    if (found->second.empty())
        table.erase(found);
}

// ---- helpers ----------------------------------------------------------------

bool SystemCompiler::isClockReference(const expression_t& e)
{
    // A process member is judged by its type alone, before the test on operands.
    if (e.getKind() == PROCESS_MEMBER)
        return e.getType().is(CLOCK);
    if (!e.getType().is(CLOCK))
        return false;
    // A name without operands, an array element or a record field counts; any other clock-typed
    // expression with operands does not.
    return e.getSize() == 0 || e.getKind() == ARRAY || e.getKind() == DOT;
}

bool SystemCompiler::isFloatingPointValued(const expression_t& e)
{
    const type_t t = e.getType();
    // A clock-typed expression counts only when it combines two or more operands. Array elements
    // and fields have operands too but are plain clocks, so they are excluded by kind.
    if (t.is(CLOCK))
        return e.getSize() >= 2 && e.getKind() != ARRAY && e.getKind() != DOT;
    return t.is(DOUBLE) || t.is(DIFF) || t.stripArray().is(DOUBLE);
}

void SystemCompiler::splitLinearClockExpression(LinearClockExpression& out, const expression_t& e, bool negate)
{
    // Sums are taken apart before types are looked at, and negate flips on the right of each
    // minus. For x - (y - 3), x becomes positiveClock, y negativeClock, and 3, flipped twice, is
    // added to the offset.
    const auto k = e.getKind();
    if (k == PLUS) {
        splitLinearClockExpression(out, e[0], negate);
        splitLinearClockExpression(out, e[1], negate);
    } else if (k == MINUS) {
        splitLinearClockExpression(out, e[0], negate);
        splitLinearClockExpression(out, e[1], !negate);
    } else if (e.getType().is(INT) || e.getType().is(DOUBLE)) {
        const type_t dbl = type_t::createPrimitive(DOUBLE);
        // The first term becomes the offset itself, later ones are added or subtracted. The offset
        // stays empty when there is no numeric term, which callers must expect.
        if (out.offset.empty())
            out.offset = negate ? expression_t::createUnary(UNARY_MINUS, e, position_t{}, dbl) : e;
        else
            out.offset = expression_t::createBinary(negate ? MINUS : PLUS, out.offset, e, position_t{}, dbl);
    } else if (e.getType().is(STRING)) {
        // ignored
    } else if (negate) {
        // Whatever is not numeric or a string is taken as a clock. There is one slot per sign, so
        // a second clock of the same sign replaces the first.
        out.negativeClock = e;
    } else {
        out.positiveClock = e;
    }
}

expression_t SystemCompiler::substituteConstant(const expression_t& e, const ZOLT::symbol_t& s, int32_t value)
{
    if (e.empty())
        return e;
    if (e.getKind() == IDENTIFIER && e.getSymbol() == s)
        return expression_t::createConstant(value, e.getPosition());
    if (e.getSize() == 0)
        return e;
    // Changing a clone leaves e with its symbol, so the same expression can be substituted again
    // with another value. For i = 4, i + 1 yields 4 + 1. Symbols are compared, not names, so
    // another variable called i is untouched.
    expression_t copy = e.clone();
    for (uint32_t i = 0; i < e.getSize(); ++i)
        copy[i] = substituteConstant(e[i], s, value);
    return copy;
}

bool SystemCompiler::hasNonZeroClockAssignments()
{
    struct Search {
        SystemCompiler& c;
        bool visit(const expression_t& e)
        {
            if (e.empty())
                return false;
            if (e.getKind() == ASSIGN && e[0].getType().is(CLOCK)) {
                const type_t r = e[1].getType();
                // A double on the right counts without a look at its value, so even 0.0 gives
                // true.
                if (r.is(DOUBLE))
                    return true;
                if (!r.is(CLOCK)) {
                    // An integer passes only when its whole range is 0: assigning a variable that
                    // may hold 0 to 5 counts as non-zero. The range is asked for in the current
                    // scope, hence the setScope for each process below.
                    const auto range = c.analyser->getRange(e[1]);
                    if (range.lower != 0 || range.upper != 0)
                        return true;
                }
            }
            for (uint32_t i = 0; i < e.getSize(); ++i)
                if (visit(e[i]))
                    return true;
            return false;
        }
    } search{*this};
    // Before the first compile there is nothing to search with, and the answer is false.
    if (!analyser || !scope)
        return false;
    for (ZOLT::instance_t& p : document->getProcesses()) {
        Symbol* s = scope->find(p.uid);
        if (!s || !p.templ)
            continue;
        setScope(*s);
        bool found = false;
        for (const ZOLT::edge_t& edge : p.templ->edges)
            if (search.visit(edge.assign)) {
                found = true;
                // Leaves the loop instead of returning, so that the scope is moved back to the
                // parent first.
                break;
            }
        if (s->parent)
            setScope(*s->parent);
        if (found)
            return true;
    }
    return false;
}

// Shared objects are recognised by their dynamic type, so another class whose objects are shared
// between callers has to be added to this test.
void stampPosition(Expression& expression, position_t pos)
{
    // Interned constants and the System's own variables are shared by every
    // caller: a position stamped there would leak into all of them.
    if (dynamic_cast<Variable*>(&expression) || dynamic_cast<Constant*>(&expression) ||
        dynamic_cast<DoubleConstant*>(&expression))
        return;
    expression.setPosition(pos);
}
