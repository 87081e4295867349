// Which analysis methods a model supports.
#include "model_fixture.h"

#include "model/checking/feature_checker.h"
#include "model/document/template.h"

#include <gtest/gtest.h>

namespace checking_test {
namespace {

using namespace ZOLT;
using namespace ZOLT::Constants;

// Small models are inspected for the three analysis flags symbolic, stochastic and concrete. The
// inspection happens while a FeatureChecker is constructed, so tests build a new one after
// changing a model, reading the flag directly or going through features(). Loop-driven tests use a
// fresh model per case, because one offending construct would hide the effect of the next.
class FeatureCheckerTest : public ::testing::Test
{
protected:
    ModelFixture m;
    // Refers to the template inside the model m; set in SetUp and not owned here.
    template_t* p = nullptr;

    void SetUp() override
    {
        // None of these withdraws a method by itself. The channel has to be broadcast, or
        // stochastic would be lost before a test begins.
        for (const char* declaration : {"clock x", "hybrid clock h", "double d", "int i", "broadcast chan b"})
            m.declare(declaration);
        p = &m.templ("P");
        m.location(*p, "A");
        // Without a process P would not be inspected, and its locations and edges would have no
        // effect on the flags.
        m.process(*p);
    }

    supported_methods_t features()
    {
        // Type checking comes first, so a test can look at m.errors() after calling features().
        m.check();
        return FeatureChecker{m.doc}.getSupportedMethods();
    }
};

TEST_F(FeatureCheckerTest, PlainModelSupportsEverything)
{
    m.location(*p, "B", "x <= 3 && x' == 1");
    m.edge(*p, "A", "B", "x > 1 && i < 3", "b!", "i = i + 1, x = 0");
    const supported_methods_t methods = features();
    EXPECT_TRUE(m.errors().empty());
    EXPECT_TRUE(methods.symbolic);
    EXPECT_TRUE(methods.stochastic);
    EXPECT_TRUE(methods.concrete);
}

TEST_F(FeatureCheckerTest, GlobalChannelWithoutBroadcastWithdrawsStochastic)
{
    m.declare("chan c");
    const supported_methods_t methods = features();
    EXPECT_FALSE(methods.stochastic);
    EXPECT_TRUE(methods.symbolic);
    EXPECT_TRUE(methods.concrete);

    // The channel prefix is found beneath array dimensions: shout[2] is broadcast and keeps
    // stochastic, while hurry[2][3] is not and loses it.
    ModelFixture arrays;
    arrays.declare("broadcast chan shout[2]");
    EXPECT_TRUE(FeatureChecker{arrays.doc}.stochastic);
    arrays.declare("urgent chan hurry[2][3]");
    EXPECT_FALSE(FeatureChecker{arrays.doc}.stochastic);

    ModelFixture local;
    template_t& t = local.templ("T");
    // Only global channels count here; the same plain channel local to a template leaves
    // stochastic in place.
    local.declare("chan c", &t);
    local.process(t);
    EXPECT_TRUE(FeatureChecker{local.doc}.stochastic);
}

// A literal rate other than 0 or 1 withdraws symbolic, whichever side it stands on. Hybrid clocks
// are exempt, the non-literal rate i is let through, and 1.0 counts as 1.
TEST_F(FeatureCheckerTest, ConstantRatesInInvariants)
{
    struct Case
    {
        const char* invariant;
        bool symbolic;
    };
    const Case cases[] = {
        {"x' == 2", false},       {"x <= 5 && 3 == x'", false}, {"x' == 0", true}, {"x' == 1", true},
        {"h' == 2", true},        {"x' == i", true},            {"x' == 2.5", false}, {"x' == 1.0", true},
        {"x <= 4 || x' == 2", true},
    };
    for (const Case& c : cases) {
        ModelFixture n;
        n.declare("clock x");
        n.declare("hybrid clock h");
        n.declare("int i");
        template_t& t = n.templ("T");
        n.location(t, "L", c.invariant);
        n.process(t);
        EXPECT_EQ(FeatureChecker{n.doc}.symbolic, c.symbolic) << c.invariant;
    }
}

// Each case fills either the guard or the update, so the flag can be traced to one expression. An
// assignment to a double is found even inside nested commas, while the hybrid clock h may take
// 1.5.
TEST_F(FeatureCheckerTest, FloatingPointInGuardsAndUpdates)
{
    struct Case
    {
        const char* guard;
        const char* update;
        bool symbolic;
    };
    const Case cases[] = {
        {"d < 1.5", "", false},
        {"d > 1.5", "", true},
        {"d <= 1.5 && i > 0", "", true},
        {"i == 1", "", true},
        {"d == 2.0", "", false},
        {"", "d = 1.5", false},
        {"", "i = 1, (d = d * 2, i = 2)", false},
        {"", "h = 1.5", true},
        {"", "d += 1", true},
        {"", "i = 2", true},
    };
    for (const Case& c : cases) {
        ModelFixture n;
        n.declare("double d");
        n.declare("hybrid clock h");
        n.declare("int i");
        template_t& t = n.templ("T");
        n.location(t, "L");
        n.edge(t, "L", "L", c.guard, "", c.update);
        n.process(t);
        n.check();
        EXPECT_EQ(FeatureChecker{n.doc}.symbolic, c.symbolic) << c.guard << c.update;
    }
}

TEST_F(FeatureCheckerTest, ClockInitialisedWithADouble)
{
    m.declare("clock y = 1.5");
    // The integral initialiser is harmless, as the second model shows by declaring it alone.
    m.declare("clock z = 1");
    EXPECT_FALSE(features().symbolic);
    ModelFixture n;
    n.declare("clock z = 1");
    EXPECT_TRUE(FeatureChecker{n.doc}.symbolic);
}

TEST_F(FeatureCheckerTest, TemplatesWithoutProcessesAreNotInspected)
{
    template_t& unused = m.templ("Unused");
    // In an instantiated template this rate of 2 would withdraw symbolic.
    m.location(unused, "L", "x' == 2");
    EXPECT_TRUE(features().symbolic);
}

TEST_F(FeatureCheckerTest, DynamicTemplatesWithdrawSymbolic)
{
    // Merely adding the template is enough; it is neither defined nor spawned.
    m.doc.addDynamicTemplate("W", frame_t::createFrame(), m.freshPosition("W"));
    const supported_methods_t methods = features();
    EXPECT_FALSE(methods.symbolic);
    EXPECT_TRUE(methods.stochastic);
    EXPECT_TRUE(methods.concrete);
}

}  // namespace
}  // namespace checking_test
