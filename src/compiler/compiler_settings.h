#pragma once
// The environment switches of the model compiler, in one record that whoever
// starts the engine reads (fromEnvironment) and hands down: the front end's
// main puts it in the driver's settings, and each model checker gives its
// copy to the SystemCompiler it makes. Only presence matters, not the value.
// Tests set the record of the compiler they make instead of the environment.
//
//   VELMOR_DEBUG_VM                  debugVm: the symbol tree, the variable
//                                    layout and the listing after every compile
//   VELMOR_COMPILE_ONLY              compileOnly: the compile-only dump; the
//                                    compile result says so, and the front end
//                                    ends the process after the answer of the
//                                    request that compiled
//   VELMOR_FORCE_FULL_PRIORITY_ORDER forceFullPriorityOrder
//   VELMOR_DISABLE_OPTIMISER         optimise (cleared): the peephole optimiser
//                                    of the compiler's Program
//
// Both dumps are diagnostics: they go to `dumpStream` (standard error by
// default), never to standard output, the protocol channel.

#include <iosfwd>

struct CompilerSettings {
    bool debugVm = false;
    bool compileOnly = false;
    bool forceFullPriorityOrder = false;
    bool optimise = true;
    /// Where the dumps go; null means standard error.
    std::ostream* dumpStream = nullptr;

    /// The switches the environment sets; the rest keep their defaults.
    static CompilerSettings fromEnvironment();
    std::ostream& dump() const;
};
