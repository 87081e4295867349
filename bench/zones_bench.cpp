// Raw zone operations and the minimal-graph encoding at 4, 8, 16 and 32 clocks.
// Operations that change the zone work on a fresh copy each iteration; the
// Copy benchmark gives that copy's cost.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "zones/dbm.h"
#include "zones/dbm_raw.h"
#include "zones/mingraph.h"

using namespace dbm;

namespace {

using Matrix = std::vector<raw_bound_t>;

/// A zone like those of a search: the delayed zero zone with bounds on every
/// clock and some differences, closed and non-empty.
Matrix typical_zone(cindex_t dim, uint32_t seed)
{
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    while (true) {
        Matrix d(dim * dim, dbm_LE_ZERO);  // the zero zone
        dbm_up(d.data(), dim);
        for (cindex_t i = 1; i < dim; ++i) {
            if (pick(0, 1)) dbm_constrain1(d.data(), dim, i, 0, dbm_bound(pick(5, 40), pick(0, 1)));
            if (pick(0, 2) == 0) dbm_update_value(d.data(), dim, i, 0);
        }
        dbm_up(d.data(), dim);
        for (cindex_t k = 0; k < dim / 2; ++k) {
            const cindex_t i = pick(1, dim - 1);
            dbm_constrain1(d.data(), dim, i, 0, dbm_bound(pick(10, 60), pick(0, 1)));
        }
        if (!dbm_is_empty(d.data(), dim)) return d;
    }
}

/// The same zone with its closure undone: each entry loosened where a path gives it.
Matrix unclosed(const Matrix& closed, cindex_t dim, uint32_t seed)
{
    std::mt19937 rng(seed);
    Matrix d = closed;
    for (cindex_t i = 0; i < dim; ++i)
        for (cindex_t j = 0; j < dim; ++j)
            if (i != j && (rng() & 1)) d[i * dim + j] = dbm_LS_INFINITY;
    for (cindex_t i = 1; i < dim; ++i) d[i * dim] = closed[i * dim];  // keep the zone
    return d;
}

cindex_t dimension(const benchmark::State& state) { return static_cast<cindex_t>(state.range(0)) + 1; }

/// Each iteration copies z and applies op to the copy; op's result is kept.
template <typename Op>
void onFreshCopies(benchmark::State& state, const Matrix& z, Op op)
{
    Matrix d(z.size());
    for (auto _ : state) {
        std::memcpy(d.data(), z.data(), z.size() * sizeof(raw_bound_t));
        benchmark::DoNotOptimize(op(d.data()));
    }
}

void BM_Copy(benchmark::State& state)
{
    const Matrix z = typical_zone(dimension(state), 1);
    onFreshCopies(state, z, [](raw_bound_t* d) { return d; });
}

void BM_Close(benchmark::State& state)
{
    const cindex_t dim = dimension(state);
    const Matrix z = unclosed(typical_zone(dim, 2), dim, 3);
    onFreshCopies(state, z, [dim](raw_bound_t* d) { return dbm_close(d, dim); });
}

void BM_ConstrainOne(benchmark::State& state)
{
    const cindex_t dim = dimension(state);
    const Matrix z = typical_zone(dim, 4);
    // x_1 - x_2 tightened halfway between its bounds: a real change, never empty.
    const raw_bound_t upper = z[1 * dim + 2], lower = z[2 * dim + 1];
    const int32_t hi = upper == dbm_LS_INFINITY ? 100 : dbm_bound_constant(upper);
    const int32_t lo = -dbm_bound_constant(lower);
    const raw_bound_t b = dbm_bound_le((lo + hi) / 2 > lo ? (lo + hi) / 2 : hi);
    Matrix probe = z;
    if (!dbm_constrain1(probe.data(), dim, 1, 2, b) || probe == z)
        state.SkipWithError("the constraint changes nothing");
    onFreshCopies(state, z, [dim, b](raw_bound_t* d) { return dbm_constrain1(d, dim, 1, 2, b); });
}

void BM_Up(benchmark::State& state)
{
    const cindex_t dim = dimension(state);
    const Matrix z = typical_zone(dim, 5);
    onFreshCopies(state, z, [dim](raw_bound_t* d) {
        dbm_up(d, dim);
        return d;
    });
}

void BM_Reset(benchmark::State& state)
{
    const cindex_t dim = dimension(state);
    const Matrix z = typical_zone(dim, 6);
    onFreshCopies(state, z, [dim](raw_bound_t* d) {
        dbm_update_value(d, dim, dim / 2, 0);
        return d;
    });
}

void BM_ExtrapolateLU(benchmark::State& state)
{
    const cindex_t dim = dimension(state);
    const Matrix z = typical_zone(dim, 7);
    std::vector<int32_t> lower(dim, 0), upper(dim, 0);
    for (cindex_t i = 1; i < dim; ++i) {
        lower[i] = 10 + static_cast<int32_t>(i % 7);
        upper[i] = 20 + static_cast<int32_t>(i % 5);
    }
    onFreshCopies(state, z, [&](raw_bound_t* d) {
        dbm_extrapolate_lu(d, dim, lower.data(), upper.data());
        return d;
    });
}

void BM_Relation(benchmark::State& state)
{
    const cindex_t dim = dimension(state);
    const Matrix a = typical_zone(dim, 8);
    Matrix b = a;
    dbm_up(b.data(), dim);  // a is inside b: every entry is compared
    for (auto _ : state) benchmark::DoNotOptimize(dbm_relation(a.data(), b.data(), dim));
}

void BM_IsSubsetEq(benchmark::State& state)
{
    const cindex_t dim = dimension(state);
    const Matrix a = typical_zone(dim, 9);
    Matrix b = a;
    dbm_up(b.data(), dim);
    for (auto _ : state) benchmark::DoNotOptimize(dbm_is_subset_eq(a.data(), b.data(), dim));
}

/// One block reused by every encoding: the writer's allocation costs nothing here.
struct Scratch {
    std::vector<uint32_t> words = std::vector<uint32_t>(1 << 16);
    static uint32_t* allocate(size_t n, Scratch* self)
    {
        if (n > self->words.size()) self->words.resize(n);
        return self->words.data();
    }
};

void BM_MingraphEncode(benchmark::State& state)
{
    const cindex_t dim = dimension(state);
    const Matrix z = typical_zone(dim, 10);
    Scratch scratch;
    for (auto _ : state) {
        benchmark::DoNotOptimize(mingraph_encode(z.data(), dim, true, true, 0, &scratch, &Scratch::allocate));
    }
    state.counters["words"] = static_cast<double>(mingraph_size(scratch.words.data()));
}

void BM_MingraphDecode(benchmark::State& state)
{
    const cindex_t dim = dimension(state);
    const Matrix z = typical_zone(dim, 10);
    Scratch scratch;
    mingraph_encode(z.data(), dim, true, true, 0, &scratch, &Scratch::allocate);
    Matrix d(z.size());
    for (auto _ : state) benchmark::DoNotOptimize(mingraph_decode(d.data(), scratch.words.data()));
}

void BM_MingraphRelation(benchmark::State& state)
{
    const cindex_t dim = dimension(state);
    const Matrix z = typical_zone(dim, 10);
    Scratch scratch;
    mingraph_encode(z.data(), dim, true, true, 0, &scratch, &Scratch::allocate);
    Matrix probe = z, buffer(z.size());
    dbm_constrain1(probe.data(), dim, 1, 0, dbm_bound_le(3));  // a subset: the stored constraints decide
    if (mingraph_relation(probe.data(), dim, scratch.words.data(), buffer.data()) != dbm_SUBSET)
        state.SkipWithError("the probe is no strict subset");
    for (auto _ : state)
        benchmark::DoNotOptimize(mingraph_relation(probe.data(), dim, scratch.words.data(), buffer.data()));
}

}  // namespace

