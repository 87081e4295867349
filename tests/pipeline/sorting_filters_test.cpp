#include "pipeline/sorting_filters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "model.h"
#include "pipeline/property_keys.h"
#include "runtime/errors.h"

using namespace pipeline;

namespace {

/// Records ints[0] of what it receives and recycles the states.
class Out : public Sink<Successor> {
public:
    bool put(Successor* s) override
    {
        values.push_back(s->state->ints[0]);
        SymbolicState::recycle(s->state);
        return false;
    }
    std::vector<int32_t> values;
};

struct Sorting {
    model::Model m{1};
    Sorting() { m.variable("v", -100, 100); }

    void putAll(SortingFilter& f, std::initializer_list<int32_t> values)
    {
        for (int32_t v : values) {
            Successor s;
            s.state = m.initial();
            s.state->ints[0] = v;
            EXPECT_TRUE(f.put(&s));
        }
    }
};

int32_t firstInt(const SymbolicState* s) { return s->ints[0]; }
int32_t constantCost(const SymbolicState*) { return 7; }

}  // namespace

TEST(CostSortingFilter, HighestCostLeavesFirst)
{
    Sorting fx;
    Out out;
    CostSortingFilter f;
    f.setSink(&out);
    f.setProperty(keys::PRUNING, reinterpret_cast<void*>(&firstInt));
    fx.putAll(f, {5, 1, 3});
    EXPECT_TRUE(out.values.empty());  // nothing before the expansion ends
    EXPECT_FALSE(f.after(false));
    EXPECT_EQ(out.values, (std::vector<int32_t>{5, 3, 1}));
    EXPECT_EQ(f.held(), 0u);
    EXPECT_TRUE(f.after(true));  // nothing collected: the expansion's answer
}

TEST(CostSortingFilter, EqualCostsLeaveByTieBreakLargerFirst)
{
    Sorting fx;
    Out out;
    CostSortingFilter f;
    f.setSink(&out);
    f.setProperty(keys::PRUNING, reinterpret_cast<void*>(&constantCost));
    srand48(11);
    std::vector<std::pair<uint32_t, int32_t>> draws;
    for (int32_t v = 0; v < 6; ++v) draws.emplace_back(static_cast<uint32_t>(lrand48()), v);
    srand48(11);
    fx.putAll(f, {0, 1, 2, 3, 4, 5});
    f.after(true);
    std::sort(draws.rbegin(), draws.rend());
    std::vector<int32_t> expected;
    for (const auto& d : draws) expected.push_back(d.second);
    EXPECT_EQ(out.values, expected);
}

TEST(CostSortingFilter, NeedsItsCostFunction)
{
    Sorting fx;
    CostSortingFilter f;
    Successor s;
    s.state = fx.m.initial();
    EXPECT_THROW(f.put(&s), Bug);  // the state went back to the pool
}

TEST(RandomSortingFilter, ShufflesWithOneDrawLessThanSuccessors)
{
    for (size_t n : {0u, 1u, 2u, 5u}) {
        Sorting fx;
        Out out;
        RandomSortingFilter f;
        f.setSink(&out);
        std::vector<int32_t> values;
        for (size_t i = 0; i < n; ++i) values.push_back(static_cast<int32_t>(i));
        for (int32_t v : values) {
            Successor s;
            s.state = fx.m.initial();
            s.state->ints[0] = v;
            f.put(&s);
        }
        // The expected shuffle from the same draws.
        srand48(3);
        std::vector<int32_t> expected = values;
        for (size_t i = 1; i < n; ++i) {
            const size_t j = static_cast<uint32_t>(lrand48()) % (i + 1);
            std::swap(expected[i], expected[j]);
        }
        const long next = lrand48();
        srand48(3);
        EXPECT_TRUE(f.after(false));
        EXPECT_EQ(out.values, expected) << n;
        EXPECT_EQ(lrand48(), next) << n;  // exactly n - 1 draws (none for 0 or 1)
    }
}

TEST(SortingFilters, AnObservableFilterFlushesAfterEachSourceState)
{
    Sorting fx;
    Out out;
    CostSortingFilter sorter;
    sorter.setSink(&out);
    sorter.setProperty(keys::PRUNING, reinterpret_cast<void*>(&firstInt));
    // Stands in for the transition filter: two successors per source state.
    struct Expand : Sink<SymbolicState> {
        Sink<Successor>* next = nullptr;
        bool put(SymbolicState* s) override
        {
            for (int32_t d : {1, 2}) {
                Successor x;
                x.state = s->copy();
                x.state->ints[0] = s->ints[0] + d;
                next->put(&x);
            }
            SymbolicState::recycle(s);
            return true;
        }
    } expand;
    expand.next = &sorter;
    ObservableFilter<SymbolicState> observable(&sorter);
    observable.setSink(&expand);
    EXPECT_TRUE(observable.put(fx.m.initial()));
    SymbolicState* s = fx.m.initial();
    s->ints[0] = 10;
    observable.put(s);
    EXPECT_EQ(out.values, (std::vector<int32_t>{2, 1, 12, 11}));
}
