/*
 * Checks the registry that turns a filter name into a pipeline element, by asking it for elements
 * and testing their run-time type. Each test builds its own registry, so factories that one test
 * replaces, aliases or removes don't reach the next. Plain elements come back as raw pointers that
 * the tests take over at once in a unique_ptr, while shared objects come from a second set of
 * factories with its own lookup. The last test leaves the registry's tables aside and uses an
 * element it made to show how property keys are matched.
 */
#include <gtest/gtest.h>

#include "driver/search/filter_registry.h"
#include "driver/search/reachability_filter.h"
#include "driver/traces/trace_store_filter.h"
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

// Tells only whether the name has a working factory: the element made is owned here and destroyed
// on return.
bool makes(const FilterConfiguration& registry, const char* name)
{
    std::unique_ptr<Connectable> element(registry.create(name));
    return element != nullptr;
}

TEST(FilterRegistry, DefaultsMakeTheSuccessorPipeline)
{
    FilterConfiguration registry;
    // Fatal on a mismatch, because index 22 is read below and would lie past the end of a shorter
    // table.
    ASSERT_EQ(filter_names::count, 23u);
    EXPECT_STREQ(filter_names::table[0], "distance-filter");
    EXPECT_STREQ(filter_names::table[22], "extrapolation-filter");
    for (const char* name : {"distance-filter", "passed-list", "passed-waiting-list", "symmetry-filter",
                             "sorting-filter", "progress-filter"}) {
        EXPECT_FALSE(makes(registry, name)) << name;
    }
    // A dynamic_cast of null gives null, so this one check fails both for a missing element and
    // for one of the wrong type.
    std::unique_ptr<Connectable> t(registry.create("transition-filter"));
    EXPECT_NE(dynamic_cast<TransitionFilter*>(t.get()), nullptr);
    std::unique_ptr<Connectable> c(registry.create("copy-filter"));
    EXPECT_NE(dynamic_cast<LazyCopyFilter*>(c.get()), nullptr);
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
    // The cast also accepts derived classes, so the three names may give different types as long
    // as each is an ExtrapolationFilter.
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
    // Of the 23 names in the table 17 give an element; the difference of 6 matches the six names
    // the first test expects to give none.
    size_t made = 0;
    for (const char* name : table) made += makes(registry, name) ? 1 : 0;
    EXPECT_EQ(made, 17u);
}

// An alias copies the factory rather than linking to the name, so the order matters: replacing
// "copy-filter" afterwards changes that name but not "my-copy".
TEST(FilterRegistry, AliasTakesTheFactoryOfThisMoment)
{
    FilterConfiguration registry;
    registry.alias("my-copy", "copy-filter");
    registry.setFactory("copy-filter", madeBy<makeDelayFilter>);
    std::unique_ptr<Connectable> a(registry.create("my-copy"));
    EXPECT_NE(dynamic_cast<LazyCopyFilter*>(a.get()), nullptr);
    std::unique_ptr<Connectable> b(registry.create("copy-filter"));
    EXPECT_NE(dynamic_cast<DelayFilter*>(b.get()), nullptr);
}

// Aliasing an unknown name is harmless: it creates no entry that yields an element, and the
// factory lookup answers null.
TEST(FilterRegistry, AliasOfAnAbsentNameLeavesBothEmpty)
{
    FilterConfiguration registry;
    registry.alias("a-name", "no-such-name");
    EXPECT_FALSE(makes(registry, "a-name"));
    EXPECT_FALSE(makes(registry, "no-such-name"));
    EXPECT_EQ(registry.factoryOf("a-name"), nullptr);
}

TEST(FilterRegistry, RemoveAndLookupByText)
{
    FilterConfiguration registry;
    const std::string text = "delay-filter";  // another pointer, the same text
    EXPECT_TRUE(makes(registry, text.c_str()));
    // Removal goes through the string's buffer and the next lookup through a literal, so both must
    // compare characters, not pointers.
    registry.remove(text.c_str());
    EXPECT_FALSE(makes(registry, "delay-filter"));
}

/// Shared objects told apart by the factory that made them.
struct SharedObject : Connectable {
    explicit SharedObject(int maker) : maker(maker) {}
    int maker;
};
// Both factories ignore the search context; the number they store is what later shows which of
// them ran.
std::shared_ptr<Connectable> makeFirst(const SearchContext&) { return std::make_shared<SharedObject>(1); }
std::shared_ptr<Connectable> makeSecond(const SearchContext&) { return std::make_shared<SharedObject>(2); }

TEST(FilterRegistry, SharedFactoriesMakeANewObjectByNameOrNone)
{
    FilterConfiguration registry;
    registry.setSharedFactory("shared-a", makeFirst);
    registry.setSharedFactory("shared-b", makeFirst);
    registry.setSharedFactory("shared-b", makeSecond);  // replaced
    registry.setSharedFactory("shared-none", nullptr);
    // Plain and shared factories may use the same name without displacing each other, which the
    // row for "copy-filter" and the create call after the loop check from both sides.
    registry.setSharedFactory("copy-filter", makeFirst);  // the element of this name stays
    const std::string textA = "shared-a";                 // another pointer, the same text
    struct Row {
        const char* name;
        int maker;  // 0: an empty pointer
    };
    const Row rows[] = {{"shared-a", 1},     {textA.c_str(), 1}, {"shared-b", 2},          {"shared-none", 0},
                        {"no-such-name", 0}, {"copy-filter", 1}, {"transition-filter", 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::shared_ptr<Connectable> made = registry.createShared(row.name);
        const auto* object = dynamic_cast<const SharedObject*>(made.get());
        EXPECT_EQ(object != nullptr ? object->maker : 0, row.maker);
        // The check above also reads 0 for an object of another type, so emptiness is tested
        // separately.
        EXPECT_EQ(made != nullptr, row.maker != 0);
        // Each call makes an object of its own, held by the caller alone.
        if (made) {
            // The first object is still alive here, so a new one can't reuse its address and
            // unequal pointers prove two objects.
            EXPECT_NE(registry.createShared(row.name), made);
            EXPECT_EQ(made.use_count(), 1);
        }
    }
    std::unique_ptr<Connectable> copy(registry.create("copy-filter"));
    EXPECT_NE(dynamic_cast<LazyCopyFilter*>(copy.get()), nullptr);
    EXPECT_FALSE(makes(registry, "shared-a"));
    // Shared factories belong to one registry instance: a fresh one doesn't know the name set
    // above.
    EXPECT_EQ(FilterConfiguration().createShared("shared-a"), nullptr);
}

TEST(FilterRegistry, KeysAreComparedByAddress)
{
    FilterConfiguration registry;
    std::unique_ptr<Connectable> t(registry.create("transition-filter"));
    // A named array has an address of its own, whereas equal string literals may be merged into
    // one.
    static constexpr char text[] = "verifier:SYSTEM";
    const pipeline::Key<System*> copy{text};
    // The pointer is a non-null marker that must never be dereferenced; it only has to differ from
    // having no system.
    t->setProperty({copy, reinterpret_cast<System*>(1)});  // ignored: not the table's key
    EXPECT_ANY_THROW(t->start());                       // so the filter still has no system
}

}  // namespace
