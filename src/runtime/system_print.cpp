// Text forms of discrete states.

#include "runtime/discrete_state.h"
#include "runtime/evaluation_context.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "runtime/variable.h"

#include <ostream>

// The mask is indexed by process, and a zero entry hides that process; a null mask shows them all.
// Two processes give "( P.a Q.b )".
void System::printLocations(const DiscreteState& state, std::ostream& out, const char* mask) const
{
    out << "( ";
    for (size_t i = 0; i < state.locations.size(); ++i) {
        const Location* l = state.locations[i];
        if (!l || (mask && !mask[i]))
            continue;
        const Process* p = getProcess(i);
        out << (p ? p->name : std::string()) << '.' << l->name << ' ';
    }
    out << ')';
}

std::ostream& System::printVariables(const DiscreteState& state, std::ostream& out) const
{
    // The context takes a non-const state, hence the cast; this function only calls getters
    // through it.
    EvaluationContext context(const_cast<DiscreteState*>(&state), nullptr);
    bool first = true;
    forEachCell(stateVariables, [&](const Variable& v, int32_t cell) {
        // Names starting with '#' are internal counters such as "#depth" and "#dist", and are left
        // out. Returning before first is cleared keeps a skipped variable from causing a leading
        // space.
        if (!v.getName().empty() && v.getName()[0] == '#')
            return;
        out << (first ? "" : " ") << v.cellName(cell) << '=';
        if (v.getKind() == Variable::FP)
            out << v.getFPCell(context, cell, 0, nullptr);
        else
            out << v.getCell(context, cell, 0, nullptr);
        first = false;
    });
    return out;
}

std::ostream& System::printState(const DiscreteState& state, std::ostream& out, const char* mask) const
{
    printLocations(state, out, mask);
    out << ' ';
    return printVariables(state, out);
}
