#include "zones/bound.h"

#include <gtest/gtest.h>

#include "row_name.h"

using namespace dbm;

namespace {

using velmor::test::PrintTo;

/// A bound on x_i - x_j and the values of x_i - x_j, in halves, that its
/// border keeps (from `lowest` to `highest`, both included).
struct BorderRow {
    const char* name;
    raw_bound_t bound;
    raw_bound_t border;
    int32_t lowestHalf;
    int32_t highestHalf;
};

/// Whether the raw bound holds for a value given in halves.
bool holds(raw_bound_t b, int32_t half)
{
    const int32_t twice = 2 * dbm_bound_constant(b);
    return dbm_bound_is_weak(b) ? half <= twice : half < twice;
}

class BoundBorder : public testing::TestWithParam<BorderRow> {};

// The border keeps, of the points below the bound, exactly its last point
// (weak) or the open unit below it (strict): checked on every half value.
TEST_P(BoundBorder, KeepsTheLastStretchBelowTheBound)
{
    const BorderRow& row = GetParam();
    const raw_bound_t border = dbm_bound_border(row.bound);
    EXPECT_EQ(border, row.border);
    for (int32_t half = -12; half <= 12; ++half) {
        const bool kept = holds(row.bound, half) && holds(border, -half);
        EXPECT_EQ(kept, half >= row.lowestHalf && half <= row.highestHalf) << "x_i - x_j = " << half << "/2";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BoundBorder,
    testing::Values(BorderRow{"weak_3", dbm_bound_le(3), dbm_bound_le(-3), 6, 6},
                    BorderRow{"strict_3", dbm_bound_ls(3), dbm_bound_ls(-2), 5, 5},
                    BorderRow{"weak_0", dbm_bound_le(0), dbm_bound_le(0), 0, 0},
                    BorderRow{"strict_0", dbm_bound_ls(0), dbm_bound_ls(1), -1, -1},
                    BorderRow{"weak_minus_2", dbm_bound_le(-2), dbm_bound_le(2), -4, -4},
                    BorderRow{"strict_minus_2", dbm_bound_ls(-2), dbm_bound_ls(3), -5, -5}),
    velmor::test::RowName{});

}  // namespace
