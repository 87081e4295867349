#include "games/cdd/reduce.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "games/cdd/instance.h"
#include "zones/dbm_raw.h"

namespace cdd {

void WorkGraph::init(uint32_t clocks)
{
    n = clocks;
    edgeCount.assign(n, 0);
    distance.assign(n, Distance{0, 0});
    edges.resize(size_t{n} * (n == 0 ? 0 : n - 1));
    queue.assign(size_t{n} + 1, Link{n, n});
    queued.assign(n, 0);
    depth.resize(size_t{n} + 1);
    thread.resize(size_t{n} + 1);
}

WorkGraph::Distance WorkGraph::offer(uint32_t p, raw_bound_t bound) const
{
    return Distance{distance[p].sum + (bound >> 1), distance[p].strict + (dbm::dbm_bound_is_strict(bound) ? 1u : 0u)};
}

bool WorkGraph::tense(uint32_t p, const GraphEdge& e) const
{
    const Distance o = offer(p, e.bound);
    const Distance& d = distance[e.target];
    return o.sum < d.sum || (o.sum == d.sum && o.strict > d.strict);
}

void WorkGraph::enqueue(uint32_t k)
{
    const uint32_t tail = queue[n].prev;
    queue[k] = Link{n, tail};
    queue[tail].next = k;
    queue[n].prev = k;
    queued[k] = 1;
}

void WorkGraph::dequeue(uint32_t k)
{
    queue[queue[k].prev].next = queue[k].next;
    queue[queue[k].next].prev = queue[k].prev;
    queued[k] = 0;
}

void WorkGraph::addEdge(uint32_t p, uint32_t q, raw_bound_t bound)
{
    assert(edgeCount[p] + 1 < n);
    GraphEdge& e = edges[size_t{p} * (n - 1) + edgeCount[p]++];
    e = GraphEdge{q, bound};
    if (!queued[p] && tense(p, e))
        enqueue(p);
}

void WorkGraph::removeEdge(uint32_t p)
{
    assert(edgeCount[p] > 0);
    --edgeCount[p];
}

bool WorkGraph::isConsistent()
{
    std::fill(depth.begin(), depth.end(), 0u);
    std::fill(thread.begin(), thread.end(), Link{n, n});
    while (queue[n].next != n) {
        const uint32_t b = queue[n].next;
        dequeue(b);
        const GraphEdge* list = &edges[size_t{b} * (n - 1)];
        for (uint32_t k = 0; k < edgeCount[b]; ++k) {
            const GraphEdge& e = list[k];
            if (!tense(b, e))
                continue;
            const uint32_t f = e.target;
            distance[f] = offer(b, e.bound);
            // The old subtree of f hangs on a distance that just dropped: take it apart.
            uint32_t v = thread[f].next;
            while (v != n && depth[v] > depth[f]) {
                if (v == b)
                    goto infeasible;
                const uint32_t next = thread[v].next;
                if (queued[v])
                    dequeue(v);
                depth[v] = 0;
                thread[v] = Link{n, n};
                v = next;
            }
            // Unlink f (its subtree is gone) and hang it under b.
            if (thread[f].prev != n)
                thread[thread[f].prev].next = v;
            if (v != n)
                thread[v].prev = thread[f].prev;
            depth[f] = depth[b] + 1;
            thread[f].prev = b;
            thread[f].next = thread[b].next;
            if (thread[b].next != n)
                thread[thread[b].next].prev = f;
            thread[b].next = f;
            if (!queued[f])
                enqueue(f);
        }
    }
    return true;

infeasible:
    while (queue[n].next != n)
        dequeue(queue[n].next);
    for (uint32_t k = 0; k < n; ++k) {
        const GraphEdge* list = &edges[size_t{k} * (n - 1)];
        for (uint32_t e = 0; e < edgeCount[k]; ++e) {
            if (tense(k, list[e])) {
                enqueue(k);
                break;
            }
        }
    }
    return false;
}

namespace {

// The constraints of the current path, kept as a closed difference-bound
// matrix per depth. The values of x_i - x_j that a consistent, closed path
// allows form the one interval [-D[j][i], D[i][j]], so whether an interval of
// a node is feasible is two comparisons, where the work graph needs a
// relaxation round per question; descending costs one copy and two closing
// steps of n * n. Both decide the same feasibility, so the reduced diagrams
// are the same nodes.
//
// The newest frame is closed only when something needs all of it (a frame
// above it, or a whole-matrix read): many entered intervals lead to a node
// whose children are leaves, or that a shadow or a cache answers, and they
// read one or two entries. Until then an entry is found from the frame below
// and the interval's two bounds: the closure of a closed, consistent matrix
// with edges x_i - x_j < upper and x_j - x_i < -lower added is, entry by
// entry, the shortest way using at most one new edge, and a closed matrix is
// unique, so the entries are those the closing steps write.
class PathZone {
public:
    void init(uint32_t clocks)
    {
        n = clocks;
        top = 0;
        open = false;
        frame(0);
        raw_bound_t* d = frames.data();
        std::fill(d, d + size_t{n} * n, cdd_INFINITY);
        for (uint32_t k = 0; k < n; ++k)
            d[size_t{k} * n + k] = dbm::dbm_LE_ZERO;
    }
    /// The path's bounds on x_i - x_j, both ways; they stay while the walk
    /// is at one node (its children's frames come and go above).
    struct Span {
        raw_bound_t up;    // on x_i - x_j
        raw_bound_t down;  // on x_j - x_i
        /// Some value below upper is allowed.
        bool allowsBelow(raw_bound_t upper) const { return !dbm::dbm_bound_contradicts(upper, down); }
        /// Some value not below lower is allowed (lower finite).
        bool allowsFrom(raw_bound_t lower) const { return !dbm::dbm_bound_contradicts(cdd_negate(lower), up); }
    };
    Span span(uint32_t i, uint32_t j) const { return Span{at(i, j), at(j, i)}; }
    /// Enters the interval [lower, upper) of x_i - x_j. Pre: it is allowed.
    void push(uint32_t i, uint32_t j, raw_bound_t lower, raw_bound_t upper)
    {
        if (open)
            close();
        frame(top + 1);
        ++top;
        entered = Entered{i, j, upper, lower == cdd_NO_LOWER ? cdd_INFINITY : cdd_negate(lower)};
        open = true;
        if (!cdd_instance().lazyFramesOn)
            close();
    }
    void pop()
    {
        --top;
        open = false;  // the frame below an open one was closed when it was entered
    }
    /// The current frame, clocks x clocks.
    const raw_bound_t* current()
    {
        if (open)
            close();
        return frames.data() + top * size_t{n} * n;
    }
    uint32_t clocks() const { return n; }
    /// Intervals entered on the current path.
    size_t depth() const { return top; }
    raw_bound_t at(uint32_t p, uint32_t q) const
    {
        const raw_bound_t* d = frames.data() + (open ? top - 1 : top) * size_t{n} * n;
        if (!open)
            return d[size_t{p} * n + q];
        // A shortest way never takes both new edges: between them it would
        // go round i -> j -> i, which the interval being allowed makes no shorter.
        auto via = [&](uint32_t from, raw_bound_t bound, uint32_t to) {
            const raw_bound_t head = d[size_t{p} * n + from];
            const raw_bound_t tail = d[size_t{to} * n + q];
            if (head == cdd_INFINITY || tail == cdd_INFINITY || bound == cdd_INFINITY)
                return cdd_INFINITY;
            return dbm::dbm_bound_add(dbm::dbm_bound_add(head, bound), tail);
        };
        raw_bound_t best = d[size_t{p} * n + q];
        const raw_bound_t up = via(entered.i, entered.upper, entered.j);
        const raw_bound_t down = via(entered.j, entered.lower, entered.i);
        if (up < best)
            best = up;
        if (down < best)
            best = down;
        return best;
    }

private:
    struct Entered {
        uint32_t i;
        uint32_t j;
        raw_bound_t upper;  // on x_i - x_j, infinity for none
        raw_bound_t lower;  // on x_j - x_i, infinity for none
    };

