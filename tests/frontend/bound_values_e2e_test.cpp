// Bound queries over clocks that grow round loops beside copies, constants
// and difference constraints, through the engine binary in every search order
// and state representation: each answers its value (T, or M where the model's
// difference constraints meet constant clock assignments), unbounded ones
// included. Every answer must come well within the time-out, which only a
// search that does not end would use up.

#include "e2e_session.h"
#include "engine_process.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

using velmor::test::e2e_session;
using velmor::test::json_quote;

namespace {

std::string field(const std::string& answer, const char* key)
{
    std::smatch m;
    if (std::regex_search(answer, m, std::regex(std::string("\"") + key + R"x(":"([^"]*)")x"))) return m[1];
    return "<none>";
}

struct BoundShapeRow {
    const char* name;
    const char* model;
    const char* query;
    const char* result;
};

const char* const everyForm[] = {
    "--search-order 0", "--search-order 1", "--search-order 2", "--search-order 3 --diagnostic 1",
    "--search-order 4 --diagnostic 1", "--state-representation 1", "--state-representation 2",
    "--state-representation 3", "--state-representation 3 --search-order 1", "--extrapolation 1",
    "--extrapolation 2", "--extrapolation 3", "--extrapolation 4",
};

class BoundShapes : public testing::TestWithParam<BoundShapeRow> {};

TEST_P(BoundShapes, AnswerInEveryOrderAndRepresentation)
{
    const BoundShapeRow& row = GetParam();
    e2e_session session(row.model);
    for (const char* options : everyForm) {
        ASSERT_EQ(session.ask("setOptions", json_quote(options)), R"({"res":"ok","info":""})") << options;
        session.engine().send("{\"cmd\":\"modelCheck\",\"args\":" + json_quote(row.query) + "}\n");
        const std::string a = session.engine().read_value(std::chrono::seconds(10)).value_or("<no answer>");
        ASSERT_NE(a, "<no answer>") << options << ": " << row.query << " did not end";
        // The local extrapolations refuse difference constraints, as for every query.
        if (a.find("$Local_extrapolation_is_used_with_diagonal_constraints") != std::string::npos) continue;
        const std::string status = field(a, "status");
        EXPECT_TRUE(status == "T" || status == "M") << options << ": " << row.query << ": " << a;
        EXPECT_EQ(field(a, "result"), row.result) << options << ": " << row.query << ": " << a;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, BoundShapes,
    testing::Values(
        // Clocks that copy each other round a loop: the loop writes both,
        // each with the value the other grew.
        BoundShapeRow{"CopySwapSup", "bounds_copy_swap.xml", "sup: x1", "\u221e"},
        BoundShapeRow{"CopySwapBounds", "bounds_copy_swap.xml", "bounds: x1", "[0,\u221e)"},
        BoundShapeRow{"CopySwapBoundedClock", "bounds_copy_swap.xml", "sup: z", "1"},
        BoundShapeRow{"CopySwapInf", "bounds_copy_swap.xml", "inf: x1", "0"},
        BoundShapeRow{"CopySwapInfLate", "bounds_copy_swap.xml", "inf{x1 > 3}: x0", "3"},
        // A constant set round a loop beside a difference constraint no edge reaches.
        BoundShapeRow{"SetLoopSup", "bounds_set_beside_difference.xml", "sup: x0", "6"},
        BoundShapeRow{"SetLoopInf", "bounds_set_beside_difference.xml", "inf: x0", "0"},
        BoundShapeRow{"SetLoopGrowing", "bounds_set_beside_difference.xml", "sup: x2", "\u221e"},
        BoundShapeRow{"SetLoopGrowingBounds", "bounds_set_beside_difference.xml", "bounds: x2", "[0,\u221e)"},
        BoundShapeRow{"SetLoopInfAboveEveryConstant", "bounds_set_beside_difference.xml", "inf{x2 >= 40}: x2", "40"},
        // A clock never reset beside a difference constraint and a copy.
        BoundShapeRow{"CopyBesideDifferenceSup", "bounds_copy_beside_difference.xml", "sup: x1", "\u221e"},
        BoundShapeRow{"CopyBesideDifferenceBounds", "bounds_copy_beside_difference.xml", "bounds: x1", "[0,\u221e)"},
        BoundShapeRow{"CopyBesideDifferenceInf", "bounds_copy_beside_difference.xml", "inf: x1", "0"},
        BoundShapeRow{"CopyBesideDifferenceInfCondition", "bounds_copy_beside_difference.xml", "inf{Q.L3}: x1",
                      "0"},
        BoundShapeRow{"CopyBesideDifferenceSet", "bounds_copy_beside_difference.xml", "sup{R.L1}: x0", "\u221e"},
        // A clock copied from the growing one round the loop, the two compared there.
        BoundShapeRow{"CopyCompared", "bounds_copy_compared.xml", "sup: x", "\u221e"},
        BoundShapeRow{"CopyComparedBounds", "bounds_copy_compared.xml", "bounds: x, z", "[0,\u221e); [0,2]"},
        BoundShapeRow{"CopyComparedCopy", "bounds_copy_compared.xml", "sup{P.L1}: y", "\u221e"}),
    velmor::test::RowName{});

TEST(BoundShapes, AClockSetOnceThenFreeInANetworkIsUnboundedAtTheCostOfThePlainSearch)
{
    // A random network of three processes: P3.x0 is set once, then time runs
    // free. Its exact zones multiply far past the plain search's, which
    // stores some 36,000 states.
#ifdef VELMOR_SANITIZED
    GTEST_SKIP() << "the whole network is slow under the sanitizers";
#endif
    e2e_session session("bounds_free_clock_network.xml");
    session.engine().send("{\"cmd\":\"modelCheck\",\"args\":\"sup: P3.x0\"}\n");
    const std::string a = session.engine().read_value(std::chrono::seconds(60)).value_or("<no answer>");
    EXPECT_EQ(field(a, "status"), "T") << a;
    EXPECT_EQ(field(a, "result"), "\u221e") << a;
}

}  // namespace
