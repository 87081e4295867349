// The solver's own rules and the failures of its stages: an initial zone
// that the observables split, a registry that cannot make the action
// stage's transition filter, and an expansion that fails half-way.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "../../support/test_job.h"
#include "driver/search/filter_registry.h"
#include "games/partial/action_stage.h"
#include "games/partial/local_reachability.h"
#include "games/partial/partial_keys.h"
#include "games/partial/po_solver.h"
#include "games/partial/set_building.h"
#include "games/partial/set_waiting_lists.h"
#include "games/zuba_filter.h"
#include "partial_fixture.h"
#include "runtime/errors.h"
#include "runtime/evaluation_context.h"
#include "runtime/expressions.h"
#include "runtime/extrapolation.h"
#include "runtime/location.h"

using namespace partial_fixture;
using velmor::test::TestJob;

namespace {

/// A job of the observation "x >= 2" and the two objectives (constant 0).
std::shared_ptr<TestJob> observingTwo()
{
    auto job = std::make_shared<TestJob>(ZOLT::PropInfo{});
    // The bound reads 0 - x <= -2, that is x >= 2. The two objectives are constantly 0, so neither
    // can decide a state and only the observable matters.
    job->record = PartialObservationQuery{
        {{"", model::bound(0, 1, -2)}}, {"", std::make_shared<Constant>(0)}, {"", std::make_shared<Constant>(0)}};
    return job;
}

FilterConfiguration solverRegistry()
{
    // A default registry plus the factory of the set waiting list; tests that need a gap remove a
    // name from it.
    FilterConfiguration registry;
    registry.setFactory(zuba::names::PO_WAITING_LIST, zuba::setWaitingListFactory(PriorityOrder::automatic));
    return registry;
}

// The parameter goes to the solver as its second argument: true for safety, false for
// reachability.
class SplitInitialZone : public testing::TestWithParam<bool> {};

TEST_P(SplitInitialZone, AnswersNoForEveryKindWithoutExploring)
{
    Game g;
    auto job = observingTwo();
    FilterConfiguration registry = solverRegistry();
    zuba::POZubaFilter solver(registry, GetParam(), nullptr);
    ExtrapolationInfo info;
    solver.setProperty({pipeline::keys::JOB, job.get()});
    solver.setProperty({pipeline::keys::SYSTEM, g.system});
    solver.setProperty({pipeline::keys::EXPRESSION_INFO, info});
    // The job, the system and the expression info are all set before start.
    solver.start();
    // 0 <= x <= 4: the observable holds on a part only.
    SymbolicState* initial = g.state(0, interval(0, 4));
    // At x = 0 the observable x >= 2 is false and at x = 4 it is true, so the initial zone has no
    // single observation value. The answer is 0 for both kinds, even though safety might seem to
    // hold when nothing is explored.
    EXPECT_EQ(solver.solve(*initial), 0);
    SymbolicState::recycle(initial);
    solver.finish();
    // No set node and no key taken show that the answer was given before any expansion, not found
    // by a search.
    EXPECT_EQ(solver.graph()->size(), 0u);
    EXPECT_EQ(solver.keysTaken(), 0u);
    EXPECT_FALSE(solver.isDecided());
}

// Without a name generator the two cases would be listed by index only.
INSTANTIATE_TEST_SUITE_P(Kinds, SplitInitialZone, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Safety" : "Reachability");
                         });

TEST(ActionStage, NeedsATransitionFilterFromTheRegistry)
{
    FilterConfiguration registry;
    registry.remove(filter_names::TRANSITION_FILTER);
    // Both functions need the filter as soon as they are called, so the error comes at creation
    // and not with the first item.
    EXPECT_THROW(zuba::makePOActionFilterD(true, registry), Bug);
    EXPECT_THROW(zuba::makePOActionFilter(true, registry), Bug);
    // The solver makes it when it is made.
    FilterConfiguration withoutTransitions = solverRegistry();
    // Starting from solverRegistry keeps the waiting list factory in place, so the transition
    // filter is the only thing taken away.
    withoutTransitions.remove(filter_names::TRANSITION_FILTER);
    EXPECT_THROW(zuba::POZubaFilter(withoutTransitions, true, nullptr), Bug);
}

TEST(LocalReachability, ClearsTheClosureAfterAFailedExpansion)
{
    Game g;
    // The observation cannot be evaluated in location 1: waiting from a
    // member there fails in the middle of the closure.
    auto job = std::make_shared<TestJob>(ZOLT::PropInfo{});
    auto failing = model::lambda(
        [](EvaluationContext& c) -> int32_t {
            // Location 0 yields the value 0, so of the two members made below only b, in location
            // 1, raises the error.
            if (c.getLocation(0)->localIndex == 1) throw std::runtime_error("no value here");
            return 0;
        },
        true);
    job->record = PartialObservationQuery{
        {{"", failing}}, {"", std::make_shared<Constant>(0)}, {"", std::make_shared<Constant>(0)}};
    FilterConfiguration registry;
    zuba::POLocalReachabilityFilter stage(registry, false);
    zuba::POBuildSetFilter building;
    stage.setSink(&building);
    ExtrapolationInfo info;
    zuba::POZubaSetGraph* graph = g.graph.get();
    zuba::POZubaStateStorage* storage = g.storage.get();
    // The casts give both pointers one type, which a braced list in a range-for needs.
    for (pipeline::Connectable* c : {static_cast<pipeline::Connectable*>(&stage),
                                     static_cast<pipeline::Connectable*>(&building)}) {
        c->setProperty({pipeline::keys::JOB, job.get()});
        c->setProperty({pipeline::keys::SYSTEM, g.system});
        c->setProperty({pipeline::keys::EXPRESSION_INFO, info});
        c->setProperty({zuba::keys::POZUBASTATESTORAGE, storage});
        c->setProperty({zuba::keys::POZUBASETGRAPH, graph});
    }
    // The receiving stage starts before the one that feeds it; finish below runs in the opposite
    // order.
    building.start();
    stage.start();

    zuba::statenode_t* a = g.stored(0, interval(0, 0));
    zuba::statenode_t* b = g.stored(1, interval(0, 0));
    // Two lists, because the members differ in location and a list holds the zones of one discrete
    // part.
    zuba::setnode_t* node = g.graph->newNode({{a}, {b}});
    // The set node keeps its own references, so after both releases it alone holds the two states.
    // The size read next is therefore the baseline that the failed expansion must return to.
    g.storage->release(a);
    g.storage->release(b);
    const uint64_t stored = g.storage->size();
    zuba::waitingkey_t key{node, zuba::Direction::forward, {}};
    // The error must reach the caller unchanged; the stage cleans up but does not swallow it.
    EXPECT_THROW(stage.put(&key), std::runtime_error);
    // Members left here would leak into the next expansion and keep their states stored.
    EXPECT_EQ(stage.closure().size(), 0u);
    // Only what the set node holds is still stored.
    EXPECT_EQ(g.storage->size(), stored);
    // Finishing must still work after a failed put.
    stage.finish();
    building.finish();
}

}  // namespace
