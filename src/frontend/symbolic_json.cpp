/*
 * Converts symbolic states, edges and successor records to JSON and back. Fields are read by
 * position, so readers and writers must keep the same order. A state read from the client
 * overwrites an existing state of the loaded system, with indices and bounds checked before they
 * are applied. Edges are read into plain parts first and resolved against the system in a separate
 * step.
 */
#include "frontend/symbolic_json.h"

#include "frontend/protocol_errors.h"
#include "runtime/edge.h"
#include "runtime/location.h"
#include "runtime/minimal_constraints.h"
#include "runtime/process.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "zones/bound.h"
#include "zones/logic_error.h"

#include <limits>
#include <stdexcept>

namespace {

const char* const inconsistent = "$State_inconsistent_with_current_system";
const char* const invalidEdge = "Invalid edge received";

// Numbers the static processes first and the dynamic ones after them: with 3 static processes, k =
// 4 gives dynamicProcesses[1]. The index is not checked here, so the caller must keep it below the
// process count.
Process* process_at(const System& system, size_t k)
{
    const size_t statics = system.processes.size();
    return k < statics ? system.processes[k].get() : system.dynamicProcesses[k - statics].get();
}

// Writes b exactly as given; the caller passes it in the form the client expects.
void write_constraint(message_writer& w, uint32_t i, uint32_t j, int32_t b)
{
    w.begin_object();
    w.write_unsigned_field("i", i);
    w.write_unsigned_field("j", j);
    w.write_separator();
    w.write_key("b");
    w.write_int(b);
    w.end_object();
}

void write_zone(const dbm::fed_t& zone, message_writer& w)
{
    if (zone.isEmpty()) {
        // x0 - x0 < 0: reads back as the empty zone (which the reader refuses).
        write_constraint(w, 0, 0, 1);
        return;
    }
    const dbm::dbm_t& first = zone.const_dbmt();
    // With fewer than two dimensions there is only the reference clock, so the array stays empty.
    if (first.getDimension() < 2) return;
    MinimalConstraintIterator constraints(&first, true);
    bool comma = false;
    for (auto at = constraints.begin(); at != constraints.end(); ++at) {
        const auto c = *at;
        if (comma) w.write_raw(",");
        comma = true;
        write_constraint(w, c.i, c.j, c.b);
    }
}

}  // namespace

void write_symbolic_state(const SymbolicState& state, message_writer& w)
{
    w.write_separator();
    w.write_key("locs");
    w.write_raw("[");
    const size_t processes = state.getSystem()->processCount();
    for (size_t p = 0; p < processes; ++p) {
        if (p > 0) w.write_raw(",");
        const Location* l = state.getLocation(p);
        if (l != nullptr) {
            w.write_unsigned(static_cast<uint64_t>(l->localIndex));
        } else {
            w.write_int(-1);  // an inactive instance has no location
        }
    }
    w.write_raw("]");
    w.write_separator();
    w.write_key("dbm");
    w.write_raw("[");
    write_zone(state.zone, w);
    w.write_raw("]");
    w.write_separator();
    w.write_key("vars");
    w.write_raw("[");
    // The context takes a non-const state, hence the cast; only getCell is called through it here.
    SymbolicEvalContext context(const_cast<SymbolicState*>(&state));
    bool comma = false;
    // The reader walks the cells with the same forEachCell, so a value's position in the array is
    // all that ties it to its variable.
    forEachCell(state.getSystem()->intVariables, [&](const Variable& v, int32_t cell) {
        if (comma) w.write_raw(",");
        comma = true;
        w.write_int(v.getCell(context, cell, 0, nullptr));
    });
    w.write_raw("]");
}

void write_symbolic_state_field(message_writer& w, const std::string& key, const SymbolicState& state)
{
    w.write_separator();
    w.write_key(key);
    w.begin_object();
    write_symbolic_state(state, w);
    w.end_object();
}

void read_constraint_array_field(message_reader& r, const std::string& key, std::vector<client_constraint>& out)
{
    r.read_key(key);
    r.expect('[');
    // The check before the loop admits an empty array. Inside the loop a comma must be followed by
    // another object, so a trailing comma is refused.
    if (r.peek_nonblank() != ']') {
        for (;;) {
            client_constraint c{};
            r.begin_object();
            r.read_uint32_field("i", c.i);
            r.read_uint32_field("j", c.j);
            r.read_int_field("b", c.b);
            r.end_object();
            out.push_back(c);
            if (r.peek_nonblank() != ',') break;
            r.expect(',');
        }
    }
    r.expect(']');
}

