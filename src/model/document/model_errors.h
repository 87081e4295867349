#pragma once
// Model errors raised for a name. The factories keep every place that reports,
// say, a duplicate definition on the same message key; callers throw the result.
// They live in the document layer because the document itself raises the
// duplicate-definition error; the parser and the builders use them from here.

#include <stdexcept>
#include <string>

namespace ZOLT {

/// A model error; what() is a message key ("$Unknown_symbol"), possibly
/// followed by a name. Recorded in the document with the current position.
class TypeException : public std::logic_error
{
public:
    explicit TypeException(const char* message): std::logic_error{message} {}
    explicit TypeException(const std::string& message): std::logic_error{message} {}
};

/// "$Unknown_identifier: " + name
TypeException unknown_identifier_error(const std::string& name);
/// "$has_no_member_named " + name
TypeException has_no_member_named_error(const std::string& name);
/// name + " $is_not_a_structure"
TypeException is_not_a_structure_error(const std::string& name);
/// "$Duplicate_definition_of " + name
TypeException duplicate_definition_error(const std::string& name);
/// "$Invalid_type " + type text
TypeException invalid_type_error(const std::string& type);
/// "$No_such_process: " + name
TypeException no_such_process_error(const std::string& name);
/// "$Not_a_template: " + name
TypeException not_a_template_error(const std::string& name);
/// name + " $is_not_a_process"
TypeException is_not_a_process_error(const std::string& name);
/// "$strategy_not_declared: " + name
TypeException strategy_not_declared_error(const std::string& name);
/// "Unknown dynamic template " + name (plain text, no key)
TypeException unknown_dynamic_template_error(const std::string& name);
/// name + " $shadows_a_variable"
TypeException shadows_a_variable_error(const std::string& name);

}  // namespace ZOLT
