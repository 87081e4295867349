#pragma once
// The interface through which the model-language parser and the XML model
// reader build everything they read. The parser never builds a node itself:
// it calls these operations bottom-up, and the builder keeps a stack of types
// and a stack of expressions between the calls; each operation takes its
// operands from those stacks and leaves its result there.
//
// Contract with the parser: every operation may raise ZOLT::TypeException for a
// model error; the parser catches that class only, passes it to handleError and
// goes on. Any other exception (ZOLT::NotSupportedException, std::logic_error
// of the position index) ends the parse and reaches the parse entry's caller.
//
// Text arguments (const char*) are owned by the caller and valid only during
// the call; a builder copies what it keeps. The operations are declared in
// their fixed order (also the order of any dispatch table).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/document/model_errors.h"

namespace ZOLT {

class ParserBuilder
{
public:
    /// Names of the templates the XML reader announces as sequence charts,
    /// appended before each chart begins.
    std::vector<std::string> lscTemplateNames;

    virtual ~ParserBuilder() = default;

    // Positions, errors and type names. addPosition receives (position,
    // offset, line, path) at the start of every text and after every line
    // break; setPosition the range that every node, error and warning made
    // until the next call carries.
    virtual void addPosition(uint32_t position, uint32_t offset, uint32_t line, std::shared_ptr<std::string> path) = 0;
    virtual void setPosition(int32_t first, int32_t last) = 0;
    virtual void handleError(const TypeException& exception) = 0;
    virtual void handleWarning(const TypeException& exception) = 0;
    virtual bool isType(const char* name) = 0;

    // Types. A prefix is a set of bits: 0 none, 1 const, 2 urgent,
    // 4 broadcast, 6 urgent broadcast, 8 meta, 16 hybrid (clocks only).
    // What an operation takes from the stacks and leaves there is its
    // builder's contract; a count n tells how many operands it takes.
    virtual void type_duplicate() = 0;
    virtual void type_pop() = 0;
    virtual void type_bool(int32_t prefix) = 0;
    virtual void type_int(int32_t prefix) = 0;
    virtual void type_string(int32_t prefix) = 0;
    virtual void type_double(int32_t prefix) = 0;
    virtual void type_bounded_int(int32_t prefix) = 0;
    virtual void type_channel(int32_t prefix) = 0;
    virtual void type_clock(int32_t prefix) = 0;
    virtual void type_void() = 0;
    virtual void type_array_of_size(size_t n) = 0;
    virtual void type_array_of_type(size_t n) = 0;
    virtual void type_scalar(int32_t prefix) = 0;
    virtual void type_name(int32_t prefix, const char* name) = 0;
    virtual void type_struct(int32_t prefix, uint32_t n) = 0;

    // Declarations
    virtual void struct_field(const char* name) = 0;
    virtual void decl_typedef(const char* name) = 0;
    virtual void decl_var(const char* name, bool hasInitialiser) = 0;
    virtual void decl_init_list(uint32_t n) = 0;
    virtual void decl_field_init(const char* name) = 0;

    // Progress measures
    virtual void decl_progress(bool hasGuard) = 0;

    // Parameters and functions
    virtual void decl_parameter(const char* name, bool byReference) = 0;
    virtual void decl_func_begin(const char* name) = 0;
    virtual void decl_func_end() = 0;

    // Functions from external libraries
    virtual void dynamic_load_lib(const char* name) = 0;
    virtual void decl_external_func(const char* symbolName, const char* declaredName) = 0;

    // Templates, locations and edges
    virtual void proc_begin(const char* name, bool isTimedAutomaton, const std::string& type, const std::string& mode) = 0;
    virtual void proc_end() = 0;
    virtual void proc_location(const char* name, bool hasInvariant, bool hasExponentialRate) = 0;
    virtual void proc_location_commit(const char* name) = 0;
    virtual void proc_location_urgent(const char* name) = 0;
    virtual void proc_location_init(const char* name) = 0;
    virtual void proc_edge_begin(const char* source, const char* target, bool controllable, const char* actionName) = 0;
    virtual void proc_edge_end(const char* source, const char* target) = 0;
    virtual void proc_select(const char* name) = 0;
    virtual void proc_guard() = 0;
    virtual void proc_sync(int32_t direction) = 0;
    virtual void proc_update() = 0;
    virtual void proc_prob() = 0;
    virtual void proc_branchpoint(const char* name) = 0;

