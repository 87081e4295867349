// Typed access to the declaration record hung on a symbol: the kind is read
// from the symbol's type once, here, so no caller casts the user data itself.

#include "model/document/declarations.h"
#include "model/document/instance.h"
#include "model/document/symbol.h"
#include "model/document/template.h"

namespace ZOLT {

using namespace Constants;

namespace {

enum class RecordKind { None, Variable, Function, Instance, Location };

// Variable is what remains after the other tests, so a new type kind whose symbols carry some
// other record must be listed here, or its data would be handed out as a variable_t.
RecordKind recordKind(const type_t& type)
{
    if (type.is(FUNCTION) || type.is(FUNCTION_EXTERNAL))
        return RecordKind::Function;
    if (type.is(PROCESS) || type.is(PROCESS_SET) || type.is(INSTANCE) || type.is(LSC_INSTANCE))
        return RecordKind::Instance;
    if (type.is(LOCATION))
        return RecordKind::Location;
    if (type.is(BRANCHPOINT) || type.is(TYPEDEF) || type.is(INSTANCE_LINE) || type.is(MESSAGE) ||
        type.is(CONDITION) || type.is(UPDATE) || type.isUnknown())
        return RecordKind::None;
    return RecordKind::Variable;
}

// The void pointer has lost its type, so the symbol's type is the only evidence for the cast, and
// whoever sets the user data must keep the two in agreement. Asking for the variable record of a
// LOCATION symbol gives null, because its kind is Location. The const_cast lets the const
// accessors return records that can be modified.
template <typename Record>
Record* recordOf(const symbol_t& symbol, RecordKind wanted)
{
    const void* data = symbol.getData();
    if (data == nullptr || recordKind(symbol.getType()) != wanted)
        return nullptr;
    return static_cast<Record*>(const_cast<void*>(data));
}

}  // namespace

variable_t* symbol_t::getVariableRecord() const { return recordOf<variable_t>(*this, RecordKind::Variable); }
function_t* symbol_t::getFunctionRecord() const { return recordOf<function_t>(*this, RecordKind::Function); }
instance_t* symbol_t::getInstanceRecord() const { return recordOf<instance_t>(*this, RecordKind::Instance); }
location_t* symbol_t::getLocationRecord() const { return recordOf<location_t>(*this, RecordKind::Location); }

}  // namespace ZOLT
