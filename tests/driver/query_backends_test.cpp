// The back-end table refuses to be built with an entry missing, naming it.

#include "driver/query_backends.h"

#include "row_name.h"
#include "test_backends.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

struct MissingRow {
    const char* name;
    std::function<void(QueryBackends&)> unset;  ///< clears one entry of a full table
    const char* message;
};

class MissingBackend : public testing::TestWithParam<MissingRow> {};

TEST_P(MissingBackend, RefusedWhenTheTableIsBuilt)
{
    // Starts from a full table, so after the unset exactly one entry is missing and the message
    // can only be about that one.
    QueryBackends table = velmor::test::backends();
    GetParam().unset(table);
    try {
        // The entry is cleared outside the try block, on a table already built; it is this second
        // construction from the seven entries that must throw.
        QueryBackends copy{table.checker,  table.parallelSearch, table.game,    table.statistical,
                           table.learning, table.strategyImport, table.scenario};
        // Reached only if the constructor accepted the gap.
        ADD_FAILURE() << "a table without its " << GetParam().name << " entry was built";
    } catch (const std::invalid_argument& e) {
        // Compares the whole text, so rewording a message in the table means changing its row too.
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

// Each row clears a different one of the seven entries. An entry added to the table needs a row
// here and an argument in the construction above, or its absence goes untested.
INSTANTIATE_TEST_SUITE_P(
    Entries, MissingBackend,
    testing::Values(
        MissingRow{"ModelChecker", [](QueryBackends& t) { t.checker = nullptr; }, "No query back-end for model checking"},
        MissingRow{"ParallelSearch", [](QueryBackends& t) { t.parallelSearch = nullptr; },
                   "No query back-end for searches on several cores"},
        MissingRow{"Games", [](QueryBackends& t) { t.game = nullptr; }, "No query back-end for games"},
        MissingRow{"Statistical", [](QueryBackends& t) { t.statistical = nullptr; },
                   "No query back-end for statistical queries"},
        MissingRow{"Learning", [](QueryBackends& t) { t.learning = nullptr; }, "No query back-end for learning queries"},
        MissingRow{"StrategyFiles", [](QueryBackends& t) { t.strategyImport = nullptr; },
                   "No query back-end for strategy files"},
        MissingRow{"Scenario", [](QueryBackends& t) { t.scenario = nullptr; }, "No query back-end for sequence charts"}),
    velmor::test::RowName{});

}  // namespace