void read_symbolic_state(SymbolicState& state, message_reader& r)
{
    System& system = *state.getSystem();
    // Starts from the zone without upper bounds, so that only the client's constraints narrow it
    // and nothing of the state's former zone remains.
    state.zone.setInit();

    std::vector<int32_t> locations;
    r.read_int_array_field("locs", locations);
    // Fewer locations than processes are accepted; the remaining processes keep the location the
    // state already had.
    if (locations.size() > system.processCount()) throw protocol::ProtocolError(inconsistent);
    for (size_t k = 0; k < locations.size(); ++k) {
        const Process* p = process_at(system, k);
        const int32_t n = locations[k];
        // The sign is tested before the cast, which would turn a negative number into a huge
        // index. Empty slots in the location table are refused too.
        if (n < 0 || static_cast<size_t>(n) >= p->locations.size() || p->locations[n] == nullptr)
            throw protocol::ProtocolError(inconsistent);
        state.setLocation(k, p->locations[static_cast<size_t>(n)]);
    }

    std::vector<client_constraint> constraints;
    read_constraint_array_field(r, "dbm", constraints);
    const uint32_t dim = state.zone.getDimension();
    for (const client_constraint& c : constraints) {
        if (c.i >= dim || c.j >= dim) throw protocol::ProtocolError(inconsistent);
        // Undoes the inverted lowest bit. For x1 - x0 <= 5 the raw bound is 5 * 2 + 1 = 11 and the
        // client sends 10; 10 ^ 1 gives 11 again, whose constant is 5.
        const int32_t raw = c.b ^ 1;
        // An infinite bound restricts nothing. It has to be skipped before the range check, which
        // would refuse its constant.
        if (raw == dbm::dbm_LS_INFINITY) continue;
        const int32_t constant = dbm::dbm_bound_constant(raw);
        if (constant >= dbm::dbm_INFINITY || constant <= -dbm::dbm_INFINITY) throw protocol::ProtocolError(inconsistent);
        // A clock minus itself is 0, so a diagonal bound either says nothing or contradicts
        // itself. The 1 written for an empty zone becomes raw 0 here, which is below dbm_LE_ZERO,
        // and empties the zone.
        if (c.i == c.j) {
            if (raw < dbm::dbm_LE_ZERO) state.zone.setEmpty();
            continue;
        }
        state.zone.constrain(c.i, c.j, raw);
    }
    // A client zone without valuations has no successors to ask for.
    if (state.zone.isEmpty()) throw protocol::ProtocolError(inconsistent);

    std::vector<int32_t> values;
    r.read_int_array_field("vars", values);
    SymbolicEvalContext context(&state);
    size_t i = 0;
    forEachCell(system.intVariables, [&](Variable& v, int32_t cell) {
        // Cells beyond the end of the client's array keep their values, and surplus values are
        // dropped: with three cells and two values the third cell is untouched.
        if (i < values.size()) v.setCell(context, cell, 0, values[i], nullptr);
        ++i;
    });
}

void read_symbolic_state_field(message_reader& r, const std::string& key, SymbolicState& state)
{
    r.read_key(key);
    r.begin_object();
    read_symbolic_state(state, r);
    r.end_object();
}

void write_edge_parts(message_writer& w, const Edge& edge)
{
    w.write_raw("[");
    bool comma = false;
    for (const EdgeOrigin& part : edge.origins) {
        if (comma) w.write_raw(",");
        comma = true;
        w.begin_object();
        w.write_separator();
        w.write_key("procnum");
        // The process is taken from the edge itself and is therefore the same in every part; the
        // edge number and the select values come from the origin.
        w.write_int(edge.process->index);
        w.write_unsigned_field("eid", static_cast<uint32_t>(part.edgeNumber));
        w.write_separator();
        w.write_key("sel_vals");
        w.write_raw("[");
        for (size_t k = 0; k < part.selectValues.size(); ++k) {
            if (k > 0) w.write_raw(",");
            w.write_int(part.selectValues[k]);
        }
        w.write_raw("]");
        w.end_object();
    }
    w.write_raw("]");
}

void write_transition_field(message_writer& w, const std::string& key, Transition t)
{
    w.write_separator();
    w.write_key(key);
    w.write_raw("[");
    // A transition is an array of edge pointers ended by a null pointer. One without edges is
    // written as an empty array, which differs from the null that write_successor writes when
    // there is no transition.
    for (Edge* const* e = t.begin(); *e != nullptr; ++e) {
        if (e != t.begin()) w.write_raw(",");
        w.begin_object();
        w.write_separator();
        w.write_key("parts");
        write_edge_parts(w, **e);
        w.end_object();
    }
    w.write_raw("]");
}

