#include "frontend/commands.h"

#include "driver/engine_session.h"
#include "driver/model_checker.h"
#include "frontend/concrete_commands.h"
#include "frontend/model_check_commands.h"
#include "frontend/symbolic_commands.h"
#include "model/document/document.h"
#include "runtime/errors.h"

namespace {
/// The session's loaded model; "Model Checker requested when not initialized"
/// without one.
symbolic_model loaded_symbolic_model()
{
    ModelChecker& checker = session.modelChecker();
    return symbolic_model{checker.getSystem(), &checker.filters(), session.zone_strategy.get()};
}

/// The same model for concrete simulation, with the checker's own options.
concrete_model loaded_concrete_model()
{
    ModelChecker& checker = session.modelChecker();
    return concrete_model{checker.getSystem(), session.strategy, &checker.getOptions(), session.progress};
}
}  // namespace

command_map get_command_map(progress_listener* listener)
{
    command_map map;
    map.emplace("getSystemInfo", [listener](message_reader& r, message_writer& w) {
        handle_get_system_info(listener, r, w);
    });
    map.emplace("getVersion", handle_get_version);
    map.emplace("getOptionsInfo", handle_get_options_info);
    map.emplace("setOptions", handle_set_options);
    map.emplace("newXMLSystem3", handle_new_xml_system);
    map.emplace("getInitialStateSymbolic", [](message_reader& r, message_writer& w) {
        // The client asked for the initial state itself: its failures are
        // the initial state's, placed in the model.
        try {
            handle_get_initial_state_symbolic(loaded_symbolic_model, r, w);
        } catch (const InitialStateUndefinedException& e) {
            throw session.initialStateError(e);
        } catch (const CannotEvaluateExpression& e) {
            throw session.evaluationError(e, "$The_initial_state_with_invalid_invariant");
        }
    });
    map.emplace("getSuccessors", [](message_reader& r, message_writer& w) {
        handle_get_successors(loaded_symbolic_model, r, w);
    });
    map.emplace("concreteGetInitial", [](message_reader& r, message_writer& w) {
        handle_concrete_get_initial(loaded_concrete_model, r, w);
    });
    map.emplace("concreteGetSuccessor", [](message_reader& r, message_writer& w) {
        handle_concrete_get_successor(loaded_concrete_model, r, w);
    });
    map.emplace("concreteGetRandom", [](message_reader& r, message_writer& w) {
        handle_concrete_get_random(loaded_concrete_model, r, w);
    });
    map.emplace("concreteGetHorizon", [](message_reader& r, message_writer& w) {
        handle_concrete_get_horizon(loaded_concrete_model, r, w);
    });
    map.emplace("getStrategies", handle_get_strategies);
    map.emplace("getZoneStableStrategies", handle_get_zone_stable_strategies);
    map.emplace("getStrategyJson", handle_get_strategy_json);
    map.emplace("setStrategy", handle_set_strategy);
    map.emplace("setZoneStrategy", handle_set_zone_strategy);
    map.emplace("modelCheck", handle_model_check);
    map.emplace("modelCheckState", handle_model_check_state);
    map.emplace("close", handle_quit);
    map.emplace("quit", handle_quit);
    return map;
}
