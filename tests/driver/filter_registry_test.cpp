/*
 * Checks which pipeline element a FilterConfiguration builds for a name. Each test starts from a
 * fresh registry, asks it to create elements by name and identifies them by dynamic_cast or by a
 * null check. Further tests change the registry through alias, setFactory and remove and then
 * create again, which shows when a factory is looked up and how names are compared. The last test
 * leaves names aside and shows that property keys, unlike filter names, are told apart by address.
 */
#include <gtest/gtest.h>

#include "driver/filter_registry.h"
#include "driver/reachability_filter.h"
#include "driver/trace_store_filter.h"
#include "pipeline/basic_filters.h"
#include "pipeline/delay_filter.h"
#include "pipeline/extrapolation_filters.h"
#include "pipeline/property_keys.h"
#include "pipeline/successor_filter.h"
#include "pipeline/transition_filter.h"
#include "storage/expansion_filter.h"

#include <memory>
#include <string>

using namespace pipeline;

namespace {

// A null result means that the registry has no factory for the name. The caller owns what create
// returns, so the element made for this probe is deleted on return.
bool makes(const FilterConfiguration& registry, const char* name)
{
    std::unique_ptr<Connectable> element(registry.create(name));
    return element != nullptr;
}

TEST(FilterRegistry, DefaultsMakeTheSuccessorPipeline)
{
    FilterConfiguration registry;
    ASSERT_EQ(filter_names::count, 23u);
    EXPECT_STREQ(filter_names::table[0], "distance-filter");
    EXPECT_STREQ(filter_names::table[22], "extrapolation-filter");
    // These names have no default factory, so creating them gives null instead of an error.
    for (const char* name : {"distance-filter", "passed-list", "passed-waiting-list", "symmetry-filter",
                             "sorting-filter", "progress-filter"}) {
        EXPECT_FALSE(makes(registry, name)) << name;
    }
    std::unique_ptr<Connectable> t(registry.create("transition-filter"));
    EXPECT_NE(dynamic_cast<TransitionFilter*>(t.get()), nullptr);
    std::unique_ptr<Connectable> c(registry.create("copy-filter"));
    EXPECT_NE(dynamic_cast<LazyCopyFilter*>(c.get()), nullptr);
    // The cast also accepts derived classes, so it shows that both names make some kind of
    // SuccessorFilter, not which one.
    for (const char* name : {"successor-filter", "successor-filter-liveness"}) {
        std::unique_ptr<Connectable> s(registry.create(name));
        EXPECT_NE(dynamic_cast<SuccessorFilter*>(s.get()), nullptr) << name;
    }
    std::unique_ptr<Connectable> d(registry.create("delay-filter"));
    EXPECT_NE(dynamic_cast<DelayFilter*>(d.get()), nullptr);
    for (const char* name : {"transition-filter-liveness", "query-filter", "canonize-filter"})
        EXPECT_TRUE(makes(registry, name)) << name;
}

// The search's own stages come with the registry: nothing is added later.
TEST(FilterRegistry, AFreshRegistryMakesTheExtrapolationsAndTheSearch)
{
    FilterConfiguration registry;
    using namespace filter_names;
    // All three names make the same class, so the cast cannot tell a mix-up among them. The two
    // local variants below have classes of their own.
    for (const char* name : {EXTRAPOLATION_FILTER, ZUBA_EXTRAPOLATION_FILTER, DIFFERENCE_EXTRAPOLATION_FILTER}) {
        std::unique_ptr<Connectable> e(registry.create(name));
        EXPECT_NE(dynamic_cast<ExtrapolationFilter*>(e.get()), nullptr) << name;
    }
    std::unique_ptr<Connectable> local(registry.create(LOCAL_EXTRAPOLATION_FILTER));
    EXPECT_NE(dynamic_cast<LocalExtrapolationFilter*>(local.get()), nullptr);
    std::unique_ptr<Connectable> lu(registry.create(LU_LOCAL_EXTRAPOLATION_FILTER));
    EXPECT_NE(dynamic_cast<LULocalExtrapolationFilter*>(lu.get()), nullptr);
    std::unique_ptr<Connectable> search(registry.create(REACHABILITY_FILTER));
    EXPECT_NE(dynamic_cast<ReachabilityFilter*>(search.get()), nullptr);
    std::unique_ptr<Connectable> expansion(registry.create(EXPANSION_FILTER));
    EXPECT_NE(dynamic_cast<storage::ExpansionFilter*>(expansion.get()), nullptr);
    std::unique_ptr<Connectable> store(registry.create(TRACESTORE_FILTER));
    EXPECT_NE(dynamic_cast<TraceStoreFilter*>(store.get()), nullptr);
    // Counts over the whole name table: 23 names less the 6 shown above to have no default factory
    // gives 17. A new default factory, or a new name with one, changes this number.
    size_t made = 0;
    for (const char* name : table) made += makes(registry, name) ? 1 : 0;
    EXPECT_EQ(made, 17u);
}

TEST(FilterRegistry, AliasTakesTheFactoryOfThisMoment)
{
    FilterConfiguration registry;
    registry.alias("my-copy", "copy-filter");
    // The alias has already copied the factory that "copy-filter" had at that moment, so replacing
    // it here leaves "my-copy" as it was. An alias resolved by name at each creation would yield a
    // DelayFilter for both.
    registry.setFactory("copy-filter", madeBy<makeDelayFilter>);
    std::unique_ptr<Connectable> a(registry.create("my-copy"));
    EXPECT_NE(dynamic_cast<LazyCopyFilter*>(a.get()), nullptr);
    std::unique_ptr<Connectable> b(registry.create("copy-filter"));
    EXPECT_NE(dynamic_cast<DelayFilter*>(b.get()), nullptr);
}

TEST(FilterRegistry, AliasOfAnAbsentNameLeavesBothEmpty)
{
    FilterConfiguration registry;
    // Aliasing a name without a factory is no error: the alias simply has no factory either, and
    // the absent name is not brought into being.
    registry.alias("a-name", "no-such-name");
    EXPECT_FALSE(makes(registry, "a-name"));
    EXPECT_FALSE(makes(registry, "no-such-name"));
    EXPECT_EQ(registry.factoryOf("a-name"), nullptr);
}

TEST(FilterRegistry, RemoveAndLookupByText)
{
    FilterConfiguration registry;
    // The string keeps its characters in its own buffer, so the lookup and the removal succeed
    // only if names are compared by content.
    const std::string text = "delay-filter";  // another pointer, the same text
    EXPECT_TRUE(makes(registry, text.c_str()));
    registry.remove(text.c_str());
    EXPECT_FALSE(makes(registry, "delay-filter"));
}

TEST(FilterRegistry, KeysAreComparedByAddress)
{
    FilterConfiguration registry;
    std::unique_ptr<Connectable> t(registry.create("transition-filter"));
    // A named array is an object of its own, so its address differs from that of the table's key
    // whatever characters the two hold.
    static constexpr char text[] = "verifier:SYSTEM";
    const pipeline::Key<System*> copy{text};
    // The pointer value 1 is only a non-null marker and must not be dereferenced, which holds as
    // long as the property is ignored.
    t->setProperty({copy, reinterpret_cast<System*>(1)});  // ignored: not the table's key
    EXPECT_ANY_THROW(t->start());                       // so the filter still has no system
}

}  // namespace
