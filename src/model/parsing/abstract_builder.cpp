#include "model/parsing/abstract_builder.h"

namespace ZOLT {

NotSupportedException::NotSupportedException(const std::string& operation):
    message{operation + " is not supported"}
{}

const char* NotSupportedException::what() const noexcept { return message.c_str(); }

void AbstractBuilder::unsupported(const char* operation) { throw NotSupportedException{operation}; }

void AbstractBuilder::setPosition(int32_t first, int32_t last)
{
    positionFirst = first;
    positionLast = last;
}

bool AbstractBuilder::isType(const char*) { return false; }
void AbstractBuilder::done() {}
void AbstractBuilder::handle_expect(const char*) {}

void AbstractBuilder::type_duplicate() { unsupported("type_duplicate"); }
void AbstractBuilder::type_pop() { unsupported("type_pop"); }
void AbstractBuilder::type_bool(int32_t) { unsupported("type_bool"); }
void AbstractBuilder::type_int(int32_t) { unsupported("type_int"); }
void AbstractBuilder::type_string(int32_t) { unsupported("type_string"); }
void AbstractBuilder::type_double(int32_t) { unsupported("type_double"); }
void AbstractBuilder::type_bounded_int(int32_t) { unsupported("type_bounded_int"); }
void AbstractBuilder::type_channel(int32_t) { unsupported("type_channel"); }
void AbstractBuilder::type_clock(int32_t) { unsupported("type_clock"); }
void AbstractBuilder::type_void() { unsupported("type_void"); }
void AbstractBuilder::type_array_of_size(size_t) { unsupported("type_array_of_size"); }
void AbstractBuilder::type_array_of_type(size_t) { unsupported("type_array_of_type"); }
void AbstractBuilder::type_scalar(int32_t) { unsupported("type_scalar"); }
void AbstractBuilder::type_name(int32_t, const char*) { unsupported("type_name"); }
void AbstractBuilder::type_struct(int32_t, uint32_t) { unsupported("type_struct"); }
void AbstractBuilder::struct_field(const char*) { unsupported("struct_field"); }
void AbstractBuilder::decl_typedef(const char*) { unsupported("decl_typedef"); }
void AbstractBuilder::decl_var(const char*, bool) { unsupported("decl_var"); }
void AbstractBuilder::decl_init_list(uint32_t) { unsupported("decl_init_list"); }
void AbstractBuilder::decl_field_init(const char*) { unsupported("decl_field_init"); }
void AbstractBuilder::decl_progress(bool) { unsupported("decl_progress"); }
void AbstractBuilder::decl_parameter(const char*, bool) { unsupported("decl_parameter"); }
void AbstractBuilder::decl_func_begin(const char*) { unsupported("decl_func_begin"); }
void AbstractBuilder::decl_func_end() { unsupported("decl_func_end"); }
void AbstractBuilder::dynamic_load_lib(const char*) { unsupported("dynamic_load_lib"); }
void AbstractBuilder::decl_external_func(const char*, const char*) { unsupported("decl_external_func"); }
void AbstractBuilder::proc_begin(const char*, bool, const std::string&, const std::string&) { unsupported("proc_begin"); }
void AbstractBuilder::proc_end() { unsupported("proc_end"); }
void AbstractBuilder::proc_location(const char*, bool, bool) { unsupported("proc_location"); }
void AbstractBuilder::proc_location_commit(const char*) { unsupported("proc_location_commit"); }
void AbstractBuilder::proc_location_urgent(const char*) { unsupported("proc_location_urgent"); }
void AbstractBuilder::proc_location_init(const char*) { unsupported("proc_location_init"); }
void AbstractBuilder::proc_edge_begin(const char*, const char*, bool, const char*) { unsupported("proc_edge_begin"); }
void AbstractBuilder::proc_edge_end(const char*, const char*) { unsupported("proc_edge_end"); }
void AbstractBuilder::proc_select(const char*) { unsupported("proc_select"); }
void AbstractBuilder::proc_guard() { unsupported("proc_guard"); }
void AbstractBuilder::proc_sync(int32_t) { unsupported("proc_sync"); }
void AbstractBuilder::proc_update() { unsupported("proc_update"); }
void AbstractBuilder::proc_prob() { unsupported("proc_prob"); }
void AbstractBuilder::proc_branchpoint(const char*) { unsupported("proc_branchpoint"); }
void AbstractBuilder::proc_instance_line() { unsupported("proc_instance_line"); }
void AbstractBuilder::instance_name(const char*, bool) { unsupported("instance_name"); }
void AbstractBuilder::instance_name_begin(const char*) { unsupported("instance_name_begin"); }
void AbstractBuilder::instance_name_end(const char*, size_t) { unsupported("instance_name_end"); }
void AbstractBuilder::proc_message(const char*, const char*, int32_t, bool) { unsupported("proc_message"); }
void AbstractBuilder::proc_message(int32_t) { unsupported("proc_message"); }
void AbstractBuilder::proc_condition(const std::vector<std::string>&, int32_t, bool, bool) { unsupported("proc_condition"); }
void AbstractBuilder::proc_condition() { unsupported("proc_condition"); }
void AbstractBuilder::proc_LSC_update(const char*, int32_t, bool) { unsupported("proc_LSC_update"); }
void AbstractBuilder::proc_LSC_update() { unsupported("proc_LSC_update"); }
void AbstractBuilder::prechart_set(bool) { unsupported("prechart_set"); }
void AbstractBuilder::gantt_decl_begin(const char*) { unsupported("gantt_decl_begin"); }
void AbstractBuilder::gantt_decl_select(const char*) { unsupported("gantt_decl_select"); }
void AbstractBuilder::gantt_decl_end() { unsupported("gantt_decl_end"); }
void AbstractBuilder::gantt_entry_begin() { unsupported("gantt_entry_begin"); }
void AbstractBuilder::gantt_entry_select(const char*) { unsupported("gantt_entry_select"); }
void AbstractBuilder::gantt_entry_end() { unsupported("gantt_entry_end"); }
void AbstractBuilder::block_begin() { unsupported("block_begin"); }
void AbstractBuilder::block_end() { unsupported("block_end"); }
void AbstractBuilder::empty_statement() { unsupported("empty_statement"); }
void AbstractBuilder::for_begin() { unsupported("for_begin"); }
void AbstractBuilder::for_end() { unsupported("for_end"); }
void AbstractBuilder::iteration_begin(const char*) { unsupported("iteration_begin"); }
void AbstractBuilder::iteration_end(const char*) { unsupported("iteration_end"); }
void AbstractBuilder::while_begin() { unsupported("while_begin"); }
void AbstractBuilder::while_end() { unsupported("while_end"); }
void AbstractBuilder::do_while_begin() { unsupported("do_while_begin"); }
void AbstractBuilder::do_while_end() { unsupported("do_while_end"); }
void AbstractBuilder::if_begin() { unsupported("if_begin"); }
void AbstractBuilder::if_condition() { unsupported("if_condition"); }
void AbstractBuilder::if_then() { unsupported("if_then"); }
void AbstractBuilder::if_end(bool) { unsupported("if_end"); }
void AbstractBuilder::break_statement() { unsupported("break_statement"); }
void AbstractBuilder::continue_statement() { unsupported("continue_statement"); }
void AbstractBuilder::switch_begin() { unsupported("switch_begin"); }
void AbstractBuilder::switch_end() { unsupported("switch_end"); }
void AbstractBuilder::case_begin() { unsupported("case_begin"); }
void AbstractBuilder::case_end() { unsupported("case_end"); }
void AbstractBuilder::default_begin() { unsupported("default_begin"); }
void AbstractBuilder::default_end() { unsupported("default_end"); }
void AbstractBuilder::expr_statement() { unsupported("expr_statement"); }
void AbstractBuilder::return_statement(bool) { unsupported("return_statement"); }
void AbstractBuilder::assert_statement() { unsupported("assert_statement"); }
void AbstractBuilder::expr_false() { unsupported("expr_false"); }
void AbstractBuilder::expr_true() { unsupported("expr_true"); }
void AbstractBuilder::expr_double(double) { unsupported("expr_double"); }
void AbstractBuilder::expr_string(const char*) { unsupported("expr_string"); }
void AbstractBuilder::expr_identifier(const char*) { unsupported("expr_identifier"); }
void AbstractBuilder::expr_location() { unsupported("expr_location"); }
void AbstractBuilder::expr_nat(int32_t) { unsupported("expr_nat"); }
void AbstractBuilder::expr_call_begin() { unsupported("expr_call_begin"); }
void AbstractBuilder::expr_call_end(uint32_t) { unsupported("expr_call_end"); }
void AbstractBuilder::expr_array() { unsupported("expr_array"); }
void AbstractBuilder::expr_post_increment() { unsupported("expr_post_increment"); }
void AbstractBuilder::expr_pre_increment() { unsupported("expr_pre_increment"); }
void AbstractBuilder::expr_post_decrement() { unsupported("expr_post_decrement"); }
void AbstractBuilder::expr_pre_decrement() { unsupported("expr_pre_decrement"); }
void AbstractBuilder::expr_assignment(int32_t) { unsupported("expr_assignment"); }
void AbstractBuilder::expr_unary(int32_t) { unsupported("expr_unary"); }
void AbstractBuilder::expr_binary(int32_t) { unsupported("expr_binary"); }
void AbstractBuilder::expr_nary(int32_t, uint32_t) { unsupported("expr_nary"); }
void AbstractBuilder::expr_scenario(const char*) { unsupported("expr_scenario"); }
void AbstractBuilder::expr_ternary(int32_t, bool) { unsupported("expr_ternary"); }
void AbstractBuilder::expr_inline_if() { unsupported("expr_inline_if"); }
void AbstractBuilder::expr_comma() { unsupported("expr_comma"); }
void AbstractBuilder::expr_dot(const char*) { unsupported("expr_dot"); }
void AbstractBuilder::expr_deadlock() { unsupported("expr_deadlock"); }
void AbstractBuilder::expr_forall_begin(const char*) { unsupported("expr_forall_begin"); }
void AbstractBuilder::expr_forall_end(const char*) { unsupported("expr_forall_end"); }
void AbstractBuilder::expr_exists_begin(const char*) { unsupported("expr_exists_begin"); }
void AbstractBuilder::expr_exists_end(const char*) { unsupported("expr_exists_end"); }
void AbstractBuilder::expr_sum_begin(const char*) { unsupported("expr_sum_begin"); }
void AbstractBuilder::expr_sum_end(const char*) { unsupported("expr_sum_end"); }
void AbstractBuilder::expr_proba_qualitative(int32_t, int32_t, double) { unsupported("expr_proba_qualitative"); }
void AbstractBuilder::expr_proba_quantitative(int32_t) { unsupported("expr_proba_quantitative"); }
void AbstractBuilder::expr_proba_compare(int32_t, int32_t) { unsupported("expr_proba_compare"); }
void AbstractBuilder::expr_proba_expected(const char*) { unsupported("expr_proba_expected"); }
void AbstractBuilder::expr_simulate(int32_t, bool, int32_t) { unsupported("expr_simulate"); }
void AbstractBuilder::expr_builtin_function1(int32_t) { unsupported("expr_builtin_function1"); }
void AbstractBuilder::expr_builtin_function2(int32_t) { unsupported("expr_builtin_function2"); }
void AbstractBuilder::expr_builtin_function3(int32_t) { unsupported("expr_builtin_function3"); }
void AbstractBuilder::expr_optimize_exp(int32_t, int32_t, int32_t) { unsupported("expr_optimize_exp"); }
void AbstractBuilder::expr_load_strategy() { unsupported("expr_load_strategy"); }
void AbstractBuilder::expr_save_strategy(const char*) { unsupported("expr_save_strategy"); }
void AbstractBuilder::expr_MITL_formula() { unsupported("expr_MITL_formula"); }
void AbstractBuilder::expr_MITL_until(int32_t, int32_t) { unsupported("expr_MITL_until"); }
void AbstractBuilder::expr_MITL_release(int32_t, int32_t) { unsupported("expr_MITL_release"); }
void AbstractBuilder::expr_MITL_disj() { unsupported("expr_MITL_disj"); }
void AbstractBuilder::expr_MITL_conj() { unsupported("expr_MITL_conj"); }
void AbstractBuilder::expr_MITL_next() { unsupported("expr_MITL_next"); }
void AbstractBuilder::expr_MITL_atom() { unsupported("expr_MITL_atom"); }
void AbstractBuilder::expr_optimize() { unsupported("expr_optimize"); }
void AbstractBuilder::instantiation_begin(const char*, size_t, const char*) { unsupported("instantiation_begin"); }
void AbstractBuilder::instantiation_end(const char*, size_t, const char*, size_t) { unsupported("instantiation_end"); }
void AbstractBuilder::process(const char*) { unsupported("process"); }
void AbstractBuilder::process_list_end() { unsupported("process_list_end"); }
void AbstractBuilder::property() { unsupported("property"); }
void AbstractBuilder::scenario(const char*) { unsupported("scenario"); }
void AbstractBuilder::parse(const char*) { unsupported("parse"); }
void AbstractBuilder::strategy_declaration(const char*) { unsupported("strategy_declaration"); }
void AbstractBuilder::subjection(const char*) { unsupported("subjection"); }
void AbstractBuilder::imitation(const char*) { unsupported("imitation"); }
void AbstractBuilder::before_update() { unsupported("before_update"); }
void AbstractBuilder::after_update() { unsupported("after_update"); }
void AbstractBuilder::chan_priority_begin() { unsupported("chan_priority_begin"); }
void AbstractBuilder::chan_priority_add(char) { unsupported("chan_priority_add"); }
void AbstractBuilder::chan_priority_default() { unsupported("chan_priority_default"); }
void AbstractBuilder::proc_priority_inc() { unsupported("proc_priority_inc"); }
void AbstractBuilder::proc_priority(const char*) { unsupported("proc_priority"); }
void AbstractBuilder::decl_dynamic_template(const std::string&) { unsupported("decl_dynamic_template"); }
void AbstractBuilder::expr_spawn(int32_t) { unsupported("expr_spawn"); }
void AbstractBuilder::expr_exit() { unsupported("expr_exit"); }
void AbstractBuilder::expr_numof() { unsupported("expr_numof"); }
void AbstractBuilder::expr_forall_dynamic_begin(const char*, const char*) { unsupported("expr_forall_dynamic_begin"); }
void AbstractBuilder::expr_forall_dynamic_end(const char*) { unsupported("expr_forall_dynamic_end"); }
void AbstractBuilder::expr_exists_dynamic_begin(const char*, const char*) { unsupported("expr_exists_dynamic_begin"); }
void AbstractBuilder::expr_exists_dynamic_end(const char*) { unsupported("expr_exists_dynamic_end"); }
void AbstractBuilder::expr_sum_dynamic_begin(const char*, const char*) { unsupported("expr_sum_dynamic_begin"); }
void AbstractBuilder::expr_sum_dynamic_end(const char*) { unsupported("expr_sum_dynamic_end"); }
void AbstractBuilder::expr_foreach_dynamic_begin(const char*, const char*) { unsupported("expr_foreach_dynamic_begin"); }
void AbstractBuilder::expr_foreach_dynamic_end(const char*) { unsupported("expr_foreach_dynamic_end"); }
void AbstractBuilder::expr_MITL_forall_dynamic_begin(const char*, const char*) { unsupported("expr_MITL_forall_dynamic_begin"); }
void AbstractBuilder::expr_MITL_forall_dynamic_end(const char*) { unsupported("expr_MITL_forall_dynamic_end"); }
void AbstractBuilder::expr_MITL_exists_dynamic_begin(const char*, const char*) { unsupported("expr_MITL_exists_dynamic_begin"); }
void AbstractBuilder::expr_MITL_exists_dynamic_end(const char*) { unsupported("expr_MITL_exists_dynamic_end"); }
void AbstractBuilder::expr_dynamic_process_expr(const char*) { unsupported("expr_dynamic_process_expr"); }
void AbstractBuilder::model_option(const char*, const char*) { unsupported("model_option"); }
void AbstractBuilder::query_begin() { unsupported("query_begin"); }
void AbstractBuilder::query_formula(const char*, const char*) { unsupported("query_formula"); }
void AbstractBuilder::query_comment(const char*) { unsupported("query_comment"); }
void AbstractBuilder::query_options(const char*, const char*) { unsupported("query_options"); }
void AbstractBuilder::expectation_begin() { unsupported("expectation_begin"); }
void AbstractBuilder::expectation_end() { unsupported("expectation_end"); }
void AbstractBuilder::expectation_value(const char*, const char*, const char*) { unsupported("expectation_value"); }
void AbstractBuilder::expect_resource(const char*, const char*, const char*) { unsupported("expect_resource"); }
void AbstractBuilder::query_results_begin() { unsupported("query_results_begin"); }
void AbstractBuilder::query_results_end() { unsupported("query_results_end"); }
void AbstractBuilder::query_end() { unsupported("query_end"); }
bool AbstractBuilder::allowProcessReferences() { unsupported("allowProcessReferences"); }

}  // namespace ZOLT
