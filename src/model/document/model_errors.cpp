/*
 * Builds the exceptions for model errors about a name by joining a fixed message text and the
 * name. Each function returns the exception by value and does not raise it, so a caller has to
 * write the throw itself; a bare call reports nothing.
 */
#include "model/document/model_errors.h"

namespace ZOLT {

TypeException unknown_identifier_error(const std::string& name)
{
    return TypeException{"$Unknown_identifier: " + name};
}

TypeException has_no_member_named_error(const std::string& name)
{
    return TypeException{"$has_no_member_named " + name};
}

// The name leads here, so the text does not begin with the '$' key: "p" gives "p
// $is_not_a_structure". The key's leading blank keeps the two apart.
TypeException is_not_a_structure_error(const std::string& name)
{
    return TypeException{name + " $is_not_a_structure"};
}

TypeException duplicate_definition_error(const std::string& name)
{
    return TypeException{"$Duplicate_definition_of " + name};
}

TypeException invalid_type_error(const std::string& type)
{
    return TypeException{"$Invalid_type " + type};
}

TypeException no_such_process_error(const std::string& name)
{
    return TypeException{"$No_such_process: " + name};
}

TypeException not_a_template_error(const std::string& name)
{
    return TypeException{"$Not_a_template: " + name};
}

TypeException is_not_a_process_error(const std::string& name)
{
    return TypeException{name + " $is_not_a_process"};
}

TypeException strategy_not_declared_error(const std::string& name)
{
    return TypeException{"$strategy_not_declared: " + name};
}

TypeException unknown_dynamic_template_error(const std::string& name)
{
    return TypeException{"Unknown dynamic template " + name};
}

TypeException shadows_a_variable_error(const std::string& name)
{
    return TypeException{name + " $shadows_a_variable"};
}

}  // namespace ZOLT
