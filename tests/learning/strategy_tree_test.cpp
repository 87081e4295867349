// The strategy document read back: faulty files, the values of every form
// the learned strategies write, and import against a model.

#include "learning/imported_strategy.h"
#include "learning/strategy_document.h"
#include "learning/strategy_tree.h"
#include "learning_fixture.h"
#include "pipeline/pipeline_errors.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

using namespace learning_fixture;
using learning::actionIdentity;
using learning::StrategyTree;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
using velmor::test::PrintTo;

StrategyTree parse(const std::string& text)
{
    std::istringstream in(text);
    return StrategyTree::parse(in);
}

/// A document with two actions ("a", "WAIT") and the given regressor entries.
std::string document(const std::string& regressors, const std::string& pointvars = "")
{
    // Both arguments go in verbatim: the caller joins entries with commas, and pointvars brings
    // its own quotes and line break. The line breaks written here matter, since an error can give
    // the line and column.
    return "{\"version\":1.0,\"type\":\"state->regressor\",\"representation\":\"map\",\"actions\":{"
           "\n\t\t\"0\":\"a\",\n\t\t\"1\":\"WAIT\"\n\t},\"statevars\":[\n\t],\"pointvars\":[" +
           pointvars + "\n\t],\"locationnames\":{\n\t},\"regressors\":{" + regressors + "\n\t}\n}";
}

std::string entry(const std::string& key, const std::string& type, const std::string& body, int minimize = 0)
{
    // The representation is fixed to simpletree even around bodies with split nodes, and the
    // reader takes those as well. minimize is printed as a plain integer so that a row can write
    // an invalid 2.
    return "\n\t\t\"" + key + "\":\n\t\t\t{\"type\":\"" + type +
           "\",\"representation\":\"simpletree\",\"minimize\":" + std::to_string(minimize) +
           ",\"regressor\":\n" + body + "\n\t\t\t}";
}

// ------------------------------------------------------------ faulty files

struct FaultRow {
    const char* name;
    std::string text;
    const char* message;  ///< a part of the error's text
};

class FaultyFiles : public ::testing::TestWithParam<FaultRow> {};

TEST_P(FaultyFiles, AreRefusedWithAPlace)
{
    const FaultRow& row = GetParam();
    // FAIL returns from the test when parse accepts the text. An exception of another type is not
    // caught here and fails the test through googletest, so a faulty file must end in
    // StrategyFileError and nothing else.
    try {
        parse(row.text);
        FAIL() << "accepted";
    } catch (const learning::StrategyFileError& e) {
        EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << e.what();
    }
}

const std::string good = document(entry("(1)", "act->point->val", "\t\t\t\t{\n\t\t\t\t\"0\" : 1.5\n\t\t\t\t}"));

