// What the program reads of the runtime model's System and states.

#include "compiler/program.h"
#include "compiler/program_internal.h"
#include "runtime/symbolic_state.h"

#include "runtime/evaluation_context.h"
#include "runtime/location.h"
#include "runtime/system.h"
#include "runtime/variable.h"

namespace program_internal {

// Gives the rest of the compiler plain values taken from the runtime model: raw views of the
// system's two variable lists, values of constants, and trace numbers. The table points into the
// system's own vectors instead of copying them, so constant folding builds a new one on each call.
VariableTable variableTable(const System* system)
{
    VariableTable t;
    if (system != nullptr) {
        t.main = system->variables.data();
        t.mainCount = static_cast<uint32_t>(system->variables.size());
        t.second = system->dynamicVariables.data();
        t.secondCount = static_cast<uint32_t>(system->dynamicVariables.size());
    }
    return t;
}

bool constantVariableValue(const Program& program, int32_t index, int32_t& value)
{
    const VariableTable t = variableTable(program.getSystemPointer());
    // The cast turns a negative index into a huge one (-1 becomes 4294967295), so this one test
    // rejects both ends. On false, `value` is left untouched.
    if (static_cast<uint32_t>(index) >= t.mainCount)
        return false;  // variables of the second list are per instance: never folded
    Variable* v = t.main[index];
    if (v == nullptr || !v->isConstant() || v->isDynamic())
        return false;
    value = v->evaluate(globalEvaluationContext);
    return true;
}

int32_t traceReferenceOf(const SymbolicState* state)
{
    return state == nullptr ? -1 : state->storeIndex;
}

}  // namespace program_internal
