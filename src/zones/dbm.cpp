// Life cycle, copy-on-write, construction, relations and zone operations of
// dbm::dbm_t. Mutators first test on the current (possibly shared) matrix
// whether the result would differ, and copy only when it does.

#include "zones/dbm.h"

#include "zones/base.h"
#include "zones/dbm_table.h"
#include "zones/small_buffer.h"

#include <algorithm>
#include <cassert>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace dbm {

namespace {

constexpr raw_bound_t infinity = dbm_LS_INFINITY;

// Widened before multiplying: for dim 65536 the square would wrap to 0 in 32 bits.
size_t matrixBytes(cindex_t dim) { return size_t{dim} * dim * sizeof(raw_bound_t); }

/// Clock bit string on the stack for typical dimensions.
using ClockBits = base::SmallBuffer<uint32_t, 4>;

size_t popcount(const uint32_t bits[], size_t words)
{
    size_t n = 0;
    for (size_t w = 0; w < words; ++w) n += static_cast<size_t>(std::popcount(bits[w]));
    return n;
}

/// A body for one holder: count 1, no minimal graph, the matrix left to the caller.
idbm_t* ownedBody(cindex_t dim)
{
    idbm_t* b = DBMAllocator::instance().allocate(dim);
    b->info = dim;
    b->refCount = 1;
    b->minGraphCount = -1;
    return b;
}

}  // namespace

// ------------------------------------------------------------------ life cycle

dbm_t& dbm_t::operator=(const dbm_t& other) noexcept
{
    // The new reference is added before the old one is dropped, so self-assignment cannot lose the
    // last reference to the body.
    other.addReference();
    release();
    word = other.word;
    return *this;
}

// Takes over the body without touching its count and leaves other as an empty zone of the same
// dimension. A self-move must be skipped, or the zone would be released and lost.
dbm_t& dbm_t::operator=(dbm_t&& other) noexcept
{
    if (this != &other) {
        const uintptr_t otherTag = other.tag();
        release();
        word = other.word;
        other.word = otherTag;
    }
    return *this;
}

// word is either the address of a body or, for an empty zone, (dimension << 1) | 1, as resize
// writes it. The tag is read first because release may take away the body that knows the
// dimension.
void dbm_t::setEmpty() noexcept
{
    const uintptr_t t = tag();
    release();
    word = t;
}

// Passes on the verdict of a routine that worked on the matrix in place. On false the handle gives
// up that matrix and keeps just the dimension.
bool dbm_t::emptyUnless(bool nonEmpty) noexcept
{
    if (!nonEmpty) setEmpty();
    return nonEmpty;
}

void dbm_t::share(idbm_t* b) noexcept
{
    // Counting first keeps the body alive when it is already this handle's own and has no other
    // holder.
    ++b->refCount;
    release();
    word = reinterpret_cast<uintptr_t>(b);
}

// Gives this handle a new body whose matrix is uninitialised, so the caller must write all dim *
// dim entries. The allocation comes before release, so if it throws the old zone is still in
// place.
raw_bound_t* dbm_t::fresh(cindex_t dim)
{
    idbm_t* b = ownedBody(dim);
    release();
    word = reinterpret_cast<uintptr_t>(b);
    return b->matrix();
}

// Returns a matrix that this handle alone holds; the zone must not be empty. A shared body is
// copied and stays with its other holders, so a pointer taken from body()->matrix() earlier may
// still show the old entries and must not be used to read back changes.
raw_bound_t* dbm_t::writable()
{
    idbm_t* b = body();
    if (b->refCount > 1) {
        const cindex_t dim = b->getDimension();
        idbm_t* copy = ownedBody(dim);
        std::memcpy(copy->matrix(), b->matrix(), matrixBytes(dim));
        --b->refCount;  // cannot reach 0
        word = reinterpret_cast<uintptr_t>(copy);
        return copy->matrix();
    }
    // The sole holder changes its body in place, so what was derived from the old entries has to
    // go: the minimal-graph count is reset and the body leaves the table.
    b->minGraphCount = -1;
    if (b->isHashed()) DBMTable::instance().unlink(b);
    return b->matrix();
}

raw_bound_t* dbm_t::getCopy()
{
    if (isEmpty()) throw std::logic_error("dbm_t::getCopy: the zone is empty");
    return writable();
}

void dbm_t::intern()
{
    if (isEmpty()) return;
    // The table takes over this handle's reference and hands one back.
    word = reinterpret_cast<uintptr_t>(DBMTable::instance().intern(body()));
}

void dbm_t::requireDimension(cindex_t dim, const char* operation) const
{
    if (dim != getDimension()) {
        throw std::invalid_argument(std::string("dbm_t::") + operation + ": dimension " + std::to_string(dim) +
                                    " given for a zone of dimension " + std::to_string(getDimension()));
    }
}

