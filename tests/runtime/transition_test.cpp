/*
 * Checks the interning of null-terminated arrays of edge pointers: arrays with the same edges in
 * the same order give one Transition, so comparing two interned transitions is enough to compare
 * their contents. isInternedTransition tells such a transition from a plain view of a caller's
 * array. The table behind this is static and shared by the whole process, so the fixture empties
 * it around every test, and the tests on growth and clearing rely on that empty start.
 */
#include "runtime/edge.h"
#include "runtime/transition.h"
#include "runtime/transition_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class Transitions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Sizes such as the 20000 expected below are absolute, so an entry left by an earlier test
        // in the same process would break them.
        Transition::clearTable();
        for (int i = 0; i < 4; ++i)
            edges.push_back(std::make_shared<Edge>());
    }
    void TearDown() override { Transition::clearTable(); }
    std::vector<std::shared_ptr<Edge>> edges;
    Edge* e(int i) { return edges[i].get(); }
};

TEST_F(Transitions, InterningGivesPointerIdentity)
{
    Edge* a[] = {e(0), e(1), nullptr};
    Edge* b[] = {e(0), e(1), nullptr};
    Edge* swapped[] = {e(1), e(0), nullptr};
    const Transition t = Transition::intern(a);
    EXPECT_EQ(t, Transition::intern(b));
    // The table holds its own copy of the array, so a caller may intern a local array and let it
    // go out of scope.
    EXPECT_NE(t.data(), static_cast<Edge* const*>(a));
    EXPECT_NE(t, Transition::intern(swapped));
    // The length counts the terminating null: two edges give 3, and the empty array gives 1.
    EXPECT_EQ(Transition::length(t), 3u);
    EXPECT_TRUE(isInternedTransition(t));
    // The view has the same edges but points at the caller's array, so the answer depends on where
    // the array lives and not on its content.
    EXPECT_FALSE(isInternedTransition(Transition::view(a)));
    EXPECT_FALSE(isInternedTransition(Transition()));

    Edge* none[] = {nullptr};
    const Transition empty = Transition::intern(none);
    EXPECT_EQ(empty, Transition::intern(none));
    EXPECT_EQ(Transition::length(empty), 1u);
    EXPECT_TRUE(Transition::isControllable(empty));
    e(0)->controllable = true;
    // One controllable edge is not enough: e(1) still has its default, while the empty array above
    // passes with no edge at all.
    EXPECT_FALSE(Transition::isControllable(t));
}

TEST_F(Transitions, PrefixesDiffer)
{
    Edge* shortArray[] = {e(0), nullptr};
    Edge* longArray[] = {e(0), e(1), nullptr};
    // Asked both ways round, since a comparison that watches the terminator of one side only would
    // accept the prefix or read past its end.
    EXPECT_FALSE(Transition::equals(shortArray, longArray));
    EXPECT_FALSE(Transition::equals(longArray, shortArray));
    EXPECT_TRUE(Transition::equals(longArray, longArray));
    EXPECT_NE(Transition::intern(shortArray), Transition::intern(longArray));
}

TEST_F(Transitions, StableAcrossTableDoubling)
{
    // Fake, never dereferenced edge pointers make many distinct arrays.
    std::vector<Transition> made;
    for (uintptr_t i = 1; i <= 20000; ++i) {
        // Counting starts at 1 because 0 would be the terminator itself.
        Edge* arr[] = {reinterpret_cast<Edge*>(i * 8), nullptr};
        made.push_back(Transition::intern(arr));
    }
    EXPECT_GT(Transition::tableBuckets(), 4096u);
    EXPECT_EQ(Transition::tableSize(), 20000u);
    for (uintptr_t i = 1; i <= 20000; ++i) {
        Edge* arr[] = {reinterpret_cast<Edge*>(i * 8), nullptr};
        // Interning again must find the entry made before the table grew, which a rehash that
        // moved or lost arrays would fail.
        ASSERT_EQ(Transition::intern(arr), made[i - 1]);
        ASSERT_TRUE(isInternedTransition(made[i - 1]));
        ASSERT_FALSE(isInternedTransition(Transition::view(arr)));
    }
    Transition::clearTable();
    EXPECT_EQ(Transition::tableSize(), 0u);
    Edge* arr[] = {e(2), nullptr};
    Transition::intern(arr);
    EXPECT_EQ(Transition::tableSize(), 1u);
}

TEST_F(Transitions, InternedAnswerAcrossChunksViewsAndClears)
{
    // Arrays from many chunks asked in a scattered order, each next to a
    // view of the same edges: the answer may not carry over from the chunk
    // asked about last, nor from a table that was cleared since.
    std::vector<Transition> made;
    for (uintptr_t i = 1; i <= 12000; ++i) {
        Edge* arr[] = {reinterpret_cast<Edge*>(i * 8), reinterpret_cast<Edge*>(i * 16), nullptr};
        made.push_back(Transition::intern(arr));
    }
    uint64_t x = 88172645463325252ull;  // xorshift: a fixed scattered order
    for (int k = 0; k < 4000; ++k) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const size_t i = static_cast<size_t>(x % made.size());
        Edge* arr[] = {made[i][0], made[i][1], nullptr};
        ASSERT_TRUE(isInternedTransition(made[i])) << i;
        ASSERT_FALSE(isInternedTransition(Transition::view(arr))) << i;
        // Asked a second time because the refusal of the view must not stick to the next question
        // either.
        ASSERT_TRUE(isInternedTransition(made[i])) << i;
    }
    const Transition last = made.back();
    // This question comes right before the clear, so a remembered chunk would still be that of
    // last when it is asked about again.
    ASSERT_TRUE(isInternedTransition(last));
    Transition::clearTable();
    // The chunks are gone: nothing is interned until something is again.
    EXPECT_FALSE(isInternedTransition(last));
    EXPECT_FALSE(isInternedTransition(made.front()));
}

}  // namespace
