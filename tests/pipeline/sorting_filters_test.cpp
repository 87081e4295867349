/*
 * Checks that the sorting filters hold successors back until after() and then release them in the
 * expected order. The tests number successors through ints[0], and Out notes that number and
 * recycles the state, so out.values is the order of release. Costs come from the function set
 * under PRUNING, while ties and shuffles come from random draws, so the seed is set just before a
 * filter is made. In the last test an ObservableFilter makes the sorter release its successors
 * after each source state.
 */
#include "pipeline/sorting_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "model.h"
#include "pipeline/property_keys.h"
#include "runtime/errors.h"
#include "zones/random_generator.h"
#include "zones/random_seed.h"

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
    // The model's one state variable is ints[0], the slot that carries a successor's number.
    Sorting() { m.variable("v", -100, 100); }

    void putAll(SortingFilter& f, std::initializer_list<int32_t> values)
    {
        for (int32_t v : values) {
            // This Successor is gone after each round, so the filter has to keep what it needs
            // itself and must not hold on to the pointer.
            Successor s;
            s.state = m.initial();
            s.state->ints[0] = v;
            EXPECT_TRUE(f.put(&s));
        }
    }
};

int32_t firstInt(const SymbolicState* s) { return s->ints[0]; }
// Equal costs throughout leave the order to the tie-break draws alone.
int32_t constantCost(const SymbolicState*) { return 7; }

}  // namespace

TEST(CostSortingFilter, HighestCostLeavesFirst)
{
    Sorting fx;
    Out out;
    CostSortingFilter f;
    f.setSink(&out);
    f.setProperty({keys::PRUNING, &firstInt});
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
    setRandomSeed(11);
    std::vector<std::pair<uint32_t, int32_t>> draws;
    {
        RandomGenerator same;  // the generator the filter below gets
        // One draw per successor, in the order in which they are put in below; any extra draw
        // would shift all later ones.
        for (int32_t v = 0; v < 6; ++v) draws.emplace_back(same.uniformUInt(0, UINT32_MAX), v);
    }
    // Seeding again restarts the sequence, so the filter's generator repeats the draws collected
    // above.
    setRandomSeed(11);
    CostSortingFilter f;
    f.setSink(&out);
    f.setProperty({keys::PRUNING, &constantCost});
    fx.putAll(f, {0, 1, 2, 3, 4, 5});
    f.after(true);
    // Sorting through reverse iterators gives descending order. The draw is the first member of
    // each pair, so the largest draw leaves first.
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

namespace {

/// The order in which a random sorting filter made after setRandomSeed(seed)
/// passes on the successors 0 .. n - 1.
std::vector<int32_t> shuffled(uint32_t seed, size_t n)
{
    Sorting fx;
    Out out;
    // The seed has to be set before the filter is constructed, as that is when it gets its
    // generator.
    setRandomSeed(seed);
    RandomSortingFilter f;
    f.setSink(&out);
    for (size_t i = 0; i < n; ++i) {
        Successor s;
        s.state = fx.m.initial();
        s.state->ints[0] = static_cast<int32_t>(i);
        f.put(&s);
    }
    // The answer is true for an empty expansion as well, and although false is passed in and Out
    // itself returns false.
    EXPECT_TRUE(f.after(false));
    return out.values;
}

}  // namespace

TEST(RandomSortingFilter, ShufflesWithOneDrawLessThanSuccessors)
{
    for (size_t n : {0u, 1u, 2u, 5u}) {
        // The expected shuffle from the draws of a generator with the same seed.
        setRandomSeed(3);
        RandomGenerator same;
        std::vector<int32_t> expected;
        for (size_t i = 0; i < n; ++i) expected.push_back(static_cast<int32_t>(i));
        // Each position from 1 up is swapped with a drawn one, so n = 5 takes four draws and n = 0
        // or 1 takes none.
        for (size_t i = 1; i < n; ++i) std::swap(expected[i], expected[same.uniformIndex(static_cast<uint32_t>(i))]);
        EXPECT_EQ(shuffled(3, n), expected) << n;
    }
}

TEST(SortingFilters, TheSameSeedGivesTheSameOrder)
{
    // Twelve successors have 479001600 possible orders, so two seeds hardly ever agree; with only
    // two or three successors the inequality below could fail by chance.
    const std::vector<int32_t> first = shuffled(5, 12);
    EXPECT_EQ(shuffled(5, 12), first);
    EXPECT_NE(shuffled(6, 12), first);

    auto tieBroken = [](uint32_t seed) {
        Sorting fx;
        Out out;
        setRandomSeed(seed);
        CostSortingFilter f;
        f.setSink(&out);
        f.setProperty({keys::PRUNING, &constantCost});
        fx.putAll(f, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
        f.after(true);
        return out.values;
    };
    EXPECT_EQ(tieBroken(5), tieBroken(5));
    EXPECT_NE(tieBroken(5), tieBroken(6));
}

TEST(SortingFilters, AnObservableFilterFlushesAfterEachSourceState)
{
    Sorting fx;
    Out out;
    CostSortingFilter sorter;
    sorter.setSink(&out);
    sorter.setProperty({keys::PRUNING, &firstInt});
    // Stands in for the transition filter: two successors per source state.
    struct Expand : Sink<SymbolicState> {
        Sink<Successor>* next = nullptr;
        bool put(SymbolicState* s) override
        {
            for (int32_t d : {1, 2}) {
                Successor x;
                // Each successor needs a state of its own, because the sorter keeps it after the
                // source has been recycled.
                x.state = s->copy();
                x.state->ints[0] = s->ints[0] + d;
                next->put(&x);
            }
            SymbolicState::recycle(s);
            return true;
        }
    } expand;
    expand.next = &sorter;
    // The sorter is the observer here and, through expand, also the receiver of the successors, so
    // it is told when each expansion is over.
    ObservableFilter<SymbolicState> observable(&sorter);
    observable.setSink(&expand);
    EXPECT_TRUE(observable.put(fx.m.initial()));
    SymbolicState* s = fx.m.initial();
    s->ints[0] = 10;
    observable.put(s);
    // Source 0 gives 1 and 2, source 10 gives 11 and 12, each pair released highest first. One
    // release at the very end would give 12, 11, 2, 1 instead.
    EXPECT_EQ(out.values, (std::vector<int32_t>{2, 1, 12, 11}));
}
