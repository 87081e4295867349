#pragma once
// Raw difference-bound matrices: plain functions over a dim x dim row-major
// array of raw bounds (see zones/bound.h). Entry (i, j), written D[i][j],
// bounds x_i - x_j; clock 0 is the reference clock, always 0, so D[i][0] is
// the upper bound of x_i and D[0][j] the negated lower bound of x_j. dim counts
// clock 0 and is at least 1.
//
// Conventions shared by every function below:
// - A zone is closed (canonical) when D[i][j] <= D[i][k] + D[k][j] for every
//   i, j, k with both terms finite. Every operation taking a zone expects it
//   closed and non-empty unless stated otherwise, and leaves it closed.
// - A non-empty closed zone has every diagonal entry equal to 1 (<= 0). An
//   operation that finds the result empty returns false and, where stated,
//   marks the matrix by writing -1 into D[0][0]; the caller then discards it.
// - Clocks are non-negative: the unconstrained zone, freed clocks and lowered
//   bounds removed by extrapolation keep x >= 0.
// - Indices are not validated: callers pass clock indices below dim.
// - Nothing is thrown, except std::bad_alloc by the few functions that need a
//   scratch array beyond their inline capacity (very large dimensions).
//
// Clock bit strings: uint32 words, clock k is bit k % 32 of word k / 32;
// dbm_bits_words(dim) words.
//
// Maximal-bound arrays (extrapolation): one plain int32 constant per clock;
// dbm_NO_CONSTANT marks a clock with which no constant is ever compared.

#include <cstddef>
#include <cstdint>

#include "zones/bound.h"

