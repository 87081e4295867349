/*
 * Builds the table that leads from a command name to its handler, binding the session into the
 * handlers that need it. Handlers that work on a model get a source instead, a callable that
 * fetches the loaded model when it is invoked, so the table can be built before a model is loaded.
 * The session is captured by reference and must outlive the table.
 */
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
symbolic_model loaded_symbolic_model(engine_session& session)
{
    ModelChecker& checker = session.modelChecker();
    // The filters and the zone strategy go as plain pointers, so the result must not be kept once
    // the model checker is replaced.
    return symbolic_model{checker.getSystem(), &checker.filters(), session.zone_strategy.get()};
}

/// The same model for concrete simulation, with the checker's own options.
concrete_model loaded_concrete_model(engine_session& session)
{
    ModelChecker& checker = session.modelChecker();
    return concrete_model{checker.getSystem(), session.strategy, &checker.getOptions(), session.progress};
}
}  // namespace

command_map get_command_map(engine_session& session, progress_listener* listener)
{
    // Nothing is looked up here: each call of a source asks the session again, so a request that
    // follows a change of model checker gets the new one.
    const symbolic_model_source symbolic = [&session] { return loaded_symbolic_model(session); };
    const concrete_model_source concrete = [&session] { return loaded_concrete_model(session); };
    // The handlers that need the session get it first.
    auto on_session = [&session](void (*handler)(engine_session&, message_reader&, message_writer&)) {
        // The handler pointer is captured by value because it is a parameter of the enclosing
        // lambda and is gone when that returns.
        return [&session, handler](message_reader& r, message_writer& w) { handler(session, r, w); };
    };
    command_map map;
    // The listener is held as a plain pointer, so it too must live as long as the table.
    map.emplace("getSystemInfo", [&session, listener](message_reader& r, message_writer& w) {
        handle_get_system_info(session, listener, r, w);
    });
    map.emplace("getVersion", handle_get_version);
    map.emplace("getOptionsInfo", on_session(handle_get_options_info));
    map.emplace("setOptions", on_session(handle_set_options));
    map.emplace("newXMLSystem3", on_session(handle_new_xml_system));
    map.emplace("getInitialStateSymbolic", [&session, symbolic](message_reader& r, message_writer& w) {
        // The client asked for the initial state itself: its failures are
        // the initial state's, placed in the model.
        try {
            // Just the two exception types below are translated, by the session; any other leaves
            // this command as it was thrown.
            handle_get_initial_state_symbolic(symbolic, r, w);
        } catch (const InitialStateUndefinedException& e) {
            throw session.initialStateError(e);
        } catch (const CannotEvaluateExpression& e) {
            throw session.evaluationError(e, "$The_initial_state_with_invalid_invariant");
        }
    });
    // No translation here: a failed evaluation while computing successors is not the initial
    // state's fault and passes on unchanged.
    map.emplace("getSuccessors", [symbolic](message_reader& r, message_writer& w) {
        handle_get_successors(symbolic, r, w);
    });
    map.emplace("concreteGetInitial", [concrete](message_reader& r, message_writer& w) {
        handle_concrete_get_initial(concrete, r, w);
    });
    map.emplace("concreteGetSuccessor", [concrete](message_reader& r, message_writer& w) {
        handle_concrete_get_successor(concrete, r, w);
    });
    map.emplace("concreteGetRandom", [concrete](message_reader& r, message_writer& w) {
        handle_concrete_get_random(concrete, r, w);
    });
    map.emplace("concreteGetHorizon", [concrete](message_reader& r, message_writer& w) {
        handle_concrete_get_horizon(concrete, r, w);
    });
    map.emplace("getStrategies", on_session(handle_get_strategies));
    map.emplace("getZoneStableStrategies", on_session(handle_get_zone_stable_strategies));
    map.emplace("getStrategyJson", on_session(handle_get_strategy_json));
    map.emplace("setStrategy", on_session(handle_set_strategy));
    map.emplace("setZoneStrategy", on_session(handle_set_zone_strategy));
    map.emplace("modelCheck", on_session(handle_model_check));
    map.emplace("modelCheckState", on_session(handle_model_check_state));
    // Both names share one handler, which is declared noreturn, so control does not come back from
    // it to write a further answer.
    map.emplace("close", handle_quit);
    map.emplace("quit", handle_quit);
    return map;
}