    // Sequence charts
    virtual void proc_instance_line() = 0;
    virtual void instance_name(const char* name, bool hasArguments) = 0;
    virtual void instance_name_begin(const char* name) = 0;
    virtual void instance_name_end(const char* name, size_t argumentCount) = 0;
    virtual void proc_message(const char* source, const char* target, int32_t location, bool inPrechart) = 0;
    virtual void proc_message(int32_t direction) = 0;
    virtual void proc_condition(const std::vector<std::string>& anchors, int32_t location, bool inPrechart, bool hot) = 0;
    virtual void proc_condition() = 0;
    virtual void proc_LSC_update(const char* anchor, int32_t location, bool inPrechart) = 0;
    virtual void proc_LSC_update() = 0;
    virtual void prechart_set(bool inPrechart) = 0;

    // Gantt charts
    virtual void gantt_decl_begin(const char* name) = 0;
    virtual void gantt_decl_select(const char* name) = 0;
    virtual void gantt_decl_end() = 0;
    virtual void gantt_entry_begin() = 0;
    virtual void gantt_entry_select(const char* name) = 0;
    virtual void gantt_entry_end() = 0;

    // Statements
    virtual void block_begin() = 0;
    virtual void block_end() = 0;
    virtual void empty_statement() = 0;
    virtual void for_begin() = 0;
    virtual void for_end() = 0;
    virtual void iteration_begin(const char* name) = 0;
    virtual void iteration_end(const char* name) = 0;
    virtual void while_begin() = 0;
    virtual void while_end() = 0;
    virtual void do_while_begin() = 0;
    virtual void do_while_end() = 0;
    virtual void if_begin() = 0;
    virtual void if_condition() = 0;
    virtual void if_then() = 0;
    virtual void if_end(bool hasElse) = 0;

    // Statements no builder supports
    virtual void break_statement() = 0;
    virtual void continue_statement() = 0;
    virtual void switch_begin() = 0;
    virtual void switch_end() = 0;
    virtual void case_begin() = 0;
    virtual void case_end() = 0;
    virtual void default_begin() = 0;
    virtual void default_end() = 0;

    // Statements
    virtual void expr_statement() = 0;
    virtual void return_statement(bool hasValue) = 0;
    virtual void assert_statement() = 0;

    // Expressions. k is a node kind of ZOLT::Constants::node_kind_t.
    virtual void expr_false() = 0;
    virtual void expr_true() = 0;
    virtual void expr_double(double x) = 0;
    virtual void expr_string(const char* text) = 0;
    virtual void expr_identifier(const char* name) = 0;
    virtual void expr_location() = 0;
    virtual void expr_nat(int32_t n) = 0;
    virtual void expr_call_begin() = 0;
    virtual void expr_call_end(uint32_t n) = 0;
    virtual void expr_array() = 0;
    virtual void expr_post_increment() = 0;
    virtual void expr_pre_increment() = 0;
    virtual void expr_post_decrement() = 0;
    virtual void expr_pre_decrement() = 0;
    virtual void expr_assignment(int32_t k) = 0;
    virtual void expr_unary(int32_t k) = 0;
    virtual void expr_binary(int32_t k) = 0;
    virtual void expr_nary(int32_t k, uint32_t n) = 0;
    virtual void expr_scenario(const char* name) = 0;
    virtual void expr_ternary(int32_t k, bool constantFirst) = 0;
    virtual void expr_inline_if() = 0;
    virtual void expr_comma() = 0;
    virtual void expr_dot(const char* name) = 0;
    virtual void expr_deadlock() = 0;
    virtual void expr_forall_begin(const char* name) = 0;
    virtual void expr_forall_end(const char* name) = 0;
    virtual void expr_exists_begin(const char* name) = 0;
    virtual void expr_exists_end(const char* name) = 0;
    virtual void expr_sum_begin(const char* name) = 0;
    virtual void expr_sum_end(const char* name) = 0;

