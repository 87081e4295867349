// A printed learner lists waiting first and then its edges in the order of
// their numbers in the strategy document, not in the order of their
// identities (addresses), which moves with the heap's layout from one build
// to another.

#include "learning/simple_regressor.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

struct OrderRow {
    const char* name;
    std::vector<uint64_t> identities;  ///< updated in this order, each with value 10 * its number
    learner::ActionNumbers numbers;
    std::string printed;
};

class PrintedOrder : public ::testing::TestWithParam<OrderRow> {};

TEST_P(PrintedOrder, ActionsComeByNumber)
{
    const OrderRow& row = GetParam();
    learner::SimpleRegressor regressor;
    LearnerOptions options;
    for (uint64_t identity : row.identities)
        regressor.update(identity, 10.0 * static_cast<double>(row.numbers.count(identity) ? row.numbers.at(identity) : 9),
                         options);
    learner::ActionNumbers numbers = row.numbers;
    std::ostringstream out;
    regressor.print(out, numbers);
    EXPECT_EQ(out.str(), row.printed);
}

const OrderRow orderRows[] = {
    {"IdentitiesAgreeWithNumbers", {0x1000, 0x2000}, {{0x1000, 0}, {0x2000, 1}},
     "\t\t\t\t{\n\t\t\t\t\"0\" : 0,\n\t\t\t\t\"1\" : 10\n\t\t\t\t}"},
    {"IdentitiesAgainstNumbers", {0x1000, 0x2000}, {{0x1000, 1}, {0x2000, 0}},
     "\t\t\t\t{\n\t\t\t\t\"0\" : 0,\n\t\t\t\t\"1\" : 10\n\t\t\t\t}"},
    {"ThreeShuffledOneUnnumbered", {0x3000, 0x1000, 0x4000, 0x2000}, {{0x1000, 2}, {0x2000, 0}, {0x3000, 1}},
     "\t\t\t\t{\n\t\t\t\t\"0\" : 0,\n\t\t\t\t\"1\" : 10,\n\t\t\t\t\"2\" : 20\n\t\t\t\t}"},
    {"WaitingFirst", {0x2000, 0, 0x1000}, {{0, 2}, {0x1000, 1}, {0x2000, 0}},
     "\t\t\t\t{\n\t\t\t\t\"2\" : 20,\n\t\t\t\t\"0\" : 0,\n\t\t\t\t\"1\" : 10\n\t\t\t\t}"},
};

INSTANTIATE_TEST_SUITE_P(Rows, PrintedOrder, ::testing::ValuesIn(orderRows),
                         [](const ::testing::TestParamInfo<OrderRow>& info) { return std::string(info.param.name); });

}  // namespace
