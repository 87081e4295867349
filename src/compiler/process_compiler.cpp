// Processes, locations and edges: the system line's entries become Process
// objects (a partly instantiated template multiplies into one process per
// argument tuple), their declarations are laid out, and every model edge is
// expanded over its select bindings, merged through branchpoints and compiled.

#include "compiler/compiler_settings.h"
#include "compiler/program.h"
#include "compiler/program_expression.h"
#include "compiler/symbol.h"
#include "compiler/system_compiler.h"
#include "model/document/document.h"
#include "model/document/template.h"
#include "runtime/edge.h"
#include "runtime/errors.h"
#include "runtime/evaluation_context.h"
#include "runtime/expression.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "runtime/variable.h"

#include <cstdio>
#include <sstream>

using namespace ZOLT::Constants;
using ZOLT::expression_t;
using ZOLT::position_t;
using ZOLT::type_t;

namespace {
constexpr const char* nonConvexGuard = "$Non_convex_clock_guard";
constexpr const char* branchOutSync = "$Branch_out_synchronization_is_not_allowed";
constexpr const char* receivingSync = "$Receiving_synchronization_is_not_allowed";
constexpr const char* branchToBranchpoint = "$Edges_from_a_branchpoint_must_lead_to_a_location";

/// The product of the index-range sizes of the symbol's unbound levels.
uint64_t instanceCount(const Symbol& symbol, size_t levels)
{
    uint64_t n = 1;
    const Symbol* s = &symbol;
    // Each step down firstChild is one unbound level. Ranges 0..2 and 1..4 give 3 * 4 = 12, an
    // empty range makes the product 0, and zero levels give 1. The bounds are widened before
    // subtracting so that a full 32-bit range cannot overflow.
    for (size_t k = 0; k < levels && s; ++k, s = s->firstChild.get())
        n *= s->upper < s->lower ? 0 : static_cast<uint64_t>(static_cast<int64_t>(s->upper) - s->lower + 1);
    return n;
}

bool typeIsClockLike(const type_t& t)
{
    return t.is(CONSTRAINT) || t.is(GUARD) || t.is(INVARIANT) || t.is(INT) || t.is(BOOL) || t.is(LOCATION) ||
           t.is(LOCATION_EXPR) || t.is(PROCESS_VAR);
}
}  // namespace

// Walks the process list twice: the first pass only totals the locations, the second compiles.
// Symbols are matched to entries by position, so processSymbols must be in the order of
// getProcesses(). A missing symbol is skipped while counting but is fatal when compiling.
void SystemCompiler::compileProcesses(const std::vector<Symbol*>& processSymbols)
{
    uint64_t locations = 0;
    size_t k = 0;
    for (const ZOLT::instance_t& entry : document->getProcesses()) {
        Symbol* s = k < processSymbols.size() ? processSymbols[k] : nullptr;
        ++k;
        // A template of 5 locations instantiated over a range of 3 values adds 15.
        if (s && entry.templ)
            locations += entry.templ->locations.size() * instanceCount(*s, entry.unbound);
    }
    system->reserveLocations(locations);
    k = 0;
    for (const ZOLT::instance_t& entry : document->getProcesses()) {
        Symbol* s = k < processSymbols.size() ? processSymbols[k] : nullptr;
        ++k;
        if (!s)
            throw Bug("Process without a symbol");
        // Starts empty for each entry; the recursion in compileProcess pushes one value per
        // unbound parameter and pops it again.
        std::vector<int32_t> arguments;
        compileProcess(entry.uid.getName(), *s, arguments, false, nullptr);
    }
}

