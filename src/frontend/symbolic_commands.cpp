/*
 * Answers the two symbolic simulation requests by taking the loaded model from a source function,
 * building an initial state, and writing either that state or the successors of the state the
 * client sent. States are held by an owner that recycles them on every exit, including exceptions.
 */
#include "frontend/symbolic_commands.h"

#include "driver/search/filter_registry.h"
#include "driver/traces/symbolic_simulation.h"
#include "frontend/symbolic_json.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "zones/exceptions.h"

#include <memory>

namespace {

struct state_deleter {
    void operator()(SymbolicState* s) const { SymbolicState::recycle(s); }
};
using pooled_state = std::unique_ptr<SymbolicState, state_deleter>;

}  // namespace

symbolic_model no_symbolic_model() { throw RuntimeException("Model Checker requested when not initialized"); }

void handle_get_initial_state_symbolic(const symbolic_model_source& source, message_reader& r, message_writer& w)
{
    std::string unused;
    r.read_string_field("args", unused);
    r.end_object();
    const symbolic_model model = source();
    pooled_state state(model.system->initialSymbolicState());
    w.write_object_answer("ok", [&] {
        write_symbolic_state(*state, w);
    });
}

void handle_get_successors(const symbolic_model_source& source, message_reader& r, message_writer& w)
{
    // The model is needed before the arguments can be read, because they are parsed into a state
    // of its system.
    const symbolic_model model = source();
    pooled_state state(model.system->initialSymbolicState());
    read_symbolic_state_field(r, "args", *state);
    r.end_object();
    // The state is declared before the list and so outlives it, which keeps it available while the
    // records are being written.
    SuccessorList list = symbolicSuccessors(*model.system, *model.registry, state.get(), model.zone_strategy);
    w.write_object_answer("ok", [&] {
        w.write_separator();
        w.write_key("succ");
        w.write_raw("[");
        bool comma = false;
        for (const SuccessorRecord& record : list.records) {
            if (comma) w.write_raw(",");
            comma = true;
            w.begin_object();
            write_successor(w, record);
            w.end_object();
        }
        w.write_raw("]");
    });
}
