/*
 * Checks that the filter rewrites a state to one representative of all states equal to it up to
 * swapping the values of a scalarset. A fixture builds a small model, registers its scalarset with
 * the filter and starts it only after records, property and sink are set. States then go through
 * put() into a collecting sink, which owns them from there and has them recycled when the fixture
 * dies. The last test calls canonicalise() directly, so it needs no sink and recycles its state
 * itself.
 */
#include "pipeline/symmetry_filter.h"

#include <gtest/gtest.h>

#include <vector>

#include "model.h"
#include "pipeline/property_keys.h"
#include "runtime/errors.h"

#include "row_name.h"

using namespace pipeline;

namespace {

using velmor::test::PrintTo;

/// lo_k <= x_k <= hi_k for clocks 1 and 2.
dbm::dbm_t box(std::pair<int32_t, int32_t> x1, std::pair<int32_t, int32_t> x2)
{
    dbm::dbm_t z(3);
    z.setInit();
    // Clock 0 is the constant zero, so a lower bound is written as a difference: x1 >= 5 becomes 0
    // - x1 <= -5.
    z.constrain(0, 1, dbm::dbm_bound_le(-x1.first));
    z.constrain(1, 0, dbm::dbm_bound_le(x1.second));
    z.constrain(0, 2, dbm::dbm_bound_le(-x2.first));
    z.constrain(2, 0, dbm::dbm_bound_le(x2.second));
    return z;
}

/// Two processes, two integer cells and a clock per value of a scalarset of
/// size 2, and a variable `who` of the scalarset's type.
struct Symmetric {
    model::Model m{2};
    Variable* a0 = m.variable("a[0]", 0, 9);
    Variable* a1 = m.variable("a[1]", 0, 9);
    Variable* who = m.variable("who", 0, 2);  // 2: none of the values
    SymmetryFilter filter;

    // Takes over the states it is given and returns `answer`, which lets a test choose what the
    // filter hears from downstream.
    struct Seen : Sink<Successor> {
        bool put(Successor* s) override
        {
            states.push_back(s->state);
            conditions.push_back(s->condition != nullptr);
            return answer;
        }
        std::vector<SymbolicState*> states;
        std::vector<bool> conditions;
        bool answer = false;
    } out;

    Symmetric()
    {
        m.process("P0", 3);
        m.process("P1", 3);
        m.finish();
        // Joins the ownership the model already has; a fresh shared_ptr on the raw pointer would
        // delete the variable twice.
        auto shared = [](Variable* v) { return std::static_pointer_cast<Variable>(v->shared_from_this()); };
        ScalarsetInfo::Scalarset s;
        s.size = 2;
        s.data = {shared(who)};
        // Value 0 owns process 0, a[0] and clock 1; value 1 owns process 1, a[1] and clock 2.
        // Swapping the values must move all three together and rename what `who` holds.
        s.elements = {{0, {0}, {shared(a0)}, {1}}, {1, {1}, {shared(a1)}, {2}}};
        filter.setRecords({s});
        filter.setProperty({keys::SYSTEM, m.system.get()});
        filter.setSink(&out);
        filter.start();
    }
    ~Symmetric()
    {
        // Runs before the members are destroyed, so the model still exists when its states are
        // recycled.
        for (SymbolicState* s : out.states) SymbolicState::recycle(s);
    }

    SymbolicState* state(int l0, int l1, int32_t c0, int32_t c1, int32_t w, const dbm::dbm_t& zone)
    {
        SymbolicState* s = m.initial();
        s->setLocation(0, m.processes[0]->locations[static_cast<size_t>(l0)]);
        s->setLocation(1, m.processes[1]->locations[static_cast<size_t>(l1)]);
        s->ints[0] = c0;
        s->ints[1] = c1;
        s->ints[2] = w;
        s->zone = zone;
        return s;
    }
};

// Input state first, then the expected one with an `e` prefix. Zones are functions, so none is
// built while the tests are being registered.
struct Row {
    const char* name;
    int l0, l1;
    int32_t c0, c1, w;
    dbm::dbm_t (*zone)();
    int el0, el1;
    int32_t ec0, ec1, ew;
    dbm::dbm_t (*expectedZone)();
};

dbm::dbm_t sameClocks() { return box({0, 3}, {0, 3}); }
// Swapping the two clocks turns this zone into firstEarlier, while sameClocks is its own mirror
// image.
dbm::dbm_t firstLater() { return box({5, 6}, {0, 1}); }
dbm::dbm_t firstEarlier() { return box({0, 1}, {5, 6}); }

class SymmetryRows : public ::testing::TestWithParam<Row> {};

}  // namespace