// Cutting three characters removes the last two braces and the line feed between them, so the text
// ends after a complete regressor entry. The rows of deep nesting never close what they open: the
// depth must be refused before the end of the text is noticed. KeyTwice writes (1) and (1.0),
// which are equal as numbers, so keys are compared by value and not by spelling.
INSTANTIATE_TEST_SUITE_P(
    StrategyTree, FaultyFiles,
    ::testing::Values(
        FaultRow{"Empty", "", "is empty"},
        FaultRow{"Blank", " \n\t", "is empty"},
        FaultRow{"TruncatedInAString", good.substr(0, 80), "ends inside a string"},
        FaultRow{"TruncatedAfterAValue", good.substr(0, good.size() - 3), "the file ends"},
        FaultRow{"TruncatedAfterAColon", "{\"actions\":", "ends where a value is expected"},
        FaultRow{"DeeplyNested", std::string(100000, '['), "nesting deeper than 1000"},
        FaultRow{"DeeplyNestedObjects", [] {
                     std::string s;
                     for (int i = 0; i < 2000; ++i) s += "{\"a\":";
                     return s;
                 }(),
                 "nesting deeper than 1000"},
        FaultRow{"UnmatchedClosingBrace", good + "}", "line 15, column 2: text after the document"},
        FaultRow{"UnmatchedBracket", "{\"actions\":{]}", "a member name expected"},
        FaultRow{"MissingComma", "{\"actions\":{} \"regressors\":{}}", "',' expected"},
        FaultRow{"BadEscape", "{\"actions\":{\"0\":\"a\\q\"}}", "unknown escape"},
        FaultRow{"BadNumber", "{\"actions\":{},\"regressors\":{\"(1)\":12abc}}", "'12abc' is no number"},
        FaultRow{"NotAnObject", "[1,2]", "an object expected"},
        FaultRow{"NoActions", "{\"regressors\":{}}", "member \"actions\" missing"},
        FaultRow{"NoRegressors", "{\"actions\":{}}", "member \"regressors\" missing"},
        FaultRow{"ActionNumberOutOfRange", "{\"actions\":{\"5\":\"a\"},\"regressors\":{}}", "no action number"},
        FaultRow{"ActionNamedTwice", "{\"actions\":{\"0\":\"a\",\"0\":\"b\"},\"regressors\":{}}", "named twice"},
        FaultRow{"KeyWithoutParentheses", document(entry("1", "act->point->val", "{}")), "is not (v1,...,vn)"},
        FaultRow{"KeyOfText", document(entry("(x)", "act->point->val", "{}")), "holds no number"},
        FaultRow{"KeyTwice", document(entry("(1)", "act->point->val", "{}") + "," +
                                      entry("(1.0)", "act->point->val", "{}")),
                 "appears twice"},
        FaultRow{"UnknownType", document(entry("(1)", "state->act", "{}")), "unknown regressor type"},
        FaultRow{"MinimizeNotABit", document(entry("(1)", "act->point->val", "{}", 2)), "must be 0 or 1"},
        FaultRow{"ValueOfText", document(entry("(1)", "act->point->val", "{\"0\":\"big\"}")), "a number expected"},
        FaultRow{"ActionOfTheTreeUnknown", document(entry("(1)", "act->point->val", "{\"7\":1}")),
                 "\"7\" is no action number"},
        FaultRow{"SplitWithoutHigh",
                 document(entry("(1)", "act->point->val", "{\"0\":{\"var\":0,\"bound\":1,\"low\":1}}")),
                 "member \"high\" missing"},
        FaultRow{"SplitOnNegativeDimension",
                 document(entry("(1)", "act->point->val", "{\"0\":{\"var\":-1,\"bound\":1,\"low\":1,\"high\":2}}")),
                 "must be a dimension number"}),
    velmor::test::RowName());

// ------------------------------------------------------------ values

struct ValueRow {
    const char* name;
    std::string regressors;
    std::vector<double> key, point;
    uint32_t action;
    double value;  ///< NaN: the tree knows none
};

class TreeValues : public ::testing::TestWithParam<ValueRow> {};

TEST_P(TreeValues, AreThoseWritten)
{
    const ValueRow& row = GetParam();
    const StrategyTree tree = parse(document(row.regressors, "\n\t\t\"y\""));
    const double v = tree.value(row.key.data(), row.key.size(), row.point.data(), row.point.size(), row.action);
    // NaN equals nothing, itself included, so an unknown value needs its own check.
    if (std::isnan(row.value)) EXPECT_TRUE(std::isnan(v)) << v;
    else EXPECT_DOUBLE_EQ(v, row.value);
}

const std::string simple = entry("(1,2)", "act->point->val", "\t\t\t\t{\n\t\t\t\t\"0\" : 2.5,\n\t\t\t\t\"1\" : \"inf\"\n\t\t\t\t}");
// Action 0 has a split node: up to 1.5 in dimension 0 the value is 4, above it there is none.
// Action 1 has no tree at all.
const std::string tree = entry("(3)", "act->point->val",
                               "\t\t\t\t{\n\t\t\t\t\t\"0\":\n\t\t\t\t\t\t{\"var\":0,\"bound\":1.5,\n\t\t\t\t\t\t\t\"low\":\n"
                               "\t\t\t\t\t\t\t\t4\n\t\t\t\t\t\t\t,\"high\":\n\t\t\t\t\t\t\t\t\"inf\"\n\t\t\t\t\t\t}\n\t\t\t\t}");
// The two parts are added: action 1 has 2 at once and 0.5 for the future, so 2.5 is expected.
const std::string model = entry("(4)", "act->point->val",
                                "\t\t\t\t{\"immediate\":\n\t\t\t\t\t{\n\t\t\t\t\t\t\"1\":\n\t\t\t\t\t\t\t2\n\t\t\t\t\t},\n"
                                "\t\t\t\t\t\"future\":{\"1\":0.5}\n\t\t\t\t}");