// Recurses over the unbound parameters. While arguments holds fewer values than there are unbound
// parameters, the call handles one set level, compiles the child symbol once per index value and
// returns null. Once all are bound, or when dynamic is set, it builds a single process and returns
// it.
std::shared_ptr<Process> SystemCompiler::compileProcess(const std::string& name, Symbol& symbol,
                                                        std::vector<int32_t>& arguments, bool dynamic,
                                                        const ZOLT::template_t* dynamicTemplate)
{
    // Taken before anything is laid out, so that the size computed at either exit is the distance
    // from here to nextCell(). For a set level that spans all its instances.
    symbol.setOffset(nextCell());
    ZOLT::instance_t* instance = symbol.instanceRecord();
    if (!instance || !instance->templ)
        throw Bug("Process without a template");
    const ZOLT::template_t& templ = dynamicTemplate ? *dynamicTemplate : *instance->templ;

    if (!dynamic && arguments.size() < instance->unbound) {
        // Without this check an empty range would run the loop zero times and quietly produce no
        // process.
        if (symbol.upper < symbol.lower)
            throw CompileError(messages::upperBelowLower, symbol.type.getPosition());
        Symbol* element = symbol.firstChild.get();
        if (!element)
            throw Bug("Process set without instances");
        // The number of values bound so far is also the index of the parameter this level binds,
        // which works because the unbound parameters come first.
        const type_t parameterType = instance->parameters[static_cast<uint32_t>(arguments.size())].getType();
        scalarsets->beginDimension(parameterType);
        // The counter is 64 bits wide so that the loop still ends when upper is the largest 32-bit
        // value.
        for (int64_t v = symbol.lower; v <= symbol.upper; ++v) {
            arguments.push_back(static_cast<int32_t>(v));
            scalarsets->pushIndex(static_cast<int32_t>(v));
            // Every round compiles the same child symbol, so its offset, its size and the
            // initialisers of its bound parameters are overwritten each time and end up describing
            // the last instance.
            compileProcess(name, *element, arguments, dynamic, dynamicTemplate);
            scalarsets->popIndex();
            arguments.pop_back();
        }
        scalarsets->endDimension();
        currentProcess = nullptr;
        symbol.size = nextCell() - symbol.getOffset();
        return {};
    }

    setScope(symbol);
    std::string processName = name;
    // Arguments 1 and 3 turn the name P into "P(1,3)"; a process without unbound parameters keeps
    // its plain name.
    if (!arguments.empty()) {
        processName += "(";
        for (size_t i = 0; i < arguments.size(); ++i) {
            if (i) processName += ',';
            processName += std::to_string(arguments[i]);
        }
        processName += ")";
    }
    auto process = std::make_shared<Process>(system.get(), processName, templ.uid.getName(), templ.locations.size());
    if (dynamic)
        process->templateIndex = templ.dynamicIndex;
    currentProcess = process.get();
    system->addProcess(process, dynamic);
    {
        // A two-instruction program that yields the process index, stored as the value of the
        // process's location expression.
        const uint32_t start = program->label();
        program->emit(position_t{}, Opcode::LoadL, process->getIndex());
        program->emit(position_t{}, Opcode::Halt);
        process->locationExpression = makeProgramExpression(*program, start, {}, {});
    }
    // Looked up under the name without arguments, so all members of a process set share one
    // priority.
    process->priority = dynamic ? -1 : document->getProcPriority(name);

    // Bind the argument values to the first parameters.
    {
        Symbol* p = symbol.firstChild.get();
        // The tuple (1,3) initialises the first parameter with 1 and the second with 3. Later
        // parameters keep the initialisers they already have.
        for (size_t i = 0; i < arguments.size() && p; ++i, p = p->next.get()) {
            p->hasInitialiser = true;
            p->initialiser = p->ref ? expression_t::createIntLeaf(arguments[i])
                                    : expression_t::createConstant(arguments[i]);
        }
    }

    std::vector<ParameterDescription> parameters;
    for (Symbol* child = symbol.firstChild.get(); child; child = child->next.get()) {
        // The shape comes first because the cell check below uses the child's size. References
        // skip that check.
        computeShape(*child);
        if (!child->ref)
            requireCells(child->size, child->type.getPosition(), !dynamic && laidOutInRuns(*child));
        compileInitialValue(*child);
        declareVariable(process.get(), processName + ".", *child, false, dynamic);
        // Must follow declareVariable: for a reference, parameterText reads the parameter's own
        // cell.
        if (child->isParameter)
            parameters.push_back(ParameterDescription{child->name, parameterText(*child), child->ref,
                                                      child->type.isConstant()});
    }
    process->parameterDescriptions = std::move(parameters);

    std::vector<std::shared_ptr<Edge>> edges;
    for (const ZOLT::edge_t& edge : templ.edges) {
        if (edge.srcb)
            continue;  // compiled together with the edges into its branchpoint
        // One edge per combination of select values, each paired with the values that produced it.
        const std::deque<ExpandedEdge> expanded = expandSelects(edge);
        if (edge.dstb) {
            // Every expansion of the incoming edge is combined with every expansion of each edge
            // leaving the branchpoint. With 2 incoming expansions and two branches of 1 and 3
            // expansions, this gives 2 * (1 + 3) = 8 edges.
            for (const ZOLT::edge_t& branch : templ.edges) {
                if (branch.srcb != edge.dstb)
                    continue;
                // The type checker refuses these; a merged edge needs a target.
                if (branch.dst == nullptr)
                    throw CompileError(branchToBranchpoint, branch.srcb->uid.getPosition());
                const std::deque<ExpandedEdge> branches = expandSelects(branch);
                for (const ExpandedEdge& in : expanded)
                    for (const ExpandedEdge& out : branches) {
                        const ZOLT::edge_t merged = mergeBranchEdges(*process, *in.edge, *out.edge);
                        std::shared_ptr<Edge> e = compileEdge(*process, merged);
                        // The branch is pushed first so that the incoming edge, pushed next, ends
                        // up in front: origins then lists the parts in the order they are
                        // travelled.
                        e->origins.push_front(EdgeOrigin{branch.nr, out.selectValues});
                        e->origins.push_front(EdgeOrigin{edge.nr, in.selectValues});
                        // Shared by all edges merged from the same incoming edge, whatever its
                        // select values or branch. Edge number 0 gets mark 1.
                        e->branchMark = 1 + edge.nr;
                        edges.push_back(std::move(e));
                    }
            }
        } else {
            for (const ExpandedEdge& in : expanded) {
                std::shared_ptr<Edge> e = compileEdge(*process, *in.edge);
                e->origins.push_front(EdgeOrigin{edge.nr, in.selectValues});
                edges.push_back(std::move(e));
            }
        }
    }
    process->setEdges(std::move(edges));

    // Relies on process->locations, which compileLocation fills through setLocation, so the
    // declarations have to be compiled before this.
    for (const ZOLT::location_t& l : templ.locations)
        if (l.uid == templ.init) {
            process->initial = process->locations[static_cast<size_t>(l.nr)];
            if (settings.compileOnly && !dynamic) {
                // Looks the location up in the process's own scope, so this must run before the
                // parent scope is restored below. An unknown name is recorded as -1.
                Symbol* s = scope->find(l.uid);
                initialLocations.push_back(s ? s->getOffset() : -1);
            }
            break;
        }

    // The edges and the initial location were resolved in the process scope; only now may the
    // enclosing one return.
    if (symbol.parent)
        setScope(*symbol.parent);
    // Runs while the enclosing set levels still have their indices pushed, so the process is
    // registered under its full index tuple.
    scalarsets->addLocation(process->getIndex());
    currentProcess = nullptr;
    symbol.size = nextCell() - symbol.getOffset();
    return process;
}