#define CLOCKS ->Arg(4)->Arg(8)->Arg(16)->Arg(32)
BENCHMARK(BM_Copy) CLOCKS;
BENCHMARK(BM_Close) CLOCKS;
BENCHMARK(BM_ConstrainOne) CLOCKS;
BENCHMARK(BM_Up) CLOCKS;
BENCHMARK(BM_Reset) CLOCKS;
BENCHMARK(BM_ExtrapolateLU) CLOCKS;
BENCHMARK(BM_Relation) CLOCKS;
BENCHMARK(BM_IsSubsetEq) CLOCKS;
BENCHMARK(BM_MingraphEncode) CLOCKS;
BENCHMARK(BM_MingraphDecode) CLOCKS;
BENCHMARK(BM_MingraphRelation) CLOCKS;

// ---- Zone handles (dbm_t): interning and copy-on-write ----

namespace {

/// The delayed typical zone; copies of the handle share its body.
dbm_t sharedZone(cindex_t dim, uint32_t seed)
{
    dbm_t shared(dim);
    const Matrix z = typical_zone(dim, seed);
    shared.copyFrom(z.data(), dim);
    shared.up();
    return shared;
}

/// Interning a zone whose matrix the table already holds: a body from the free
/// list takes the copy, is hashed and compared, then goes back.
void BM_DbmInternKnown(benchmark::State& state)
{
    const cindex_t dim = dimension(state);
    const Matrix z = typical_zone(dim, 11);
    dbm_t stored(dim);
    stored.copyFrom(z.data(), dim);
    stored.intern();
    for (auto _ : state) {
        dbm_t d(dim);
        d.copyFrom(z.data(), dim);
        d.intern();
        benchmark::DoNotOptimize(d());
    }
}

/// The first write to a shared zone: copy, tighten one bound, re-close.
void BM_DbmCopyOnWrite(benchmark::State& state)
{
    const dbm_t shared = sharedZone(dimension(state), 12);
    for (auto _ : state) {
        dbm_t d = shared;
        d.constrain(1, 0, dbm_bound_le(3));
        benchmark::DoNotOptimize(d());
    }
}

/// A write that changes nothing leaves the body shared: only the test runs.
void BM_DbmSharedUnchanged(benchmark::State& state)
{
    const dbm_t shared = sharedZone(dimension(state), 13);
    for (auto _ : state) {
        dbm_t d = shared;
        d.up();
        benchmark::DoNotOptimize(d());
    }
}

}  // namespace

BENCHMARK(BM_DbmInternKnown) CLOCKS;
BENCHMARK(BM_DbmCopyOnWrite) CLOCKS;
BENCHMARK(BM_DbmSharedUnchanged) CLOCKS;

BENCHMARK_MAIN();