// Here the order is turned round: the split is outermost and each leaf maps actions to values. The
// high leaf is empty, so no action has a value there.
const std::string counts = "\n\t\t\"(5)\":\n\t\t\t{\"type\":\"point->act->val\",\"representation\":\"simpletree\","
                           "\"minimize\":0,\"regressor\":\n\t\t\t\t{\"var\":0,\"bound\":0,\n\t\t\t\t\t\"low\":\n"
                           "\t\t\t\t\t\t{\n\t\t\t\t\t\t\t\"0\":3\n\t\t\t\t\t\t}\n\t\t\t\t\t,\"high\":\n"
                           "\t\t\t\t\t\t{\n\t\t\t\t\t\t}\n\t\t\t\t}\n\t\t\t}";
// The body holds an error text instead of a regressor. It has to read without failing, so that the
// other keys of the document stay usable, and its own key gives NaN.
const std::string unprintable = "\n\t\t\"(6)\":\n\t\t\t{\"type\":\"point->act->val\",\"representation\":\"logistic\","
                                "\"minimize\":0,\"regressor\":\n\t\t\t\t{\"error\":\"Strategy does not support printing\"}"
                                "\n\t\t\t}";
const std::string all = simple + "," + tree + "," + model + "," + counts + "," + unprintable;

// Tracing key (3): 1.5 <= 1.5 goes low and gives 4, 1.6 goes high to "inf" and gives NaN, and an
// empty point has no dimension 0 and goes high as well.
INSTANTIATE_TEST_SUITE_P(
    StrategyTree, TreeValues,
    ::testing::Values(ValueRow{"SimpleValue", all, {1, 2}, {}, 0, 2.5},
                      ValueRow{"QuotedInfinityIsNoValue", all, {1, 2}, {}, 1, nan},
                      ValueRow{"UnknownKey", all, {2, 1}, {}, 0, nan},
                      ValueRow{"KeyOfAnotherLength", all, {1}, {}, 0, nan},
                      ValueRow{"TreeLowSideIncludesTheBound", all, {3}, {1.5}, 0, 4},
                      ValueRow{"TreeHighSide", all, {3}, {1.6}, 0, nan},
                      ValueRow{"TreeMissingDimensionGoesHigh", all, {3}, {}, 0, nan},
                      ValueRow{"TreeActionWithoutTree", all, {3}, {0}, 1, nan},
                      ValueRow{"ModelLearningAddsTheFuture", all, {4}, {}, 1, 2.5},
                      ValueRow{"CountsLow", all, {5}, {-1}, 0, 3},
                      ValueRow{"CountsEmptyLeaf", all, {5}, {1}, 0, nan},
                      ValueRow{"UnprintableKnowsNothing", all, {6}, {}, 0, nan}),
    velmor::test::RowName());

TEST(StrategyTree, ReadsNamesEscapesAndTheMinimiseFlag)
{
    // The actions are listed with 1 before 0, so the list must be filled by number and not by
    // position in the text. The version, the document's type and the location names are left out,
    // and it still reads.
    const StrategyTree t = parse(
        "{\"actions\":{\"1\":\"WAIT\",\"0\":\"P.A->P.B { x \\\"<\\\" 1, tau, \\\\1\\n }\"},"
        "\"statevars\":[\"P.location\",\"n\"],\"pointvars\":[\"x\"],\"regressors\":{\"(0)\":"
        "{\"type\":\"act->point->val\",\"representation\":\"simpletree\",\"minimize\":1,\"regressor\":{}}}}");
    ASSERT_EQ(t.actions().size(), 2u);
    EXPECT_EQ(t.actions()[0], "P.A->P.B { x \"<\" 1, tau, \\1\n }");
    EXPECT_EQ(t.actions()[1], "WAIT");
    EXPECT_EQ(t.stateVariables(), (std::vector<std::string>{"P.location", "n"}));
    EXPECT_EQ(t.pointVariables(), (std::vector<std::string>{"x"}));
    EXPECT_TRUE(t.minimize());
    EXPECT_EQ(t.size(), 1u);
}

TEST(StrategyTree, NestingUpToTheLimitIsRead)
{
    // A split tree as deep as the bound allows still reads.
    std::string node = "1";
    // Each round puts the tree so far on the low side, so the root ends with bound 399 and the
    // innermost split has bound 0. The point -1 lies below them all and reaches the 1; 1000
    // exceeds 399 and takes the 2 at the root. With the four objects around the tree the text
    // nests 404 deep.
    for (int depth = 0; depth < 400; ++depth)
        node = "{\"var\":0,\"bound\":" + std::to_string(depth) + ",\"low\":" + node + ",\"high\":2}";
    const StrategyTree t = parse(document(entry("(1)", "act->point->val", "{\"0\":" + node + "}")));
    const double low[] = {-1.0}, high[] = {1000.0};
    const double key[] = {1.0};
    EXPECT_EQ(t.value(key, 1, low, 1, 0), 1);
    EXPECT_EQ(t.value(key, 1, high, 1, 0), 2);
}

