/*
 * Formats words, arrays and sizes as text, and builds or checks bit strings. Each stream printer
 * holds the formatting, and its file form passes it to io::printToFile, so both give the same
 * text. Bit k is bit k % 32 of word k / 32, counted from the least significant, and the code that
 * prints, packs or checks bit strings relies on that order. The random fillers share one
 * generator, so their results depend on the draws made before.
 */
#include "zones/debug_print.h"

#include "zones/file_stream_buffer.h"
#include "zones/random_generator.h"
#include "zones/system_stats.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <ostream>

namespace {

const char* const reset = "\033[0;0m";
const char* const blue = "\033[0;34m";
const char* const red = "\033[0;31m";
const char* const boldRed = "\033[1;31m";

bool bitAt(const uint32_t words[], uint64_t k) { return (words[k / 32] >> (k % 32)) & 1u; }

// Drawn from an engine generator (seeded like all of them), not rand(), so
// that nothing in the engine draws outside the seeded generators.
uint32_t random31()
{
    // Static, so the sequence goes on from call to call instead of starting again.
    static RandomGenerator random;
    // The range leaves bit 31 clear, so the value stays non-negative as an int32_t.
    return random.uniformUInt(0, 0x7FFFFFFFu);
}

template <class T>
std::ostream& printArray(std::ostream& out, const T v[], size_t n)
{
    out << "(" << n << ")[";
    for (size_t i = 0; i < n; ++i) out << " " << v[i];
    return out << " ]";
}

}  // namespace

std::ostream& debug_print_bit_matrix(std::ostream& out, const uint32_t bits[], uint32_t dim)
{
    // The 64-bit counters keep r * dim + c from wrapping in 32 bits when dim is 65536 or more.
    for (uint64_t r = 0; r < dim; ++r) {
        for (uint64_t c = 0; c < dim; ++c) out << (bitAt(bits, r * dim + c) ? "1 " : "0 ");
        out << std::endl;
    }
    return out;
}

void debug_print_bit_matrix_file(FILE* file, const uint32_t bits[], uint32_t dim)
{
    io::printToFile(file, [&](std::ostream& out) { debug_print_bit_matrix(out, bits, dim); });
}

std::ostream& debug_print_bit_set(std::ostream& out, const uint32_t words[], size_t n)
{
    out << "(" << n << "){";
    for (uint64_t k = 0; k < 32 * static_cast<uint64_t>(n); ++k) {
        if (bitAt(words, k)) out << " " << k;
    }
    return out << " }";
}

void debug_print_bit_set_file(FILE* file, const uint32_t words[], size_t n)
{
    io::printToFile(file, [&](std::ostream& out) { debug_print_bit_set(out, words, n); });
}

std::ostream& debug_print_binary(std::ostream& out, uint32_t word)
{
    for (int k = 0; k < 32; ++k) {
        // The colour changes only at every fourth bit, so no escape is repeated between digits of
        // one group.
        if (k % 8 == 0) out << reset;
        if (k % 8 == 4) out << blue;
        out << (((word >> k) & 1u) ? '1' : '0');
    }
    // Ends on the default colour, or later output would stay blue.
    return out << reset;
}

void debug_print_binary_file(FILE* file, uint32_t word)
{
    io::printToFile(file, [&](std::ostream& out) { debug_print_binary(out, word); });
}

std::ostream& debug_print_binary_array(std::ostream& out, const uint32_t words[], size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) out << " ";
        debug_print_binary(out, words[i]);
    }
    return out;
}

void debug_print_binary_array_file(FILE* file, const uint32_t words[], size_t n)
{
    io::printToFile(file, [&](std::ostream& out) { debug_print_binary_array(out, words, n); });
}

std::ostream& debug_print_binary_diff(std::ostream& out, uint32_t a, uint32_t b)
{
    for (int k = 0; k < 32; ++k) {
        const uint32_t bit = (a >> k) & 1u;
        if (bit != ((b >> k) & 1u)) {
            out << red;
        } else {
            // The colour is written for each bit, so the red of a differing bit cannot run on into
            // the next one.
            out << (k % 8 < 4 ? reset : blue);
        }
        out << (bit ? '1' : '0');
    }
    return out << reset;
}

