#pragma once
// A test double of the builder interface: records every operation the parser
// calls, with its arguments and the range set before it, so that tests can
// compare whole call sequences. Scanner reports (setPosition, addPosition) and
// errors are kept apart from the operation trace.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "model/document/model_errors.h"
#include "model/parsing/parser_builder.h"

namespace velmor_test {

class RecordingBuilder : public ZOLT::ParserBuilder
{
public:
    struct Call
    {
        std::string text;  ///< name, or name(arg, ...) with texts in double quotes
        int32_t first;     ///< current range when the call was made
        int32_t last;
    };
    struct Report
    {
        std::string message;
        int32_t first;
        int32_t last;
        size_t callsBefore;  ///< number of operations recorded before it
    };
    struct Line
    {
        uint32_t position;
        uint32_t offset;
        uint32_t line;
        std::string path;
    };

    std::vector<Call> calls;
    std::vector<Report> errors;
    std::vector<Report> warnings;
    std::vector<Line> lines;
    std::vector<std::string> expectations;  ///< texts of handle_expect
    int32_t first = 0x7fffffff;
    int32_t last = 0x7fffffff;
    std::set<std::string, std::less<>> typeNames;  ///< names isType answers true for
    /// Called before an operation is recorded, with its name: lets a test throw.
    std::function<void(const std::string&)> hook;

    /// The operation texts alone.
    std::vector<std::string> trace() const
    {
        std::vector<std::string> texts;
        for (const auto& call : calls)
            texts.push_back(call.text);
        return texts;
    }

    /// The range recorded with the first operation whose text is `text`.
    std::pair<int32_t, int32_t> rangeOf(const std::string& text) const
    {
        for (const auto& call : calls)
            if (call.text == text)
                return {call.first, call.last};
        return {-1, -1};
    }

    void addPosition(uint32_t position, uint32_t offset, uint32_t line,
                     std::shared_ptr<std::string> path) override
    {
        lines.push_back({position, offset, line, path ? *path : std::string{}});
    }
    void setPosition(int32_t from, int32_t to) override
    {
        first = from;
        last = to;
    }
    void handleError(const ZOLT::TypeException& error) override
    {
        errors.push_back({error.what(), first, last, calls.size()});
    }
    void handleWarning(const ZOLT::TypeException& error) override
    {
        warnings.push_back({error.what(), first, last, calls.size()});
    }
    bool isType(const char* name) override { return typeNames.count(name) != 0; }
    void handle_expect(const char* text) override { expectations.emplace_back(text); }

