#pragma once
// Raw bounds: one signed 32-bit word per difference constraint x_i - x_j < c
// or x_i - x_j <= c, encoded as (c << 1) | w with w = 1 for "<=" (weak) and
// 0 for "<" (strict). A smaller raw value is a tighter bound, so the minimum
// of two bounds on one entry is their intersection and the maximum their hull.

#include <cstdint>

namespace dbm {

using raw_bound_t = int32_t;
/// A clock index or a dimension (clock 0, the reference clock, included).
using cindex_t = uint32_t;

/// Plain infinity: the constant of the infinite bound.
constexpr int32_t dbm_INFINITY = 0x3FFFFFFF;
/// The mark of a clock with which no constant is ever compared (maximal-bound arrays).
constexpr int32_t dbm_NO_CONSTANT = -0x3FFFFFFF;
/// The infinite raw bound (< dbm_INFINITY); the only non-finite valid value.
constexpr raw_bound_t dbm_LS_INFINITY = 0x7FFFFFFE;
/// The largest finite raw bound: "finite" is also "at most this".
constexpr raw_bound_t dbm_LE_OVERFLOW = 0x7FFFFFFD;
/// <= 0: the diagonal value of every non-empty zone.
constexpr raw_bound_t dbm_LE_ZERO = 1;
/// < 0.
constexpr raw_bound_t dbm_LS_ZERO = 0;

/// Clocks never take negative values; fixed for the process.
constexpr bool dbm_clocks_nonnegative = true;

/// The raw bound of "< c" (strict) or "<= c".
constexpr raw_bound_t dbm_bound(int32_t c, bool strict)
{
    return static_cast<raw_bound_t>((static_cast<uint32_t>(c) << 1) | (strict ? 0u : 1u));
}
constexpr raw_bound_t dbm_bound_le(int32_t c) { return dbm_bound(c, false); }
constexpr raw_bound_t dbm_bound_ls(int32_t c) { return dbm_bound(c, true); }

/// The constant c of a raw bound; dbm_INFINITY for the infinite bound.
constexpr int32_t dbm_bound_constant(raw_bound_t b) { return b >> 1; }
constexpr bool dbm_bound_is_strict(raw_bound_t b) { return (b & 1) == 0; }
constexpr bool dbm_bound_is_weak(raw_bound_t b) { return (b & 1) != 0; }
constexpr bool dbm_bound_is_finite(raw_bound_t b) { return b != dbm_LS_INFINITY; }

/// The sum of two finite bounds (a path through a middle clock): constants add,
/// weak only when both are weak. Pre: neither is infinite; no overflow.
constexpr raw_bound_t dbm_bound_add(raw_bound_t a, raw_bound_t b)
{
    return static_cast<raw_bound_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b) -
                                    static_cast<uint32_t>((a | b) & 1));
}

/// The sum, infinite when either operand is.
constexpr raw_bound_t dbm_bound_add_inf(raw_bound_t a, raw_bound_t b)
{
    return (a == dbm_LS_INFINITY || b == dbm_LS_INFINITY) ? dbm_LS_INFINITY : dbm_bound_add(a, b);
}

/// The bound of the negated constraint in the other direction:
/// x_i - x_j <= c becomes x_j - x_i < -c, and < c becomes <= -c.
constexpr raw_bound_t dbm_bound_negate(raw_bound_t b) { return 1 - b; }

/// The bound on (j, i) that keeps, of the points that meet b on (i, j), only
/// those at its border: x_i - x_j <= c leaves x_i - x_j = c (x_j - x_i <= -c),
/// and x_i - x_j < c leaves the open unit below c (x_j - x_i < 1 - c), the last
/// stretch before the bound that no integer constant splits.
/// Pre: b is finite with a constant above 1 - dbm_INFINITY (the border's is finite).
constexpr raw_bound_t dbm_bound_border(raw_bound_t b) { return 2 - b; }

/// True iff a bound a on (i, j) and a bound b on (j, i) admit no common point.
constexpr bool dbm_bound_contradicts(raw_bound_t a, raw_bound_t b) { return b <= 1 - a; }

/// The weak form (<= c) of a finite bound.
constexpr raw_bound_t dbm_bound_weak(raw_bound_t b) { return b | 1; }
/// The strict form (< c) of a finite bound.
constexpr raw_bound_t dbm_bound_strict(raw_bound_t b) { return b & ~1; }

}  // namespace dbm
