#pragma once
// The symbolic simulation commands: "getInitialStateSymbolic" and "getSuccessors".
//
// They work on the loaded model's compiled system with its filter registry and
// the session's zone strategy; `symbolic_model` says where these come from, so
// the handlers need nothing else of the session.

#include "frontend/message_reader.h"
#include "frontend/json_writer.h"

#include <functional>

class FilterConfiguration;
class StrategyInterface;
class System;

struct symbolic_model {
    System* system = nullptr;
    const FilterConfiguration* registry = nullptr;
    StrategyInterface* zone_strategy = nullptr;  // may be null
};

/// Gives the loaded model; throws when none is loaded.
using symbolic_model_source = std::function<symbolic_model()>;

/// The source used until a model checker can be loaded: always throws
/// RuntimeException "Model Checker requested when not initialized".
symbolic_model no_symbolic_model();

void handle_get_initial_state_symbolic(const symbolic_model_source& model, message_reader& reader,
                                       message_writer& writer);
void handle_get_successors(const symbolic_model_source& model, message_reader& reader, message_writer& writer);
