// The observer's globals under names free in the model: the message
// registers, the flags, the shadow-channel suffix and the shadow channels;
// and the committed-step flag on the observer's and the system's edges.

#include "row_name.h"
#include "translator_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using charts_test::automaton;
using charts_test::Composition;
using charts_test::nta;

/// A model whose globals start with `declarations` and whose chart sends on d.
std::string modelWith(const std::string& declarations)
{
    // Every model here gets chart C with a single line S and one message from S to itself on d, so
    // "chan d;" has to follow the row's globals. It also makes d the last global of the model's
    // own.
    return nta(declarations + "\nchan d;", automaton("S", "", {"A"}, {}) + charts_test::chart("C", {"S"}, {"S->S:d"}),
               "system S;");
}

/// The globals the translation added: the text after the model's own.
std::string added(const Composition& model, const std::string& before)
{
    // The cut relies on new globals being printed after the existing ones: `before` must be this
    // same prefix taken before the translator declared anything, and what follows its length is
    // the addition. With "int src;\nchan d;\n" before, only "int src_o;\nint dst;\n" is left.
    const std::string text = model.text();
    const std::string globals = text.substr(0, text.find("process "));
    return globals.substr(before.size());
}

// One model whose globals may already use the register names, with the declarations expected in
// answer.
struct NamesRow {
    const char* name;
    const char* globals;
    const char* registers;  // the declarations added for src and dst
};
using velmor::test::PrintTo;

struct RegisterNames : testing::TestWithParam<NamesRow> {};

TEST_P(RegisterNames, AreMadeUniqueAgainstTheModel)
{
    // The prefix has to be taken before the two declare calls, or there would be nothing left to
    // compare.
    Composition model{modelWith(GetParam().globals)};
    const std::string before = model.text().substr(0, model.text().find("process "));
    charts::Translator& t = model.t();
    // The name fields themselves are handed over, and the loop below looks up whatever they then
    // hold. The order of the two calls fixes the order of the expected text, src before dst.
    t.declareRangeVariable(t.srcName);
    t.declareRangeVariable(t.dstName);
    EXPECT_EQ(added(model, before), GetParam().registers);
    // "int" in print: the range is the default one, given explicitly.
    for (const std::string& name : {t.srcName, t.dstName}) {
        // The name must resolve in the global frame, so the register is visible to the system's
        // templates as well as to the observer.
        ZOLT::symbol_t symbol;
        ASSERT_TRUE(model.doc.globals.frame.resolve(name, symbol));
        ASSERT_TRUE(symbol.getType().is(ZOLT::Constants::RANGE));
        const auto [lower, upper] = symbol.getType().getRange();
        EXPECT_EQ(lower.getValue(), -32768);
        EXPECT_EQ(upper.getValue(), 32767);
    }
}

// A taken name gets "_o" appended again and again until it is free: with src and src_o both
// present the result is src_o_o. The two registers are handled separately, so a clash on one
// leaves the other as it is, and a variable of another type, such as "bool dst", clashes too.
const NamesRow namesRows[] = {
    {"free", "", "int src;\nint dst;\n"},
    {"src_taken", "int src;", "int src_o;\nint dst;\n"},
    {"src_and_src_o_taken", "int src; int src_o;", "int src_o_o;\nint dst;\n"},
    {"dst_taken", "bool dst;", "int src;\nint dst_o;\n"},
};
INSTANTIATE_TEST_SUITE_P(Rows, RegisterNames, testing::ValuesIn(namesRows), velmor::test::RowName{});

// One flag name is free and the other is taken by an int, so a single model shows both outcomes
// along with both initial values.
TEST(Flags, AreUniqueBoolsWithTheirInitialValue)
{
    Composition model{modelWith("int mayFire;")};
    const std::string before = model.text().substr(0, model.text().find("process "));
    charts::Translator& t = model.t();
    t.declareFlag(t.nxtCmtName, false);
    t.declareFlag(t.mayFireName, true);
    // The field now holds the name that was really declared; later flag tests and assignments look
    // the flag up by it.
    EXPECT_EQ(t.mayFireName, "mayFire_o");
    EXPECT_EQ(added(model, before), "bool nxtCmt = false;\nbool mayFire_o = true;\n");
}

