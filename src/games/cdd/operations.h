#pragma once
// Operations on diagrams: the two-operand apply (conjunction, exclusive or)
// with its cache, from which union and difference follow through negation;
// single-constraint constructors; the zone containment test; node and edge
// counts. Results are uncounted (see kernel.h). Nothing here removes
// infeasible intervals: that is cdd_reduce's job (reduce.h).

#include <cstdint>

#include "games/cdd/kernel.h"

namespace cdd {

enum class ApplyOp : uint32_t { And = 0, Xor = 1 };

/// a op b. Throws DiagramError LabelledTerminals when two different labelled
/// terminals meet, TooWide when a result node would exceed cdd_WIDTH_LIMIT.
cdd_node cdd_apply(cdd_node a, cdd_node b, ApplyOp op);
inline cdd_node cdd_and(cdd_node a, cdd_node b) { return cdd_apply(a, b, ApplyOp::And); }
/// not (not a and not b).
inline cdd_node cdd_or(cdd_node a, cdd_node b) { return cdd_not(cdd_apply(cdd_not(a), cdd_not(b), ApplyOp::And)); }
/// a and not b.
inline cdd_node cdd_minus(cdd_node a, cdd_node b) { return cdd_apply(a, cdd_not(b), ApplyOp::And); }
/// (c and t) or (not c and e).
cdd_node cdd_if_then_else(cdd_node c, cdd_node t, cdd_node e);

/// The boolean variable of a boolean level.
cdd_node cdd_bool_var(uint32_t level);
/// True where not (x_i - x_j below lower) and x_i - x_j below upper; one of the
/// bounds finite. lower cdd_NO_LOWER: no lower limit.
cdd_node cdd_interval(uint32_t level, raw_bound_t lower, raw_bound_t upper);
/// True where x_i - x_j lies below upper.
cdd_node cdd_upper(uint32_t level, raw_bound_t upper);
/// As cdd_interval and cdd_upper for the difference x_i - x_j of any two distinct clocks.
cdd_node cdd_interval_pair(uint32_t i, uint32_t j, raw_bound_t lower, raw_bound_t upper);
cdd_node cdd_upper_pair(uint32_t i, uint32_t j, raw_bound_t upper);
/// a and cdd_interval(level, lower, upper).
cdd_node cdd_and_interval(cdd_node a, uint32_t level, raw_bound_t lower, raw_bound_t upper);
/// The true leaves of a become the labelled terminal k.
cdd_node cdd_label_with_terminal(cdd_node a, uint32_t k);

/// True when every valuation of the closed zone (dim clocks) lies in a.
bool cdd_contains_zone(cdd_node a, const raw_bound_t* dbm, cindex_t dim);

/// Inner nodes (terminals count nothing). Throws NullDiagram for 0.
int cdd_node_count(cdd_node a);
/// Entries of clock nodes plus two per boolean node. Throws NullDiagram for 0.
int cdd_edge_count(cdd_node a);

/// a with every boolean level L read as level_map[L] and every clock c as
/// clock_map[c] (arrays indexed by level number and by clock). Throws
/// LogicError when the map sends the two clocks of a difference in a to one
/// clock or beyond the clock count.
cdd_node cdd_rename(cdd_node a, const uint32_t level_map[], const uint32_t clock_map[]);
/// There is some value of the marked boolean levels and clocks (arrays
/// indexed by level number and by clock) that makes a true: the diagram over
/// the other levels and clocks. Clocks go one after the other; every path's
/// constraints on the clock going are combined pairwise into constraints on
/// the remaining clocks. The quantified clocks are left free, negative values
/// included. Each clock counts as one generation.
cdd_node cdd_exists(cdd_node a, const uint8_t level_marks[], const uint8_t clock_marks[]);

/// Sets the traversal mark of every inner node of a (terminals have none).
/// Marks must be cleared by cdd_unmark before any count is taken. Throws
/// NullDiagram for 0.
void cdd_mark(cdd_node a);
/// Clears the marks below a, descending only into marked nodes.
void cdd_unmark(cdd_node a);
/// Whether a's node carries the traversal mark.
bool cdd_is_marked(cdd_node a);

/// For every other clock c, marks[level of (clock, c)] = 1.
void cdd_mark_clock_levels(uint8_t marks[], uint32_t clock);

}  // namespace cdd
