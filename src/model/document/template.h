#pragma once
// Process templates and sequence charts with their locations, branchpoints
// and edges. Records live in deques, so pointers between them stay valid as
// long as the document lives.

#include "model/document/chart.h"
#include "model/document/declarations.h"
#include "model/document/instance.h"
#include "model/document/stringify.h"

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <string>
#include <vector>

namespace ZOLT {

struct location_t : stringify_t<location_t>
{
    symbol_t uid;                ///< type LOCATION, wrapped in urgent or committed by the builder
    expression_t invariant;      ///< empty when none
    expression_t exponentialRate;  ///< empty when none
    expression_t costRate;       ///< extracted by the type checker, or empty
    int32_t nr = 0;              ///< index in the template's locations

    /// "LOCATION (name, invariant, rate)".
    std::ostream& print(std::ostream& os) const;
};

struct branchpoint_t
{
    symbol_t uid;    ///< type BRANCHPOINT
    int32_t nr = 0;  ///< index in the template's branchpoints
};

/// An edge. Exactly one of src/srcb and one of dst/dstb is set.
struct edge_t : stringify_t<edge_t>
{
    int32_t nr = 0;
    bool control = false;
    std::string actname;
    location_t* src = nullptr;
    branchpoint_t* srcb = nullptr;
    location_t* dst = nullptr;
    branchpoint_t* dstb = nullptr;
    frame_t select;
    expression_t guard;
    expression_t assign;
    expression_t sync;  ///< a SYNC node, or empty
    expression_t prob;  ///< probability weight, or empty
    std::vector<int32_t> selectValues;

    /// "EDGE (source target)\n\tguard, sync, assign".
    std::ostream& print(std::ostream& os) const;
};

/// A timed-automaton template or a sequence chart. Its instance part is the
/// template as an instance of itself; its declarations part holds the local
/// declarations in a frame whose parent is the global frame.
struct template_t : instance_t, declarations_t
{
    symbol_t init;  ///< initial location
    std::deque<location_t> locations;
    std::deque<branchpoint_t> branchpoints;
    std::deque<edge_t> edges;
    std::vector<expression_t> dynamicEvals;
    bool isTA = true;
    bool instantiated = false;  ///< used in the system line
    std::deque<instance_line_t> instanceLines;
    std::deque<message_t> messages;
    std::deque<update_t> updates;
    std::deque<condition_t> conditions;
    std::string type;  ///< chart type
    std::string mode;  ///< chart mode; "invariant" makes a chart invariant
    bool hasPrechart = false;
    bool isDynamic = false;
    int32_t dynamicIndex = 0;
    bool isDefined = false;

    /// Adds a location named `name` to the template's frame, numbered by its index.
    /// Throws TypeException (duplicate definition) when the frame already
    /// declares the name; the location and its symbol are added all the same.
    location_t& addLocation(const std::string& name, expression_t invariant, expression_t exponentialRate,
                            position_t pos);
    /// As addLocation for a branchpoint.
    branchpoint_t& addBranchpoint(const std::string& name, position_t pos);
    /// An edge between two location or branchpoint symbols of this template,
    /// numbered one above the last edge. Guard, updates and the rest are set later.
    edge_t& addEdge(symbol_t src, symbol_t dst, bool control, std::string actname);

    /// A new, empty instance line numbered by its index.
    instance_line_t& addInstanceLine();
    /// Chart elements at `location`; the symbols' user data are instance lines.
    message_t& addMessage(symbol_t src, symbol_t dst, int32_t location, bool inPrechart);
    condition_t& addCondition(const std::vector<symbol_t>& anchors, int32_t location, bool inPrechart,
                              bool hot);
    update_t& addUpdate(symbol_t anchor, int32_t location, bool inPrechart);
    /// The chart's simregions: messages with their condition and update, then
    /// the remaining conditions with their update, then the remaining updates.
    std::vector<simregion_t> getSimregions();

    /// A chart (not a timed automaton) whose mode is "invariant".
    bool isInvariant() const;
};

}  // namespace ZOLT
