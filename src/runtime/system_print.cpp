// Text forms of discrete states.

#include "runtime/discrete_state.h"
#include "runtime/evaluation_context.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "runtime/variable.h"

#include <ostream>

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
    EvaluationContext context(const_cast<DiscreteState*>(&state), nullptr);
    bool first = true;
    for (const Variable* v : stateVariables) {
        if (!v->getName().empty() && v->getName()[0] == '#')
            continue;
        out << (first ? "" : " ") << v->getName() << '=';
        if (v->getKind() == Variable::FP)
            out << v->getFPValue(context, 0, nullptr);
        else
            out << v->getValue(context, 0, nullptr);
        first = false;
    }
    return out;
}

std::ostream& System::printState(const DiscreteState& state, std::ostream& out, const char* mask) const
{
    printLocations(state, out, mask);
    out << ' ';
    return printVariables(state, out);
}
