/*
 * Checks the order in which waiting elements come back from the queue, stack, priority and level
 * orders, using single characters as elements so that a whole run reads as one string. The tests
 * push in a chosen sequence, sometimes pop in between, then empty the order and compare the
 * string. Fake state pointers carry a number that the priority or weight function reads back, so
 * no real state is built. The randomised tests depend on a seed shared by the process and must set
 * it before they push. The level order is also run step by step against a simple sorted model
 * under random load.
 */
#include "storage/state_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>

#include "runtime/errors.h"
#include "zones/random_seed.h"

using namespace storage;

namespace {

// The priority of a fake state is the pointer's value: the orders only pass
// the pointer on to the function.
const SymbolicState* withPriority(intptr_t p) { return reinterpret_cast<const SymbolicState*>(p); }
// Narrowing to 32 bits gives the number back for the small values used with it: -7 goes in through
// withPriority and comes out as -7.
int32_t pointerValue(const SymbolicState* s) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(s)); }

// Pops until the order reports empty and returns the elements in pop order, so a caller can
// compare a whole run with one string literal.
std::string drain(StateOrder<char>& order)
{
    std::string out;
    // The '?' is a marker: if the very first pop fails, c must still hold it.
    char c = '?';
    while (order.pop(c)) out += c;
    EXPECT_EQ(c, out.empty() ? '?' : out.back());  // the last failed pop left c alone
    EXPECT_EQ(order.size(), 0u);
    return out;
}

void setFunction(StateOrder<char>& order)
{
    order.setProperty({pipeline::keys::PRIORITYFUNCTION, &pointerValue});
}

}  // namespace

TEST(StateOrder, QueueAndStack)
{
    std::unique_ptr<StateOrder<char>> queue(makeStateOrder<char>(WaitingOrder::queue)), stack(makeStateOrder<char>(WaitingOrder::stack));
    for (char c : std::string("abc")) {
        queue->push(nullptr, c);
        stack->push(nullptr, c);
    }
    EXPECT_EQ(queue->size(), 3u);
    EXPECT_EQ(drain(*queue), "abc");
    EXPECT_EQ(drain(*stack), "cba");
    // The number 3 names no waiting order here, and the factory answers with null instead of
    // throwing.
    EXPECT_EQ(makeStateOrder<char>(static_cast<WaitingOrder>(3)), nullptr);
}

TEST(StateOrder, PriorityComesSmallestFirstAndTiesLastInFirstOut)
{
    storage::PriorityOrder<char> order;
    setFunction(order);
    order.push(withPriority(5), 'a');
    order.push(withPriority(3), 'b');
    order.push(withPriority(5), 'c');
    order.push(withPriority(3), 'd');
    order.push(withPriority(-7), 'e');
    EXPECT_EQ(order.size(), 5u);
    EXPECT_EQ(order.priorityCount(), 3u);
    char c;
    ASSERT_TRUE(order.pop(c));
    EXPECT_EQ(c, 'e');
    EXPECT_EQ(order.priorityCount(), 2u);  // an emptied priority leaves the map
    order.push(withPriority(-7), 'f');
    // Priority -7 gives f. Priority 3 gives d before b and priority 5 gives c before a, since the
    // later push of a tie comes out first.
    EXPECT_EQ(drain(order), "fdbca");
}

TEST(StateOrder, RandomisingIsAFlagAndClonesStartPlain)
{
    storage::PriorityOrder<char> order;
    setFunction(order);
    // A fixed seed makes the check below repeatable; with an arbitrary one, all pushes could in
    // rare cases go to the front.
    setRandomSeed(1);
    order.setProperty({pipeline::keys::RANDOMISE, true});
    EXPECT_TRUE(order.isRandomised());
    std::string pushed;
    for (char c = 'a'; c <= 'z'; ++c) order.push(withPriority(1), c);
    const std::string out = drain(order);
    EXPECT_NE(out, "zyxwvutsrqponmlkjihgfedcba");  // some pushes went to the back
    EXPECT_EQ(out.size(), 26u);

    // A clone takes over neither elements, flag nor priority function, so a push throws until a
    // function is set on it.
    std::unique_ptr<StateOrder<char>> clone(order.clone());
    auto* copy = dynamic_cast<storage::PriorityOrder<char>*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->isRandomised());
    EXPECT_EQ(copy->getPriorityFunction(), nullptr);
    EXPECT_EQ(copy->size(), 0u);
    EXPECT_THROW(copy->push(withPriority(1), 'x'), Bug);

    order.setProperty({pipeline::keys::RANDOMISE, false});
    EXPECT_FALSE(order.isRandomised());
    // A separate named array has its own address, so this key equals the real one in text only.
    // The flag staying false shows that text alone does not select a property.
    static constexpr char text[] = "verifier:RANDOMISE";
    const pipeline::Key<bool> sameText{text};  // same text, not the key
    order.setProperty({sameText, true});
    EXPECT_FALSE(order.isRandomised());
}

TEST(StateOrder, TheSameSeedGivesTheSameRandomisedOrder)
{
    // Each run builds a new order and sets the seed again, because the generator's state outlives
    // the order and a second run would otherwise continue the first one's sequence.
    auto run = [](uint32_t seed) {
        storage::PriorityOrder<char> order;
        setFunction(order);
        setRandomSeed(seed);
        order.setProperty({pipeline::keys::RANDOMISE, true});
        for (char c = 'a'; c <= 'z'; ++c) order.push(withPriority(1), c);
        return drain(order);
    };
    EXPECT_EQ(run(9), run(9));
    EXPECT_NE(run(9), run(10));
}

