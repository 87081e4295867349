#pragma once
// Diagnostic printing of raw bounds, constraint records, matrices and zones,
// and side-by-side views of two matrices with their differences in bold red.
// The text form that clients see is dbm_t::toString. Each printer writes to a
// stream and returns it; the _file forms print to a FILE through a temporary
// stream and flush it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iosfwd>

#include "zones/dbm.h"

/// Text written at the start of every matrix row (and before the separators
/// of a federation); never null.
extern const char* dbm_print_prefix;
/// Non-zero: federations print in the "Fed(" layout.
extern bool dbm_matrix_layout;

/// Sets dbm_print_prefix; null gives the empty string. The text must outlive its use.
void dbm_set_print_prefix(const char* prefix);
void dbm_set_matrix_layout(bool fedLayout);

/// "<=" or "<" and the constant: INF, -INF, illegal (outside the valid range) or decimal.
std::ostream& dbm_print_raw(std::ostream& out, dbm::raw_bound_t b);
void dbm_print_raw_file(FILE* file, dbm::raw_bound_t b);
/// A plain constant: INF, -INF, illegal or decimal.
std::ostream& dbm_print_bound(std::ostream& out, int32_t value);
void dbm_print_bound_file(FILE* file, int32_t value);
/// x1-x2<=3.
std::ostream& dbm_print_constraint(std::ostream& out, const dbm::clock_constraint_t& c);
/// (1)-(2)<3 (0)-(1)<=0, separated by blanks.
std::ostream& dbm_print_constraints(std::ostream& out, const dbm::clock_constraint_t c[], size_t n);
void dbm_print_constraints_file(FILE* file, const dbm::clock_constraint_t c[], size_t n);
/// [b0 b1 ...].
std::ostream& dbm_print_raw_array(std::ostream& out, const dbm::raw_bound_t b[], size_t n);
void dbm_print_raw_array_file(FILE* file, const dbm::raw_bound_t b[], size_t n);
std::ostream& dbm_print_bound_array(std::ostream& out, const int32_t v[], size_t n);
void dbm_print_bound_array_file(FILE* file, const int32_t v[], size_t n);
/// Row by row: the prefix, every entry followed by a tab, a backslash and a
/// newline. A null matrix prints nothing.
std::ostream& dbm_print(std::ostream& out, const dbm::raw_bound_t* matrix, dbm::cindex_t dim);
void dbm_print_file(FILE* file, const dbm::raw_bound_t* matrix, dbm::cindex_t dim);
/// "DBM diff dxd:", the rows of a, an empty line, the rows of b; entries that
/// differ in bold red.
std::ostream& dbm_print_diff(std::ostream& out, const dbm::raw_bound_t* a, const dbm::raw_bound_t* b,
                             dbm::cindex_t dim);
void dbm_print_diff_file(FILE* file, const dbm::raw_bound_t* a, const dbm::raw_bound_t* b, dbm::cindex_t dim);
/// The matrix against its own closure, after a red warning when the closure is empty.
std::ostream& dbm_print_closure_diff(std::ostream& out, const dbm::raw_bound_t* matrix, dbm::cindex_t dim);
void dbm_print_closure_diff_file(FILE* file, const dbm::raw_bound_t* matrix, dbm::cindex_t dim);

namespace dbm {

/// The zone's matrix as dbm_print writes it; nothing for an empty zone.
std::ostream& operator<<(std::ostream& out, const dbm_t& zone);
/// "n DBMs dxd {" and the matrices, or the "Fed(d) {" layout when
/// dbm_matrix_layout is set; separators start with dbm_print_prefix.
std::ostream& operator<<(std::ostream& out, const fed_t& fed);

}  // namespace dbm
