#include <vector>

#include "games/cdd/cdd.h"
#include "games/cdd/instance.h"
#include "zones/dbm_raw.h"
#include "zones/logic_error.h"
#include "zones/mingraph.h"
#include "zones/small_buffer.h"

namespace cdd {

cdd_node cdd_from_dbm(const raw_bound_t* dbm, cindex_t dim)
{
    base::SmallBuffer<uint32_t, 32> bits(dbm::dbm_min_graph_words(dim));
    dbm::dbm_analyze_min_graph(dbm, dim, bits.data());
    auto bit = [&](uint32_t p, uint32_t q) {
        const size_t k = size_t{p} * dim + q;
        return ((bits[k >> 5] >> (k & 31)) & 1u) != 0;
    };
    cdd_node r = cdd_true();
    cdd_ref(r);
    for (uint32_t level = cdd_level_count(); level-- > 0;) {
        const LevelInfo& info = cdd_level_info(level);
        if (info.type != LevelType::ClockDifference || info.i >= dim || info.j >= dim)
            continue;
        const uint32_t i = info.i;
        const uint32_t j = info.j;
        const bool low = bit(j, i);
        const bool up = bit(i, j);
        if (!low && !up)
            continue;
        const raw_bound_t upper = dbm[size_t{i} * dim + j];
        cdd_node next;
        {
            WorkScope scope;
            if (low) {
                work_push(cdd_false(), cdd_negate(dbm[size_t{j} * dim + i]));
                if (up) {
                    work_push(r, upper);
                    work_push(cdd_false(), cdd_INFINITY);
                } else {
                    work_push(r, cdd_INFINITY);
                }
                next = cdd_make_clock_node(level, scope.entries(), scope.size());
            } else {
                const cdd_node t = r & 1u;
                work_push(r ^ t, upper);
                work_push(cdd_false() ^ t, cdd_INFINITY);
                next = cdd_make_clock_node(level, scope.entries(), scope.size()) ^ t;
            }
        }
        cdd_ref(next);
        cdd_unprotect(r);
        r = next;
    }
    cdd_unprotect(r);
    cdd_mark_reduced(r);
    return r;
}

namespace {

// One node of a walked path: x_i - x_j lies at or above the previous entry's
// bound (`below`: the bound of what lies under it; none for the first entry)
// and under `bound`.
struct PathStep {
    uint32_t level;
    bool hasBelow;
    raw_bound_t below;
    raw_bound_t bound;
};

// The zone of a's first path that does not lead straight to false, within
// the non-negative clocks; false when that leaves nothing. The path's own
// intervals go to `steps`, root first.
bool firstPathZone(cdd_node a, raw_bound_t* dbm, cindex_t dim, std::vector<PathStep>& steps)
{
    steps.clear();
    dbm::dbm_init(dbm, dim);
    base::SmallBuffer<uint32_t, 4> touched(dbm::dbm_bits_words(dim), 0u);
    cdd_node r = a;
    while (!cdd_is_terminal(r)) {
        const LevelInfo& info = cdd_level_info(cdd_level(r));
        Node* n = cdd_untag(r);
        const cdd_node tag = r & 1u;
        const Entry* e = node_entries(n);
        raw_bound_t lower = cdd_INFINITY;  // bound on x_j - x_i
        const Entry* taken = &e[0];
        if (cdd_is_false_leaf(e[0].child ^ tag)) {
            taken = &e[1];
            lower = cdd_negate(e[0].bound);
        }
        steps.push_back({cdd_level(r), taken != &e[0], e[0].bound, taken->bound});
        if (lower != cdd_INFINITY && !dbm::dbm_tighten_touch(dbm, dim, info.j, info.i, lower, touched.data()))
            return false;
        if (taken->bound != cdd_INFINITY &&
            !dbm::dbm_tighten_touch(dbm, dim, info.i, info.j, taken->bound, touched.data()))
            return false;
        r = taken->child ^ tag;
    }
    return dbm::dbm_close_touched(dbm, dim, touched.data());
}

// The one-path diagram of the walked intervals, built bottom-up as
// cdd_from_dbm builds a zone's. Uncounted.
cdd_node pathDiagram(const std::vector<PathStep>& steps)
{
    cdd_node r = cdd_true();
    cdd_ref(r);
    for (size_t k = steps.size(); k-- > 0;) {
        const PathStep& step = steps[k];
        const bool bounded = step.bound != cdd_INFINITY;
        if (!step.hasBelow && !bounded)
            continue;
        cdd_node next;
        {
            WorkScope scope;
            if (step.hasBelow) {
                work_push(cdd_false(), step.below);
                work_push(r, step.bound);
                if (bounded)
                    work_push(cdd_false(), cdd_INFINITY);
                next = cdd_make_clock_node(step.level, scope.entries(), scope.size());
            } else {
                const cdd_node t = r & 1u;
                work_push(r ^ t, step.bound);
                work_push(cdd_false() ^ t, cdd_INFINITY);
                next = cdd_make_clock_node(step.level, scope.entries(), scope.size()) ^ t;
            }
        }
        cdd_ref(next);
        cdd_unprotect(r);
        r = next;
    }
    cdd_unprotect(r);
    return r;
}

}  // namespace

cdd_node cdd_extract_dbm(cdd_node a, raw_bound_t* dbm, cindex_t dim)
{
    if (a == cdd_false())
        throw LogicError("A zone cannot be taken out of the empty diagram");
    Hold rest(a);
    std::vector<PathStep> steps;
    if (!firstPathZone(a, dbm, dim, steps)) {
        // The path holds only valuations with a negative clock, which no zone
        // has. Without them every path of the reduced rest meets the
        // non-negative clocks (its valuations are all non-negative), so the
        // next walk finds a zone; taking the same path again would never end.
        std::vector<raw_bound_t> all(size_t{dim} * dim);
        dbm::dbm_init(all.data(), dim);
        const Hold clocks(cdd_from_dbm(all.data(), dim));
        rest.reset(cdd_reduce(cdd_and(a, clocks.get())));
        a = rest.get();
        if (a == cdd_false()) {
            dbm::dbm_init(dbm, dim);
            dbm[0] = dbm::dbm_LS_ZERO;  // empty
            return cdd_false();
        }
        if (!firstPathZone(a, dbm, dim, steps))
            throw LogicError("A reduced diagram has a path without valuations");
    }
    // What goes is the path itself, its own intervals, which hold the same
    // non-negative valuations as the closed zone. The zone's minimal
    // constraints may carry constants the diagram lacks (x <= 5 from
    // x - y <= 2 and y <= 3): taking those away would cut the rest at new
    // constants, whose zones bring newer ones, and a loop of extractions need
    // never end. The path's intervals add none, so every rest is made of the
    // cells of a's own constants (and the non-negative clocks) and each
    // extraction takes at least one of them away.
    const cdd_node b = pathDiagram(steps);
    cdd_ref(b);
    cdd_node result;
    try {
        result = cdd_minus(a, b);
    } catch (...) {
        cdd_unprotect(b);
        throw;
    }
    cdd_unprotect(b);
    return result;
}

}  // namespace cdd