    void frame(size_t k)
    {
        const size_t need = (k + 1) * size_t{n} * n;
        if (frames.size() < need)
            frames.resize(need * 2);
    }
    /// Writes the open frame out: the frame below, closed with its interval.
    void close()
    {
        const size_t size = size_t{n} * n;
        raw_bound_t* d = frames.data() + top * size;
        std::copy(d - size, d, d);
        if (entered.upper != cdd_INFINITY)
            dbm::dbm_constrain1(d, n, entered.i, entered.j, entered.upper);
        if (entered.lower != cdd_INFINITY)
            dbm::dbm_constrain1(d, n, entered.j, entered.i, entered.lower);
        open = false;
    }

    uint32_t n = 0;
    size_t top = 0;
    bool open = false;  // the top frame is not written yet (entered holds its interval)
    Entered entered{};
    std::vector<raw_bound_t> frames;
};

// Made before main and never freed: a function-local one would test its
// guard on each of the walks' many calls.
PathZone* const thePath = new PathZone();

PathZone& path() { return *thePath; }

// Leaves the path's current frame on every exit, also by an exception.
class Enter {
public:
    Enter(uint32_t i, uint32_t j, raw_bound_t lower, raw_bound_t upper) { path().push(i, j, lower, upper); }
    ~Enter() { path().pop(); }
    Enter(const Enter&) = delete;
    Enter& operator=(const Enter&) = delete;
};

// Feasible nodes. A node every path of which is feasible under a path zone Z
// (each interval on it admits a valuation of Z and of the path so far) is
// left as it is by the reduction under Z, and under every zone that admits
// all that Z admits, since each of its intervals stays feasible there. A
// reduction's result is such a node under the zone it ran under: every kept
// interval was feasible, and a child reduced under a part of a merged
// interval stays feasible under the whole. So reductions record their
// results with the zone, keyed by node and birth mark as the other caches
// (cdd_cache_valid), and a later walk that meets the node under a zone
// holding the recorded one returns it at once: the node the full walk would
// return. The parts of a growing union that an addition leaves alone are met
// again under the zone they were reduced under, or a larger one.
// Only nodes met near the top are recorded and looked up: deeper ones head
// small subtrees under narrow zones, which rarely hold a recorded one, and
// recording them evicts the entries that pay.
constexpr size_t FEASIBLE_DEPTH = 4;

void prepareFeasible(Instance& in, uint32_t clocks)
{
    if (in.feasibleClocks == clocks && !in.feasibleCache.empty())
        return;
    const size_t cells = size_t{clocks} * clocks;
    size_t count = 256;
    while (count < (size_t{1} << 14) && count * 2 * cells <= (size_t{1} << 20))
        count *= 2;
    in.feasibleCache.assign(count, FeasibleEntry{nullptr, 0, 0, 0});
    in.feasibleZones.assign(count * cells, 0);
    in.feasibleClocks = clocks;
}

size_t feasibleSlot(const Instance& in, const Node* n)
{
    return ((reinterpret_cast<uintptr_t>(n) >> 4) * 0x9E3779B97F4A7C15u >> 40) & (in.feasibleCache.size() - 1);
}

/// The low or high child of r at the boolean level `level`, or r itself when
/// r does not test that level (the negation tag carried down).
cdd_node boolSide(cdd_node r, uint32_t level, bool high)
{
    if (cdd_level(r) != level)
        return r;
    const BoolBody* body = node_bool(cdd_untag(r));
    return (high ? body->high : body->low) ^ (r & 1u);
}

/// n, a clock node on the difference (i, j), is known to be feasible under a
/// zone that the current path zone holds; `here` is the path's span of (i, j).
bool knownFeasible(const Node* n, const PathZone::Span& here)
{
    Instance& in = cdd_instance();
    if (!in.reduceCacheOn || path().depth() > FEASIBLE_DEPTH)
        return false;
    const size_t slot = feasibleSlot(in, n);
    const FeasibleEntry& e = in.feasibleCache[slot];
    PathZone& p = path();
    if (e.node != n || e.upper > here.up || e.lower > here.down ||
        !cdd_cache_valid(reinterpret_cast<cdd_node>(n), e.epoch))
        return false;
    const size_t cells = size_t{p.clocks()} * p.clocks();
    const raw_bound_t* known = in.feasibleZones.data() + slot * cells;
    const raw_bound_t* now = p.current();
    bool holds = true;
    for (size_t k = 0; k < cells; ++k)
        holds &= known[k] <= now[k];
    return holds;
}

void rememberFeasible(cdd_node r)
{
    Instance& in = cdd_instance();
    if (cdd_is_terminal(r) || !in.reduceCacheOn || path().depth() > FEASIBLE_DEPTH)
        return;
    const Node* n = cdd_untag(r);
    const LevelInfo& info = cdd_level_info(node_level(n));
    if (info.type != LevelType::ClockDifference)
        return;
    const size_t slot = feasibleSlot(in, n);
    PathZone& p = path();
    in.feasibleCache[slot] = FeasibleEntry{n, in.collections, p.at(info.i, info.j), p.at(info.j, info.i)};
    const size_t cells = size_t{p.clocks()} * p.clocks();
    std::copy(p.current(), p.current() + cells, in.feasibleZones.data() + slot * cells);
}

// Reduced diagrams a walk may lean on. A node met in a reduced diagram (one
// that a reduction from the unconstrained zone returned) along a path is left
// as it is by the reduction under that path's zone: the reduction kept each
// of its intervals because it was feasible under the walk's zone, and the
// path in the result only widens the walk's intervals (dropped neighbours,
// merged equal children). Feasibility holds under every larger zone too. So
// a walk that carries, next to its node, a node of such a diagram whose path
// zone the walk's path zone holds (a shadow), returns at once every child
// equal to the shadow's child at an interval inside the walk's interval: the
// node the full walk would return. The shadow follows the walk while each
// interval walked holds an interval of the shadow; a union or difference of
// reduced diagrams shares most of its nodes with its operands, met again
// under their own intervals.
struct Shadows {
    cdd_node s[2] = {0, 0};
    bool any() const { return s[0] != 0 || s[1] != 0; }
};

/// Feasibility does not look at the leaves: a node's complement is as feasible as the node.
bool sameNode(cdd_node x, cdd_node y) { return ((x ^ y) & ~cdd_node{1}) == 0; }

/// The shadows of r at its level: a shadow above the level (r's path skips
/// its test, so its zone holds the shadow's path zone with any interval)
/// gives way to a child of it on the level. True when r itself is one of the
/// shadows' nodes (r is then feasible).
bool alignShadows(cdd_node r, Shadows& sh)
{
    const uint32_t level = cdd_level(r);
    for (cdd_node& x : sh.s) {
        while (x != 0 && !cdd_is_terminal(x) && cdd_level(x) < level) {
            Node* n = cdd_untag(x);
            const LevelInfo& info = cdd_level_info(node_level(n));
            cdd_node next = 0;
            if (info.type == LevelType::Boolean) {
                const BoolBody* b = node_bool(n);
                if (sameNode(b->low, r) || sameNode(b->high, r))
                    return true;
                next = cdd_level(b->low) <= level ? b->low : b->high;
            } else {
                const Entry* e = node_entries(n);
                const uint32_t width = node_width(n);
                for (uint32_t k = 0; k < width; ++k) {
                    if (sameNode(e[k].child, r))
                        return true;
                    if (next == 0 && !cdd_is_terminal(e[k].child) && cdd_level(e[k].child) <= level)
                        next = e[k].child;
                }
            }
            x = next;
        }
        // A shadow below the level stays: the walk's intervals here may
        // leave its zone alone (see shadowChild).
        if (x != 0 && cdd_is_terminal(x))
            x = 0;
        if (x != 0 && sameNode(x, r))
            return true;
    }
    return false;
}

/// The shadow for the walk's child at [lower, upper) of a node on `level`,
/// from the node's shadow x, or 0. On the level, x's child at an interval of
/// x inside [lower, upper); `cursor` walks x's entries in step with the
/// walk's increasing intervals (lower bounds compare as raw bounds: an
/// interval starting at a larger one starts later). When the interval
/// narrows nothing (`loose`: the path zone already lies inside it), the zone
/// stays as it was, so x's child at any interval serves, and a shadow below
/// the level stays itself.
cdd_node shadowChild(cdd_node x, uint32_t level, uint32_t& cursor, raw_bound_t lower, raw_bound_t upper, bool loose)
{
    if (x == 0)
        return 0;
    if (cdd_level(x) != level)
        return loose ? x : 0;
    const Node* n = cdd_untag(x);
    const Entry* e = node_entries(const_cast<Node*>(n));
    const uint32_t width = node_width(n);
    while (cursor < width && (cursor == 0 ? cdd_NO_LOWER : e[cursor - 1].bound) < lower)
        ++cursor;
    if (cursor < width && e[cursor].bound <= upper)
        return e[cursor].child;
    if (loose)
        return e[cursor < width ? cursor : width - 1].child;
    return 0;
}

cdd_node reduceRec(cdd_node a, Shadows sh = {})
{
    PathZone& p = path();
    while (!cdd_is_terminal(a)) {
        if (sh.any() && alignShadows(a, sh))
            return a;
        const uint32_t level = cdd_level(a);
        const LevelInfo& info = cdd_level_info(level);
        Node* node = cdd_untag(a);
        const cdd_node tag = a & 1u;
        if (info.type == LevelType::Boolean) {
            Shadows low = sh;
            Shadows high = sh;
            for (int s = 0; s < 2; ++s) {
                if (sh.s[s] != 0 && cdd_level(sh.s[s]) == level) {
                    const BoolBody* b = node_bool(cdd_untag(sh.s[s]));
                    low.s[s] = b->low;
                    high.s[s] = b->high;
                }
            }
            const cdd_node lowResult = reduceRec(node_bool(node)->low ^ tag, low);
            cdd_ref(lowResult);
            const cdd_node highResult = reduceRec(node_bool(node)->high ^ tag, high);
            const cdd_node result = cdd_make_bool_node(level, lowResult, highResult);
            cdd_unprotect(lowResult);
            return result;
        }
        const uint32_t i = info.i;
        const uint32_t j = info.j;
        const PathZone::Span here = p.span(i, j);
        if (knownFeasible(node, here))
            return a;
        const Entry* e = node_entries(node);
        const uint32_t m = node_width(node) - 1;
        auto child = [&](uint32_t k) { return e[k].child ^ tag; };
        uint32_t cursor[2] = {0, 0};
        // The child k reduced under its interval [lower, upper), entered.
        auto reduceChild = [&](uint32_t k, raw_bound_t lower, raw_bound_t upper) {
            const cdd_node c = child(k);
            Shadows below;
            if (sh.any()) {
                const bool loose = here.up <= upper && here.down <= cdd_negate(lower);
                for (int s = 0; s < 2; ++s) {
                    below.s[s] = shadowChild(sh.s[s], level, cursor[s], lower, upper, loose);
                    if (below.s[s] != 0 && sameNode(below.s[s], c))
                        return c;
                }
            }
            const Enter enter(i, j, lower, upper);
            return reduceRec(c, below);
        };

        // The first interval the path reaches; none before the last: the last child.
        uint32_t k = 0;
        while (k < m && !here.allowsBelow(e[k].bound))
            ++k;
        if (k == m) {
            // The path's zone is not narrowed: it holds the shadows' zones
            // under any of their intervals.
            for (cdd_node& x : sh.s) {
                if (x != 0 && cdd_level(x) == level) {
                    Node* n = cdd_untag(x);
                    x = node_entries(n)[node_width(n) - 1].child;
                }
            }
            a = child(m);
            continue;
        }
        bool changed = k != 0;
        WorkScope scope;
        // A terminal child needs no path: it is its own reduced form.
        cdd_node f = child(k);
        if (!cdd_is_terminal(f))
            f = reduceChild(k, k == 0 ? cdd_NO_LOWER : e[k - 1].bound, e[k].bound);
        cdd_ref(f);
        if (f != child(k))
            changed = true;
        raw_bound_t l = e[k].bound;
        while (l != cdd_INFINITY) {
            if (!here.allowsFrom(l)) {
                changed = true;  // this and every later interval lie beyond the path
                break;
            }
            cdd_node b = child(k + 1);
            if (!cdd_is_terminal(b))
                b = reduceChild(k + 1, l, e[k + 1].bound);
            if (b != f) {
                work_push(f, l);
                cdd_ref(b);
            }
            if (b != child(k + 1))
                changed = true;
            f = b;
            l = e[k + 1].bound;
            ++k;
        }
        work_push(f, cdd_INFINITY);
        const uint32_t count = scope.size();
        cdd_node result = a;
        if (changed) {
            const cdd_node t = scope.entries()[0].child & 1u;
            for (uint32_t x = 0; x < count; ++x)
                scope.entries()[x].child ^= t;
            result = cdd_make_clock_node(level, scope.entries(), count) ^ t;
        }
        for (uint32_t x = 0; x < count; ++x)
            cdd_unprotect(scope.entries()[x].child);
        rememberFeasible(result);
        return result;
    }
    return a;
}

// apply(a, b) without the intervals that are infeasible under the path held
// in the graph; the same walk as reduceRec over the merged intervals of the
// two operands.
cdd_node applyReduceRec(cdd_node a, cdd_node b, ApplyOp op)
{
    PathZone& p = path();
    while (true) {
        if (const cdd_node t = apply_terminal_case(a, b, op))
            return cdd_is_terminal(t) ? t : reduceRec(t);
        if (op == ApplyOp::And) {
            // A label on a path is dropped here, unlike in apply.
            if (cdd_is_labelled_terminal(a))
                return cdd_tagged(a) ? a : reduceRec(b);
            if (cdd_is_labelled_terminal(b))
                return cdd_tagged(b) ? b : reduceRec(a);
        }
        if (a > b)
            std::swap(a, b);
        if (cdd_is_terminal(a) && cdd_is_terminal(b))
            cdd_report_error(ErrorCode::LabelledTerminals);
        {
            // The cache holds plain apply results: reduce a hit under this path.
            Instance& in = cdd_instance();
            const ApplyCacheEntry& e = in.applyCache[apply_cache_slot(a, b, op)];
            if (e.a == a && e.b == b && e.op == static_cast<uint32_t>(op) && cdd_cache_valid(a, e.epoch) &&
                cdd_cache_valid(b, e.epoch) && cdd_cache_result_valid(e.result, e.epoch)) {
                if (node_count(cdd_untag(e.result)) == 0)
                    cdd_revive(e.result);
                const Hold hit(e.result);
                return reduceRec(hit.get());
            }
        }
        const uint32_t la = cdd_level(a);
        const uint32_t lb = cdd_level(b);
        const uint32_t level = la < lb ? la : lb;
        const LevelInfo& info = cdd_level_info(level);
        if (info.type == LevelType::Boolean) {
            const Hold low(applyReduceRec(boolSide(a, level, false), boolSide(b, level, false), op));
            const cdd_node high = applyReduceRec(boolSide(a, level, true), boolSide(b, level, true), op);
            return cdd_make_bool_node(level, low.get(), high);
        }
        const uint32_t i = info.i;
        const uint32_t j = info.j;
        const EntryView va(a, level);
        const EntryView vb(b, level);
        uint32_t ia = 0;
        uint32_t ib = 0;
        auto bound = [&] { return va.bound(ia) < vb.bound(ib) ? va.bound(ia) : vb.bound(ib); };
        auto advance = [&] {
            const raw_bound_t A = bound();
            if (va.bound(ia) == A)
                ++ia;
            if (vb.bound(ib) == A)
                ++ib;
        };
        // Leading merged intervals that the path excludes.
        raw_bound_t before = cdd_NO_LOWER;
        const PathZone::Span here = p.span(i, j);
        while (bound() != cdd_INFINITY && !here.allowsBelow(bound())) {
            before = bound();
            advance();
        }
        if (bound() == cdd_INFINITY) {
            a = va.child(ia);
            b = vb.child(ib);
            continue;
        }
        WorkScope scope;
        cdd_node f;
        {
            const Enter enter(i, j, before, bound());
            f = applyReduceRec(va.child(ia), vb.child(ib), op);
        }
        cdd_ref(f);
        raw_bound_t l = bound();
        advance();
        while (l != cdd_INFINITY) {
            if (!here.allowsFrom(l))
                break;
            const raw_bound_t A = bound();
            cdd_node next;
            {
                const Enter enter(i, j, l, A);
                next = applyReduceRec(va.child(ia), vb.child(ib), op);
            }
            if (next != f) {
                work_push(f, l);
                cdd_ref(next);
            }
            f = next;
            l = A;
            advance();
        }
        work_push(f, cdd_INFINITY);
        const uint32_t count = scope.size();
        const cdd_node t = scope.entries()[0].child & 1u;
        for (uint32_t x = 0; x < count; ++x)
            scope.entries()[x].child ^= t;
        const cdd_node result = cdd_make_clock_node(level, scope.entries(), count) ^ t;
        for (uint32_t x = 0; x < count; ++x)
            cdd_unprotect(scope.entries()[x].child ^ t);
        return result;
    }
}

// The leaf that the apply cache holds for a and b, or 0: a leaf answers
// the walk below whatever the path (the plain conjunction is that leaf), so
// the walk need not enter the interval first.
cdd_node cachedLeaf(cdd_node a, cdd_node b)
{
    if (a > b)
        std::swap(a, b);
    const ApplyCacheEntry& e = cdd_instance().applyCache[apply_cache_slot(a, b, ApplyOp::And)];
    if (e.a == a && e.b == b && e.op == static_cast<uint32_t>(ApplyOp::And) && cdd_is_terminal(e.result) &&
        cdd_cache_valid(a, e.epoch) && cdd_cache_valid(b, e.epoch))
        return e.result;
    return 0;
}

// Whether some path of a and b that the path zone allows ends at a leaf
// other than false (false: reduce(a and b) under the path is false).
// `pruned` is set when an interval was passed over for the path's sake; a
// walk that found nothing without passing any over saw the plain
// conjunction be false, which the apply cache then remembers.
bool meetRec(cdd_node a, cdd_node b, bool& pruned)
{
    PathZone& p = path();
    if (const cdd_node t = apply_terminal_case(a, b, ApplyOp::And)) {
        if (t == cdd_false())
            return false;
        if (cdd_is_terminal(t))
            return true;
        a = t;
        b = cdd_true();
    } else {
        if (a > b)
            std::swap(a, b);
        if (cdd_is_terminal(a) && cdd_is_terminal(b))
            cdd_report_error(ErrorCode::LabelledTerminals);
        const ApplyCacheEntry& e = cdd_instance().applyCache[apply_cache_slot(a, b, ApplyOp::And)];
        if (e.a == a && e.b == b && e.op == static_cast<uint32_t>(ApplyOp::And) && cdd_cache_valid(a, e.epoch) &&
            cdd_cache_valid(b, e.epoch) && cdd_cache_result_valid(e.result, e.epoch)) {
            if (e.result == cdd_false())
                return false;
            if (cdd_is_terminal(e.result))
                return true;
            a = e.result;  // read only: nothing is made or collected during the walk
            b = cdd_true();
        }
    }
    // A node with every path feasible has one to a leaf other than false.
    if (b == cdd_true()) {
        const LevelInfo& own = cdd_level_info(cdd_level(a));
        if (own.type == LevelType::ClockDifference && knownFeasible(cdd_untag(a), p.span(own.i, own.j)))
            return true;
    }
    const bool prunedBefore = pruned;
    pruned = false;
    const uint32_t la = cdd_level(a);
    const uint32_t lb = cdd_level(b);
    const uint32_t level = la < lb ? la : lb;
    const LevelInfo& info = cdd_level_info(level);
    bool found = false;
    if (info.type == LevelType::Boolean) {
        found = meetRec(boolSide(a, level, false), boolSide(b, level, false), pruned) ||
                meetRec(boolSide(a, level, true), boolSide(b, level, true), pruned);
    } else {
        const uint32_t i = info.i;
        const uint32_t j = info.j;
        const PathZone::Span here = p.span(i, j);
        const EntryView va(a, level);
        const EntryView vb(b, level);
        uint32_t ia = 0;
        uint32_t ib = 0;
        raw_bound_t lower = cdd_NO_LOWER;
        while (true) {
            const raw_bound_t A = va.bound(ia) < vb.bound(ib) ? va.bound(ia) : vb.bound(ib);
            if (lower != cdd_NO_LOWER && !here.allowsFrom(lower)) {
                pruned = true;  // this and every later interval lie beyond the path
                break;
            }
            if (A != cdd_INFINITY && !here.allowsBelow(A)) {
                pruned = true;
            } else {
                const cdd_node ca = va.child(ia);
                const cdd_node cb = vb.child(ib);
                const cdd_node t = apply_terminal_case(ca, cb, ApplyOp::And);
                cdd_node known = 0;
                if (t != 0 && cdd_is_terminal(t))
                    known = t;
                else if (t == 0)
                    known = cachedLeaf(ca, cb);
                if (known != 0) {
                    found = known != cdd_false();
                } else {
                    const Enter enter(i, j, lower, A);
                    found = meetRec(ca, cb, pruned);
                }
                if (found)
                    break;
            }
            if (A == cdd_INFINITY)
                break;
            if (va.bound(ia) == A)
                ++ia;
            if (vb.bound(ib) == A)
                ++ib;
            lower = A;
        }
    }
    if (!found && !pruned && !cdd_is_terminal(b)) {
        Instance& in = cdd_instance();
        in.applyCache[apply_cache_slot(a, b, ApplyOp::And)] =
            ApplyCacheEntry{cdd_false(), a, b, static_cast<uint32_t>(ApplyOp::And), in.collections};
    }
    pruned = pruned || prunedBefore;
    return found;
}

// x restricted to the interval (lower, upper] of the level's difference.
cdd_node restrict(cdd_node x, uint32_t level, raw_bound_t lower, raw_bound_t upper)
{
    if (lower == cdd_NO_LOWER && upper == cdd_INFINITY)
        return x;
    return cdd_and_interval(x, level, lower, upper);
}

cdd_node mergeReduceRec(cdd_node a)
{
    if (cdd_is_terminal(a))
        return a;
    const uint32_t level = cdd_level(a);
    const LevelInfo info = cdd_level_info(level);
    Node* node = cdd_untag(a);
    const cdd_node tag = a & 1u;
    if (info.type == LevelType::Boolean) {
        const Hold low(mergeReduceRec(node_bool(node)->low ^ tag));
        const Hold high(mergeReduceRec(node_bool(node)->high ^ tag));
        return cdd_make_bool_node(level, low.get(), high.get());
    }
    const Entry* e = node_entries(node);
    const uint32_t width = node_width(node);
    Hold result(cdd_false());
    Hold c(e[0].child ^ tag);
    raw_bound_t lo = cdd_NO_LOWER;
    raw_bound_t t = e[0].bound;
    for (uint32_t k = 1; k < width; ++k) {
        const raw_bound_t A = e[k].bound;
        const cdd_node n = e[k].child ^ tag;
        const Hold left(restrict(c.get(), level, lo, t));
        const Hold right(restrict(n, level, t, A));
        const Hold apart(cdd_or(left.get(), right.get()));
        const Hold joined(cdd_or(c.get(), n));
        const Hold merged(restrict(joined.get(), level, lo, A));
        const Hold differ(cdd_apply(apart.get(), merged.get(), ApplyOp::Xor));
        if (cdd_reduce(differ.get()) == cdd_false()) {
            c.reset(joined.get());
        } else {
            const Hold piece(mergeReduceRec(c.get()));
            result.reset(cdd_or(result.get(), Hold(restrict(piece.get(), level, lo, t)).get()));
            c.reset(n);
            lo = t;
        }
        t = A;
    }
    const Hold piece(mergeReduceRec(c.get()));
    result.reset(cdd_or(result.get(), Hold(restrict(piece.get(), level, lo, cdd_INFINITY)).get()));
    return result.get();
}

// Top-level reductions by node. A top-level reduction starts from the same
// unconstrained path whatever the call, so its result depends on the node
// alone; and a reduced diagram is its own reduction (every interval of it is
// feasible on its path, and the walk leaves such a node as it is), so a
// result is cached for itself too: the many reductions of diagrams that are
// already reduced cost one look-up. Entries hold uncounted nodes and are
// checked as the apply cache's are (cdd_cache_valid).
ReduceCacheEntry& reduceSlot(Instance& in, cdd_node a)
{
    const uint64_t h = (uint64_t{a} >> 4) * 0x9E3779B97F4A7C15u;
    return in.reduceCache[h >> 52 & (in.reduceCache.size() - 1)];
}

void rememberReduced(Instance& in, cdd_node a, cdd_node result)
{
    if (cdd_is_terminal(result))
        return;
    reduceSlot(in, a) = ReduceCacheEntry{a, result, in.collections};
    if (result != a)
        reduceSlot(in, result) = ReduceCacheEntry{result, result, in.collections};
}

}  // namespace

cdd_node cdd_apply_reduce(cdd_node a, cdd_node b, ApplyOp op)
{
    if (a == 0 || b == 0)
        cdd_report_error(ErrorCode::NullDiagram);
    const Hold ha(a);
    const Hold hb(b);
    Instance& in = cdd_instance();
    path().init(cdd_clock_count());
    prepareFeasible(in, cdd_clock_count());
    const cdd_node result = applyReduceRec(a, b, op);
    cdd_mark_reduced(result);
    if (in.reduceCacheOn && !cdd_is_terminal(result))
        reduceSlot(in, result) = ReduceCacheEntry{result, result, in.collections};
    return result;
}

bool cdd_and_is_empty(cdd_node a, cdd_node b)
{
    if (a == 0 || b == 0)
        cdd_report_error(ErrorCode::NullDiagram);
    path().init(cdd_clock_count());
    prepareFeasible(cdd_instance(), cdd_clock_count());
    bool pruned = false;
    return !meetRec(a, b, pruned);
}

cdd_node cdd_merge_reduce(cdd_node a)
{
    if (a == 0)
        cdd_report_error(ErrorCode::NullDiagram);
    const Hold held(a);
    return mergeReduceRec(a);
}

namespace {

cdd_node reduceTop(cdd_node a, Shadows sh)
{
    if (cdd_is_terminal(a))
        return a;
    Instance& in = cdd_instance();
    if (in.reduceCacheOn) {
        if (cdd_known_reduced(a))
            return a;
        const ReduceCacheEntry& e = reduceSlot(in, a);
        if (e.a == a && cdd_cache_valid(a, e.epoch) && cdd_cache_result_valid(e.result, e.epoch)) {
            if (node_count(cdd_untag(e.result)) == 0)
                cdd_revive(e.result);
            cdd_mark_reduced(e.result);
            return e.result;
        }
    } else {
        sh = Shadows{};
    }
    const Hold held(a);
    const Hold shadow0(sh.s[0] != 0 ? sh.s[0] : cdd_false());
    const Hold shadow1(sh.s[1] != 0 ? sh.s[1] : cdd_false());
    path().init(cdd_clock_count());
    prepareFeasible(in, cdd_clock_count());
    const cdd_node result = reduceRec(a, sh);
    cdd_mark_reduced(result);
    if (in.reduceCacheOn)
        rememberReduced(in, a, result);
    return result;
}

}  // namespace

cdd_node cdd_reduce(cdd_node a)
{
    // The result of the last apply shares most of its nodes with the
    // operands: those known to be reduced (and still held, so that the
    // collections of the walk leave them be) stand beside the walk. No
    // collection since the apply: the operands are the nodes it saw.
    Instance& in = cdd_instance();
    Shadows sh;
    const LastApply& last = in.lastApply;
    if (last.result != 0 && sameNode(last.result, a) && last.epoch == in.collections) {
        int k = 0;
        for (const cdd_node x : {last.a, last.b})
            if (!cdd_is_terminal(x) && cdd_known_reduced(x) && node_count(cdd_untag(x)) != 0)
                sh.s[k++] = x;
    }
    return reduceTop(a, sh);
}

cdd_node cdd_reduce_beside(cdd_node a, cdd_node r1, cdd_node r2)
{
    if (a == 0 || r1 == 0 || r2 == 0)
        cdd_report_error(ErrorCode::NullDiagram);
    Shadows sh;
    sh.s[0] = cdd_is_terminal(r1) ? 0 : r1;
    sh.s[1] = cdd_is_terminal(r2) ? 0 : r2;
    return reduceTop(a, sh);
}

}  // namespace cdd
