// Federations: subtraction kernel, union, intersection, subtraction, exact
// inclusion and relations, the merge step, and the list queries.

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdint>
#include <cstring>

#include "zones/federation.h"
#include "zones/federation_walk.h"
#include "zones/mingraph.h"
#include "zones/small_buffer.h"

namespace dbm {

namespace {

size_t listLength(const fdbm_t* list) noexcept
{
    size_t n = 0;
    for (; list != nullptr; list = list->next) ++n;
    return n;
}

/// 32-bit wrapping sum, as the split heuristic compares it.
int32_t wrapAdd(int32_t a, int32_t b) noexcept
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

/// Preference of the cut (i, j) of S in D for the next split: lower is better.
/// An unbounded entry of D is preferred; a cut that a path through a third
/// clock already implies comes last.
int32_t splitScore(const raw_bound_t* D, const raw_bound_t* S, cindex_t dim, cindex_t i, cindex_t j)
{
    const raw_bound_t s = S[i * dim + j] | 1;
    for (cindex_t m = 0; m < dim; ++m) {
        if (m == i || m == j) continue;
        const raw_bound_t dim_ = D[i * dim + m];
        const raw_bound_t smj = S[m * dim + j];
        if (dim_ != dbm_LS_INFINITY && smj != dbm_LS_INFINITY && s >= wrapAdd(dim_ | 1, smj | 1))
            return dbm_LS_INFINITY;
        const raw_bound_t sim = S[i * dim + m];
        const raw_bound_t dmj = D[m * dim + j];
        if (sim != dbm_LS_INFINITY && dmj != dbm_LS_INFINITY && s >= wrapAdd(sim | 1, dmj | 1))
            return dbm_LS_INFINITY;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(s) - static_cast<uint32_t>(D[i * dim + j]));
}

/// The reduced minimal graph of a matrix (without the implied x >= 0) into bits.
size_t matrixMinGraph(const raw_bound_t* matrix, cindex_t dim, uint32_t bits[])
{
    const size_t count = dbm_analyze_min_graph(matrix, dim, bits);
    return mingraph_drop_nonneg_bits(matrix, dim, bits, count);
}

using BitBuffer = base::SmallBuffer<uint32_t, 64>;

}  // namespace

// ----------------------------------------------------- subtraction kernel

std::pair<size_t, fdbm_t*> fdbm_t::subtractDBM(fdbm_t* node, const raw_bound_t* S, cindex_t dim,
                                                const uint32_t* mgBits, size_t mgCount)
{
    if (mgCount == 0) return {0, nullptr};

    // Candidates: the minimal constraints of S that cut D, as i | j << 16.
    base::SmallBuffer<uint32_t, 64> cand(mgCount);
    size_t nc = 0;
    {
        const raw_bound_t* D = node->dbm();
        size_t seen = 0;
        for (size_t w = 0; seen < mgCount; ++w) {
            for (uint32_t bits = mgBits[w]; bits != 0 && seen < mgCount; bits &= bits - 1) {
                ++seen;
                const size_t index = w * 32 + static_cast<size_t>(__builtin_ctz(bits));
                if (S[index] < D[index]) {
                    const uint32_t i = static_cast<uint32_t>(index / dim);
                    const uint32_t j = static_cast<uint32_t>(index % dim);
                    cand[nc++] = i | (j << 16);
                }
            }
        }
    }
    if (nc == 0) {  // D lies inside S
        node->remove();
        return {0, nullptr};
    }

    size_t count = 0;
    fdbm_t* pieces = nullptr;
    try {
        for (;;) {
            const raw_bound_t* D = node->dbm();
            int32_t bestScore = INT32_MAX;
            size_t best = 0;
            bool unboundedFound = false;
            for (size_t c = 0; c < nc;) {
                const cindex_t i = cand[c] & 0xFFFFu;
                const cindex_t j = cand[c] >> 16;
                const size_t ij = size_t{i} * dim + j;
                const size_t ji = size_t{j} * dim + i;
                if (dbm_bound_negate(S[ij]) >= D[ji]) {
                    // D lies wholly outside this constraint: disjoint from S.
                    node->next = pieces;
                    return {count + 1, node};
                }
                if (S[ij] >= D[ij]) {
                    // Earlier narrowing made this constraint hold in D.
                    cand[c] = cand[--nc];
                    if (nc == 0) {
                        node->remove();
                        return {count, pieces};
                    }
                    continue;
                }
                if (!unboundedFound) {
                    int32_t score;
                    if (D[ij] == dbm_LS_INFINITY) {
                        score = static_cast<int32_t>(0x80000002u);
                        unboundedFound = true;
                    } else {
                        score = splitScore(D, S, dim, i, j);
                    }
                    if (score < bestScore) {
                        bestScore = score;
                        best = c;
                    }
                }
                ++c;
            }

            const cindex_t i = cand[best] & 0xFFFFu;
            const cindex_t j = cand[best] >> 16;
            const raw_bound_t cut = S[size_t{i} * dim + j];
            cand[best] = cand[--nc];
            if (nc == 0) {
                node->dbm.constrain(j, i, dbm_bound_negate(cut));
                node->next = pieces;
                return {count + 1, node};
            }
            // The piece outside the cut; D keeps the part inside it.
            pieces = create(node->dbm, pieces);
            ++count;
            pieces->dbm.constrain(j, i, dbm_bound_negate(cut));
            node->dbm.constrain(i, j, cut);
        }
    } catch (...) {
        node->next = pieces;
        throw;
    }
}

// ----------------------------------------------------------------- union

bool fed_t::prepareAdd(const raw_bound_t* matrix, cindex_t dim)
{
    setMutable();
    bool add = true;
    fdbm_t** link = &ifed->head;
    while (*link != nullptr) {
        fdbm_t* node = *link;
        const int r = dbm_relation(node->dbm(), matrix, dim);
        if ((r & dbm_SUBSET) != 0) {
            ifed_t::removeNode(ifed, link);
            continue;
        }
        if (r == dbm_SUPERSET) add = false;
        link = &node->next;
    }
    return add;
}

fed_t& fed_t::operator|=(const fed_t& other)
{
    if (ifed == other.ifed) return *this;
    if (ifed->size == 0) return *this = other;
    if (other.ifed->size == 0) return *this;
    setMutable();
    const cindex_t dim = ifed->dim;
    for (const fdbm_t* b = other.ifed->head; b != nullptr; b = b->next) {
        if (prepareAdd(b->dbm(), dim)) {
            ifed->head = fdbm_t::create(b->dbm, ifed->head);
            ++ifed->size;
        }
    }
    return *this;
}

fed_t& fed_t::operator|=(const dbm_t& d)
{
    if (ifed->size == 0) return *this = d;
    if (d.isEmpty()) return *this;
    const dbm_t keep = d;  // d may be held by this list
    setMutable();
    if (prepareAdd(keep(), ifed->dim)) {
        ifed->head = fdbm_t::create(keep, ifed->head);
        ++ifed->size;
    }
    return *this;
}

fed_t& fed_t::operator|=(const raw_bound_t* matrix)
{
    if (ifed->size == 0) {
        assignMatrix(matrix);
        return *this;
    }
    setMutable();
    const cindex_t dim = ifed->dim;
    if (prepareAdd(matrix, dim)) {
        dbm_t fresh(dim);
        fresh.copyFrom(matrix, dim);
        ifed->head = fdbm_t::create(fresh, ifed->head);
        ++ifed->size;
    }
    return *this;
}

void fed_t::appendMerge(fed_t& other)
{
    const size_t skip = ifed->size;
    appendFrom(other);
    ifed_t::mergeConvex(ifed, ifed->dim, skip, 0);
}

namespace {

/// The DBMs whose unboundedness is `unbounded`, added with inclusion tests.
fed_t partByBound(const fed_t& fed, bool unbounded)
{
    const cindex_t dim = fed.getDimension();
    fed_t result(dim);
    for (const dbm_t& d : fed) {
        if (dbm_is_unbounded(d(), dim) == unbounded) result |= d;
    }
    return result;
}

}  // namespace

fed_t fed_t::boundedPart() const { return partByBound(*this, false); }

fed_t fed_t::unboundedPart() const { return partByBound(*this, true); }

// ---------------------------------------------------------- intersection

fed_t& fed_t::operator&=(const fed_t& other)
{
    if (ifed == other.ifed) return *this;
    if (other.ifed->size == 0) {
        setEmpty();
        return *this;
    }
    if (ifed->size == 0) return *this;
    intersectFed(other);
    return *this;
}

void fed_t::intersectFed(const fed_t& other)
{
    setMutable();
    const cindex_t dim = ifed->dim;
    fed_t acc(dim);  // the intersections with the second and later DBMs of other
    const fdbm_t* first = other.ifed->head;
    for (const fdbm_t* o = first->next; o != nullptr; o = o->next) {
        fed_t part(ifed_t::adopt(dim, ifed->size, fdbm_t::copyList(ifed->head, nullptr)));
        ifed_t::intersectDBM(part.ifed, o->dbm);
        const size_t before = acc.ifed->size;
        ifed_t::moveNodes(acc.ifed, part.ifed, ifed_t::Join::append);
        ifed_t::mergeConvex(acc.ifed, dim, before, 0);
    }
    ifed_t::intersectDBM(ifed, first->dbm);
    const size_t skip = acc.ifed->size;
    ifed_t::moveNodes(ifed, acc.ifed, ifed_t::Join::prepend);
    ifed_t::mergeConvex(ifed, dim, skip, 0);
}

fed_t& fed_t::operator&=(const dbm_t& d)
{
    if (d.isEmpty()) {
        setEmpty();
        return *this;
    }
    if (ifed->size == 0) return *this;
    const dbm_t keep = d;
    setMutable();
    ifed_t::intersectDBM(ifed, keep);
    ifed_t::mergeReduce(ifed, ifed->dim);
    return *this;
}

fed_t& fed_t::operator&=(const raw_bound_t* matrix)
{
    if (ifed->size != 0) intersectMatrix(matrix);
    return *this;
}

void fed_t::intersectMatrix(const raw_bound_t* matrix)
{
    setMutable();
    ifed_t::intersectMatrix(ifed, matrix, ifed->dim);
    ifed_t::mergeReduce(ifed, ifed->dim);
}

// ------------------------------------------------------------ subtraction

namespace {

/// Subtracts S from every DBM of an owned body. The minimal graph of S is
/// asked of `graph` (once, at the first DBM that S may cut): it returns the
/// bits and sets the count. A graph without constraints empties the body when
/// `emptyOnNoConstraint` is set (a matrix that constrains nothing covers
/// everything); otherwise the DBM it meets is simply dropped.
template <typename Graph>
void subtractFromBody(ifed_t* body, const raw_bound_t* S, Graph&& graph, bool emptyOnNoConstraint)
{
    const cindex_t dim = body->dim;
    ifed_t result{0, nullptr, 1, dim};
    fdbm_t* rest = body->head;
    body->head = nullptr;
    body->size = 0;
    fdbm_t* pending = nullptr;
    const uint32_t* bits = nullptr;
    size_t count = 0;
    try {
        while (rest != nullptr) {
            pending = rest;
            rest = pending->next;
            pending->next = nullptr;
            if (!dbm_may_intersect(pending->dbm(), S, dim)) {
                pending->next = result.head;
                result.head = pending;
                ++result.size;
                pending = nullptr;
                continue;
            }
            if (bits == nullptr) {
                bits = graph(count);
                if (count == 0 && emptyOnNoConstraint) {
                    fdbm_t::releaseList(result.head);
                    fdbm_t::releaseList(pending);
                    fdbm_t::releaseList(rest);
                    return;
                }
            }
            auto [n, pieces] = fdbm_t::subtractDBM(pending, S, dim, bits, count);
            if (count == 0) pending->remove();
            pending = nullptr;
            ifed_t part{n, pieces, 1, dim};
            ifed_t::removeMutualInclusions(&result, &part);
            ifed_t::moveNodes(&result, &part, ifed_t::Join::shorterFirst);
        }
    } catch (...) {
        // Keep the invariants: every DBM still held goes back to the body.
        body->head = fdbm_t::appendList(fdbm_t::appendList(result.head, pending), rest);
        body->size = listLength(body->head);
        throw;
    }
    body->head = result.head;
    body->size = result.size;
}

}  // namespace

void fed_t::subtractOne(const dbm_t& d)
{
    if (ifed->dim < 2) {
        setEmpty();
        return;
    }
    const dbm_t s = d;  // d may be held by this list
    subtractFromBody(
        ifed, s(), [&s](size_t& count) { return s.getMinGraph(count); }, false);
}

void fed_t::subtractOneMatrix(const raw_bound_t* matrix, cindex_t dim)
{
    if (dim < 2) {
        setEmpty();
        return;
    }
    BitBuffer bits(dbm_min_graph_words(dim));
    subtractFromBody(
        ifed, matrix,
        [&](size_t& count) {
            count = matrixMinGraph(matrix, dim, bits.data());
            return static_cast<const uint32_t*>(bits.data());
        },
        true);
}

fed_t& fed_t::operator-=(const dbm_t& d)
{
    if (ifed->size == 0 || d.isEmpty()) return *this;
    if (ifed->dim == 1) {
        setEmpty();
        return *this;
    }
    setMutable();
    subtractOne(d);
    return *this;
}

fed_t& fed_t::operator-=(const raw_bound_t* matrix)
{
    if (ifed->size == 0) return *this;
    if (ifed->dim == 1) {
        setEmpty();
        return *this;
    }
    setMutable();
    subtractOneMatrix(matrix, ifed->dim);
    return *this;
}

fed_t& fed_t::operator-=(const fed_t& other)
{
    if (ifed == other.ifed) {
        setEmpty();
        return *this;
    }
    if (other.ifed->size == 1) return *this -= other.ifed->head->dbm;
    if (ifed->size == 0 || other.ifed->size == 0) return *this;
    setMutable();
    for (const fdbm_t* s = other.ifed->head; s != nullptr && ifed->size != 0; s = s->next) subtractOne(s->dbm);
    return *this;
}

void fed_t::subtractConjunction(const clock_constraint_t g[], size_t n, fed_t& inside)
{
    assert(&inside != this);
    inside = *this;
    if (!inside.constrainAll(g, n)) return;
    setMutable();
    for (fdbm_t** link = &ifed->head; *link != nullptr;) {
        fdbm_t* node = *link;
        // The node keeps the first piece; later pieces follow it.
        dbm_t rest = node->dbm;
        fdbm_t* last = nullptr;
        for (size_t k = 0; k < n; ++k) {
            const clock_constraint_t& c = g[k];
            if (c.bound >= rest(c.i, c.j)) continue;
            dbm_t piece = rest;
            if (piece.constrain(c.j, c.i, dbm_bound_negate(c.bound))) {
                if (last == nullptr) {
                    node->dbm = piece;
                    last = node;
                } else {
                    last->next = fdbm_t::create(piece, last->next);
                    last = last->next;
                    ++ifed->size;
                }
            }
            // After the last constraint the rest is not read again: inside has it.
            if (k + 1 == n || !rest.constrain(c.i, c.j, c.bound)) break;
        }
        if (last == nullptr) {
            ifed_t::removeNode(ifed, link);  // D lies inside g
        } else {
            link = &last->next;
        }
    }
}

void fed_t::dropIncludedIn(const fed_t& other)
{
    if (ifed == other.ifed) {
        setEmpty();
        return;
    }
    if (other.ifed->size == 0) return;
    setMutable();
    const cindex_t dim = ifed->dim;
    if (dim != other.ifed->dim) return;
    for (iterator it(ifed, &ifed->head); !it.atEnd();) {
        bool included = false;
        for (const fdbm_t* o = other.ifed->head; o != nullptr && !included; o = o->next) {
            included = (dbm_relation(o->dbm(), (*it)(), dim) & dbm_SUPERSET) != 0;
        }
        if (included) {
            it.remove();
        } else {
            ++it;
        }
    }
}

namespace {

/// Splits a node holding a copy of A by S; the pieces as a new federation.
fed_t splitNode(fdbm_t* node, const raw_bound_t* S, cindex_t dim, const uint32_t* bits, size_t count)
{
    std::pair<size_t, fdbm_t*> pieces;
    try {
        pieces = fdbm_t::subtractDBM(node, S, dim, bits, count);
    } catch (...) {
        fdbm_t::releaseList(node);
        throw;
    }
    if (count == 0) node->remove();
    return fed_t::fromList(dim, pieces.first, pieces.second);
}

}  // namespace

fed_t fed_t::fromList(cindex_t dim, size_t size, fdbm_t* list) { return fed_t(ifed_t::adopt(dim, size, list)); }

fed_t subtractDBMs(const dbm_t& a, const dbm_t& b)
{
    const cindex_t dim = a.getDimension();
    if (a.isEmpty() || dim < 2 || a.sameAs(b)) return fed_t(dim);
    if (b.isEmpty() || !dbm_may_intersect(a(), b(), dim)) return fed_t(a);
    size_t count = 0;
    const uint32_t* bits = b.getMinGraph(count);
    return splitNode(fdbm_t::create(a, nullptr), b(), dim, bits, count);
}

fed_t subtractMatrixFromDBM(const dbm_t& a, const raw_bound_t* b)
{
    const cindex_t dim = a.getDimension();
    if (a.isEmpty() || dim < 2) return fed_t(dim);
    if (!dbm_may_intersect(a(), b, dim)) return fed_t(a);
    BitBuffer bits(dbm_min_graph_words(dim));
    const size_t count = matrixMinGraph(b, dim, bits.data());
    if (count == 0) return fed_t(dim);
    return splitNode(fdbm_t::create(a, nullptr), b, dim, bits.data(), count);
}

fed_t subtractMatrices(const raw_bound_t* a, const raw_bound_t* b, cindex_t dim)
{
    if (dim < 2) return fed_t(dim);
    dbm_t copy(dim);
    copy.copyFrom(a, dim);
    if (!dbm_may_intersect(a, b, dim)) return fed_t(copy);
    BitBuffer bits(dbm_min_graph_words(dim));
    const size_t count = matrixMinGraph(b, dim, bits.data());
    if (count == 0) return fed_t(dim);
    return splitNode(fdbm_t::create(copy, nullptr), b, dim, bits.data(), count);
}

// --------------------------------------------------- exact inclusion, relations

bool dbm_t::isSubsetOf(const fed_t& fed) const
{
    if (isEmpty()) return true;
    if (fed.isEmpty()) return false;
    if (fed.oneIncludes(*this)) return true;
    if (fed.size() == 1) return false;
    fed_t rest(*this);
    rest -= fed;
    return rest.isEmpty();
}

bool dbm_t::intersects(const fed_t& fed) const
{
    if (isEmpty()) return false;
    return fed.intersects(*this);
}

dbm_t& dbm_t::operator+=(const fed_t& fed)
{
    for (const dbm_t& d : fed) *this += d;
    return *this;
}

bool fed_t::isSubsetOf(const fed_t& other) const
{
    if (ifed->size == 0 || ifed == other.ifed) return true;
    if (other.ifed->size == 0) return false;
    if (ifed->size == 1) return ifed->head->dbm.isSubsetOf(other);
    const raw_bound_t* first = other.ifed->head->dbm();
    const cindex_t dim = ifed->dim;
    bool allInFirst = true;
    for (const fdbm_t* node = ifed->head; node != nullptr && allInFirst; node = node->next) {
        allInFirst = (dbm_relation(node->dbm(), first, dim) & dbm_SUBSET) != 0;
    }
    if (allInFirst) return true;
    if (other.ifed->size == 1) return false;
    fed_t rest(*this);
    rest -= other;
    return rest.isEmpty();
}

int fed_t::exactRelation(const fed_t& other) const
{
    if (ifed == other.ifed) return dbm_EQUAL;
    if (ifed->dim != other.ifed->dim) return dbm_DIFFERENT;
    return (isSubsetOf(other) ? dbm_SUBSET : 0) | (other.isSubsetOf(*this) ? dbm_SUPERSET : 0);
}

int fed_t::exactRelation(const dbm_t& d) const
{
    if (d.getDimension() != ifed->dim) return dbm_DIFFERENT;
    return (isSubsetOf(d) ? dbm_SUBSET : 0) | (d.isSubsetOf(*this) ? dbm_SUPERSET : 0);
}

bool fed_t::includesMatrix(const raw_bound_t* matrix, cindex_t dim) const
{
    if (ifed->size == 0) return false;
    if (dim < 2) return true;
    if (oneIncludes(matrix, dim)) return true;
    if (ifed->size == 1) return false;
    fed_t rest(dim);
    rest.assignMatrix(matrix);
    rest -= *this;
    return rest.isEmpty();
}

int fed_t::exactRelation(const raw_bound_t* matrix, cindex_t dim) const
{
    if (dim != ifed->dim) return dbm_DIFFERENT;
    return (isSubsetOf(matrix) ? dbm_SUBSET : 0) | (includesMatrix(matrix, dim) ? dbm_SUPERSET : 0);
}

bool fed_t::noneIncludedIn(const raw_bound_t* matrix, cindex_t dim) const
{
    return std::none_of(begin(), end(), [matrix, dim](const dbm_t& d) { return dbm_is_subset_eq(d(), matrix, dim); });
}

// -------------------------------------------------------------- merge step

namespace {

/// Long lists are walked node by node with their matrices elsewhere in the
/// heap, so the walk waits on memory: the next matrix and the node after it
/// are asked for one step ahead.
inline void prefetchAhead(const fdbm_t* next, const fdbm_t* end, cindex_t dim)
{
    if (next == nullptr || next == end) return;
    __builtin_prefetch(next->next);
    const raw_bound_t* m = next->dbm();
    if (m == nullptr) return;
    const size_t cells = size_t{dim} * dim;
    for (size_t k = 0; k < cells; k += 16) __builtin_prefetch(m + k);
}

/// Which pairs the merge step tries a hull for: those whose rows differ in
/// at most one clock (Narrow: mode 0 under a non-zero merge mode) or that
/// have some equal row (Wide). Row d is equal when some k < d has the same
/// two entries (d, k) and (k, d) in both zones.
enum class HullRule : uint8_t { Narrow, Wide };

/// Z and Y compared over every clock pair k < d in one pass.
struct PairScan {
    bool separated = false;
    bool yIncludesZ = true;
    bool zIncludesY = true;
    bool hullAllowed = false;
};

/// Whether some cell l bounds Y and the transposed Z so that they leave no
/// common point (gap): their constants add to less than 0, or to 0 with both
/// strict; the sum wraps harmlessly when a bound is infinite (the cell is
/// then not counted). Also whether Z exceeds (above) or undercuts (below) Y
/// in some cell. The diagonal cells are equal in every zone and infinite in
/// zt, so they count for none of the three.
struct CellFlags {
    bool gap = false;
    bool above = false;
    bool below = false;
};

/// CellFlags over cells [0, n) one at a time.
inline CellFlags cellFlagsPlain(const raw_bound_t* y, const raw_bound_t* zt, const raw_bound_t* z, size_t n)
{
    int gap = 0, above = 0, below = 0;
    for (size_t k = 0; k < n; ++k) {
        const raw_bound_t a = y[k];
        const raw_bound_t b = zt[k];
        const int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b) -
                                                 static_cast<uint32_t>(a & b & 1));
        gap |= (a != dbm_LS_INFINITY) & (b != dbm_LS_INFINITY) & (sum <= 0);
        above |= z[k] > a ? 1 : 0;
        below |= z[k] < a ? 1 : 0;
    }
    return {gap != 0, above != 0, below != 0};
}