namespace {
// Keeps the full pointer width, unlike pointerValue, as the generated weights go far beyond 32
// bits.
int64_t pointerWeight(const SymbolicState* s) { return reinterpret_cast<intptr_t>(s); }
}  // namespace

TEST(StateOrder, LevelsComeInTurnHeaviestFirst)
{
    LevelOrder<char> order(&pointerWeight);
    order.push(withPriority(1), 'a');
    order.push(withPriority(5), 'b');
    order.push(withPriority(3), 'c');
    order.push(withPriority(5), 'd');
    char c;
    ASSERT_TRUE(order.pop(c));
    EXPECT_EQ(c, 'b');
    // Pushed while a level is handed out: the next level, however heavy.
    order.push(withPriority(9), 'e');
    order.push(withPriority(2), 'f');
    order.push(withPriority(9), 'g');
    EXPECT_EQ(order.size(), 6u);
    // The running level still holds d (5), c (3) and a (1). Only then does the next level start,
    // sorted to e, g (both 9, in push order) and f (2).
    EXPECT_EQ(drain(order), "dcaegf");

    order.push(withPriority(1), 'h');
    // The clone leaves h behind but keeps the weight function: y with weight 2 comes before x with
    // weight 1.
    std::unique_ptr<StateOrder<char>> clone(order.clone());
    EXPECT_EQ(clone->size(), 0u);
    clone->push(withPriority(1), 'x');
    clone->push(withPriority(2), 'y');
    EXPECT_EQ(drain(*clone), "yx");
}

namespace {

// The level order in its plain form: each level stable-sorted by weight,
// heaviest first, when it starts.
class PlainLevels {
public:
    void push(int64_t weight, int element) { next.emplace_back(weight, element); }
    bool pop(int& out)
    {
        // Sorting waits until the running level is used up, so later pushes cannot overtake what
        // is left of it. The stable sort keeps ties in push order, and the swap leaves next empty
        // because level was empty.
        if (level.empty()) {
            if (next.empty()) return false;
            std::stable_sort(next.begin(), next.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
            level.swap(next);
        }
        out = level.front().second;
        level.pop_front();
        return true;
    }
    uint64_t size() const { return level.size() + next.size(); }
    uint64_t levelLeft() const { return level.size(); }

private:
    std::deque<std::pair<int64_t, int>> level, next;
};

struct LevelRow {
    const char* name;
    uint32_t seed;
    int64_t weights;     // distinct weights drawn from, spread over a wide range
    int pushesPerPop;    // pushes drawn between two pops: 0 .. this
};

// Lets the test framework print a row by its name when a case fails.
std::ostream& operator<<(std::ostream& os, const LevelRow& row) { return os << row.name; }

class LevelOrderAgainstSort : public ::testing::TestWithParam<LevelRow> {};

}  // namespace

// Pushes and pops interleaved at random, levels of many ties and of more
// weights than the order keeps runs for: every pop, size and level end
// agree with the plain form.
TEST_P(LevelOrderAgainstSort, HandsOutWhatTheStableSortDoes)
{
    const LevelRow& row = GetParam();
    std::mt19937 rng(row.seed);
    std::uniform_int_distribution<int64_t> pick(0, row.weights - 1);
    std::uniform_int_distribution<int> burst(0, row.pushesPerPop);
    LevelOrder<int> order(&pointerWeight);
    PlainLevels plain;
    int element = 0;
    for (int round = 0; round < 3000; ++round) {
        for (int k = burst(rng); k > 0; --k) {
            // Weights apart by more than 32 bits, negative ones too.
            const int64_t w = (pick(rng) - row.weights / 2) * ((int64_t{1} << 33) + 7);
            order.push(withPriority(static_cast<intptr_t>(w)), element);
            plain.push(w, element);
            ++element;
        }
        int got = -1, want = -1;
        const bool popped = order.pop(got);
        ASSERT_EQ(popped, plain.pop(want)) << "round " << round;
        // A failed pop must leave its output alone, so got has to stay at -1 when both sides are
        // empty.
        ASSERT_EQ(got, popped ? want : -1) << "round " << round;
        ASSERT_EQ(order.size(), plain.size());
        ASSERT_EQ(order.levelLeft(), plain.levelLeft());
        // The level end means nothing is left of the running level, even when pushed elements
        // already wait for the next one.
        ASSERT_EQ(order.atLevelEnd(), plain.levelLeft() == 0);
    }
    int got = -1, want = -1;
    // Rows that draw up to 3 pushes average 1.5 per pop, so about 1500 elements can remain after
    // the rounds. They are compared here too.
    while (plain.pop(want)) {
        ASSERT_TRUE(order.pop(got));
        ASSERT_EQ(got, want);
    }
    EXPECT_FALSE(order.pop(got));
}

// The row name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Generated, LevelOrderAgainstSort,
                         ::testing::Values(LevelRow{"one_weight", 1, 1, 2}, LevelRow{"two_weights", 2, 2, 3},
                                           LevelRow{"few_weights", 3, 7, 2}, LevelRow{"as_many_as_runs", 4, 16, 3},
                                           LevelRow{"more_than_runs", 5, 40, 3}, LevelRow{"mostly_distinct", 6, 100000, 2}),
                         [](const auto& info) { return std::string(info.param.name); });