// Globals holding channels with awkward endings, and the suffix that should be chosen for them.
struct SuffixRow {
    const char* name;
    const char* globals;
    const char* suffix;
};

struct Suffix : testing::TestWithParam<SuffixRow> {};

// A suffix that no channel name ends with cannot turn one channel's name into another's: with
// channels a and a_o, the suffix "_o" would make a's shadow collide with a_o.
TEST_P(Suffix, IsTheFirstThatNoChannelNameEndsWith)
{
    Composition model{modelWith(GetParam().globals)};
    model.t().chooseSuffix();
    EXPECT_EQ(model.t().suffix, GetParam().suffix);
}

// Candidates are tried in the order _o, _o0, _o1. In the third row a_o rules out the first and
// b_o0 the second, which leaves _o1. Urgent channels and arrays count by their bare name, while an
// int ending in _o is ignored. The d that modelWith adds blocks none of them.
const SuffixRow suffixRows[] = {
    {"no_clash", "chan a;", "_o"},
    {"channel_a_o", "chan a_o;", "_o0"},
    {"channels_o_and_o0", "chan a_o; urgent chan b_o0;", "_o1"},
    {"channel_array", "chan c_o[2];", "_o0"},
    {"not_a_channel", "int x_o;", "_o"},
};
INSTANTIATE_TEST_SUITE_P(Rows, Suffix, testing::ValuesIn(suffixRows), velmor::test::RowName{});

/// A system whose process S sends and receives on chart and other channels,
/// from committed and ordinary locations.
const std::string kSystem = nta(
    "int v; urgent chan go[3]; broadcast chan d; chan e;",
    automaton("S", "", {"A", "!K"},
              {{"K", "A", "v > 0", "d!", ""},
               {"K", "A", "", "d!", ""},
               {"K", "A", "", "d?", ""},
               {"A", "K", "", "d!", ""},
               {"K", "A", "", "e!", ""},
               {"K", "A", "", "go[2]!", ""}}) +
        charts_test::chart("C", {"S"}, {"S->S:d", "S->S:go[1]"}),
    "system S;");

// Runs the rewrites on kSystem, whose edges differ from one another in just what the flag guard
// depends on: committed or ordinary source, send or receive, and a channel in the chart or outside
// it. `model` is declared before `t` because the reference is bound through it.
struct Observer : testing::Test {
    Composition model{kSystem};
    charts::Translator& t = model.t();

    /// Builds and instantiates the observer template with the given
    /// locations and edges (guard left 1, update and sync from text).
    void observer(std::initializer_list<const char*> locations, std::initializer_list<charts_test::Edge> edges)
    {
        // The template is built by the calls a parser would make, in that order: locations first,
        // then the initial one, then each edge between its begin and end.
        t.beginTemplate(*t.chartInstance->templ, "Obs");
        for (const char* location : locations) {
            const bool committed = location[0] == '!';
            const char* name = committed ? location + 1 : location;
            t.proc_location(name, false, false);
            if (committed)
                t.proc_location_commit(name);
        }
        // The raw text of the first entry is passed on, so the list must not be empty and its
        // first location must be an unmarked one.
        t.proc_location_init(*locations.begin());
        for (const charts_test::Edge& e : edges) {
            // Labels are parsed while the edge is open, which is how they reach it; the expression
            // that parse returns is not needed. Only the ends, sync and assign of each Edge are
            // read.
            t.proc_edge_begin(e.from.c_str(), e.to.c_str(), false, "");
            if (!e.sync.empty())
                model.parse(e.sync, ZOLT::PART_SYNC);
            if (!e.assign.empty())
                model.parse(e.assign, ZOLT::PART_ASSIGN);
            t.proc_edge_end(e.from.c_str(), e.to.c_str());
        }
        t.proc_end();
        // Chart C has no parameters, hence no arguments and an empty mapping. Both rewrites under
        // test run only after observerInstance is set.
        t.observerInstance = t.instantiate("obs", "Obs", 0, {});
    }
    // Cuts from the observer's header to the system line, so Obs must be the last template
    // printed, and no earlier text may contain "system".
    std::string observerText()
    {
        const std::string text = model.text();
        const auto begin = text.find("process Obs");
        return text.substr(begin, text.find("system") - begin);
    }
};

