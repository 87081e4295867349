// Renaming of levels and clocks, and existential quantification of boolean
// levels and clocks. Both rebuild a diagram bottom-up through apply, with a
// cache per top-level call (entries of older generations never hit).

#include <vector>

#include "games/cdd/instance.h"
#include "games/cdd/operations.h"
#include "zones/logic_error.h"

namespace cdd {

namespace {

// Looks a up in a rename or quantification cache of the current generation.
bool cached(std::vector<UnaryCacheEntry>& cache, cdd_node a, cdd_node& result)
{
    // Each diagram has a single slot, so the full reference is compared, complement bit included.
    // On a miss the result is left untouched.
    const UnaryCacheEntry& e = cache[a % cache.size()];
    if (e.a != a || e.generation != cdd_instance().generation)
        return false;
    if (node_count(cdd_untag(e.result)) == 0)
        cdd_revive(e.result);
    result = e.result;
    return true;
}

// Overwrites whatever shared the slot, which costs at most a recomputation. No count is taken on
// the result.
void remember(std::vector<UnaryCacheEntry>& cache, cdd_node a, cdd_node result)
{
    cache[a % cache.size()] = UnaryCacheEntry{result, a, cdd_instance().generation};
}

// acc := acc or part, keeping acc protected.
void addTo(Hold& acc, cdd_node part) { acc.reset(cdd_or(acc.get(), part)); }

// Borrowed arrays, which must stay alive for the whole recursion.
struct RenameMaps {
    const uint32_t* levels;
    const uint32_t* clocks;
};

// Renames the children first, then joins them through whole-diagram operations rather than making
// a node directly, because the new level may lie below levels found in the renamed children.
cdd_node renameRec(cdd_node a, const RenameMaps& maps)
{
    if (cdd_is_terminal(a))
        return a;
    Instance& in = cdd_instance();
    cdd_node result;
    if (cached(in.renameCache, a, result))
        return result;
    const uint32_t level = cdd_level(a);
    const LevelInfo info = cdd_level_info(level);
    Node* n = cdd_untag(a);
    const cdd_node tag = a & 1u;
    if (info.type == LevelType::Boolean) {
        const Hold high(renameRec(node_bool(n)->high ^ tag, maps));
        const Hold low(renameRec(node_bool(n)->low ^ tag, maps));
        const Hold var(cdd_bool_var(maps.levels[level]));
        result = cdd_if_then_else(var.get(), high.get(), low.get());
    } else {
        const uint32_t i = maps.clocks[info.i];
        const uint32_t j = maps.clocks[info.j];
        // Checked before any interval is built, so a bad map throws instead of asking for a level
        // that has no clock pair.
        if (i == j || i >= in.clocks || j >= in.clocks)
            throw LogicError("A clock renaming must map the two clocks of a difference to two distinct clocks");
        Hold acc(cdd_false());
        raw_bound_t lower = cdd_NO_LOWER;
        const uint32_t width = cdd_node_width(n);
        for (uint32_t k = 0; k < width; ++k) {
            const raw_bound_t upper = node_entries(n)[k].bound;
            const Hold child(renameRec(node_entries(n)[k].child ^ tag, maps));
            // The map may reverse the order of the two clocks, which the pair form allows. Each
            // entry covers the values from the previous bound up to its own, so lower follows
            // upper through the loop.
            const Hold interval(cdd_interval_pair(i, j, lower, upper));
            const Hold part(cdd_and(interval.get(), child.get()));
            addTo(acc, part.get());
            lower = upper;
        }
        // The result leaves uncounted once acc goes out of scope, so the caller must hold it
        // before making another node.
        result = acc.get();
    }
    remember(in.renameCache, a, result);
    return result;
}

// Quantification keeps, on the current path, the bounds of the dropped
// clock-difference nodes in a clocks x clocks matrix.
struct Quantifier {
    // Levels to quantify, indexed by level number; read for boolean levels only.
    const uint8_t* levelMarks;
    const uint8_t* clockMarks;
    uint32_t n;
    // Row p, column q holds the upper bound on x_p - x_q along the current path; cdd_INFINITY
    // means no bound.
    std::vector<raw_bound_t> matrix;

    raw_bound_t& at(uint32_t p, uint32_t q) { return matrix[size_t{p} * n + q]; }

