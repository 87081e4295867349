/*
 * Answers the four concrete simulation commands: each gets the model from its source, reads its
 * request, runs one computation and writes one answer. Where a request record is used, the model
 * is fetched before the arguments, since the record is built from the model's system and then
 * filled by the reads. The computation finishes before the answer is begun, so an exception from
 * it leaves no half-written answer.
 */
#include "frontend/concrete_commands.h"

#include "concrete/concrete_requests.h"
#include "concrete/horizon_plot.h"
#include "frontend/concrete_json.h"
#include "frontend/plot_json.h"
#include "frontend/protocol_errors.h"
#include "frontend/symbolic_json.h"
#include "runtime/concrete_state.h"
#include "zones/exceptions.h"

#include <vector>

// Can serve as a concrete model source: calling it always throws, so a handler given it fails
// before it writes anything.
concrete_model no_concrete_model() { throw RuntimeException("Model Checker requested when not initialized"); }

void handle_concrete_get_initial(const concrete_model_source& source, message_reader& r, message_writer& w)
{
    std::string unused;
    // The argument is a plain string here, read just to get past it; its content is not used.
    r.read_string_field("args", unused);
    r.end_object();
    // This handler asks for the model after reading its whole request, as it needs no record built
    // from the system.
    const concrete_model model = source();
    const std::unique_ptr<ConcreteState> state = ConcreteState::makeInitial(model.system);
    w.begin_answer("ok");
    if (state) {
        w.begin_object();
        write_concrete_state(*state, w);
        w.end_object();
    } else {
        // Without an initial state the answer is still "ok", with a bare null in place of the
        // state object.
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
    // The edges arrive as plain parts and become a transition by being resolved against this
    // system.
    request.transition = resolve_edges(edges, *model.system);
    r.read_double_field("interval", request.interval);
    r.end_object();
    // The first call closes "args"; this one closes the request object itself, which was already
    // open when the handler was called.
    r.end_object();
    const SuccessorWindows result = concreteSuccessors(*model.system, model.strategy, *model.options, request, model.progress);
    w.write_object_answer("ok", [&] {
        write_concrete_successors(w, result);
    });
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
    w.write_object_answer("ok", [&] {
        write_transition_field(w, "edges", step.transition);
        // The separator between the two fields is written by hand, as the delay is put out as a
        // separate key and value.
        w.write_separator();
        w.write_key("delay");
        w.write_double(step.delay);
    });
}

void handle_concrete_get_horizon(const concrete_model_source& source, message_reader& r, message_writer& w)
{
    const concrete_model model = source();
    HorizonRequest request(model.system);
    r.read_key("args");
    r.begin_object();
    read_concrete_state_field(r, "state", request.state);
    r.read_double_field("horizon", request.horizon);
    r.end_object();
    r.end_object();
    const HorizonPlot plot = concreteHorizon(*model.system, model.strategy, *model.options, request, model.progress);
    w.begin_answer("ok");
    w.write_raw("[");
    for (size_t i = 0; i < plot.series.size(); ++i) {
        // A comma goes before each series but the first: three series give two commas, and none
        // gives an empty list.
        if (i > 0) w.write_raw(",");
        write_named_series(w, plot.series[i]);
    }
    w.write_raw("]");
    w.end_answer();
}
