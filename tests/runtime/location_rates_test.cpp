// Clock rates from the current locations: 1 unless a location gives another,
// the valuation entry checked against the caller's buffer.
#include "runtime/location_rates.h"

#include "../pipeline/model.h"
#include "runtime/concrete_state.h"
#include "runtime/errors.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using model::Model;

struct RateRow {
    const char* name;
    int32_t pEntry;  ///< the entry P's location rates, -1 none
    double pRate;
    int32_t qEntry;  ///< the entry Q's location rates, -1 none
    int32_t qRate;   ///< an integer rate
    size_t size;     ///< the buffer; 0: the state's size
    std::vector<double> expected;  ///< empty: the rate is refused
};
using velmor::test::PrintTo;

class LocationRates : public testing::TestWithParam<RateRow> {};

TEST_P(LocationRates, FillOnesThenTheLocationsRates)
{
    const RateRow& row = GetParam();
    Model m(3);  // entries: the reference t(0), then x0, x1, x2
    Process& p = m.process("P", 1);
    Process& q = m.process("Q", 1);
    m.finish();
    if (row.pEntry >= 0) p.locations[0]->addRate(makeConstant(row.pEntry), makeDoubleConstant(row.pRate));
    if (row.qEntry >= 0) q.locations[0]->addRate(makeConstant(row.qEntry), makeConstant(row.qRate));
    ConcreteState s(m.system.get());
    s.setLocation(0, p.locations[0]);
    s.setLocation(1, q.locations[0]);
    // A stale buffer: every entry must be written.
    std::vector<double> out(row.size == 0 ? s.getSize() : row.size, 7.0);
    if (row.expected.empty()) {
        EXPECT_THROW(locationRates(s, out), CannotEvaluateExpression);
        return;
    }
    locationRates(s, out);
    EXPECT_EQ(out, row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LocationRates,
    testing::Values(RateRow{"no_rates_all_one", -1, 0, -1, 0, 0, {1, 1, 1, 1}},
                    RateRow{"a_double_rate", 2, 0.5, -1, 0, 0, {1, 1, 0.5, 1}},
                    RateRow{"an_integer_rate", -1, 0, 3, 4, 0, {1, 1, 1, 4}},
                    RateRow{"the_later_location_wins", 2, 0.5, 2, 0, 0, {1, 1, 0, 1}},
                    RateRow{"a_short_buffer_keeps_its_size", 1, 2, -1, 0, 2, {1, 2}},
                    RateRow{"an_entry_past_the_buffer_is_refused", 3, 2, -1, 0, 3, {}}),
    velmor::test::RowName{});

}  // namespace