// ---------------------------------------------------------------- construction

void dbm_t::copyFrom(const raw_bound_t* matrix, cindex_t dim)
{
    // Equal contents return early, which keeps the sharing and the table entry. A shared body that
    // differs gets fresh instead of writable, whose copy would be overwritten at once.
    if (!isEmpty() && getDimension() == dim) {
        if (std::memcmp(body()->matrix(), matrix, matrixBytes(dim)) == 0) return;
        if (!isShared()) {
            std::memcpy(writable(), matrix, matrixBytes(dim));
            return;
        }
    }
    std::memcpy(fresh(dim), matrix, matrixBytes(dim));
}

void dbm_t::copyTo(raw_bound_t* out, cindex_t dim) const
{
    if (isEmpty()) {
        // Raw -1 means <= -1, which no point meets on the diagonal, so it marks the empty zone.
        // Only this one word is written, and dim is not checked.
        out[0] = -1;
        return;
    }
    requireDimension(dim, "copyTo");
    std::memcpy(out, body()->matrix(), matrixBytes(dim));
}

// Builds the zone x_i > lower[i] without upper bounds. Row 0 holds x_0 - x_i, so lower[i] = 3
// gives < -3, raw -6, and a clock without a constant gets x_i >= 0. lower[0] is not read. The
// matrix is closed as it stands, since every path through another clock is infinite.
void dbm_t::fromLowerBounds(const int32_t lower[], cindex_t dim)
{
    raw_bound_t* d = fresh(dim);
    base_ints_fill(d, d + size_t{dim} * dim, infinity);
    for (cindex_t i = 0; i < dim; ++i) d[i * dim + i] = dbm_LE_ZERO;
    for (cindex_t i = 1; i < dim; ++i) d[i] = lower[i] == dbm_NO_CONSTANT ? dbm_LE_ZERO : dbm_bound_ls(-lower[i]);
}

// Picks where setZero and setInit write, or returns null when nothing is left to write. Both
// overwrite the whole matrix, so a shared one is tested with holds and replaced without copying,
// while a sole holder skips the test.
template <class Holds>
raw_bound_t* dbm_t::overwriteTarget(Holds holds)
{
    const cindex_t dim = getDimension();
    if (isEmpty() && dim == 1) {
        share(DBMAllocator::instance().dimensionOne());
        return nullptr;
    }
    if (isEmpty()) return fresh(dim);
    if (isShared()) return holds(body()->matrix()) ? nullptr : fresh(dim);
    return writable();
}

// With every entry at <= 0 all clocks equal the reference clock, which leaves the origin alone.
void dbm_t::setZero()
{
    const size_t n = size_t{getDimension()} * getDimension();
    raw_bound_t* d = overwriteTarget([n](const raw_bound_t* m) { return base_ints_differ(m, n, dbm_LE_ZERO) == 0; });
    if (d != nullptr) base_ints_fill(d, d + n, dbm_LE_ZERO);
}

void dbm_t::setInit()
{
    const cindex_t dim = getDimension();
    raw_bound_t* d = overwriteTarget([dim](const raw_bound_t* m) { return dbm_is_init(m, dim); });
    if (d != nullptr) dbm_init(d, dim);
}

// --------------------------------------------------------------------- relations

bool dbm_t::operator==(const dbm_t& other) const
{
    // Equal words mean the same body or two empty zones of one dimension. Past this test, a zone
    // that is empty on either side cannot be equal.
    if (word == other.word) return true;
    if (isEmpty() || other.isEmpty()) return false;
    const cindex_t dim = getDimension();
    if (dim != other.getDimension()) return false;
    return std::memcmp(body()->matrix(), other.body()->matrix(), matrixBytes(dim)) == 0;
}

bool dbm_t::operator==(const raw_bound_t* matrix) const
{
    if (isEmpty()) return false;
    return std::memcmp(body()->matrix(), matrix, matrixBytes(getDimension())) == 0;
}

bool dbm_t::operator<=(const dbm_t& other) const
{
    if (word == other.word) return true;
    const cindex_t dim = getDimension();
    // Compared before emptiness, so an empty zone is included only in zones of its own dimension.
    if (dim != other.getDimension()) return false;
    if (isEmpty()) return true;
    if (other.isEmpty()) return false;
    return dbm_is_subset_eq(body()->matrix(), other.body()->matrix(), dim);
}

bool dbm_t::operator<(const raw_bound_t* matrix) const
{
    // matrix stands for a non-empty zone of this dimension, so an empty zone is strictly inside
    // it.
    if (isEmpty()) return true;
    return dbm_relation(body()->matrix(), matrix, getDimension()) == dbm_SUBSET;
}