    // Statistical, strategy and MITL queries
    virtual void expr_proba_qualitative(int32_t path, int32_t cmp, double p) = 0;
    /// Takes bound kind, bound value, runs and two formulas. `path` is
    /// BOX_MARK or DIAMOND_MARK for a plain path (the second formula is then
    /// the constant true) and A_UNTIL for `a U b` (the second formula is b).
    virtual void expr_proba_quantitative(int32_t path) = 0;
    virtual void expr_proba_compare(int32_t path1, int32_t path2) = 0;
    virtual void expr_proba_expected(const char* name) = 0;
    virtual void expr_simulate(int32_t n, bool filtered, int32_t accepted) = 0;
    virtual void expr_builtin_function1(int32_t k) = 0;
    virtual void expr_builtin_function2(int32_t k) = 0;
    virtual void expr_builtin_function3(int32_t k) = 0;
    virtual void expr_optimize_exp(int32_t kind, int32_t priceType, int32_t path) = 0;
    virtual void expr_load_strategy() = 0;
    virtual void expr_save_strategy(const char* name) = 0;
    virtual void expr_MITL_formula() = 0;
    virtual void expr_MITL_until(int32_t lower, int32_t upper) = 0;
    virtual void expr_MITL_release(int32_t lower, int32_t upper) = 0;
    virtual void expr_MITL_disj() = 0;
    virtual void expr_MITL_conj() = 0;
    virtual void expr_MITL_next() = 0;
    virtual void expr_MITL_atom() = 0;
    virtual void expr_MITL_diamond(int32_t lower, int32_t upper) = 0;
    virtual void expr_MITL_box(int32_t lower, int32_t upper) = 0;

    // Games
    virtual void expr_optimize() = 0;

    // Instantiation and the system line
    virtual void instantiation_begin(const char* name, size_t parameterCount, const char* templateName) = 0;
    virtual void instantiation_end(const char* name, size_t parameterCount, const char* templateName, size_t argumentCount) = 0;
    virtual void process(const char* name) = 0;
    virtual void process_list_end() = 0;

    // End of a model, properties and strategies
    virtual void done() = 0;
    virtual void handle_expect(const char* text) = 0;
    virtual void property() = 0;
    virtual void scenario(const char* name) = 0;
    virtual void parse(const char* text) = 0;
    virtual void strategy_declaration(const char* name) = 0;
    virtual void subjection(const char* name) = 0;
    virtual void imitation(const char* name) = 0;

    // Updates around transitions, priorities and dynamic templates
    virtual void before_update() = 0;
    virtual void after_update() = 0;
    virtual void chan_priority_begin() = 0;
    virtual void chan_priority_add(char separator) = 0;
    virtual void chan_priority_default() = 0;
    virtual void proc_priority_inc() = 0;
    virtual void proc_priority(const char* name) = 0;
    virtual void decl_dynamic_template(const std::string& name) = 0;

    // Dynamic processes
    virtual void expr_spawn(int32_t n) = 0;
    virtual void expr_exit() = 0;
    virtual void expr_numof() = 0;
    virtual void expr_forall_dynamic_begin(const char* name, const char* templateName) = 0;
    virtual void expr_forall_dynamic_end(const char* name) = 0;
    virtual void expr_exists_dynamic_begin(const char* name, const char* templateName) = 0;
    virtual void expr_exists_dynamic_end(const char* name) = 0;
    virtual void expr_sum_dynamic_begin(const char* name, const char* templateName) = 0;
    virtual void expr_sum_dynamic_end(const char* name) = 0;
    virtual void expr_foreach_dynamic_begin(const char* name, const char* templateName) = 0;
    virtual void expr_foreach_dynamic_end(const char* name) = 0;

    // Reserved: called by nothing
    virtual void expr_MITL_forall_dynamic_begin(const char* name, const char* templateName) = 0;
    virtual void expr_MITL_forall_dynamic_end(const char* name) = 0;
    virtual void expr_MITL_exists_dynamic_begin(const char* name, const char* templateName) = 0;
    virtual void expr_MITL_exists_dynamic_end(const char* name) = 0;
    virtual void expr_dynamic_process_expr(const char* name) = 0;

    // Model options, queries and expectations
    virtual void model_option(const char* key, const char* value) = 0;
    virtual void query_begin() = 0;
    virtual void query_formula(const char* formula, const char* location) = 0;
    virtual void query_comment(const char* comment) = 0;
    virtual void query_options(const char* key, const char* value) = 0;
    virtual void expectation_begin() = 0;
    virtual void expectation_end() = 0;
    virtual void expectation_value(const char* outcome, const char* valueType, const char* value) = 0;
    virtual void expect_resource(const char* name, const char* value, const char* unit) = 0;
    virtual void query_results_begin() = 0;
    virtual void query_results_end() = 0;
    virtual void query_end() = 0;

    // Property references
    virtual bool allowProcessReferences() = 0;
};

}  // namespace ZOLT
