// The figures a passed/waiting list publishes for progress reports: which
// metrics it registers with the collector it is given, and that their values
// follow the list as states are stored and explored.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "list_fixture.h"
#include "pipeline/telemetry.h"
#include "row_name.h"
#include "runtime/errors.h"
#include "storage/bit_state_passed_waiting_list.h"
#include "storage/sweep_line_list.h"

using namespace storage;
using namespace list_fixture;
namespace keys = pipeline::keys;

namespace {

/// Keeps the metrics it is given, as a job's collector does.
class Metrics : public TelemetryCollector {
public:
    void add(const TelemetryMetric& metric) override { kept.push_back(metric); }
    void remove(const TelemetryProvider* provider) override
    {
        std::erase_if(kept, [provider](const TelemetryMetric& m) { return m.provider == provider; });
    }
    std::vector<TelemetryMetric> kept;
};

struct Figure {
    int32_t id;
    const char* category;
    uint32_t value;  // after three states stored and one of them explored
};

struct FigureRow {
    const char* name;
    PassedWaitingList* (*make)();
    std::vector<Figure> figures;
};

class ListFigures : public testing::TestWithParam<FigureRow> {};

TEST_P(ListFigures, AreRegisteredOnceAndFollowTheList)
{
    const FigureRow& row = GetParam();
    auto metrics = std::make_shared<Metrics>();
    {
        Lists fx(row.make());
        fx.list->setProperty({keys::TELEMETRY, metrics.get()});
        auto* provider = dynamic_cast<TelemetryProvider*>(fx.list.get());
        ASSERT_NE(provider, nullptr);
        ASSERT_EQ(metrics->kept.size(), row.figures.size());
        for (size_t k = 0; k < row.figures.size(); ++k) {
            const TelemetryMetric& m = metrics->kept[k];
            EXPECT_EQ(m.id, row.figures[k].id);
            EXPECT_EQ(m.provider, provider);
            EXPECT_EQ(m.name, "Passed/Waiting set");
            EXPECT_EQ(m.category, row.figures[k].category);
            EXPECT_EQ(m.unit, "states");
            EXPECT_EQ(provider->telemetryValue(m.id), 0);
        }
        // Three states of different locations; the first is explored and kept.
        fx.put(span(0, 1), 0, 0, 0);
        fx.put(span(0, 1), 1, 0, 1);
        fx.put(span(0, 1), 2, 0, 2);
        ASSERT_EQ(fx.explore(false), 0);
        for (const Figure& f : row.figures) EXPECT_EQ(provider->telemetryValue(f.id), f.value) << f.category;
        EXPECT_THROW(provider->telemetryValue(3), Bug);
        // Given the same collector again, the list keeps the metrics it has
        // (a progress report may hold one of them).
        const TelemetryMetric* first = &metrics->kept.front();
        fx.list->setProperty({keys::TELEMETRY, metrics.get()});
        EXPECT_EQ(metrics->kept.size(), row.figures.size());
        EXPECT_EQ(&metrics->kept.front(), first);
    }
    EXPECT_TRUE(metrics->kept.empty());  // a list that goes takes its metrics along
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ListFigures,
    testing::Values(FigureRow{"Exact", makeCSSPassedWaitingList, {{1, "Size", 3}, {2, "Load", 2}}},
                    FigureRow{"ConvexHull", makeCHPassedWaitingList, {{1, "Size", 3}, {2, "Load", 2}}},
                    FigureRow{"SweepLine", makeCSSSweepLinePassedWaitingList, {{1, "Size", 3}, {2, "Load", 2}}},
                    // An explored state leaves the store: only its bit is kept.
                    FigureRow{"BitStateHashing", makeCSSBitStateHashingPassedWaitingList, {{1, "Load", 2}}}),
    velmor::test::RowName{});

}  // namespace
