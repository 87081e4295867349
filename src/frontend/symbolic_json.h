#pragma once
// Symbolic states, edges, transitions and successor records in JSON.
//
// A symbolic state is three positional fields inside an object the caller
// opens: "locs" (each process's location number), "dbm" (the minimal
// constraints of the first zone, row by row, "b" being the raw bound with its
// lowest bit inverted) and "vars" (the integer state variables).
//
// Everything the client sends back is checked against the loaded system
// before it is used: a location, process or clock index out of range, a bound
// out of range, more locations than processes or a zone left empty is answered
// with protocol::ProtocolError "$State_inconsistent_with_current_system"; an
// edge that names nothing with "Invalid edge received".

#include "driver/traces/symbolic_simulation.h"
#include "frontend/message_reader.h"
#include "frontend/json_writer.h"
#include "runtime/edge_lookup.h"
#include "runtime/transition.h"

#include <cstdint>
#include <string>
#include <vector>

class Edge;
class SymbolicState;
class System;

/// One constraint as the client wrote it.
struct client_constraint {
    uint32_t i;
    uint32_t j;
    int32_t b;
};

void write_symbolic_state(const SymbolicState& state, message_writer& writer);
void write_symbolic_state_field(message_writer& writer, const std::string& key, const SymbolicState& state);
/// Overwrites locations, zone and integer variables of `state` (in practice an
/// initial state). Out-of-range variable values are ignored, as the variable refuses them.
void read_symbolic_state(SymbolicState& state, message_reader& reader);
void read_symbolic_state_field(message_reader& reader, const std::string& key, SymbolicState& state);
void read_constraint_array_field(message_reader& reader, const std::string& key,
                                 std::vector<client_constraint>& constraints);

void write_edge_parts(message_writer& writer, const Edge& edge);
void write_transition_field(message_writer& writer, const std::string& key, Transition transition);
/// The fields of one record; a target with several zones repeats the triple per zone.
void write_successor(message_writer& writer, const SuccessorRecord& record);

void read_edge_parts_field(message_reader& reader, const std::string& key, std::vector<EdgePart>& parts);
/// Throws std::logic_error "Invalid edge received" for an edge without parts.
void read_edges_field(message_reader& reader, const std::string& key, std::vector<std::vector<EdgePart>>& edges);
/// The interned transition of the edges read; std::logic_error "Invalid edge received" when one names nothing.
Transition resolve_edges(const std::vector<std::vector<EdgePart>>& edges, const System& system);
