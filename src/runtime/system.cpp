/*
 * Builds and queries the compiled model, and checks location invariants against an evaluation
 * context. Processes get consecutive indices, static before dynamic, and the lookups for
 * processes, clocks and variables undo that layout by subtracting the size of each list they pass.
 * The invariant check reports the failing slot, which throwInvalidInvariant can turn into an error
 * carrying that invariant's position and text. Teardown runs the destruction hooks first and then
 * frees the pooled states.
 */
#include "runtime/system.h"

#include "runtime/discrete_state.h"
#include "runtime/errors.h"
#include "runtime/evaluation_context.h"
#include "runtime/expressions.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/variable.h"
#include "runtime/variable_run.h"

#include <algorithm>

System::System() = default;

System::~System()
{
    // Hooks run in the destructor body because members are destroyed only after it, so the
    // expressions can still reach processes and variables.
    if (active) {
        active = false;
        for (const auto& hook : onDestruct)
            if (hook)
                hook->evaluate(globalEvaluationContext);
    }
    // The deleter stays null until the symbolic state's code sets it.
    if (statePoolDeleter)
        for (SymbolicState* s : statePool)
            statePoolDeleter(s);
    statePool.clear();
    ChannelLibrary::clear();
}

void System::accept(ModelVisitor& visitor)
{
    for (const auto& p : processes)
        p->accept(visitor);
    visitor.visitSystem(*this);
}

std::shared_ptr<Variable> System::addProcess(std::shared_ptr<Process> process, bool dynamic)
{
    int32_t index;
    if (dynamic) {
        // Taken before the push, so with 3 static and 1 dynamic process the new one gets 4, and
        // getProcess(4) finds it at dynamicProcesses[1]. Adding a static process later would shift
        // that mapping.
        index = static_cast<int32_t>(processes.size() + dynamicProcesses.size());
        dynamicProcesses.push_back(process);
    } else {
        index = static_cast<int32_t>(processes.size());
        processes.push_back(process);
    }
    process->index = index;
    return addConstant(index, dynamic);
}

void System::setActionNames(const std::map<std::string, int32_t>& names)
{
    // The table is as long as the map, so an index outside 0..size-1 is dropped and an unused
    // index keeps an empty name.
    actionNames.assign(names.size(), std::string());
    for (const auto& [name, index] : names)
        if (index >= 0 && static_cast<size_t>(index) < actionNames.size())
            actionNames[index] = name;
}

namespace {
void chain(std::shared_ptr<Expression>& field, std::shared_ptr<Expression> expression)
{
    // Nests to the left: adding a, b, c gives ((a, b), c), which keeps the order of addition.
    if (!field)
        field = std::move(expression);
    else
        field = std::make_shared<CommaExpression>(field, std::move(expression));
}
}  // namespace

void System::addBeforeUpdate(std::shared_ptr<Expression> expression) { chain(beforeUpdate, std::move(expression)); }
void System::addAfterUpdate(std::shared_ptr<Expression> expression) { chain(afterUpdate, std::move(expression)); }

std::shared_ptr<Variable> System::findVariable(const std::string& name) const
{
    for (const auto& v : variables.variables()) {
        if (const auto* run = dynamic_cast<const VariableRun*>(v.get())) {
            // A negative cell means the run has no such name, and the search moves on to the next
            // variable.
            if (const int64_t cell = run->findCell(name); cell >= 0)
                return std::static_pointer_cast<Variable>(v->cellVariable(static_cast<int32_t>(cell))->shared_from_this());
        } else if (v->getName() == name) {
            return v;
        }
    }
    return nullptr;
}

Process* System::findProcess(const std::string& name) const
{
    for (const auto& p : processes)
        if (p->name == name)
            return p.get();
    return nullptr;
}

std::string System::actionName(int32_t index) const
{
    if (index == -1)
        return "delay";
    if (index < 0 || static_cast<size_t>(index) >= actionNames.size())
        return std::string();
    return actionNames[index];
}

ClockVariable* System::getClock(uint32_t index) const
{
    if (index < clocks.size())
        return clocks[index];
    // Cannot wrap, since the index is at least the size subtracted. With 3 plain and 2 hybrid
    // clocks, index 4 becomes 1, the second hybrid clock.
    index -= static_cast<uint32_t>(clocks.size());
    if (index < hybridClocks.size())
        return hybridClocks[index];
    index -= static_cast<uint32_t>(hybridClocks.size());
    return index < dynamicClocks.size() ? dynamicClocks[index] : nullptr;
}

Process* System::getProcess(size_t index) const
{
    if (index < processes.size())
        return processes[index].get();
    index -= processes.size();
    return index < dynamicProcesses.size() ? dynamicProcesses[index].get() : nullptr;
}

Variable* System::getVariable(size_t index) const
{
    // Keeps the full layout index for cellVariable, even when the variable comes from the dynamic
    // part.
    const size_t cell = index;
    Variable* v = nullptr;
    if (index < variables.size())
        v = variables[index];
    else if (index - variables.size() < dynamicVariables.size())
        v = dynamicVariables[index - variables.size()];
    return v == nullptr ? nullptr : v->cellVariable(static_cast<int32_t>(cell));
}

void System::throwInvalidInvariant(EvaluationContext& context, uint32_t process) const
{
    const Location* l = context.getLocation(process);
    ZOLT::position_t position{};
    std::string text;
    if (l != nullptr && l->invariant) {
        position = l->invariant->getPosition();
        text = l->invariantModel.str();
    }
    throw CannotEvaluateExpression(messages::invalidInvariant, position, text, -1);
}

bool System::checkInvariants(EvaluationContext& context, uint32_t* failed) const
{
    // Live instances of dynamic templates are bound by their invariants too.
    size_t slots = processCount();
    // A state may hold fewer location slots than there are processes; those beyond its end are not
    // checked.
    if (context.discrete != nullptr) slots = std::min(slots, context.discrete->locations.size());
    for (size_t p = 0; p < slots; ++p) {
        const Location* l = context.getLocation(p);
        if (!l || !l->invariant || l->hasTrueInvariant())
            continue;
        // A conjunction of constant constraints is one constraining step.
        const std::vector<dbm::clock_constraint_t>* constant = l->constantInvariant();
        // Constraints are applied to the context as the loop goes, and nothing here undoes the
        // earlier ones when a later process fails.
        const bool holds = constant != nullptr ? context.constrainAll(constant->data(), constant->size())
                                               : l->invariant->evaluate(context) != 0;
        if (!holds) {
            if (failed)
                *failed = static_cast<uint32_t>(p);
            return false;
        }
    }
    return true;
}