bool dbm_t::operator>(const raw_bound_t* matrix) const
{
    if (isEmpty()) return false;
    return dbm_relation(body()->matrix(), matrix, getDimension()) == dbm_SUPERSET;
}

int dbm_t::relation(const dbm_t& other) const
{
    if (word == other.word) return dbm_EQUAL;
    const cindex_t dim = getDimension();
    if (dim != other.getDimension()) return dbm_DIFFERENT;
    // Two empty zones of one dimension have equal words and have returned already.
    if (isEmpty()) return dbm_SUBSET;
    if (other.isEmpty()) return dbm_SUPERSET;
    return dbm_relation(body()->matrix(), other.body()->matrix(), dim);
}

int dbm_t::relation(const raw_bound_t* matrix, cindex_t dim) const
{
    if (dim != getDimension()) return dbm_DIFFERENT;
    if (isEmpty()) return dbm_SUBSET;
    return dbm_relation(body()->matrix(), matrix, dim);
}

// ----------------------------------------------------------------------- queries

bool dbm_t::hasZero() const { return !isEmpty() && dbm_has_zero(body()->matrix(), getDimension()); }

// False when some clock is fixed to a single value. The weak bounds x <= u and x >= l have raw
// values 2u + 1 and 1 - 2l, which add up to 2 exactly when u = l: x <= 5 is 11 and x >= 5 is -9.
// The weak tests also rule out the infinite bound, whose raw value is even.
bool dbm_t::isUnpinned() const
{
    if (isEmpty()) return false;
    const cindex_t dim = getDimension();
    const raw_bound_t* d = body()->matrix();
    for (cindex_t i = 1; i < dim; ++i) {
        const raw_bound_t upper = d[i * dim];
        const raw_bound_t lower = d[i];
        if (dbm_bound_is_weak(upper) && dbm_bound_is_weak(lower) && upper == 2 - lower) return false;
    }
    return true;
}

// Takes, over the clocks with a finite upper bound, the largest difference between that bound and
// the constant of x_i - x_k; i = k contributes its own upper bound. With x_1 <= 10, x_1 - x_2 <= 4
// and x_2 <= 8, k = 2 gives max(10 - 4, 8 - 0) = 8. Strictness is ignored. An empty zone gives
// dbm_NO_CONSTANT, and a zone without finite upper bounds dbm_INFINITY.
int32_t dbm_t::derivedBound(cindex_t k) const
{
    if (isEmpty()) return dbm_NO_CONSTANT;
    const cindex_t dim = getDimension();
    const raw_bound_t* d = body()->matrix();
    int32_t result = dbm_INFINITY;
    bool any = false;
    for (cindex_t i = 1; i < dim; ++i) {
        const raw_bound_t upper = d[i * dim];
        if (upper == infinity) continue;
        const int32_t v = dbm_bound_constant(upper) - dbm_bound_constant(d[i * dim + k]);
        // The first value must replace the initial dbm_INFINITY, which would otherwise win the
        // maximum.
        if (!any || v > result) result = v;
        any = true;
    }
    return result;
}

bool dbm_t::exceedsConstraint(cindex_t i, cindex_t j, raw_bound_t b) const
{
    return !isEmpty() && (*this)(i, j) > b;
}

bool dbm_t::intersects(const dbm_t& other) const
{
    if (isEmpty() || other.isEmpty()) return false;
    const cindex_t dim = getDimension();
    if (dim != other.getDimension()) return false;
    return dbm_may_intersect(body()->matrix(), other.body()->matrix(), dim);
}

bool dbm_t::intersects(const raw_bound_t* matrix, cindex_t dim) const
{
    if (isEmpty() || dim != getDimension()) return false;
    return dbm_may_intersect(body()->matrix(), matrix, dim);
}

bool dbm_t::contains(const int32_t point[], cindex_t dim) const
{
    if (isEmpty()) return false;
    requireDimension(dim, "contains");
    return dbm_contains_int_point(point, body()->matrix(), dim);
}

// -------------------------------------------------------------- constraining

bool dbm_t::constrain(cindex_t i, cindex_t j, raw_bound_t c)
{
    if (isEmpty()) return false;
    const cindex_t dim = getDimension();
    const raw_bound_t* d = body()->matrix();
    if (c >= d[i * dim + j]) return true;
    // In a closed matrix the opposite entry is already the tightest way back, so this one
    // comparison decides emptiness. x <= 3 (raw 7) against x >= 5 (raw -9) gives -9 <= 1 - 7, and
    // the zone becomes empty.
    if (dbm_bound_contradicts(c, d[j * dim + i])) {
        setEmpty();
        return false;
    }
    dbm_lower_entry(writable(), dim, i, j, c);
    return true;
}

