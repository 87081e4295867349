#pragma once
// The environment switches of the model compiler, read once from the process
// environment (only presence matters, not the value) into one record. Tests
// change the record instead of the environment and restore it afterwards.
//
//   VELMOR_DEBUG_VM                  debugVm: the symbol tree, the variable
//                                    layout and the listing after every compile
//   VELMOR_COMPILE_ONLY              compileOnly: the compile-only dump; the
//                                    process ends after the answer of the
//                                    request that compiled (front end's job)
//   VELMOR_FORCE_FULL_PRIORITY_ORDER forceFullPriorityOrder
//   VELMOR_DISABLE_OPTIMISER         the optimiser switch of the Program
//                                    (OptimiserSettings, program.h), reached
//                                    through optimiserDisabled()
//
// Both dumps are diagnostics: they go to `dumpStream` (standard error by
// default), never to standard output, the protocol channel.

#include <iosfwd>

struct CompilerSettings {
    bool debugVm = false;
    bool compileOnly = false;
    bool forceFullPriorityOrder = false;
    /// Where the dumps go; null means standard error.
    std::ostream* dumpStream = nullptr;

    bool optimiserDisabled() const;
    void setOptimiserDisabled(bool disabled);
    std::ostream& dump() const;
};

/// The process-wide record, filled from the environment on first use.
CompilerSettings& compilerSettings();

/// True once a compile ran with compileOnly set: the front end ends the
/// process (status 0) after it has written the answer of that request.
bool compileOnlyExitRequested();
void requestCompileOnlyExit();
