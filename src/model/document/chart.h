#pragma once
// Parts of sequence charts: instance lines, messages, conditions and updates,
// their grouping into simultaneous regions (simregions) and sets of
// simregions (cuts), as the chart translation works with them.

#include "model/document/expression.h"
#include "model/document/instance.h"
#include "model/document/stringify.h"

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <vector>

namespace ZOLT {

struct simregion_t;

/// Common part of messages, conditions and updates.
struct LSC_element_t
{
    int32_t nr = -1;          ///< number among the elements of its kind in its chart
    int32_t location = -1;    ///< location on the chart; -1 until the adder sets it
    bool isInPrechart = false;

    int32_t get_nr() const { return nr; }
};

/// A participant of a chart. Compared by `instance_nr`, not by address.
struct instance_line_t : instance_t
{
    int32_t instance_nr = -1;  ///< index in the chart's instance lines

    /// The simregions of `simregions` that involve this line (as sender or
    /// receiver of the message, anchor of the update or one of the condition's
    /// anchors), sorted by location; equal locations come out in any order.
    std::vector<simregion_t> getSimregions(const std::vector<simregion_t>& simregions) const;
};

struct message_t : LSC_element_t
{
    instance_line_t* src = nullptr;
    instance_line_t* dst = nullptr;
    expression_t label;
};

struct condition_t : LSC_element_t
{
    std::vector<instance_line_t*> anchors;
    expression_t label;
    bool isHot = false;
};

struct update_t : LSC_element_t
{
    instance_line_t* anchor = nullptr;
    expression_t label;
};

/// The chart parts that happen together at one location. Equality is by `nr`.
struct simregion_t : stringify_t<simregion_t>
{
    int32_t nr = -1;  ///< index in the vector made by template_t::getSimregions
    message_t* message = nullptr;
    condition_t* condition = nullptr;
    update_t* update = nullptr;

    /// Location of the message, else the condition, else the update; -1 when none.
    int32_t getLoc() const;
    /// Prechart flag of the first present of message, condition, update; false when none.
    bool isInPrechart() const;

    /// Set the member to the first element numbered `nr`; unchanged when none is.
    void setMessage(std::deque<message_t>& messages, int32_t nr);
    void setCondition(std::deque<condition_t>& conditions, int32_t nr);
    void setUpdate(std::deque<update_t>& updates, int32_t nr);

    /// "s(m:label c: HOT label u:label)" with the parts present.
    std::ostream& print(std::ostream& os) const;
};

/// A set of simregions.
struct cut_t : stringify_t<cut_t>
{
    std::vector<simregion_t> simregions;

    /// Every simregion lies in the prechart (true for an empty cut).
    bool inPrechart() const;
    /// inPrechart() and `s` lies in the prechart.
    bool stillInPrechart(const simregion_t& s) const;
    /// Some simregion has the number of `s`.
    bool contains(const simregion_t& s) const;
    /// Removes every simregion with the number of `s`, keeping the order of the rest.
    void erase(const simregion_t& s);
    /// Both cuts hold simregions with the same numbers (order does not matter).
    bool equals(const cut_t& other) const;

    /// "CUT(" simregions joined by a blank ")".
    std::ostream& print(std::ostream& os) const;
};

/// Strict order by location (simregion_t::getLoc).
bool compare_simregion(const simregion_t& a, const simregion_t& b);

/// Predicate: a simregion's number equals the given one.
struct find_simregion_by_nr
{
    int32_t nr;
    explicit find_simregion_by_nr(int32_t nr): nr{nr} {}
    bool operator()(const simregion_t& s) const { return s.nr == nr; }
};

}  // namespace ZOLT