bool dbm_t::constrainEqual(cindex_t x, int32_t v)
{
    if (isEmpty()) return false;
    const cindex_t dim = getDimension();
    const raw_bound_t* d = body()->matrix();
    const raw_bound_t upper = std::min(d[x * dim], dbm_bound_le(v));
    const raw_bound_t lower = std::min(d[x], dbm_bound_le(-v));
    if (upper == d[x * dim] && lower == d[x]) return true;
    // For x in [2, 8], v = 9 gives upper min(17, 19) = 17 and lower min(-3, -17) = -17; -17 <= 1 -
    // 17 holds, so the zone is empty. v = 5 gives 11 and -9, which do not contradict each other.
    if (dbm_bound_contradicts(upper, lower)) {
        setEmpty();
        return false;
    }
    raw_bound_t* w = writable();
    w[x * dim] = upper;
    w[x] = lower;
    // Both changed entries run between clocks 0 and x, so closing through these two clocks is
    // enough.
    return emptyUnless(dbm_close_clock(w, dim, 0) && dbm_close_clock(w, dim, x));
}

namespace {

/// Tests the records against a shared matrix: false when one contradicts it,
/// else the indices of the records that tighten it go to noted.
template <class Index>
bool constrainShared(const raw_bound_t* d, cindex_t dim, const clock_constraint_t c[], size_t n, Index index,
                     base::SmallBuffer<size_t, 16>& noted, size_t& count)
{
    count = 0;
    for (size_t r = 0; r < n; ++r) {
        const cindex_t i = index(c[r].i);
        const cindex_t j = index(c[r].j);
        if (c[r].bound < d[i * dim + j]) {
            // Each record is tested against the unchanged matrix alone; records that contradict
            // one another are left for the closing step to find.
            if (dbm_bound_contradicts(c[r].bound, d[j * dim + i])) return false;
            noted[count++] = r;
        }
    }
    return true;
}

}  // namespace

bool dbm_t::constrainAll(const clock_constraint_t constraints[], size_t n)
{
    return constrainAll(nullptr, constraints, n);
}

// A null table means that the constraints use this zone's clock indices directly. A sole holder
// applies them in place, while a shared zone is scanned first, so that no copy is made when
// nothing is tightened or one record already contradicts the matrix.
bool dbm_t::constrainAll(const cindex_t table[], const clock_constraint_t constraints[], size_t n)
{
    if (isEmpty()) return false;
    if (n == 0) return true;
    const cindex_t dim = getDimension();
    auto index = [table](cindex_t k) { return table != nullptr ? table[k] : k; };
    if (!isShared()) {
        raw_bound_t* w = writable();
        return emptyUnless(table != nullptr ? dbm_constrain_all_indexed(w, dim, table, constraints, n)
                                            : dbm_constrain_all(w, dim, constraints, n));
    }
    base::SmallBuffer<size_t, 16> noted(n);
    size_t count = 0;
    if (!constrainShared(body()->matrix(), dim, constraints, n, index, noted, count)) {
        setEmpty();
        return false;
    }
    if (count == 0) return true;
    raw_bound_t* w = writable();
    if (count == 1) {
        const clock_constraint_t& c = constraints[noted[0]];
        const cindex_t i = index(c.i);
        const cindex_t j = index(c.j);
        // constrainShared has ruled out a contradiction with the opposite entry, so a single
        // tightened entry cannot empty the zone.
        dbm_lower_entry(w, dim, i, j, c.bound);
        return true;
    }
    ClockBits touched(dbm_bits_words(dim), 0u);
    for (size_t k = 0; k < count; ++k) {
        const clock_constraint_t& c = constraints[noted[k]];
        const cindex_t i = index(c.i);
        const cindex_t j = index(c.j);
        // Two records may name the same entry, and the tighter one must win whatever their order.
        w[i * dim + j] = std::min(w[i * dim + j], c.bound);
        dbm_bit_set(touched.data(), i);
        dbm_bit_set(touched.data(), j);
    }
    // New shorter paths must use a changed entry, so closing is limited to the clocks at the ends
    // of those entries. Here the records can still prove contradictory together.
    return emptyUnless(dbm_close_touched(w, dim, touched.data()));
}

