// Writers and readers of encoded zones (layout in mingraph.h).

#include "zones/mingraph.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zones/exceptions.h"
#include "zones/mingraph_classes.h"
#include "zones/small_buffer.h"

namespace dbm {

namespace {

constexpr raw_bound_t INF = dbm_LS_INFINITY;
// These three bits combine into the type kept in header bits 16 to 18: 0 and 1 are full matrices,
// 4 and 5 constraints with a bit matrix, 6 and 7 constraints with index pairs, odd numbers holding
// 16-bit values. The writers never produce 2 or 3. The dimension takes the 16 bits below, so a
// larger one would spill into the type.
constexpr uint32_t TYPE_16BIT = 1;
constexpr uint32_t TYPE_PAIRS = 2;
constexpr uint32_t TYPE_MINIMAL = 4;
// Set when the constraint count has a word of its own after the header. Otherwise the count sits
// in the ten bits above this one, hence the limit of 1023.
constexpr uint32_t BIG_COUNT = 1u << 21;
constexpr uint32_t MAX_HEADER_COUNT = 1023;
// Stands for infinity among 16-bit values. It is one above the largest finite value that fits16
// admits, so the two cannot be confused.
constexpr int16_t INF16 = 32766;
/// The largest magnitude code v ^ (v >> 31) a 16-bit value may have.
constexpr uint32_t MAX16 = 32765;

using BitMatrix = base::SmallBuffer<uint32_t, 64>;

[[noreturn]] void invalid_encoding(const char* verb)
{
    throw InternalError("Invalid encoded DBM to %s", verb);
}

inline uint32_t type_of(uint32_t header) { return (header >> 16) & 7; }
// One of two neighbouring numbers is even, so this product is even and 16-bit entries fill whole
// words without padding.
inline size_t full_entries(cindex_t dim) { return static_cast<size_t>(dim) * (dim - 1); }
inline size_t bit_words(cindex_t dim) { return (static_cast<size_t>(dim) * dim + 31) / 32; }
inline bool test_bit(const uint32_t bits[], size_t index) { return (bits[index >> 5] >> (index & 31)) & 1u; }

// Gives v itself when v is not negative and -v - 1 otherwise, so 32765 and -32766 both yield
// 32765. One unsigned comparison can then check both ends of the range.
inline uint32_t magnitude(raw_bound_t v) { return static_cast<uint32_t>(v ^ (v >> 31)); }

// 16-bit values fill the words in memory order.
inline void put16(uint32_t* words, size_t k, int16_t v)
{
    // Copying bytes avoids reading the words through a pointer of another type. get16 uses the
    // same byte offset, so a value comes back unchanged whatever the byte order of the machine.
    std::memcpy(reinterpret_cast<char*>(words) + 2 * k, &v, sizeof v);
}
inline int16_t get16(const uint32_t* words, size_t k)
{
    int16_t v;
    std::memcpy(&v, reinterpret_cast<const char*>(words) + 2 * k, sizeof v);
    return v;
}
// The narrowing loses nothing only if the value has passed the 16-bit range test, so callers run
// that test first.
inline int16_t to16(raw_bound_t v) { return v == INF ? INF16 : static_cast<int16_t>(v); }
inline raw_bound_t from16(int16_t v) { return v == INF16 ? INF : v; }

/// Every finite entry of the first pairs of entries lies in -32766 .. 32765.
/// Cloned for AVX2: every new zone that is stored is tested.
__attribute__((target_clones("avx2", "default"))) bool fits16(const raw_bound_t* dbm, cindex_t dim)
{
    // Rounding down to an even count leaves out the last entry when dim is odd. That entry is on
    // the diagonal, which is not stored.
    const size_t n = (static_cast<size_t>(dim) * dim) & ~size_t{1};
    uint32_t any = 0;
    for (size_t l = 0; l < n; ++l) {
        // The OR is at least as large as each magnitude in it, so a result within MAX16 proves
        // that all of them fit. It can exceed the largest one: 16384 and 16383 give 32767, and the
        // zone is then merely stored with 32-bit values.
        if (dbm[l] != INF) any |= magnitude(dbm[l]);
    }
    return any <= MAX16;
}

/// Index width code of the pair layouts.
inline uint32_t width_code(cindex_t dim) { return dim <= 16 ? 0 : dim <= 256 ? 1 : 2; }
// A pair takes 8 << w bits, rounded up to whole words in total. Five pairs with w = 0 need 40 bits
// and so 2 words.
inline size_t pair_words(size_t n, uint32_t w) { return ((n << (w + 3)) + 31) / 32; }

// The first `reserved` words are left to the caller. The writers return the start of the whole
// buffer, so the encoding itself begins at buffer[reserved].
uint32_t* allocate_words(size_t reserved, size_t size, void* context, mingraph_allocator_t allocator)
{
    return allocator(reserved + size, context);
}

/// Dimensions 0, 1 and 2, which have layouts of their own.
uint32_t* encode_small(const raw_bound_t* dbm, cindex_t dim, size_t reserved, void* context,
                       mingraph_allocator_t allocator)
{
    // The header is the bare dimension here. Readers recognise this form by header <= 1, which no
    // larger dimension can produce.
    if (dim < 2) {
        uint32_t* buffer = allocate_words(reserved, 1, context, allocator);
        buffer[reserved] = dim;
        return buffer;
    }
    // In the 2 x 2 matrix these are the entries (0, 1) and (1, 0), the lower and the upper bound
    // of the single clock.
    const raw_bound_t a = dbm[1], b = dbm[2];
    if (a == dbm_LE_ZERO && b == INF) {
        uint32_t* buffer = allocate_words(reserved, 1, context, allocator);
        // Type 6 with a count of zero, the same single word that encode_minimal writes for a zone
        // without stored constraints.
        buffer[reserved] = 2 | (6u << 16);
        return buffer;
    }
    // An infinite upper bound is left out of the range test because to16 has a code for it.
    uint32_t m = magnitude(a);
    if (b != INF) m |= magnitude(b);
    if (m <= MAX16) {
        uint32_t* buffer = allocate_words(reserved, 2, context, allocator);
        uint32_t* out = buffer + reserved;
        // The two values follow in the order for_each_full expects, so the readers of full
        // matrices need no case for dimension 2.
        out[0] = 2 | (TYPE_16BIT << 16);
        put16(out + 1, 0, to16(a));
        put16(out + 1, 1, to16(b));
        return buffer;
    }
    uint32_t* buffer = allocate_words(reserved, 3, context, allocator);
    uint32_t* out = buffer + reserved;
    out[0] = 2;
    out[1] = static_cast<uint32_t>(a);
    out[2] = static_cast<uint32_t>(b);
    return buffer;
}

/// Types 0 and 1.
uint32_t* encode_full(const raw_bound_t* dbm, cindex_t dim, bool w16, size_t reserved, void* context,
                      mingraph_allocator_t allocator)
{
    const size_t entries = full_entries(dim);
    uint32_t* buffer = allocate_words(reserved, 1 + (w16 ? entries / 2 : entries), context, allocator);
    uint32_t* out = buffer + reserved;
    out[0] = dim | ((w16 ? TYPE_16BIT : 0u) << 16);
    uint32_t* data = out + 1;
    size_t k = 0;
    // Row by row without the diagonal. for_each_full counts k in the same order, so the two loops
    // must change together.
    for (cindex_t i = 0; i < dim; ++i) {
        const raw_bound_t* row = dbm + static_cast<size_t>(i) * dim;
        for (cindex_t j = 0; j < dim; ++j) {
            if (j == i) continue;
            if (w16)
                put16(data, k++, to16(row[j]));
            else
                data[k++] = static_cast<uint32_t>(row[j]);
        }
    }
    return buffer;
}

/// Steps common to both writers once the reduced graph (bits, n) is known, dim >= 3.
uint32_t* encode_minimal(const raw_bound_t* dbm, cindex_t dim, const uint32_t bits[], size_t n, bool allow16,
                         size_t reserved, void* context, mingraph_allocator_t allocator)
{
    if (n == 0) {
        uint32_t* buffer = allocate_words(reserved, 1, context, allocator);
        buffer[reserved] = dim | (6u << 16);
        return buffer;
    }
    // The whole matrix is tested, not just the n constraints, because the choice below may still
    // fall on the full layout, which stores every off-diagonal entry.
    const bool w16 = allow16 && fits16(dbm, dim);
    const size_t countWord = n > MAX_HEADER_COUNT ? 1 : 0;
    const size_t valueWords = w16 ? (n + 1) / 2 : n;
    const size_t entries = full_entries(dim);
    const size_t sizeFull = 1 + (w16 ? entries / 2 : entries);
    const size_t sizeBits = 1 + countWord + valueWords + bit_words(dim);
    const uint32_t w = width_code(dim);
    const size_t sizePairs = 1 + countWord + valueWords + pair_words(n, w);

    bool pairs;
    // The smallest layout wins; on a tie the full matrix goes before the others and the bit matrix
    // before the pairs. With dim 10 and 16-bit values the full form takes 46 words. For n = 12,
    // bits need 1 + 6 + 4 = 11 and pairs 1 + 6 + 3 = 10, so pairs are taken; for n = 20 it is 15
    // against 16, so bits are.
    if (sizeBits < sizeFull) {
        pairs = sizeBits > sizePairs;
    } else {
        if (sizeFull <= sizePairs) return encode_full(dbm, dim, w16, reserved, context, allocator);
        pairs = true;
    }

    const uint32_t type = TYPE_MINIMAL | (pairs ? TYPE_PAIRS : 0u) | (w16 ? TYPE_16BIT : 0u);
    uint32_t* buffer = allocate_words(reserved, pairs ? sizePairs : sizeBits, context, allocator);
    uint32_t* out = buffer + reserved;
    // The width code goes into bits 19 and 20, where forEach and mingraph_size look for it. The
    // bit layouts leave these bits zero.
    uint32_t header = dim | (type << 16) | (pairs ? w << 19 : 0u);
    if (countWord) {
        out[0] = header | BIG_COUNT;
        out[1] = static_cast<uint32_t>(n);
    } else {
        out[0] = header | static_cast<uint32_t>(n << 22);
    }
    uint32_t* values = out + 1 + countWord;
    // An odd count leaves half a word unused. Without this line it would keep whatever the
    // allocated memory held before.
    if (w16 && (n & 1)) values[valueWords - 1] = 0;  // the padding 16-bit 0
    uint32_t* tail = values + valueWords;
    if (pairs) {
        // The pairs are ORed into these words below, so they have to start from zero.
        for (size_t l = 0; l < pair_words(n, w); ++l) tail[l] = 0;
    } else {
        std::memcpy(tail, bits, bit_words(dim) * sizeof(uint32_t));
    }
    // An index takes 4, 8 or 16 bits and a pair 8, 16 or 32. These divide 32, so a pair never
    // straddles two words and one shift is enough to write or read it.
    const uint32_t indexBits = 4u << w;
    const uint32_t pairBits = 2 * indexBits;
    size_t k = 0;
    const size_t words = bit_words(dim);
    size_t rowStart = 0;  // of the row of the last index (indices only grow)
    uint32_t row = 0;
    // Set bits are taken from the lowest up, and word &= word - 1 clears the one just handled. The
    // k-th value therefore belongs to the k-th set bit, which is how forEach matches them again.
    for (size_t wd = 0; wd < words; ++wd) {
        for (uint32_t word = bits[wd]; word != 0; word &= word - 1) {
            const size_t index = 32 * wd + static_cast<size_t>(__builtin_ctz(word));
            const raw_bound_t v = dbm[index];
            // No code for infinity is needed here, since the constraints of a reduced graph are
            // finite. StoredConstraints::value accordingly widens without from16.
            if (w16)
                put16(values, k, static_cast<int16_t>(v));
            else
                values[k] = static_cast<uint32_t>(v);
            if (pairs) {
                // A loop rather than a single step, because rows without constraints have to be
                // passed over. With dim 10, index 37 gives rowStart 30, row 3 and column 7; with
                // 4-bit indices the pair is 3 | 7 << 4 = 115.
                while (index >= rowStart + dim) {
                    rowStart += dim;
                    ++row;
                }
                const auto column = static_cast<uint32_t>(index - rowStart);
                const uint64_t pair = row | (static_cast<uint64_t>(column) << indexBits);
                const size_t bit = k * pairBits;
                tail[bit / 32] |= static_cast<uint32_t>(pair << (bit % 32));
            }
            ++k;
        }
    }
    return buffer;
}

/// The stored constraints of types 4 to 7, visited in order.
class StoredConstraints {
public:
    // Accepts only types 4 to 7, so callers sort out headers 0 and 1 and the full layouts
    // beforehand. The object keeps pointers into the encoding and must not outlive it.
    explicit StoredConstraints(mingraph_t encoded)
        : header(encoded[0]), dim(encoded[0] & 0xFFFFu),
          count((encoded[0] & BIG_COUNT) ? encoded[1] : encoded[0] >> 22),
          values(encoded + 1 + ((encoded[0] & BIG_COUNT) ? 1 : 0)),
          w16((type_of(header) & TYPE_16BIT) != 0),
          pairs((type_of(header) & TYPE_PAIRS) != 0),
          tail(values + (w16 ? (count + 1) / 2 : count))
    {
    }

