/*
 * Turns bounds, constraints, matrices, zones and federations into text for a stream. dbm_print_raw
 * formats one raw bound through printConstant, and the array, matrix and diff printers are loops
 * around it; zones go through dbm_print and federations through the zone operator. Each _file form
 * hands the matching stream printer to io::printToFile, so both give the same text. The prefix and
 * the layout flag are process globals read while printing, so set them before the call; the diff
 * printers ignore both.
 */
#include "zones/dbm_print.h"

#include "zones/federation.h"
#include "zones/file_stream_buffer.h"
#include "zones/small_buffer.h"

#include <cstring>
#include <ostream>

const char* dbm_print_prefix = "";
bool dbm_matrix_layout = false;

namespace {

// Terminal escape codes, written to whatever stream is given, so diffs sent to a file contain them
// too.
const char* const boldRed = "\033[1;31m";
const char* const reset = "\033[0;0m";

void printConstant(std::ostream& out, int32_t c)
{
    // Both infinities are tested for equality before the range test, which therefore reports only
    // values beyond them as illegal.
    if (c == dbm::dbm_INFINITY) {
        out << "INF";
    } else if (c == -dbm::dbm_INFINITY) {
        out << "-INF";
    } else if (c < -dbm::dbm_INFINITY || c > dbm::dbm_INFINITY) {
        out << "illegal";
    } else {
        out << c;
    }
}

// Prints only a; b just decides which entries are coloured. A caller that wants both sides calls
// it twice with the arguments swapped.
void printRows(std::ostream& out, const dbm::raw_bound_t* a, const dbm::raw_bound_t* b, dbm::cindex_t dim)
{
    for (dbm::cindex_t i = 0; i < dim; ++i) {
        for (dbm::cindex_t j = 0; j < dim; ++j) {
            // Row-major index, widened to size_t before the multiplication: with dim 3, entry (1,
            // 2) is k = 5.
            const size_t k = size_t{i} * dim + j;
            if (j > 0) out << '\t';
            if (a[k] != b[k]) {
                out << boldRed;
                dbm_print_raw(out, a[k]);
                out << reset;
            } else {
                dbm_print_raw(out, a[k]);
            }
        }
        out << '\n';
    }
}

/// "[", the entries separated by blanks, "]".
template <class T, class PrintEntry>
std::ostream& printBracketed(std::ostream& out, const T v[], size_t n, PrintEntry printEntry)
{
    // With n == 0 the result is "[]" and v is never read.
    out << '[';
    for (size_t k = 0; k < n; ++k) {
        if (k > 0) out << ' ';
        printEntry(out, v[k]);
    }
    return out << ']';
}

}  // namespace

// Null is replaced because the printers stream the pointer without testing it. Only the pointer is
// kept, not a copy of the text.
void dbm_set_print_prefix(const char* prefix) { dbm_print_prefix = prefix != nullptr ? prefix : ""; }

void dbm_set_matrix_layout(bool fedLayout) { dbm_matrix_layout = fedLayout; }

std::ostream& dbm_print_raw(std::ostream& out, dbm::raw_bound_t b)
{
    // A raw bound holds twice the constant, plus one when weak: 7 prints as "<=3" and 6 as "<3".
    out << (dbm::dbm_bound_is_weak(b) ? "<=" : "<");
    printConstant(out, dbm::dbm_bound_constant(b));
    return out;
}

void dbm_print_raw_file(FILE* file, dbm::raw_bound_t b)
{
    io::printToFile(file, [&](std::ostream& out) { dbm_print_raw(out, b); });
}

std::ostream& dbm_print_bound(std::ostream& out, int32_t value)
{
    printConstant(out, value);
    return out;
}

void dbm_print_bound_file(FILE* file, int32_t value)
{
    io::printToFile(file, [&](std::ostream& out) { dbm_print_bound(out, value); });
}

std::ostream& dbm_print_constraint(std::ostream& out, const dbm::clock_constraint_t& c)
{
    out << 'x' << c.i << "-x" << c.j;
    return dbm_print_raw(out, c.bound);
}

std::ostream& dbm_print_constraints(std::ostream& out, const dbm::clock_constraint_t c[], size_t n)
{
    for (size_t k = 0; k < n; ++k) {
        if (k > 0) out << ' ';
        out << '(' << c[k].i << ")-(" << c[k].j << ')';
        dbm_print_raw(out, c[k].bound);
    }
    return out;
}

void dbm_print_constraints_file(FILE* file, const dbm::clock_constraint_t c[], size_t n)
{
    io::printToFile(file, [&](std::ostream& out) { dbm_print_constraints(out, c, n); });
}

std::ostream& dbm_print_raw_array(std::ostream& out, const dbm::raw_bound_t b[], size_t n)
{
    return printBracketed(out, b, n, dbm_print_raw);
}

void dbm_print_raw_array_file(FILE* file, const dbm::raw_bound_t b[], size_t n)
{
    io::printToFile(file, [&](std::ostream& out) { dbm_print_raw_array(out, b, n); });
}

