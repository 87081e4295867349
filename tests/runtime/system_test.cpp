/*
 * Checks how a System numbers what is declared on it and how it prints the result. Most tests
 * declare variables, clocks or processes in a fixed order and compare the ids, slots and clock
 * indices they get, so the order of the add calls is part of each expectation. Where updates or
 * printing need values, a DiscreteState is built from the system after the declarations and
 * evaluated through an EvaluationContext. The location table, the channel library and the channel
 * sets of a process are tested in the same manner, mostly at the edges of their number ranges.
 */
#include "fixture.h"

#include "runtime/channels.h"
#include "runtime/evaluation_context.h"
#include "runtime/expressions.h"
#include "zones/logic_error.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(System, FreshSystem)
{
    auto s = fixture::makeSystem();
    EXPECT_EQ(s->timeClock, 1);
    EXPECT_TRUE(s->statePool.empty());
    EXPECT_FALSE(s->active);
    // -1 is no entry in the action names but stands for delay, so it has a name even before any
    // are set.
    EXPECT_EQ(s->actionName(-1), "delay");
    EXPECT_EQ(s->findVariable("x"), nullptr);  // absent, and no shared pointer to change
    EXPECT_EQ(s->findProcess("P"), nullptr);
}

TEST(System, ConstantsAndNames)
{
    auto s = fixture::makeSystem();
    auto c = s->addConstant(-5, false);
    auto d = s->addConstant(-5, true);
    EXPECT_EQ(c->getName(), "-5");
    EXPECT_TRUE(c->isConstant());
    EXPECT_FALSE(d->isConstant());
    EXPECT_TRUE(d->isDynamic());
    EXPECT_EQ(c->getId(), 0);
    EXPECT_EQ(d->getId(), 1);  // dynamic ids follow the static layout
    // The text consists of the id, the kind and the name, and the name of a constant is its value.
    EXPECT_EQ(c->toString(), "0:const:-5");
    EXPECT_EQ(s->findVariable("-5"), c);
}

// Each array starts in a new slot of 32 bits, even when the one before has room left: 40 bits take
// two slots, 1 bit takes one and 31 bits take one, four in all.
TEST(System, BitArraysTakeWholeSlots)
{
    auto s = fixture::makeSystem();
    auto a = s->addStateBitVariables("a", 0, std::vector<bool>(40, false));
    auto b = s->addStateBitVariables("b", 0, std::vector<bool>(1, true));
    auto c = s->addStateBitVariables("c", 3, std::vector<bool>(31, false));
    // The variable of one bit, as the layout gives it by index.
    auto bit = [&](const std::shared_ptr<Variable>& run, int32_t i) { return s->getVariable(run->getId() + i); };
    EXPECT_EQ(s->intSlotCount, 4u);
    EXPECT_EQ(bit(a, 0)->getIndex(), 0u);
    EXPECT_EQ(bit(a, 31)->getIndex(), 0u);
    EXPECT_EQ(bit(a, 32)->getIndex(), 1u);
    EXPECT_EQ(bit(a, 39)->getIndex(), 1u);
    EXPECT_EQ(bit(b, 0)->getIndex(), 2u);
    EXPECT_EQ(bit(c, 0)->getIndex(), 3u);
    // The second argument of addStateBitVariables is the lower index bound, so the first bit of c
    // is named 3 although it is bit 0 of its slot.
    EXPECT_EQ(bit(c, 0)->getName(), "c[3]");
    EXPECT_EQ(bit(a, 33)->getName(), "a[33]");
    // Bit 33 lies in the second slot of a at position 33 - 32 = 1, which gives the mask 1 << 1 =
    // 2.
    EXPECT_EQ(static_cast<StateBitVariable&>(*bit(a, 33)).getMask(), 2u);
    // Every bit has its own id: 40 + 1 + 31 = 72 ids, from 0 to 71.
    EXPECT_EQ(s->stateIds, (IntervalSet{{0, 71}}));
    EXPECT_EQ(s->variables.size(), 72u);
    EXPECT_EQ(s->stateVariables.size(), 3u);  // one entry per array
}