// Lowers every entry between two clocks other than k to at most <= 0, which makes those clocks
// equal. Unless k is 0 the reference clock is among them, so they all become 0. Returns false when
// this empties the zone.
bool dbm_t::setOthersZero(cindex_t k)
{
    if (isEmpty()) return false;
    const cindex_t dim = getDimension();
    raw_bound_t* w = writable();
    ClockBits touched(dbm_bits_words(dim), 0u);
    size_t changes = 0;
    cindex_t lastI = 0;
    cindex_t lastM = 0;
    for (cindex_t i = 0; i < dim; ++i) {
        if (i == k) continue;
        for (cindex_t m = 0; m < dim; ++m) {
            if (m == k || m == i || w[i * dim + m] <= dbm_LE_ZERO) continue;
            w[i * dim + m] = dbm_LE_ZERO;
            // x_m - x_i < 0 leaves no room for x_i - x_m <= 0. The half-changed matrix does not
            // matter, since setEmpty gives it up.
            if (w[m * dim + i] < dbm_LE_ZERO) {
                setEmpty();
                return false;
            }
            dbm_bit_set(touched.data(), i);
            dbm_bit_set(touched.data(), m);
            ++changes;
            lastI = i;
            lastM = m;
        }
    }
    // A single changed entry has passed the test above, so it cannot empty the zone. Several may
    // conflict through longer paths, so their closing has to be checked.
    if (changes == 1) dbm_close_entry(w, dim, lastI, lastM);
    return changes <= 1 || emptyUnless(dbm_close_touched(w, dim, touched.data()));
}

// ----------------------------------------------------------- delay and freeing

void dbm_t::up()
{
    if (isEmpty()) return;
    const cindex_t dim = getDimension();
    const raw_bound_t* d = body()->matrix();
    cindex_t i = 1;
    while (i < dim && d[i * dim] == infinity) ++i;
    // With every upper bound already infinite a delay changes nothing, and a shared body stays
    // shared.
    if (i == dim) return;
    dbm_up(writable(), dim);
}

bool dbm_t::upBounded(const clock_constraint_t c[], size_t n)
{
    if (isEmpty()) return false;
    const cindex_t dim = getDimension();
    // Only upper bounds on real clocks are accepted, that is x_i - x_0 with i from 1.
    for (size_t k = 0; k < n; ++k) assert(c[k].j == 0 && c[k].i > 0 && c[k].i < dim);
    return emptyUnless(dbm_up_bounded(writable(), dim, c, n));
}

bool dbm_t::upBoundedExtrapolateLU(const clock_constraint_t c[], size_t n, const int32_t lower[],
                                   const int32_t upper[])
{
    if (isEmpty()) return false;
    const cindex_t dim = getDimension();
    for (size_t k = 0; k < n; ++k) assert(c[k].j == 0 && c[k].i > 0 && c[k].i < dim);
    return emptyUnless(dbm_up_bounded_extrapolate_lu(writable(), dim, c, n, lower, upper));
}

void dbm_t::upStopped(const uint32_t stopped[])
{
    if (isEmpty()) return;
    dbm_up_stop(writable(), getDimension(), stopped);
}

void dbm_t::downStopped(const uint32_t stopped[])
{
    if (isEmpty()) return;
    dbm_down_stop(writable(), getDimension(), stopped);
}

// Running time backwards replaces the bound on x_0 - x_i by the tightest of <= 0 and the bounds on
// x_k - x_i, as no clock may pass below 0. With x_1 >= 5 and x_2 - x_1 <= -2, the new entry for
// x_1 is min(1, -3) = -3, so x_1 >= 2.
void dbm_t::down()
{
    if (isEmpty()) return;
    const cindex_t dim = getDimension();
    const raw_bound_t* d = body()->matrix();
    for (cindex_t i = 1; i < dim; ++i) {
        if (d[i] > dbm_LS_ZERO) continue;  // already x_i >= 0 or looser
        raw_bound_t lower = dbm_LE_ZERO;
        for (cindex_t k = 1; k < dim; ++k) {
            if (d[k] != infinity) lower = std::min(lower, d[k * dim + i]);
        }
        if (lower == d[i]) continue;
        raw_bound_t* w = writable();
        w[i] = lower;
        // The clocks before i were found unchanged, so the work goes on from i + 1 in the writable
        // matrix.
        dbm_down_from(w, dim, i + 1);
        return;
    }
}

namespace {

/// x has no upper bound: every x - x_j is unbounded.
bool upperFree(const raw_bound_t* d, cindex_t dim, cindex_t x)
{
    for (cindex_t j = 0; j < dim; ++j) {
        if (j != x && d[x * dim + j] != infinity) return false;
    }
    return true;
}

/// x has no lower bound but x >= 0: column x equals column 0.
bool lowerFree(const raw_bound_t* d, cindex_t dim, cindex_t x)
{
    for (cindex_t j = 0; j < dim; ++j) {
        if (j != x && d[j * dim + x] != d[j * dim]) return false;
    }
    return true;
}

}  // namespace

void dbm_t::freeClock(cindex_t x)
{
    if (isEmpty()) return;
    const cindex_t dim = getDimension();
    const raw_bound_t* d = body()->matrix();
    // Nothing changes only if x is already unbounded above and limited below by zero alone, so
    // either failing test calls for the update.
    if (!upperFree(d, dim, x) || !lowerFree(d, dim, x)) dbm_free_clock(writable(), dim, x);
}