void debug_print_binary_diff_file(FILE* file, uint32_t a, uint32_t b)
{
    io::printToFile(file, [&](std::ostream& out) { debug_print_binary_diff(out, a, b); });
}

std::ostream& debug_print_binary_array_diff(std::ostream& out, const uint32_t a[], const uint32_t b[], size_t n)
{
    if (n == 0) return out;
    auto line = [&out, n](const uint32_t x[], const uint32_t y[]) {
        for (size_t i = 0; i < n; ++i) {
            if (i > 0) out << " ";
            debug_print_binary_diff(out, x[i], y[i]);
        }
        out << "\n";
    };
    line(a, b);
    // The second line marks the same positions but shows the bits of b, so both values can be read
    // one above the other.
    line(b, a);
    return out;
}

void debug_print_binary_array_diff_file(FILE* file, const uint32_t a[], const uint32_t b[], size_t n)
{
    io::printToFile(file, [&](std::ostream& out) { debug_print_binary_array_diff(out, a, b, n); });
}

std::ostream& debug_print_int_array(std::ostream& out, const int32_t v[], size_t n)
{
    return printArray(out, v, n);
}

void debug_print_int_array_file(FILE* file, const int32_t v[], size_t n)
{
    io::printToFile(file, [&](std::ostream& out) { debug_print_int_array(out, v, n); });
}

std::ostream& debug_print_double_array(std::ostream& out, const double v[], size_t n)
{
    return printArray(out, v, n);
}

void debug_print_double_array_file(FILE* file, const double v[], size_t n)
{
    io::printToFile(file, [&](std::ostream& out) { debug_print_double_array(out, v, n); });
}

std::ostream& debug_print_int_array_diff(std::ostream& out, const int32_t a[], const int32_t b[], size_t n)
{
    // Leaves the bracket open; the code after each call closes it and ends the line.
    auto line = [&out, n](const int32_t x[], const int32_t y[]) {
        out << "[";
        for (size_t i = 0; i < n; ++i) {
            if (x[i] == y[i]) {
                out << " " << x[i];
            } else {
                out << boldRed << " " << x[i] << reset;
            }
        }
    };
    line(a, b);
    out << " ]\n";
    line(b, a);
    return out << " ]\n";
}

void debug_print_int_array_diff_file(FILE* file, const int32_t a[], const int32_t b[], size_t n)
{
    io::printToFile(file, [&](std::ostream& out) { debug_print_int_array_diff(out, a, b, n); });
}