TEST(System, SlotCountersPerKind)
{
    auto s = fixture::makeSystem();
    auto x = s->addStateVariable("x", 0, 10, 1, false);
    auto y = s->addStateVariable("y", 0, 10, 1, true);
    auto f = s->addFPVariable("f", false, 1.5);
    auto g = s->addFPVariable("g", true, 2.5);
    auto m = s->addStateMetaVariable("m", 0, 3, 0);
    auto z = s->addStateVariable("z", 0, 10, 1, false);
    EXPECT_EQ(x->getIndex(), 0u);
    // Static slots count static variables only, so z takes 1 although the dynamic y was added
    // before it.
    EXPECT_EQ(z->getIndex(), 1u);
    EXPECT_EQ(y->getIndex(), 1u);  // intSlotCount (1) + dynamic count (0) at its creation
    EXPECT_EQ(f->getIndex(), 0u);
    EXPECT_EQ(g->getIndex(), 1u);
    EXPECT_EQ(m->getIndex(), 0u);
    EXPECT_EQ(s->intSlotCount, 2u);
    EXPECT_EQ(s->dynamicIntSlotCount, 1u);
    EXPECT_EQ(s->fpSlotCount, 1u);
    EXPECT_EQ(s->dynamicFpSlotCount, 1u);
    EXPECT_EQ(s->stateMetaSlotCount, 1u);
    // Static variables of all kinds share this list, while the dynamic y and g go to the other
    // one.
    EXPECT_EQ(s->stateVariables.size(), 4u);  // x f m z
    EXPECT_EQ(s->dynamicStateVariables.size(), 2u);
}

TEST(System, ClockIndices)
{
    auto s = fixture::makeSystem();
    // Hybrid clocks are numbered downwards from this base: h1 gets 5 - 1 = 4 and h2 gets 3. Plain
    // clocks count up from 0. The base must be set before the first hybrid clock is added.
    s->setClockIndexBase(5);
    auto t0 = s->addClockVariable("t(0)", false, false, 0);
    auto time = s->addClockVariable("#time", false, false, 0);
    auto h1 = s->addClockVariable("h1", false, true, 0);
    auto h2 = s->addClockVariable("h2", false, true, 0);
    // The value of a clock variable is its clock index, not a time, so no state is needed to read
    // it.
    EXPECT_EQ(t0->getValue(globalEvaluationContext, 0, nullptr), 0);
    EXPECT_EQ(time->getValue(globalEvaluationContext, 0, nullptr), 1);
    EXPECT_EQ(h1->getValue(globalEvaluationContext, 0, nullptr), 4);
    EXPECT_EQ(h2->getValue(globalEvaluationContext, 0, nullptr), 3);
    EXPECT_TRUE(h1->isHybrid());

    auto d1 = s->addClockVariable("d1", true, false, 0);
    auto d2 = s->addClockVariable("d2", true, false, 0);
    EXPECT_EQ(d1->getValue(globalEvaluationContext, 0, nullptr), 4);  // 2 plain + 2 hybrid
    EXPECT_EQ(d2->getValue(globalEvaluationContext, 0, nullptr), 5);
    // getClock takes a position in declaration groups, not a clock index: h1 is at position 2 but
    // has index 4.
    EXPECT_EQ(s->getClock(2), h1.get());  // position order: plain, hybrid, dynamic
    EXPECT_EQ(s->getClock(4), d1.get());
    EXPECT_EQ(s->clockIds, (IntervalSet{{0, 5}}));
}

