#pragma once
// The default builder: keeps the current source range, answers the few
// operations that have a harmless answer, and rejects every other operation by
// throwing ZOLT::NotSupportedException with the operation's name. Concrete
// builders override exactly what their kind of input may contain.

#include <exception>
#include <string>

#include "model/parsing/parser_builder.h"

namespace ZOLT {

/// An operation the builder does not implement. Not a model error: the parser
/// does not catch it, so it ends the parse. what() is the operation's name
/// followed by " is not supported".
class NotSupportedException : public std::exception
{
public:
    explicit NotSupportedException(const std::string& operation);
    const char* what() const noexcept override;

private:
    std::string message;
};

class AbstractBuilder : public ParserBuilder
{
public:
    /// The unknown position, the current range before the first setPosition.
    static constexpr int32_t unknown_position = 0x7fffffff;

    // Still abstract: addPosition, handleError, handleWarning,
    // expr_MITL_diamond and expr_MITL_box have no default.

    /// Stores the range unchanged (first may exceed last).
    void setPosition(int32_t first, int32_t last) override;
    /// False for every name.
    bool isType(const char* name) override;
    /// Does nothing.
    void done() override;
    /// Does nothing: an expectation comment outside a query is ignored.
    void handle_expect(const char* text) override;

    // Every operation below throws NotSupportedException naming itself and
    // changes nothing.
    void type_duplicate() override;
    void type_pop() override;
    void type_bool(int32_t prefix) override;
    void type_int(int32_t prefix) override;
    void type_string(int32_t prefix) override;
    void type_double(int32_t prefix) override;
    void type_bounded_int(int32_t prefix) override;
    void type_channel(int32_t prefix) override;
    void type_clock(int32_t prefix) override;
    void type_void() override;
    void type_array_of_size(size_t n) override;
    void type_array_of_type(size_t n) override;
    void type_scalar(int32_t prefix) override;
    void type_name(int32_t prefix, const char* name) override;
    void type_struct(int32_t prefix, uint32_t n) override;
    void struct_field(const char* name) override;
    void decl_typedef(const char* name) override;
    void decl_var(const char* name, bool hasInitialiser) override;
    void decl_init_list(uint32_t n) override;
    void decl_field_init(const char* name) override;
    void decl_progress(bool hasGuard) override;
    void decl_parameter(const char* name, bool byReference) override;
    void decl_func_begin(const char* name) override;
    void decl_func_end() override;
    void dynamic_load_lib(const char* name) override;
    void decl_external_func(const char* symbolName, const char* declaredName) override;
    void proc_begin(const char* name, bool isTimedAutomaton, const std::string& type, const std::string& mode) override;
    void proc_end() override;
    void proc_location(const char* name, bool hasInvariant, bool hasExponentialRate) override;
    void proc_location_commit(const char* name) override;
    void proc_location_urgent(const char* name) override;
    void proc_location_init(const char* name) override;
    void proc_edge_begin(const char* source, const char* target, bool controllable, const char* actionName) override;
    void proc_edge_end(const char* source, const char* target) override;
    void proc_select(const char* name) override;
    void proc_guard() override;
    void proc_sync(int32_t direction) override;
    void proc_update() override;
    void proc_prob() override;
    void proc_branchpoint(const char* name) override;
    void proc_instance_line() override;
    void instance_name(const char* name, bool hasArguments) override;
    void instance_name_begin(const char* name) override;
    void instance_name_end(const char* name, size_t argumentCount) override;
    void proc_message(const char* source, const char* target, int32_t location, bool inPrechart) override;
    void proc_message(int32_t direction) override;
    void proc_condition(const std::vector<std::string>& anchors, int32_t location, bool inPrechart, bool hot) override;
    void proc_condition() override;
    void proc_LSC_update(const char* anchor, int32_t location, bool inPrechart) override;
    void proc_LSC_update() override;
    void prechart_set(bool inPrechart) override;
    void gantt_decl_begin(const char* name) override;
    void gantt_decl_select(const char* name) override;
    void gantt_decl_end() override;
    void gantt_entry_begin() override;
    void gantt_entry_select(const char* name) override;
    void gantt_entry_end() override;
    void block_begin() override;
    void block_end() override;
    void empty_statement() override;
    void for_begin() override;
    void for_end() override;
    void iteration_begin(const char* name) override;
    void iteration_end(const char* name) override;
    void while_begin() override;
    void while_end() override;
    void do_while_begin() override;
    void do_while_end() override;
    void if_begin() override;
    void if_condition() override;
    void if_then() override;
    void if_end(bool hasElse) override;
    void break_statement() override;
    void continue_statement() override;
    void switch_begin() override;
    void switch_end() override;
    void case_begin() override;
    void case_end() override;
    void default_begin() override;
    void default_end() override;
    void expr_statement() override;
    void return_statement(bool hasValue) override;
    void assert_statement() override;
    void expr_false() override;
    void expr_true() override;
    void expr_double(double x) override;
    void expr_string(const char* text) override;
    void expr_identifier(const char* name) override;
    void expr_location() override;
    void expr_nat(int32_t n) override;
    void expr_call_begin() override;
    void expr_call_end(uint32_t n) override;
    void expr_array() override;
    void expr_post_increment() override;
    void expr_pre_increment() override;
    void expr_post_decrement() override;
    void expr_pre_decrement() override;
    void expr_assignment(int32_t k) override;
    void expr_unary(int32_t k) override;
    void expr_binary(int32_t k) override;
    void expr_nary(int32_t k, uint32_t n) override;
    void expr_scenario(const char* name) override;
    void expr_ternary(int32_t k, bool constantFirst) override;
    void expr_inline_if() override;
    void expr_comma() override;
    void expr_dot(const char* name) override;
    void expr_deadlock() override;
    void expr_forall_begin(const char* name) override;
    void expr_forall_end(const char* name) override;
    void expr_exists_begin(const char* name) override;
    void expr_exists_end(const char* name) override;
    void expr_sum_begin(const char* name) override;
    void expr_sum_end(const char* name) override;
    void expr_proba_qualitative(int32_t path, int32_t cmp, double p) override;
    void expr_proba_quantitative(int32_t path) override;
    void expr_proba_compare(int32_t path1, int32_t path2) override;
    void expr_proba_expected(const char* name) override;
    void expr_simulate(int32_t n, bool filtered, int32_t accepted) override;
    void expr_builtin_function1(int32_t k) override;
    void expr_builtin_function2(int32_t k) override;
    void expr_builtin_function3(int32_t k) override;
    void expr_optimize_exp(int32_t kind, int32_t priceType, int32_t path) override;
    void expr_load_strategy() override;
    void expr_save_strategy(const char* name) override;
    void expr_MITL_formula() override;
    void expr_MITL_until(int32_t lower, int32_t upper) override;
    void expr_MITL_release(int32_t lower, int32_t upper) override;
    void expr_MITL_disj() override;
    void expr_MITL_conj() override;
    void expr_MITL_next() override;
    void expr_MITL_atom() override;
    void expr_optimize() override;
    void instantiation_begin(const char* name, size_t parameterCount, const char* templateName) override;
    void instantiation_end(const char* name, size_t parameterCount, const char* templateName, size_t argumentCount) override;
    void process(const char* name) override;
    void process_list_end() override;
    void property() override;
    void scenario(const char* name) override;
    void parse(const char* text) override;
    void strategy_declaration(const char* name) override;
    void subjection(const char* name) override;
    void imitation(const char* name) override;
    void before_update() override;
    void after_update() override;
    void chan_priority_begin() override;
    void chan_priority_add(char separator) override;
    void chan_priority_default() override;
    void proc_priority_inc() override;
    void proc_priority(const char* name) override;
    void decl_dynamic_template(const std::string& name) override;
    void expr_spawn(int32_t n) override;
    void expr_exit() override;
    void expr_numof() override;
    void expr_forall_dynamic_begin(const char* name, const char* templateName) override;
    void expr_forall_dynamic_end(const char* name) override;
    void expr_exists_dynamic_begin(const char* name, const char* templateName) override;
    void expr_exists_dynamic_end(const char* name) override;
    void expr_sum_dynamic_begin(const char* name, const char* templateName) override;
    void expr_sum_dynamic_end(const char* name) override;
    void expr_foreach_dynamic_begin(const char* name, const char* templateName) override;
    void expr_foreach_dynamic_end(const char* name) override;
    void expr_MITL_forall_dynamic_begin(const char* name, const char* templateName) override;
    void expr_MITL_forall_dynamic_end(const char* name) override;
    void expr_MITL_exists_dynamic_begin(const char* name, const char* templateName) override;
    void expr_MITL_exists_dynamic_end(const char* name) override;
    void expr_dynamic_process_expr(const char* name) override;
    void model_option(const char* key, const char* value) override;
    void query_begin() override;
    void query_formula(const char* formula, const char* location) override;
    void query_comment(const char* comment) override;
    void query_options(const char* key, const char* value) override;
    void expectation_begin() override;
    void expectation_end() override;
    void expectation_value(const char* outcome, const char* valueType, const char* value) override;
    void expect_resource(const char* name, const char* value, const char* unit) override;
    void query_results_begin() override;
    void query_results_end() override;
    void query_end() override;
    bool allowProcessReferences() override;

protected:
    /// Throws NotSupportedException for `operation`.
    [[noreturn]] static void unsupported(const char* operation);

    /// The current range, set by setPosition.
    int32_t positionFirst = unknown_position;
    int32_t positionLast = unknown_position;
};

}  // namespace ZOLT
