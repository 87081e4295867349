// The steps of the compile pass that belong to the function, process,
// location, progress-measure, Gantt-chart, channel-priority and
// dynamic-process compilers. Functions are laid out here (their cells are
// what calls address); their bodies, and the other steps, are compiled by
// those compilers as they are added.

#include "compiler/program.h"
#include "compiler/symbol.h"
#include "compiler/system_compiler.h"
#include "model/document/declarations.h"
#include "runtime/errors.h"
#include "runtime/system.h"
#include "runtime/variable.h"

#include <limits>

using namespace ZOLT::Constants;

void SystemCompiler::compileFunction(Symbol& function, bool meta, const std::string& prefix)
{
    // Entry constant: the function's code address.
    const int32_t entry = static_cast<int32_t>(program->label());
    system->addConstant(entry, meta);
    function.returnCell = nextCell();
    system->addSystemMetaVariable("return", true, std::numeric_limits<int32_t>::min(),
                                  std::numeric_limits<int32_t>::max(), 0, meta);
    const std::string parameterPrefix = prefix + function.name + "::";
    // The parameters follow the return value among the children.
    Symbol* returnValue = function.firstChild.get();
    const ZOLT::type_t type = function.type.strip();
    uint32_t count = type.size() > 0 ? type.size() - 1 : 0;
    Symbol* p = returnValue ? returnValue->next.get() : nullptr;
    for (uint32_t k = 0; k < count && p; ++k, p = p->next.get()) {
        if (!p->variableRecord())
            p->isParameter = true;
        allocateVariables(parameterPrefix, *p, meta);
    }
    functionTable.try_emplace(function.name, FunctionRecord{function.name, {}, {}});
    compileFunctionBody(function);
}

void SystemCompiler::compileFunctionBody(Symbol&)
{
    // Filled in by the statement compiler.
}

void SystemCompiler::compileLocation(Process*, Symbol&)
{
    // Filled in by the location compiler.
}

void SystemCompiler::compileProcesses(const std::vector<Symbol*>&)
{
    // Filled in by the process compiler: location table, processes, edges.
}

void SystemCompiler::compileProgressAndGantt()
{
    // Filled in by the progress-measure and Gantt-chart compiler.
}

void SystemCompiler::compileChannelPriorities()
{
    throw Bug("Channel priorities are not compiled yet");
}

Symbol* SystemCompiler::compileDynamic(const ZOLT::expression_t& e)
{
    // Dynamic process expressions are compiled by their own compiler.
    throw CompileError(messages::cannotBuildExpression, e.getPosition());
}