TEST_F(Observer, SynchronisationsMoveToPlainShadowChannels)
{
    // Channel go is used on two edges, with different indices and directions, yet needs one shadow
    // array; d covers the case of a single channel.
    observer({"l0"}, {{"l0", "l0", "", "go[2]!", ""}, {"l0", "l0", "", "d?", ""}, {"l0", "l0", "", "go[0]?", ""}});
    t.shadowObserverChannels();
    EXPECT_EQ(observerText(),
              "process Obs() {\n  state l0;\n  init l0;\n"
              "  l0 -> l0 { sync go_o[2]!; }\n"
              "  l0 -> l0 { sync d_o?; }\n"
              "  l0 -> l0 { sync go_o[0]?; }\n"
              "}\n");
    // Declared once each, plain, go_o over go's index range.
    const std::string text = model.text();
    // The shadows follow in the order of first use on the edges, go_o before d_o. They drop the
    // urgent and broadcast marks of their originals, and the originals stay declared.
    EXPECT_EQ(text.substr(0, text.find("process ")),
              "int v;\nurgent chan go[3];\nbroadcast chan d;\nchan e;\nchan go_o[3];\nchan d_o;\n");
}

TEST_F(Observer, CommittedStepsAreFlaggedAndGuardSystemSends)
{
    // The path l0, c1, c2, l3 enters, crosses and leaves committed locations, while the direct
    // edge from l0 to l3 touches none.
    observer({"l0", "!c1", "!c2", "l3"}, {{"l0", "c1", "", "", ""},
                                          {"c1", "c2", "", "", "v = 1"},
                                          {"c2", "l3", "", "", ""},
                                          {"l0", "l3", "", "", "v = 2"}});
    // The target of an observer edge decides the flag: true when it is committed, false when the
    // edge leaves a committed location for an ordinary one. An edge between ordinary locations is
    // untouched. An existing update keeps its place in front, as in "v = 1, nxtCmt = true".
    t.markCommittedSteps();
    EXPECT_EQ(observerText(),
              "process Obs() {\n  state l0, c1, c2, l3;\n  commit c1, c2;\n  init l0;\n"
              "  l0 -> c1 { assign nxtCmt = true; }\n"
              "  c1 -> c2 { assign v = 1, nxtCmt = true; }\n"
              "  c2 -> l3 { assign nxtCmt = false; }\n"
              "  l0 -> l3 { assign v = 2; }\n"
              "}\n");
    const std::string text = model.text();
    // Just the sends from committed K on the chart's channels gain "!nxtCmt", so they wait while
    // the observer is in a committed step. The receive on d, the send from ordinary A and the send
    // on e stay as written. The edge on go[2] is guarded although the chart's message is go[1].
    EXPECT_EQ(text.substr(text.find("process S"), text.find("process Obs") - text.find("process S")),
              "process S() {\n  state A, K;\n  commit K;\n  init A;\n"
              "  K -> A { guard v > 0 && !nxtCmt; sync d!; }\n"
              "  K -> A { guard !nxtCmt; sync d!; }\n"
              "  K -> A { sync d?; }\n"
              "  A -> K { sync d!; }\n"
              "  K -> A { sync e!; }\n"
              "  K -> A { guard !nxtCmt; sync go[2]!; }\n"
              "}\n");
    // The flag starts false because the observer starts in l0, which is not committed.
    EXPECT_NE(text.find("bool nxtCmt = false;\n"), std::string::npos);
}

}  // namespace
