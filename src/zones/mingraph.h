#pragma once
// Minimal graphs of closed zones and the compact encoding of zones kept by the
// state stores.
//
// Minimal-graph bit matrix: dim x dim bits in dbm_min_graph_words(dim) uint32
// words; constraint (i, j) is bit i * dim + j. Its count is the number of set bits.
//
// Encoded zone (dbm::mingraph_t): uint32 words. The header word holds
//   bits 0-15  the dimension (clock 0 included),
//   bits 16-18 the type: bit 16 = 16-bit values, bit 17 = constraints located
//              by index pairs, bit 18 = only the minimal constraints stored,
//   bits 19-20 the index width code w of types 6 and 7 (indices of 4 << w bits),
//   bit 21     the count does not fit bits 22-31 and is the word after the header,
//   bits 22-31 the number n of stored constraints (types 4 to 7) when n <= 1023.
// Headers 0 and 1 are the zones of dimension 0 and 1; dim | 0x60000 is the
// unconstrained zone (every clock >= 0) of that dimension.
//   type 0: the dim x (dim - 1) off-diagonal raw bounds in row-major order;
//   type 1: the same as signed 16-bit values, infinity written 32766;
//   type 4/5: the n minimal constraints' values (32/16-bit), then the bit matrix;
//   type 6/7: the n values (32/16-bit), then the n index pairs (row in the low
//             4 << w bits, column in the next 4 << w bits), packed from bit 0 up.
// 16-bit values fill the words in memory order; an odd count is padded with a
// 16-bit 0. Stored minimal constraints omit the lower bounds x >= 0 that
// non-negative clocks imply. Types 2 and 3 are invalid: a reader meeting one
// throws InternalError "Invalid encoded DBM to <verb>" (no writer produces them,
// so only corrupt memory gets there; the request fails, the process goes on).
//
// Writers allocate through a caller function (words, context) -> buffer, call
// it exactly once with reserved + size words, write the encoded zone from word
// `reserved` on and return the buffer; the first reserved words are the caller's.
// A failing allocator's exception passes through.

#include <cstddef>
#include <cstdint>

#include "zones/dbm_raw.h"