void dbm_t::freeDown(cindex_t x)
{
    if (isEmpty()) return;
    const cindex_t dim = getDimension();
    if (!lowerFree(body()->matrix(), dim, x)) dbm_free_down(writable(), dim, x);
}

void dbm_t::freeUp(cindex_t x)
{
    if (isEmpty()) return;
    const cindex_t dim = getDimension();
    if (!upperFree(body()->matrix(), dim, x)) dbm_free_up(writable(), dim, x);
}

void dbm_t::freeAllUp()
{
    if (isEmpty() || dbm_is_free_all_up(body()->matrix(), getDimension())) return;
    dbm_free_all_up(writable(), getDimension());
}

void dbm_t::freeAllDown()
{
    // A zero result means that there is nothing to free, so no copy is made.
    if (isEmpty() || dbm_test_free_all_down(body()->matrix(), getDimension()) == 0) return;
    dbm_free_all_down(writable(), getDimension());
}

// -------------------------------------------------------------- clock updates

void dbm_t::assignValue(cindex_t x, int32_t v)
{
    if (isEmpty()) return;
    const cindex_t dim = getDimension();
    const raw_bound_t* d = body()->matrix();
    const raw_bound_t upper = dbm_bound_le(v);
    const raw_bound_t lower = dbm_bound_le(-v);
    bool same = d[x * dim] == upper && d[x] == lower;
    for (cindex_t j = 1; j < dim && same; ++j) {
        if (j == x) continue;
        // Compares with the entries the assignment would give: x - x_j is bounded by v plus the
        // bound on x_0 - x_j, and x_j - x by the upper bound of x_j minus v. With v = 4 and x_j in
        // [1, 6] these are <= 3 and <= 2.
        same = d[x * dim + j] == dbm_bound_add_inf(upper, d[j]) && d[j * dim + x] == dbm_bound_add_inf(d[j * dim], lower);
    }
    if (!same) dbm_update_value(writable(), dim, x, v);
}

void dbm_t::assignClock(cindex_t x, cindex_t y)
{
    if (isEmpty() || x == y) return;
    const cindex_t dim = getDimension();
    const raw_bound_t* d = body()->matrix();
    bool same = true;
    for (cindex_t j = 0; j < dim && same; ++j) {
        // After the assignment the rows and columns of x and y agree outside the diagonal of x.
        // For j = y this demands x - y <= 0 and y - x <= 0.
        if (j != x) same = d[x * dim + j] == d[y * dim + j] && d[j * dim + x] == d[j * dim + y];
    }
    if (!same) dbm_copy_clock(writable(), dim, x, y);
}

void dbm_t::assignClockPlus(cindex_t x, cindex_t y, int32_t v)
{
    if (isEmpty()) return;
    // update calls back here only for x != y with v != 0, so the two cannot call each other
    // endlessly.
    if (x == y || v == 0) {
        update(x, y, v);
        return;
    }
    const cindex_t dim = getDimension();
    const raw_bound_t* d = body()->matrix();
    // Adding 2v to a raw bound moves its constant by v and keeps the weak bit: for v = 3, y <= 5
    // (raw 11) becomes x <= 8 (raw 17). The infinite bound is kept apart below, as a shift would
    // turn it into another value.
    const raw_bound_t shift = static_cast<raw_bound_t>(2 * v);
    bool same = true;
    for (cindex_t j = 0; j < dim && same; ++j) {
        if (j == x) continue;
        const raw_bound_t row = d[y * dim + j] == infinity ? infinity : d[y * dim + j] + shift;
        const raw_bound_t column = d[j * dim + y] == infinity ? infinity : d[j * dim + y] - shift;
        same = d[x * dim + j] == row && d[j * dim + x] == column;
    }
    if (!same) dbm_update_clock(writable(), dim, x, y, v);
}

// Performs x := y + v by sending each case to its cheapest form; x = y with v = 0 changes nothing
// and makes no copy.
void dbm_t::update(cindex_t x, cindex_t y, int32_t v)
{
    if (isEmpty()) return;
    if (x != y) {
        if (v != 0) {
            assignClockPlus(x, y, v);
        } else {
            assignClock(x, y);
        }
    } else if (v != 0) {
        dbm_shift_clock(writable(), getDimension(), x, v);
    }
}

void dbm_t::swapClocks(cindex_t x, cindex_t y)
{
    if (isEmpty()) return;
    // Both differences at <= 0 mean that the clocks are equal, so a swap changes nothing.
    if ((*this)(x, y) == dbm_LE_ZERO && (*this)(y, x) == dbm_LE_ZERO) return;
    dbm_swap_clocks(writable(), getDimension(), x, y);
}

