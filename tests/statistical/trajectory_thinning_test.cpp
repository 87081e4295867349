// Which observed points a plotted trajectory keeps.

#include "statistical/trajectory_thinning.h"

#include "runtime/errors.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

struct Observation {
    double t;
    double v;
};

/// Offers the observations in order, keeping the record as the monitor does.
std::vector<PlotPoint> thinned(const std::vector<Observation>& observations, double r)
{
    // Nothing is added after the loop, so even the final point of a flat stretch has to be in the
    // run by the time the last call returns.
    std::vector<PlotPoint> run;
    SampleRecord record;
    for (const Observation& o : observations) {
        const bool in = recordObservedValue(run, record, "e", ZOLT::position_t{}, o.t, o.v, r);
        // The record is replaced after every offer, also when the point was not kept, because the
        // next call may need the previous observation and whether the run already holds it.
        record = {in, o.t, o.v};
    }
    return run;
}

struct ThinningRow {
    const char* name;
    std::vector<Observation> observations;
    double r;
    std::vector<Observation> kept;
};
using velmor::test::PrintTo;

class Thinning : public testing::TestWithParam<ThinningRow> {};

TEST_P(Thinning, KeepsThePointsThatShapeThePlot)
{
    const ThinningRow& row = GetParam();
    const std::vector<PlotPoint> run = thinned(row.observations, row.r);
    // This has to stop the test on a mismatch, since the loop below indexes the expected points by
    // the run's size.
    ASSERT_EQ(run.size(), row.kept.size());
    for (size_t i = 0; i < run.size(); ++i) {
        // Exact comparison is right here because kept points are observations taken over
        // unchanged, not interpolated ones.
        EXPECT_EQ(run[i].x, row.kept[i].t) << i;
        EXPECT_EQ(run[i].y, row.kept[i].v) << i;
    }
}

// The parameter r is a distance in time within which points share a plot column: with 0.01, the
// times 1, 1.001 and 1.002 fall together. The tolerance for repeats is separate, as points 1e-10
// apart are merged even with r at 0. A point on the last segment is dropped too: (1, 1) lies on
// the line from (0, 0) to (2, 2).
INSTANTIATE_TEST_SUITE_P(
    Rows, Thinning,
    testing::Values(
        ThinningRow{"ConstantKeepsItsEnds", {{0, 4}, {1, 4}, {2, 4}, {3, 4}}, 1e-6, {{0, 4}, {3, 4}}},
        // The flat stretch's last point is held back and written before the jump.
        ThinningRow{"JumpIsAVerticalStep", {{0, 0}, {4, 0}, {5, 0}, {5, 1}}, 0, {{0, 0}, {5, 0}, {5, 1}}},
        ThinningRow{"TurnAfterARepeatAddsOnePoint", {{0, 0}, {1, 0}, {2, 0}, {2, 0}, {3, 3}}, 0,
                    {{0, 0}, {2, 0}, {3, 3}}},
        ThinningRow{"RepeatWithinToleranceIsDropped", {{0, 1}, {1, 2}, {1 + 1e-10, 2 + 1e-10}}, 0, {{0, 1}, {1, 2}}},
        ThinningRow{"PointInsideTheLastSegmentIsDropped", {{0, 0}, {2, 2}, {1, 1}}, 0, {{0, 0}, {2, 2}}},
        ThinningRow{"ColumnWithinResolutionKeepsItsExtremes", {{0, 0}, {1, 0}, {1.001, 5}, {1.002, -5}}, 0.01,
                    {{0, 0}, {1, 0}, {1.001, 5}, {1.002, -5}}},
        // Within one column the turn drops the middle point.
        ThinningRow{"TurnWithinAColumnDropsTheMiddle", {{0, 0}, {0.001, 5}, {0.002, -5}, {0.003, 20}}, 0.01,
                    {{0, 0}, {0.002, -5}, {0.003, 20}}}),
    velmor::test::RowName());

TEST(Thinning, RepeatAnswersFalseAndChangesNothing)
{
    std::vector<PlotPoint> run{{0, 1}};
    // The record is a fresh one, while the run already ends at time 0 with value 1.
    EXPECT_FALSE(recordObservedValue(run, SampleRecord{}, "e", ZOLT::position_t{}, 0, 1, 0));
    EXPECT_EQ(run.size(), 1u);
}

TEST(Thinning, NonFiniteValueIsAnOverflowOfTheSeries)
{
    // NaN needs its own case because it compares false with every bound, so a plain range check
    // would let it through.
    for (const double v : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        std::vector<PlotPoint> run;
        try {
            recordObservedValue(run, SampleRecord{}, "speed", ZOLT::position_t{}, 0, v, 0);
            ADD_FAILURE() << "no error for " << v;
        } catch (const CannotEvaluateExpression& e) {
            EXPECT_STREQ(e.what(), "Overflow on observed variable: speed");
            EXPECT_EQ(e.getContext(), "speed");
        }
        // The error must come before anything is appended, or a caller that catches it would be
        // left with a non-finite point in its plot.
        EXPECT_TRUE(run.empty());
    }
}

}  // namespace