// ------------------------------------------------------------ import

struct Imported {
    Model m{1};
    Edge* a = nullptr;
    Edge* b = nullptr;

    Imported()
    {
        Process& p = m.process("P", 3);
        a = &controllable(m.edge(p, 0, 1));
        m.edge(p, 1, 0);  // uncontrollable: not an action
        b = &controllable(m.edge(p, 0, 2));
        m.finish();
    }
    std::string actionList(bool withWait = true) const
    {
        std::ostringstream out;
        // b gets number 0 and a number 1, the reverse of the order in which the model creates
        // them, so an import that matched by position would fail the tests.
        out << "{\"actions\":{\"0\":\"";
        learning::writeJsonEscaped(out, b->toString(0));
        out << "\",\"1\":\"";
        learning::writeJsonEscaped(out, a->toString(0));
        out << "\"" << (withWait ? ",\"2\":\"WAIT\"" : "") << "},\"regressors\":{}}";
        return out.str();
    }
    std::shared_ptr<learning::SimpleTreeStrategy> load(const std::string& text)
    {
        std::istringstream in(text);
        return learning::importSimpleTreeStrategy(m.system.get(), in, {}, {}, {}, {});
    }
};

TEST(ImportedStrategy, ActionNamesFindTheirEdgesInAnyOrder)
{
    Imported f;
    auto s = f.load(f.actionList());
    EXPECT_EQ(s->actionNumber(f.b), 0u);
    EXPECT_EQ(s->actionNumber(f.a), 1u);
    EXPECT_EQ(s->actionNumber(nullptr), 2u);
    // Without state variables the key is the constant 1.
    EXPECT_EQ(s->stateVariables.size(), 1u);
    EXPECT_TRUE(s->stateVariableNames.empty());
}

struct MismatchRow {
    const char* name;
    // A function and not a string, because the names in the text come from the fixture's edges,
    // which exist only once the test runs.
    std::string (*text)(const Imported&);
    const char* message;
};

class ImportMismatch : public ::testing::TestWithParam<MismatchRow> {};

