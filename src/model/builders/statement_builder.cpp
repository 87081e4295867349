// The statement builder's state and its declarations: arrays, structures,
// type definitions, variables with their initialisers, parameters.

#include "model/builders/statement_builder.h"

#include "model/document/document.h"
#include "model/document/template.h"

namespace ZOLT {

using namespace Constants;

namespace {

/// Whether a declaration of `type` must be initialised: it has a const part,
/// looking through everything but stopping at the first const.
bool hasConstantPart(const type_t& type)
{
    if (type.empty())
        return false;
    switch (type.getKind()) {
    case CONSTANT:
        return true;
    case STRUCT:
        // One const field is enough: the whole struct then needs an initialiser.
        for (uint32_t i = 0; i < type.size(); ++i)
            if (hasConstantPart(type[i]))
                return true;
        return false;
    default:
        // Other kinds are followed through child 0 only. For an array that is the element type, so
        // an array of const int answers true and its index type is not looked at.
        return type.size() > 0 && hasConstantPart(type[0]);
    }
}

/// Whether a variable of `type` may have an initialiser (and so may be a
/// local variable of a function).
bool acceptsInitialiser(const type_t& type)
{
    const type_t base = type.strip();
    switch (base.getKind()) {
    case STRING:
    case INT:
    case BOOL:
    case PROCESS_VAR:
    case LOCATION:
    case LOCATION_EXPR:
    case CLOCK:
    case DOUBLE:
        return true;
    case STRUCT:
        for (uint32_t i = 0; i < base.size(); ++i)
            if (!acceptsInitialiser(base[i]))
                return false;
        return true;
    case ARRAY:
        // An array indexed by a scalar set is refused whatever its elements are; the recursion
        // applies the same test to inner dimensions.
        return !base.getArraySize().is(SCALAR) && acceptsInitialiser(base[0]);
    default:
        return false;
    }
}

/// Adds the symbols the bounds of every range in `type` depend on.
void collectRangeSymbols(std::set<symbol_t>& symbols, const type_t& type)
{
    if (type.empty())
        return;
    if (type.getKind() == RANGE) {
        // A range adds what both bounds depend on and then follows only its base type; the return
        // keeps the loop below from visiting its children again.
        auto [lower, upper] = type.getRange();
        ExpressionBuilder::collectSymbolClosure(symbols, lower);
        ExpressionBuilder::collectSymbolClosure(symbols, upper);
        collectRangeSymbols(symbols, type[0]);
        return;
    }
    for (uint32_t i = 0; i < type.size(); ++i)
        collectRangeSymbols(symbols, type[i]);
}

// The caller strips arrays first, so ARRAY is not listed. SCALAR is allowed here although
// acceptsInitialiser refuses it: such a struct can be declared, but not initialised or used as a
// function's local.
bool isFieldKind(node_kind_t kind)
{
    switch (kind) {
    case STRUCT:
    case SCALAR:
    case INT:
    case BOOL:
    case PROCESS_VAR:
    case LOCATION:
    case LOCATION_EXPR:
    case DOUBLE:
    case CLOCK:
        return true;
    default:
        return false;
    }
}

}  // namespace

StatementBuilder::StatementBuilder(Document& document, std::vector<std::filesystem::path> libraryDirectories):
    ExpressionBuilder{document}, parameterFrame{frame_t::createFrame()}, libraryPaths{std::move(libraryDirectories)}
{}

StatementBuilder::~StatementBuilder() = default;

// --- Arrays and structures -----------------------------------------------------------

void StatementBuilder::type_array_of_size(size_t n)
{
    // An array of size N is indexed by int[0, N - 1].
    expression_t size = popExpression();
    // The size was popped so that the lower bound can go beneath it. For N = 5 the stack becomes
    // 0, then 5 - 1, the two bounds type_bounded_int turns into the index type.
    expr_nat(0);
    push(std::move(size));
    expr_nat(1);
    expr_binary(MINUS);
    type_bounded_int(0);
    type_array_of_type(n + 1);
}

void StatementBuilder::type_array_of_type(size_t n)
{
    type_t size = popType();
    if (n == 0)
        n = 1;
    // Missing entries are filled in at the bottom, which leaves the top in place: with one type
    // and n = 3, two void types go under it, and the index below stays in range.
    while (types.size() < n)
        types.insert(types.begin(), type_t::createPrimitive(VOID_TYPE));
    type_t& element = types[types.size() - n];
    element = type_t::createArray(element, size, currentPosition());
    refuseDeepType(element);
    if (currentTemplate != nullptr)
        collectRangeSymbols(currentTemplate->restricted, size);
    // Checked after the array is stored, so a bad size is reported but the type stack still has
    // its entry.
    if (!((size.is(INT) || size.is(SCALAR)) && size.is(RANGE)))
        handleError(TypeException{"$Array_must_be_defined_over_an_integer_range_or_a_scalar_set"});
}

void StatementBuilder::struct_field(const char* name)
{
    type_t type = popType();
    if (type.is(CONSTANT))
        handleError(TypeException{"$Constant_fields_not_allowed_in_struct"});
    // A refused field is stored too; otherwise the count given to type_struct would reach into the
    // fields of an enclosing struct.
    fieldTypes.push_back(type);
    fieldNames.emplace_back(name);
    if (!isFieldKind(type.stripArray().getKind()))
        handleError(TypeException{"$Invalid_type_in_structure"});
}

void StatementBuilder::type_struct(int32_t prefix, uint32_t n)
{
    // Inner structs end first and take their fields from the back. With 5 pending and n = 2,
    // entries 3 and 4 are taken and 0 to 2 stay for the outer struct. The minimum keeps first from
    // going negative.
    const size_t count = std::min<size_t>(n, fieldTypes.size());
    const auto first = static_cast<std::ptrdiff_t>(fieldTypes.size() - count);
    std::vector<type_t> fields(fieldTypes.begin() + first, fieldTypes.end());
    std::vector<std::string> names(fieldNames.begin() + first, fieldNames.end());
    fieldTypes.erase(fieldTypes.begin() + first, fieldTypes.end());
    fieldNames.erase(fieldNames.begin() + first, fieldNames.end());
    pushType(applyPrefix(prefix, type_t::createRecord(fields, names, currentPosition())));
}

// --- Type definitions and variables ------------------------------------------------------

void StatementBuilder::decl_typedef(const char* name)
{
    frame_t scope = innermostFrame();
    const bool duplicate = scope.getIndexOf(name).has_value();
    // The type is popped before the duplicate is raised, so a refused definition leaves nothing on
    // the type stack.
    type_t definition = type_t::createTypeDef(name, popType(), currentPosition());
    if (duplicate)
        throw duplicate_definition_error(name);
    scope.addSymbol(name, std::move(definition), currentPosition());
}

void StatementBuilder::decl_var(const char* name, bool hasInitialiser)
{
    expression_t initialiser = hasInitialiser ? popExpression() : expression_t{};
    type_t type = popType();
    if (hasInitialiser) {
        if (!acceptsInitialiser(type))
            handleError(TypeException{"$Cannot_have_initialiser"});
    } else if (hasConstantPart(type)) {
        handleError(TypeException{"$Constants_must_have_an_initialiser"});
    }
    // This holds even without an initialiser: a local array over a scalar set, for example, is
    // reported.
    if (currentFunction != nullptr && !acceptsInitialiser(type))
        handleError(TypeException{"$Type_is_not_allowed_in_functions"});
    declareVariable(std::move(type), name, std::move(initialiser));
}

variable_t* StatementBuilder::declareVariable(type_t type, const std::string& name, expression_t initialiser)
{
    try {
        return addVariable(std::move(type), name, std::move(initialiser), position_t::unknown());
    } catch (const NotSupportedException& refusal) {
        // A builder that stores no declarations (a query's) refuses them; the
        // text then holds a model error, not a reason to stop the engine.
        throw TypeException{refusal.what()};
    }
}

void StatementBuilder::decl_field_init(const char* name)
{
    // The name travels as a label around the element's type until decl_init_list takes it off.
    expression_t& element = topExpression();
    if (!element.empty())
        element.setType(element.getType().createLabel(name, currentPosition()));
}

void StatementBuilder::decl_init_list(uint32_t n)
{
    std::vector<expression_t> elements = popExpressionList(n);
    std::vector<type_t> fields;
    std::vector<std::string> names;
    for (auto& element : elements) {
        if (element.empty())
            element = makeFalse();
        type_t type = element.getType();
        // The names stay parallel to the fields: {x: 1, 2} gives the names x and an empty one. The
        // label is removed from the element's own type too.
        if (type.getKind() == LABEL) {
            names.push_back(type.getLabel(0));
            type = type[0];
            element.setType(type);
        } else {
            names.emplace_back();
        }
        fields.push_back(std::move(type));
    }
    const position_t pos = currentPosition();
    type_t record = type_t::createRecord(fields, names, pos);
    push(expression_t::createNary(LIST, std::move(elements), pos, std::move(record)));
}

void StatementBuilder::decl_parameter(const char* name, bool byReference)
{
    type_t type = popType();
    if (byReference)
        type = type.createPrefix(REF);
    // The parameter waits here until decl_func_begin reads its type and moves it into the
    // function's scope.
    parameterFrame.addSymbol(name, std::move(type), currentPosition());
}

}  // namespace ZOLT