namespace dbm {

/// An encoded zone: its header word and what follows.
using mingraph_t = const uint32_t*;

/// Word allocation for the writers: (number of words, context) -> buffer.
using mingraph_allocator_t = uint32_t* (*)(size_t words, void* context);

/// Words of a minimal-graph bit matrix of dimension dim (at least 1, so that
/// the analysis of dimension 0 has its one word).
constexpr size_t dbm_min_graph_words(cindex_t dim)
{
    const size_t words = (static_cast<size_t>(dim) * dim + 31) / 32;
    return words == 0 ? 1 : words;
}

/// Writes the minimal-graph bit matrix of the closed, non-empty zone (all
/// dbm_min_graph_words(dim) words are written) and returns its count.
/// dim < 2: no bit; dim 2: (0, 1) and, when x_1 is bounded, (1, 0).
/// Throws std::bad_alloc only for very large dimensions.
size_t dbm_analyze_min_graph(const raw_bound_t* dbm, cindex_t dim, uint32_t bits[]);

/// Clears the bits (0, i), i >= 1, whose D[0][i] is above 0 (the lower bounds
/// x_i >= 0 implied by non-negative clocks) and returns the reduced count.
size_t mingraph_drop_nonneg_bits(const raw_bound_t* dbm, cindex_t dim, uint32_t bits[], size_t count);

/// Encodes the closed, non-empty zone (dim <= 65535): reduced to its minimal
/// graph when reduce is set (the smallest of the full, bit-matrix and pair
/// layouts), else in full; 16-bit values when allow16 is set and every finite
/// entry fits. Equal zones give equal words. Returns the buffer.
uint32_t* mingraph_encode(const raw_bound_t* dbm, cindex_t dim, bool reduce, bool allow16, size_t reserved,
                          void* context, mingraph_allocator_t allocate);

/// As mingraph_encode with reduce, from the minimal graph (bits, count) computed
/// beforehand by dbm_analyze_min_graph. Clears the implied lower bounds in bits.
uint32_t* mingraph_encode_analysed(const raw_bound_t* dbm, cindex_t dim, uint32_t bits[], size_t count,
                                   bool allow16, size_t reserved, void* context, mingraph_allocator_t allocate);

namespace detail {
template <typename Context, typename Word>
struct TypedAllocator {
    static_assert(sizeof(Word) == sizeof(uint32_t), "the writers allocate 32-bit words");
    Word* (*allocate)(size_t, Context*);
    Context* context;
    static uint32_t* call(size_t words, void* self)
    {
        auto* typed = static_cast<TypedAllocator*>(self);
        return reinterpret_cast<uint32_t*>(typed->allocate(words, typed->context));
    }
};
}  // namespace detail

/// The writers with a typed allocator, e.g. (pool, &base::DataAllocator::allocateWords).
template <typename Context, typename Word>
uint32_t* mingraph_encode(const raw_bound_t* dbm, cindex_t dim, bool reduce, bool allow16, size_t reserved,
                          Context* context, Word* (*allocate)(size_t, Context*))
{
    detail::TypedAllocator<Context, Word> typed{allocate, context};
    return mingraph_encode(dbm, dim, reduce, allow16, reserved, static_cast<void*>(&typed),
                           &detail::TypedAllocator<Context, Word>::call);
}

template <typename Context, typename Word>
uint32_t* mingraph_encode_analysed(const raw_bound_t* dbm, cindex_t dim, uint32_t bits[], size_t count,
                                   bool allow16, size_t reserved, Context* context,
                                   Word* (*allocate)(size_t, Context*))
{
    detail::TypedAllocator<Context, Word> typed{allocate, context};
    return mingraph_encode_analysed(dbm, dim, bits, count, allow16, reserved, static_cast<void*>(&typed),
                                    &detail::TypedAllocator<Context, Word>::call);
}

/// The dimension: header AND 0xFFFF.
inline cindex_t mingraph_dimension(mingraph_t encoded) { return encoded[0] & 0xFFFFu; }

/// The total number of words of the encoded zone (header and count word included).
size_t mingraph_size(mingraph_t encoded);

/// A number for the kind of encoding: 0 for header 1, else 1, 4, 7, 7, 2, 5, 3, 6 by type.
int32_t mingraph_kind(mingraph_t encoded);

/// Writes the closed matrix of the encoded zone into dbm (room for dim x dim
/// entries; one entry for headers 0 and 1) and returns the dimension.
cindex_t mingraph_decode(raw_bound_t* dbm, mingraph_t encoded);

/// dbm := the convex union of dbm and the encoded zone (same dimension).
/// buffer: room for dim x dim entries, used when the zone must be decoded.
void mingraph_convex_union(raw_bound_t* dbm, cindex_t dim, mingraph_t encoded, raw_bound_t buffer[]);

/// Relation code of dbm to the encoded zone (dbm_relation's codes); 0 when the
/// dimensions differ. With a buffer (room for dim x dim entries) the answer is
/// exact, and the encoded zone is decoded into it when the stored constraints
/// cannot decide (its first entry is then 1); without one the only question is
/// whether dbm is included: the answer is 2 or 0.
int mingraph_relation(const raw_bound_t* dbm, cindex_t dim, mingraph_t encoded, raw_bound_t buffer[]);

/// The minimal graph of a zone, asked for only when needed: (context) -> the
/// bits dbm_analyze_min_graph gives (with or without the implied lower bounds).
using mingraph_graph_t = const uint32_t* (*)(void* context);

/// As mingraph_relation with a buffer, for a dbm whose minimal graph `graph`
/// gives. Where the stored constraints leave open whether the stored zone
/// lies within dbm, each constraint of dbm's graph is first matched by a
/// stored constraint or a path of two; only when one is not, the encoded
/// zone is decoded (the buffer's first entry is 1 only then). Same answers.
int mingraph_relation_analysed(const raw_bound_t* dbm, cindex_t dim, mingraph_t encoded, raw_bound_t buffer[],
                               mingraph_graph_t graph, void* context);

/// As mingraph_relation, except that for minimal-constraint encodings it only
/// tests inclusion by the stored constraints: 2 (included, possibly equal) or 0.
int mingraph_relation_subset(const raw_bound_t* dbm, cindex_t dim, mingraph_t encoded, raw_bound_t buffer[]);

/// True iff dbm (closed) and the encoded zone are the same zone.
bool mingraph_equal(const raw_bound_t* dbm, cindex_t dim, mingraph_t encoded);

/// As mingraph_equal, with dbm's minimal graph (bits, *count) computed beforehand.
/// Clears the implied lower bounds in bits and stores the reduced count in
/// *count, so both can then go to mingraph_encode_analysed. A caller whose
/// bits are a cached graph passes a copy.
bool mingraph_equal_analysed(const raw_bound_t* dbm, cindex_t dim, uint32_t bits[], size_t* count,
                             mingraph_t encoded);

/// As mingraph_equal, by decoding minimal-constraint encodings into buffer
/// (room for dim x dim entries) and comparing every entry.
bool mingraph_equal_full(const raw_bound_t* dbm, cindex_t dim, mingraph_t encoded, raw_bound_t buffer[]);

/// True iff every stored value admits the point where all clocks are 0
/// (true for headers 0 and 1).
bool mingraph_has_zero(mingraph_t encoded);

/// Writes the minimal-graph bit matrix that dbm_analyze_min_graph gives on the
/// decoded zone and returns its count. dbm (room for dim x dim entries)
/// receives the decoded zone unless `decoded` says it already holds it.
size_t mingraph_get_min_graph(uint32_t bits[], mingraph_t encoded, bool decoded, raw_bound_t dbm[]);

/// For the first n set bits in order: out[k] := row | (column << 16).
void mingraph_bits_to_pairs(const uint32_t bits[], size_t n, uint32_t out[], cindex_t dim);

}  // namespace dbm
