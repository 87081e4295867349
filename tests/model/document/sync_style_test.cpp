// The synchronisation style a model arrives at, one meeting at a time.

#include "model/document/sync_style.h"

#include <gtest/gtest.h>

namespace {

using ZOLT::sync_style_t;

struct Row {
    sync_style_t used;
    bool io;
    bool csp;
    sync_style_t after;
};

// Every style met so far against every kind of meeting: nothing new, input/output
// synchronisations, CSP ones, or both at once (an io declaration with both).
constexpr Row rows[] = {
    {sync_style_t::NONE, false, false, sync_style_t::NONE},
    {sync_style_t::NONE, true, false, sync_style_t::IO},
    {sync_style_t::NONE, false, true, sync_style_t::CSP},
    {sync_style_t::NONE, true, true, sync_style_t::MIXED},
    {sync_style_t::IO, false, false, sync_style_t::IO},
    {sync_style_t::IO, true, false, sync_style_t::IO},
    {sync_style_t::IO, false, true, sync_style_t::MIXED},
    {sync_style_t::IO, true, true, sync_style_t::MIXED},
    {sync_style_t::CSP, false, false, sync_style_t::CSP},
    {sync_style_t::CSP, true, false, sync_style_t::MIXED},
    {sync_style_t::CSP, false, true, sync_style_t::CSP},
    {sync_style_t::CSP, true, true, sync_style_t::MIXED},
    {sync_style_t::MIXED, false, false, sync_style_t::MIXED},
    {sync_style_t::MIXED, true, false, sync_style_t::MIXED},
    {sync_style_t::MIXED, false, true, sync_style_t::MIXED},
    {sync_style_t::MIXED, true, true, sync_style_t::MIXED},
};

TEST(SyncStyle, OnceMixedAlwaysMixed)
{
    for (const Row& row : rows)
        EXPECT_EQ(combineSyncStyles(row.used, row.io, row.csp), row.after)
            << "from " << static_cast<int>(row.used) << " meeting io " << row.io << " csp " << row.csp;
}

}  // namespace
