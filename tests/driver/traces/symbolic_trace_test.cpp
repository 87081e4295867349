#include "driver/traces/symbolic_trace.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

std::shared_ptr<Path> chain(std::shared_ptr<Path> from, size_t steps)
{
    for (size_t i = 0; i < steps; ++i) from = std::make_shared<Path>(std::move(from), Transition(), nullptr);
    return from;
}

size_t length(Path* last)
{
    size_t n = 1;
    for (Path* p = linkPathForward(last); p != last; p = p->next) ++n;
    return n;
}

}  // namespace

// A trace of a million steps is dropped without running out of stack.
TEST(PathChain, AMillionStepsAreDestroyedWithoutRecursion)
{
    std::shared_ptr<Path> last = chain(nullptr, 1000000);
    std::weak_ptr<Path> root = linkPathForward(last.get())->shared_from_this();
    last.reset();
    EXPECT_TRUE(root.expired());
}

// Dropping one branch keeps the prefix that another branch still holds.
TEST(PathChain, ASharedPrefixOutlivesTheDroppedBranch)
{
    std::shared_ptr<Path> prefix = chain(nullptr, 1000);
    std::shared_ptr<Path> kept = chain(prefix, 10);
    std::shared_ptr<Path> dropped = chain(prefix, 100000);
    prefix.reset();
    dropped.reset();
    EXPECT_EQ(length(kept.get()), 1010u);
}

