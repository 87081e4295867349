/*
 * Finds the chart's instance, lets the composer add its observer through a first compiler, then
 * compiles the changed document again with a fresh one.
 */
#include "driver/observer_composition.h"

#include "compiler/system_compiler.h"
#include "model/document/document.h"
#include "runtime/system.h"

#include <boost/format.hpp>

#include <stdexcept>

bool composeChart(ZOLT::Document& document, const std::string& chart, ObserverComposer composer,
                  const CompilerSettings& settings)
{
    ZOLT::symbol_t symbol;
    ZOLT::instance_t* instance = nullptr;
    if (document.globals.frame.resolve(chart, symbol))
        instance = symbol.getInstanceRecord();
    if (instance == nullptr || instance->templ == nullptr || instance->templ->isTA)
        throw std::logic_error((boost::format("$No_such_chart: %1%") % chart).str());

    // Errors already present do not count: with 2 recorded before, errors[2] is the first one the
    // composition added.
    const size_t errors = document.errors.size();
    bool compileOnly = false;
    {
        SystemCompiler compiler(document, settings);
        CompileResult compiled = compiler.compile(0);
        compileOnly = compiled.compileOnly;
        composer(document, compiler, std::move(compiled.system), *instance);
    }
    // The translation reports what its builder refused among the model's errors.
    if (document.errors.size() > errors)
        throw std::logic_error(document.errors[errors].msg);
    // A new compiler, because the first one compiled the document before the observer was in it.
    SystemCompiler check(document, settings);
    return check.compile(0).compileOnly || compileOnly;
}
