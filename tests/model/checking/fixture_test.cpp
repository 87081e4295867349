// The test reader builds nodes as the builders do.
#include "model_fixture.h"

#include <gtest/gtest.h>

namespace checking_test {
namespace {

using namespace ZOLT;
using namespace ZOLT::Constants;

// Pins the trees, source texts and declared types that the test reader produces, on which the
// checker tests rely.
TEST(ModelFixtureTest, ReadsExpressionsWithTheirTexts)
{
    ModelFixture m;
    m.declare("int i");
    m.declare("clock x");
    expression_t e = m.expr("i + 2 * 3 < x");
    ASSERT_EQ(e.getKind(), LT);
    EXPECT_EQ(e[0].getKind(), PLUS);
    EXPECT_EQ(e[0][1].getKind(), MULT);
    EXPECT_EQ(m.at(e[0][1].getPosition()), "2 * 3");
    EXPECT_EQ(m.at(e.getPosition()), "i + 2 * 3 < x");
    EXPECT_EQ(e.str(), "i + 2 * 3 < x");
}

TEST(ModelFixtureTest, ReadsDeclarationsAsTheBuilderBuildsThem)
{
    ModelFixture m;
    variable_t& a = m.declare("const int a[3] = {1, 2, 3}");
    EXPECT_TRUE(a.uid.getType().is(ARRAY));
    // The const prefix sits on the element type, inside the array.
    EXPECT_TRUE(a.uid.getType().getSub().is(CONSTANT));
    EXPECT_EQ(a.init.getKind(), LIST);
    variable_t& i = m.declare("int i");
    // A plain int is already a RANGE, though no bounds were written.
    EXPECT_TRUE(i.uid.getType().is(RANGE));
    // Parentheses leave no trace in the printed tree.
    EXPECT_EQ(m.expr("(i)").str(), "i");
}

}  // namespace
}  // namespace checking_test