// Compiles an edge whose selects are already bound and whose branchpoint, if it had one, is
// already merged away. Missing parts get neutral defaults: weight 1, guard 1, update 1 and no
// channels.
std::shared_ptr<Edge> SystemCompiler::compileEdge(Process& process, const ZOLT::edge_t& edge)
{
    auto e = std::make_shared<Edge>();
    e->setProcess(&process);
    if (!edge.actname.empty()) {
        // Names are numbered in order of first use. try_emplace leaves a known name's number
        // alone, so equal names share one action across edges and processes.
        auto [it, added] = actionNames.try_emplace(edge.actname, actionCount);
        if (added)
            ++actionCount;
        e->action = it->second;
    }
    if (edge.src)
        e->source = process.locations[static_cast<size_t>(edge.src->nr)];
    if (edge.dst)
        e->target = process.locations[static_cast<size_t>(edge.dst->nr)];
    e->controllable = edge.control;

    if (!edge.prob.empty()) {
        auto p = buildExpression(edge.prob, edge.prob.getType().is(DOUBLE));
        stampPosition(*p, edge.prob.getPosition());
        e->setProbability(p, edge.prob);
    } else {
        e->setProbability(makeConstantExpression(1), edge.prob);
    }

    const expression_t guard = edge.guard.empty() ? expression_t::createConstant(1) : solveClockArithmetic(edge.guard);
    // The guard is compiled in two forms: its clock conjuncts as a formula and, further down, the
    // tested expression as code. A guard without clock conjuncts comes back empty and becomes the
    // constant 1.
    expression_t clockPart = extractClockGuard(guard);
    if (clockPart.empty())
        clockPart = expression_t::createConstant(1);
    // The guard, update and synchronization addresses end up in the compile-only edge line, so
    // each label has to be taken directly before its part is built.
    const uint32_t guardAddress = program->label();
    expression_t tested = withoutClockArithmetic(guard);
    if (tested.empty())
        tested = expression_t::createConstant(1);
    auto whole = buildExpression(tested, false);
    stampPosition(*whole, guard.getPosition());
    auto clockGuard = compileFormula(clockPart, nullptr);
    // The error is recorded on the document and compilation carries on, so later problems can
    // still be reported.
    if (!clockGuard->isConvex())
        document->addError(guard.getPosition(), nonConvexGuard, "");
    e->setGuard(whole, clockGuard, edge.guard);

    const uint32_t updateAddress = program->label();
    const expression_t update = edge.assign.empty() ? expression_t::createConstant(1) : edge.assign;
    e->setUpdate(compileProgramExpression(update), edge.assign);

    const uint32_t syncAddress = program->label();
    if (edge.sync.empty()) {
        auto none = buildExpression(expression_t::createConstant(0), false);
        e->setSync(none, IntervalSet{}, edge.sync);
    } else {
        // Stays empty for a direction other than the three handled below. A receive stores negated
        // ids: cells holding ids 4 and 5 give -4 and -5, while a send gives 4 and 5.
        IntervalSet ids;
        const auto direction = edge.sync.getSync();
        // The channel expression may depend on run-time values, so the set covers each cell it
        // could denote.
        const IntervalSet cells = analyser->getPossibleCells(edge.sync[0]);
        if (direction == SYNC_RECEIVE)
            ids = channelIds(cells, true);
        else if (direction == SYNC_SEND || direction == SYNC_UNDIRECTED)
            ids = channelIds(cells, false);
        // A channel used without direction belongs to the process's CSP
        // alphabet: every process that uses it must take part.
        if (direction == SYNC_UNDIRECTED)
            for (const auto& range : ids)
                for (int32_t id = range.lo; id <= range.hi && id > 0; ++id)
                    process.addCspChannel(id);
        auto s = buildExpression(edge.sync, false);
        stampPosition(*s, edge.sync.getPosition());
        e->setSync(s, ids, edge.sync);
    }

    if (settings.compileOnly) {
        auto offsetOf = [&](ZOLT::location_t* l) {
            Symbol* s = l ? scope->find(l->uid) : nullptr;
            return s ? s->getOffset() : -1;
        };
        // Fields are process, source, target, guard, sync and update, separated by colons. Sync is
        // written before update although the update is compiled first. An absent location, such as
        // a null source, is written as -1.
        std::ostringstream line;
        line << process.getIndex() << ":" << offsetOf(edge.src) << ":" << offsetOf(edge.dst) << ":" << guardAddress
             << ":" << syncAddress << ":" << updateAddress;
        edgeLines.push_back(line.str());
    }
    return e;
}

