/*
 * Fills a settings record from the process environment, where a variable set to an empty string
 * still counts as present, and picks the stream that the dumps are written to.
 */
#include "compiler/compiler_settings.h"

#include <cstdlib>
#include <iostream>

namespace {
bool present(const char* name) { return std::getenv(name) != nullptr; }
}  // namespace

CompilerSettings CompilerSettings::fromEnvironment()
{
    CompilerSettings s;
    s.debugVm = present("VELMOR_DEBUG_VM");
    s.compileOnly = present("VELMOR_COMPILE_ONLY");
    s.forceFullPriorityOrder = present("VELMOR_FORCE_FULL_PRIORITY_ORDER");
    s.optimise = !present("VELMOR_DISABLE_OPTIMISER");
    return s;
}

std::ostream& CompilerSettings::dump() const { return dumpStream ? *dumpStream : std::cerr; }
