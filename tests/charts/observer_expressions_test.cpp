// The translator's expression makers: guards and updates with assignments and
// equalities, negated chart conditions, parameter substitution and the
// matching of channels against the chart's messages.

#include "row_name.h"
#include "translator_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using charts_test::automaton;
using charts_test::Composition;
using charts_test::nta;

// P's parameter k and the global k share a name on purpose, and Q = P(2 * N) makes the parameter
// 6. The chart uses ch[1] and d but not e, which gives the channel tests a negative case.
const std::string kModel = nta(
    "const int N = 3;\nint a, b, c, n, v;\nbool f;\nchan d, e;\nchan ch[3];\nint k;",
    automaton("P", "const int k", {"A"}, {}) + automaton("S", "", {"A"}, {}) +
        charts_test::chart("C", {"S", "Q"}, {"S->Q:ch[1]", "Q->S:d"}),
    "Q = P(2 * N);\nsystem S, Q;");

struct Expressions : testing::Test {
    Composition model{kModel};
    charts::Translator& t = model.t();

    // Returns as text, in their stored order, the disjuncts that negateCondition leaves in the
    // translator.
    std::vector<std::string> disjuncts() const
    {
        std::vector<std::string> out;
        for (const auto& e : t.negatedDisjuncts)
            out.push_back(e.str());
        return out;
    }
};

// A chart condition and the separate alternatives that together make up its negation.
struct NegationRow {
    const char* name;
    const char* condition;
    std::vector<std::string> disjuncts;
};
using velmor::test::PrintTo;

// Expressions already derives from testing::Test, so the parameter comes from the interface class
// instead of from TestWithParam, which would bring in a second Test base.
struct Negation : Expressions, testing::WithParamInterface<NegationRow> {};

TEST_P(Negation, DisjunctsOfTheNegatedCondition)
{
    t.negateCondition(model.parse(GetParam().condition), true);
    EXPECT_EQ(disjuncts(), GetParam().disjuncts);
}

// By De Morgan a conjunction splits into one entry for each negated part, while a disjunction
// stays a single entry joining them with &&, however it is nested. So "a < 3 && b == 2" gives two
// entries and "a < 3 || b == 2" gives one. Each comparison turns into its opposite, and a bare
// bool variable yields no entry.
const NegationRow negationRows[] = {
    {"conjunction", "a < 3 && b == 2", {"a >= 3", "b != 2"}},
    {"disjunction", "a < 3 || b == 2", {"a >= 3 && b != 2"}},
    {"disjunction_le_gt", "a <= 3 || b > 5", {"a > 3 && b <= 5"}},
    {"nested_disjunction", "(a < 1 || b < 2) || c < 3", {"a >= 1 && b >= 2 && c >= 3"}},
    {"comparison", "a != 1", {"a == 1"}},
    {"bool_variable", "f", {}},
};
INSTANTIATE_TEST_SUITE_P(Rows, Negation, testing::ValuesIn(negationRows), velmor::test::RowName{});

// A starting expression and the result of adding n == 2 to it as a guard, or n = 2 as an update.
struct AppendRow {
    const char* name;
    const char* start;  // "" for the empty expression
    const char* equality;
    const char* assignment;
};

struct Append : Expressions, testing::WithParamInterface<AppendRow> {};

TEST_P(Append, EqualityAndAssignmentAfterAGuardOrUpdate)
{
    const std::string start = GetParam().start;
    // An empty start is built directly, as there is no text to parse. Both calls below take the
    // same `e`, so the second would show it if the first had changed it.
    const ZOLT::expression_t e = start.empty() ? ZOLT::expression_t{} : model.parse(start);
    EXPECT_EQ(t.appendEquality(e, "n", 2).str(), GetParam().equality);
    EXPECT_EQ(t.appendAssignment(e, "n", 2).str(), GetParam().assignment);
}

// An empty start and the constant 1 add nothing and are dropped in both forms. A constant 0 must
// stay in the guard, since dropping it would turn a false guard into n == 2; as an update it has
// no effect and disappears.
const AppendRow appendRows[] = {
    {"empty", "", "n == 2", "n = 2"},
    {"one", "1", "n == 2", "n = 2"},
    {"zero", "0", "0 && n == 2", "n = 2"},
    {"expression", "v > 1", "v > 1 && n == 2", "v > 1, n = 2"},
};
INSTANTIATE_TEST_SUITE_P(Rows, Append, testing::ValuesIn(appendRows), velmor::test::RowName{});

