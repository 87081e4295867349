#pragma once
// dbm::fed_partition_t: a table from integer keys to federations of one
// dimension that also keeps the union of everything added. A federation added
// under a key is first reduced by that union, so that (with the mode flag
// clear) every valuation belongs to the federation of the first key that
// brought it; with the flag set only key 0 is reduced.
//
// The handle is one word: the empty form (dim << 2) | (flag << 1) | 1, which
// costs nothing, or a pointer to a reference-counted table body (open
// addressing, linear probing, doubled at three-quarters load). Entries are
// never removed. Copies share the body; an addition through a shared handle
// copies the table first (the federations stay shared). Not thread-safe.

#include <cstddef>
#include <cstdint>

#include "zones/federation.h"

namespace dbm {

class fed_partition_t {
public:
    struct entry_t {
        uint64_t key;
        fed_t fed;
    };
    /// The table body; `slots` (mask + 1 entry pointers, null = free) follow it.
    struct body_t {
        int32_t refCount;
        fed_t unionFed;
        uint64_t count;
        uint32_t mask;
        bool flag;

        entry_t** slots() noexcept { return reinterpret_cast<entry_t**>(this + 1); }
        entry_t* const* slots() const noexcept { return reinterpret_cast<entry_t* const*>(this + 1); }
    };

    /// The empty form for federations of dimension dim (below 2^30).
    explicit fed_partition_t(cindex_t dim = 1, bool flag = false) noexcept
        : word((uintptr_t{dim} << 2) | (uintptr_t{flag} << 1) | 1u)
    {
    }
    fed_partition_t(const fed_partition_t& other) noexcept : word(other.word)
    {
        if (!isEmptyForm()) ++body()->refCount;
    }
    fed_partition_t& operator=(const fed_partition_t& other) noexcept;
    ~fed_partition_t() { release(); }

    /// Adds f under key (any 64-bit value; only its part not yet covered, unless the flag is set
    /// and key is not 0); f is left empty.
    void add(uint64_t key, fed_t& f);
    /// The federation of key (shared), or an empty federation of the table's dimension.
    fed_t lookup(uint64_t key) const;
    /// The union of everything added.
    fed_t getUnion() const;
    /// Interns every entry's federation.
    void intern();
    /// The number of DBMs over all entries.
    size_t size() const;
    /// The number of entries (keys).
    uint64_t entries() const { return isEmptyForm() ? 0 : body()->count; }
    cindex_t getDimension() const;
    bool getFlag() const { return isEmptyForm() ? ((word >> 1) & 1u) != 0 : body()->flag; }
    /// The body, null in the empty form.
    const body_t* getBody() const noexcept { return isEmptyForm() ? nullptr : body(); }

    // Body-level operations.

    /// A body: reference count 1, an empty union of dimension dim, no entry, 2 slots.
    static body_t* create(cindex_t dim, bool flag);
    /// The federation of key in the body, or an empty one.
    static fed_t lookup(const body_t* body, uint64_t key);
    /// A private copy (entries share their federations); the old body loses a reference.
    static body_t* copy(body_t* body);
    /// A body with twice the slots holding the same union and entries; the old body is freed.
    static body_t* rebuild(body_t* body);
    /// Releases every entry, the union and the body.
    static void destroy(body_t* body) noexcept;
    static size_t size(const body_t* body);

private:
    bool isEmptyForm() const noexcept { return (word & 1u) != 0; }
    body_t* body() const noexcept { return reinterpret_cast<body_t*>(word); }
    void release() noexcept;
    static body_t* allocateBody(uint32_t mask);
    static size_t findSlot(const body_t* body, uint64_t key) noexcept;

    uintptr_t word;
};

}  // namespace dbm
