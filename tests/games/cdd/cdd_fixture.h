#pragma once
// A fresh diagram library per test (no report handlers), and helpers to build
// zones and federations for the diagram tests.

#include <gtest/gtest.h>

#include <vector>

#include "games/cdd/cdd.h"
#include "zones/dbm.h"
#include "zones/dbm_raw.h"
#include "zones/federation.h"

namespace cdd_test {

using cdd::cdd_node;
using cdd::cdd_t;
using dbm::cindex_t;
using dbm::raw_bound_t;

inline raw_bound_t le(int c) { return dbm::dbm_bound_le(c); }
inline raw_bound_t ls(int c) { return dbm::dbm_bound_ls(c); }
constexpr raw_bound_t INF = dbm::dbm_LS_INFINITY;

/// Starts the library with the given figures and clock count; shuts it down afterwards.
class Library {
public:
    explicit Library(uint32_t clocks, uint32_t maxWidth = 64, uint32_t cacheSize = 1000, uint32_t stackSize = 100)
    {
        cdd::cdd_shutdown_if_running();
        cdd::cdd_init(maxWidth, cacheSize, stackSize);
        cdd::cdd_set_gc_handler(nullptr);
        cdd::cdd_set_resize_handler(nullptr);
        cdd::cdd_add_clocks(clocks);
    }
    ~Library() { cdd::cdd_shutdown_if_running(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
};

/// The closed zone of the constraints (i, j, bound) over dim clocks; empty zones give an empty vector.
inline std::vector<raw_bound_t> zone(cindex_t dim, const std::vector<dbm::clock_constraint_t>& constraints)
{
    std::vector<raw_bound_t> m(size_t{dim} * dim);
    dbm::dbm_init(m.data(), dim);
    if (!dbm::dbm_constrain_all(m.data(), dim, constraints.data(), constraints.size()))
        return {};
    return m;
}

inline dbm::fed_t federation(cindex_t dim, const std::vector<std::vector<raw_bound_t>>& zones)
{
    dbm::fed_t f(dim);
    for (const auto& z : zones) {
        dbm::dbm_t d(dim);
        d.copyFrom(z.data(), dim);
        f |= d;
    }
    return f;
}

/// Takes every zone out of d (reducing after each extraction) into a federation.
inline dbm::fed_t extractAll(cdd_t d, cindex_t dim)
{
    dbm::fed_t f(dim);
    std::vector<raw_bound_t> m(size_t{dim} * dim);
    d = d.reduce();
    while (!d.isFalse()) {
        d = cdd_t(cdd::cdd_extract_dbm(d.handle(), m.data(), dim)).reduce();
        dbm::dbm_t z(dim);
        z.copyFrom(m.data(), dim);
        f |= z;
    }
    return f;
}

/// The same set of valuations.
inline bool sameSet(const dbm::fed_t& a, const dbm::fed_t& b)
{
    dbm::fed_t ab = a;
    ab -= b;
    dbm::fed_t ba = b;
    ba -= a;
    return ab.isEmpty() && ba.isEmpty();
}

}  // namespace cdd_test