// ------------------------------------------------- strengthening, weakening

bool dbm_t::makeLowerStrict() { return !isEmpty() && emptyUnless(dbm_tighten_down(writable(), getDimension())); }

// The emptiness test must come first, since writable needs a body.
bool dbm_t::makeUpperStrict() { return !isEmpty() && emptyUnless(dbm_tighten_up(writable(), getDimension())); }

namespace {

/// True when the strict, finite entry (i, j) stays strict once the bounds of
/// column j (weakColumn) or of row i are made weak: some path i -> m -> j, with
/// that step taken weak, still gives exactly the entry's strict bound.
bool keptStrict(const raw_bound_t* d, cindex_t dim, cindex_t i, cindex_t j, bool weakColumn)
{
    const raw_bound_t weak = dbm_bound_weak(d[i * dim + j]);
    for (cindex_t m = 0; m < dim; ++m) {
        if (m == i || m == j) continue;
        raw_bound_t first = d[i * dim + m];
        raw_bound_t second = d[m * dim + j];
        // dbm_bound_add accepts finite bounds only.
        if (first == infinity || second == infinity) continue;
        if (weakColumn) {
            second = dbm_bound_weak(second);
        } else {
            first = dbm_bound_weak(first);
        }
        // Below the weak form means at most the strict bound. For an entry < 5 (weak form 11),
        // steps < 2 and <= 3 add up to 4 + 7 - 1 = 10 and keep it strict, while <= 2 and <= 3 add
        // up to 11 and do not.
        if (dbm_bound_add(first, second) < weak) return true;
    }
    return false;
}

// The infinite bound has an even raw value and would pass for strict, so it is excluded first.
bool relaxable(raw_bound_t b) { return b != infinity && dbm_bound_is_strict(b); }

/// Relaxing column c (column) or row c would change some entry.
bool relaxChanges(const raw_bound_t* d, cindex_t dim, cindex_t c, bool column)
{
    for (cindex_t j = 0; j < dim; ++j) {
        const cindex_t from = column ? j : c;
        const cindex_t to = column ? c : j;
        // The diagonal needs no exception here, because it is weak and so never relaxable.
        if (relaxable(d[from * dim + to]) && !keptStrict(d, dim, from, to, column)) return true;
    }
    return false;
}

}  // namespace

void dbm_t::relaxLower(cindex_t c)
{
    if (isEmpty()) return;
    const cindex_t dim = getDimension();
    if (relaxChanges(body()->matrix(), dim, c, true)) dbm_relax_down_clock(writable(), dim, c);
}

void dbm_t::relaxUpper(cindex_t c)
{
    if (isEmpty()) return;
    const cindex_t dim = getDimension();
    if (relaxChanges(body()->matrix(), dim, c, false)) dbm_relax_up_clock(writable(), dim, c);
}

void dbm_t::relaxAll()
{
    if (isEmpty()) return;
    const cindex_t dim = getDimension();
    const raw_bound_t* d = body()->matrix();
    const size_t n = size_t{dim} * dim;
    // Entry 0 is the diagonal entry of the reference clock, which is weak in a non-empty zone.
    for (size_t k = 1; k < n; ++k) {
        if (relaxable(d[k])) {
            dbm_relax_all(writable(), dim);
            return;
        }
    }
}

void dbm_t::widen()
{
    if (isEmpty()) return;
    const cindex_t dim = getDimension();
    raw_bound_t* w = writable();
    // Row 0 turns strict first with its constants kept, so the loop below, which moves weak bounds
    // only, passes over it. x >= 3 (raw -5) becomes x > 3 (raw -6), while x <= 5 (raw 11) becomes
    // x < 6 (raw 12).
    for (cindex_t j = 1; j < dim; ++j) w[j] = dbm_bound_strict(w[j]);
    for (cindex_t i = 0; i < dim; ++i) {
        for (cindex_t j = 0; j < dim; ++j) {
            raw_bound_t& b = w[i * dim + j];
            if (i != j && dbm_bound_is_weak(b)) b += 1;  // <= c becomes < c + 1
        }
    }
}

// ---------------------------------------------------- convex union, intersection

void dbm_t::convexUnion(const raw_bound_t* matrix, cindex_t dim)
{
    if (isEmpty()) {
        requireDimension(dim, "convexUnion");
        copyFrom(matrix, dim);
        return;
    }
    requireDimension(dim, "convexUnion");
    const raw_bound_t* d = body()->matrix();
    const size_t n = size_t{dim} * dim;
    // The first and last entries are diagonal and equal in both matrices, so the scan leaves them
    // out. It stops at the first entry where matrix is looser; if there is none, the zone already
    // contains the other and no copy is made.
    size_t k = 1;
    while (k + 1 < n && matrix[k] <= d[k]) ++k;
    if (k + 1 >= n) return;
    raw_bound_t* w = writable();
    // Entries before k need no update. The entrywise maximum of two closed matrices is closed
    // again, so no closing follows.
    for (; k + 1 < n; ++k) w[k] = std::max(w[k], matrix[k]);
}