/// CellFlags in one pass, eight cells a block; most pairs of the merge step
/// are not separated, and then the inclusions read the same cells again. The
/// last block ends at the last cell and may overlap the one before: the flags
/// only gather, so a cell seen twice changes nothing.
__attribute__((target_clones("avx2", "default"))) CellFlags cellFlags(const raw_bound_t* __restrict y,
                                                                      const raw_bound_t* __restrict zt,
                                                                      const raw_bound_t* __restrict z, size_t n)
{
    using Vec = raw_bound_t __attribute__((vector_size(32)));
    using UVec = uint32_t __attribute__((vector_size(32)));
    using Words = uint64_t __attribute__((vector_size(32)));
    constexpr size_t LANES = 8;
    if (n < LANES) return cellFlagsPlain(y, zt, z, n);
    const Vec inf = Vec{} + dbm_LS_INFINITY;
    Vec gap{}, above{}, below{};
    const auto block = [&](size_t k) {
        Vec a, b, c;
        std::memcpy(&a, y + k, sizeof a);
        std::memcpy(&b, zt + k, sizeof b);
        std::memcpy(&c, z + k, sizeof c);
        const UVec ua = reinterpret_cast<UVec>(a);
        const UVec ub = reinterpret_cast<UVec>(b);
        const Vec sum = reinterpret_cast<Vec>(ua + ub - (ua & ub & 1u));
        gap |= (a != inf) & (b != inf) & (sum <= 0);
        above |= c > a;
        below |= c < a;
    };
    size_t k = 0;
    for (; k + LANES <= n; k += LANES) block(k);
    if (k < n) block(n - LANES);
    const auto any = [](const Vec& v) {
        const Words w = reinterpret_cast<Words>(v);
        return ((w[0] | w[1]) | (w[2] | w[3])) != 0;
    };
    return {any(gap), any(above), any(below)};
}

