#include "frontend/concrete_commands.h"

#include "concrete/concrete_requests.h"
#include "frontend/concrete_json.h"
#include "frontend/symbolic_json.h"
#include "runtime/concrete_state.h"
#include "zones/exceptions.h"

#include <vector>

concrete_model no_concrete_model() { throw RuntimeException("Model Checker requested when not initialized"); }

void handle_concrete_get_initial(const concrete_model_source& source, message_reader& r, message_writer& w)
{
    std::string unused;
    r.read_string_field("args", unused);
    r.end_object();
    const concrete_model model = source();
    const std::unique_ptr<ConcreteState> state = ConcreteState::makeInitial(model.system);
    w.begin_object();
    w.write_string_field("res", "ok");
    w.write_separator();
    w.write_key("info");
    if (state) {
        w.begin_object();
        write_concrete_state(*state, w);
        w.end_object();
    } else {
        w.write_raw("null");
    }
    w.end_answer();
}

void handle_concrete_get_successor(const concrete_model_source& source, message_reader& r, message_writer& w)
{
    const concrete_model model = source();
    SuccessorRequest request(model.system);
    r.read_key("args");
    r.begin_object();
    read_concrete_state_field(r, "state", request.state);
    r.read_double_field("delay", request.delay);
    std::vector<std::vector<EdgePart>> edges;
    read_edges_field(r, "edges", edges);
    request.transition = resolve_edges(edges, *model.system);
    r.read_double_field("interval", request.interval);
    r.end_object();
    r.end_object();
    const SuccessorWindows result = concreteSuccessors(*model.system, model.strategy, *model.options, request, model.progress);
    w.begin_object();
    w.write_string_field("res", "ok");
    w.write_separator();
    w.write_key("info");
    w.begin_object();
    write_concrete_successors(w, result);
    w.end_object();
    w.end_answer();
}

void handle_concrete_get_random(const concrete_model_source& source, message_reader& r, message_writer& w)
{
    const concrete_model model = source();
    RandomStepRequest request(model.system);
    r.read_key("args");
    r.begin_object();
    read_concrete_state_field(r, "state", request.state);
    r.read_int_field("semantics", request.semantics);
    r.read_double_field("horizon", request.horizon);
    r.end_object();
    r.end_object();
    const RandomStep step = concreteRandomStep(*model.system, model.strategy, *model.options, request, model.progress);
    w.begin_object();
    w.write_string_field("res", "ok");
    w.write_separator();
    w.write_key("info");
    w.begin_object();
    write_transition_field(w, "edges", step.transition);
    w.write_separator();
    w.write_key("delay");
    w.write_double(step.delay);
    w.end_object();
    w.end_answer();
}
