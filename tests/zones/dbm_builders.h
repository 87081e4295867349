#pragma once
// Small builders shared by the dbm_t tests: raw bounds and zones made from
// constraint records.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "zones/dbm.h"

namespace dbm_builders {

using dbm::cindex_t;
using dbm::clock_constraint_t;
using dbm::dbm_t;
using dbm::raw_bound_t;

constexpr raw_bound_t le(int32_t c) { return dbm::dbm_bound_le(c); }
constexpr raw_bound_t ls(int32_t c) { return dbm::dbm_bound_ls(c); }

/// The unconstrained zone of dimension dim with the constraints applied; they
/// must leave it non-empty.
inline dbm_t zone(cindex_t dim, const std::vector<clock_constraint_t>& constraints)
{
    dbm_t d(dim);
    d.setInit();
    EXPECT_TRUE(d.constrainAll(constraints.data(), constraints.size()));
    return d;
}

}  // namespace dbm_builders