/// Z transposed (zt[k][d] = Z[d][k]), its diagonal infinite so that the
/// separation test skips it.
void transpose(const raw_bound_t* Z, raw_bound_t* zt, cindex_t dim)
{
    const size_t n = dim;
    for (size_t d = 0; d < n; ++d) {
        const raw_bound_t* row = Z + d * n;
        raw_bound_t* column = zt + d;
        // Four entries a step: the loop's own work is most of a step of one.
        size_t k = 0;
        for (; k + 4 <= n; k += 4, column += 4 * n) {
            column[0] = row[k];
            column[n] = row[k + 1];
            column[2 * n] = row[k + 2];
            column[3 * n] = row[k + 3];
        }
        for (; k < n; ++k, column += n) *column = row[k];
        zt[d * n + d] = dbm_LS_INFINITY;
    }
}

/// Whether the rule lets the merge step try the hull: counting stops as soon
/// as the answer is known (a second differing row, or a first equal one).
bool rowsAllowHull(const raw_bound_t* Z, const raw_bound_t* Y, cindex_t dim, HullRule rule)
{
    if (dim <= 2) return true;  // no clock pair left to differ in
    uint32_t differing = 0;
    for (cindex_t d = 1; d < dim; ++d) {
        bool equal = false;
        for (cindex_t k = 0; k < d; ++k) {
            if (Z[d * dim + k] == Y[d * dim + k] && Z[k * dim + d] == Y[k * dim + d]) {
                equal = true;
                break;
            }
        }
        if (rule == HullRule::Wide) {
            if (equal) return true;
        } else if (!equal && ++differing == 2) {
            return false;
        }
    }
    return rule == HullRule::Narrow;
}

