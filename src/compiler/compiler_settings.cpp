#include "compiler/compiler_settings.h"

#include "compiler/program.h"

#include <cstdlib>
#include <iostream>

namespace {
bool present(const char* name) { return std::getenv(name) != nullptr; }
bool exitRequested = false;
}  // namespace

bool CompilerSettings::optimiserDisabled() const { return !optimiserSettings().enabled; }
void CompilerSettings::setOptimiserDisabled(bool disabled) { optimiserSettings().enabled = !disabled; }
std::ostream& CompilerSettings::dump() const { return dumpStream ? *dumpStream : std::cerr; }

CompilerSettings& compilerSettings()
{
    static CompilerSettings settings = [] {
        CompilerSettings s;
        s.debugVm = present("VELMOR_DEBUG_VM");
        s.compileOnly = present("VELMOR_COMPILE_ONLY");
        s.forceFullPriorityOrder = present("VELMOR_FORCE_FULL_PRIORITY_ORDER");
        return s;
    }();
    return settings;
}

bool compileOnlyExitRequested() { return exitRequested; }
void requestCompileOnlyExit() { exitRequested = true; }
