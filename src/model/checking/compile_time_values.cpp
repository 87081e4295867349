#include "model/checking/compile_time_values.h"

#include "model/document/declarations.h"
#include "model/document/instance.h"

namespace ZOLT {

using namespace Constants;

namespace {

bool isConstantType(const type_t& type) { return !type.empty() && type.isConstant(); }

}  // namespace

void CompileTimeComputableValues::visitVariable(variable_t& variable)
{
    if (isConstantType(variable.uid.getType()))
        symbols.insert(variable.uid);
}

void CompileTimeComputableValues::visitInstance(instance_t& instance)
{
    // A reference may name a variable and a double is not exact: neither is
    // fixed when the system is built.
    if (instance.parameters == frame_t{})
        return;
    for (const symbol_t& parameter : instance.parameters) {
        const type_t type = parameter.getType();
        if (!type.is(REF) && isConstantType(type) && !type.is(DOUBLE))
            symbols.insert(parameter);
    }
}

}  // namespace ZOLT
