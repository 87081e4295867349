// Declared types and initialisers: which prefixes may stand on which types,
// what may be a struct field, what array sizes and range bounds must be, and
// how a brace initialiser is matched against its declared type.
#include "model/checking/type_checker.h"
#include "model/checking/type_predicates.h"

#include "model/document/declarations.h"

#include <vector>

namespace ZOLT {

using namespace Constants;

// Walks the type layer by layer: each case judges its own layer, then most go on with type[0].
// inConstOrMeta becomes true below const, meta and struct, and the other layers hand it down
// unchanged, which is what lets the default case refuse a kind found deep inside. An error is
// reported and the walk carries on, so one declaration can produce several messages.
void TypeChecker::checkType(type_t type, bool inConstOrMeta, bool inStruct)
{
    // getKind() gives only the outermost layer, while is() also answers for what a prefix wraps;
    // that is why a CONSTANT layer can be asked whether it is a clock.
    switch (type.getKind()) {
    case CONSTANT:
        if (type.is(CLOCK))
            handleError(type, "$Prefix_const_not_allowed_for_clocks");
        checkType(type[0], true, inStruct);
        break;
    case ARRAY: {
        const type_t size = type.getArraySize();
        // The size is itself a type and has to be a range, so its bounds go through the RANGE case
        // below. Both flags restart as false because the size is not part of the element.
        if (size.is(RANGE))
            checkType(size, false, false);
        else
            handleError(type, "$Invalid_array_size");
        checkType(type[0], inConstOrMeta, inStruct);
        break;
    }
    case CLOCK: case INT: case DOUBLE: case BOOL: break;
    case STRING:
        if (inStruct)
            handleError(type, "$This_type_cannot_be_declared_inside_a_struct");
        break;
    case RANGE: {
        if (!type.is(INT) && !type.is(SCALAR))
            handleError(type, "$Range_over_this_type_not_allowed");
        const auto [lower, upper] = type.getRange();
        checkRangeBound(lower);
        checkRangeBound(upper);
        break;
    }
    case LABEL: checkType(type[0], inConstOrMeta, inStruct); break;
    case STRUCT:
        // Fields are checked as if they were const, even in a plain struct. A channel field
        // therefore reaches the default case and is refused there.
        for (uint32_t i = 0; i < type.size(); ++i)
            checkType(type.getSubAt(i), true, true);
        break;
    case REF:
        if (!type.is_integral() && !type.is(ARRAY) && !type.is(STRUCT) && !type.is(CHANNEL) && !type.is(CLOCK) &&
            !type.is(SCALAR) && !type.is(DOUBLE) && !type.is(STRING))
            handleError(type, "$Reference_to_this_type_not_allowed");
        checkType(type[0], inConstOrMeta, inStruct);
        break;
    case URGENT:
        if (!type.is(LOCATION) && !type.is(CHANNEL))
            handleError(type, "$Prefix_urgent_only_allowed_for_locations_and_channels");
        checkType(type[0], inConstOrMeta, inStruct);
        break;
    case COMMITTED:
        if (!type.is(LOCATION))
            handleError(type, "$Prefix_committed_only_allowed_for_locations");
        checkType(type[0], inConstOrMeta, inStruct);
        break;
    case BROADCAST:
        if (!type.is(CHANNEL))
            handleError(type, "$Prefix_broadcast_only_allowed_for_channels");
        checkType(type[0], inConstOrMeta, inStruct);
        break;
    case HYBRID:
        // An array of clocks needs its own test, with the array stripped off before asking for a
        // clock.
        if (!type.is(CLOCK) && !(type.is(ARRAY) && type.stripArray().is(CLOCK)))
            handleError(type, "$Prefix_hybrid_only_allowed_for_clocks");
        checkType(type[0], inConstOrMeta, inStruct);
        break;
    case META:
        if (type.is(CLOCK))
            handleError(type, "$Prefix_meta_not_allowed_for_clocks");
        checkType(type[0], true, inStruct);
        break;
    default:
        if (inConstOrMeta)
            handleError(type, "$This_type_cannot_be_declared_const_or_meta");
        break;
    }
}

void TypeChecker::checkRangeBound(const expression_t& bound)
{
    // The two tests below rely on a typed bound, so they are skipped once typing has failed. They
    // do not exclude each other: a bound can get both messages.
    if (!checkExpression(bound))
        return;
    if (!isInteger(bound))
        handleError(bound, "$Integer_expected");
    if (!isCompileTimeComputable(bound))
        handleError(bound, "$Must_be_computable_at_compile_time");
}

// Matches init against type and returns the expression to store. A directly compatible value comes
// back unchanged; a brace list is rebuilt by the two helpers, which call back here for each
// element and so handle nesting.
expression_t TypeChecker::checkInitialiser(type_t type, expression_t init)
{
    if (areAssignmentCompatible(type, init.getType(), true))
        return init;
    if (init.getKind() == LIST) {
        if (type.is(ARRAY))
            return checkArrayInitialiser(type, init);
        if (type.is(STRUCT))
            return checkStructInitialiser(type, init);
    }
    handleError(init, "$Invalid_initialiser");
    // Returning init rather than an empty expression keeps the slot of a struct field filled, so a
    // bad value is not also reported as a missing one.
    return init;
}

namespace {

/// The field name written before element i of a brace list (empty when none).
std::string elementLabel(const expression_t& list, uint32_t i)
{
    const type_t type = list.getType();
    if (type.empty() || i >= type.size())
        return {};
    return type.getLabel(i);
}

}  // namespace

expression_t TypeChecker::checkArrayInitialiser(const type_t& type, const expression_t& init)
{
    // The element count is the compiler's to compare with the size.
    const type_t element = type.getSub();
    const uint32_t count = init.getSize();
    std::vector<expression_t> elements;
    elements.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (!elementLabel(init, i).empty())
            handleError(init[i], "$Field_name_not_allowed_in_array_initialiser");
        elements.push_back(checkInitialiser(element, init[i]));
    }
    // The rebuilt list carries the declared array type instead of the type init came with.
    return expression_t::createNary(LIST, std::move(elements), init.getPosition(), type);
}