// The input intervals are layout ids, the output intervals clock indices. Ids that belong to no
// clock drop out, which is why the two numberings drift apart after v.
TEST(System, IntersectIntervalsMapsLayoutToClockIndices)
{
    auto s = fixture::makeSystem();
    s->addClockVariable("t(0)", false, false, 0);      // layout 0, clock 0
    s->addStateVariable("v", 0, 1, 0, false);          // layout 1
    s->addClockVariable("x", false, false, 0);         // layout 2, clock 1
    s->addClockVariable("y", false, false, 0);         // layout 3, clock 2
    EXPECT_EQ(s->intersectIntervals(IntervalSet{{1, 1}}), IntervalSet{});
    // Id 1 is v and falls away; id 2 is x, whose clock index is 1.
    EXPECT_EQ(s->intersectIntervals(IntervalSet{{1, 2}}), (IntervalSet{{1, 1}}));
    // An interval may reach past the last id: of 3 to 9 only 3 exists, and it is clock 2.
    EXPECT_EQ(s->intersectIntervals(IntervalSet{{0, 0}, {3, 9}}), (IntervalSet{{0, 0}, {2, 2}}));
    EXPECT_EQ(s->intersectIntervals(IntervalSet{}), IntervalSet{});
}

TEST(System, DepthCounterInstalledOnce)
{
    auto s = fixture::makeSystem();
    s->enableDepthCounter();
    s->enableDepthCounter();
    auto depth = s->findVariable("#depth");
    ASSERT_TRUE(depth);
    EXPECT_EQ(s->stateMetaVariables.size(), 1u);
    DiscreteState state(s.get());
    EvaluationContext ctx(&state, nullptr);
    s->afterUpdate->evaluate(ctx);
    s->afterUpdate->evaluate(ctx);
    // Two evaluations give 2. Had the second enableDepthCounter added another increment, the
    // counter would stand at 4.
    EXPECT_EQ(depth->getValue(ctx, 0, nullptr), 2);
    s->ensureDistVariable();
    s->ensureDistVariable();
    // One slot for the depth and one for the variable of ensureDistVariable, however often either
    // is asked for.
    EXPECT_EQ(s->stateMetaSlotCount, 2u);
}

TEST(System, UpdatesChainInOrder)
{
    auto s = fixture::makeSystem();
    auto v = s->addStateVariable("v", 0, 100, 0, false);
    s->addAfterUpdate(makeConstant(1));
    s->addAfterUpdate(makeConstant(2));
    EXPECT_EQ(s->afterUpdate->toString(), "1, 2");
    DiscreteState state(s.get());
    EvaluationContext ctx(&state, nullptr);
    // The chain evaluates all its parts from left to right and yields the value of the last.
    EXPECT_EQ(s->afterUpdate->evaluate(ctx), 2);
}

TEST(System, ProcessesAndActions)
{
    auto s = fixture::makeSystem();
    auto p = fixture::addProcess(*s, "P", 2);
    auto q = fixture::addProcess(*s, "Q", 1, true);
    EXPECT_EQ(p->index, 0);
    EXPECT_EQ(q->index, 1);
    EXPECT_EQ(s->findProcess("P"), p.get());
    EXPECT_EQ(s->findProcess("Q"), nullptr);  // dynamic instances are not searched
    // The number in each pair decides the action, not the order of the list: stop comes second but
    // is action 0.
    s->setActionNames({{"go", 1}, {"stop", 0}});
    EXPECT_EQ(s->actionName(1), "go");
    EXPECT_EQ(s->actionName(0), "stop");
}

TEST(LocationTable, Limits)
{
    LocationTable t;
    // The limit itself, 2 to the power 24, is still allowed; one more is refused.
    EXPECT_NO_THROW(t.reserve(16777216));
    try {
        t.reserve(16777217);
        FAIL();
    } catch (const LogicError& e) {
        EXPECT_STREQ(e.what(), "Cannot handle systems with more than 16777216 locations");
    }
}

