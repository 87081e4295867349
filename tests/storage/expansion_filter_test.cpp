/*
 * Runs an expansion filter on a four-location chain and checks which states come out, and in what
 * order, at each space optimisation level. The filter gets its inner elements by name from a
 * registry, where a spy stands in for the delay filter and a real list does the storing. Results
 * reach a sink that turns each state into a short label. A second test uses the spy to see which
 * properties the filter hands down.
 */
#include "storage/expansion_filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../pipeline/model.h"
#include "pipeline/basic_filters.h"
#include "pipeline/property_keys.h"
#include "pipeline/successor_filter.h"
#include "pipeline/transition_filter.h"
#include "storage_fixture.h"

using namespace storage;
namespace keys = pipeline::keys;

namespace {

/// Passes successors on and records the property keys it is given.
class Spy : public pipeline::AbstractFilter<Successor, Successor> {
public:
    explicit Spy(std::vector<const char*>* keys) : keys(keys) {}
    // Keeps the name pointer, not a copy of the text, in the order the properties arrive.
    void setProperty(const pipeline::Property& property) override { keys->push_back(property.name()); }
    bool put(Successor* s) override { return sink->put(s); }

private:
    std::vector<const char*>* keys;
};

/// The few elements an expansion filter asks for; the delay filter is a spy.
class Registry : public pipeline::ElementRegistry {
public:
    // Mutable because create is const yet gives the spy this vector's address; the names stay
    // readable here after the filter has used them.
    mutable std::vector<const char*> spied;

    pipeline::Connectable* create(const char* name) const override
    {
        const std::string n = name;
        if (n == "delay-filter") return new Spy(&spied);
        if (n == "transition-filter") return pipeline::makeTransitionFilter(nullptr);
        if (n == "copy-filter") return pipeline::makeLazyCopyFilter(nullptr);
        if (n == "successor-filter") return pipeline::makeSuccessorFilter(nullptr);
        if (n == "passed-waiting-list") {
            PassedWaitingList* list = makeCSSPassedWaitingList();
            // The order is set before the list is handed over, so the list arrives with it already
            // chosen.
            const storage::WaitingOrder order = storage::WaitingOrder::queue;
            static_cast<pipeline::Connectable*>(list)->setProperty({keys::STATE_ORDER, order});
            return list;
        }
        return nullptr;
    }
};

/// Locations of what comes out, "end" for the state itself.
class Out : public pipeline::Sink<Successor> {
public:
    bool put(Successor* s) override
    {
        // A null successor has no state to read, so it is answered before the label is built.
        if (s == nullptr) return true;
        seen.push_back(s->isEndMarker() ? "end" + std::to_string(s->state->getLocation(0)->getLocalIndex())
                                        : "L" + std::to_string(s->state->getLocation(0)->getLocalIndex()));
        // The sink is the last holder of the state, so it goes back to the pool once its label is
        // taken.
        SymbolicState::recycle(s->state);
        return true;
    }
    std::vector<std::string> seen;
};

/// L0 -> L1 (committed) -> L2 -> L3 (committed).
std::vector<std::string> expand(SpaceOptimisation level)
{
    model::Model m{1};
    auto& p = m.process("P", 4, "_c_c");
    m.edge(p, 0, 1);
    m.edge(p, 1, 2);
    m.edge(p, 2, 3);
    m.finish();
    auto css = std::make_shared<CSS>(true, std::make_shared<base::DataAllocator>(),
                                     makeDiscreteStorage(m.system, DiscreteRepresentation::compressed));
    Registry registry;
    // The filter keeps using the registry, which is declared first and so destroyed after it.
    ExpansionFilter filter(&registry);
    Out out;
    filter.setSink(&out);
    filter.setProperty({keys::SYSTEM, m.system.get()});
    filter.setProperty({keys::COLOR_STATE_SET, css});
    filter.setProperty({keys::SPACEOPT, level});
    // The sink and all three properties are in place before start; the single put then runs the
    // whole inner search.
    filter.start();
    filter.put(m.initial());
    filter.finish();
    return out.seen;
}

}  // namespace

TEST(ExpansionFilter, InnerSearchFollowsWhatTheLevelLetsThrough)
{
    EXPECT_EQ(expand(SpaceOptimisation::none), (std::vector<std::string>{"end0"}));
    // Only committed successors: L1, whose successor L2 is not committed.
    EXPECT_EQ(expand(SpaceOptimisation::conservative), (std::vector<std::string>{"L1", "end0"}));
    // Every successor without loop entries.
    EXPECT_EQ(expand(SpaceOptimisation::aggressive), (std::vector<std::string>{"L1", "L2", "L3", "end0"}));
    // As with conservative, the chain stops at L2, so L3 is not reached although it is committed.
    EXPECT_EQ(expand(SpaceOptimisation::extreme), (std::vector<std::string>{"L1", "end0"}));
}

TEST(ExpansionFilter, TelemetryReachesNoElement)
{
    Registry registry;
    ExpansionFilter filter(&registry);
    filter.setProperty({keys::TELEMETRY, nullptr});
    filter.setProperty({keys::SPACEOPT, SpaceOptimisation::aggressive});
    EXPECT_EQ(filter.getLevel(), SpaceOptimisation::aggressive);
    // Vector equality compares the pointers here, so the spy must have received the key's own
    // name, once, and nothing for TELEMETRY.
    EXPECT_EQ(registry.spied, (std::vector<const char*>{keys::SPACEOPT.name}));
}