// Starts from a copy of the incoming edge, so the source, the guard and whatever is not assigned
// below come from it, while target and probability come from the branch.
ZOLT::edge_t SystemCompiler::mergeBranchEdges(Process&, const ZOLT::edge_t& into, const ZOLT::edge_t& branch)
{
    ZOLT::edge_t merged = into;
    merged.dst = branch.dst;
    merged.dstb = branch.dstb;
    // At most one synchronization survives. If both edges have one, the incoming edge's is kept
    // and an error is recorded.
    merged.sync = into.sync.empty() ? branch.sync : into.sync;
    if (!into.sync.empty() && !branch.sync.empty())
        document->addError(branch.sync.getPosition(), branchOutSync, "");
    // Independent of the check above: a receive on the branch is refused even when the incoming
    // edge has no synchronization, and may be a second error for the same edge.
    if (!branch.sync.empty() && branch.sync.getSync() == SYNC_RECEIVE)
        document->addError(branch.sync.getPosition(), receivingSync, "");
    // The comma keeps the order of travel: the incoming edge's assignments take effect before
    // those of the branch. The result has the type of the right operand, as a comma expression
    // does.
    if (!into.assign.empty() && !branch.assign.empty())
        merged.assign = expression_t::createBinary(COMMA, into.assign, branch.assign, branch.assign.getPosition(),
                                                   branch.assign.getType());
    else
        merged.assign = into.assign.empty() ? branch.assign : into.assign;
    merged.prob = branch.prob;
    return merged;
}

