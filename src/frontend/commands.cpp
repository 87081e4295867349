#include "frontend/commands.h"

#include "driver/engine_session.h"
#include "driver/model_checker.h"
#include "frontend/symbolic_commands.h"

namespace {
/// The session's loaded model; "Model Checker requested when not initialized"
/// without one.
symbolic_model loaded_symbolic_model()
{
    ModelChecker& checker = session.modelChecker();
    return symbolic_model{checker.getSystem(), &checker.filters(), session.zone_strategy.get()};
}
}  // namespace

command_map get_command_map(progress_listener* listener)
{
    command_map map;
    map.emplace("getSystemInfo", [listener](message_reader& r, message_writer& w) {
        handle_get_system_info(listener, r, w);
    });
    map.emplace("getVersion", handle_get_version);
    map.emplace("newXMLSystem3", handle_new_xml_system);
    map.emplace("getInitialStateSymbolic", [](message_reader& r, message_writer& w) {
        handle_get_initial_state_symbolic(loaded_symbolic_model, r, w);
    });
    map.emplace("getSuccessors", [](message_reader& r, message_writer& w) {
        handle_get_successors(loaded_symbolic_model, r, w);
    });
    map.emplace("close", handle_quit);
    map.emplace("quit", handle_quit);
    return map;
}