std::ostream& dbm_print_bound_array(std::ostream& out, const int32_t v[], size_t n)
{
    return printBracketed(out, v, n, dbm_print_bound);
}

void dbm_print_bound_array_file(FILE* file, const int32_t v[], size_t n)
{
    io::printToFile(file, [&](std::ostream& out) { dbm_print_bound_array(out, v, n); });
}

std::ostream& dbm_print(std::ostream& out, const dbm::raw_bound_t* matrix, dbm::cindex_t dim)
{
    if (matrix == nullptr) return out;
    for (dbm::cindex_t i = 0; i < dim; ++i) {
        out << dbm_print_prefix;
        for (dbm::cindex_t j = 0; j < dim; ++j) {
            dbm_print_raw(out, matrix[size_t{i} * dim + j]);
            out << '\t';
        }
        out << "\\\n";
    }
    return out;
}

void dbm_print_file(FILE* file, const dbm::raw_bound_t* matrix, dbm::cindex_t dim)
{
    io::printToFile(file, [&](std::ostream& out) { dbm_print(out, matrix, dim); });
}

std::ostream& dbm_print_diff(std::ostream& out, const dbm::raw_bound_t* a, const dbm::raw_bound_t* b,
                             dbm::cindex_t dim)
{
    out << "DBM diff " << dim << 'x' << dim << ":\n";
    // Without rows neither matrix is read, so null pointers are fine here.
    if (dim == 0) return out << '\n';
    printRows(out, a, b, dim);
    out << '\n';
    printRows(out, b, a, dim);
    return out;
}

void dbm_print_diff_file(FILE* file, const dbm::raw_bound_t* a, const dbm::raw_bound_t* b, dbm::cindex_t dim)
{
    io::printToFile(file, [&](std::ostream& out) { dbm_print_diff(out, a, b, dim); });
}

std::ostream& dbm_print_closure_diff(std::ostream& out, const dbm::raw_bound_t* matrix, dbm::cindex_t dim)
{
    const size_t n = size_t{dim} * dim;
    // Works on a copy because closing writes in place; 256 entries cover matrices up to 16 x 16
    // inline.
    base::SmallBuffer<dbm::raw_bound_t, 256> closed(n);
    // memcpy needs valid pointers even for zero bytes, hence the test.
    if (n > 0) std::memcpy(closed.data(), matrix, n * sizeof(dbm::raw_bound_t));
    dbm::dbm_close(closed.data(), dim);
    bool empty = false;
    // dbm_close stops at the first negative diagonal entry and sets entry 0 to -1, which this scan
    // finds. The copy is then only partly closed, and the diff shows "<=-1" as its first entry.
    for (dbm::cindex_t i = 0; i < dim; ++i) empty = empty || closed[size_t{i} * dim + i] < dbm::dbm_LE_ZERO;
    if (empty) out << boldRed << "Warning: empty DBM!" << reset << ' ';
    return dbm_print_diff(out, matrix, closed.data(), dim);
}

void dbm_print_closure_diff_file(FILE* file, const dbm::raw_bound_t* matrix, dbm::cindex_t dim)
{
    io::printToFile(file, [&](std::ostream& out) { dbm_print_closure_diff(out, matrix, dim); });
}

namespace dbm {

std::ostream& operator<<(std::ostream& out, const dbm_t& zone)
{
    return dbm_print(out, zone(), zone.getDimension());
}

std::ostream& operator<<(std::ostream& out, const fed_t& fed)
{
    const size_t n = fed.size();
    const cindex_t dim = fed.getDimension();
    const char* prefix = dbm_print_prefix;
    if (!dbm_matrix_layout) {
        if (n == 0) return out << "0 DBM " << dim << 'x' << dim << "{}";
        out << n << (n == 1 ? " DBM " : " DBMs ") << dim << 'x' << dim << " {\n";
        // One "<=0" line stands for the whole federation here, whatever n is.
        if (dim == 1) {
            dbm_print_raw(out, dbm_LE_ZERO) << '\n';
        } else {
            bool first = true;
            for (const dbm_t& d : fed) {
                // The separator goes before each zone but the first, since dbm_print already ends
                // every row with a newline.
                if (!first) out << prefix << ",\n";
                first = false;
                out << d;
            }
        }
        return out << prefix << '}';
    }
    if (n == 0) return out << "Fed(" << dim << ") {}";
    out << "Fed(" << dim << ") {";
    // The bracket opened here is closed by the same n != 1 test at the end; keep the two in step.
    // Two zones give "{[", a matrix, ",matrix", a matrix and "]}", while a single zone has plain
    // braces.
    if (n != 1) out << "[\n" << prefix;
    out << " matrix\\\n";
    if (dim == 1 && n == 1) {
        dbm_print_raw(out, dbm_LE_ZERO);
        return out << " }";
    }
    bool first = true;
    for (const dbm_t& d : fed) {
        if (!first) out << prefix << ",matrix\\\n";
        first = false;
        out << d;
    }
    return out << prefix << (n != 1 ? "]}" : "}");
}

}  // namespace dbm
