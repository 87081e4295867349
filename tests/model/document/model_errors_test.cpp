/*
 * Checks the text of the TypeException factories and that the exception can be caught as
 * std::logic_error. One table drives all the factories, each called with a name and with an empty
 * name.
 */
#include "model/document/model_errors.h"

#include <gtest/gtest.h>

#include <string>

using namespace ZOLT;

TEST(ModelErrors, FactoriesComposeTheirMessages)
{
    struct Case
    {
        // The factories share this signature, so a plain function pointer lets one loop call them.
        TypeException (*factory)(const std::string&);
        const char* withName;
        const char* withEmptyName;
    };
    const Case cases[] = {
        {unknown_identifier_error, "$Unknown_identifier: x", "$Unknown_identifier: "},
        {has_no_member_named_error, "$has_no_member_named x", "$has_no_member_named "},
        {is_not_a_structure_error, "x $is_not_a_structure", " $is_not_a_structure"},
        {duplicate_definition_error, "$Duplicate_definition_of x", "$Duplicate_definition_of "},
        {invalid_type_error, "$Invalid_type x", "$Invalid_type "},
        {no_such_process_error, "$No_such_process: x", "$No_such_process: "},
        {not_a_template_error, "$Not_a_template: x", "$Not_a_template: "},
        {is_not_a_process_error, "x $is_not_a_process", " $is_not_a_process"},
        {strategy_not_declared_error, "$strategy_not_declared: x", "$strategy_not_declared: "},
        {unknown_dynamic_template_error, "Unknown dynamic template x", "Unknown dynamic template "},
        {shadows_a_variable_error, "x $shadows_a_variable", " $shadows_a_variable"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.factory("x").what(), c.withName);
        // An empty name drops nothing but the name: separators stay, so " $is_not_a_process" keeps
        // its leading space and "$Invalid_type " its trailing one.
        EXPECT_STREQ(c.factory("").what(), c.withEmptyName);
    }
}

TEST(ModelErrors, TypeExceptionIsALogicError)
{
    try {
        throw duplicate_definition_error("n");
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "$Duplicate_definition_of n");
    }
    // The constructor takes the text as it is; the "$" key is not translated here.
    EXPECT_STREQ(TypeException{"$Key"}.what(), "$Key");
}