/// Separation decides alone; it is read on every clock pair in both
/// directions at once against the transposed Z, in the same pass as the
/// whole-matrix inclusions, and the rows matter only when neither inclusion
/// holds.
PairScan scanPair(const raw_bound_t* Z, const raw_bound_t* zt, const raw_bound_t* Y, cindex_t dim, HullRule rule)
{
    PairScan scan;
    const size_t n = size_t{dim} * dim;
    const CellFlags flags = cellFlags(Y, zt, Z, n);
    if (flags.gap) {
        scan.separated = true;
        return scan;
    }
    scan.yIncludesZ = !flags.above;
    scan.zIncludesY = !flags.below;
    if (scan.yIncludesZ || scan.zIncludesY) return scan;
    scan.hullAllowed = rowsAllowHull(Z, Y, dim, rule);
    return scan;
}

/// The first cell l in [from, cells) where Z[l] < Y[l] (Tighter) or
/// Z[l] > Y[l] (else), or cells: eight cells a block, each block read as a
/// whole and then cell by cell only when it holds one.
template <bool Tighter>
__attribute__((always_inline)) inline size_t nextCell(const raw_bound_t* Z, const raw_bound_t* Y, size_t from,
                                                      size_t cells)
{
    using Vec = raw_bound_t __attribute__((vector_size(32)));
    using Words = uint64_t __attribute__((vector_size(32)));
    constexpr size_t LANES = 8;
    const auto holds = [](raw_bound_t z, raw_bound_t y) { return Tighter ? z < y : z > y; };
    for (; from + LANES <= cells; from += LANES) {
        Vec z, y;
        std::memcpy(&z, Z + from, sizeof z);
        std::memcpy(&y, Y + from, sizeof y);
        const Words w = reinterpret_cast<Words>(Tighter ? z < y : z > y);
        if (((w[0] | w[1]) | (w[2] | w[3])) == 0) continue;
        while (!holds(Z[from], Y[from])) ++from;
        return from;
    }
    while (from < cells && !holds(Z[from], Y[from])) ++from;
    return from;
}

