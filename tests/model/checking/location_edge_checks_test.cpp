// Locations (invariants, cost and clock rates, exponential rates) and edges
// (selects, guards, synchronisations, updates, probabilities) with the
// document flags they set.
#include "model_fixture.h"

#include "model/document/template.h"

#include <gtest/gtest.h>

namespace checking_test {
namespace {

using namespace ZOLT;
using namespace ZOLT::Constants;

// The test framework builds a new object of this class for each test, so each test starts with its
// own document and flags that no other test has set.
class LocationEdgeTest : public ::testing::Test
{
protected:
    ModelFixture m;
    template_t* p = nullptr;

    // The global names come first because a text is resolved while it is being read: an invariant
    // naming x can only be read once "clock x" is declared. Locations A and B must likewise exist
    // before a test adds edges between them.
    void SetUp() override
    {
        for (const char* declaration :
             {"clock x", "clock y", "cost c", "int i", "bool flag", "double d", "urgent chan u", "broadcast chan b",
              "urgent broadcast chan ub", "chan ch", "chan cs[3]"})
            m.declare(declaration);
        p = &m.templ("P");
        m.location(*p, "A");
        m.location(*p, "B");
    }
};

TEST_F(LocationEdgeTest, CostRateIsTakenOutOfTheInvariant)
{
    location_t& l = m.location(*p, "L", "x <= 5 && c' == 3");
    m.check();
    EXPECT_TRUE(m.errors().empty());
    EXPECT_TRUE(m.warnings().empty());
    // The checker rebuilds the invariant as a conjunction starting from the constant 1. Here x <=
    // 5 is appended to it, while c' == 3 is left out and its right side, 3, becomes the cost rate.
    EXPECT_EQ(l.invariant.str(), "1 && x <= 5");
    EXPECT_EQ(l.invariant.getType().getKind(), INVARIANT);
    // The rebuilt conjunction takes the position of the conjunct that stayed, not of the whole
    // text as written.
    EXPECT_EQ(m.at(l.invariant.getPosition()), "x <= 5");
    EXPECT_EQ(l.costRate.str(), "3");
    EXPECT_FALSE(m.doc.hasStrictInvariants);
    EXPECT_FALSE(m.doc.locationRateFlag);
}

TEST_F(LocationEdgeTest, CostRateAloneLeavesTheConstantOne)
{
    location_t& l = m.location(*p, "L", "c' == 2");
    location_t& twice = m.location(*p, "T", "c' == 1 && c' == 2");
    m.check();
    EXPECT_EQ(l.invariant.str(), "1");
    // The later rate replaces the earlier one, even though the second rate is also reported as an
    // error.
    EXPECT_EQ(twice.costRate.str(), "2");
    // Reported where the invariant was written: the rewritten one has no place.
    EXPECT_EQ(m.errors(), std::vector<std::string>{"$Only_one_cost_rate_is_allowed @ c' == 1 && c' == 2"});
}

TEST_F(LocationEdgeTest, StrictInvariants)
{
    m.location(*p, "S", "x < 5");
    m.check();
    EXPECT_EQ(m.warnings(), std::vector<std::string>{"$Strict_invariant @ x < 5"});
    EXPECT_TRUE(m.doc.hasStrictInvariants);

    // A conjunction typed invariant is taken whole: no strict flag.
    ModelFixture n;
    // A second fixture is needed because the strict flag is already set in m's document and would
    // hide the result for these two locations.
    n.declare("clock x");
    n.declare("clock y");
    template_t& q = n.templ("Q");
    n.location(q, "S", "x < 5 && y <= 3");
    n.location(q, "T", "x <= 5");
    n.check();
    EXPECT_TRUE(n.warnings().empty());
    EXPECT_FALSE(n.doc.hasStrictInvariants);
}

TEST_F(LocationEdgeTest, ClockRatesStayInTheInvariant)
{
    location_t& l = m.location(*p, "R", "x' == 0 && x <= 5");
    m.check();
    EXPECT_TRUE(m.errors().empty());
    EXPECT_TRUE(m.doc.locationRateFlag);
    EXPECT_EQ(l.invariant.str(), "1 && x' == 0 && x <= 5");
    // Operand 0 being a rate invariant shows that the conjunction groups to the left: it is (1 &&
    // x' == 0), and x <= 5 is the right operand of the root.
    EXPECT_EQ(l.invariant[0].getType().getKind(), RATE_INVARIANT);
    EXPECT_TRUE(l.costRate.empty());
}

TEST_F(LocationEdgeTest, QuantifiedInvariantIsConjoinedWhole)
{
    location_t& l = m.location(*p, "F", "forall (k : int[0,2]) x' == k");
    m.check();
    EXPECT_TRUE(m.errors().empty());
    EXPECT_TRUE(m.doc.locationRateFlag);
    // The root joins the starting constant with the quantifier as operand 1. The quantifier is not
    // split, and its rate type carries over to the whole conjunction.
    EXPECT_EQ(l.invariant.getKind(), AND);
    EXPECT_EQ(l.invariant[1].getKind(), FORALL);
    EXPECT_EQ(l.invariant.getType().getKind(), RATE_INVARIANT);
}

TEST_F(LocationEdgeTest, InvalidInvariantsAndRates)
{
    m.location(*p, "D", "d");
    m.location(*p, "E", "(i = 1) > 0");
    // A lower bound on a clock is typed as a guard, so it is refused here although the same text
    // would do on an edge.
    m.location(*p, "G", "x > 2.5");
    m.location(*p, "H", "", "x");
    m.location(*p, "J", "", "2");
    m.location(*p, "K", "", "1.5");
    location_t& ratio = m.location(*p, "M");
    // The fixture's reader has no operator for a bare ":", so the fraction is built by hand and
    // given a registered position.
    ratio.exponentialRate = expression_t::createBinary(FRACTION, m.expr("1"), m.expr("3"), m.freshPosition("1 : 3"));
    m.check();
    // One error is expected for each of D, E, G and H, in the order the locations were added. The
    // rates 2, 1.5 and 1 : 3 pass, and only the clock x is refused as a rate.
    EXPECT_EQ(m.errors(), (std::vector<std::string>{"$Expression_of_type (double) $cannot_be_used_as_an_invariant @ d",
                                                    "$Invariant_must_be_side-effect_free @ (i = 1) > 0",
                                                    "$Expression_of_type (guard) $cannot_be_used_as_an_invariant @ x > 2.5",
                                                    "$Number_expected @ x"}));
}

TEST_F(LocationEdgeTest, ResetAnnotationIsDeprecated)
{
    m.location(*p, "__RESET__");
    m.check();
    EXPECT_EQ(m.warnings(), std::vector<std::string>{
                                "Deprecated __RESET__ annotation: use \"{ integers } -> { floats }\" in learning query. @ "
                                "__RESET__"});
    EXPECT_EQ(m.doc.warnings[0].context, "(typechecking)");
}

TEST_F(LocationEdgeTest, StrictLowerBoundGuardsOnControllableEdges)
{
    // The last argument makes the edge uncontrollable, which is why the same strict lower bound
    // leaves the flag unset here.
    m.edge(*p, "A", "B", "x > 3", "", "", false);
    m.check();
    EXPECT_FALSE(m.doc.controllableGuardFlag);
    for (const char* guard : {"x > 3", "3 < x && flag", "flag || (i < 3 && 3 < y)"}) {
        // Each guard gets a fresh document, since a flag set by one guard would make the next
        // check pass on its own. The later guards try the bound written the other way round and
        // nested inside a disjunction.
        ModelFixture n;
        n.declare("clock x");
        n.declare("clock y");
        n.declare("int i");
        n.declare("bool flag");
        template_t& q = n.templ("Q");
        n.location(q, "A");
        n.edge(q, "A", "A", guard, "", "", true);
        n.check();
        EXPECT_TRUE(n.doc.controllableGuardFlag) << guard;
    }
}

TEST_F(LocationEdgeTest, UrgentAndBroadcastSynchronisations)
{
    m.edge(*p, "A", "B", "x > 3", "u?");
    m.edge(*p, "A", "B", "i > 0 && i < 3", "u?");
    m.edge(*p, "A", "B", "x >= 2", "b?");
    m.edge(*p, "A", "B", "x < 2", "ub?");
    m.check();
    EXPECT_TRUE(m.errors().empty());
    // Each urgent edge with a strict clock bound gives two warnings, first at the synchronisation
    // and then at the guard. The integer guard on u? gives none, nor does x >= 2 on b?, which is
    // broadcast but not urgent. ub? counts as urgent as well.
    EXPECT_EQ(m.warnings(), (std::vector<std::string>{"$Clock_guards_are_not_allowed_on_urgent_edges @ u?",
                                                      "$Strict_bounds_on_urgent_edges_may_not_make_sense @ x > 3",
                                                      "$Clock_guards_are_not_allowed_on_urgent_edges @ ub?",
                                                      "$Strict_bounds_on_urgent_edges_may_not_make_sense @ x < 2"}));
    EXPECT_TRUE(m.doc.clockGuardOnUrgentEdge);
    EXPECT_TRUE(m.doc.broadcastGuardFlag);
}

TEST_F(LocationEdgeTest, UnguardedBroadcastInputIntoABranchpoint)
{
    p->addBranchpoint("C", m.freshPosition("C"));
    // The edges vary one thing at a time: no guard, a guard that is plainly true, a target that is
    // an ordinary location, and a sending direction. Two warnings are expected for the four.
    m.edge(*p, "A", "C", "", "b?");
    m.edge(*p, "A", "C", "true", "b?");
    m.edge(*p, "A", "B", "", "b?");
    m.edge(*p, "A", "C", "", "b!");
    m.check();
    EXPECT_EQ(m.warnings(), (std::vector<std::string>{"SMC requires input edges to be deterministic @ b?",
                                                      "SMC requires input edges to be deterministic @ b?"}));
}

TEST_F(LocationEdgeTest, InvalidGuardsSynchronisationsUpdatesAndProbabilities)
{
    m.edge(*p, "A", "B", "d");
    m.edge(*p, "A", "B", "i++ > 0");
    m.edge(*p, "A", "B", "", "i!");
    m.edge(*p, "A", "B", "", "cs[i++]!");
    m.edge(*p, "A", "B", "", "", "i");
    // The comma is read as an operator, so both assignments form one update expression, and it has
    // an effect.
    m.edge(*p, "A", "B", "", "", "x = 0, i = i + 1");
    edge_t& weights = m.edge(*p, "A", "B");
    // The fixture's edge() takes no probability, so it is set on the returned edge before the
    // check runs.
    weights.prob = m.expr("flag", p->frame);
    edge_t& effect = m.edge(*p, "A", "B");
    effect.prob = m.expr("i++", p->frame);
    // An integer, a double and a clock are all accepted as probabilities, so these edges add
    // nothing to the expected errors.
    for (const char* fine : {"2", "1.5", "x"})
        m.edge(*p, "A", "B").prob = m.expr(fine, p->frame);
    m.check();
    EXPECT_EQ(m.errors(), (std::vector<std::string>{
                              "$Expression_of_type (double) $cannot_be_used_as_a_guard @ d",
                              "$Guard_must_be_side-effect_free @ i++ > 0",
                              "$Channel_expected @ i",
                              "$Synchronisation_must_be_side-effect_free @ cs[i++]!",
                              "$Expression_of_type (bool) $cannot_be_used_as_a_probability @ flag",
                              "$Probability_must_be_side-effect_free @ i++",
                          }));
    EXPECT_EQ(m.warnings(), std::vector<std::string>{"$Expression_does_not_have_any_effect @ i"});
}

TEST_F(LocationEdgeTest, EdgeWithoutClausesIsClean)
{
    edge_t& bare = m.edge(*p, "A", "B");
    bare.prob = expression_t::createConstant(1);
    edge_t& empty = m.edge(*p, "B", "A");
    // edge() fills a missing update with the constant 1, so the empty expression has to be
    // assigned by hand to cover an edge with no update at all.
    empty.assign = expression_t{};
    m.check();
    EXPECT_TRUE(m.errors().empty());
    EXPECT_TRUE(m.warnings().empty());
}

TEST_F(LocationEdgeTest, SelectTypesAreChecked)
{
    edge_t& e = m.edge(*p, "A", "B");
    e.select = m.parameters("int[0,3] k, urgent int z");
    m.check();
    // The reported range runs from the prefix to the end of the base type and leaves out the name
    // z.
    EXPECT_EQ(m.errors(), std::vector<std::string>{"$Prefix_urgent_only_allowed_for_locations_and_channels @ urgent int"});
}

TEST_F(LocationEdgeTest, MixingCspAndInputOutputSynchronisations)
{
    m.edge(*p, "A", "B", "", "ch!");
    m.edge(*p, "A", "B", "", "ch?");
    m.edge(*p, "A", "B", "flag", "ch");
    m.edge(*p, "B", "A", "", "ch?");
    m.edge(*p, "B", "A", "", "ch");
    m.check();
    // The first two edges agree on directed synchronisation. The undirected ch on the third edge
    // brings in the other style, and from then on each edge is reported, even ch?, which passed on
    // the second edge.
    EXPECT_EQ(m.errors(), (std::vector<std::string>{"$CSP_and_IO_synchronisations_cannot_be_mixed @ ch",
                                                    "$CSP_and_IO_synchronisations_cannot_be_mixed @ ch?",
                                                    "$CSP_and_IO_synchronisations_cannot_be_mixed @ ch"}));
}

TEST_F(LocationEdgeTest, RefinementWarningsOnlyWhenAsked)
{
    m.edge(*p, "A", "B", "", "ch!", "", true);
    m.edge(*p, "A", "B", "", "ch?", "", false);
    m.edge(*p, "A", "B", "", "ch!", "", false);
    m.check();
    EXPECT_TRUE(m.warnings().empty());

    // The fixture's own checker is made without this second argument, so a separate one walks the
    // same document again. The uncontrollable output on the third edge matches the refinement rule
    // and is not reported.
    TypeChecker refining{m.doc, true};
    m.doc.accept(refining);
    EXPECT_EQ(m.warnings(), (std::vector<std::string>{"$Outputs_should_be_uncontrollable_for_refinement_checking @ ch!",
                                                      "$Inputs_should_be_controllable_for_refinement_checking @ ch?"}));
}

}  // namespace
}  // namespace checking_test
