// The logging context records what one transition wrote.

#include "statistical/logging_context.h"

#include "smc_model.h"

#include <gtest/gtest.h>

#include <limits>

using namespace smc_test;

namespace {

TEST(LoggingContext, RecordsChangedVariablesAndEveryClockWrite)
{
    SmcModel m("smc_race.xml");  // ints: winner
    auto s = m.initial();
    ConcreteDWLogCtx log(s.get());
    log.setInt(0, 0, nullptr);  // the value it has
    EXPECT_TRUE(log.intWrites.empty());
    log.setInt(0, 2, nullptr);
    // Going back to 0 does not take the entry out: the log keeps each change, not the net
    // difference, so index 0 stays although the state ends where it began.
    log.setInt(0, 0, nullptr);
    EXPECT_EQ(log.intWrites, (IntervalSet{{0, 0}}));
    EXPECT_EQ(s->ints[0], 0);

    log.setClock(1, 0, nullptr);
    log.setClock(1, 0, nullptr);
    EXPECT_EQ(log.clockWrites, (IntervalSet{{1, 1}}));
    log.copyClock(2, 1);
    EXPECT_EQ(log.clockWrites, (IntervalSet{{1, 1}}));

    // The indexes arrive as 5, 7, 6. The last one fills the gap, so the set joins them into the
    // single interval [5,7].
    log.onMetaWrite(5, 1);
    log.onMetaFPWrite(7, 0.5);
    log.onMetaWrite(6, 1);
    EXPECT_EQ(log.metaWrites, (IntervalSet{{5, 7}}));

    log.clear();
    EXPECT_TRUE(log.intWrites.empty());
    EXPECT_TRUE(log.clockWrites.empty());
    EXPECT_TRUE(log.metaWrites.empty());
}

TEST(LoggingContext, NaNNeverEqualsItself)
{
    SmcModel m("smc_race.xml");
    auto s = m.initial();
    // Makes sure that the state has a double at index 0 to write.
    s->doubles.resize(1);
    s->doubles[0] = std::numeric_limits<double>::quiet_NaN();
    ConcreteDWLogCtx log(s.get());
    // NaN compares unequal even to NaN, so this write counts as a change.
    log.setDouble(0, nullptr, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(log.doubleWrites, (IntervalSet{{0, 0}}));
    log.clear();
    // The first call replaces NaN and is logged; the second writes an equal value and adds
    // nothing.
    log.setDouble(0, nullptr, 1.5);
    log.setDouble(0, nullptr, 1.5);
    EXPECT_EQ(log.doubleWrites, (IntervalSet{{0, 0}}));
}

}  // namespace
