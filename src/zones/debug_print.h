#pragma once
// Debugging output of the zone library's base layer: bit matrices and sets,
// words in binary with terminal colours, arrays, byte sizes, a spinner, and
// generators and checkers of bit strings for tests. Nothing on the request
// path uses them. Each printer writes to a stream and returns it; the _file
// forms print to a FILE through a temporary stream and flush it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iosfwd>

/// dim rows of dim bits (bit r*dim + c), "0 "/"1 ", a newline and flush per row.
std::ostream& debug_print_bit_matrix(std::ostream& out, const uint32_t bits[], uint32_t dim);
void debug_print_bit_matrix_file(FILE* file, const uint32_t bits[], uint32_t dim);

/// "(n){ i j ... }" with the indices of the set bits of n words.
std::ostream& debug_print_bit_set(std::ostream& out, const uint32_t words[], size_t n);
void debug_print_bit_set_file(FILE* file, const uint32_t words[], size_t n);

/// The word in binary, bit 0 first, the high half of each byte in blue.
std::ostream& debug_print_binary(std::ostream& out, uint32_t word);
void debug_print_binary_file(FILE* file, uint32_t word);

/// Words in binary separated by one blank.
std::ostream& debug_print_binary_array(std::ostream& out, const uint32_t words[], size_t n);
void debug_print_binary_array_file(FILE* file, const uint32_t words[], size_t n);

/// a in binary with the bits that differ from b in red.
std::ostream& debug_print_binary_diff(std::ostream& out, uint32_t a, uint32_t b);
void debug_print_binary_diff_file(FILE* file, uint32_t a, uint32_t b);

/// Two lines: a against b, then b against a. n = 0 prints nothing.
std::ostream& debug_print_binary_array_diff(std::ostream& out, const uint32_t a[], const uint32_t b[], size_t n);
void debug_print_binary_array_diff_file(FILE* file, const uint32_t a[], const uint32_t b[], size_t n);

/// "(n)[ v0 v1 ... ]".
std::ostream& debug_print_int_array(std::ostream& out, const int32_t v[], size_t n);
void debug_print_int_array_file(FILE* file, const int32_t v[], size_t n);
std::ostream& debug_print_double_array(std::ostream& out, const double v[], size_t n);
void debug_print_double_array_file(FILE* file, const double v[], size_t n);

/// Two lines "[ ... ]", entries that differ in bold red.
std::ostream& debug_print_int_array_diff(std::ostream& out, const int32_t a[], const int32_t b[], size_t n);
void debug_print_int_array_diff_file(FILE* file, const int32_t a[], const int32_t b[], size_t n);

/// A byte count with a unit: 999B, 1.5kB, 1.0MB (tenths rounded from 1/1024 steps).
std::ostream& debug_print_size(std::ostream& out, uint64_t bytes);
void debug_print_size_file(FILE* file, uint64_t bytes);

/// Writes the next of | / - \ and a backspace, and flushes; silent on TERM=dumb.
void debug_spinner(FILE* file);

/// Points into path at its last two components (three when the second-last
/// begins with prefix); the whole path when there are not that many.
const char* debug_path_tail(const char* path, const char* prefix);

/// n words of 31 random bits each, from an engine random generator.
void debug_random_words(int32_t out[], size_t n);
/// n random words with exactly `bits` set bits in total (as many as fit); the
/// low byte of `forced` is set in each word before the count is trimmed.
void debug_random_bits(uint32_t out[], size_t n, uint64_t bits, uint32_t forced);
/// Moves the set bits at or above `position` to the free places just below it.
void debug_pack_bits_below(uint32_t words[], size_t n, uint64_t position);
/// True iff table[p_k] == k for the k-th set bit p_k of the string and there
/// are exactly `count` set bits.
bool debug_check_index_table(const uint32_t bits[], size_t n, const uint32_t table[], uint64_t count);
