#include <gtest/gtest.h>

#include "pipeline/broadcast_successor_filter.h"
#include "pipeline/property_keys.h"
#include "runtime/errors.h"
#include "row_name.h"
#include "runtime/expressions.h"
#include "sync_helpers.h"

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace pipeline;
using model::Model;
using synctest::atLeast;
using synctest::below;
using synctest::Collector;
using synctest::sameZone;
using synctest::zoneOf;

namespace {

/// Sender S (L0 -> L1 on b!) and receivers R1, R2 with guard-free starts; the
/// tests add the receiving edges they need. Clocks x (1) and y (2).
struct Bus {
    Model m{2};
    int b;
    int plain;
    Process* s;
    Process* r1;
    Process* r2;
    SuccessorFilterBroadcast filter;
    Collector out;
    Bus()
    {
        b = m.channel("b", true);
        plain = m.channel("h");
        s = &m.process("S", 3);
        r1 = &m.process("R", 3);
        r2 = &m.process("Q", 3);
        m.edge(*s, 0, 1, b);
    }
    void ready()
    {
        m.finish();
        filter.setSink(&out);
        filter.setProperty({keys::SYSTEM, m.system.get()});
    }
    Edge* edge(Process* p, int k) { return p->outgoing[0][static_cast<size_t>(k)].get(); }
    /// Puts a successor with its own copy of `source` (as after a copy filter).
    bool put(SymbolicState* source, std::vector<Edge*> edges, std::shared_ptr<Expression> condition = nullptr)
    {
        edges.push_back(nullptr);
        Successor s{source->copy(), Transition::view(edges.data()), condition};
        return filter.put(&s);
    }
};

TEST(SuccessorFilterBroadcast, ReceiverGuardOnHalfTheZoneGivesTheSenderAloneFirstThenBoth)
{
    Bus bus;
    bus.m.edge(*bus.r1, 0, 1, -bus.b, nullptr, atLeast(1, 5));
    bus.ready();
    SymbolicState* source = bus.m.initial();
    EXPECT_TRUE(bus.put(source, {bus.edge(bus.s, 0), bus.edge(bus.r1, 0)}));
    EXPECT_TRUE(bus.out.log.empty());  // held until the flush
    EXPECT_FALSE(bus.filter.put(nullptr));

    ASSERT_EQ(bus.out.log, (std::vector<std::string>{"S.0>1", "S.0>1+R.0>1"}));
    EXPECT_TRUE(sameZone(bus.out.states[0]->zone, zoneOf(bus.m, {below(1, 5)})));
    EXPECT_TRUE(sameZone(bus.out.states[1]->zone, zoneOf(bus.m, {atLeast(1, 5)})));
    // The sender alone carries the negated guard; with the receiver nothing is added.
    ASSERT_NE(bus.out.conditions[0], nullptr);
    SymbolicState* probe = bus.m.initial();
    SymbolicEvalContext context(probe);
    EXPECT_EQ(bus.out.conditions[0]->evaluate(context), 1);
    EXPECT_TRUE(sameZone(probe->zone, zoneOf(bus.m, {below(1, 5)})));
    SymbolicState::recycle(probe);
    EXPECT_EQ(bus.out.conditions[1], nullptr);
    // Locations moved only for the participants.
    EXPECT_EQ(bus.out.states[0]->getLocation(1)->localIndex, 0);
    EXPECT_EQ(bus.out.states[1]->getLocation(1)->localIndex, 1);
    SymbolicState::recycle(source);
}

TEST(SuccessorFilterBroadcast, GuardOnTheWholePartJoinsAndGuardNowhereLeavesItUnchanged)
{
    struct Row {
        std::shared_ptr<Expression> sourceZone;
        std::string expected;
    };
    for (const Row& row : {Row{atLeast(1, 6), "S.0>1+R.0>1"}, Row{below(1, 3), "S.0>1"}}) {
        Bus bus;
        bus.m.edge(*bus.r1, 0, 1, -bus.b, nullptr, atLeast(1, 5));
        bus.ready();
        SymbolicState* source = bus.m.initial();
        SymbolicEvalContext context(source);
        row.sourceZone->evaluate(context);
        bus.put(source, {bus.edge(bus.s, 0), bus.edge(bus.r1, 0)});
        bus.filter.put(nullptr);
        EXPECT_EQ(bus.out.log, std::vector<std::string>{row.expected});
        ASSERT_EQ(bus.out.conditions.size(), 1u);
        EXPECT_EQ(bus.out.conditions[0], nullptr) << row.expected;
        EXPECT_TRUE(sameZone(bus.out.states[0]->zone, source->zone));
        SymbolicState::recycle(source);
    }
}

/// A receiver's guard 2 <= x1 < 5 && x1 - x2 <= 0 in the forms the filter meets.
struct GuardForm {
    const char* name;
    std::function<std::shared_ptr<Expression>()> make;
};
using velmor::test::PrintTo;

/// x_i - x_j < b (strict) or <= b, as a record of constants.
ClockExprRecord record(int32_t i, int32_t j, int32_t b, bool strict)
{
    IntervalSet iv, jv;
    if (i != 0) iv.insert(i);
    if (j != 0) jv.insert(j);
    return ClockExprRecord(makeConstant(i), makeConstant(j), makeConstant(b), strict, iv, jv, b, b, IntervalSet());
}

std::shared_ptr<Expression> constraintRecords()
{
    return std::make_shared<ClockExpr>(
        std::vector<ClockExprRecord>{record(0, 1, -2, false), record(1, 0, 5, true), record(1, 2, 0, false)});
}

const GuardForm guardForms[] = {
    {"one conjunction of records", constraintRecords},
    {"and of single constraints",
     [] {
         return std::make_shared<AndExpr>(std::make_shared<AndExpr>(atLeast(1, 2), below(1, 5)), model::bound(1, 2, 0));
     }},
};

class BroadcastGuardForm : public ::testing::TestWithParam<GuardForm> {};

// However the guard is built, the parts split the zone exactly where it holds.
TEST_P(BroadcastGuardForm, ReceiverGuardOfSeveralConstraintsSplitsTheZoneWhereItHolds)
{
    Bus bus;
    const std::shared_ptr<Expression> guard = GetParam().make();
    bus.m.edge(*bus.r1, 0, 1, -bus.b, nullptr, guard);
    bus.ready();
    SymbolicState* source = bus.m.initial();
    bus.put(source, {bus.edge(bus.s, 0), bus.edge(bus.r1, 0)});
    bus.filter.put(nullptr);
    ASSERT_EQ(bus.out.log, (std::vector<std::string>{"S.0>1", "S.0>1+R.0>1"}));
    const dbm::fed_t inside = zoneOf(bus.m, {atLeast(1, 2), below(1, 5), model::bound(1, 2, 0)});
    dbm::fed_t outside = zoneOf(bus.m, {});
    outside -= inside;
    EXPECT_TRUE(sameZone(bus.out.states[0]->zone, outside));
    EXPECT_TRUE(sameZone(bus.out.states[1]->zone, inside));
    // The sender alone carries exactly the negated guard.
    ASSERT_NE(bus.out.conditions[0], nullptr);
    SymbolicState* probe = bus.m.initial();
    SymbolicEvalContext context(probe);
    bus.out.conditions[0]->evaluate(context);
    EXPECT_TRUE(sameZone(probe->zone, outside));
    SymbolicState::recycle(probe);
    EXPECT_EQ(bus.out.conditions[1], nullptr);
    SymbolicState::recycle(source);
}

INSTANTIATE_TEST_SUITE_P(Forms, BroadcastGuardForm, ::testing::ValuesIn(guardForms), velmor::test::RowName{});

TEST(SuccessorFilterBroadcast, TwoIndependentReceiversGiveFourPartsInSplitOrder)
{
    Bus bus;
    bus.m.edge(*bus.r1, 0, 1, -bus.b, nullptr, atLeast(1, 5));
    bus.m.edge(*bus.r2, 0, 1, -bus.b, nullptr, atLeast(2, 5));
    bus.ready();
    SymbolicState* source = bus.m.initial();
    bus.put(source, {bus.edge(bus.s, 0), bus.edge(bus.r1, 0), bus.edge(bus.r2, 0)});
    bus.filter.put(nullptr);
    ASSERT_EQ(bus.out.log, (std::vector<std::string>{"S.0>1", "S.0>1+Q.0>1", "S.0>1+R.0>1", "S.0>1+R.0>1+Q.0>1"}));
    EXPECT_TRUE(sameZone(bus.out.states[0]->zone, zoneOf(bus.m, {below(1, 5), below(2, 5)})));
    EXPECT_TRUE(sameZone(bus.out.states[1]->zone, zoneOf(bus.m, {below(1, 5), atLeast(2, 5)})));
    EXPECT_TRUE(sameZone(bus.out.states[2]->zone, zoneOf(bus.m, {atLeast(1, 5), below(2, 5)})));
    EXPECT_TRUE(sameZone(bus.out.states[3]->zone, zoneOf(bus.m, {atLeast(1, 5), atLeast(2, 5)})));
    // Each part's condition negates exactly the guards of the receivers left out.
    EXPECT_NE(bus.out.conditions[0], nullptr);
    EXPECT_NE(bus.out.conditions[1], nullptr);
    EXPECT_NE(bus.out.conditions[2], nullptr);
    EXPECT_EQ(bus.out.conditions[3], nullptr);
    SymbolicState::recycle(source);
}

/// What a part of a split broadcast should be, worked out with plain zone
/// algebra: the edges' name, and the zone its condition allows (the whole
/// zone less the guards of the receivers left out where they held on part
/// of it).
struct ExpectedPart {
    std::string name;
    dbm::fed_t zone;
    dbm::fed_t allowed;
};

std::vector<ExpectedPart> splitPlainly(const dbm::fed_t& whole, const std::string& sender,
                                       const std::vector<std::string>& receivers, const std::vector<dbm::fed_t>& holds)
{
    std::vector<ExpectedPart> parts{{sender, whole, whole}};
    for (size_t k = 0; k < receivers.size(); ++k) {
        std::vector<ExpectedPart> next;
        for (const ExpectedPart& p : parts) {
            dbm::fed_t inside = p.zone;
            inside &= holds[k];
            dbm::fed_t outside = p.zone;
            outside -= holds[k];
            if (inside.isEmpty()) {
                next.push_back(p);
            } else if (outside.isEmpty()) {
                next.push_back({p.name + "+" + receivers[k], p.zone, p.allowed});
            } else {
                dbm::fed_t allowed = p.allowed;
                allowed -= holds[k];
                next.push_back({p.name, outside, allowed});
                next.push_back({p.name + "+" + receivers[k], inside, p.allowed});
            }
        }
        parts.swap(next);
    }
    return parts;
}

// A part's condition is made once per chain of left-out receivers and then
// reused by later source states, and a guard of constant records hands its
// constraints over as they are: on generated guards, over two source states,
// every part's zone and condition are what the plain split says.
TEST(SuccessorFilterBroadcast, GeneratedGuardsSplitAsThePlainSplitAndReusedConditionsAllowWhatItAllows)
{
    std::mt19937 rng(64);
    for (int round = 0; round < 16; ++round) {
        Bus bus;
        Process* r3 = &bus.m.process("P", 3);
        const std::vector<Process*> receivers{bus.r1, bus.r2, r3};
        std::vector<std::shared_ptr<Expression>> guards;
        for (Process* r : receivers) {
            const auto clock = static_cast<int32_t>(1 + rng() % 2);
            const auto c = static_cast<int32_t>(1 + rng() % 6);
            switch (rng() % 3) {
            case 0: guards.push_back(atLeast(static_cast<uint32_t>(clock), c)); break;
            case 1: guards.push_back(below(static_cast<uint32_t>(clock), c)); break;
            default:  // c <= x < c + 2 as one conjunction of constant records
                guards.push_back(std::make_shared<ClockExpr>(
                    std::vector<ClockExprRecord>{record(0, clock, -c, false), record(clock, 0, c + 2, true)}));
            }
            bus.m.edge(*r, 0, 1, -bus.b, nullptr, guards.back());
        }
        bus.ready();
        std::vector<dbm::fed_t> holds;
        std::vector<std::string> names;
        for (size_t k = 0; k < receivers.size(); ++k) {
            holds.push_back(zoneOf(bus.m, {guards[k]}));
            names.push_back(receivers[k]->name + ".0>1");
        }
        const std::vector<ExpectedPart> expected = splitPlainly(zoneOf(bus.m, {}), "S.0>1", names, holds);
        SymbolicState* source = bus.m.initial();
        std::vector<Edge*> edges{bus.edge(bus.s, 0)};
        for (Process* r : receivers) edges.push_back(bus.edge(r, 0));
        // Two source states in turn: the second meets only conditions made before.
        for (int state = 0; state < 2; ++state) {
            const size_t first = bus.out.log.size();
            bus.put(source, edges);
            bus.filter.put(nullptr);
            ASSERT_EQ(bus.out.log.size() - first, expected.size()) << "round " << round;
            for (size_t n = first; n < bus.out.log.size(); ++n) {
                const auto part = std::find_if(expected.begin(), expected.end(),
                                               [&](const ExpectedPart& e) { return e.name == bus.out.log[n]; });
                ASSERT_NE(part, expected.end()) << bus.out.log[n];
                EXPECT_TRUE(sameZone(bus.out.states[n]->zone, part->zone)) << "round " << round << " " << part->name;
                SymbolicState* probe = bus.m.initial();
                if (bus.out.conditions[n] != nullptr) {
                    SymbolicEvalContext context(probe);
                    bus.out.conditions[n]->evaluate(context);
                }
                EXPECT_TRUE(sameZone(probe->zone, part->allowed))
                    << "round " << round << " state " << state << " " << part->name;
                SymbolicState::recycle(probe);
            }
        }
        SymbolicState::recycle(source);
    }
}

TEST(SuccessorFilterBroadcast, PruningLeavesOnlySuccessorsWithTheReceiverWhereItCanReceive)
{
    // R offers two receiving edges: x >= 5 (to L1) and x >= 3 (to L2): two groups.
    Bus bus;
    bus.m.edge(*bus.r1, 0, 1, -bus.b, nullptr, atLeast(1, 5));
    bus.m.edge(*bus.r1, 0, 2, -bus.b, nullptr, atLeast(1, 3));
    bus.ready();
    SymbolicState* source = bus.m.initial();
    bus.put(source, {bus.edge(bus.s, 0), bus.edge(bus.r1, 0)});
    bus.put(source, {bus.edge(bus.s, 0), bus.edge(bus.r1, 1)});
    bus.filter.put(nullptr);
    // The sender alone survives only below 3 and only once: the first group's
    // part, cut to x < 3, equals the second group's and, walked first, goes.
    ASSERT_EQ(bus.out.log, (std::vector<std::string>{"S.0>1+R.0>1", "S.0>1", "S.0>1+R.0>2"}));
    EXPECT_TRUE(sameZone(bus.out.states[0]->zone, zoneOf(bus.m, {atLeast(1, 5)})));
    EXPECT_TRUE(sameZone(bus.out.states[1]->zone, zoneOf(bus.m, {below(1, 3)})));
    EXPECT_TRUE(sameZone(bus.out.states[2]->zone, zoneOf(bus.m, {atLeast(1, 3)})));
    SymbolicState::recycle(source);
}

TEST(SuccessorFilterBroadcast, TwoSendersOnOneChannelAreTransitionsOfTheirOwn)
{
    // S and T both send on b; R receives from x >= 5. T's group has T, which S's lacks.
    Bus bus;
    Process* t = &bus.m.process("T", 2);
    bus.m.edge(*t, 0, 1, bus.b);
    bus.m.edge(*bus.r1, 0, 1, -bus.b, nullptr, atLeast(1, 5));
    bus.ready();
    SymbolicState* source = bus.m.initial();
    bus.put(source, {bus.edge(bus.s, 0), bus.edge(bus.r1, 0)});
    bus.put(source, {bus.edge(t, 0), bus.edge(bus.r1, 0)});
    bus.filter.put(nullptr);
    // T does not receive S's broadcast, so T's parts take nothing from S's.
    EXPECT_EQ(bus.out.log, (std::vector<std::string>{"S.0>1", "S.0>1+R.0>1", "T.0>1", "T.0>1+R.0>1"}));
    EXPECT_TRUE(sameZone(bus.out.states[0]->zone, zoneOf(bus.m, {below(1, 5)})));
    EXPECT_TRUE(sameZone(bus.out.states[3]->zone, zoneOf(bus.m, {atLeast(1, 5)})));
    SymbolicState::recycle(source);
}

TEST(SuccessorFilterBroadcast, PlainSuccessorsAndLoneSendersPassAtOnceAheadOfGroups)
{
    Bus bus;
    bus.m.edge(*bus.r1, 0, 1, -bus.b, nullptr, atLeast(1, 5));
    bus.m.edge(*bus.r2, 0, 2, 0, nullptr, atLeast(2, 1));
    bus.ready();
    SymbolicState* source = bus.m.initial();
    bus.put(source, {bus.edge(bus.s, 0), bus.edge(bus.r1, 0)});
    EXPECT_TRUE(bus.put(source, {bus.edge(bus.s, 0)}));
    // A plain successor's condition is not looked at here, even when false.
    EXPECT_TRUE(bus.put(source, {bus.edge(bus.r2, 0)}, makeConstant(0)));
    EXPECT_EQ(bus.out.log, (std::vector<std::string>{"S.0>1", "Q.0>2"}));
    EXPECT_TRUE(sameZone(bus.out.states[1]->zone, zoneOf(bus.m, {atLeast(2, 1)})));
    bus.filter.put(nullptr);
    EXPECT_EQ(bus.out.log.size(), 4u);
    SymbolicState::recycle(source);
}

TEST(SuccessorFilterBroadcast, FalseConditionOrSenderGuardDropsTheSuccessorBeforeAnyGroup)
{
    Bus bus;
    bus.m.edge(*bus.r1, 0, 1, -bus.b, nullptr, atLeast(1, 5));
    bus.ready();
    SymbolicState* source = bus.m.initial();
    const size_t pooled = bus.m.system->statePool.size();
    EXPECT_FALSE(bus.put(source, {bus.edge(bus.s, 0), bus.edge(bus.r1, 0)}, makeConstant(0)));
    EXPECT_EQ(bus.m.system->statePool.size(), pooled + 1);
    // A condition that holds on part of the zone restricts every part.
    EXPECT_TRUE(bus.put(source, {bus.edge(bus.s, 0), bus.edge(bus.r1, 0)}, below(1, 2)));
    EXPECT_FALSE(bus.filter.put(nullptr));
    EXPECT_EQ(bus.out.log, (std::vector<std::string>{"S.0>1"}));
    SymbolicState::recycle(source);
}

TEST(SuccessorFilterBroadcast, EndMarkerFlushesAndItsStateGoesBackToThePool)
{
    Bus bus;
    bus.m.edge(*bus.r1, 0, 1, -bus.b, nullptr, atLeast(1, 5));
    bus.ready();
    SymbolicState* source = bus.m.initial();
    bus.put(source, {bus.edge(bus.s, 0), bus.edge(bus.r1, 0)});
    Successor end{source->copy(), emptyTransition(), {}};
    EXPECT_FALSE(bus.filter.put(&end));
    EXPECT_EQ(bus.out.log.size(), 2u);
    end.state = source;
    const size_t pooled = bus.m.system->statePool.size();
    EXPECT_FALSE(bus.filter.put(&end));
    EXPECT_EQ(bus.m.system->statePool.size(), pooled + 1);
    EXPECT_EQ(bus.out.log.size(), 2u);
}

TEST(SuccessorFilterBroadcast, AnErrorDropsTheHeldGroupsSoNothingStaleComesOutLater)
{
    Bus bus;
    bus.m.edge(*bus.r1, 0, 1, -bus.b, nullptr, atLeast(1, 5));
    bus.m.edge(*bus.r2, 0, 1, -bus.b, nullptr,
               model::lambda([](EvaluationContext&) -> int32_t { throw CannotEvaluateExpression("$boom", {}, "", -1); }, true));
    bus.ready();
    SymbolicState* source = bus.m.initial();
    const size_t pooled = bus.m.system->statePool.size();
    bus.put(source, {bus.edge(bus.s, 0), bus.edge(bus.r1, 0)});
    EXPECT_THROW(bus.put(source, {bus.edge(bus.s, 0), bus.edge(bus.r1, 0), bus.edge(bus.r2, 0)}),
                 CannotEvaluateExpression);
    // Both the failing successor's state and the held group's state are back.
    EXPECT_EQ(bus.m.system->statePool.size(), pooled + 2);
    bus.filter.put(nullptr);
    EXPECT_TRUE(bus.out.log.empty());

    // A downstream error during the emission returns the states not yet emitted.
    bus.put(source, {bus.edge(bus.s, 0), bus.edge(bus.r1, 0)});
    bus.out.throwNext = true;
    EXPECT_THROW(bus.filter.put(nullptr), std::runtime_error);
    bus.filter.put(nullptr);
    EXPECT_TRUE(bus.out.log.empty());
    SymbolicState::recycle(source);
}

}  // namespace