/// The hull H of Z and Y minus Z lies in Y. H is the entry-wise maximum of
/// the two closed zones, itself closed, read here without being built. H
/// minus Z is the union, over the entries (i, j) where Z is tighter than H
/// (than Y), of the part P of H where x_j - x_i is below -Z[i][j]: any set of
/// constraints that defines Z gives that union, minimal or not, and every
/// part lies in H minus Z, so testing more parts than the minimal ones gives
/// the same answer. P is H with the one entry (j, i) tightened to a bound it
/// can meet, so P is closed with P[a][b] = min(H[a][b], H[a][j] + n +
/// H[i][b]), n the tightened bound. P lies in Y where H does; only the
/// entries where H exceeds Y (where Z does) need the second term below Y, so
/// each part is checked on those entries alone, without a copy or a closure.
/// The answer holds for every pair of a tighter and an exceeding entry, so
/// the pairs may be tried in any order: most pairs of the merge step fail at
/// the first tighter entry against its first exceeding entries, so both are
/// found as the test goes (the exceeding ones kept for the next tighter
/// entry) rather than by sorting all cells first.
__attribute__((target_clones("avx2", "default"))) bool hullRestInside(const raw_bound_t* Z, const raw_bound_t* Y,
                                                                      cindex_t dim)
{
    const size_t cells = size_t{dim} * dim;
    base::SmallBuffer<uint32_t, 256> above(cells);
    size_t nAbove = 0;
    size_t scanned = 0;  // cells looked at for `above` so far
    // The diagonal and the corner are equal in every zone: neither list holds them.
    for (size_t ij = nextCell<true>(Z, Y, 0, cells); ij < cells; ij = nextCell<true>(Z, Y, ij + 1, cells)) {
        const cindex_t j = static_cast<cindex_t>(ij % dim);
        const raw_bound_t* zI = Z + (ij - j);
        const raw_bound_t* yI = Y + (ij - j);
        const raw_bound_t n = dbm_bound_negate(Z[ij]);
        for (size_t m = 0;; ++m) {
            if (m == nAbove && scanned < cells) {
                const size_t k = nextCell<false>(Z, Y, scanned, cells);
                if (k < cells) above[nAbove++] = static_cast<uint32_t>(k);
                scanned = k < cells ? k + 1 : cells;
            }
            if (m == nAbove) break;
            const uint32_t k = above[m];
            const size_t aj = size_t{k / dim} * dim + j;
            const cindex_t b = static_cast<cindex_t>(k % dim);
            const raw_bound_t haj = std::max(Z[aj], Y[aj]);
            const raw_bound_t hib = std::max(zI[b], yI[b]);
            if (haj == dbm_LS_INFINITY || hib == dbm_LS_INFINITY) return false;
            if (dbm_bound_add(dbm_bound_add(haj, n), hib) > Y[k]) return false;
        }
    }
    return true;
}

