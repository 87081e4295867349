// Federation subtraction (a federation of k zones minus another of k zones,
// k = 1, 4, 16) and exact inclusion, at 4 and 8 clocks. Each iteration works on
// a copy of the minuend, so the copy-on-write of its list is part of the figure.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "zones/federation.h"

using namespace dbm;

namespace {

/// A zone like those of a search: clocks between a lower and an upper bound
/// and a few bounded differences; closed and non-empty.
dbm_t searchZone(cindex_t dim, std::mt19937& rng)
{
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    while (true) {
        dbm_t d(dim);
        d.setInit();
        bool ok = true;
        for (cindex_t i = 1; i < dim && ok; ++i) {
            const int lo = pick(0, 30);
            ok = d.constrain(0, i, dbm_bound(-lo, pick(0, 1)));
            if (ok && pick(0, 3) != 0) ok = d.constrain(i, 0, dbm_bound(lo + pick(5, 30), pick(0, 1)));
        }
        for (cindex_t k = 0; k < dim / 2 && ok; ++k) {
            const cindex_t i = static_cast<cindex_t>(pick(1, static_cast<int>(dim) - 1));
            const cindex_t j = static_cast<cindex_t>(pick(1, static_cast<int>(dim) - 1));
            if (i != j) ok = d.constrain(i, j, dbm_bound(pick(-10, 10), pick(0, 1)));
        }
        if (ok && !d.isEmpty()) return d;
    }
}

fed_t searchFederation(cindex_t dim, int k, std::mt19937& rng)
{
    fed_t f(dim);
    while (f.size() < static_cast<size_t>(k)) f |= searchZone(dim, rng);
    return f;
}

/// A part of d: some of its bounds tightened (never empty), sometimes delayed.
dbm_t narrowed(const dbm_t& d, std::mt19937& rng)
{
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const cindex_t dim = d.getDimension();
    dbm_t part = d;
    for (cindex_t n = 0; n < dim / 2 + 1; ++n) {
        const cindex_t i = static_cast<cindex_t>(pick(1, static_cast<int>(dim) - 1));
        dbm_t tighter = part;
        if (pick(0, 1) == 0) {
            tighter.constrain(0, i, part(0, i) - 2 * pick(1, 5));  // a higher lower bound
        } else if (part(i, 0) != dbm_LS_INFINITY) {
            tighter.constrain(i, 0, part(i, 0) - 2 * pick(1, 5));  // a lower upper bound
        }
        if (!tighter.isEmpty()) part = tighter;
    }
    if (pick(0, 2) == 0) part.up();
    return part;
}

/// k zones that each overlap some zone of f.
fed_t overlapping(const fed_t& f, int k, std::mt19937& rng)
{
    const std::vector<dbm_t> zones(f.begin(), f.end());
    fed_t g(f.getDimension());
    for (int n = 0; n < k; ++n) {
        fed_t one(narrowed(zones[std::uniform_int_distribution<size_t>(0, zones.size() - 1)(rng)], rng));
        g.appendFrom(one);
    }
    return g;
}

void BM_FederationSubtract(benchmark::State& state)
{
    const cindex_t dim = static_cast<cindex_t>(state.range(0)) + 1;
    const int k = static_cast<int>(state.range(1));
    std::mt19937 rng(42);
    const fed_t minuend = searchFederation(dim, k, rng);
    const fed_t subtrahend = overlapping(minuend, k, rng);
    size_t pieces = 0;
    for (auto _ : state) {
        fed_t result = minuend;
        result -= subtrahend;
        pieces = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["pieces"] = static_cast<double>(pieces);
}
BENCHMARK(BM_FederationSubtract)->ArgsProduct({{4, 8}, {1, 4, 16}});

/// Inclusion that holds only for the union: a zone and a cover of it made of
/// the zone cut by several others, listed after unrelated zones.
void BM_FederationIsSubsetOf(benchmark::State& state)
{
    const cindex_t dim = static_cast<cindex_t>(state.range(0)) + 1;
    const bool holds = state.range(1) != 0;
    std::mt19937 rng(7);
    const dbm_t zone = searchZone(dim, rng);
    fed_t cover = searchFederation(dim, 4, rng);
    fed_t rest(zone);
    for (int n = 0; n < 3; ++n) {
        const dbm_t cut = narrowed(zone, rng);
        fed_t inside = rest;
        inside &= cut;
        rest -= cut;
        cover.appendFrom(inside);
    }
    cover.appendFrom(rest);
    if (!holds) cover -= narrowed(zone, rng);  // a hole in the zone
    const fed_t a(zone);
    bool result = false;
    for (auto _ : state) {
        result = a.isSubsetOf(cover);
        benchmark::DoNotOptimize(result);
    }
    state.counters["cover"] = static_cast<double>(cover.size());
    state.counters["included"] = result ? 1 : 0;
}
BENCHMARK(BM_FederationIsSubsetOf)->ArgsProduct({{4, 8}, {1, 0}});

/// Exact relation of two federations of 8 zones each, one built from the other.
void BM_FederationExactRelation(benchmark::State& state)
{
    const cindex_t dim = static_cast<cindex_t>(state.range(0)) + 1;
    std::mt19937 rng(11);
    const fed_t f = searchFederation(dim, 8, rng);
    const dbm_t cut = narrowed(*f.begin(), rng);
    fed_t g = f;
    g -= cut;
    fed_t inside = f;
    inside &= cut;
    g.appendFrom(inside);  // the same set, another decomposition
    int r = 0;
    for (auto _ : state) {
        r = f.exactRelation(g);
        benchmark::DoNotOptimize(r);
    }
    state.counters["relation"] = r;
}
BENCHMARK(BM_FederationExactRelation)->Arg(4)->Arg(8);

}  // namespace

BENCHMARK_MAIN();
