// Clock difference diagrams as the diagram strategy uses them: unions and
// differences of 10 to 10^4 zones over 2 to 10 clocks (see sizes), reduced
// after every step (BM_UnionBeside: the same unions reduced beside the union
// so far and the zone added, the same nodes), and the extraction of the result back into zones; and the
// union of many separate points of one clock, whose one node is far wider
// than the width the library starts with (BM_Points). Counters: nodes of
// the result, pages taken, collections and the apply cache's hit rate.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "games/cdd/cdd.h"
#include "zones/dbm.h"
#include "zones/dbm_raw.h"

using namespace cdd;
using dbm::cindex_t;
using dbm::raw_bound_t;

namespace {

/// A strategy-like zone: every clock between a lower and an upper bound and a
/// few bounded differences, small constants as after extrapolation; closed
/// and non-empty.
std::vector<raw_bound_t> strategyZone(cindex_t dim, std::mt19937& rng)
{
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<raw_bound_t> m(size_t{dim} * dim);
    while (true) {
        dbm::dbm_init(m.data(), dim);
        bool ok = true;
        for (cindex_t i = 1; i < dim && ok; ++i) {
            const int lo = pick(0, 12);
            ok = dbm::dbm_constrain1(m.data(), dim, 0, i, dbm::dbm_bound(-lo, pick(0, 1)));
            if (ok && pick(0, 3) != 0)
                ok = dbm::dbm_constrain1(m.data(), dim, i, 0, dbm::dbm_bound(lo + pick(2, 12), pick(0, 1)));
        }
        for (cindex_t k = 0; k < dim / 2 && ok; ++k) {
            const auto i = static_cast<cindex_t>(pick(1, static_cast<int>(dim) - 1));
            const auto j = static_cast<cindex_t>(pick(1, static_cast<int>(dim) - 1));
            if (i != j) ok = dbm::dbm_constrain1(m.data(), dim, i, j, dbm::dbm_bound(pick(-6, 6), pick(0, 1)));
        }
        if (ok) return m;
    }
}

std::vector<std::vector<raw_bound_t>> zones(cindex_t dim, int count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<std::vector<raw_bound_t>> out;
    for (int k = 0; k < count; ++k) out.push_back(strategyZone(dim, rng));
    return out;
}

void start(cindex_t dim)
{
    cdd_shutdown_if_running();
    cdd_init(64, 10000, 10000);
    cdd_set_gc_handler(nullptr);
    cdd_set_resize_handler(nullptr);
    cdd_add_clocks(dim);
}

cdd_t unionOf(const std::vector<std::vector<raw_bound_t>>& zs, cindex_t dim)
{
    cdd_t d;
    for (const auto& z : zs) d = (d | cdd_t(z.data(), dim)).reduce();
    return d;
}

/// The same union, each step reduced beside the union so far and the zone (their nodes are not walked again).
cdd_t unionBeside(const std::vector<std::vector<raw_bound_t>>& zs, cindex_t dim)
{
    cdd_t d;
    for (const auto& z : zs) {
        const cdd_t zone(z.data(), dim);
        d = (d | zone).reduceBeside(d, zone);
    }
    return d;
}

void report(benchmark::State& state, const cdd_t& result)
{
    const Statistics s = cdd_statistics();
    state.counters["nodes"] = cdd_node_count(result.handle());
    state.counters["pages"] = s.pages;
    state.counters["collections"] = s.collections;
    state.counters["hit_rate"] = s.cacheLookups == 0 ? 0.0 : double(s.cacheHits) / double(s.cacheLookups);
}

/// The union of the bench's zones, built by `build` once per iteration.
template <cdd_t (*build)(const std::vector<std::vector<raw_bound_t>>&, cindex_t)>
void runUnionBy(benchmark::State& state)
{
    const auto dim = static_cast<cindex_t>(state.range(1));
    const auto zs = zones(dim, static_cast<int>(state.range(0)), 1);
    start(dim);
    cdd_t result;
    for (auto _ : state) {
        result = cdd_t();
        result = build(zs, dim);
    }
    report(state, result);
    result = cdd_t();
    cdd_shutdown();
}

void runUnion(benchmark::State& state) { runUnionBy<unionOf>(state); }
void runUnionBeside(benchmark::State& state) { runUnionBy<unionBeside>(state); }

void runDifference(benchmark::State& state)
{
    const auto dim = static_cast<cindex_t>(state.range(1));
    const int n = static_cast<int>(state.range(0));
    const auto zs = zones(dim, n, 2);
    const auto minus = zones(dim, n, 3);
    start(dim);
    cdd_t result;
    {
        const cdd_t all = unionOf(zs, dim);
        for (auto _ : state) {
            result = all;
            for (const auto& z : minus) result = (result - cdd_t(z.data(), dim)).reduce();
        }
    }
    report(state, result);
    result = cdd_t();
    cdd_shutdown();
}

void runExtraction(benchmark::State& state)
{
    const auto dim = static_cast<cindex_t>(state.range(1));
    const auto zs = zones(dim, static_cast<int>(state.range(0)), 4);
    start(dim);
    {
        const cdd_t all = unionOf(zs, dim);
        std::vector<raw_bound_t> m(size_t{dim} * dim);
        size_t extracted = 0;
        for (auto _ : state) {
            extracted = 0;
            cdd_t d = all;
            while (!d.isFalse()) {
                d = cdd_t(cdd_extract_dbm(d.handle(), m.data(), dim)).reduce();
                ++extracted;
            }
            benchmark::DoNotOptimize(m.data());
        }
        report(state, all);
        state.counters["zones_out"] = static_cast<double>(extracted);
    }
    cdd_shutdown();
}

/// The points x1 == 1, 3, 5, ... (n of them) added one by one, reduced after
/// each, then taken back out as zones: the region of a game whose n moves open
/// at separate points of one clock. The one node has 2n + 1 entries.
void runPoints(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<std::vector<raw_bound_t>> zs;
    for (int k = 0; k < n; ++k) {
        std::vector<raw_bound_t> m(4);
        dbm::dbm_init(m.data(), 2);
        dbm::dbm_constrain1(m.data(), 2, 1, 0, dbm::dbm_bound_le(2 * k + 1));
        dbm::dbm_constrain1(m.data(), 2, 0, 1, dbm::dbm_bound_le(-(2 * k + 1)));
        zs.push_back(std::move(m));
    }
    start(2);
    cdd_t result;
    size_t extracted = 0;
    std::vector<raw_bound_t> m(4);
    for (auto _ : state) {
        result = cdd_t();
        result = unionOf(zs, 2);
        extracted = 0;
        for (cdd_t d = result; !d.isFalse(); ++extracted)
            d = cdd_t(cdd_extract_dbm(d.handle(), m.data(), 2)).reduce();
    }
    report(state, result);
    state.counters["zones_out"] = static_cast<double>(extracted);
    result = cdd_t();
    cdd_shutdown();
}

/// A failure of the library ends the run with its error.
template <void (*Run)(benchmark::State&)>
void guarded(benchmark::State& state)
{
    try {
        Run(state);
    } catch (const DiagramError& e) {
        state.SkipWithError(e.what());
        cdd_shutdown_if_running();
    }
}

// Random zones fragment a diagram into many paths, and reduction walks every
// path: 100 zones over 5 clocks take seconds and over 10 clocks minutes, so
// the larger counts run over 2 clocks only.
void sizes(benchmark::internal::Benchmark* b)
{
    for (int n : {10, 100, 1000, 10000}) b->Args({n, 3});
    b->Args({10, 6})->Args({100, 6})->Args({10, 11});
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(guarded<runUnion>)->Name("BM_Union")->Apply(sizes);
BENCHMARK(guarded<runUnionBeside>)->Name("BM_UnionBeside")->Apply(sizes);
BENCHMARK(guarded<runDifference>)->Name("BM_Difference")->Apply(sizes);
BENCHMARK(guarded<runExtraction>)->Name("BM_Extraction")->Apply(sizes);
BENCHMARK(guarded<runPoints>)->Name("BM_Points")->Arg(16)->Arg(32)->Arg(200)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