/// Whether the hull of Z and Y adds no point (per mode).
bool tryMerge(const ifed_t* body, const fdbm_t* z, const fdbm_t* y, int mode)
{
    const cindex_t dim = body->dim;
    if (hullRestInside(z->dbm(), y->dbm(), dim)) return true;
    if (mode == 0) return false;
    dbm_t hull = z->dbm;
    hull += y->dbm;
    fed_t rest(hull);
    rest -= z->dbm;
    rest -= y->dbm;
    for (const fdbm_t* n = body->head; n != nullptr; n = n->next) {
        if (n == z || n == y) continue;
        if (mode == 1) {
            rest.prepareAdd(n->dbm(), dim);
        } else {
            rest -= n->dbm;
        }
        if (rest.isEmpty()) return true;
    }
    return false;
}

}  // namespace

void ifed_t::mergeConvex(ifed_t* body, cindex_t dim, size_t skip, int mode)
{
    if (body->size <= 1) return;
    fdbm_t** zLink = &body->head;
    for (size_t k = 0; k < skip && *zLink != nullptr; ++k) zLink = &(*zLink)->next;

    base::SmallBuffer<raw_bound_t, 256> zt(size_t{dim} * dim);
    const HullRule rule = mode == 0 && fed_t::mergeMode != 0 ? HullRule::Narrow : HullRule::Wide;
    while (*zLink != nullptr) {
        fdbm_t* z = *zLink;
        if (dim <= 1 && zLink != &body->head) {
            // Every zone of dimension 1 is the same point.
            removeNode(body, zLink);
            continue;
        }
        bool zDropped = false;
        if (zLink != &body->head) transpose(z->dbm(), zt.data(), dim);
        fdbm_t** yLink = &body->head;
        while (*yLink != z) {
            fdbm_t* y = *yLink;
            prefetchAhead(y->next, z, dim);
            const PairScan scan = scanPair(z->dbm(), zt.data(), y->dbm(), dim, rule);
            if (scan.separated) {
                yLink = &y->next;
                continue;
            }
            if (scan.yIncludesZ) {
                removeNode(body, zLink);
                zDropped = true;
                break;
            }
            if (scan.zIncludesY) {
                if (zLink == &y->next) zLink = yLink;
                removeNode(body, yLink);
                continue;
            }
            if (scan.hullAllowed && tryMerge(body, z, y, mode)) {
                z->dbm += y->dbm;
                transpose(z->dbm(), zt.data(), dim);
                if (zLink == &y->next) zLink = yLink;
                removeNode(body, yLink);
                yLink = &body->head;  // compare the hull again with every earlier DBM
                continue;
            }
            yLink = &y->next;
        }
        if (!zDropped) zLink = &z->next;
    }
}

