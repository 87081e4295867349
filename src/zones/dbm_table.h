#pragma once
// The process-wide hash-consing table of DBM bodies: equal matrices interned
// through it share one body. A body is in bucket (folded hash & mask); its info
// word keeps hash bits 15-30, and the table never has fewer than 2^15 buckets,
// so doubling moves bodies by their info word without rehashing matrices.
// The table holds no reference: a body leaves it when its last holder releases
// it or when it is made writable.
//
// Not thread-safe.

#include <cstdint>

#include "zones/dbm_body.h"

namespace dbm {

class DBMTable {
public:
    /// The process-wide table (made on first use together with the allocator,
    /// whose dimension-1 body it then holds; never destroyed).
    static DBMTable& instance();

    /// Interns the non-empty body of one holder, who gives up its reference and
    /// takes the returned one: either the body itself, now hashed, or an equal
    /// hashed body (whose count was raised; the given body then loses a
    /// reference and goes back to the allocator at 0). A cached minimal graph
    /// moves to the kept body when that one has none. Allocates nothing, except
    /// when the bucket array doubles.
    idbm_t* intern(idbm_t* body);
    /// Takes a hashed body out of its chain and clears its hashed bit.
    void unlink(idbm_t* body) noexcept;

    uint64_t size() const { return count; }
    uint32_t getMask() const { return mask; }

    /// The folded 32-bit XXH3 hash of a matrix of dimension dim.
    static uint32_t hash(const raw_bound_t* matrix, cindex_t dim);

private:
    friend class ZoneLibrary;
    DBMTable();
    ~DBMTable() = delete;

    uint64_t count;
    uint32_t mask;
    uint32_t shift;
    bool mayGrow;
    idbm_t** buckets;
};

}  // namespace dbm
