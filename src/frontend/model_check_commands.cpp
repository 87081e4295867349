/*
 * Answers a request to check one query: the handlers read the request to its closing brace, run
 * the check through the session and write the outcome as the info object. The answer word is "ok"
 * even when the check ended in an error; that case shows as status "E" with an error object. The
 * "stat" field tells the reader which form a trace has: false for a symbolic one, true for a
 * concrete one.
 */
#include "frontend/model_check_commands.h"

#include "concrete/concrete_trace.h"
#include "driver/engine_session.h"
#include "driver/traces/symbolic_trace.h"
#include "frontend/concrete_json.h"
#include "frontend/error_info.h"
#include "frontend/plot_json.h"
#include "frontend/symbolic_json.h"
#include "runtime/symbolic_state.h"

namespace {

// Works for both result types that have these members. The strategy key is left out altogether
// when there is no declaration.
template <typename R>
void write_result_fields(message_writer& w, const R& r)
{
    w.write_string_field("status", std::string(1, letter(r.status)));
    w.write_string_field("message", r.message);
    w.write_string_field("result", r.result_text);
    if (r.strategy_declaration) w.write_string_field("strategy_decl", *r.strategy_declaration);
}

void write_bool_field(message_writer& w, const char* key, bool value)
{
    w.write_separator();
    w.write_key(key);
    w.write_bool(value);
}

void answer(message_writer& w, const JobResult& result)
{
    w.write_object_answer("ok", [&] {
        write_job_result(w, result);
    });
}

}  // namespace

void write_symbolic_trace(message_writer& w, const std::shared_ptr<Path>& last)
{
    w.write_separator();
    w.write_key("trace");
    if (!last) {
        w.write_raw("null");
        return;
    }
    w.write_raw("[");
    bool comma = false;
    // The caller holds the last step, so the walk starts at the node linkPathForward returns and
    // follows next up to that step.
    for (Path* node = linkPathForward(last.get()); node != nullptr; node = node->next) {
        if (comma) w.write_raw(",");
        comma = true;
        w.begin_object();
        write_transition_field(w, "trans", node->transition);
        // A step without a state keeps its key with null, so a reader can rely on finding "state"
        // in each element.
        if (node->state) {
            write_symbolic_state_field(w, "state", *node->state);
        } else {
            w.write_null_field("state");
        }
        w.end_object();
        // Stops at the step the caller asked for, even if its next pointer leads further.
        if (node == last.get()) break;
    }
    w.write_raw("]");
}

void write_job_result(message_writer& w, const JobResult& result)
{
    if (const auto* v = std::get_if<VerificationResult>(&result)) {
        write_result_fields(w, *v);
        write_bool_field(w, "stat", false);
        w.write_separator();
        w.write_key("cyclelen");
        w.write_int(v->cycle_length);
        write_symbolic_trace(w, v->trace);
    } else if (const auto* s = std::get_if<StatisticalResult>(&result)) {
        write_result_fields(w, *s);
        write_bool_field(w, "stat", true);
        w.write_separator();
        w.write_key("plots");
        w.write_raw("[");
        for (size_t i = 0; i < s->plots.size(); ++i) {
            if (i > 0) w.write_raw(",");
            w.begin_object();
            write_plot(w, s->plots[i]);
            w.end_object();
        }
        w.write_raw("]");
        w.write_separator();
        w.write_key("trace");
        if (s->concrete_trace) {
            w.begin_object();
            write_concrete_trace(*s->concrete_trace, w);
            w.end_object();
        } else {
            w.write_raw("null");
        }
    } else {
        // Reached for the one remaining alternative; std::get would throw std::bad_variant_access
        // if JobResult gained another type without a branch above.
        const auto& e = std::get<ErrorResult>(result);
        w.write_string_field("status", "E");
        w.write_separator();
        w.write_key("error");
        w.begin_object();
        write_error_info(w, make_error_info(e.error, &e.text));
        w.end_object();
        write_bool_field(w, "stat", e.concrete_trace != nullptr);
        if (e.concrete_trace) {
            w.write_separator();
            w.write_key("trace");
            w.begin_object();
            write_concrete_trace(*e.concrete_trace, w);
            w.end_object();
        } else {
            write_symbolic_trace(w, e.trace);
        }
    }
}

void handle_model_check(message_reader& r, message_writer& w)
{
    std::string query;
    r.read_string_field("args", query);
    r.end_object();
    // The check runs before answer writes anything, so an exception from it leaves no half-built
    // answer in the buffer.
    answer(w, session.modelCheck(query));
}

void handle_model_check_state(message_reader& r, message_writer& w)
{
    // The session owns the state from here on; it goes back to its pool on every path.
    PooledState state(session.initialSymbolicState());
    std::string query;
    r.read_key("args");
    r.begin_object();
    // The reader takes keys in a fixed order: the state must come before the query.
    read_symbolic_state_field(r, "state", *state);
    r.read_string_field("query", query);
    // The first brace closes "args", the second the request itself.
    r.end_object();
    r.end_object();
    answer(w, session.modelCheck(query, std::move(state)));
}
