/*
 * Puts one state through a SpecialLivenessTransitionFilter on a small hand-built model and checks
 * which transitions come out. Registry supplies the inner transition filter by name, Stage sets
 * sink and property before start() and then puts the state, and Out records what leaves. Unlike a
 * filter that hands out clones, this one must pass on the caller's own state with its zone
 * unchanged, so the tests still own the source after the run and recycle it themselves.
 */
#include <gtest/gtest.h>

#include "model.h"
#include "pipeline/basic_filters.h"
#include "pipeline/liveness_transition_filter.h"
#include "pipeline/property_keys.h"
#include "pipeline/transition_filter.h"
#include "runtime/errors.h"

#include <cstring>
#include <string>
#include <vector>

using namespace pipeline;
using model::Model;

namespace {

class Registry : public ElementRegistry {
public:
    Connectable* create(const char* name) const override
    {
        // Clearing withTransitions makes this lookup yield null as well, which the last test uses
        // to get a Bug from the constructor.
        if (std::strcmp(name, "transition-filter") == 0 && withTransitions) return makeTransitionFilter(nullptr);
        return nullptr;
    }
    bool withTransitions = true;
};

/// Names of the transitions that leave the compound and the states they carry.
class Out : public Sink<Successor> {
public:
    bool put(Successor* s) override
    {
        if (s == nullptr) return true;
        if (!s->isEndMarker()) names.push_back(model::name(s->transition));
        // An end marker adds no name, but its state is still recorded, so run() checks that it too
        // is the source.
        states.push_back(s->state);
        return true;
    }
    std::vector<std::string> names;
    std::vector<SymbolicState*> states;
};

struct Stage {
    Model m{1};
    Registry registry;
    Out out;

    std::vector<std::string> run(bool priority, bool broadcast, SymbolicState* source)
    {
        m.finish();
        SpecialLivenessTransitionFilter filter(priority, broadcast, &registry);
        filter.setSink(&out);
        filter.setProperty({keys::SYSTEM, m.system.get()});
        filter.start();
        // A copy, because the filter works on the source itself and the zone must be compared with
        // what it was before the put.
        const dbm::fed_t before = source->zone;
        filter.put(source);
        filter.finish();
        for (SymbolicState* s : out.states) EXPECT_EQ(s, source);
        EXPECT_EQ(source->zone.exactRelation(before), 3);
        return out.names;
    }
};

TEST(SpecialLivenessTransitionFilter, EveryVariantPutsOutTheCallersOwnState)
{
    struct Row {
        bool priority, broadcast;
        std::vector<std::string> expected;
    };
    const std::vector<Row> rows = {
        {true, false, {"H.0>1"}},            // the priority filter drops the lower process
        {false, true, {"L.0>1", "H.0>1"}},   // nothing blocks without priorities
        {true, true, {"H.0>1"}},
    };
    for (const Row& r : rows) {
        Stage s;
        Process& low = s.m.process("L", 2);
        Process& high = s.m.process("H", 2);
        low.priority = 1;
        high.priority = 2;
        s.m.system->prioritised = true;
        s.m.system->totalPriorityOrder = true;
        // Without channels the priority relation has a single entry, "no synchronisation" against
        // itself.
        s.m.system->channelPriorities.assign(1, false);
        s.m.edge(low, 0, 1);
        s.m.edge(high, 0, 1, 0, nullptr, model::bound(1, 0, 5));
        SymbolicState* source = s.m.initial();
        // The zone is cut to x <= 5, exactly H's guard, so H is enabled everywhere in it and L is
        // blocked completely rather than left with a part.
        source->zone.constrain(1, 0, dbm::dbm_bound_le(5));
        EXPECT_EQ(s.run(r.priority, r.broadcast, source), r.expected) << r.priority << r.broadcast;
        SymbolicState::recycle(source);
    }
}

TEST(SpecialLivenessTransitionFilter, NoTransitionsLeaveNothingAndNoTransitionFilterIsABug)
{
    Stage s;
    s.m.process("P", 1);
    SymbolicState* source = s.m.initial();
    EXPECT_TRUE(s.run(false, true, source).empty());
    SymbolicState::recycle(source);

    Registry none;
    none.withTransitions = false;
    EXPECT_THROW(SpecialLivenessTransitionFilter(true, false, &none), Bug);

    CopySource copy;
    RestoreSource restore(&copy);
    EXPECT_TRUE(restore.put(nullptr));
}

}  // namespace
