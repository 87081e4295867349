/*
 * Tests how telemetry providers and collectors find and release each other, using a small provider
 * with a load and a size figure. A provider shares ownership of its collector, while the
 * collector's metrics hold plain pointers back to the provider, so a provider must withdraw its
 * metrics when it moves to another collector or is destroyed. telemetryLoad builds on this: it
 * searches a collector for the load metric, remembers it in a KeptMetric and asks the provider on
 * later calls.
 */
#include "driver/jobs/telemetry.h"
#include "runtime/errors.h"

#include <gtest/gtest.h>

namespace {
// A list that publishes one load figure and one size figure.
class Provider : public AbstractTelemetryProvider {
public:
    explicit Provider(int64_t load) : load(load) {}
    void attach(TelemetryCollector& c)
    {
        // Has to come first: it withdraws this provider's metrics from the collector it had and
        // sets the member that the two lines below add to.
        setCollector(c);
        // The first number is the id that comes back in telemetryValue. Load is added before Size,
        // the order the expected lists below rely on.
        collector->add({2, this, "Passed/Waiting set", "Load", "states", false, true, true});
        collector->add({1, this, "Passed/Waiting set", "Size", "states", false, true, true});
    }
    int64_t telemetryValue(int32_t id) override
    {
        if (id == 2) return load;
        if (id == 1) return 10 * load;
        throw Bug("Unknown telemetry ID");
    }
    int64_t load;
};

// The cast is unchecked, so a collector passed here may hold only metrics whose provider is a
// Provider.
std::vector<std::string> categories(const DefaultTelemetryCollector& c)
{
    std::vector<std::string> out;
    for (const auto& m : c.metrics()) out.push_back(m.category + ":" + std::to_string(static_cast<Provider*>(m.provider)->load));
    return out;
}
}  // namespace

TEST(Telemetry, FindReturnsTheFirstLoadMetricAndFollowsRemoval)
{
    auto collector = std::make_shared<DefaultTelemetryCollector>();
    Provider a(5), b(7);
    a.attach(*collector);
    b.attach(*collector);
    ASSERT_EQ(collector->size(), 4u);
    const TelemetryMetric* load = collector->find("Load");
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->provider, &a);
    // Names must match exactly: neither another case nor a trailing space is forgiven.
    EXPECT_EQ(collector->find("load"), nullptr);
    EXPECT_EQ(collector->find("Load "), nullptr);
    EXPECT_EQ(collector->find("Size")->provider, &a);

    // Withdraws both of the provider's metrics. The pointer found earlier is not used after this;
    // the metric is looked up again.
    collector->remove(&a);
    EXPECT_EQ(collector->find("Load")->provider, &b);
    Provider stranger(1);
    collector->remove(&stranger);
    EXPECT_EQ(categories(*collector), (std::vector<std::string>{"Load:7", "Size:7"}));
}

TEST(Telemetry, ReattachingMovesTheMetricsToTheEnd)
{
    auto collector = std::make_shared<DefaultTelemetryCollector>();
    Provider a(1), b(2);
    a.attach(*collector);
    b.attach(*collector);
    // Attaching again to the same collector first withdraws the old pair, so the count stays at
    // four and the new pair goes behind that of b.
    a.attach(*collector);
    EXPECT_EQ(categories(*collector), (std::vector<std::string>{"Load:2", "Size:2", "Load:1", "Size:1"}));

    auto other = std::make_shared<DefaultTelemetryCollector>();
    a.attach(*other);
    EXPECT_EQ(collector->size(), 2u);
    EXPECT_EQ(other->size(), 2u);
}

TEST(Telemetry, ProvidersAndJobsLetGoInEitherOrder)
{
    auto collector = std::make_shared<DefaultTelemetryCollector>();
    {
        Provider a(3);
        a.attach(*collector);
        EXPECT_EQ(collector->size(), 2u);
    }
    EXPECT_EQ(collector->size(), 0u);  // nothing of a destroyed provider is left

    std::weak_ptr<DefaultTelemetryCollector> watch = collector;
    auto provider = std::make_unique<Provider>(4);
    provider->attach(*collector);
    // The provider still shares ownership, so the collector outlives this reset and goes only with
    // the provider.
    collector.reset();  // the job goes first
    EXPECT_FALSE(watch.expired());
    provider.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(Telemetry, AttachingToAnUnsharedCollectorFailsAfterLeavingTheOldOne)
{
    auto shared = std::make_shared<DefaultTelemetryCollector>();
    DefaultTelemetryCollector unshared;
    Provider a(1);
    a.attach(*shared);
    // A collector on the stack has no shared owner, so asking it for a shared pointer throws. By
    // then the old collector has been left, and the provider ends up with none.
    EXPECT_THROW(a.setCollector(unshared), std::bad_weak_ptr);
    EXPECT_EQ(shared->size(), 0u);
    EXPECT_FALSE(a.collector);
}

TEST(Telemetry, ProgressLoadSearchesUntilFoundThenAsksTheProvider)
{
    auto collector = std::make_shared<DefaultTelemetryCollector>();
    KeptMetric kept;
    EXPECT_EQ(telemetryLoad(nullptr, kept), 0);
    EXPECT_EQ(telemetryLoad(collector.get(), kept), 0);
    EXPECT_TRUE(kept.empty());
    // This is 2^32 + 7, so a report that keeps only the low 32 bits shows 7.
    Provider a(0x100000007);
    a.attach(*collector);
    EXPECT_EQ(telemetryLoad(collector.get(), kept), 0);  // found now, shown from the next report
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(telemetryLoad(collector.get(), kept), 7);  // low 32 bits
    EXPECT_THROW(a.telemetryValue(9), Bug);
    // Forgetting the metric costs one report: the next call searches again and gives 0, and only
    // the one after it gives the value.
    kept.reset();
    EXPECT_EQ(telemetryLoad(collector.get(), kept), 0);
    EXPECT_EQ(telemetryLoad(collector.get(), kept), 7);
    auto orphans = std::make_shared<DefaultTelemetryCollector>();
    // A metric without a provider has nobody to ask, so both calls give 0 instead of following the
    // null pointer.
    orphans->add({1, nullptr, "orphan", "Load", "states"});
    KeptMetric orphan;
    EXPECT_EQ(telemetryLoad(orphans.get(), orphan), 0);
    EXPECT_EQ(telemetryLoad(orphans.get(), orphan), 0);
}

// A job that runs a second search (a bound query's condition first, a game
// again on finer zones) drops the lists of the first: the kept metric goes
// with its provider, and the report finds the new list's.
TEST(Telemetry, AKeptMetricNeverOutlivesItsProvider)
{
    auto collector = std::make_shared<DefaultTelemetryCollector>();
    KeptMetric kept;
    auto first = std::make_unique<Provider>(5);
    first->attach(*collector);
    EXPECT_EQ(telemetryLoad(collector.get(), kept), 0);
    EXPECT_EQ(telemetryLoad(collector.get(), kept), 5);
    // Destroying the provider must also empty the kept metric, or the next call would ask a
    // provider that no longer exists.
    first.reset();
    EXPECT_EQ(telemetryLoad(collector.get(), kept), 0);
    EXPECT_TRUE(kept.empty());
    Provider second(9);
    second.attach(*collector);
    EXPECT_EQ(telemetryLoad(collector.get(), kept), 0);
    EXPECT_EQ(telemetryLoad(collector.get(), kept), 9);
    second.attach(*collector);  // attached again: its metrics are made anew
    EXPECT_EQ(telemetryLoad(collector.get(), kept), 0);
    EXPECT_EQ(telemetryLoad(collector.get(), kept), 9);
}
