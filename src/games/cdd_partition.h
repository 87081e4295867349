#pragma once
// zuba::cdd_partition_t: a table from move keys to clock difference diagrams
// that also keeps the union of every diagram added. A diagram added under a
// key keeps only its part not yet covered by the union (all of it when the
// flag is set and the key is not 0), so without the flag every valuation
// belongs to the first key that brought it.
//
// The handle is one word: the empty form (flag << 1) | 1, or a pointer to a
// reference-counted body (open addressing, linear probing from key AND mask,
// 2 slots to start, doubled once 4 * count exceeds 3 * mask + 3). Copies
// share the body; an addition through a shared handle copies it first (the
// diagrams stay shared). Not thread-safe.
//
// Additions are kept in order and carried out by settle or at the next read
// (getAll, getBody, lookup), each as it would have been at once. Reduced
// diagrams are not canonical, so the order shows in the nodes: the same
// operations in the same order give the same ones. Zones added by addZones
// are the exception: a table that holds nothing yet and has only such
// additions pending divides them among the keys with federations, in the
// same order and by the same rule, and makes each key's diagram and the
// union's once at the end. Those diagrams hold the same valuations as the
// ones made addition by addition, in another form. A solver that never reads
// a table (no strategy asked for) makes no union or reduction for it; one
// whose strategy is kept settles it at the end of the solve, where the client
// can stop that work. Errors of the diagram library surface there (the failed
// addition is dropped, later ones stay pending; zones carried out in one go
// are dropped together).
//
// The diagram library must be running with the clocks of the diagrams added.

#include <cstdint>
#include <vector>

#include "games/cdd/cdd.h"
#include "games/settle_check.h"
#include "zones/federation.h"

namespace zuba {

/// Starts the diagram library for strategies (64, 10000, 10000 and no report
/// handlers) unless it runs, and raises its boolean levels, clocks and
/// labelled terminals to at least the given counts.
void startDiagrams(uint32_t boolLevels, uint32_t clocks, uint32_t intLevels);

/// The federation of d's zones, of dimension dim (the library's clock count
/// when 0; d must use no clock at or above dim); d is consumed and left false.
dbm::fed_t cddToFederation(cdd::cdd_t& d, dbm::cindex_t dim = 0);

/// The federation of d's zones, one per path of d to true: zones that do not
/// meet, of dimension dim (as cddToFederation, valuations with a negative
/// clock left out), each built as its path is walked, with no operation on
/// diagrams; d is kept. Pre: d has no boolean levels.
dbm::fed_t cddPathZones(const cdd::cdd_t& d, dbm::cindex_t dim);

class cdd_partition_t {
public:
    struct record_t {
        uint64_t key;
        cdd::cdd_t diagram;
    };
    /// An addition not carried out yet: a reduced diagram, or (when `zones`
    /// is not empty) the zones given to addZones.
    struct pending_t {
        uint64_t key;
        cdd::cdd_t diagram;
        dbm::fed_t zones;
    };
    /// Diagrams lately found inside `all` (held, so that their nodes stay
    /// theirs), the oldest replaced first. `all` only grows, so they stay
    /// inside: the same region added again, as back-propagation does, is
    /// known covered at once. Empty until the first is found.
    static constexpr size_t COVERED = 128;
    /// The table below is that of the additions made so far once `pending`
    /// (the additions not carried out yet, oldest first) is empty.
    struct body_t {
        int32_t refCount = 1;
        std::vector<pending_t> pending;
        cdd::cdd_t all;
        uint64_t count = 0;
        uint32_t mask = 1;
        bool flag = false;
        std::vector<record_t*> slots;  // mask + 1, null = free
        std::vector<cdd::cdd_t> covered;  // at most COVERED
        uint32_t nextCovered = 0;
    };

    explicit cdd_partition_t(bool flag = false) noexcept : word((uintptr_t{flag} << 1) | 1u) {}
    cdd_partition_t(const cdd_partition_t& other) noexcept : word(other.word)
    {
        if (!isEmptyForm()) ++body()->refCount;
    }
    cdd_partition_t& operator=(const cdd_partition_t& other) noexcept;
    ~cdd_partition_t() { release(); }

    /// Adds d (reduced first) under key; d is left false.
    void addDiagram(uint64_t key, cdd::cdd_t& d);
    /// Adds the union of f's zones under key; f is left empty.
    void addFederation(uint64_t key, dbm::fed_t& f);
    /// As addFederation, with f kept as zones until the table is carried out
    /// (see above: a batch of them is carried out in bulk). Zones of one
    /// dimension throughout.
    void addZones(uint64_t key, dbm::fed_t& f);
    /// The diagram of key (shared), or false.
    cdd::cdd_t lookup(uint64_t key) const;
    /// The union of everything added (false when empty).
    cdd::cdd_t getAll() const { return isEmptyForm() ? cdd::cdd_t() : settled()->all; }
    bool getFlag() const { return isEmptyForm() ? ((word >> 1) & 1u) != 0 : body()->flag; }
    /// Carries out the pending additions in order, asking `check` before each;
    /// stopped leaves the rest pending.
    SettleOutcome settle(const StopCheck& check);
    /// Whether some additions are not carried out yet.
    bool hasPending() const { return !isEmptyForm() && !body()->pending.empty(); }
    /// The body with every addition carried out, null in the empty form.
    const body_t* getBody() const { return isEmptyForm() ? nullptr : settled(); }

private:
    bool isEmptyForm() const noexcept { return (word & 1u) != 0; }
    body_t* body() const noexcept { return reinterpret_cast<body_t*>(word); }
    void release() noexcept;
    /// The body after carrying out its pending additions. Every handle
    /// sharing the body means the same additions, so all may see it done.
    body_t* settled() const;
    /// Carries out b's pending additions, asking `check` (when given) before each.
    static SettleOutcome carryOut(body_t* b, const StopCheck* check);
    /// Stores d's new part under key; true when the table must grow.
    static bool add(body_t* body, uint64_t key, cdd::cdd_t& d);
    /// Carries out the pending additions of a body that holds nothing yet,
    /// all of them zones, at once. An error drops them all.
    static void carryOutInBulk(body_t* body);
    /// Stores d under a key not in the table; true when the table must grow.
    static bool insertNew(body_t* body, uint64_t key, const cdd::cdd_t& d);
    static void grow(body_t* body);
    static body_t* copy(body_t* body);
    static void destroy(body_t* body) noexcept;
    /// Adds an already reduced diagram.
    void addReduced(uint64_t key, cdd::cdd_t& d);
    /// The body, made or copied first unless this handle alone holds one.
    body_t* own();

    uintptr_t word;
};

}  // namespace zuba