// Fills one slot per declared field, with `field` as the cursor for unnamed elements. For fields
// a, b, c the list {b: 1, 2, a: 3} puts 1 in slot 1, moves on to put 2 in slot 2, then jumps back
// to put 3 in slot 0.
expression_t TypeChecker::checkStructInitialiser(const type_t& type, const expression_t& init)
{
    const uint32_t fields = type.getFieldCount();
    std::vector<expression_t> slots(fields);
    uint32_t field = 0;
    const uint32_t count = init.getSize();
    for (uint32_t i = 0; i < count; ++i) {
        const std::string name = elementLabel(init, i);
        if (!name.empty()) {
            const auto index = type.findIndexOf(name);
            if (!index) {
                handleError(init[i], "$Unknown_field");
                // Without a known field the cursor has no position for the elements that follow,
                // so the rest of the list is left unchecked.
                break;
            }
            field = *index;
        }
        if (field >= fields) {
            handleError(init[i], "$Too_many_elements_in_initialiser");
            break;
        }
        // An empty slot means the field has no value yet. With fields a and b, {1, a: 2} reports a
        // second value for a, and the loop below then finds b empty.
        if (slots[field].empty())
            slots[field] = checkInitialiser(type.getSubAt(field), init[i]);
        else
            handleError(init[i], "$Multiple_initialisers_for_field");
        ++field;
    }
    for (const expression_t& slot : slots) {
        if (slot.empty()) {
            handleError(init, "$Incomplete_initialiser");
            break;
        }
    }
    return expression_t::createNary(LIST, std::move(slots), init.getPosition(), type);
}

// The tests run in order and the first failure ends them, leaving the initialiser as it was.
// Typing comes before matching because checkInitialiser compares types.
void TypeChecker::visitVariable(variable_t& variable)
{
    const type_t type = variable.uid.getType();
    checkType(type, false, false);
    expression_t& init = variable.init;
    if (init.isDynamic() || init.hasDynamicSub()) {
        handleError(init, "Dynamic constructions cannot be used as initialisers");
        return;
    }
    if (init.empty() || !checkExpression(init))
        return;
    if (!isCompileTimeComputable(init)) {
        handleError(init, "$Must_be_computable_at_compile_time");
        return;
    }
    if (init.changesAnyVariable()) {
        handleError(init, "$Initialiser_must_be_side-effect_free");
        return;
    }
    // init is a reference into the variable, so this replaces the stored initialiser with the
    // matched one.
    init = checkInitialiser(type, init);
}

}  // namespace ZOLT