    void type_duplicate() override { record("type_duplicate"); }
    void type_pop() override { record("type_pop"); }
    void type_bool(int32_t prefix) override { record("type_bool", prefix); }
    void type_int(int32_t prefix) override { record("type_int", prefix); }
    void type_string(int32_t prefix) override { record("type_string", prefix); }
    void type_double(int32_t prefix) override { record("type_double", prefix); }
    void type_bounded_int(int32_t prefix) override { record("type_bounded_int", prefix); }
    void type_channel(int32_t prefix) override { record("type_channel", prefix); }
    void type_clock(int32_t prefix) override { record("type_clock", prefix); }
    void type_void() override { record("type_void"); }
    void type_array_of_size(size_t n) override { record("type_array_of_size", n); }
    void type_array_of_type(size_t n) override { record("type_array_of_type", n); }
    void type_scalar(int32_t prefix) override { record("type_scalar", prefix); }
    void type_name(int32_t prefix, const char* name) override { record("type_name", prefix, name); }
    void type_struct(int32_t prefix, uint32_t n) override { record("type_struct", prefix, n); }
    void struct_field(const char* name) override { record("struct_field", name); }
    void decl_typedef(const char* name) override { record("decl_typedef", name); }
    void decl_var(const char* name, bool hasInitialiser) override { record("decl_var", name, hasInitialiser); }
    void decl_init_list(uint32_t n) override { record("decl_init_list", n); }
    void decl_field_init(const char* name) override { record("decl_field_init", name); }
    void decl_progress(bool hasGuard) override { record("decl_progress", hasGuard); }
    void decl_parameter(const char* name, bool byReference) override { record("decl_parameter", name, byReference); }
    void decl_func_begin(const char* name) override { record("decl_func_begin", name); }
    void decl_func_end() override { record("decl_func_end"); }
    void dynamic_load_lib(const char* name) override { record("dynamic_load_lib", name); }
    void decl_external_func(const char* symbolName, const char* declaredName) override { record("decl_external_func", symbolName, declaredName); }
    void proc_begin(const char* name, bool isTimedAutomaton, const std::string& type, const std::string& mode) override { record("proc_begin", name, isTimedAutomaton, type, mode); }
    void proc_end() override { record("proc_end"); }
    void proc_location(const char* name, bool hasInvariant, bool hasExponentialRate) override { record("proc_location", name, hasInvariant, hasExponentialRate); }
    void proc_location_commit(const char* name) override { record("proc_location_commit", name); }
    void proc_location_urgent(const char* name) override { record("proc_location_urgent", name); }
    void proc_location_init(const char* name) override { record("proc_location_init", name); }
    void proc_edge_begin(const char* source, const char* target, bool controllable, const char* actionName) override { record("proc_edge_begin", source, target, controllable, actionName); }
    void proc_edge_end(const char* source, const char* target) override { record("proc_edge_end", source, target); }
    void proc_select(const char* name) override { record("proc_select", name); }
    void proc_guard() override { record("proc_guard"); }
    void proc_sync(int32_t direction) override { record("proc_sync", direction); }
    void proc_update() override { record("proc_update"); }
    void proc_prob() override { record("proc_prob"); }
    void proc_branchpoint(const char* name) override { record("proc_branchpoint", name); }
    void proc_instance_line() override { record("proc_instance_line"); }
    void instance_name(const char* name, bool hasArguments) override { record("instance_name", name, hasArguments); }
    void instance_name_begin(const char* name) override { record("instance_name_begin", name); }
    void instance_name_end(const char* name, size_t argumentCount) override { record("instance_name_end", name, argumentCount); }
    void proc_message(const char* source, const char* target, int32_t location, bool inPrechart) override { record("proc_message", source, target, location, inPrechart); }
    void proc_message(int32_t direction) override { record("proc_message", direction); }
    void proc_condition(const std::vector<std::string>& anchors, int32_t location, bool inPrechart, bool hot) override { record("proc_condition", anchors, location, inPrechart, hot); }
    void proc_condition() override { record("proc_condition"); }
    void proc_LSC_update(const char* anchor, int32_t location, bool inPrechart) override { record("proc_LSC_update", anchor, location, inPrechart); }
    void proc_LSC_update() override { record("proc_LSC_update"); }
    void prechart_set(bool inPrechart) override { record("prechart_set", inPrechart); }
    void gantt_decl_begin(const char* name) override { record("gantt_decl_begin", name); }
    void gantt_decl_select(const char* name) override { record("gantt_decl_select", name); }
    void gantt_decl_end() override { record("gantt_decl_end"); }
    void gantt_entry_begin() override { record("gantt_entry_begin"); }
    void gantt_entry_select(const char* name) override { record("gantt_entry_select", name); }
    void gantt_entry_end() override { record("gantt_entry_end"); }
    void block_begin() override { record("block_begin"); }
    void block_end() override { record("block_end"); }
    void empty_statement() override { record("empty_statement"); }
    void for_begin() override { record("for_begin"); }
    void for_end() override { record("for_end"); }
    void iteration_begin(const char* name) override { record("iteration_begin", name); }
    void iteration_end(const char* name) override { record("iteration_end", name); }
    void while_begin() override { record("while_begin"); }
    void while_end() override { record("while_end"); }
    void do_while_begin() override { record("do_while_begin"); }
    void do_while_end() override { record("do_while_end"); }
    void if_begin() override { record("if_begin"); }
    void if_condition() override { record("if_condition"); }
    void if_then() override { record("if_then"); }
    void if_end(bool hasElse) override { record("if_end", hasElse); }
    void break_statement() override { record("break_statement"); }
    void continue_statement() override { record("continue_statement"); }
    void switch_begin() override { record("switch_begin"); }
    void switch_end() override { record("switch_end"); }
    void case_begin() override { record("case_begin"); }
    void case_end() override { record("case_end"); }
    void default_begin() override { record("default_begin"); }
    void default_end() override { record("default_end"); }
    void expr_statement() override { record("expr_statement"); }
    void return_statement(bool hasValue) override { record("return_statement", hasValue); }
    void assert_statement() override { record("assert_statement"); }
    void expr_false() override { record("expr_false"); }
    void expr_true() override { record("expr_true"); }
    void expr_double(double x) override { record("expr_double", x); }
    void expr_string(const char* text) override { record("expr_string", text); }
    void expr_identifier(const char* name) override { record("expr_identifier", name); }
    void expr_location() override { record("expr_location"); }
    void expr_nat(int32_t n) override { record("expr_nat", n); }
    void expr_call_begin() override { record("expr_call_begin"); }
    void expr_call_end(uint32_t n) override { record("expr_call_end", n); }
    void expr_array() override { record("expr_array"); }
    void expr_post_increment() override { record("expr_post_increment"); }
    void expr_pre_increment() override { record("expr_pre_increment"); }
    void expr_post_decrement() override { record("expr_post_decrement"); }
    void expr_pre_decrement() override { record("expr_pre_decrement"); }
    void expr_assignment(int32_t k) override { record("expr_assignment", k); }
    void expr_unary(int32_t k) override { record("expr_unary", k); }
    void expr_binary(int32_t k) override { record("expr_binary", k); }
    void expr_nary(int32_t k, uint32_t n) override { record("expr_nary", k, n); }
    void expr_scenario(const char* name) override { record("expr_scenario", name); }
    void expr_ternary(int32_t k, bool constantFirst) override { record("expr_ternary", k, constantFirst); }
    void expr_inline_if() override { record("expr_inline_if"); }
    void expr_comma() override { record("expr_comma"); }
    void expr_dot(const char* name) override { record("expr_dot", name); }
    void expr_deadlock() override { record("expr_deadlock"); }
    void expr_forall_begin(const char* name) override { record("expr_forall_begin", name); }
    void expr_forall_end(const char* name) override { record("expr_forall_end", name); }
    void expr_exists_begin(const char* name) override { record("expr_exists_begin", name); }
    void expr_exists_end(const char* name) override { record("expr_exists_end", name); }
    void expr_sum_begin(const char* name) override { record("expr_sum_begin", name); }
    void expr_sum_end(const char* name) override { record("expr_sum_end", name); }
    void expr_proba_qualitative(int32_t path, int32_t cmp, double p) override { record("expr_proba_qualitative", path, cmp, p); }
    void expr_proba_quantitative(int32_t path) override { record("expr_proba_quantitative", path); }
    void expr_proba_compare(int32_t path1, int32_t path2) override { record("expr_proba_compare", path1, path2); }
    void expr_proba_expected(const char* name) override { record("expr_proba_expected", name); }
    void expr_simulate(int32_t n, bool filtered, int32_t accepted) override { record("expr_simulate", n, filtered, accepted); }
    void expr_builtin_function1(int32_t k) override { record("expr_builtin_function1", k); }
    void expr_builtin_function2(int32_t k) override { record("expr_builtin_function2", k); }
    void expr_builtin_function3(int32_t k) override { record("expr_builtin_function3", k); }
    void expr_optimize_exp(int32_t kind, int32_t priceType, int32_t path) override { record("expr_optimize_exp", kind, priceType, path); }
    void expr_load_strategy() override { record("expr_load_strategy"); }
    void expr_save_strategy(const char* name) override { record("expr_save_strategy", name); }
    void expr_MITL_formula() override { record("expr_MITL_formula"); }
    void expr_MITL_until(int32_t lower, int32_t upper) override { record("expr_MITL_until", lower, upper); }
    void expr_MITL_release(int32_t lower, int32_t upper) override { record("expr_MITL_release", lower, upper); }
    void expr_MITL_disj() override { record("expr_MITL_disj"); }
    void expr_MITL_conj() override { record("expr_MITL_conj"); }
    void expr_MITL_next() override { record("expr_MITL_next"); }
    void expr_MITL_atom() override { record("expr_MITL_atom"); }
    void expr_MITL_diamond(int32_t lower, int32_t upper) override { record("expr_MITL_diamond", lower, upper); }
    void expr_MITL_box(int32_t lower, int32_t upper) override { record("expr_MITL_box", lower, upper); }
    void expr_optimize() override { record("expr_optimize"); }
    void instantiation_begin(const char* name, size_t parameterCount, const char* templateName) override { record("instantiation_begin", name, parameterCount, templateName); }
    void instantiation_end(const char* name, size_t parameterCount, const char* templateName, size_t argumentCount) override { record("instantiation_end", name, parameterCount, templateName, argumentCount); }
    void process(const char* name) override { record("process", name); }
    void process_list_end() override { record("process_list_end"); }
    void done() override { record("done"); }
    void property() override { record("property"); }
    void scenario(const char* name) override { record("scenario", name); }
    void parse(const char* text) override { record("parse", text); }
    void strategy_declaration(const char* name) override { record("strategy_declaration", name); }
    void subjection(const char* name) override { record("subjection", name); }
    void imitation(const char* name) override { record("imitation", name); }
    void before_update() override { record("before_update"); }
    void after_update() override { record("after_update"); }
    void chan_priority_begin() override { record("chan_priority_begin"); }
    void chan_priority_add(char separator) override { record("chan_priority_add", separator); }
    void chan_priority_default() override { record("chan_priority_default"); }
    void proc_priority_inc() override { record("proc_priority_inc"); }
    void proc_priority(const char* name) override { record("proc_priority", name); }
    void decl_dynamic_template(const std::string& name) override { record("decl_dynamic_template", name); }
    void expr_spawn(int32_t n) override { record("expr_spawn", n); }
    void expr_exit() override { record("expr_exit"); }
    void expr_numof() override { record("expr_numof"); }
    void expr_forall_dynamic_begin(const char* name, const char* templateName) override { record("expr_forall_dynamic_begin", name, templateName); }
    void expr_forall_dynamic_end(const char* name) override { record("expr_forall_dynamic_end", name); }
    void expr_exists_dynamic_begin(const char* name, const char* templateName) override { record("expr_exists_dynamic_begin", name, templateName); }
    void expr_exists_dynamic_end(const char* name) override { record("expr_exists_dynamic_end", name); }
    void expr_sum_dynamic_begin(const char* name, const char* templateName) override { record("expr_sum_dynamic_begin", name, templateName); }
    void expr_sum_dynamic_end(const char* name) override { record("expr_sum_dynamic_end", name); }
    void expr_foreach_dynamic_begin(const char* name, const char* templateName) override { record("expr_foreach_dynamic_begin", name, templateName); }
    void expr_foreach_dynamic_end(const char* name) override { record("expr_foreach_dynamic_end", name); }
    void expr_MITL_forall_dynamic_begin(const char* name, const char* templateName) override { record("expr_MITL_forall_dynamic_begin", name, templateName); }
    void expr_MITL_forall_dynamic_end(const char* name) override { record("expr_MITL_forall_dynamic_end", name); }
    void expr_MITL_exists_dynamic_begin(const char* name, const char* templateName) override { record("expr_MITL_exists_dynamic_begin", name, templateName); }
    void expr_MITL_exists_dynamic_end(const char* name) override { record("expr_MITL_exists_dynamic_end", name); }
    void expr_dynamic_process_expr(const char* name) override { record("expr_dynamic_process_expr", name); }
    void model_option(const char* key, const char* value) override { record("model_option", key, value); }
    void query_begin() override { record("query_begin"); }
    void query_formula(const char* formula, const char* location) override { record("query_formula", formula, location); }
    void query_comment(const char* comment) override { record("query_comment", comment); }
    void query_options(const char* key, const char* value) override { record("query_options", key, value); }
    void expectation_begin() override { record("expectation_begin"); }
    void expectation_end() override { record("expectation_end"); }
    void expectation_value(const char* outcome, const char* valueType, const char* value) override { record("expectation_value", outcome, valueType, value); }
    void expect_resource(const char* name, const char* value, const char* unit) override { record("expect_resource", name, value, unit); }
    void query_results_begin() override { record("query_results_begin"); }
    void query_results_end() override { record("query_results_end"); }
    void query_end() override { record("query_end"); }
    bool allowProcessReferences() override { record("allowProcessReferences"); return false; }

private:
    static void put(std::ostream& os, const char* text)
    {
        if (text == nullptr)
            os << "null";  // an absent text (the XML reader passes them)
        else
            os << '"' << text << '"';
    }
    static void put(std::ostream& os, const std::string& text) { os << '"' << text << '"'; }
    static void put(std::ostream& os, bool value) { os << (value ? "true" : "false"); }
    static void put(std::ostream& os, char value) { os << '\'' << value << '\''; }
    static void put(std::ostream& os, double value) { os << value; }
    static void put(std::ostream& os, const std::vector<std::string>& texts)
    {
        os << '{';
        for (size_t i = 0; i < texts.size(); ++i) {
            if (i > 0)
                os << ", ";
            put(os, texts[i]);
        }
        os << '}';
    }
    template <typename Integer>
    static void put(std::ostream& os, Integer value) { os << static_cast<long long>(value); }

    template <typename... Args>
    void record(const char* name, const Args&... args)
    {
        if (hook)
            hook(name);
        std::ostringstream os;
        os << name;
        if constexpr (sizeof...(Args) > 0) {
            os << '(';
            const char* separator = "";
            ((os << separator, put(os, args), separator = ", "), ...);
            os << ')';
        }
        calls.push_back({os.str(), first, last});
    }
};

}  // namespace velmor_test
