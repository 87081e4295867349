#include "games/cdd/reduce.h"

#include <cassert>

#include "games/cdd/instance.h"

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

WorkGraph& graph()
{
    static WorkGraph* g = new WorkGraph();
    return *g;
}

cdd_node reduceRec(cdd_node a)
{
    WorkGraph& g = graph();
    while (!cdd_is_terminal(a)) {
        const uint32_t level = cdd_level(a);
        const LevelInfo& info = cdd_level_info(level);
        Node* node = cdd_untag(a);
        const cdd_node tag = a & 1u;
        if (info.type == LevelType::Boolean) {
            const cdd_node low = reduceRec(node_bool(node)->low ^ tag);
            cdd_ref(low);
            const cdd_node high = reduceRec(node_bool(node)->high ^ tag);
            const cdd_node result = cdd_make_bool_node(level, low, high);
            cdd_unprotect(low);
            return result;
        }
        const uint32_t i = info.i;
        const uint32_t j = info.j;
        const Entry* e = node_entries(node);
        const uint32_t m = cdd_node_width(node) - 1;
        auto child = [&](uint32_t k) { return e[k].child ^ tag; };

        bool changed = false;
        uint32_t k = 0;
        g.addEdge(i, j, e[0].bound);
        bool skipped = false;
        while (!g.isConsistent()) {
            g.removeEdge(i);
            changed = true;
            ++k;
            if (k == m) {
                skipped = true;
                break;
            }
            g.addEdge(i, j, e[k].bound);
        }
        if (skipped) {
            a = child(m);
            continue;
        }
        WorkScope scope;
        cdd_node f = reduceRec(child(k));
        cdd_ref(f);
        g.removeEdge(i);
        if (f != child(k))
            changed = true;
        raw_bound_t l = e[k].bound;
        while (l != cdd_INFINITY) {
            g.addEdge(j, i, cdd_negate(l));
            if (!g.isConsistent()) {
                g.removeEdge(j);
                changed = true;
                break;
            }
            cdd_node b;
            if (e[k + 1].bound != cdd_INFINITY) {
                g.addEdge(i, j, e[k + 1].bound);
                b = reduceRec(child(k + 1));
                g.removeEdge(i);
            } else {
                b = reduceRec(child(k + 1));
            }
            if (b != f) {
                work_push(f, l);
                cdd_ref(b);
            }
            g.removeEdge(j);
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
        return result;
    }
    return a;
}

}  // namespace

cdd_node cdd_reduce(cdd_node a)
{
    cdd_ref(a);
    graph().init(cdd_clock_count());
    cdd_node result;
    try {
        result = reduceRec(a);
    } catch (...) {
        cdd_unprotect(a);
        throw;
    }
    cdd_unprotect(a);
    return result;
}

}  // namespace cdd