    cdd_node exists(cdd_node a);
    cdd_node eliminate(cdd_node d, raw_bound_t b, raw_bound_t c, uint32_t p, uint32_t q);
};

// Rebuilds the diagram without the marked levels and clocks. A marked boolean level becomes the
// union of its branches. A clock node on a marked clock disappears, but first each entry's
// interval is combined with the constraints below it, so that what it implies for the other clocks
// is kept.
cdd_node Quantifier::exists(cdd_node a)
{
    if (cdd_is_terminal(a))
        return a;
    Instance& in = cdd_instance();
    cdd_node result;
    if (cached(in.existsCache, a, result))
        return result;
    const uint32_t level = cdd_level(a);
    const LevelInfo info = cdd_level_info(level);
    Node* node = cdd_untag(a);
    const cdd_node tag = a & 1u;
    if (info.type == LevelType::Boolean) {
        const Hold low(exists(node_bool(node)->low ^ tag));
        const Hold high(exists(node_bool(node)->high ^ tag));
        if (levelMarks[level]) {
            result = cdd_or(low.get(), high.get());
        } else {
            const Hold var(cdd_bool_var(level));
            result = cdd_if_then_else(var.get(), high.get(), low.get());
        }
    } else {
        const bool dropped = clockMarks[info.i] || clockMarks[info.j];
        Hold acc(cdd_false());
        raw_bound_t lower = cdd_NO_LOWER;
        const uint32_t width = cdd_node_width(node);
        for (uint32_t k = 0; k < width; ++k) {
            const raw_bound_t upper = node_entries(node)[k].bound;
            const cdd_node child = node_entries(node)[k].child ^ tag;
            if (!dropped) {
                const Hold sub(exists(child));
                const Hold interval(cdd_interval(level, lower, upper));
                const Hold part(cdd_and(interval.get(), sub.get()));
                addTo(acc, part.get());
            } else {
                raw_bound_t& up = at(info.i, info.j);
                raw_bound_t& down = at(info.j, info.i);
                const raw_bound_t savedUp = up;
                const raw_bound_t savedDown = down;
                // Both directions of this entry's interval are on the path while its child is
                // processed, and the saved values return afterwards so that neither the next entry
                // nor a sibling sees them.
                up = upper;
                down = cdd_negate(lower);
                // First strengthens the child with the consequences of the interval, then
                // quantifies the outcome, which can still hold nodes on the marked clock. The
                // interval itself is not conjoined again; that is how it is dropped.
                const Hold freed(eliminate(child, lower, upper, info.i, info.j));
                const Hold sub(exists(freed.get()));
                addTo(acc, sub.get());
                at(info.i, info.j) = savedUp;
                at(info.j, info.i) = savedDown;
            }
            lower = upper;
        }
        result = acc.get();
    }
    remember(in.existsCache, a, result);
    return result;
}

// The negation of a sum taken as a lower limit: an infinite sum bounds nothing.
raw_bound_t lowerOf(raw_bound_t sum) { return sum == cdd_INFINITY ? cdd_NO_LOWER : cdd_negate(sum); }

// Returns d strengthened by the constraint that x_p - x_q lies from b up to c. Wherever a clock
// node below shares a marked clock with (p, q), adding the two constraints cancels that clock and
// leaves one on the remaining two. The nodes on the marked clock themselves stay, for exists to
// drop.
cdd_node Quantifier::eliminate(cdd_node d, raw_bound_t b, raw_bound_t c, uint32_t p, uint32_t q)
{
    if (cdd_is_terminal(d))
        return d;
    Instance& in = cdd_instance();
    const uint32_t gen = in.generation;
    // The cast of c keeps a negative bound from spreading its sign over the bits that hold b.
    // Clashes are harmless, since a hit compares the diagram, both bounds, both clocks and the
    // generation.
    const size_t slot = (uint64_t{d} * 0x9E3779B97F4A7C15ull ^ (uint64_t(uint32_t(b)) << 32 | uint32_t(c)) ^
                         (uint64_t{p} << 48 | uint64_t{q} << 40)) %
                        in.eliminationCache.size();
    {
        const EliminationCacheEntry& e = in.eliminationCache[slot];
        if (e.a == d && e.lower == b && e.upper == c && e.p == p && e.q == q && e.generation == gen) {
            if (node_count(cdd_untag(e.result)) == 0)
                cdd_revive(e.result);
            return e.result;
        }
    }
    const uint32_t level = cdd_level(d);
    const LevelInfo info = cdd_level_info(level);
    Node* node = cdd_untag(d);
    const cdd_node tag = d & 1u;
    cdd_node result;
    if (info.type == LevelType::Boolean) {
        const Hold high(eliminate(node_bool(node)->high ^ tag, b, c, p, q));
        const Hold low(eliminate(node_bool(node)->low ^ tag, b, c, p, q));
        const Hold var(cdd_bool_var(level));
        result = cdd_if_then_else(var.get(), high.get(), low.get());
    } else {
        // This entry says that x_g - x_h lies from f up to u. The negated lower limits nb and nf
        // bound the reversed differences from above, so every derived limit is a sum of two upper
        // bounds.
        const uint32_t g = info.i;
        const uint32_t h = info.j;
        const raw_bound_t nb = cdd_negate(b);
        Hold acc(cdd_false());
        raw_bound_t f = cdd_NO_LOWER;
        const uint32_t width = cdd_node_width(node);
        for (uint32_t k = 0; k < width; ++k) {
            const raw_bound_t u = node_entries(node)[k].bound;
            Hold e(eliminate(node_entries(node)[k].child ^ tag, b, c, p, q));
            const raw_bound_t nf = cdd_negate(f);
            // The constraint that the dropped one and this entry imply on the
            // two clocks other than the shared marked one.
            bool shared = true;
            uint32_t r1 = 0, r2 = 0;
            raw_bound_t lo = cdd_NO_LOWER, hi = cdd_INFINITY;
            // Example for p == g, ignoring strictness: x_p - x_q between 2 and 5 and x_p - x_h
            // between 1 and 4 put x_h - x_q between 2 - 4 = -2 and 5 - 1 = 4. The other cases
            // cancel the shared clock in the same way, with r1 and r2 naming the two that remain.
            if (clockMarks[p] && p == g) {
                r1 = h, r2 = q, lo = lowerOf(dbm::dbm_bound_add_inf(u, nb)), hi = dbm::dbm_bound_add_inf(c, nf);
            } else if (clockMarks[q] && q == g) {
                r1 = p, r2 = h, lo = lowerOf(dbm::dbm_bound_add_inf(nb, nf)), hi = dbm::dbm_bound_add_inf(c, u);
            } else if (clockMarks[p] && p == h) {
                r1 = g, r2 = q, lo = lowerOf(dbm::dbm_bound_add_inf(nb, nf)), hi = dbm::dbm_bound_add_inf(u, c);
            } else if (clockMarks[q] && q == h) {
                r1 = g, r2 = p, lo = lowerOf(dbm::dbm_bound_add_inf(c, nf)), hi = dbm::dbm_bound_add_inf(u, nb);
            } else {
                shared = false;
            }
            if (shared) {
                // What the path already says about x_r1 - x_r2, brought to the same lower and
                // upper form as lo and hi. The child is only touched when a derived limit is
                // tighter.
                const raw_bound_t down = at(r2, r1);
                const raw_bound_t curLo = down == cdd_INFINITY ? cdd_NO_LOWER : cdd_negate(down);
                const raw_bound_t curHi = at(r1, r2);
                if (lo > curLo || hi < curHi) {
                    const raw_bound_t newLo = lo > curLo ? lo : curLo;
                    const raw_bound_t newHi = hi < curHi ? hi : curHi;
                    // An empty interval (a path that no valuation follows) implies false.
                    if (newHi <= newLo)
                        e.reset(cdd_false());
                    else
                        e.reset(cdd_and(e.get(), Hold(cdd_interval_pair(r1, r2, newLo, newHi)).get()));
                }
            }
            // The entry's own interval is put back around the strengthened child. Uniting the
            // parts with cdd_or keeps the level order right even if the implied constraint sits on
            // a level above this one.
            const Hold interval(cdd_interval(level, f, u));
            const Hold part(cdd_and(interval.get(), e.get()));
            addTo(acc, part.get());
            f = u;
        }
        result = acc.get();
    }
    // Stored after the recursion, which may itself have used the same slot. The marks are not part
    // of the key; the generation stands in for them.
    in.eliminationCache[slot] = EliminationCacheEntry{result, d, b, c, p, q, gen};
    return result;
}

}  // namespace

cdd_node cdd_rename(cdd_node a, const uint32_t level_map[], const uint32_t clock_map[])
{
    if (a == 0)
        cdd_report_error(ErrorCode::NullDiagram);
    const Hold held(a);
    // Cached results depend on the maps, which are not part of the key, so each call needs its own
    // generation.
    ++cdd_instance().generation;
    cdd_instance().quantifyCachesUsed = true;
    return renameRec(a, RenameMaps{level_map, clock_map});
}

cdd_node cdd_exists(cdd_node a, const uint8_t level_marks[], const uint8_t clock_marks[])
{
    if (a == 0)
        cdd_report_error(ErrorCode::NullDiagram);
    Instance& in = cdd_instance();
    const uint32_t n = in.clocks;
    // One clock at a time: the constraints derived while one clock goes never
    // mention it, so no derived node is ever dropped again. Dropping several
    // clocks at once would feed derived constraints on the other marked clocks
    // back into the elimination, which never ends on a path whose constraints
    // form a cycle of negative weight (an unreduced diagram has such paths).
    std::vector<uint8_t> one(n, 0);
    // The first pass removes all marked boolean levels, so later passes mark none.
    const std::vector<uint8_t> noLevels(in.levels.size(), 0);
    Hold result(a);
    in.quantifyCachesUsed = true;
    bool first = true;
    // Runs once per marked clock, and once even if no clock is marked, so that boolean levels are
    // still handled. With 3 clocks and marks 0, 1, 1 the passes are c = 1 and c = 2; with no marks
    // the single pass is c = 3, with nothing set in one.
    for (uint32_t c = 0; c < n || first; ++c) {
        if (c < n && !clock_marks[c])
            continue;
        if (c < n)
            one[c] = 1;
        Quantifier quantifier{first ? level_marks : noLevels.data(), one.data(), n,
                              std::vector<raw_bound_t>(size_t{n} * n, cdd_INFINITY)};
        ++in.generation;
        // The old diagram stays held while its replacement is computed, and is released only by
        // the reset.
        result.reset(quantifier.exists(result.get()));
        if (c < n)
            one[c] = 0;
        first = false;
    }
    return result.get();
}

}  // namespace cdd