namespace dbm {

/// Constraint on x_i - x_j bounded by the raw bound.
struct clock_constraint_t {
    uint32_t i;
    uint32_t j;
    raw_bound_t bound;
};

/// Relation codes of zones: bit 1 = the first is inside the second,
/// bit 0 = the first includes the second.
enum relation_t : int { dbm_DIFFERENT = 0, dbm_SUPERSET = 1, dbm_SUBSET = 2, dbm_EQUAL = 3 };

/// Words of a clock bit string for dim clocks.
constexpr size_t dbm_bits_words(cindex_t dim) { return (static_cast<size_t>(dim) + 31) / 32; }
inline void dbm_bit_set(uint32_t bits[], cindex_t k) { bits[k >> 5] |= 1u << (k & 31); }
inline bool dbm_bit_test(const uint32_t bits[], cindex_t k) { return (bits[k >> 5] >> (k & 31)) & 1u; }

// ---------------------------------------------------------------- closures

/// Full closure (Floyd-Warshall, no allocation).
/// Returns false and marks D[0][0] = -1 when the zone is empty.
bool dbm_close(raw_bound_t* dbm, cindex_t dim);

/// Closure with only the clocks set in `touched` as pivots, in increasing order.
/// Exact for a zone that was closed before some entries were lowered, provided
/// both clocks of every lowered entry are set. dim < 2: true.
/// Returns false when empty, WITHOUT marking the matrix.
bool dbm_close_touched(raw_bound_t* dbm, cindex_t dim, const uint32_t touched[]);

/// dbm_close_touched for a matrix made of a closed zone's minimal graph on
/// the initial zone: every row but row 0 and those of touched clocks is
/// infinite off the diagonal, and the graph has no negative cycle. Only those
/// rows are relaxed (no other row has a finite entry to pass on), with no
/// emptiness test.
void dbm_close_graph(raw_bound_t* dbm, cindex_t dim, const uint32_t touched[]);
/// dbm_close_graph's plain form, which reads each pivot's column (the one
/// taken without AVX2); the same matrix.
void dbm_close_graph_plain(raw_bound_t* dbm, cindex_t dim, const uint32_t touched[]);
/// The processor has AVX2 (asked once).
bool dbm_cpu_has_avx2();

/// Re-closes a closed zone after entry (i, j) alone was lowered (and was tested
/// not to contradict D[j][i]). O(dim^2); does nothing when dim <= 2. No emptiness test.
void dbm_close_entry(raw_bound_t* dbm, cindex_t dim, cindex_t i, cindex_t j);

/// Entry (i, j) := c, below it and not contradicting D[j][i], then
/// dbm_close_entry: the same matrix.
void dbm_lower_entry(raw_bound_t* dbm, cindex_t dim, cindex_t i, cindex_t j, raw_bound_t c);

/// Relaxation through the single pivot k.
/// Returns false and marks D[0][0] = -1 when a diagonal entry drops below 1.
bool dbm_close_clock(raw_bound_t* dbm, cindex_t dim, cindex_t k);

/// Relaxation through every clock k except those with first[k] and second[k]
/// both dbm_NO_CONSTANT. No emptiness test (for bounds that were only loosened).
void dbm_close_used(raw_bound_t* dbm, cindex_t dim, const int32_t first[], const int32_t second[]);

// ------------------------------------------ initialisation and constraints

/// The unconstrained zone: row 0 and the diagonal 1 (every clock >= 0),
/// every other entry infinity.
void dbm_init(raw_bound_t* dbm, cindex_t dim);

/// Adds x_i - x_j bounded by b. Returns false and marks D[0][0] when empty.
bool dbm_constrain1(raw_bound_t* dbm, cindex_t dim, cindex_t i, cindex_t j, raw_bound_t b);

/// Adds n constraints (in array order, closing once at the end).
/// Returns false when empty: marked when a record contradicts its opposite
/// entry directly, unmarked when the final closure finds the emptiness.
bool dbm_constrain_all(raw_bound_t* dbm, cindex_t dim, const clock_constraint_t c[], size_t n);

/// As dbm_constrain_all, with the clock indices of every record read through
/// table (clock i is table[i]).
bool dbm_constrain_all_indexed(raw_bound_t* dbm, cindex_t dim, const cindex_t table[],
                               const clock_constraint_t c[], size_t n);

/// Adds x_k == v. Returns false when empty, then D[0][0] = D[k][k] = -1.
bool dbm_constrain_value(raw_bound_t* dbm, cindex_t dim, cindex_t k, int32_t v);

/// Lowers entry (i, j) to b without closing and records clocks i and j in
/// touched. Returns false (no mark, bits unchanged) when b contradicts D[j][i].
/// The caller closes once afterwards with dbm_close_touched.
bool dbm_tighten_touch(raw_bound_t* dbm, cindex_t dim, cindex_t i, cindex_t j, raw_bound_t b,
                       uint32_t touched[]);

/// dbm := dbm intersected with other (both closed). Returns false when empty
/// (marked when found by a direct contradiction).
bool dbm_intersection(raw_bound_t* dbm, const raw_bound_t* other, cindex_t dim);

/// dst := (a with every bound made weak) intersected with (b with every bound
/// made weak). a and b closed; dst may be neither. Returns false when empty.
bool dbm_relaxed_intersection(raw_bound_t* dst, const raw_bound_t* a, const raw_bound_t* b, cindex_t dim);

/// dbm := the smallest zone containing dbm and other (entry-wise maximum).
void dbm_convex_union(raw_bound_t* dbm, const raw_bound_t* other, cindex_t dim);

// ------------------------------------------------- delay, past and freeing

/// Delay: every upper bound D[i][0], i >= 1, becomes infinity.
void dbm_up(raw_bound_t* dbm, cindex_t dim);
/// Delay cut by upper bounds: dbm := up(dbm) and x_{c[k].i} <= c[k].bound for
/// every k, closed, in one pass over the matrix instead of a closure per bound.
/// Pre: dbm closed and not empty; every c[k].j == 0 and 0 < c[k].i < dim.
/// Returns false (dbm marked empty) when no valuation is left.
bool dbm_up_bounded(raw_bound_t* dbm, cindex_t dim, const clock_constraint_t c[], size_t n);
/// Delay in which the clocks set in stopped do not advance.
void dbm_up_stop(raw_bound_t* dbm, cindex_t dim, const uint32_t stopped[]);
/// Past for the clocks first .. dim-1 (first = 1: the whole past). first >= dim: nothing.
void dbm_down_from(raw_bound_t* dbm, cindex_t dim, cindex_t first);
/// Past in which the clocks set in stopped do not move.
void dbm_down_stop(raw_bound_t* dbm, cindex_t dim, const uint32_t stopped[]);
/// Removes every constraint on clock k except x_k >= 0.
void dbm_free_clock(raw_bound_t* dbm, cindex_t dim, cindex_t k);
/// Removes every upper bound of clock k: D[k][j] := infinity, j != k.
void dbm_free_up(raw_bound_t* dbm, cindex_t dim, cindex_t k);
/// Removes the upper bounds of every clock: rows 1 .. dim-1 infinite except the diagonal.
void dbm_free_all_up(raw_bound_t* dbm, cindex_t dim);
/// Removes every lower bound of clock k: D[j][k] := D[j][0], j != k.
void dbm_free_down(raw_bound_t* dbm, cindex_t dim, cindex_t k);
/// Removes the lower bounds of every clock: D[j][k] := D[j][0] for k >= 1, j != k.
void dbm_free_all_down(raw_bound_t* dbm, cindex_t dim);

// ------------------------------------------------------------ clock updates

/// x_k := v (v >= 0).
void dbm_update_value(raw_bound_t* dbm, cindex_t dim, cindex_t k, int32_t v);
/// x := y.
void dbm_copy_clock(raw_bound_t* dbm, cindex_t dim, cindex_t x, cindex_t y);
/// x := x + d. Nothing guards the constants against overflow, nor x against
/// becoming negative: callers keep both in range.
void dbm_shift_clock(raw_bound_t* dbm, cindex_t dim, cindex_t x, int32_t d);
/// x := y + d (as dbm_shift_clock when x == y, as dbm_copy_clock when d == 0).
void dbm_update_clock(raw_bound_t* dbm, cindex_t dim, cindex_t x, cindex_t y, int32_t d);
/// Exchanges clocks x and y (rows and columns).
void dbm_swap_clocks(raw_bound_t* dbm, cindex_t dim, cindex_t x, cindex_t y);

// ------------------------------------------------- weakening, strengthening

/// Every finite strict entry except (0, 0) becomes weak (the result stays closed).
void dbm_relax_all(raw_bound_t* dbm, cindex_t dim);
/// Weakens the strict entries (j, k) of column k unless a path through another
/// clock keeps them strict: the closure of the zone with column k made weak.
void dbm_relax_down_clock(raw_bound_t* dbm, cindex_t dim, cindex_t k);
/// The same for the entries (k, j) of row k.
void dbm_relax_up_clock(raw_bound_t* dbm, cindex_t dim, cindex_t k);
/// Every weak lower bound D[0][i] becomes strict. Returns false when empty
/// (marked when a bound contradicts its opposite directly).
bool dbm_tighten_down(raw_bound_t* dbm, cindex_t dim);
/// Every weak upper bound D[i][0] becomes strict; as dbm_tighten_down.
bool dbm_tighten_up(raw_bound_t* dbm, cindex_t dim);

// ----------------------------------------------------------- extrapolations
// All enlarge the zone (never shrink it) and re-close with dbm_close_used
// when some bound that needs it changed. Arrays hold one constant per clock;
// entry 0, the reference clock's, must be a real bound (normally 0), not
// dbm_NO_CONSTANT: with the mark there the result may be left unclosed.

/// Classical maximal-bound extrapolation.
void dbm_extrapolate_max(raw_bound_t* dbm, cindex_t dim, const int32_t max[]);
/// Diagonal maximal-bound extrapolation.
void dbm_extrapolate_diagonal_max(raw_bound_t* dbm, cindex_t dim, const int32_t max[]);
/// Lower/upper-bound extrapolation.
void dbm_extrapolate_lu(raw_bound_t* dbm, cindex_t dim, const int32_t lower[], const int32_t upper[]);
/// Diagonal lower/upper-bound extrapolation.
void dbm_extrapolate_diagonal_lu(raw_bound_t* dbm, cindex_t dim, const int32_t lower[], const int32_t upper[]);
/// dbm_up_bounded followed by dbm_extrapolate_diagonal_lu, the same matrix in
/// one pass. Same pre and return as dbm_up_bounded; lower and upper have dim
/// entries.
bool dbm_up_bounded_extrapolate_lu(raw_bound_t* dbm, cindex_t dim, const clock_constraint_t c[], size_t n,
                                   const int32_t lower[], const int32_t upper[]);

// -------------------------------------------------------------------- tests

/// Relation code of a to b (both closed), comparing every entry but the first
/// and the last. 3 when a and b are the same array or dim <= 1.
int dbm_relation(const raw_bound_t* a, const raw_bound_t* b, cindex_t dim);
/// "Different", "Superset", "Subset", "Equal" for 0 .. 3, else "Error".
const char* dbm_relation_name(int code);
/// a is included in b (entry-wise <=; both closed).
bool dbm_is_subset_eq(const raw_bound_t* a, const raw_bound_t* b, cindex_t dim);
/// No bound of one zone contradicts the opposite bound of the other. Only pairs
/// of opposite entries are compared: false means the zones are disjoint, true
/// that they may intersect.
bool dbm_may_intersect(const raw_bound_t* a, const raw_bound_t* b, cindex_t dim);
/// Some diagonal entry is below 1.
bool dbm_is_empty(const raw_bound_t* dbm, cindex_t dim);
/// No clock has an upper bound.
bool dbm_is_unbounded(const raw_bound_t* dbm, cindex_t dim);
/// Every lower-bound entry D[0][j], j >= 1, is above 0: for a closed zone,
/// the point with every clock 0 lies in it.
bool dbm_has_zero(const raw_bound_t* dbm, cindex_t dim);
/// dbm is exactly the unconstrained zone of dbm_init.
bool dbm_is_init(const raw_bound_t* dbm, cindex_t dim);
/// D[0][0] is 1 and rows 1 .. dim-1 have the form made by dbm_free_all_up.
bool dbm_is_free_all_up(const raw_bound_t* dbm, cindex_t dim);
/// 0 when dbm has the form made by dbm_free_all_down, else the first differing
/// position (i, j) as i | (j << 16).
uint32_t dbm_test_free_all_down(const raw_bound_t* dbm, cindex_t dim);
/// The integer valuation p (p[0] = 0) lies in dbm.
bool dbm_contains_int_point(const int32_t p[], const raw_bound_t* dbm, cindex_t dim);
/// The real valuation p (p[0] = 0) lies in dbm, with an absolute tolerance of
/// 1e-14: a weak bound admits points beyond it by less than 1e-14, a strict
/// bound rejects points that are not more than 1e-14 inside it.
bool dbm_contains_point(const double p[], const raw_bound_t* dbm, cindex_t dim);
/// dbm is closed (sums of finite terms only).
bool dbm_is_closed(const raw_bound_t* dbm, cindex_t dim);
/// Every diagonal entry is at most 1.
bool dbm_is_diagonal_le_zero(const raw_bound_t* dbm, cindex_t dim);
/// Closed, not empty, and every row-0 entry at most 1.
bool dbm_check_valid(const raw_bound_t* dbm, cindex_t dim);

// ------------------------------------------------- changing the set of clocks
// Clock sets are bit strings over global clock numbers (clock 0 in every set);
// a zone over a set stores its clocks in increasing number order.

/// Computes the mapping between two clock sets of `words` words each:
/// index_of[k] := position of clock k in the new zone (written only for the
/// clocks of the new set); table[n] := position in the old zone of the n-th
/// clock of the new zone, or -1 when the old set lacks it.
/// Returns the new dimension. table must have room for it.
uint32_t dbm_resize_tables(const uint32_t old_bits[], const uint32_t new_bits[], size_t words,
                           cindex_t index_of[], int32_t table[]);

/// Builds the new zone from the old one through a mapping table of dbm_resize_tables.
/// A clock new to the zone is free (x >= 0). Closed when the old zone is.
void dbm_resize_by_table(raw_bound_t* new_dbm, const raw_bound_t* old_dbm, cindex_t new_dim,
                         cindex_t old_dim, const int32_t table[]);

/// Both steps in one; returns the new dimension. index_of as in dbm_resize_tables.
uint32_t dbm_resize(const raw_bound_t* old_dbm, raw_bound_t* new_dbm, cindex_t old_dim,
                    const uint32_t old_bits[], const uint32_t new_bits[], size_t words,
                    cindex_t index_of[]);

}  // namespace dbm
