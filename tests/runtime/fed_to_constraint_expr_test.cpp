// A federation as a runtime expression of its minimal constraints.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/minimal_constraints.h"
#include "symbolic_fixture.h"

using namespace symbolic_fixture;

namespace {

// Index 0 names the reference clock, so x is 1 and y is 2 in the constraints below. An index past
// the list throws through at().
class Names : public dbm::ClockAccessor {
public:
    const std::string& getClockName(dbm::cindex_t k) const override { return names.at(k); }
    std::vector<std::string> names{"t0", "x", "y"};
};

TEST(FedToConstraintExpr, OneDBMAndThenTwo)
{
    Names names;
    // The second constraint is t0 - y <= -2, in other words y >= 2.
    dbm::fed_t F = zone(3, {{1, 0, le(3)}, {0, 2, le(-2)}});
    const dbm::fed_t all = zone(3, {});
    // The preset text shows that the function replaces the caller's string instead of appending to
    // it.
    std::string text = "stale";
    auto e = fedToConstraintExpr(F, all, names, &text);
    // Constraints come in row order of the matrix: (0, 2), which is y >= 2, precedes (1, 0), which
    // is x <= 3. The left and right operands checked below follow that order.
    EXPECT_EQ(text, "(y>=2 && x<=3)");
    auto* conj = dynamic_cast<AndExpr*>(e.get());
    ASSERT_NE(conj, nullptr);
    auto* first = dynamic_cast<SimpleConstraintExpr*>(conj->getLeft().get());
    auto* second = dynamic_cast<SimpleConstraintExpr*>(conj->getRight().get());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->getI(), 0u);
    EXPECT_EQ(first->getJ(), 2u);
    EXPECT_EQ(second->getI(), 1u);

    dbm::fed_t G = zone(3, {{0, 1, ls(-5)}});
    G |= F;  // the added DBM comes first in the list
    std::string two;
    auto e2 = fedToConstraintExpr(G, all, names, &two);
    EXPECT_NE(dynamic_cast<OrExpr*>(e2.get()), nullptr);
    EXPECT_TRUE(two == "(y>=2 && x<=3)||(x>5)" || two == "(x>5)||(y>=2 && x<=3)") << two;
    EXPECT_NE(fedToConstraintExpr(G, all, names, nullptr), nullptr);
}

TEST(FedToConstraintExpr, ConstraintsThatDoNotCutIntoRAreLeftOut)
{
    Names names;
    const dbm::fed_t F = zone(3, {{1, 0, le(3)}, {0, 2, le(-2)}});
    const dbm::fed_t R = zone(3, {{1, 0, le(1)}});  // already satisfies x <= 3
    std::string text;
    // R already implies x <= 3 through x <= 1, so y >= 2 is what remains to be tested.
    fedToConstraintExpr(F, R, names, &text);
    EXPECT_EQ(text, "(y>=2)");

    const dbm::fed_t inside = zone(3, {{1, 0, le(1)}, {0, 2, le(-4)}});
    text = "stale";
    EXPECT_EQ(fedToConstraintExpr(F, inside, names, &text), nullptr) << "R lies inside F";
    EXPECT_EQ(text, "");
}

TEST(FedToConstraintExpr, EmptyFederation)
{
    Names names;
    std::string text = "stale";
    // An empty federation gives null and empty text, the same answer as R lying inside F above. A
    // caller has to tell these two opposite cases apart before the call.
    EXPECT_EQ(fedToConstraintExpr(dbm::fed_t(3), zone(3, {}), names, &text), nullptr);
    EXPECT_EQ(text, "");
}

TEST(FedToConstraintExpr, DifferencesAndStrictBounds)
{
    Names names;
    const dbm::fed_t F = zone(3, {{1, 2, ls(1)}});
    std::string text;
    auto e = fedToConstraintExpr(F, zone(3, {}), names, &text);
    EXPECT_EQ(text, "(x-y<1)");
    // A lone constraint comes back bare, with no AndExpr around it, and keeps its strict raw
    // bound.
    auto* s = dynamic_cast<SimpleConstraintExpr*>(e.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getRaw(), ls(1));
}

}  // namespace