TEST(LocationTable, StaticAndDynamicNumbersAndStableAddresses)
{
    LocationTable t;
    t.reserve(1);  // fewer than added: growth must not move earlier locations
    Location* first = t.addLocation(0, 0, "a", {}, false, false, false);
    t.addLocation(0, 1, "b", {}, false, false, false);
    t.addLocation(0, 2, "c", {}, true, false, false);
    Location* d0 = t.addLocation(1, 0, "d", {}, false, false, true);
    Location* d1 = t.addLocation(1, 1, "e", {}, false, true, true);
    // Enough further locations to make the table grow many times, after pointers to earlier ones
    // were handed out.
    for (int i = 0; i < 1000; ++i)
        t.addLocation(2, i, "x", {}, false, false, false);
    EXPECT_EQ(first->name, "a");
    EXPECT_EQ(t.get(0), first);
    // Counts static locations only: the first three and the thousand added later.
    EXPECT_EQ(t.size(), 1003u);
    // The id is fixed when a dynamic location is added, at that time 3 static ones plus 0 dynamic
    // ones. get instead places the dynamic locations after all present static ones, so the same
    // location is found at 1003. Id and lookup number agree only while no static location follows.
    EXPECT_EQ(d0->id, 3u);
    EXPECT_EQ(d1->id, 4u);
    EXPECT_EQ(t.get(1003), d0);
    EXPECT_EQ(t.get(1004), d1);
}

TEST(Channels, IdsAndPrinting)
{
    ChannelLibrary lib;
    std::ostringstream empty;
    lib.print(empty);
    EXPECT_EQ(empty.str(), "Number of channels: 0\n");
    // Channel ids begin at 1, whereas the number printed for each channel below begins at 0.
    EXPECT_EQ(lib.addChannel(false, false, "a"), 1);
    EXPECT_EQ(lib.addChannel(true, true, "b"), 2);
    EXPECT_EQ(lib.addChannel(true, false, "c"), 3);
    EXPECT_EQ(lib.urgentChannelCount, 2u);
    std::ostringstream out;
    lib.print(out);
    EXPECT_EQ(out.str(), "Number of channels: 3\n  a (false, 0)\n  b (true, 1)\n  c (true, 2)\n");
}

TEST(Process, ChannelBitSets)
{
    auto s = fixture::makeSystem();
    for (int i = 0; i < 40; ++i)
        s->addChannel(false, false, "c" + std::to_string(i));
    Process p(s.get(), "P", "T", 0);
    // Channel 40 is bit 40 - 32 = 8 of the second word, so the set must grow to two words at once.
    // Nothing was added as output, and that set stays empty.
    p.addInputChannel(40);
    ASSERT_EQ(p.inputChannels.size(), 2u);
    EXPECT_EQ(p.inputChannels[1], 1u << 8);
    EXPECT_TRUE(p.outputChannels.empty());
}

TEST(Process, PrintWithoutEdges)
{
    auto s = fixture::makeSystem();
    auto p = fixture::addProcess(*s, "P", 1);
    // Set by hand, since no activate call works it out here; L0 is then expected between plus
    // signs.
    p->locations[0]->loopEntry = true;
    std::ostringstream out;
    p->print(out);
    EXPECT_EQ(out.str(), "Process: P\n  Process with 1 states.\nStates:\n  +L0+ { ; }\nEdges: \n\n");
}

TEST(System, PrintsStates)
{
    auto s = fixture::makeSystem();
    auto p = fixture::addProcess(*s, "P", 2);
    auto q = fixture::addProcess(*s, "Q", 1);
    s->addStateVariable("v", -5, 5, -3, false);
    s->addFPVariable("f", false, 0);
    s->enableDepthCounter();
    DiscreteState state(s.get());
    state.setLocation(0, p->locations[1]);
    state.setLocation(1, q->locations[0]);
    state.ints[0] = -3;
    state.doubles[0] = 2.5;
    std::ostringstream out;
    state.print(out);
    // The values follow the locations in order of declaration. The depth counter is enabled too,
    // but as a meta variable it does not appear.
    EXPECT_EQ(out.str(), "( P.L1 Q.L0 ) v=-3 f=2.5");
    std::ostringstream masked;
    // One entry per process; 0 leaves the process out, so with both at 0 only the brackets remain.
    const char mask[] = {0, 0};
    s->printLocations(state, masked, mask);
    EXPECT_EQ(masked.str(), "( )");
}

}  // namespace
