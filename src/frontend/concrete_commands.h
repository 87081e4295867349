#pragma once
// The concrete simulation commands: "concreteGetInitial",
// "concreteGetSuccessor", "concreteGetRandom" and "concreteGetHorizon".
//
// They need the loaded model's compiled system, the session's strategy and
// options; `concrete_model` says where these come from.

#include "frontend/message_reader.h"
#include "frontend/json_writer.h"

#include <functional>
#include <memory>

class StrategyInterface;
class progress_listener;
class System;
struct VerificationOptions;

struct concrete_model {
    System* system = nullptr;
    std::shared_ptr<StrategyInterface> strategy;  // may be empty
    const VerificationOptions* options = nullptr;
    progress_listener* progress = nullptr;  // the session's listener; none before getSystemInfo
};

/// Gives the loaded model; throws when none is loaded.
using concrete_model_source = std::function<concrete_model()>;

/// The source used until a model checker can be loaded: always throws
/// RuntimeException "Model Checker requested when not initialized".
concrete_model no_concrete_model();

void handle_concrete_get_initial(const concrete_model_source& model, message_reader& reader, message_writer& writer);
void handle_concrete_get_successor(const concrete_model_source& model, message_reader& reader,
                                   message_writer& writer);
void handle_concrete_get_random(const concrete_model_source& model, message_reader& reader, message_writer& writer);
/// {"state":{..},"horizon":number} -> {"res":"ok","info":[series, ...]}. A
/// state with the wrong number of locations, values or clocks is answered as
/// an error and the engine goes on.
void handle_concrete_get_horizon(const concrete_model_source& model, message_reader& reader, message_writer& writer);
