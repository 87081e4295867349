/*
 * Walks two diagrams together from the smallest level down, and builds the other operations on
 * that walk. cdd_apply records the operation and starts applyRec, which settles terminals, tries
 * the cache and then splits on the top level, leaving clock levels to applyClock. Making a node
 * may start a collection, so intermediate diagrams are counted or held until they are used.
 * Counting and marking share one bit in the node word and one stack-driven walk, while the zone
 * test recurses with narrowed copies of the matrix.
 */
#include "games/cdd/operations.h"

#include <vector>

#include "games/cdd/instance.h"
#include "zones/dbm_raw.h"

namespace cdd {

namespace {

// Operation of the running cdd_apply, which sets it before the recursion starts; one apply must
// finish before the next begins.
ApplyOp currentOp = ApplyOp::And;

bool isClockLevel(uint32_t level) { return cdd_level_info(level).type == LevelType::ClockDifference; }

cdd_node applyRec(cdd_node a, cdd_node b);

// Merges the two ascending bound lists. With bounds 3, infinity and 5, infinity it combines
// children (0,0) up to 3, (1,0) up to 5 and (1,1) above. Both views must end in cdd_INFINITY,
// since only that stops the loop.
cdd_node applyClock(cdd_node a, cdd_node b, uint32_t level)
{
    const EntryView va(a, level);
    const EntryView vb(b, level);
    WorkScope scope;
    uint32_t ia = 0;
    uint32_t ib = 0;
    const cdd_node m = applyRec(va.child(0), vb.child(0));
    cdd_ref(m);
    cdd_node w = m;
    while (true) {
        const raw_bound_t ba = va.bound(ia);
        const raw_bound_t bb = vb.bound(ib);
        const raw_bound_t A = ba < bb ? ba : bb;
        if (A == cdd_INFINITY)
            break;
        if (ba == A)
            ++ia;
        if (bb == A)
            ++ib;
        const cdd_node B = applyRec(va.child(ia), vb.child(ib));
        // An equal neighbour pushes nothing, so the open interval just grows. A child that opens a
        // new interval takes a count, kept until the node is made.
        if (B != w) {
            work_push(w, A);
            cdd_ref(B);
            w = B;
        }
    }
    work_push(w, cdd_INFINITY);
    // The first child is stored without its complement bit: if it has one, all children are
    // flipped and so is the result, which leaves the meaning unchanged.
    const cdd_node t = m & 1u;
    const uint32_t k = scope.size();
    for (uint32_t e = 0; e < k; ++e)
        scope.entries()[e].child ^= t;
    const cdd_node result = cdd_make_clock_node(level, scope.entries(), k) ^ t;
    for (uint32_t e = 0; e < k; ++e)
        cdd_unprotect(scope.entries()[e].child);
    return result;
}

cdd_node applyRec(cdd_node a, cdd_node b)
{
    if (const cdd_node t = apply_terminal_case(a, b, currentOp))
        return t;
    // Both operations are commutative, so ordering the operands lets (a, b) and (b, a) share a
    // cache entry.
    if (a > b)
        std::swap(a, b);
    if (cdd_is_terminal(a) && cdd_is_terminal(b))
        cdd_report_error(ErrorCode::LabelledTerminals);

    Instance& in = cdd_instance();
    const uint64_t op = static_cast<uint64_t>(currentOp);
    const size_t slot = apply_cache_slot(a, b, currentOp);
    ++in.cacheLookups;
    {
        const ApplyCacheEntry& e = in.applyCache[slot];
        if (e.a == a && e.b == b && e.op == op && cdd_cache_valid(a, e.epoch) && cdd_cache_valid(b, e.epoch) &&
            cdd_cache_result_valid(e.result, e.epoch)) {
            ++in.cacheHits;
            // The cache takes no count on its results, so a hit may find a node at count 0 that is
            // not yet collected.
            if (node_count(cdd_untag(e.result)) == 0)
                cdd_revive(e.result);
            return e.result;
        }
    }
    const uint32_t la = cdd_level(a);
    const uint32_t lb = cdd_level(b);
    const uint32_t level = la < lb ? la : lb;
    cdd_node result;
    if (isClockLevel(level)) {
        result = applyClock(a, b, level);
    } else {
        // An operand whose top level lies deeper does not depend on this level and stands for both
        // its children. Otherwise its complement bit moves down to the child.
        auto low = [&](cdd_node r) {
            return cdd_level(r) == level ? node_bool(cdd_untag(r))->low ^ (r & 1u) : r;
        };
        auto high = [&](cdd_node r) {
            return cdd_level(r) == level ? node_bool(cdd_untag(r))->high ^ (r & 1u) : r;
        };
        const cdd_node l = applyRec(low(a), low(b));
        // The high branch may collect; without this count l could be freed meanwhile.
        cdd_ref(l);
        const cdd_node h = applyRec(high(a), high(b));
        result = cdd_make_bool_node(level, l, h);
        cdd_unprotect(l);
    }
    in.applyCache[slot] = ApplyCacheEntry{result, a, b, static_cast<uint32_t>(op), in.collections};
    return result;
}

// False below first, true from first to second and, with third, false from there on. Without
// third, second must be cdd_INFINITY so that the entries cover every value.
cdd_node makeTwoOrThree(uint32_t level, raw_bound_t first, raw_bound_t second, bool third)
{
    WorkScope scope;
    work_push(cdd_false(), first);
    work_push(cdd_true(), second);
    if (third)
        work_push(cdd_false(), cdd_INFINITY);
    return cdd_make_clock_node(level, scope.entries(), scope.size());
}

constexpr uint32_t markBit = 0x40000000u;

// Depth-first over the inner nodes of a, entering a node when enter(node)
// says so; the library's pending stack serves, so nothing is allocated.
template <class Enter>
void walk(cdd_node a, Enter enter)
{
    Instance& in = cdd_instance();
    // Only nodes above this height are popped, so earlier contents of the stack stay. A shared
    // node is pushed once per edge, so enter must refuse repeats.
    const size_t base = in.pending.size();
    auto push = [&](cdd_node r) {
        if (!cdd_is_terminal(r))
            in.pending.push_back(cdd_untag(r));
    };
    push(a);
    while (in.pending.size() > base) {
        Node* n = in.pending.back();
        in.pending.pop_back();
        if (!enter(n))
            continue;
        const uint32_t width = node_width(n);
        if (width == 0) {
            push(node_bool(n)->low);
            push(node_bool(n)->high);
        } else {
            for (uint32_t k = 0; k < width; ++k)
                push(node_entries(n)[k].child);
        }
    }
}

// Marks nodes to count shared ones once, then clears the marks. A clock node of 3 entries above
// one boolean node gives 2 nodes or 3 + 2 = 5 edges. Marks must be clear on entry: a marked root
// counts 0.
int countWalk(cdd_node a, bool edges)
{
    if (a == 0)
        cdd_report_error(ErrorCode::NullDiagram);
    int count = 0;
    walk(a, [&](Node* n) {
        if (n->word & markBit)
            return false;
        n->word |= markBit;
        const uint32_t width = node_width(n);
        count += !edges ? 1 : width == 0 ? 2 : static_cast<int>(width);
        return true;
    });
    cdd_unmark(a);
    return count;
}

}  // namespace

cdd_node cdd_apply(cdd_node a, cdd_node b, ApplyOp op)
{
    const Hold ha(a);
    const Hold hb(b);
    currentOp = op;
    const cdd_node result = applyRec(a, b);
    Instance& in = cdd_instance();
    in.lastApply = LastApply{result, a, b, in.collections};
    return result;
}

cdd_node cdd_if_then_else(cdd_node c, cdd_node t, cdd_node e)
{
    const Hold hc(c);
    const Hold ht(t);
    const Hold he(e);
    const cdd_node d = cdd_and(c, t);
    const Hold hd(d);
    const cdd_node h = cdd_and(cdd_not(c), e);
    const Hold hh(h);
    return cdd_or(d, h);
}

cdd_node cdd_bool_var(uint32_t level) { return cdd_make_bool_node(level, cdd_false(), cdd_true()); }

cdd_node cdd_interval(uint32_t level, raw_bound_t lower, raw_bound_t upper)
{
    // Without a lower limit the result starts with true, so it is made as the complement of a node
    // that starts with false.
    if (lower <= cdd_NO_LOWER)
        return cdd_not(makeTwoOrThree(level, upper, cdd_INFINITY, false));
    return makeTwoOrThree(level, lower, upper, upper != cdd_INFINITY);
}

cdd_node cdd_upper(uint32_t level, raw_bound_t upper)
{
    if (upper == cdd_INFINITY)
        return cdd_true();
    if (upper == cdd_NO_LOWER)
        return cdd_false();
    return cdd_not(makeTwoOrThree(level, upper, cdd_INFINITY, false));
}

cdd_node cdd_interval_pair(uint32_t i, uint32_t j, raw_bound_t lower, raw_bound_t upper)
{
    if (j < i)
        return cdd_interval(cdd_pair_level(i, j), lower, upper);
    const uint32_t level = cdd_pair_level(j, i);
    // The level has the larger clock first, so the difference is turned round and the limits swap
    // roles: a raw upper of 7 becomes the lower 1 - 7 = -6. An infinite upper leaves no lower
    // limit, hence the complement form.
    const raw_bound_t newUpper = cdd_negate(lower);
    if (upper == cdd_INFINITY)
        return cdd_not(makeTwoOrThree(level, newUpper, cdd_INFINITY, false));
    return makeTwoOrThree(level, 1 - upper, newUpper, newUpper != cdd_INFINITY);
}

cdd_node cdd_upper_pair(uint32_t i, uint32_t j, raw_bound_t upper)
{
    if (j < i)
        return cdd_upper(cdd_pair_level(i, j), upper);
    if (upper == cdd_INFINITY)
        return cdd_true();
    return makeTwoOrThree(cdd_pair_level(j, i), 1 - upper, cdd_INFINITY, false);
}

cdd_node cdd_and_interval(cdd_node a, uint32_t level, raw_bound_t lower, raw_bound_t upper)
{
    const Hold ha(a);
    const cdd_node interval = cdd_interval(level, lower, upper);
    const Hold hi(interval);
    return cdd_and(a, interval);
}

cdd_node cdd_label_with_terminal(cdd_node a, uint32_t k) { return cdd_and(a, cdd_int_terminal(k)); }

bool cdd_contains_zone(cdd_node a, const raw_bound_t* dbm, cindex_t dim)
{
    if (a == cdd_true())
        return true;
    if (a == cdd_false())
        return false;
    if (cdd_is_labelled_terminal(a))
        return !cdd_tagged(a);
    const uint32_t level = cdd_level(a);
    const LevelInfo& info = cdd_level_info(level);
    Node* n = cdd_untag(a);
    const cdd_node tag = a & 1u;
    // The zone does not restrict boolean variables, so both branches must contain it.
    if (info.type == LevelType::Boolean)
        return cdd_contains_zone(node_bool(n)->low ^ tag, dbm, dim) &&
               cdd_contains_zone(node_bool(n)->high ^ tag, dbm, dim);
    if (info.i >= dim || info.j >= dim)
        return false;
    std::vector<raw_bound_t> scratch(size_t{dim} * dim);
    raw_bound_t lower = cdd_NO_LOWER;
    const uint32_t width = node_width(n);
    for (uint32_t k = 0; k < width; ++k) {
        const Entry& e = node_entries(n)[k];
        const cdd_node child = e.child ^ tag;
        if (!cdd_is_true_leaf(child)) {
            // Constraining changes the matrix, so each entry starts from a fresh copy. Its
            // interval becomes one upper bound in each direction of the difference; if the cut is
            // empty, the child need not be tested.
            std::copy(dbm, dbm + size_t{dim} * dim, scratch.begin());
            const dbm::clock_constraint_t cs[2] = {{info.j, info.i, cdd_negate(lower)}, {info.i, info.j, e.bound}};
            if (dbm::dbm_constrain_all(scratch.data(), dim, cs, 2) &&
                !cdd_contains_zone(child, scratch.data(), dim))
                return false;
        }
        lower = e.bound;
    }
    return true;
}

int cdd_node_count(cdd_node a) { return countWalk(a, false); }

int cdd_edge_count(cdd_node a) { return countWalk(a, true); }

void cdd_mark(cdd_node a)
{
    if (a == 0)
        cdd_report_error(ErrorCode::NullDiagram);
    walk(a, [](Node* n) {
        if (n->word & markBit)
            return false;
        n->word |= markBit;
        return true;
    });
}

void cdd_unmark(cdd_node a)
{
    if (a == 0)
        cdd_report_error(ErrorCode::NullDiagram);
    walk(a, [](Node* n) {
        if (!(n->word & markBit))
            return false;
        n->word &= ~markBit;
        return true;
    });
}

bool cdd_is_marked(cdd_node a) { return !cdd_is_terminal(a) && (cdd_untag(a)->word & markBit) != 0; }

void cdd_mark_clock_levels(uint8_t marks[], uint32_t clock)
{
    for (uint32_t c = 0; c < cdd_clock_count(); ++c) {
        if (c == clock)
            continue;
        // The larger clock goes first: with 4 clocks, clock 2 marks the levels of (2,0), (2,1) and
        // (3,2). Other marks are left as they were.
        marks[clock > c ? cdd_pair_level(clock, c) : cdd_pair_level(c, clock)] = 1;
    }
}

}  // namespace cdd
