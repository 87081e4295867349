// Federations: timed predecessors and successors avoiding bad zones, and the
// past after a subtraction.
//
// For a goal zone D and a convex bad zone B (down = past, up = future):
//   Pred(D, B) = (down(D) - down(B)) | down((D & down(B)) - B)
//   Post(D, B) = (up(D) - up(B)) | up((D & up(B)) - B)
// Both are exact for convex B; a federation goal is handled zone by zone and a
// bad federation by intersecting over its zones.

#include "zones/federation.h"

#include <vector>

namespace dbm {

// -------------------------------------------------------- timed predecessor

fed_t& fed_t::timedPredecessor(const fed_t& bad, const raw_bound_t* restriction)
{
    if (ifed == bad.ifed) {
        setEmpty();
        return *this;
    }
    if (bad.ifed->size == 1) return timedPredecessor(bad.ifed->head->dbm, restriction);
    if (bad.ifed->size == 0) {
        down();
        if (restriction != nullptr && ifed->size != 0) *this &= restriction;
        return *this;
    }
    if (ifed->size == 0) return *this;

    // For a goal DBM d with c = down(d) & restriction and one bad DBM b with
    // P = down(b) & restriction, Pred(d, b) is c - P plus the escape
    // E = down((P & d) - b) & restriction, which lies in both c and P. So
    // for any r within c, r & Pred(d, b) = (r - P) | (r & E): the bad DBMs
    // are taken one by one from what is left, and only the small escape is
    // intersected. Each P is the same for every goal DBM.
    const cindex_t dim = ifed->dim;
    static thread_local std::vector<dbm_t> pasts;  // kept for its room; emptied at the end
    pasts.clear();
    for (const fdbm_t* b = bad.ifed->head; b != nullptr; b = b->next) {
        dbm_t past = b->dbm;
        past.down();
        if (restriction != nullptr) past &= restriction;
        pasts.push_back(std::move(past));
    }
    fed_t result(dim);
    for (const dbm_t& d : *this) {
        dbm_t c = d;
        c.down();
        if (restriction != nullptr) c &= restriction;
        fed_t r(c);
        size_t k = 0;
        for (const fdbm_t* b = bad.ifed->head; b != nullptr; b = b->next, ++k) {
            if (r.ifed->size == 0) break;
            const dbm_t& past = pasts[k];
            if (past.isEmpty() || !c.intersects(b->dbm)) continue;  // its predecessors would be all of c
            dbm_t meeting = past;
            meeting &= d;
            fed_t escape = subtractDBMs(meeting, b->dbm);
            escape.down();
            if (restriction != nullptr && escape.ifed->size != 0) escape &= restriction;
            if (escape.ifed->size != 0) escape &= r;
            r -= past;
            r.appendMerge(escape);
        }
        result.appendMerge(r);
    }
    pasts.clear();
    *this = result;
    return *this;
}

fed_t& fed_t::timedPredecessor(const dbm_t& bad, const raw_bound_t* restriction)
{
    if (bad.isEmpty()) {
        down();
        if (restriction != nullptr && ifed->size != 0) *this &= restriction;
        return *this;
    }
    const dbm_t keep = bad;  // bad may be held by this list
    timedPredecessorOne(keep, nullptr, restriction);
    return *this;
}

fed_t& fed_t::timedPredecessor(const raw_bound_t* bad, cindex_t dim, const raw_bound_t* restriction)
{
    timedPredecessorOne(dbm_t(dim), bad, restriction);
    return *this;
}

void fed_t::timedPredecessorOne(const dbm_t& badDbm, const raw_bound_t* badMatrix, const raw_bound_t* restriction)
{
    if (ifed->size == 0) return;
    const cindex_t dim = ifed->dim;
    fed_t result(dim);
    dbm_t badPast(dim);  // down(bad) & restriction, computed when first needed
    bool badPastReady = false;
    for (const dbm_t& d : *this) {
        dbm_t c = d;
        c.down();
        if (restriction != nullptr) c &= restriction;
        fed_t r(c);
        const bool meets = badMatrix != nullptr ? c.intersects(badMatrix, dim) : c.intersects(badDbm);
        if (meets) {
            if (!badPastReady) {
                if (badMatrix != nullptr) {
                    badPast.copyFrom(badMatrix, dim);
                } else {
                    badPast = badDbm;
                }
                badPast.down();
                if (restriction != nullptr) badPast &= restriction;
                badPastReady = true;
            }
            r -= badPast;
            fed_t escape(badPast);
            escape &= d;
            if (badMatrix != nullptr) {
                escape.setMutable();
                escape.subtractOneMatrix(badMatrix, dim);
            } else {
                escape -= badDbm;
            }
            escape.down();
            if (restriction != nullptr && escape.ifed->size != 0) escape &= restriction;
            r.appendMerge(escape);
        }
        result.appendMerge(r);
    }
    *this = result;
}

// ------------------------------------------- inclusion in the predecessors

namespace {

/// Pred(goal, bad) for the goal as a whole; goalPast is down(goal).
fed_t predecessorOfGoal(const fed_t& goal, const fed_t& goalPast, const dbm_t& bad)
{
    dbm_t badPast = bad;
    badPast.down();
    fed_t escape = goal;
    escape &= badPast;
    fed_t pred = goalPast;
    pred -= badPast;
    if (!escape.isEmpty()) {
        escape -= bad;
        escape.down();
        if (!escape.isEmpty()) pred.mergeFrom(escape);
    }
    return pred;
}

/// The DBM-by-DBM relation decides inclusion quickly when it sees it; when it
/// does not, the inclusion may still hold for the union, so it is decided exactly.
bool insideOf(const fed_t& a, const fed_t& b) { return (a.relation(b) & dbm_SUBSET) != 0 || a.isSubsetOf(b); }

}  // namespace

bool fed_t::isInTimedPredecessor(const fed_t& goal, const fed_t& bad) const
{
    if (ifed->size == 0) return true;
    if (goal.ifed->size == 0 || goal.ifed == bad.ifed) return false;
    fed_t goalPast = goal;
    goalPast.down();
    if (!insideOf(*this, goalPast)) return false;
    if (bad.ifed->size == 0) return true;

    const fdbm_t* b = bad.ifed->head;
    fed_t pred = predecessorOfGoal(goal, goalPast, b->dbm);
    if (bad.ifed->size == 1) return isSubsetOf(pred);
    if (!insideOf(*this, pred)) return false;
    for (b = b->next; b != nullptr; b = b->next) {
        if (pred.isEmpty()) return false;
        const fed_t next = predecessorOfGoal(goal, goalPast, b->dbm);
        if (!insideOf(*this, next)) return false;
        pred &= next;
    }
    return isSubsetOf(pred);
}

// ---------------------------------------------------------- timed successor

bool fed_t::timedSuccessor(const fed_t& bad)
{
    if (ifed == bad.ifed || (relation(bad) & dbm_SUBSET) != 0) {
        setEmpty();
        return true;
    }
    if (bad.ifed->size == 0 || ifed->size == 0) {
        up();
        return true;
    }
    const cindex_t dim = ifed->dim;
    fed_t result(dim);
    const fdbm_t* first = bad.ifed->head;
    for (const dbm_t& d : *this) {
        dbm_t future = d;
        future.up();
        fed_t s(dim);
        if (!s.timedSuccessorOne(d, future, first->dbm)) return false;
        for (const fdbm_t* b = first->next; b != nullptr; b = b->next) {
            if (s.ifed->size == 0) break;
            fed_t s2(dim);
            if (!s2.timedSuccessorOne(d, future, b->dbm)) return false;
            s &= s2;
        }
        result.appendMerge(s);
    }
    *this = result;
    return true;
}

bool fed_t::timedSuccessorOne(const dbm_t& d, const dbm_t& up, const dbm_t& bad)
{
    if (d <= bad) return true;
    dbm_t badFuture = bad;
    badFuture.up();
    const fed_t badFutureFed(badFuture);
    *this = up;
    fed_t escape(d);
    escape &= badFutureFed;
    escape -= bad;
    escape.up();
    *this -= badFutureFed;
    *this |= escape;
    fed_t exact = *this;  // Post(d, bad)

    relaxLower(0);  // strict upper bounds made weak where nothing else keeps them strict
    if (ifed->size > 1) ifed_t::removeIncluded(ifed, ifed->dim);

    fed_t border = upperBorder();
    border -= d;
    exact &= border;
    return exact.isEmpty();
}

// ------------------------------------------------ past after a subtraction

bool fed_t::subtractDownSkip(const raw_bound_t* bad) const
{
    const cindex_t dim = ifed->dim;
    for (const dbm_t& s : *this) {
        bool higher = true;
        for (cindex_t i = 1; i < dim && higher; ++i) higher = s(i, 0) > bad[i * dim];
        if (higher) return true;
    }
    return false;
}

bool fed_t::hasHigherUpperBounds(const raw_bound_t* matrix, cindex_t dim) const
{
    (void)dim;
    return subtractDownSkip(matrix);
}

fed_t& fed_t::subtractDown(const raw_bound_t* bad)
{
    if (ifed->size == 0) return *this;
    if (!subtractDownSkip(bad)) {
        setMutable();
        subtractOneMatrix(bad, ifed->dim);
    }
    down();
    return *this;
}

fed_t& fed_t::subtractDown(const fed_t& bad)
{
    if (ifed->size == 0) return *this;
    const fed_t keep = bad;  // bad may be this very federation
    for (const dbm_t& r : keep) {
        if (subtractDownSkip(r())) continue;
        setMutable();
        subtractOne(r);
        if (ifed->size == 0) return *this;
    }
    down();
    return *this;
}

fed_t& fed_t::subtractDown(const dbm_t& bad)
{
    if (ifed->size == 0) return *this;
    if (!bad.isEmpty() && !subtractDownSkip(bad())) {
        setMutable();
        subtractOne(bad);
        if (ifed->size == 0) return *this;
    }
    down();
    return *this;
}

}  // namespace dbm