TEST_F(Expressions, FlagsAndRegisterResets)
{
    // The last argument is the value the flag should have: false gives the negated flag, true the
    // flag itself. With no guard to join, the test stands alone without "&&".
    EXPECT_EQ(t.conjoinFlagTest(model.parse("a > 0"), "f", false).str(), "a > 0 && !f");
    EXPECT_EQ(t.conjoinFlagTest(ZOLT::expression_t{}, "f", true).str(), "f");
    EXPECT_EQ(t.appendFlagAssignment(model.parse("v = 1"), "f", true).str(), "v = 1, f = true");

    // The reset follows the registers' names once they were made unique.
    t.srcName = "a";
    // Any resolvable variables will do here; a and b stand in for names such as src_o and dst_o,
    // which a reset with fixed names would miss.
    t.dstName = "b";
    EXPECT_EQ(t.resetSenderReceiver().str(), "a = 0, b = 0");
}

TEST_F(Expressions, UnresolvedNames)
{
    // The unary plus turns each lambda into a plain function pointer. Without it the four would
    // have four different types and could not share one initializer list.
    for (auto make : {+[](charts::Translator& t) { t.makeAssignment("ghost", 1); },
                      +[](charts::Translator& t) { t.makeEquality("ghost", 1); },
                      +[](charts::Translator& t) { t.makeFlagAssignment("ghost", true); },
                      +[](charts::Translator& t) { t.makeFlagTest("ghost", false); }}) {
        try {
            // The failure recorded after a call that does not throw is non-fatal, so the remaining
            // makers still run.
            make(t);
            ADD_FAILURE() << "no error";
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), "Unresolved symbol");
        }
    }
}

TEST_F(Expressions, ParametersBecomeTheirConstantValues)
{
    ZOLT::symbol_t q;
    ASSERT_TRUE(model.doc.globals.frame.resolve("Q", q));
    // The instance record of Q carries the mapping of k to 2 * N, from which the substitution
    // takes its value.
    const ZOLT::instance_t& instance = *q.getInstanceRecord();

    // The global k has the parameter's name: leaves match by name.
    const ZOLT::expression_t original = model.parse("k + a * k");
    // The constant's value goes in, not its text, so the result reads 6 and not 2 * N. The copy
    // must share no changed node with the original, which the next check confirms; a shared
    // template keeps its expressions that way.
    EXPECT_EQ(t.cloneSubstituted(original, instance).str(), "6 + a * 6");
    EXPECT_EQ(original.str(), "k + a * k");

    // This variant rewrites the expression it is given. Only the leaf k is replaced, and the
    // resulting index is not compared with the three elements of ch.
    ZOLT::expression_t inPlace = model.parse("ch[k]");
    t.substituteParameters(inPlace, instance);
    EXPECT_EQ(inPlace.str(), "ch[6]");
}

TEST_F(Expressions, ChannelsOfTheChartsMessages)
{
    // An element of a channel array matches whatever its index; a plain
    // channel only itself.
    EXPECT_TRUE(t.isChartChannel(model.parse("ch[2]")));
    // The message Q->S:d makes d a chart channel, while e appears in no message.
    EXPECT_TRUE(t.isChartChannel(model.parse("d")));
    EXPECT_FALSE(t.isChartChannel(model.parse("e")));

    using ZOLT::expression_t;
    // One send and one receive, so that the lookups below show the direction being ignored.
    const std::vector<expression_t> syncs = {
        expression_t::createSync(model.parse("e"), ZOLT::Constants::SYNC_SEND),
        expression_t::createSync(model.parse("ch[1]"), ZOLT::Constants::SYNC_RECEIVE)};
    // Here the index does count, unlike in isChartChannel: the text of the whole channel is
    // compared, so ch[1] is found and ch[2] is not.
    EXPECT_TRUE(charts::Translator::containsSameChannel(syncs, "ch[1]"));
    EXPECT_FALSE(charts::Translator::containsSameChannel(syncs, "ch[2]"));
    // The search returns an iterator into the given range; e is the first element, hence begin().
    EXPECT_EQ(charts::Translator::findSameChannel(syncs.begin(), syncs.end(), "e"), syncs.begin());
}

}  // namespace
