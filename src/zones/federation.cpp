// Federations: the pools, the list primitives, copy-on-write, assignment,
// text form, hashing, approximate relations, moving DBMs between federations,
// pruning, hulls and constraining.

#include "zones/federation.h"

#include <xxhash.h>

#include <algorithm>
#include <climits>
#include <new>

#include "zones/base.h"
#include "zones/federation_walk.h"
#include "zones/item_allocator.h"
#include "zones/small_buffer.h"

namespace dbm {

// Raw storage of the pooled records.
struct alloc_ifed_t {
    // Aligned bytes only: the pool hands out memory without constructing anything, so the create
    // functions use placement new and the release functions call the destructor by hand.
    alignas(ifed_t) unsigned char bytes[sizeof(ifed_t)];
};
struct alloc_fdbm_t {
    alignas(fdbm_t) unsigned char bytes[sizeof(fdbm_t)];
};

namespace {

// Constant-initialised: usable from any static initialiser. Their destruction
// is not ordered after that of statics in other files, so a static holder of
// federations must let them go before exit returns (the session does so in
// its exit handler).
constinit base::ItemAllocator<alloc_ifed_t> sharedIfedPool(200);
constinit base::ItemAllocator<alloc_fdbm_t> sharedFdbmPool(600);

struct ThreadPools {
    base::ItemAllocator<alloc_ifed_t> ifeds{200};
    base::ItemAllocator<alloc_fdbm_t> fdbms{600};
};
// Set while a ThreadZonePools lives on the thread.
constinit thread_local ThreadPools* threadPools = nullptr;

// Allocation and release both choose the pool at the moment of the call. A record therefore
// returns to the pool it came from only if the thread's choice is the same at both times.
inline base::ItemAllocator<alloc_ifed_t>& ifedPool() { return threadPools ? threadPools->ifeds : sharedIfedPool; }
inline base::ItemAllocator<alloc_fdbm_t>& fdbmPool() { return threadPools ? threadPools->fdbms : sharedFdbmPool; }

}  // namespace

// Pre: the thread has no pools installed, because the pointer is overwritten without deleting an
// earlier set.
void installThreadFederationPools() { threadPools = new ThreadPools(); }

void removeThreadFederationPools() noexcept
{
    delete threadPools;
    threadPools = nullptr;
}

// Takes ownership of the list whether or not it succeeds. Callers can build the list right in the
// argument: if that step throws, this function is not entered and there is nothing to release.
ifed_t* ifed_t::adopt(cindex_t dim, size_t size, fdbm_t* list)
{
    try {
        return create(dim, size, list);
    } catch (...) {
        fdbm_t::releaseList(list);
        throw;
    }
}

int fed_t::mergeMode = 1;

// ------------------------------------------------------------------ nodes

fdbm_t* fdbm_t::create(fdbm_t* next)
{
    return new (fdbmPool().allocate()) fdbm_t{next, dbm_t(1)};
}

fdbm_t* fdbm_t::create(const dbm_t& d, fdbm_t* next)
{
    return new (fdbmPool().allocate()) fdbm_t{next, d};
}

void fdbm_t::remove() noexcept
{
    dbm.~dbm_t();
    fdbmPool().deallocate(this);
}

// Each copy is pushed in front of the previous one, which reverses the order: copying A, B, C with
// tail T gives C, B, A, T.
fdbm_t* fdbm_t::copyList(const fdbm_t* list, fdbm_t* tail)
{
    fdbm_t* head = tail;
    try {
        for (; list != nullptr; list = list->next) head = create(list->dbm, head);
    } catch (...) {
        // Only the nodes made here are given back; the walk stops at tail, which still belongs to
        // the caller.
        while (head != tail) {
            fdbm_t* next = head->next;
            head->remove();
            head = next;
        }
        throw;
    }
    return head;
}

void fdbm_t::releaseList(fdbm_t* list) noexcept
{
    while (list != nullptr) {
        // The link must be read first, since remove() destroys the node and returns its memory to
        // the pool.
        fdbm_t* next = list->next;
        list->remove();
        list = next;
    }
}

// The cost is the length of a; b is not walked. The two lists must be distinct, as linking a list
// to itself would close a cycle.
fdbm_t* fdbm_t::appendList(fdbm_t* a, fdbm_t* b) noexcept
{
    if (a == nullptr) return b;
    if (b == nullptr) return a;
    fdbm_t* last = a;
    while (last->next != nullptr) last = last->next;
    last->next = b;
    return a;
}

// ------------------------------------------------------------------ bodies

ifed_t* ifed_t::create(cindex_t dim)
{
    return new (ifedPool().allocate()) ifed_t{0, nullptr, 1, dim};
}

ifed_t* ifed_t::create(cindex_t dim, size_t size, fdbm_t* head)
{
    return new (ifedPool().allocate()) ifed_t{size, head, 1, dim};
}

// Does not look at the reference count: the caller has already brought it to 0.
void ifed_t::destroy(ifed_t* body) noexcept
{
    fdbm_t::releaseList(body->head);
    body->~ifed_t();
    ifedPool().deallocate(body);
}

// Compares each DBM only with those after it, since the earlier ones have already been compared
// with it. With the intervals [0,2], [0,5], [0,5], the first is dropped as a strict subset of the
// second, then the third is dropped as equal to the second.
void ifed_t::removeIncluded(ifed_t* body, cindex_t dim)
{
    fdbm_t** aLink = &body->head;
    while (*aLink != nullptr) {
        fdbm_t* a = *aLink;
        bool aDropped = false;
        fdbm_t** bLink = &a->next;
        while (*bLink != nullptr) {
            fdbm_t* b = *bLink;
            const int r = dbm_relation(a->dbm(), b->dbm(), dim);
            if (r == dbm_SUBSET) {
                // aLink now leads to the following node, so it must not be advanced. bLink may
                // point into the node just released, hence the immediate break. Stopping early
                // loses nothing: whatever a includes, the remaining b includes too.
                removeNode(body, aLink);
                aDropped = true;
                break;
            }
            if ((r & dbm_SUPERSET) != 0) {
                removeNode(body, bLink);
            } else {
                bLink = &b->next;
            }
        }
        if (!aDropped) aLink = &a->next;
    }
}

// Looks only across the two lists; inclusions within one list stay. Pre: a and b are different
// bodies, both owned by the caller.
void ifed_t::removeMutualInclusions(ifed_t* a, ifed_t* b)
{
    fdbm_t** aLink = &a->head;
    while (*aLink != nullptr && b->head != nullptr) {
        fdbm_t* an = *aLink;
        bool aDropped = false;
        fdbm_t** bLink = &b->head;
        while (*bLink != nullptr) {
            fdbm_t* bn = *bLink;
            const int r = an->dbm.relation(bn->dbm);
            // The exact comparison matches strict inclusion only. Equality has both bits set and
            // falls to the next branch, which drops a's copy, so one of the two equal DBMs
            // survives.
            if (r == dbm_SUPERSET) {
                removeNode(b, bLink);
            } else if ((r & dbm_SUBSET) != 0) {
                removeNode(a, aLink);
                aDropped = true;
                break;
            } else {
                bLink = &bn->next;
            }
        }
        if (!aDropped) aLink = &an->next;
    }
}

void ifed_t::moveNodes(ifed_t* to, ifed_t* from, Join join) noexcept
{
    // appendList walks its first list: shorterFirst puts the shorter one there.
    if (join == Join::shorterFirst) join = from->size >= to->size ? Join::append : Join::prepend;
    // Only links change, so nothing is allocated and nothing can fail. With 2 nodes in `to` and 5
    // in `from`, shorterFirst becomes append and just the 2 nodes are walked. Pre: the bodies
    // differ.
    to->head = join == Join::append ? fdbm_t::appendList(to->head, from->head)
                                    : fdbm_t::appendList(from->head, to->head);
    to->size += from->size;
    // `from` must forget the nodes, or releasing it later would release them a second time.
    from->head = nullptr;
    from->size = 0;
}

namespace {

/// Intersects every DBM of the list with the closed matrix and drops the empty
/// results. A shared DBM strictly including the matrix intersects to the
/// matrix itself: the first becomes replacement(), the others go.
template <typename Replacement>
void intersectList(ifed_t* body, const raw_bound_t* matrix, cindex_t dim, Replacement replacement)
{
    bool replaced = false;
    fdbm_t** link = &body->head;
    while (*link != nullptr) {
        fdbm_t* node = *link;
        // A true result leaves the node's DBM still to be replaced: the operation reports the
        // strict inclusion instead of building a private copy of the matrix for each such node.
        if (node->dbm.intersectionWith(matrix, dim)) {
            if (replaced) {
                ifed_t::removeNode(body, link);
                // link already leads to the next node after the removal, so the loop goes on
                // without advancing.
                continue;
            }
            node->dbm = replacement();
            replaced = true;
        }
        if (node->dbm.isEmpty()) {
            ifed_t::removeNode(body, link);
        } else {
            link = &node->next;
        }
    }
}

}  // namespace

void ifed_t::intersectMatrix(ifed_t* body, const raw_bound_t* matrix, cindex_t dim)
{
    // The copy is made lazily, when the first DBM needs replacing, and at most once per call.
    intersectList(body, matrix, dim, [matrix, dim] {
        dbm_t copy(dim);
        copy.copyFrom(matrix, dim);
        return copy;
    });
}

void ifed_t::intersectDBM(ifed_t* body, const dbm_t& d)
{
    // The extra reference also keeps the matrix passed to intersectList alive if the node holding
    // d is removed or overwritten during the walk.
    const dbm_t keep = d;  // d may be held by a node of this list
    intersectList(body, keep(), keep.getDimension(), [&keep]() -> const dbm_t& { return keep; });
}

// -------------------------------------------------------------- life cycle

fed_t::fed_t(cindex_t dim) : ifed(ifed_t::create(dim)) {}

fed_t::fed_t(const dbm_t& d) : ifed(nullptr)
{
    if (d.isEmpty()) {
        ifed = ifed_t::create(d.getDimension());
        return;
    }
    ifed = ifed_t::adopt(d.getDimension(), 1, fdbm_t::create(d, nullptr));
}

fed_t& fed_t::operator=(const fed_t& other) noexcept
{
    // The new reference is taken before the old one is dropped, so assigning a federation to
    // itself, or to another handle of the same body, cannot bring the count to 0.
    ++other.ifed->refCount;
    if (--ifed->refCount == 0) ifed_t::destroy(ifed);
    ifed = other.ifed;
    return *this;
}

// Takes over the one reference that the new body was created with, so the count is not raised
// here.
void fed_t::replaceBody(ifed_t* body) noexcept
{
    if (--ifed->refCount == 0) ifed_t::destroy(ifed);
    ifed = body;
}

void fed_t::copyBody()
{
    // The handle is switched only after the copy exists; if an allocation fails, the federation
    // still refers to the shared body, unchanged.
    ifed_t* body = ifed_t::adopt(ifed->dim, ifed->size, fdbm_t::copyList(ifed->head, nullptr));
    --ifed->refCount;  // shared: cannot reach 0
    ifed = body;
}

void fed_t::iterator::remove() noexcept { ifed_t::removeNode(body, link); }

void fed_t::setEmpty()
{
    if (ifed->size != 0) setEmptyWithDimension(ifed->dim);
}

void fed_t::setEmptyWithDimension(cindex_t dim)
{
    // A sole owner keeps its body and just empties it. With other holders the old list must stay
    // as it is, so this handle moves to a new empty body.
    if (ifed->refCount == 1) {
        fdbm_t::releaseList(ifed->head);
        ifed->head = nullptr;
        ifed->size = 0;
        ifed->dim = dim;
    } else {
        replaceBody(ifed_t::create(dim));
    }
}

fed_t& fed_t::operator=(const dbm_t& d)
{
    // Read before any node is released, because d may live in this federation's own list and be
    // gone by the time the dimension is stored.
    const cindex_t dim = d.getDimension();
    if (d.isEmpty()) {
        setEmptyWithDimension(dim);
        return *this;
    }
    if (ifed->refCount == 1) {
        // The new node takes its reference before the old nodes go, so d may
        // be one of them.
        fdbm_t* node = fdbm_t::create(d, nullptr);
        fdbm_t* old = ifed->head;
        ifed->head = node;
        fdbm_t::releaseList(old);
        ifed->size = 1;
        ifed->dim = dim;
    } else {
        replaceBody(ifed_t::adopt(dim, 1, fdbm_t::create(d, nullptr)));
    }
    return *this;
}

void fed_t::assignMatrix(const raw_bound_t* matrix)
{
    const cindex_t dim = ifed->dim;
    // The matrix is copied before any DBM is released, so it may belong to this federation. An
    // owned single node is then reused, which saves allocating another.
    dbm_t fresh(dim);
    fresh.copyFrom(matrix, dim);
    if (ifed->refCount == 1 && ifed->size == 1) {
        ifed->head->dbm = std::move(fresh);
    } else {
        *this = fresh;
    }
}

void fed_t::setZero()
{
    const cindex_t dim = ifed->dim;
    // The zero point is the matrix whose entries all equal dbm_LE_ZERO, so that every clock
    // difference is at most 0 in both directions. When it is already there, a shared body stays
    // shared.
    if (ifed->size == 1 && base_ints_differ(ifed->head->dbm(), size_t{dim} * dim, dbm_LE_ZERO) == 0) return;
    dbm_t zero(dim);
    zero.setZero();
    *this = zero;
}

void fed_t::setInit()
{
    const cindex_t dim = ifed->dim;
    if (ifed->size == 1 && dbm_is_init(ifed->head->dbm(), dim)) return;
    dbm_t init(dim);
    init.setInit();
    *this = init;
}

// ------------------------------------------------------------ inspection

std::string fed_t::toString(const ClockAccessor& clocks, bool all) const
{
    if (ifed->size == 0) return "false";
    std::string text;
    for (const fdbm_t* node = ifed->head; node != nullptr; node = node->next) {
        if (node != ifed->head) text += " || ";
        text += node->dbm.toString(clocks, all);
    }
    return text;
}

bool fed_t::hasZero() const
{
    return std::any_of(begin(), end(), [](const dbm_t& d) { return d.hasZero(); });
}

void fed_t::intern()
{
    for (fdbm_t* node = ifed->head; node != nullptr; node = node->next) node->dbm.intern();
}

// Hashes each matrix to 32 bits, sorts these values and hashes the sorted array, which makes the
// list order irrelevant. A matrix held twice counts twice, and the same points cut into different
// DBMs generally hash differently.
uint32_t fed_t::hash(uint32_t seed) const
{
    const size_t entries = size_t{ifed->dim} * ifed->dim;
    base::SmallBuffer<uint32_t, 32> values(ifed->size);
    size_t n = 0;
    for (const fdbm_t* node = ifed->head; node != nullptr; node = node->next) {
        // The entry count serves as the inner seed, so the dimension takes part in the value; the
        // caller's seed enters only in the last step.
        const XXH64_hash_t h = XXH3_64bits_withSeed(node->dbm(), entries * sizeof(raw_bound_t), entries);
        values[n++] = static_cast<uint32_t>(h) ^ static_cast<uint32_t>(h >> 32);
    }
    std::sort(values.data(), values.data() + n);
    const XXH64_hash_t h = XXH3_64bits_withSeed(values.data(), n * sizeof(uint32_t), seed);
    return static_cast<uint32_t>(h) ^ static_cast<uint32_t>(h >> 32);
}

int32_t fed_t::maxValueOthersZero(cindex_t c)
{
    int32_t best = 0;
    forEachDBMDropEmpty(*this, [c, &best](dbm_t& d) {
        // Returning false tells the walk to drop this DBM, which became empty. The call changes
        // the federation, so a caller needing the old zones must pass a copy.
        if (!d.setOthersZero(c)) return false;
        best = std::max(best, dbm_bound_constant(d(c, 0)));
        return true;
    });
    return best;
}

bool fed_t::hasUnpinnedDBM() const
{
    return std::any_of(begin(), end(), [](const dbm_t& d) { return d.isUnpinned(); });
}

int32_t fed_t::maxDerivedBound(cindex_t clock) const
{
    int32_t best = dbm_INFINITY;
    bool found = false;
    for (const fdbm_t* node = ifed->head; node != nullptr; node = node->next) {
        const int32_t v = node->dbm.derivedBound(clock);
        // best starts at infinity as the answer for "none", so the first finite value must be
        // taken through `found`; no finite value would compare greater than it.
        if (v < dbm_INFINITY && (!found || v > best)) {
            best = v;
            found = true;
        }
    }
    return best;
}

dbm_t fed_t::lowerBoundsDBM(const int32_t lower[]) const
{
    const cindex_t dim = ifed->dim;
    dbm_t result(dim);
    result.fromLowerBounds(lower, dim);
    raw_bound_t* row = result.getCopy();
    for (const fdbm_t* node = ifed->head; node != nullptr; node = node->next) {
        const raw_bound_t* m = node->dbm();
        // Row 0 holds the bounds on 0 - x_i, the negated lower bounds, so the minimum is the
        // tightest one. For lower bounds 3 and 5 the entries stand for -3 and -5, and -5 wins,
        // giving x_i >= 5.
        for (cindex_t i = 1; i < dim; ++i) row[i] = std::min(row[i], m[i]);
    }
    return result;
}

// ------------------------------------------------- approximate relations

namespace {

/// Relation of a non-empty list to one matrix: one DBM gives the matrices'
/// relation; more give (all inside ? 2 : 0) + (some includes ? 1 : 0).
int listRelation(const ifed_t* body, const raw_bound_t* matrix, cindex_t dim)
{
    if (body->size == 1) return dbm_relation(body->head->dbm(), matrix, dim);
    int result = dbm_SUBSET;
    for (const fdbm_t* node = body->head; node != nullptr; node = node->next) {
        const int r = dbm_relation(node->dbm(), matrix, dim);
        // The subset bit survives only while every DBM has it; the superset bit is set by any DBM
        // and then stays. Relations 2 then 1 take the result from 2 to 2 to 1; relations 2 then 3
        // end at 3.
        result = (result & (r | dbm_SUPERSET)) | (r & dbm_SUPERSET);
    }
    return result;
}

}  // namespace

int fed_t::relation(const fed_t& other) const
{
    // Tested before the dimensions and sizes: handles of one body are equal without looking at a
    // matrix.
    if (ifed == other.ifed) return dbm_EQUAL;
    const cindex_t dim = ifed->dim;
    if (dim != other.ifed->dim) return dbm_DIFFERENT;
    if (ifed->size == 0) return other.ifed->size == 0 ? dbm_EQUAL : dbm_SUBSET;
    if (other.ifed->size == 0) return dbm_SUPERSET;
    if (other.ifed->size == 1) return listRelation(ifed, other.ifed->head->dbm(), dim);

    const size_t n = ifed->size;
    const size_t m = other.ifed->size;
    // Bit 1 of word i: DBM i of this lies in some DBM of other; bit 0 of word
    // j: DBM j of other lies in some DBM of this.
    base::SmallBuffer<uint32_t, 64> flags(std::max(n, m), 0u);
    size_t i = 0;
    for (const fdbm_t* a = ifed->head; a != nullptr; a = a->next, ++i) {
        size_t j = 0;
        for (const fdbm_t* b = other.ifed->head; b != nullptr; b = b->next, ++j) {
            // A pair is skipped once both of its answers are known, as comparing it could set no
            // new bit.
            if ((flags[i] & dbm_SUBSET) != 0 && (flags[j] & dbm_SUPERSET) != 0) continue;
            const int r = dbm_relation(a->dbm(), b->dbm(), dim);
            flags[i] |= static_cast<uint32_t>(r & dbm_SUBSET);
            flags[j] |= static_cast<uint32_t>(r & dbm_SUPERSET);
        }
    }
    // Starts at equal and loses a bit as soon as one DBM lacks its cover. For {A, B} against {C,
    // D} with A strictly inside C, B equal to D and no other inclusion, A and B are covered but C
    // is not, so the result is 2, subset.
    int result = dbm_EQUAL;
    for (size_t k = 0; k < n; ++k) {
        if ((flags[k] & dbm_SUBSET) == 0) {
            result &= ~dbm_SUBSET;
            break;
        }
    }
    for (size_t k = 0; k < m; ++k) {
        if ((flags[k] & dbm_SUPERSET) == 0) {
            result &= ~dbm_SUPERSET;
            break;
        }
    }
    return result;
}

int fed_t::relation(const dbm_t& d) const
{
    const cindex_t dim = ifed->dim;
    if (d.getDimension() != dim) return dbm_DIFFERENT;
    // Both empty cases are settled before d() is read as a matrix.
    if (ifed->size == 0) return d.isEmpty() ? dbm_EQUAL : dbm_SUBSET;
    if (d.isEmpty()) return dbm_SUPERSET;
    return listRelation(ifed, d(), dim);
}

int fed_t::relation(const raw_bound_t* matrix, cindex_t dim) const
{
    if (dim != ifed->dim) return dbm_DIFFERENT;
    // A raw matrix is taken to be non-empty, so an empty federation is a strict subset of it and
    // never equal.
    if (ifed->size == 0) return dbm_SUBSET;
    return listRelation(ifed, matrix, dim);
}

bool fed_t::isSubsetOf(const dbm_t& d) const
{
    // This test comes first so that an empty federation counts as a subset of an empty d.
    if (ifed->size == 0) return true;
    if (d.isEmpty()) return false;
    return isSubsetOf(d());
}

bool fed_t::isSubsetOf(const raw_bound_t* matrix) const
{
    const cindex_t dim = ifed->dim;
    return std::all_of(begin(), end(), [matrix, dim](const dbm_t& d) { return dbm_is_subset_eq(d(), matrix, dim); });
}

bool fed_t::oneIncludes(const dbm_t& d) const
{
    if (d.isEmpty()) return true;
    return oneIncludes(d(), ifed->dim);
}

bool fed_t::oneIncludes(const raw_bound_t* matrix, cindex_t dim) const
{
    return std::any_of(begin(), end(), [matrix, dim](const dbm_t& d) { return dbm_is_subset_eq(matrix, d(), dim); });
}

// ------------------------------------------ moving DBMs between federations

void fed_t::mergeFrom(fed_t& other)
{
    // Leaving here keeps a shared body of this federation from being copied, and its list from
    // being reversed, when there is nothing to add.
    if (other.ifed->size == 0) return;
    mergeFromNonEmpty(other);
}

void fed_t::mergeFromNonEmpty(fed_t& other)
{
    if (&other == this) return;
    // Both lists are about to change, so both bodies must be private. If the two handles share one
    // body, the first call already separates them; the equal DBMs then vanish from this list and
    // other's nodes move in.
    setMutable();
    other.setMutable();
    ifed_t::removeMutualInclusions(ifed, other.ifed);
    ifed_t::moveNodes(ifed, other.ifed, ifed_t::Join::shorterFirst);
}

namespace {

/// Moves other's DBMs into fed as join says (nothing when other is empty or fed).
void moveDBMs(fed_t& fed, fed_t& other, ifed_t::Join join)
{
    // Moving a federation into itself must do nothing: moveNodes would otherwise link the list to
    // itself.
    if (other.isEmpty() || &other == &fed) return;
    fed.setMutable();
    other.setMutable();
    ifed_t::moveNodes(fed.ifedPtr(), other.ifedPtr(), join);
}

}  // namespace

void fed_t::moveFrom(fed_t& other) { moveDBMs(*this, other, ifed_t::Join::shorterFirst); }

void fed_t::appendFrom(fed_t& other) { moveDBMs(*this, other, ifed_t::Join::append); }

void fed_t::prependFrom(fed_t& other) { moveDBMs(*this, other, ifed_t::Join::prepend); }

void fed_t::pushNode(fdbm_t* node)
{
    // Comes before the links change: if the copy fails, the node is untouched and still the
    // caller's. Afterwards the federation owns it.
    setMutable();
    node->next = ifed->head;
    ifed->head = node;
    ++ifed->size;
}

// ----------------------------------------------------------- prune, hulls

void fed_t::removeIncluded()
{
    if (ifed->size <= 1) return;
    setMutable();
    ifed_t::removeIncluded(ifed, ifed->dim);
}

void fed_t::convexHull()
{
    if (ifed->size <= 1) return;
    setMutable();
    fdbm_t* first = ifed->head;
    while (first->next != nullptr) {
        // The hull grows in the first node while the second is repeatedly removed, so the loop
        // ends with one node and size 1.
        first->dbm += first->next->dbm;
        ifed_t::removeNode(ifed, &first->next);
    }
}

void fed_t::convexUnion(const fed_t& other)
{
    // Starts as an empty DBM, which adds nothing to the hull. If other is empty it stays empty,
    // yet this federation is still reduced to its own hull by the call below.
    dbm_t hull(other.ifed->dim);
    for (const fdbm_t* node = other.ifed->head; node != nullptr; node = node->next) hull += node->dbm;
    convexUnion(hull);
}

void fed_t::convexUnion(const dbm_t& d)
{
    const dbm_t keep = d;  // d may be held by this list
    // Runs before the emptiness test, so even an empty argument collapses this federation to one
    // DBM.
    convexHull();
    if (keep.isEmpty()) return;
    if (ifed->size == 0) {
        *this = keep;
    } else {
        ifed->head->dbm += keep;
    }
}

void fed_t::convexUnion(const raw_bound_t* matrix)
{
    convexHull();
    if (ifed->size == 0) {
        assignMatrix(matrix);
    } else {
        ifed->head->dbm += matrix;
    }
}

void fed_t::addWidenedCopies()
{
    setMutable();
    // The copies share their matrices with the list, and widen() then changes the list's DBMs
    // through their own copy-on-write, leaving the originals intact. Both lists are equally long,
    // so moveFrom puts the widened ones first: A, B becomes A', B', B, A.
    fed_t originals(ifed_t::adopt(ifed->dim, ifed->size, fdbm_t::copyList(ifed->head, nullptr)));
    for (fdbm_t* node = ifed->head; node != nullptr; node = node->next) node->dbm.widen();
    moveFrom(originals);
}

// ------------------------------------------------ constraints, intersection

namespace {

/// forEachDBMDropEmpty on a non-empty federation; false when it ends empty.
template <typename Op>
bool constrainEach(fed_t& fed, Op op)
{
    // The operation returns false for a DBM it has emptied, and the walk drops that DBM. The
    // result speaks of the whole federation: one surviving DBM is enough for true.
    if (fed.isEmpty()) return false;
    forEachDBMDropEmpty(fed, op);
    return !fed.isEmpty();
}

}  // namespace

bool fed_t::constrain(cindex_t i, cindex_t j, raw_bound_t bound)
{
    return constrainEach(*this, [=](dbm_t& d) { return d.constrain(i, j, bound); });
}

bool fed_t::constrainEqual(cindex_t x, int32_t value)
{
    return constrainEach(*this, [=](dbm_t& d) { return d.constrainEqual(x, value); });
}

bool fed_t::constrainAll(const clock_constraint_t constraints[], size_t n)
{
    return constrainEach(*this, [=](dbm_t& d) {
        // A single constraint goes straight to the one-bound operation; other counts, 0 included,
        // take the general one.
        return n == 1 ? d.constrain(constraints[0].i, constraints[0].j, constraints[0].bound)
                      : d.constrainAll(constraints, n);
    });
}

bool fed_t::upBounded(const clock_constraint_t c[], size_t n)
{
    return constrainEach(*this, [c, n](dbm_t& d) { return d.upBounded(c, n); });
}

bool fed_t::upBoundedExtrapolateLU(const clock_constraint_t c[], size_t n, const int32_t lower[],
                                   const int32_t upper[])
{
    return constrainEach(*this, [=](dbm_t& d) { return d.upBoundedExtrapolateLU(c, n, lower, upper); });
}

bool fed_t::constrainMapped(const cindex_t table[], const clock_constraint_t constraints[], size_t n)
{
    return constrainEach(*this, [=](dbm_t& d) { return d.constrainAll(table, constraints, n); });
}

bool fed_t::constrainMapped(const cindex_t table[],
                            const std::pair<const clock_constraint_t*, size_t>& constraints)
{
    return constrainMapped(table, constraints.first, constraints.second);
}

bool fed_t::constrainMapped(const cindex_t table[], const std::vector<clock_constraint_t>& constraints)
{
    return constrainMapped(table, constraints.data(), constraints.size());
}

bool fed_t::intersects(const fed_t& other) const
{
    // Must precede the emptiness test, as a body meets itself even when it has no DBM.
    if (ifed == other.ifed) return true;
    if (other.ifed->size == 0 || ifed->size == 0) return false;
    const cindex_t dim = ifed->dim;
    base::SmallBuffer<const raw_bound_t*, 32> others(other.ifed->size);
    size_t m = 0;
    // The matrix pointers are gathered once, so the inner loop scans an array instead of following
    // other's links again for every DBM of this federation.
    for (const fdbm_t* b = other.ifed->head; b != nullptr; b = b->next) others[m++] = b->dbm();
    for (const fdbm_t* a = ifed->head; a != nullptr; a = a->next) {
        for (size_t k = 0; k < m; ++k) {
            if (dbm_may_intersect(a->dbm(), others[k], dim)) return true;
        }
    }
    return false;
}

bool fed_t::intersects(const dbm_t& d) const
{
    if (d.isEmpty()) return false;
    return intersects(d(), ifed->dim);
}

bool fed_t::intersects(const raw_bound_t* matrix, cindex_t dim) const
{
    return std::any_of(begin(), end(), [matrix, dim](const dbm_t& d) { return dbm_may_intersect(d(), matrix, dim); });
}

clock_constraint_t satisfiedSide(const dbm_t& d, const clock_constraint_t& c)
{
    // For c meaning x <= 5: a zone with x in [3,4] satisfies it, and one with x in [4,9] straddles
    // it, so both return c. With x in [7,9] the upper bound 9 exceeds 5 and the zone's -7 is not
    // above the negation's "< -5", so the result is x > 5.
    if (!d.isEmpty() && (c.bound >= d(c.i, c.j) || d(c.j, c.i) > dbm_bound_negate(c.bound))) return c;
    // Negating swaps the two clocks as well as the bound: the opposite of x_i - x_j <= 5 is x_j -
    // x_i < -5.
    return clock_constraint_t{c.j, c.i, dbm_bound_negate(c.bound)};
}

}  // namespace dbm