// Reads the ids out of the channel cells, so those cells must already hold their values. Cells
// without a variable are skipped.
IntervalSet SystemCompiler::channelIds(const IntervalSet& cells, bool receive)
{
    IntervalSet ids;
    for (const Interval& i : cells)
        for (int64_t cell = i.lo; cell <= i.hi; ++cell)
            if (Variable* v = variableAt(static_cast<int32_t>(cell))) {
                const int32_t id = v->getValue(globalEvaluationContext, 0, nullptr);
                ids.insert(receive ? -id : id);
            }
    return ids;
}

// Keeps only the conjuncts that use clocks and returns an empty expression if there are none. With
// x a clock and i an integer, "i > 0 && x <= 5" reduces to "x <= 5" when that bound is typed as a
// guard or invariant.
expression_t SystemCompiler::extractClockGuard(const expression_t& guard)
{
    if (guard.empty())
        return guard;
    if (guard.getKind() == AND) {
        const expression_t left = extractClockGuard(guard[0]);
        const expression_t right = extractClockGuard(guard[1]);
        // When one side drops out the other is returned as it is, so no conjunction with an empty
        // operand is ever built.
        if (left.empty())
            return right;
        if (right.empty())
            return left;
        // The types come from the original operands, not from the reduced ones, which may have
        // lost conjuncts.
        const type_t lt = guard[0].getType();
        const type_t rt = guard[1].getType();
        const bool constraint = typeIsClockLike(lt) || rt.is(CONSTRAINT) || rt.is(GUARD) || rt.is(INVARIANT) ||
                                rt.is_integral();
        return expression_t::createBinary(AND, left, right, position_t{},
                                          type_t::createPrimitive(constraint ? CONSTRAINT : INVARIANT));
    }
    // Anything other than a conjunction is kept or dropped as a whole; a disjunction is not
    // searched for clock parts.
    const type_t t = guard.getType();
    if ((t.is(GUARD) || t.is(INVARIANT) || t.is_integral()) && guard.usesClock())
        return guard;
    return {};
}

