/*
 * Checks how a zone is written as text, in a minimal form by default and in a full form when the
 * second argument is true. The zones are built from constraints, and Names supplies the clock
 * names while counting how often it is asked. Constraints that follow from others show up only in
 * the full form.
 */
#include "dbm_builders.h"
#include "zones/dbm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dbm_builders;

namespace {

class Names : public dbm::ClockAccessor {
public:
    const std::string& getClockName(dbm::cindex_t k) const override
    {
        // Mutable, because the accessor is const. The first test reads the total.
        ++calls;
        EXPECT_GE(k, 1u) << "clock 0 is never named";
        return names.at(k);
    }
    std::vector<std::string> names{"t(0)", "x", "y", "z"};
    mutable int calls = 0;
};

}  // namespace

TEST(DBMText, EmptyTrueAndUnconstrained)
{
    Names names;
    EXPECT_EQ(dbm_t(3).toString(names), "false");
    dbm_t one(1);
    one.setInit();
    EXPECT_EQ(one.toString(names), "true");
    EXPECT_EQ(one.toString(names, true), "true");
    dbm_t init(2);
    init.setInit();
    EXPECT_EQ(init.toString(names), "true");
    // The minimal form omits x >= 0, as it holds for every clock.
    EXPECT_EQ(init.toString(names, true), "(0<=x)");
    dbm_t init3(3);
    init3.setInit();
    EXPECT_EQ(init3.toString(names, true), "(0<=x && 0<=y)");
    // One name for init and two for init3; the texts true and false ask for none.
    EXPECT_EQ(names.calls, 3);
}

TEST(DBMText, ConstraintForms)
{
    Names names;
    // 1 <= x <= 3, 3 <= y <= 5, x - y == -2
    const dbm_t a = zone(3, {{0, 1, le(-1)}, {1, 0, le(3)}, {1, 2, le(-2)}, {2, 1, le(2)}});
    EXPECT_EQ(a.toString(names, true), "(1<=x && 3<=y && x<=3 && x-y==-2 && y<=5)");
    // The bounds on y follow from y == x + 2 and are left out.
    EXPECT_EQ(a.toString(names), "(1<=x && x<=3 && x-y==-2)");

    struct Case {
        std::vector<clock_constraint_t> constraints;
        const char* minimal;
    };
    // Opposite bounds merge into == only if they meet: x - y < 3 and y - x <= 2 stay apart. In the
    // last case x == z + 1 and z >= 0 give 1 <= x.
    const std::vector<Case> cases = {
        {{{1, 0, le(4)}, {0, 1, le(-4)}}, "(x==4)"},
        {{{1, 0, le(0)}}, "(x==0)"},
        {{{1, 2, ls(0)}}, "(x<y)"},
        {{{1, 2, le(0)}, {2, 1, le(0)}}, "(x==y)"},
        {{{0, 1, ls(-5)}, {2, 0, ls(7)}}, "(5<x && y<7)"},
        {{{1, 2, ls(3)}, {2, 1, le(2)}}, "(x-y<3 && y-x<=2)"},
        {{{1, 2, le(-2)}}, "(x-y<=-2)"},
        {{{1, 3, le(1)}, {3, 1, le(-1)}}, "(1<=x && x-z==1)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zone(4, c.constraints).toString(names), c.minimal);
    }
}

TEST(DBMText, MinimalFormUsesTheCachedGraphWithoutChangingIt)
{
    Names names;
    dbm_t a = zone(3, {{0, 1, le(-1)}, {1, 0, le(3)}});
    size_t before = 0;
    // Called first so that toString finds the graph already computed.
    a.getMinGraph(before);
    EXPECT_EQ(a.toString(names), "(1<=x && x<=3)");
    size_t after = 0;
    a.getMinGraph(after);
    EXPECT_EQ(before, after);
}
