#pragma once
// Links between the program's parts (optimiser, machine, the system's variable
// layout) that are not part of the Program interface.

#include <cstdint>
#include <memory>

class Program;
class System;
class Variable;

namespace program_internal {

/// When layout entry `index` of the program's system is a constant of the main
/// list, its value (read through the state-free context) in `value`, and true.
bool constantVariableValue(const Program& program, int32_t index, int32_t& value);

/// The system's variable layout as the machine reads it during one run: the
/// cells of the main list, then of the second list, numbered on.
struct VariableTable {
    Variable* const* main = nullptr;
    uint32_t mainCount = 0;
    Variable* const* second = nullptr;
    uint32_t secondCount = 0;

    /// The variable covering cell `index` (an array run for any of its
    /// cells: read and write it with the *Cell operations); null when the
    /// index is outside both lists.
    Variable* find(int32_t index) const
    {
        const auto k = static_cast<uint32_t>(index);
        if (k < mainCount)
            return main[k];
        if (k - mainCount < secondCount)
            return second[k - mainCount];
        return nullptr;
    }
};

/// The current layout of `system` (empty for a null system). Valid until the
/// system's variable lists change.
VariableTable variableTable(const System* system);

}  // namespace program_internal

class SymbolicState;

namespace program_internal {

/// The trace reference of a symbolic state, -1 for none (null).
int32_t traceReferenceOf(const SymbolicState* state);

}  // namespace program_internal
