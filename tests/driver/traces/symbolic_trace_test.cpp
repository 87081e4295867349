#include "driver/traces/symbolic_trace.h"

#include "../../pipeline/model.h"
#include "driver/search/filter_registry.h"
#include "driver/traces/trace_store.h"
#include "pipeline/successor.h"
#include "runtime/errors.h"
#include "runtime/symbolic_state.h"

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


namespace {

/// P: L0 (x <= 5) --x >= 3, x := 0--> L1 (x <= 2): a trace that takes the
/// edge twice cannot be followed past its first step (the replay follows the
/// edges as recorded: the second time from L1, where x never reaches 3).
struct Dead {
    model::Model m;
    Process* p = nullptr;
    FilterConfiguration registry;
    MemoryTraceStore store;
    int32_t once = -1;
    int32_t twice = -1;
    SymbolicState* initial = nullptr;
    Dead()
    {
        p = &m.process("P", 2);
        m.invariant(*p, 0, model::bound(1, 0, 5));
        m.invariant(*p, 1, model::bound(1, 0, 2));
        Edge& e = m.edge(*p, 0, 1, 0, nullptr, model::bound(0, 1, -3), model::reset(1));
        m.finish();
        Edge* edges[] = {&e, nullptr};
        const Transition t = Transition::intern(edges);
        const auto root = static_cast<int32_t>(store.push(pipeline::emptyTransition(), -1));
        once = static_cast<int32_t>(store.push(t, root));
        twice = static_cast<int32_t>(store.push(t, once));
        initial = m.initial();
    }
    ~Dead() { SymbolicState::recycle(initial); }
};

}  // namespace

TEST(TraceReplay, AStepNoStateFollowsFailsUnlessRefinementListsAreGiven)
{
    Dead d;
    const std::shared_ptr<Path> first = reconstructTrace(d.registry, *d.initial, d.store.getTrace(d.once), nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->state->getLocation(0), d.p->locations[1]);
    try {
        reconstructTrace(d.registry, *d.initial, d.store.getTrace(d.twice), nullptr);
        ADD_FAILURE() << "a trace past a dead end was rebuilt";
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Cannot generate the trace");
    }
    // For the trace check: no path, the states before the failing step, and
    // what the step reaches from them widened.
    Frontier l1, l2;
    EXPECT_EQ(reconstructTrace(d.registry, *d.initial, d.store.getTrace(d.twice), nullptr, &l1, &l2), nullptr);
    ASSERT_EQ(l1.size(), 1u);
    EXPECT_EQ(l1.front()->state->getLocation(0), d.p->locations[1]);
    ASSERT_EQ(l2.size(), 1u);
    EXPECT_EQ(l2.front()->state->getLocation(0), d.p->locations[1]);
}