// Gives the text stored in a parameter's description: the target's name for a reference, the value
// for a numeric constant, otherwise the initialiser as written. An empty string means nothing
// could be determined.
std::string SystemCompiler::parameterText(Symbol& parameter)
{
    if (parameter.ref) {
        Variable* cell = variableAt(parameter.getOffset());
        if (!cell)
            return std::string();
        // A reference parameter's cell holds the address of its target. For a channel there is one
        // more hop, since the target cell holds the channel's id.
        const int32_t target = cell->getValue(globalEvaluationContext, 0, nullptr);
        const type_t referenced = parameter.firstChild ? parameter.firstChild->type : type_t{};
        if (referenced.stripArray().is(CHANNEL)) {
            Variable* channel = variableAt(target);
            const int32_t id = channel ? channel->getValue(globalEvaluationContext, 0, nullptr) : 0;
            // Valid ids run from 1 to channelCount(), so an unset 0 gives an empty text instead of
            // a bad lookup.
            if (id >= 1 && static_cast<size_t>(id) <= system->channelCount())
                return system->channel(id).name;
            return std::string();
        }
        Variable* v = variableAt(target);
        std::string name = v ? v->getName() : std::string();
        // An array reference points at the first element, so its index is cut off to name the
        // array: "buf[0]" has 6 characters and is shortened to "buf".
        if (referenced.is(ARRAY) && name.size() >= 3)
            name.resize(name.size() - 3);
        return name;
    }
    if (parameter.type.isConstant() && !parameter.initialiser.empty()) {
        const type_t t = parameter.type;
        if (t.is(DOUBLE)) {
            char text[64];
            std::snprintf(text, sizeof text, "%.16g", evaluateDoubleConstant(parameter.initialiser));
            return text;
        }
        if (t.is_integral() || t.is(SCALAR))
            return std::to_string(evaluateConstant(parameter.initialiser));
    }
    return parameter.initialiser.empty() ? std::string() : parameter.initialiser.str();
}

// Creates the location, compiles its invariant and rates, and registers it with both the system
// and the owning process.
void SystemCompiler::compileLocation(Process* process, Symbol& symbol)
{
    ZOLT::location_t* record = symbol.data == ZOLT::symbol_t{} ? nullptr : symbol.data.getLocationRecord();
    if (!record)
        throw Bug("Location without a record");
    const bool dynamic = dynamicCompile;
    Process* owner = process;
    // Without an explicit process the location belongs to the one added to the system last.
    if (!owner) {
        if (system->processes.empty())
            throw Bug("Location outside a process");
        owner = system->processes.back().get();
    }
    const int32_t processIndex = owner->getIndex();
    Location* location = system->locations.addLocation(processIndex, record->nr, symbol.name,
                                                       record->uid.getPosition(), symbol.type.is(COMMITTED),
                                                       symbol.type.is(URGENT), dynamic);
    // Set only while this location's expressions are compiled and cleared at the end.
    currentLocation = location;
    const expression_t invariant =
        record->invariant.empty() ? expression_t::createConstant(1) : solveClockArithmetic(record->invariant);
    location->setInvariant(compileFormula(invariant, nullptr), record->invariant);
    // A missing exponential rate is left unset, unlike the cost rate below, which falls back to 0.
    if (!record->exponentialRate.empty()) {
        auto rate = buildExpression(record->exponentialRate, true);
        stampPosition(*rate, record->exponentialRate.getPosition());
        location->setExponentialRate(rate, record->exponentialRate);
    }
    if (!record->costRate.empty()) {
        auto cost = buildExpression(record->costRate, false);
        stampPosition(*cost, record->costRate.getPosition());
        // Only ever switched on here, so one floating-point cost rate marks the whole system.
        if (record->costRate.usesFP())
            system->usesFloatingPoint = true;
        location->setCostRate(cost);
    } else {
        location->setCostRate(makeConstantExpression(0));
    }
    system->addLocationVariable(processIndex, location, dynamic);
    owner->setLocation(record->nr, location);
    if (settings.compileOnly) {
        // The invariant is compiled again and the result dropped; the purpose is code that starts
        // at a known address for the report line.
        const uint32_t start = program->label();
        compileFormula(invariant, nullptr);
        // The index is that of the variable just added by addLocationVariable: with 12 variables
        // it is 11. Adding another variable in between would make the line point at the wrong one.
        locationLines.push_back(std::to_string(static_cast<int64_t>(system->variables.size()) - 1) + ":" +
                                std::to_string(processIndex) + ":" + std::to_string(start));
    }
    currentLocation = nullptr;
}
