#include "storage/state_order.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/errors.h"

using namespace storage;

namespace {

// The priority of a fake state is the pointer's value: the orders only pass
// the pointer on to the function.
const SymbolicState* withPriority(intptr_t p) { return reinterpret_cast<const SymbolicState*>(p); }
int32_t pointerValue(const SymbolicState* s) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(s)); }

std::string drain(StateOrder<char>& order)
{
    std::string out;
    char c = '?';
    while (order.pop(c)) out += c;
    EXPECT_EQ(c, out.empty() ? '?' : out.back());  // the last failed pop left c alone
    EXPECT_EQ(order.size(), 0u);
    return out;
}

void setFunction(StateOrder<char>& order)
{
    order.setProperty(pipeline::keys::PRIORITYFUNCTION, reinterpret_cast<void*>(&pointerValue));
}

}  // namespace

TEST(StateOrder, QueueAndStack)
{
    std::unique_ptr<StateOrder<char>> queue(makeStateOrder<char>(0)), stack(makeStateOrder<char>(1));
    for (char c : std::string("abc")) {
        queue->push(nullptr, c);
        stack->push(nullptr, c);
    }
    EXPECT_EQ(queue->size(), 3u);
    EXPECT_EQ(drain(*queue), "abc");
    EXPECT_EQ(drain(*stack), "cba");
    EXPECT_EQ(makeStateOrder<char>(3), nullptr);
}

TEST(StateOrder, PriorityComesSmallestFirstAndTiesLastInFirstOut)
{
    PriorityOrder<char> order;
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
    EXPECT_EQ(drain(order), "fdbca");
}

TEST(StateOrder, RandomisingIsAFlagAndClonesStartPlain)
{
    PriorityOrder<char> order;
    setFunction(order);
    int marker = 0;
    order.setProperty(pipeline::keys::RANDOMISE, &marker);
    EXPECT_TRUE(order.isRandomised());
    srand48(1);
    std::string pushed;
    for (char c = 'a'; c <= 'z'; ++c) order.push(withPriority(1), c);
    const std::string out = drain(order);
    EXPECT_NE(out, "zyxwvutsrqponmlkjihgfedcba");  // some pushes went to the back
    EXPECT_EQ(out.size(), 26u);

    std::unique_ptr<StateOrder<char>> clone(order.clone());
    auto* copy = dynamic_cast<PriorityOrder<char>*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->isRandomised());
    EXPECT_EQ(copy->getPriorityFunction(), nullptr);
    EXPECT_EQ(copy->size(), 0u);
    EXPECT_THROW(copy->push(withPriority(1), 'x'), Bug);

    order.setProperty(pipeline::keys::RANDOMISE, nullptr);
    EXPECT_FALSE(order.isRandomised());
    char text[] = "verifier:RANDOMISE";  // same text, not the key
    order.setProperty(text, &marker);
    EXPECT_FALSE(order.isRandomised());
}
