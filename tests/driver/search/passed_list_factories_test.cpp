/*
 * Checks which list class the passed-list and passed-waiting-list factories make for a given state
 * representation, search order, presence of progress measures and sweep-line switch, and which
 * numbers they refuse with a Bug. Published bundles these inputs into a search context and calls a
 * factory on it, handing back a raw pointer that the caller owns. The helpers free what was made,
 * so a pointer given to makes or handOutOrder must not be used again.
 */
#include "driver/search/passed_list_factories.h"
#include "driver/search/filter_registry.h"
#include "pipeline/property_keys.h"
#include "runtime/errors.h"
#include "storage/passed_list.h"
#include "storage/bit_state_passed_waiting_list.h"
#include "storage/passed_waiting_list.h"
#include "storage/sweep_line_list.h"

#include "../../storage/storage_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {
using Factory = FilterConfiguration::Factory;

// A search context with the given representation, order, system and switch.
struct Published {
    Published(int32_t representation, uint8_t order, System* system = nullptr, bool sweepLineOff = false)
    {
        // Numbers outside the enumerations reach the factories' refusals.
        options.stateRepresentation = static_cast<StateRepresentation>(representation);
        options.searchOrder = static_cast<SearchOrder>(order);
        settings.disableSweepLine = sweepLineOff;
        context.emplace(SearchContext{registry, options, system, settings});
    }
    pipeline::Connectable* operator()(Factory factory) const { return factory(*context).release(); }

    FilterConfiguration registry;
    VerificationOptions options;
    DriverSettings settings;
    std::optional<SearchContext> context;
};

// Gives the message of the Bug the factory throws. A list made instead is deleted at once, and the
// result then matches none of the refusal texts; exceptions of other types go through to the test.
std::string bugOf(const Published& p, Factory factory)
{
    try {
        delete p(factory);
    } catch (const Bug& e) {
        return e.what();
    }
    return "";
}

// True when the object made is a T or derives from T, so it cannot tell a base class from its
// subclass; null gives false. The object is deleted on return, after the cast has been evaluated.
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
    // Properties go in before start. No waiting order is set here, so the order seen below is the
    // one the factory chose.
    list->setProperty({pipeline::keys::COLOR_STATE_SET, css});
    list->setProperty({pipeline::keys::SYSTEM, sys.system.get()});
    list->start();
    dbm::fed_t zone(sys.dim());
    zone.setInit();
    // The zones are equal but the locations differ, so none of the three states covers another and
    // all of them stay to be handed out.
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
    EXPECT_TRUE(makes<storage::CSSPassedList>(Published(0, 0)(makePassedList)));
    EXPECT_TRUE(makes<storage::CSSPassedList>(Published(1, 0)(makePassedList)));
    EXPECT_TRUE(makes<storage::BitStatePassedList>(Published(2, 0)(makePassedList)));
    EXPECT_TRUE(makes<storage::CHPassedList>(Published(3, 0)(makePassedList)));
    EXPECT_EQ(bugOf(Published(4, 0), makePassedList), "Representation not supported");
}

TEST(PassedListFactories, PassedWaitingListByRepresentationAndSearchOrder)
{
    EXPECT_TRUE(makes<storage::CSSPassedWaitingList>(Published(1, 0)(makePassedWaitingList)));
    EXPECT_TRUE(makes<storage::CHPassedWaitingList>(Published(3, 1)(makePassedWaitingList)));
    EXPECT_TRUE(makes<storage::CSSBitStateHashingPassedWaitingList>(Published(2, 0)(makePassedWaitingList)));
    EXPECT_EQ(bugOf(Published(-1, 0), makePassedWaitingList), "Representation not supported");
    // The order is checked before the representation.
    EXPECT_EQ(bugOf(Published(9, 6), makePassedWaitingList), "Order not supported");

    using storage::WaitingOrder;
    // Indexed by the numeric search order: 0 gives a queue, 1, 2 and 4 a stack, 3 and 5 a priority
    // order. 6 is the first number refused.
    const WaitingOrder expected[] = {WaitingOrder::queue, WaitingOrder::stack,    WaitingOrder::stack,
                                     WaitingOrder::priority, WaitingOrder::stack, WaitingOrder::priority};
    for (uint8_t order = 0; order < 6; ++order)
        EXPECT_EQ(waitingOrderOf(static_cast<SearchOrder>(order)), expected[order]) << int(order);
    EXPECT_THROW(waitingOrderOf(static_cast<SearchOrder>(6)), Bug);
}

TEST(PassedListFactories, ListsComeWithTheirWaitingOrderSet)
{
    // Order 0 is a queue, so the locations come out as they went in; order 2 is a stack, so the
    // last one put, 2, comes first.
    EXPECT_EQ(handOutOrder(Published(1, 0)(makePassedWaitingList)), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(handOutOrder(Published(0, 2)(makePassedWaitingList)), (std::vector<int32_t>{2, 1, 0}));
}

// Sweep-line lists where the model has progress measures, unless switched off;
// bit-state hashing has no sweep-line variant.
TEST(PassedListFactories, ProgressMeasuresChooseTheSweepLineLists)
{
    storage_fixture::StorageSystem sys{1, {2}, 0, 0};
    // One entry is enough to count as having progress measures. Its expressions can be null
    // because the lists here are made and deleted but not started.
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
    for (const Row& r : rows) {
        const Published p(r.representation, 0, sys.system.get(), r.disabled);
        pipeline::Connectable* made = p(makePassedWaitingList);
        EXPECT_TRUE(r.check(made)) << r.representation << " " << r.disabled;
    }
    // Checked by the absence of the sweep-line type, which holds whichever plain class is made.
    pipeline::Connectable* made = Published(1, 0, sys.system.get(), true)(makePassedWaitingList);
    EXPECT_FALSE(makes<storage::CSSSweepLinePassedWaitingList>(made));
}
