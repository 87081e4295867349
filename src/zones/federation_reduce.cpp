// Federations: the thorough reductions, which spend more work than the merge
// step to represent the same set of valuations with fewer DBMs.

#include "zones/federation.h"
#include "zones/small_buffer.h"

namespace dbm {

namespace {

/// Moves every node of `from` to the end of `to` (from ends empty).
void appendNodes(ifed_t* to, ifed_t* from) noexcept { ifed_t::moveNodes(to, from, ifed_t::Join::append); }

/// Unlinks the node at *link from `from` and puts it at the front of `to`.
void moveToFront(ifed_t* from, fdbm_t** link, ifed_t* to) noexcept
{
    // Afterwards *link is the node that followed, so the caller must not advance its link.
    fdbm_t* node = *link;
    *link = node->next;
    --from->size;
    node->next = to->head;
    to->head = node;
    ++to->size;
}

/// fed minus every DBM of the group (one DBM: the DBM form).
void subtractGroup(fed_t& fed, const fed_t& group)
{
    // Subtracts the DBMs one after another and stops as soon as nothing is left to subtract from.
    if (group.size() == 1) {
        fed -= group.const_dbmt();
        return;
    }
    if (fed.isEmpty()) return;
    fed.setMutable();
    for (const dbm_t& g : group) {
        fed.subtractOne(g);
        if (fed.isEmpty()) return;
    }
}

/// M compared with the pivot P over every clock pair k < d.
struct GroupScan {
    bool separated = false;
    bool mIncludesP = true;
    bool pIncludesM = true;
    bool sharesBound = false;  // some pair where M and P agree on one of the two entries
};

GroupScan scanAgainstPivot(const raw_bound_t* M, const raw_bound_t* P, cindex_t dim)
{
    GroupScan scan;
    // With at most one real clock, zones without a gap between them always have an interval as
    // their union, so no common bound is asked for.
    scan.sharesBound = dim <= 2;
    for (cindex_t d = 1; d < dim; ++d) {
        for (cindex_t k = 0; k < d; ++k) {
            const raw_bound_t pkd = P[k * dim + d];
            const raw_bound_t mdk = M[d * dim + k];
            const raw_bound_t pdk = P[d * dim + k];
            const raw_bound_t mkd = M[k * dim + d];
            const auto apart = [](raw_bound_t a, raw_bound_t b) {
                // True when the two bounds leave a gap. Zones that just touch are not apart, since
                // their union may be convex: x < 5 and x >= 5 give 10 - 9 = 1, while x < 5 and x >
                // 5 give 10 - 10 = 0, because 5 is missing. Infinite bounds never separate.
                return a != dbm_LS_INFINITY && b != dbm_LS_INFINITY && int64_t{a} + int64_t{b} - int64_t{a & b & 1} <= 0;
            };
            if (apart(pkd, mdk) || apart(pdk, mkd)) {
                scan.separated = true;
                // The other flags are unfinished at this point, so callers must test `separated`
                // first.
                return scan;
            }
            scan.pIncludesM = scan.pIncludesM && mdk <= pdk && pkd >= mkd;
            scan.mIncludesP = scan.mIncludesP && mdk >= pdk && pkd <= mkd;
            scan.sharesBound = scan.sharesBound || mdk == pdk || mkd == pkd;
        }
    }
    return scan;
}

}  // namespace

// Describes the set as its convex hull minus the holes in it. Eight squares around a missing ninth
// have one hole, and the big square minus that hole can be written with four DBMs.
fed_t& fed_t::complementReduce()
{
    const size_t n = ifed->size;
    if (n <= 1) return *this;
    const cindex_t dim = ifed->dim;
    dbm_t hull = ifed->head->dbm;
    for (const fdbm_t* node = ifed->head->next; node != nullptr; node = node->next) hull += node->dbm;
    fed_t rebuilt(hull);
    fed_t holes(hull);
    holes -= *this;
    // The limits on size stop the work early when there are too many holes for the second
    // subtraction to pay off.
    if (5 * n < holes.size()) return *this;
    holes.setMutable();
    ifed_t::mergeReduce(holes.ifed, dim);
    if (n < holes.size()) return *this;
    rebuilt -= holes;
    if (rebuilt.size() < 3 * (holes.size() + n)) {
        rebuilt.setMutable();
        ifed_t::mergeReduce(rebuilt.ifed, dim);
        // The new list is taken only if it is strictly shorter; the old nodes then go away with
        // `rebuilt`.
        if (rebuilt.size() < n) {
            std::swap(ifed->head, rebuilt.ifed->head);
            std::swap(ifed->size, rebuilt.ifed->size);
        }
    }
    return *this;
}

// Takes each DBM in turn as the pivot, gathers later DBMs that may combine with it, and tries to
// replace them all by their hull or by a shorter list. Gathered nodes leave this federation for
// `group`, so each path must put them back, replace them or let them go on purpose.
fed_t& fed_t::groupMerge()
{
    if (ifed->size < 2) return *this;
    const cindex_t dim = ifed->dim;
    fdbm_t** anchor = &ifed->head;  // the link to the pivot
    while (*anchor != nullptr) {
        fdbm_t* pivot = *anchor;
        fed_t group(dim);
        try {
            dbm_t hull = pivot->dbm;
            bool dropPivot = false;
            for (fdbm_t** link = &pivot->next; *link != nullptr;) {
                fdbm_t* m = *link;
                const GroupScan scan = scanAgainstPivot(m->dbm(), pivot->dbm(), dim);
                if (scan.separated) {
                    link = &m->next;
                } else if (dim <= 1 || scan.mIncludesP) {
                    // Another DBM includes the pivot, so the pivot is redundant. The nodes
                    // gathered so far return to the list, and the anchor now leads to the next
                    // pivot.
                    dropPivot = true;
                    break;
                } else if (scan.pIncludesM) {
                    ifed_t::removeNode(ifed, link);
                } else if (scan.sharesBound) {
                    hull += m->dbm;
                    moveToFront(ifed, link, group.ifed);
                } else {
                    link = &m->next;
                }
            }
            if (dropPivot) {
                ifed_t::removeNode(ifed, anchor);
                appendNodes(ifed, group.ifed);
                continue;
            }
            if (group.ifed->size == 0) {
                if (pivot->next == nullptr) return *this;
                anchor = &pivot->next;
                continue;
            }
            // Everything else inside the hull joins the group.
            for (fdbm_t** link = &pivot->next; *link != nullptr;) {
                fdbm_t* m = *link;
                // The hull no longer grows here. These DBMs add nothing outside it, but they may
                // fill gaps that would keep it from being exact.
                if (dbm_is_subset_eq(m->dbm(), hull(), dim)) {
                    moveToFront(ifed, link, group.ifed);
                } else {
                    link = &m->next;
                }
            }
            fed_t hullRest(hull);
            ifed_t::mergeReduce(group.ifed, dim);
            hullRest -= pivot->dbm;
            subtractGroup(hullRest, group);
            // For x in [0,2] and [2,5] the hull [0,5] has nothing left over, so the pivot becomes
            // [0,5]. It is then scanned again, as the larger zone may combine with more DBMs.
            if (hullRest.isEmpty()) {
                // The hull is exactly the pivot and its group.
                pivot->dbm = hull;
                if (ifed->size == 1) return *this;
                continue;  // the group is released with `group`
            }
            hullRest.setMutable();
            ifed_t::mergeReduce(hullRest.ifed, dim);
            fed_t redone(hull);
            // The hull minus what neither the pivot nor the group covers is the same set again,
            // possibly in fewer DBMs.
            subtractGroup(redone, hullRest);
            redone.setMutable();
            ifed_t::mergeReduce(redone.ifed, dim);
            // The group count leaves out the pivot, so equal sizes still save one DBM.
            if (group.ifed->size >= redone.ifed->size) {
                ifed_t::removeNode(ifed, anchor);
                appendNodes(ifed, redone.ifed);
                continue;
            }
            // A copy of the pivot goes to the front of the group, where removeCoveredDBMs tests it
            // first; whether it is still at the head tells if the group covers the pivot.
            fdbm_t* pivotCopy = fdbm_t::create(pivot->dbm, group.ifed->head);
            group.ifed->head = pivotCopy;
            ++group.ifed->size;
            group.removeCoveredDBMs();
            if (group.ifed->head == pivotCopy) {
                // The group does not cover the pivot: keep it and move on.
                ifed_t::removeNode(group.ifed, &group.ifed->head);
                anchor = &pivot->next;
            } else {
                ifed_t::removeNode(ifed, anchor);
            }
            appendNodes(ifed, group.ifed);
        } catch (...) {
            appendNodes(ifed, group.ifed);  // no valuation is lost
            throw;
        }
    }
    return *this;
}

// Splits the federation into connected components and reduces each one separately, so that a hull
// does not span distant zones and the empty space between them.
fed_t& fed_t::componentReduce()
{
    if (ifed->size < 2) return *this;
    if (ifed->size == 2) return groupMerge();
    const cindex_t dim = ifed->dim;
    fed_t result(dim);
    fed_t component(dim);
    base::SmallBuffer<raw_bound_t, 256> scratch(size_t{dim} * dim);
    try {
        while (ifed->head != nullptr) {
            fdbm_t* first = ifed->head;
            ifed->head = first->next;
            --ifed->size;
            first->next = nullptr;
            component.ifed->head = first;
            component.ifed->size = 1;
            fdbm_t* tail = first;
            // New members are added at the tail while this loop runs, so they are visited too: if
            // A meets B and B meets C, all three end up together even when A and C do not meet.
            for (const fdbm_t* c = component.ifed->head; c != nullptr; c = c->next) {
                for (fdbm_t** link = &ifed->head; *link != nullptr;) {
                    fdbm_t* t = *link;
                    if (!dbm_relaxed_intersection(scratch.data(), c->dbm(), t->dbm(), dim)) {
                        link = &t->next;
                        continue;
                    }
                    *link = t->next;
                    --ifed->size;
                    t->next = nullptr;
                    tail->next = t;
                    tail = t;
                    ++component.ifed->size;
                }
            }
            component.groupMerge();
            component.complementReduce();
            if (component.ifed->size != 0) {
                result.setMutable();
                // This empties `component`, ready for the next round.
                ifed_t::moveNodes(result.ifed, component.ifed, ifed_t::Join::shorterFirst);
            }
        }
    } catch (...) {
        appendNodes(ifed, result.ifed);  // no valuation is lost
        appendNodes(ifed, component.ifed);
        throw;
    }
    // The list was drained above, so the swap hands over the reduced nodes and leaves `result`
    // empty.
    std::swap(ifed->head, result.ifed->head);
    std::swap(ifed->size, result.ifed->size);
    return *this;
}

}  // namespace dbm