// ------------------------------------------------- queries, list operations

raw_bound_t fed_t::maxUpperBound(cindex_t x) const
{
    raw_bound_t best = INT32_MIN;
    for (const fdbm_t* node = ifed->head; node != nullptr; node = node->next) {
        best = std::max(best, node->dbm(x, 0));
    }
    return best;
}

raw_bound_t fed_t::maxBoundAt(size_t index) const
{
    raw_bound_t best = INT32_MIN;
    for (const fdbm_t* node = ifed->head; node != nullptr; node = node->next) {
        best = std::max(best, node->dbm()[index]);
    }
    return best;
}

bool fed_t::holdsDBM(const dbm_t& d) const
{
    return std::any_of(begin(), end(), [&d](const dbm_t& mine) { return mine.sameAs(d); });
}

bool fed_t::hasEmptyDBM() const
{
    return std::any_of(begin(), end(), [](const dbm_t& d) { return d.isEmpty(); });
}

void fed_t::removeEmpty()
{
    forEachDBMDropEmpty(*this, [](const dbm_t& d) { return !d.isEmpty(); });
}

bool fed_t::removeDBM(const dbm_t& d)
{
    const dbm_t keep = d;  // d may be held by the node that goes
    setMutable();
    for (iterator it(ifed, &ifed->head); !it.atEnd(); ++it) {
        if (it->sameAs(keep)) {
            it.remove();
            return true;
        }
    }
    return false;
}

size_t fed_t::detachNodes(fdbm_t* nodes[])
{
    setMutable();
    size_t n = 0;
    for (fdbm_t* node = ifed->head; node != nullptr; node = node->next) nodes[n++] = node;
    ifed->head = nullptr;
    ifed->size = 0;
    return n;
}

void fed_t::attachNodes(fdbm_t* const nodes[], size_t n)
{
    setEmptyWithDimension(ifed->dim);  // a private body even when empty
    if (n == 0) return;
    for (size_t k = 0; k + 1 < n; ++k) nodes[k]->next = nodes[k + 1];
    nodes[n - 1]->next = nullptr;
    ifed->head = nodes[0];
    ifed->size = n;
}

void fed_t::getMatrices(const raw_bound_t* matrices[]) const
{
    size_t n = 0;
    for (const fdbm_t* node = ifed->head; node != nullptr; node = node->next) matrices[n++] = node->dbm();
}

}  // namespace dbm