namespace {

/// One "src", "trans", "dest" triple per zone of `many`, the zone alone in a copy.
void write_per_zone(message_writer& w, const SuccessorRecord& r, const SymbolicState& many, bool manyIsTarget)
{
    // One copy serves all zones, its zone being replaced on each turn, because
    // write_symbolic_state writes only the first zone of a state. The copy is a raw pointer, so
    // both the normal and the failing path have to recycle it.
    SymbolicState* copy = many.copy();
    try {
        for (const dbm::dbm_t& zone : many.zone) {
            copy->zone = dbm::fed_t(zone);
            // The triples go into the same open object: a target with two zones yields src, trans,
            // dest, src, trans, dest.
            if (manyIsTarget) {
                write_symbolic_state_field(w, "src", *r.source);
                write_transition_field(w, "trans", r.transition);
                write_symbolic_state_field(w, "dest", *copy);
            } else {
                write_symbolic_state_field(w, "src", *copy);
                w.write_null_field("trans");
                w.write_null_field("dest");
            }
        }
    } catch (...) {
        SymbolicState::recycle(copy);
        throw;
    }
    SymbolicState::recycle(copy);
}

}  // namespace

// Tells the kinds of record apart by what is set. A target gives full triples, edges without a
// target give a null "dest", and a source alone gives null for both "trans" and "dest", once for
// each of its zones.
void write_successor(message_writer& w, const SuccessorRecord& r)
{
    if (r.target != nullptr) {
        if (r.target->zone.size() == 1) {
            write_symbolic_state_field(w, "src", *r.source);
            write_transition_field(w, "trans", r.transition);
            write_symbolic_state_field(w, "dest", *r.target);
        } else {
            write_per_zone(w, r, *r.target, true);
        }
    } else if (r.transition[0] != nullptr) {
        write_symbolic_state_field(w, "src", *r.source);
        write_transition_field(w, "trans", r.transition);
        w.write_null_field("dest");
    } else if (r.source->zone.size() == 1) {
        write_symbolic_state_field(w, "src", *r.source);
        w.write_null_field("trans");
        w.write_null_field("dest");
    } else {
        write_per_zone(w, r, *r.source, false);
    }
}

void read_edge_parts_field(message_reader& r, const std::string& key, std::vector<EdgePart>& parts)
{
    r.read_key(key);
    r.expect('[');
    if (r.peek_nonblank() != ']') {
        for (;;) {
            EdgePart part{};
            uint32_t eid = 0;
            r.begin_object();
            r.read_int_field("procnum", part.processNumber);
            r.read_uint32_field("eid", eid);
            r.read_int_array_field("sel_vals", part.selectValues);
            r.end_object();
            // The number is read as unsigned but stored as int32_t; anything above 2147483647 is
            // refused, since the cast could not represent it.
            if (eid > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) throw std::logic_error(invalidEdge);
            part.edgeNumber = static_cast<int32_t>(eid);
            parts.push_back(std::move(part));
            if (r.peek_nonblank() != ',') break;
            r.expect(',');
        }
    }
    r.expect(']');
}

void read_edges_field(message_reader& r, const std::string& key, std::vector<std::vector<EdgePart>>& edges)
{
    r.read_key(key);
    r.expect('[');
    if (r.peek_nonblank() != ']') {
        for (;;) {
            std::vector<EdgePart> parts;
            r.begin_object();
            read_edge_parts_field(r, "parts", parts);
            // An edge needs at least one part to be looked up, whereas the outer array may be
            // empty and then stands for a transition without edges.
            if (parts.empty()) throw std::logic_error(invalidEdge);
            r.end_object();
            edges.push_back(std::move(parts));
            if (r.peek_nonblank() != ',') break;
            r.expect(',');
        }
    }
    r.expect(']');
}

Transition resolve_edges(const std::vector<std::vector<EdgePart>>& edges, const System& system)
{
    std::vector<Edge*> found;
    // The extra slot is for the closing null pointer, the mark at which write_transition_field
    // stops. With no edges the array holds just that mark.
    found.reserve(edges.size() + 1);
    for (const auto& parts : edges) found.push_back(findEdge(parts, system).get());
    found.push_back(nullptr);
    return Transition::intern(found.data());
}