dbm_t& dbm_t::operator+=(const dbm_t& other)
{
    if (other.isEmpty() || sameAs(other)) return *this;
    requireDimension(other.getDimension(), "operator+=");
    if (isEmpty()) {
        // The union with an empty zone is the other zone, so its body is shared rather than
        // copied.
        share(other.body());
    } else {
        convexUnion(other.body()->matrix(), getDimension());
    }
    return *this;
}

dbm_t& dbm_t::operator+=(const raw_bound_t* matrix)
{
    convexUnion(matrix, getDimension());
    return *this;
}

// True tells the caller that the result is matrix itself, which it then shares or copies in; this
// happens only for a shared body that strictly contains matrix. False covers an unchanged, a
// narrowed and an emptied zone alike.
bool dbm_t::intersectionWith(const raw_bound_t* matrix, cindex_t dim)
{
    if (isEmpty()) return false;
    requireDimension(dim, "intersectionWith");
    if (isShared()) {
        const raw_bound_t* d = body()->matrix();
        switch (dbm_relation(d, matrix, dim)) {
        case dbm_SUBSET:
        case dbm_EQUAL:
            return false;
        case dbm_SUPERSET:
            return true;
        default:
            break;
        }
        // Tested before writable, so that a shared matrix is not copied just to find the result
        // empty.
        if (!dbm_may_intersect(d, matrix, dim)) {
            setEmpty();
            return false;
        }
    }
    if (!dbm_intersection(writable(), matrix, dim)) setEmpty();
    return false;
}

dbm_t& dbm_t::operator&=(const dbm_t& other)
{
    if (isEmpty() || sameAs(other)) return *this;
    requireDimension(other.getDimension(), "operator&=");
    if (other.isEmpty()) {
        setEmpty();
    } else if (intersectionWith(other.body()->matrix(), getDimension())) {
        share(other.body());
    }
    return *this;
}

dbm_t& dbm_t::operator&=(const raw_bound_t* matrix)
{
    if (isEmpty()) return *this;
    const cindex_t dim = getDimension();
    // The whole matrix is replaced, so fresh is enough and the old entries need no copy.
    if (intersectionWith(matrix, dim)) std::memcpy(fresh(dim), matrix, matrixBytes(dim));
    return *this;
}

// ----------------------------------------------------------- changing clocks

void dbm_t::resize(const uint32_t before[], const uint32_t after[], size_t words, cindex_t table[])
{
    // Each bit set in after is a clock of the new zone, the reference clock included, so their
    // number is the new dimension. table is filled on every path that returns, even for an empty
    // zone.
    const cindex_t newDim = static_cast<cindex_t>(popcount(after, words));
    if (isEmpty() || std::memcmp(before, after, words * sizeof(uint32_t)) == 0) {
        base_bits_to_indices(after, words, table);
        // An empty zone has no matrix to convert, so only the dimension in its tag changes: newDim
        // 3 gives 7.
        if (isEmpty()) word = (uintptr_t{newDim} << 1) | 1u;
        return;
    }
    requireDimension(static_cast<cindex_t>(popcount(before, words)), "resize");
    if (newDim < 2) {
        table[0] = 0;
        share(DBMAllocator::instance().dimensionOne());
        return;
    }
    idbm_t* b = ownedBody(newDim);
    dbm_resize(body()->matrix(), b->matrix(), getDimension(), before, after, words, table);
    // Released only now, because dbm_resize has just read the old matrix.
    release();
    word = reinterpret_cast<uintptr_t>(b);
}

// Does the work of resize from a ready-made table that the caller supplies. An empty zone ignores
// the table and takes on just the new dimension.
void dbm_t::changeClocks(const int32_t table[], cindex_t newDim)
{
    if (isEmpty()) {
        word = (uintptr_t{newDim} << 1) | 1u;
        return;
    }
    // Below two clocks only the reference clock is left, so the shared body of dimension 1
    // replaces the matrix.
    if (newDim < 2) {
        share(DBMAllocator::instance().dimensionOne());
        return;
    }
    idbm_t* b = ownedBody(newDim);
    dbm_resize_by_table(b->matrix(), body()->matrix(), newDim, getDimension(), table);
    release();
    word = reinterpret_cast<uintptr_t>(b);
}

}  // namespace dbm