    /// f(i, j, value) for each constraint in order; stops when f returns false.
    /// Returns false iff stopped.
    template <typename F>
    bool forEach(F f) const
    {
        if (pairs) {
            const uint32_t w = (header >> 19) & 3;
            const uint32_t indexBits = 4u << w;
            const uint64_t mask = (uint64_t{1} << indexBits) - 1;
            const uint32_t pairBits = 2 * indexBits;
            for (size_t k = 0; k < count; ++k) {
                const size_t bit = k * pairBits;
                // The shift brings pair k to the low end and the mask removes its neighbours. With
                // 4-bit indices, pair 5 starts at bit 40, which is bit 8 of tail[1].
                const uint64_t pair = (tail[bit / 32] >> (bit % 32)) & ((mask << indexBits) | mask);
                if (!f(static_cast<cindex_t>(pair & mask), static_cast<cindex_t>(pair >> indexBits), value(k)))
                    return false;
            }
            return true;
        }
        size_t k = 0;
        const size_t words = bit_words(dim);
        // Indices only grow: their row is followed, not divided out.
        size_t rowStart = 0;
        cindex_t row = 0;
        for (size_t wd = 0; wd < words; ++wd) {
            for (uint32_t word = tail[wd]; word != 0; word &= word - 1) {
                const size_t index = 32 * wd + static_cast<size_t>(__builtin_ctz(word));
                while (index >= rowStart + dim) {
                    rowStart += dim;
                    ++row;
                }
                // k advances with each set bit, so values are matched by position alone and no
                // index is stored with them.
                if (!f(row, static_cast<cindex_t>(index - rowStart), value(k++))) return false;
            }
        }
        return true;
    }