std::ostream& debug_print_size(std::ostream& out, uint64_t bytes)
{
    // EB is enough: the largest 64-bit count, shifted right by 60, is 15, so k stops at 6 at the
    // latest.
    static const char* const units[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
    if (bytes <= 999) return out << bytes << "B";
    unsigned k = 0;
    uint64_t v = bytes;
    do {
        v >>= 10;
        ++k;
    } while (v > 999);
    const uint64_t r = (bytes - (v << (10 * k))) >> (10 * k - 10);
    const uint64_t d = (r + 50) / 100;
    return out << v << "." << d << units[k];
}

void debug_print_size_file(FILE* file, uint64_t bytes)
{
    io::printToFile(file, [&](std::ostream& out) { debug_print_size(out, bytes); });
}

void debug_spinner(FILE* file)
{
    static int counter = 0;
    // Returns before the counter moves, so nothing at all happens on such a terminal.
    if (base_is_dumb_terminal()) return;
    // The backspace puts the cursor back on the character, and the next call overwrites it. No
    // newline is written, so without the flush a buffered file would hold it back.
    std::fprintf(file, "%c\b", "|/-\\"[counter % 4]);
    ++counter;
    std::fflush(file);
}

namespace {

/// The last '/' strictly before `from`, or null.
const char* slashBefore(const char* path, const char* from)
{
    while (from > path) {
        // Decrements first, so from itself is not examined but the first character of path is.
        if (*--from == '/') return from;
    }
    return nullptr;
}

}  // namespace

const char* debug_path_tail(const char* path, const char* prefix)
{
    const char* last = std::strrchr(path, '/');
    if (last == nullptr) return path;
    const char* second = slashBefore(path, last);
    if (second == nullptr) return path;
    // With /a/src/zones/x.cpp the tail is zones/x.cpp. The prefix "zones" matches it, so the next
    // slash to the left is used and the result is src/zones/x.cpp. The result points into path and
    // is valid only as long as path is.
    const char* tail = second + 1;  // directory/file
    if (std::strncmp(tail, prefix, std::strlen(prefix)) != 0) return tail;
    const char* third = slashBefore(path, second);
    return third != nullptr ? third + 1 : path;
}

void debug_random_words(int32_t out[], size_t n)
{
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<int32_t>(random31());
}

void debug_random_bits(uint32_t out[], size_t n, uint64_t bits, uint32_t forced)
{
    // Draws nothing, so the generator does not advance for an empty request.
    if (bits == 0) {
        for (size_t i = 0; i < n; ++i) out[i] = 0;
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        // Only the low byte of forced counts; its bits are part of the total like the random ones.
        uint32_t w = random31() | (forced & 0xFFu);
        const uint64_t p = static_cast<uint64_t>(std::popcount(w));
        if (p <= bits) {
            bits -= p;
        } else {
            uint64_t drop = p - bits;
            // Trims from the top, so the forced low bits go last. Bit 31 needs no look, since
            // random31 leaves it clear. With 18 bits set and 5 left to give, 13 are dropped; each
            // later word then loses all its bits, as nothing is left.
            for (int b = 30; b >= 0 && drop > 0; --b) {
                if (w & (1u << b)) {
                    w &= ~(1u << b);
                    --drop;
                }
            }
            bits = 0;
        }
        out[i] = w;
    }
    // Makes up the shortfall when the random words held too few bits, filling clear places from
    // the first word upwards, bit 31 included. If bits exceeds 32 * n, it ends with each word
    // full.
    for (size_t i = 0; i < n && bits > 0; ++i) {
        for (int b = 0; b < 32 && bits > 0; ++b) {
            if (!(out[i] & (1u << b))) {
                out[i] |= 1u << b;
                --bits;
            }
        }
    }
}

void debug_pack_bits_below(uint32_t words[], size_t n, uint64_t position)
{
    const uint64_t total = 32 * static_cast<uint64_t>(n);
    if (position >= total) return;
    uint64_t moved = 0;
    // Clears and counts first, then sets the same number below. With position 4 and bits 2, 5 and
    // 6 set, two bits move to 3 and 1, since 2 is taken. The total is kept only if enough places
    // below position are clear.
    for (uint64_t k = position; k < total; ++k) {
        if (bitAt(words, k)) {
            words[k / 32] &= ~(1u << (k % 32));
            ++moved;
        }
    }
    // The test precedes the decrement, so the unsigned k runs from position - 1 down to 0 and the
    // body does not see a wrapped value.
    for (uint64_t k = position; k-- > 0 && moved > 0;) {
        if (!bitAt(words, k)) {
            words[k / 32] |= 1u << (k % 32);
            --moved;
        }
    }
}

bool debug_check_index_table(const uint32_t bits[], size_t n, const uint32_t table[], uint64_t count)
{
    uint64_t k = 0;
    for (uint64_t p = 0; p < 32 * static_cast<uint64_t>(n); ++p) {
        if (bitAt(bits, p)) {
            // The table is indexed by bit position: with bits 1 and 4 set, table[1] must be 0 and
            // table[4] must be 1. Entries at clear positions are not read.
            if (table[p] != k) return false;
            ++k;
        }
    }
    return k == count;
}
