/*
 * Checks which concrete list class the two factories build for given options, and that a list
 * arrives ready to hand out states in the configured order. The factories are called with a null
 * configuration, so their choice rests on globals: each case publishes its options in a scoped
 * object before the call, and the sweep-line test also switches a global flag. Helpers turn a made
 * element into a type check, a refusal into its message, and a run over three states into the
 * order they come back.
 */
#include "driver/passed_list_factories.h"
#include "pipeline/property_keys.h"
#include "runtime/errors.h"
#include "storage/passed_list.h"
#include "storage/bit_state_passed_waiting_list.h"
#include "storage/passed_waiting_list.h"
#include "storage/sweep_line_list.h"

#include "../storage/storage_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
// Sets the published options for one test and puts the defaults back.
struct Published {
    // The system may stay null; only the sweep-line test passes one, for its progress measures.
    Published(int32_t representation, uint8_t order, System* system = nullptr)
    {
        currentOptions.stateRepresentation = representation;
        currentOptions.searchOrder = order;
        currentSystem = system;
    }
    // Resets to defaults, not to the values found before, so two of these must not overlap: the
    // inner one would wipe the options of the outer.
    ~Published()
    {
        currentOptions = VerificationOptions();
        currentSystem = nullptr;
    }
};

// Gives the message of the Bug the factory throws, or an empty string if it builds an element,
// which is deleted at once. Other exceptions pass through.
std::string bugOf(pipeline::Connectable* (*factory)(const FilterConfiguration*))
{
    try {
        delete factory(nullptr);
    } catch (const Bug& e) {
        return e.what();
    }
    return "";
}

// Takes ownership, so a made pointer can be checked only once. The cast also accepts classes
// derived from T, and a null pointer gives false.
template <typename T>
bool makes(pipeline::Connectable* made)
{
    std::unique_ptr<pipeline::Connectable> owned(made);
    return dynamic_cast<T*>(made) != nullptr;
}

// Locations of the states a list hands out, in order, after putting states in
// locations 0, 1 and 2 with the same zone.
std::vector<int32_t> handOutOrder(pipeline::Connectable* made)
{
    using namespace storage_fixture;
    std::unique_ptr<pipeline::Connectable> owned(made);
    auto* list = dynamic_cast<storage::PassedWaitingList*>(made);
    StorageSystem sys{1, {3}, 0, 0};
    auto css = sys.makeCSS();
    list->setProperty({pipeline::keys::COLOR_STATE_SET, css});
    list->setProperty({pipeline::keys::SYSTEM, sys.system.get()});
    list->start();
    dbm::fed_t zone(sys.dim());
    zone.setInit();
    // The states differ only in location, so none covers another despite the equal zones, and all
    // three must come back.
    for (uint32_t l = 0; l < 3; ++l) {
        Successor s;
        s.state = sys.state({l}, {}, zone);
        list->put(&s);
    }
    std::vector<int32_t> order;
    storage::SymbolicStateReference* ref = nullptr;
    while (list->get(&ref)) {
        SymbolicState* t = SymbolicState::create(sys.system.get());
        ref->getState(*t);
        order.push_back(t->getLocation(0)->getLocalIndex());
        SymbolicState::recycle(t);
        ref->update(true);
    }
    list->finish();
    return order;
}
}  // namespace

TEST(PassedListFactories, PassedListByRepresentation)
{
    { Published p(0, 0); EXPECT_TRUE(makes<storage::CSSPassedList>(makePassedList(nullptr))); }
    { Published p(1, 0); EXPECT_TRUE(makes<storage::CSSPassedList>(makePassedList(nullptr))); }
    { Published p(2, 0); EXPECT_TRUE(makes<storage::BitStatePassedList>(makePassedList(nullptr))); }
    { Published p(3, 0); EXPECT_TRUE(makes<storage::CHPassedList>(makePassedList(nullptr))); }
    { Published p(4, 0); EXPECT_EQ(bugOf(makePassedList), "Representation not supported"); }
}