    raw_bound_t value(size_t k) const
    {
        return w16 ? raw_bound_t{get16(values, k)} : static_cast<raw_bound_t>(values[k]);
    }

    /// The stored bit matrix (types 4 and 5).
    const uint32_t* bitMatrix() const { return tail; }

    // Members are initialised in the order of declaration, and tail is computed from values, w16
    // and count, the flags from header. Moving a field ahead of one it depends on would make it
    // read an uninitialised member.
    uint32_t header;
    cindex_t dim;
    size_t count;
    const uint32_t* values;
    bool w16;
    bool pairs;
    const uint32_t* tail;
};

/// The k-th stored entry of types 0 and 1.
inline raw_bound_t full_value(mingraph_t encoded, size_t k)
{
    // k counts the off-diagonal entries only, so it is not an index into the matrix. Full layouts
    // do hold infinite entries, hence from16 here.
    return (encoded[0] & (TYPE_16BIT << 16)) ? from16(get16(encoded + 1, k))
                                             : static_cast<raw_bound_t>(encoded[1 + k]);
}

/// f(index in dbm, stored value) over the off-diagonal entries of types 0 and 1;
/// stops when f returns false. Returns false iff stopped.
template <typename F>
bool for_each_full(mingraph_t encoded, cindex_t dim, F f)
{
    size_t k = 0;
    for (cindex_t i = 0; i < dim; ++i) {
        for (cindex_t j = 0; j < dim; ++j) {
            if (j == i) continue;
            if (!f(static_cast<size_t>(i) * dim + j, full_value(encoded, k++))) return false;
        }
    }
    return true;
}

/// Decodes types 4 to 7 into dbm.
void decode_minimal(raw_bound_t* dbm, const StoredConstraints& stored)
{
    const cindex_t dim = stored.dim;
    // Bounds that were not stored come from dbm_init: clocks are not negative and otherwise
    // unbounded. The stored constraints then overwrite their entries, and closing derives the
    // remaining ones.
    dbm_init(dbm, dim);
    if (stored.count == 0) return;
    base::SmallBuffer<uint32_t, 8> touched(dbm_bits_words(dim), 0u);
    stored.forEach([&](cindex_t i, cindex_t j, raw_bound_t v) {
        dbm[static_cast<size_t>(i) * dim + j] = v;
        // A constraint in row 0 marks nothing. A clock with no stored constraint in its own row
        // keeps an infinite row, so no path can lead on through it, and the closure has no need to
        // try it as an intermediate point.
        if (i != 0) {
            dbm_bit_set(touched.data(), i);
            dbm_bit_set(touched.data(), j);
        }
        return true;
    });
    dbm_close_graph(dbm, dim, touched.data());
}

// Both sides must have been reduced alike, with the non-negativity bits dropped, because
// constraint sets are compared here and not zones. The count goes first as the cheapest way to
// tell them apart.
bool equal_minimal(const raw_bound_t* dbm, cindex_t dim, const uint32_t bits[], size_t count,
                   const StoredConstraints& stored)
{
    if (count != stored.count) return false;
    if (!stored.pairs) {
        if (std::memcmp(bits, stored.bitMatrix(), bit_words(dim) * sizeof(uint32_t)) != 0) return false;
        return stored.forEach([&](cindex_t i, cindex_t j, raw_bound_t v) {
            return v == dbm[static_cast<size_t>(i) * dim + j];
        });
    }
    // With nothing stored, the walk below would succeed without looking at dbm at all, so
    // dbm_is_init has to decide.
    if (stored.count == 0) return dbm_is_init(dbm, dim);
    // The stored pairs are distinct and the counts are equal, so finding each stored pair in
    // `bits` already proves that the two sets are the same.
    return stored.forEach([&](cindex_t i, cindex_t j, raw_bound_t v) {
        const size_t index = static_cast<size_t>(i) * dim + j;
        return test_bit(bits, index) && v == dbm[index];
    });
}

/// Equality for the headers 0 and 1, a differing dimension and the full types;
/// -1 when the minimal-constraint comparison must decide.
int equal_common(const raw_bound_t* dbm, cindex_t dim, mingraph_t encoded)
{
    const uint32_t header = encoded[0];
    // Dimension 1 has just its diagonal entry, which must be dbm_LE_ZERO to match; dimension 0 has
    // no entry to read.
    if (header <= 1) return dim == header && (dim == 0 || dbm[0] == dbm_LE_ZERO);
    if (dim != mingraph_dimension(encoded)) return 0;
    const uint32_t type = type_of(header);
    if (type < TYPE_MINIMAL) {
        if (type & TYPE_PAIRS) invalid_encoding("compare with");
        return for_each_full(encoded, dim, [dbm](size_t index, raw_bound_t v) { return dbm[index] == v; });
    }
    return -1;
}

/// The relation for headers 0 and 1, a differing dimension and the full types;
/// -1 when the stored minimal constraints must decide.
int relation_common(const raw_bound_t* dbm, cindex_t dim, mingraph_t encoded, const raw_bound_t* buffer)
{
    const uint32_t header = encoded[0];
    if (header <= 1) {
        if (dim != header || (dim == 1 && dbm[0] != dbm_LE_ZERO)) return dbm_DIFFERENT;
        // A null buffer means that the caller asks for inclusion alone. The answer is then
        // dbm_SUBSET or dbm_DIFFERENT, even for equal zones.
        return buffer ? dbm_EQUAL : dbm_SUBSET;
    }
    if (dim != mingraph_dimension(encoded)) return dbm_DIFFERENT;
    const uint32_t type = type_of(header);
    if (type >= TYPE_MINIMAL) return -1;
    if (type & TYPE_PAIRS) invalid_encoding("compute relation with");
    if (!buffer) {
        const bool inside =
            for_each_full(encoded, dim, [dbm](size_t index, raw_bound_t v) { return dbm[index] <= v; });
        return inside ? dbm_SUBSET : dbm_DIFFERENT;
    }
    // As dbm_relation: the first difference gives the direction, the rest must agree.
    int direction = 0;  // 0 none yet, 1 dbm larger, 2 dbm smaller
    // Entries are compared until two differences point opposite ways. With 5 against 3 dbm is
    // larger there; a later 2 against 4 contradicts this, stops the walk and makes the zones
    // different.
    const bool agree = for_each_full(encoded, dim, [&](size_t index, raw_bound_t v) {
        const raw_bound_t d = dbm[index];
        if (d == v) return true;
        const int here = d > v ? 1 : 2;
        if (direction == 0) direction = here;
        return direction == here;
    });
    if (!agree) return dbm_DIFFERENT;
    return direction == 0 ? dbm_EQUAL : direction == 1 ? dbm_SUPERSET : dbm_SUBSET;
}

/// Every constraint (i, j) of the minimal graph `graph` of the closed dbm
/// holds on the stored zone: a stored constraint, or a path of two, bounds
/// its x_i - x_j by dbm's. Each is a bound on the stored zone's closed entry,
/// so true proves that the stored zone lies within dbm; false proves nothing.
/// scratch (dim x dim) receives the stored constraints, unclosed.
bool within_by_paths(const raw_bound_t* dbm, cindex_t dim, const uint32_t graph[], const StoredConstraints& stored,
                     raw_bound_t* scratch)
{
    dbm_init(scratch, dim);
    stored.forEach([&](cindex_t i, cindex_t j, raw_bound_t v) {
        scratch[static_cast<size_t>(i) * dim + j] = v;
        return true;
    });
    const size_t words = bit_words(dim);
    size_t rowStart = 0;  // of the row of the last index, which only grows
    for (size_t wd = 0; wd < words; ++wd) {
        for (uint32_t word = graph[wd]; word != 0; word &= word - 1) {
            const size_t index = 32 * wd + static_cast<size_t>(__builtin_ctz(word));
            const raw_bound_t want = dbm[index];
            // The stored zone has this bound directly, so no path is needed.
            if (scratch[index] <= want) continue;
            while (index >= rowStart + dim) rowStart += dim;
            const raw_bound_t* from = scratch + rowStart;
            // `from` runs along row i and `to` down column j, so step k joins (i, k) with (k, j).
            // Bounds of 3 on x1 - x0 and -1 on x0 - x2 add up to 2 on x1 - x2, which shows any
            // wanted bound of 2 or looser.
            const raw_bound_t* to = scratch + (index - rowStart);
            bool shown = false;
            for (cindex_t k = 0; k < dim; ++k, to += dim) {
                const raw_bound_t a = from[k];
                const raw_bound_t b = *to;
                // Infinite bounds are excluded before adding, because a sum with one of them would
                // not stand for a real bound.
                shown |= a != INF && b != INF && dbm_bound_add(a, b) <= want;
            }
            if (!shown) return false;
        }
    }
    return true;
}

/// mingraph_relation; with `graph` (dbm's minimal graph, asked for only when
/// needed) a stored zone that may lie within dbm is first tried by paths.
int relation_of(const raw_bound_t* dbm, cindex_t dim, mingraph_t encoded, raw_bound_t buffer[],
                mingraph_graph_t graph, void* context)
{
    const int common = relation_common(dbm, dim, encoded, buffer);
    if (common >= 0) return common;
    const StoredConstraints stored(encoded);
    if (stored.count == 0) {
        if (!buffer) return dbm_SUBSET;
        return dbm_is_init(dbm, dim) ? dbm_EQUAL : dbm_SUBSET;
    }
    bool outside = false;  // some stored bound is tighter: dbm is not included
    bool tighter = false;  // some stored bound is looser: the stored zone is not included
    // The walk ends as soon as inclusion is ruled out both ways, or, without a buffer, once dbm is
    // known not to lie within the stored zone. Comparing with single stored bounds is enough for
    // that, as each is an entry of the stored zone's closed matrix.
    const bool decided = !stored.forEach([&](cindex_t i, cindex_t j, raw_bound_t v) {
        const raw_bound_t d = dbm[static_cast<size_t>(i) * dim + j];
        if (v < d) {
            outside = true;
            return buffer != nullptr && !tighter;
        }
        if (v > d) {
            tighter = true;
            return !outside;
        }
        return true;
    });
    if (decided) return dbm_DIFFERENT;
    // dbm meets every stored constraint, so it lies within the stored zone. If it is also tighter
    // somewhere the inclusion is strict; without a buffer the difference does not matter. Past
    // this point the buffer is never null.
    if (!outside && (!buffer || tighter)) return dbm_SUBSET;
    // Either equal or a superset of the stored zone (or neither): only the full matrix can tell,
    // unless dbm's constraints show that the stored zone lies within dbm.
    if (graph != nullptr && !tighter && within_by_paths(dbm, dim, graph(context), stored, buffer)) {
        // A decoded zone has dbm_LE_ZERO at this place, so a zero lets the caller see that the
        // buffer holds only the unclosed constraints.
        buffer[0] = 0;  // not the decoded zone
        return outside ? dbm_SUPERSET : dbm_EQUAL;
    }
    mingraph_decode(buffer, encoded);
    return dbm_relation(dbm, buffer, dim);
}

}  // namespace

// ------------------------------------------------------------------ writers

uint32_t* mingraph_encode(const raw_bound_t* dbm, cindex_t dim, bool reduce, bool allow16, size_t reserved,
                          void* context, mingraph_allocator_t allocate)
{
    if (dim <= 2) return encode_small(dbm, dim, reserved, context, allocate);
    if (!reduce) return encode_full(dbm, dim, allow16 && fits16(dbm, dim), reserved, context, allocate);
    BitMatrix bits(dbm_min_graph_words(dim));
    size_t n = dbm_analyze_min_graph(dbm, dim, bits.data());
    n = mingraph_drop_nonneg_bits(dbm, dim, bits.data(), n);
    return encode_minimal(dbm, dim, bits.data(), n, allow16, reserved, context, allocate);
}

uint32_t* mingraph_encode_analysed(const raw_bound_t* dbm, cindex_t dim, uint32_t bits[], size_t count,
                                   bool allow16, size_t reserved, void* context, mingraph_allocator_t allocate)
{
    // The caller's bit matrix is changed in place and afterwards describes the smaller set of
    // constraints.
    if (dim > 1) count = mingraph_drop_nonneg_bits(dbm, dim, bits, count);
    if (count == 0) {
        uint32_t* buffer = allocate(reserved + 1, context);
        buffer[reserved] = dim | (6u << 16);
        return buffer;
    }
    if (dim <= 2) return encode_small(dbm, dim, reserved, context, allocate);
    return encode_minimal(dbm, dim, bits, count, allow16, reserved, context, allocate);
}

// ------------------------------------------------------------------ readers

size_t mingraph_size(mingraph_t encoded)
{
    const uint32_t header = encoded[0];
    if (header <= 1) return 1;
    const size_t dim = header & 0xFFFFu;
    const uint32_t type = type_of(header);
    // Zero or one, used both as rounding term and as shift. Seven 16-bit values take (7 + 1) >> 1
    // = 4 words and seven 32-bit values take 7. The results must match the sizes the writers
    // allocate, without their reserved words.
    const size_t b16 = type & TYPE_16BIT;
    if ((type & TYPE_MINIMAL) == 0) return ((b16 + dim * (dim - 1)) >> b16) + 1;
    const bool big = (header & BIG_COUNT) != 0;
    const size_t n = big ? encoded[1] : header >> 22;
    const size_t v = ((n + b16) >> b16) + (big ? 1 : 0) + 1;
    if (type & TYPE_PAIRS) return v + pair_words(n, (header >> 19) & 3);
    return v + (dim * dim + 31) / 32;
}

int32_t mingraph_kind(mingraph_t encoded)
{
    // Indexed by the type bits; 2 and 3 share one result. Header 1 is answered before the lookup,
    // as its type bits are zero just like those of a 32-bit full matrix.
    static constexpr int32_t kinds[8] = {1, 4, 7, 7, 2, 5, 3, 6};
    if (encoded[0] == 1) return 0;
    return kinds[type_of(encoded[0])];
}

cindex_t mingraph_decode(raw_bound_t* dbm, mingraph_t encoded)
{
    const uint32_t header = encoded[0];
    if (header <= 1) {
        // Written for dimension 0 as well, so dbm needs room for at least one entry.
        dbm[0] = dbm_LE_ZERO;
        return header;
    }
    const cindex_t dim = mingraph_dimension(encoded);
    const uint32_t type = type_of(header);
    if (type >= TYPE_MINIMAL) {
        decode_minimal(dbm, StoredConstraints(encoded));
        return dim;
    }
    if (type & TYPE_PAIRS) invalid_encoding("read");
    for (cindex_t i = 0; i < dim; ++i) dbm[static_cast<size_t>(i) * dim + i] = dbm_LE_ZERO;
    for_each_full(encoded, dim, [dbm](size_t index, raw_bound_t v) {
        dbm[index] = v;
        return true;
    });
    return dim;
}

// The given dim is not compared with the stored one, so the caller must make sure that they agree.
// The buffer is used only for encodings that have to be decoded first.
void mingraph_convex_union(raw_bound_t* dbm, cindex_t dim, mingraph_t encoded, raw_bound_t buffer[])
{
    if (dim <= 1) return;
    const uint32_t type = type_of(encoded[0]);
    if (type < TYPE_MINIMAL && (type & TYPE_PAIRS) == 0) {
        for_each_full(encoded, dim, [dbm](size_t index, raw_bound_t v) {
            // The convex union of two closed zones takes the looser bound of each entry, which can
            // be done straight from the stored values.
            if (v > dbm[index]) dbm[index] = v;
            return true;
        });
        return;
    }
    // A zone without stored constraints contains every other one, so the union is that zone and
    // decoding is spared.
    if (type >= TYPE_MINIMAL && StoredConstraints(encoded).count == 0) {
        dbm_init(dbm, dim);
        return;
    }
    mingraph_decode(buffer, encoded);
    dbm_convex_union(dbm, buffer, dim);
}

int mingraph_relation(const raw_bound_t* dbm, cindex_t dim, mingraph_t encoded, raw_bound_t buffer[])
{
    return relation_of(dbm, dim, encoded, buffer, nullptr, nullptr);
}

// `graph` is called with `context` at most once, and only when the stored bounds leave open
// whether the stored zone lies within dbm. It must then supply the bits of dbm's minimal graph.
int mingraph_relation_analysed(const raw_bound_t* dbm, cindex_t dim, mingraph_t encoded, raw_bound_t buffer[],
                               mingraph_graph_t graph, void* context)
{
    return relation_of(dbm, dim, encoded, buffer, graph, context);
}

int mingraph_relation_subset(const raw_bound_t* dbm, cindex_t dim, mingraph_t encoded, raw_bound_t buffer[])
{
    const int common = relation_common(dbm, dim, encoded, buffer);
    if (common >= 0) return common;
    // Inclusion needs no decoding: if dbm keeps each stored constraint, it also keeps whatever
    // follows from them. For these types the answer is never dbm_EQUAL, and the buffer is not
    // written.
    const bool inside = StoredConstraints(encoded).forEach(
        [&](cindex_t i, cindex_t j, raw_bound_t v) { return v >= dbm[static_cast<size_t>(i) * dim + j]; });
    return inside ? dbm_SUBSET : dbm_DIFFERENT;
}

bool mingraph_equal(const raw_bound_t* dbm, cindex_t dim, mingraph_t encoded)
{
    // This settles the dimension and the full layouts first, so the costly analysis of dbm runs
    // only when constraints have to be compared.
    const int common = equal_common(dbm, dim, encoded);
    if (common >= 0) return common != 0;
    BitMatrix bits(dbm_min_graph_words(dim));
    size_t n = dbm_analyze_min_graph(dbm, dim, bits.data());
    n = mingraph_drop_nonneg_bits(dbm, dim, bits.data(), n);
    return equal_minimal(dbm, dim, bits.data(), n, StoredConstraints(encoded));
}

bool mingraph_equal_analysed(const raw_bound_t* dbm, cindex_t dim, uint32_t bits[], size_t* count,
                             mingraph_t encoded)
{
    // Both `bits` and *count are updated before any comparison, so the caller finds the reduced
    // graph in them even when the answer is false.
    if (dim > 1) *count = mingraph_drop_nonneg_bits(dbm, dim, bits, *count);
    const int common = equal_common(dbm, dim, encoded);
    if (common >= 0) return common != 0;
    return equal_minimal(dbm, dim, bits, *count, StoredConstraints(encoded));
}

bool mingraph_equal_full(const raw_bound_t* dbm, cindex_t dim, mingraph_t encoded, raw_bound_t buffer[])
{
    const uint32_t header = encoded[0];
    if (header <= 1) return dim == header && (dim == 0 || dbm[0] == dbm_LE_ZERO);
    if (dim != mingraph_dimension(encoded)) return false;
    if (type_of(header) < TYPE_MINIMAL) {
        return for_each_full(encoded, dim, [dbm](size_t index, raw_bound_t v) { return dbm[index] == v; });
    }
    mingraph_decode(buffer, encoded);
    // Decoding yields the closed matrix, and a non-empty zone has just one, so comparing bytes
    // decides equality.
    return std::memcmp(dbm, buffer, static_cast<size_t>(dim) * dim * sizeof(raw_bound_t)) == 0;
}

bool mingraph_has_zero(mingraph_t encoded)
{
    const uint32_t header = encoded[0];
    if (header <= 1) return true;
    const cindex_t dim = mingraph_dimension(encoded);
    const uint32_t type = type_of(header);
    if (type >= TYPE_MINIMAL) {
        // The origin makes every difference zero, which a raw bound admits only when it is above
        // 0: "< 0" is encoded as 0 and "<= 0" as 1.
        return StoredConstraints(encoded).forEach([](cindex_t, cindex_t, raw_bound_t v) { return v > 0; });
    }
    if (type & TYPE_PAIRS) invalid_encoding("test");
    // Storage starts with row 0, the lower bounds, so a few entries suffice. In a closed zone d(0,
    // j) <= d(0, i) + d(i, j), hence with row 0 at "<= 0" no other entry can exclude the origin.
    for (size_t k = 0; k < dim; ++k) {
        if (full_value(encoded, k) <= 0) return false;
    }
    return true;
}

// `decoded` tells that dbm already holds this zone in closed form. Otherwise dbm is filled on the
// way, except for headers 0 and 1, where it is left alone.
size_t mingraph_get_min_graph(uint32_t bits[], mingraph_t encoded, bool decoded, raw_bound_t dbm[])
{
    const uint32_t header = encoded[0];
    if (header <= 1) {
        bits[0] = 0;
        return 0;
    }
    const cindex_t dim = mingraph_dimension(encoded);
    const uint32_t type = type_of(header);
    if (type < TYPE_MINIMAL) {
        if (type & TYPE_PAIRS) invalid_encoding("read");
        if (!decoded) mingraph_decode(dbm, encoded);
        return dbm_analyze_min_graph(dbm, dim, bits);
    }
    const StoredConstraints stored(encoded);
    const size_t words = bit_words(dim);
    if (!stored.pairs) {
        std::memcpy(bits, stored.bitMatrix(), words * sizeof(uint32_t));
        // Restoring the dropped bits takes the matrix as input, so decoding has to come first.
        if (!decoded) mingraph_decode(dbm, encoded);
        return mingraph_restore_nonneg_bits(dbm, dim, bits, stored.count);
    }
    for (size_t w = 0; w < words; ++w) bits[w] = 0;
    if (!decoded) dbm_init(dbm, dim);
    if (stored.count == 0) {
        // An unconstrained zone consists of the entries (0, i) alone, whose indices are simply i.
        // For dim 4 this sets bits 1, 2 and 3 and returns 3.
        for (cindex_t i = 1; i < dim; ++i) bits[i >> 5] |= 1u << (i & 31);
        return dim - 1;
    }
    stored.forEach([&](cindex_t i, cindex_t j, raw_bound_t v) {
        const size_t index = static_cast<size_t>(i) * dim + j;
        if (!decoded) dbm[index] = v;
        bits[index >> 5] |= 1u << (index & 31);
        return true;
    });
    // The walk above wrote only the stored entries, so the matrix must be closed before it is
    // passed on.
    if (!decoded) dbm_close(dbm, dim);
    return mingraph_restore_nonneg_bits(dbm, dim, bits, stored.count);
}

// n must not exceed the number of set bits, since the outer loop ends only when n pairs are
// written. The row goes into the low 16 bits and the column into the high ones: with dim 10, index
// 37 becomes 3 | 7 << 16.
void mingraph_bits_to_pairs(const uint32_t bits[], size_t n, uint32_t out[], cindex_t dim)
{
    size_t k = 0;
    for (size_t wd = 0; k < n; ++wd) {
        for (uint32_t word = bits[wd]; word != 0 && k < n; word &= word - 1) {
            const size_t index = 32 * wd + static_cast<size_t>(__builtin_ctz(word));
            out[k++] = static_cast<uint32_t>(index / dim) | (static_cast<uint32_t>(index % dim) << 16);
        }
    }
}

}  // namespace dbm