TEST_P(ImportMismatch, FailsNamingWhatDiffers)
{
    Imported f;
    const MismatchRow& row = GetParam();
    try {
        f.load(row.text(f));
        FAIL() << "imported";
    } catch (const QueryError& e) {
        EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    ImportedStrategy, ImportMismatch,
    ::testing::Values(
        MismatchRow{"NoWait", [](const Imported& f) { return f.actionList(false); },
                    "The strategy file has no \"WAIT\" action"},
        MismatchRow{"AModelEdgeUnnamed",
                    [](const Imported& f) {
                        // Replaces a's name by a text that starts with the same locations but is
                        // not its printed form. The search relies on the name holding nothing that
                        // escaping changes; otherwise find would give npos and replace would throw
                        // std::out_of_range.
                        std::string t = f.actionList();
                        const std::string text = f.a->toString(0);
                        return t.replace(t.find(text), text.size(), "P.L0->P.L1 { 1, tau, 1 }");
                    },
                    "Could not match \"P.L0->P.L1"},
        MismatchRow{"ANameOfNoEdge",
                    [](const Imported&) {
                        // A second fixture built the same way gives the same names, so its list
                        // fits the model under test.
                        Imported g;
                        std::string t = g.actionList();
                        // The 10 characters are "2":"WAIT". Number 2 becomes a name no edge has
                        // and WAIT moves to 3, so the wait is present and only the extra name
                        // differs.
                        return t.replace(t.find("\"2\":\"WAIT\""), 10, "\"2\":\"Q.A->Q.B\",\"3\":\"WAIT\"");
                    },
                    "names actions the model lacks: \"Q.A->Q.B\""}),
    velmor::test::RowName());

TEST(ImportedStrategy, AMinimisingTreeLetsOnlyItsCheapestMoveGo)
{
    // Tree values are costs when the tree minimises: the smallest is best,
    // in the choice of a move and in the window each transition gets.
    Imported f;
    std::string text = f.actionList();
    // The 15 characters are the empty regressors member. In its place b costs 5, a costs 1 and the
    // wait has no value, under the key (1) that a strategy without state variables looks up.
    text.replace(text.find("\"regressors\":{}"), 15,
                 "\"regressors\":{\"(1)\":{\"type\":\"act->point->val\",\"representation\":\"simpletree\","
                 "\"minimize\":1,\"regressor\":{\"0\" : 5,\"1\" : 1,\"2\" : \"inf\"}}}");
    auto s = f.load(text);
    ASSERT_TRUE(s->minimize);
    const ConcreteState state = start(f.m);
    EXPECT_EQ(s->chooseMove(state, 0).edge, f.a);
    Edge* cheap[2] = {f.a, nullptr};
    Edge* dear[2] = {f.b, nullptr};
    EXPECT_TRUE(s->delayWindow(state, Transition::view(cheap)).ok);
    EXPECT_FALSE(s->delayWindow(state, Transition::view(dear)).ok);
}

TEST(ImportedStrategy, TrainingOperationsRefuse)
{
    Imported f;
    auto s = f.load(f.actionList());
    EXPECT_THROW(s->forget(), Bug);
    EXPECT_THROW(s->copy(), Bug);
    EXPECT_THROW(s->updateDistribution(), Bug);
    // Unlike the calls above, this one does not throw; the request is ignored and greedy stays
    // false.
    s->setGreedy(true);
    EXPECT_FALSE(s->greedy);
}

/// Samples into a strategy of each learner type, so that every form is written.
template <class S>
std::shared_ptr<S> trained(System* system, Edge* a, Edge* b, bool points)
{
    auto s = std::make_shared<S>(system, nullptr, false);
    s->setStateVariables({}, {});
    if (points) s->setPointVariables({makeConstant(0)}, {"p"});
    LearningOptions options;
    // With discount 0 the value of the next state adds nothing to the learned value.
    options.learner.discount = 0;
    // Points and values run through i % 7 = 0 .. 6 while the action alternates, which gives both
    // edges differing samples; adding 1/3 makes values that need many digits to be read back
    // unchanged.
    for (int i = 0; i < 40; ++i) {
        const ValueVector point = points ? key({static_cast<double>(i % 7)}) : ValueVector{};
        s->addSample(key({1.0}), ValueVector{}, point, ValueVector{}, {}, 0, 1.0 / 3 + i % 7, 0.01,
                     actionIdentity(i % 2 == 0 ? a : b), 0, options);
        // The second key has another length and an infinite part, so writing and reading infinity
        // within a key is covered too. It is learned for the wait alone.
        s->addSample(key({2.0, std::numeric_limits<double>::infinity()}), ValueVector{}, point, ValueVector{}, {},
                     0, 7.25, 0.01, actionIdentity(nullptr), 0, options);
    }
    return s;
}

template <class S>
void expectRoundTrip(bool points)
{
    Imported f;
    auto s = trained<S>(f.m.system.get(), f.a, f.b, points);
    std::ostringstream written;
    s->print(written);
    std::istringstream in(written.str());
    // The point variables must be handed over along with their names, which the second print
    // writes again. No state variables are passed, as the trained strategy was given none.
    auto loaded = learning::importSimpleTreeStrategy(f.m.system.get(), in, {}, s->pointVariables, {},
                                                     s->pointVariableNames);
    std::ostringstream again;
    loaded->print(again);
    EXPECT_EQ(again.str(), written.str());
    EXPECT_EQ(loaded->getTree().size(), 2u);
}

TEST(ImportedStrategy, EveryLearnedFormRoundTripsByteForByte)
{
    expectRoundTrip<QSimple>(false);
    expectRoundTrip<QTree>(true);
    expectRoundTrip<MSimple>(false);
    expectRoundTrip<MTree>(true);
}

TEST(ImportedStrategy, NamesWithQuotesAndBackslashesStayReadable)
{
    // Written unescaped, such a name would end the string early.
    Model m(1);
    Process& p = m.process("Q\"\\", 2);
    Edge* a = &controllable(m.edge(p, 0, 1));
    m.finish();
    QSimple s(m.system.get(), nullptr, false);
    // A name without an expression beside it is enough here, since only the written names are
    // checked.
    s.setStateVariables({}, {"v\"1"});
    std::ostringstream written;
    s.print(written);
    std::istringstream in(written.str());
    // No names are passed to the import, so the state variable checked below must come from the
    // file.
    auto loaded = learning::importSimpleTreeStrategy(m.system.get(), in, {}, {}, {}, {});
    EXPECT_EQ(loaded->getTree().stateVariables(), (std::vector<std::string>{"v\"1"}));
    EXPECT_EQ(loaded->actionNumber(a), 0u);
}

}  // namespace