TEST(PassedListFactories, PassedWaitingListByRepresentationAndSearchOrder)
{
    { Published p(1, 0); EXPECT_TRUE(makes<storage::CSSPassedWaitingList>(makePassedWaitingList(nullptr))); }
    { Published p(3, 1); EXPECT_TRUE(makes<storage::CHPassedWaitingList>(makePassedWaitingList(nullptr))); }
    {
        Published p(2, 0);
        EXPECT_TRUE(makes<storage::CSSBitStateHashingPassedWaitingList>(makePassedWaitingList(nullptr)));
    }
    { Published p(-1, 0); EXPECT_EQ(bugOf(makePassedWaitingList), "Representation not supported"); }
    // The order is checked before the representation.
    { Published p(9, 6); EXPECT_EQ(bugOf(makePassedWaitingList), "Order not supported"); }

    using storage::WaitingOrder;
    // Indexed by the search order: 0 is a queue, 1, 2 and 4 are stacks, 3 and 5 go by priority,
    // and 6 is the first value refused.
    const WaitingOrder expected[] = {WaitingOrder::queue, WaitingOrder::stack,    WaitingOrder::stack,
                                     WaitingOrder::priority, WaitingOrder::stack, WaitingOrder::priority};
    for (uint8_t order = 0; order < 6; ++order) EXPECT_EQ(waitingOrderOf(order), expected[order]) << int(order);
    EXPECT_THROW(waitingOrderOf(6), Bug);
}

// The helper sets no order itself, so the sequence shows what the factory set: order 0 returns 0,
// 1, 2 and order 2, a stack, returns 2, 1, 0.
TEST(PassedListFactories, ListsComeWithTheirWaitingOrderSet)
{
    { Published p(1, 0); EXPECT_EQ(handOutOrder(makePassedWaitingList(nullptr)), (std::vector<int32_t>{0, 1, 2})); }
    { Published p(0, 2); EXPECT_EQ(handOutOrder(makePassedWaitingList(nullptr)), (std::vector<int32_t>{2, 1, 0})); }
}

// Sweep-line lists where the model has progress measures, unless switched off;
// bit-state hashing has no sweep-line variant.
TEST(PassedListFactories, ProgressMeasuresChooseTheSweepLineLists)
{
    storage_fixture::StorageSystem sys{1, {2}, 0, 0};
    // One entry with null arguments will do, as the lists made here are checked for their type and
    // never started.
    sys.system->progressMeasures.emplace_back(nullptr, nullptr);
    struct Row {
        int32_t representation;
        bool disabled;
        bool (*check)(pipeline::Connectable*);
    };
    const Row rows[] = {
        {0, false, makes<storage::CSSSweepLinePassedWaitingList>},
        {1, false, makes<storage::CSSSweepLinePassedWaitingList>},
        {3, false, makes<storage::CHSweepLinePassedWaitingList>},
        {2, false, makes<storage::CSSBitStateHashingPassedWaitingList>},
        {2, true, makes<storage::CSSBitStateHashingPassedWaitingList>},
        {3, true, makes<storage::CHPassedWaitingList>},
    };
    // The flag lies outside what Published restores. The checks up to the restore are EXPECT ones,
    // so a failed check still reaches it.
    const bool saved = disableSweepLine;
    for (const Row& r : rows) {
        disableSweepLine = r.disabled;
        Published p(r.representation, 0, sys.system.get());
        pipeline::Connectable* made = makePassedWaitingList(nullptr);
        EXPECT_TRUE(r.check(made)) << r.representation << " " << r.disabled;
    }
    {
        disableSweepLine = true;
        Published p(1, 0, sys.system.get());
        pipeline::Connectable* made = makePassedWaitingList(nullptr);
        // Asks for the absence of the sweep-line type, because a check for the plain list would
        // also pass for a class derived from it.
        EXPECT_FALSE(makes<storage::CSSSweepLinePassedWaitingList>(made));
    }
    disableSweepLine = saved;
}
