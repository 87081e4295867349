#include "frontend/commands.h"

#include "frontend/concrete_commands.h"
#include "frontend/symbolic_commands.h"

command_map get_command_map(progress_listener* listener)
{
    command_map map;
    map.emplace("getSystemInfo", [listener](message_reader& r, message_writer& w) {
        handle_get_system_info(listener, r, w);
    });
    map.emplace("getVersion", handle_get_version);
    map.emplace("getOptionsInfo", handle_get_options_info);
    map.emplace("setOptions", handle_set_options);
    // Until a model can be loaded, both answer that no model checker exists.
    map.emplace("getInitialStateSymbolic", [](message_reader& r, message_writer& w) {
        handle_get_initial_state_symbolic(no_symbolic_model, r, w);
    });
    map.emplace("getSuccessors", [](message_reader& r, message_writer& w) {
        handle_get_successors(no_symbolic_model, r, w);
    });
    map.emplace("concreteGetInitial", [](message_reader& r, message_writer& w) {
        handle_concrete_get_initial(no_concrete_model, r, w);
    });
    map.emplace("concreteGetSuccessor", [](message_reader& r, message_writer& w) {
        handle_concrete_get_successor(no_concrete_model, r, w);
    });
    map.emplace("concreteGetRandom", [](message_reader& r, message_writer& w) {
        handle_concrete_get_random(no_concrete_model, r, w);
    });
    map.emplace("close", handle_quit);
    map.emplace("quit", handle_quit);
    return map;
}
