#pragma once
// Concrete states, successor windows and concrete traces in JSON.
//
// A concrete state is five positional fields inside an object the caller
// opens: "locs", "vars", "fpvars", "clocks" and "lim" (the delay the current
// invariants allow at the rates of the current locations, always computed
// here; "max" is Infinity when those rates change with the state so that no
// bound can be told; the client's "lim" is read and dropped). An inactive
// dynamic instance has location -1.
//
// Instances of dynamic templates travel with the state: "locs" has a slot per
// instance after the static processes, "vars" and "fpvars" carry the
// instances' variables after the static ones, and "clocks" their clocks after
// the static clocks.

#include "frontend/message_reader.h"
#include "frontend/json_writer.h"

#include <string>

class ConcreteState;
class ConcreteTrace;
struct SuccessorWindows;
struct TransitionWindows;

void write_concrete_state(const ConcreteState& state, message_writer& writer);
/// Reads the five fields into a state built for the loaded system. Each list
/// must cover the static part and may end early in the dynamic part (a state
/// written before later instances were compiled); instances left out are
/// inactive. Other counts are FatalErrors; a location that the system does not
/// have is protocol::ProtocolError "$State_inconsistent_with_current_system".
void read_concrete_state(ConcreteState& state, message_reader& reader);
void read_concrete_state_field(message_reader& reader, const std::string& key, ConcreteState& state);
void read_delay_limit_field(message_reader& reader, const std::string& key, double& max, bool& strict);

void write_successor_window(message_writer& writer, const TransitionWindows& window);
/// "state", "transitions", "maxDelay" and "gantt".
void write_concrete_successors(message_writer& writer, const SuccessorWindows& result);
/// "velmortraceversion", "init" and "transitions" into an object the caller opened.
void write_concrete_trace(const ConcreteTrace& trace, message_writer& writer);