TEST_P(SymmetryRows, Canonicalises)
{
    const Row& r = GetParam();
    Symmetric fx;
    Successor in;
    in.state = fx.state(r.l0, r.l1, r.c0, r.c1, r.w, r.zone());
    fx.filter.put(&in);
    ASSERT_EQ(fx.out.states.size(), 1u);
    SymbolicState* s = fx.out.states[0];
    EXPECT_EQ(s->getLocation(0)->getLocalIndex(), r.el0);
    EXPECT_EQ(s->getLocation(1)->getLocalIndex(), r.el1);
    EXPECT_EQ(s->ints[0], r.ec0);
    EXPECT_EQ(s->ints[1], r.ec1);
    EXPECT_EQ(s->ints[2], r.ew);
    EXPECT_TRUE(s->zone.const_dbmt() == r.expectedZone());
}

// Rows follow the order of the tie-breaks: locations, cells, held value, clocks. In "cells", 5 and
// 3 are swapped to 3 and 5, so `who` follows its value from 0 to 1. In the last row `who` is
// already 0, which settles the order and leaves the later clock first.
INSTANTIATE_TEST_SUITE_P(
    SymmetryFilter, SymmetryRows,
    ::testing::Values(Row{"locations", 2, 1, 0, 0, 0, sameClocks, 1, 2, 0, 0, 1, sameClocks},
                      Row{"canonical", 1, 2, 0, 0, 0, sameClocks, 1, 2, 0, 0, 0, sameClocks},
                      Row{"cells", 0, 0, 5, 3, 0, sameClocks, 0, 0, 3, 5, 1, sameClocks},
                      Row{"held value", 0, 0, 4, 4, 1, sameClocks, 0, 0, 4, 4, 0, sameClocks},
                      Row{"clocks", 0, 0, 4, 4, 2, firstLater, 0, 0, 4, 4, 2, firstEarlier},
                      Row{"equal clocks", 0, 0, 4, 4, 2, sameClocks, 0, 0, 4, 4, 2, sameClocks},
                      Row{"held value decides before clocks", 0, 0, 4, 4, 0, firstLater, 0, 0, 4, 4, 0, firstLater}),
    velmor::test::RowName{});

TEST(SymmetryFilter, OneSuccessorPerZoneCopiesFirst)
{
    Symmetric fx;
    fx.out.answer = true;
    dbm::fed_t zones(3);
    zones = firstLater();
    // The three boxes are disjoint, so the federation keeps them as separate zones.
    zones |= (box({0, 0}, {9, 9}));
    zones |= (box({7, 7}, {3, 3}));
    ASSERT_EQ(zones.size(), 3u);
    Successor in;
    in.state = fx.state(2, 1, 0, 0, 2, dbm::dbm_t(3));
    in.state->zone = zones;
    SymbolicState* original = in.state;
    EXPECT_TRUE(fx.filter.put(&in));
    ASSERT_EQ(fx.out.states.size(), 3u);
    // The incoming state is reused for the last zone, after copies have gone out for the others.
    EXPECT_EQ(fx.out.states.back(), original);
    for (SymbolicState* s : fx.out.states) {
        EXPECT_EQ(s->zone.size(), 1u);
        EXPECT_EQ(s->getLocation(0)->getLocalIndex(), 1);
    }
}

TEST(SymmetryFilter, AScalarsetOfOneValueChangesNothing)
{
    model::Model m{1};
    m.process("P0", 3);
    m.finish();
    SymmetryFilter filter;
    ScalarsetInfo::Scalarset s;
    s.size = 1;
    s.elements = {{0, {0}, {}, {1}}};
    filter.setRecords({s});
    filter.setProperty({keys::SYSTEM, m.system.get()});
    filter.start();
    SymbolicState* state = m.initial();
    state->setLocation(0, m.processes[0]->locations[2]);
    filter.canonicalise(state);
    EXPECT_EQ(state->getLocation(0)->getLocalIndex(), 2);
    SymbolicState::recycle(state);

    // Has records but no system property, which start() must reject.
    SymmetryFilter unconfigured;
    unconfigured.setRecords({s});
    EXPECT_THROW(unconfigured.start(), Bug);
}
