// The whole translation on small charts of our own: the observer's cuts and
// its progress, reset, error and listening edges, the split and instrumented
// sending edges, the observer process, and the charts and models refused.

#include "charts/composer.h"
#include "driver/observer_composition.h"
#include "row_name.h"
#include "translator_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using charts_test::automaton;
using charts_test::Composition;
using charts_test::Edge;
using charts_test::nta;

/// A requester A sending `req` to a responder B, which answers on `ack`.
std::string requestResponse(const std::string& chartXml, const std::string& globals = "chan req, ack;\nint x;",
                            const std::string& system = "system A, B;")
{
    // A and B strictly alternate: A waits in W until B, having taken req, answers with ack. The
    // system order gives A the number 1 and B the number 2, which is why the expected guards show
    // req as src == 1 && dst == 2 and ack as src == 2 && dst == 1. A caller that passes its own
    // globals must declare req and ack again; x is needed only by the charts with a condition.
    return nta(globals,
               automaton("A", "", {"I", "W"}, {{"I", "W", "", "req!", ""}, {"W", "I", "", "ack?", ""}}) +
                   automaton("B", "", {"I", "R"}, {{"I", "R", "", "req?", ""}, {"R", "I", "", "ack!", ""}}) +
                   chartXml,
               system);
}

/// A condition element on both lines of a two-line chart at `location`.
std::string condition(int location, const std::string& text, bool hot)
{
    // The text goes into the XML as it is, so callers must escape characters such as the
    // greater-than sign themselves. The location counts the messages from 0: location 1 joins the
    // condition to the second message, ack, whose guard becomes x > 3 && (src == 2 && dst == 1).
    return "<condition><anchor instanceid=\"i0\"/><anchor instanceid=\"i1\"/><lsclocation>" +
           std::to_string(location) + "</lsclocation><temperature>" + (hot ? "hot" : "cold") +
           "</temperature><label kind=\"condition\">" + text + "</label></condition>";
}

/// `xml` with its charts in invariant mode.
std::string invariant(std::string xml)
{
    const std::string from = "<mode>Invariant</mode>";
    // The search resumes where the replacement starts and still ends, because the small i keeps
    // the new text from matching again. XML without that exact mode text comes back unchanged,
    // with no error.
    for (auto at = xml.find(from); at != std::string::npos; at = xml.find(from, at))
        xml.replace(at, from.size(), "<mode>invariant</mode>");
    return xml;
}

/// The observer template as model text.
std::string observer(Composition& model)
{
    // The table calls this after translate(), which builds the observer. Only its template is
    // printed, so changes to the automata or to the system line do not show here.
    std::ostringstream os;
    charts_test::printTemplate(os, *model.t().observerInstance->templ);
    return os.str();
}

// The observer view compares just the observer's template; the model view compares the whole
// document, which also shows the registers, the shadow channels, the split sending edges and the
// extended system line.
enum class View { observer, model };

struct Row {
    const char* name;
    std::string xml;
    std::string expected;
    // Rows that leave this out compare the observer alone; just SplitSendingEdges asks for the
    // whole model.
    View view = View::observer;
};
using velmor::test::PrintTo;

class TranslationTable : public ::testing::TestWithParam<Row>
{};

// Errors collected in the document do not stop the test; each is reported with its text first, so
// that a wrong observer comes with its cause. The comparison is on printed text, so the order of
// locations and edges and the spelling of guards are fixed by the rows too.
TEST_P(TranslationTable, BuildsTheObserverAndRewritesTheSystem)
{
    const Row& row = GetParam();
    Composition model{row.xml};
    // Set-up runs inside translate(), so no prepareChart call comes first. The rewritten model
    // works as a relay: the sender's edge sets src, the receiver's edge sets dst, and the
    // committed location after the send then signals on the channel's _o copy. The observer
    // listens to that copy and so reads both registers after they are filled. mayFire is false
    // between the two halves, which keeps a second instrumented send from starting in the middle.
    model.t().translate();
    for (const auto& error : model.doc.errors)
        ADD_FAILURE() << error.msg;
    // In the model view, o_id0 repeats the invariant x <= 2 of its target J. Without it the first
    // half could be taken when J may not be entered, and the run would be stuck in a committed
    // location. o_id1 leads to I, which has no invariant, and so has none either.
    EXPECT_EQ(row.view == View::model ? model.text() : observer(model), row.expected);
}

// The expected observers list their edges by kind, as far as the chart has them: progress edges,
// path by path from lmax back; the edge leaving lmax; self-loops; resets; and error edges last. A
// cut is one location, so OneMessage has only lmin and lmax besides Err. Progress into lmax sets
// nxtCmt, and the edge out of lmax clears it. A self-loop with a guard takes a signal from another
// pair of processes and sets src and dst to 0, which is no process's number, so nothing stale
// meets the next signal.
INSTANTIATE_TEST_SUITE_P(
    Charts, TranslationTable,
    ::testing::Values(
        // lmin to lmax on the message, its registers checked and reset, and back.
        Row{"OneMessage", requestResponse(charts_test::chart("C", {"A", "B"}, {"A->B:req"})),
            "process obsTATemplate() {\n"
            "  state lmin, lmax, Err;\n"
            "  commit lmax, Err;\n"
            "  init lmin;\n"
            "  lmin -> lmax { guard src == 1 && dst == 2; sync req_o?; assign src = 0, dst = 0, nxtCmt = true; }\n"
            "  lmax -> lmin { assign nxtCmt = false; }\n"
            "  lmin -> lmin { guard !(src == 1 && dst == 2); sync req_o?; assign src = 0, dst = 0; }\n"
            "}\n"},
        // Four cuts; the full one reached along both orders is one location.
        Row{"TwoIndependentMessages",
            nta("chan a, b;",
                automaton("P", "", {"I"}, {{"I", "I", "", "a!", ""}}) +
                    automaton("Q", "", {"I"}, {{"I", "I", "", "a?", ""}}) +
                    automaton("R", "", {"I"}, {{"I", "I", "", "b!", ""}}) +
                    automaton("S", "", {"I"}, {{"I", "I", "", "b?", ""}}) +
                    charts_test::chart("C", {"P", "Q", "R", "S"}, {"P->Q:a", "R->S:b"}),
                "system P, Q, R, S;"),
            "process obsTATemplate() {\n"
            "  state lmin, id1, lmax, id3, Err;\n"
            "  commit lmax, Err;\n"
            "  init lmin;\n"
            "  id1 -> lmax { guard src == 3 && dst == 4; sync b_o?; assign src = 0, dst = 0, nxtCmt = true; }\n"
            "  lmin -> id1 { guard src == 1 && dst == 2; sync a_o?; assign src = 0, dst = 0; }\n"
            "  id3 -> lmax { guard src == 1 && dst == 2; sync a_o?; assign src = 0, dst = 0, nxtCmt = true; }\n"
            "  lmin -> id3 { guard src == 3 && dst == 4; sync b_o?; assign src = 0, dst = 0; }\n"
            "  lmax -> lmin { assign nxtCmt = false; }\n"
            "  lmin -> lmin { guard !(src == 1 && dst == 2); sync a_o?; assign src = 0, dst = 0; }\n"
            "  id1 -> id1 { guard !(src == 1 && dst == 2); sync a_o?; assign src = 0, dst = 0; }\n"
            "  id3 -> id3 { guard !(src == 1 && dst == 2); sync a_o?; assign src = 0, dst = 0; }\n"
            "  lmin -> lmin { guard !(src == 3 && dst == 4); sync b_o?; assign src = 0, dst = 0; }\n"
            "  id1 -> id1 { guard !(src == 3 && dst == 4); sync b_o?; assign src = 0, dst = 0; }\n"
            "  id3 -> id3 { guard !(src == 3 && dst == 4); sync b_o?; assign src = 0, dst = 0; }\n"
            "  id1 -> Err { guard src == 1 && dst == 2; sync a_o?; assign nxtCmt = true; }\n"
            "  id3 -> Err { guard src == 3 && dst == 4; sync b_o?; assign nxtCmt = true; }\n"
            "}\n"},
        // lpmin until the prechart's message, then lmin; no error inside the prechart.
        Row{"PrechartOfOneMessage",
            requestResponse(charts_test::chart("C", {"A", "B"}, {"A->B:req", "B->A:ack"}, "", "", 1)),
            "process obsTATemplate() {\n"
            "  state lpmin, lmin, lmax, Err;\n"
            "  commit lmax, Err;\n"
            "  init lpmin;\n"
            "  lmin -> lmax { guard src == 2 && dst == 1; sync ack_o?; assign src = 0, dst = 0, nxtCmt = true; }\n"
            "  lpmin -> lmin { guard src == 1 && dst == 2; sync req_o?; assign src = 0, dst = 0; }\n"
            "  lmax -> lpmin { assign nxtCmt = false; }\n"
            "  lpmin -> lpmin { guard !(src == 1 && dst == 2); sync req_o?; assign src = 0, dst = 0; }\n"
            "  lmin -> lmin { guard !(src == 1 && dst == 2); sync req_o?; assign src = 0, dst = 0; }\n"
            "  lpmin -> lpmin { guard !(src == 2 && dst == 1); sync ack_o?; assign src = 0, dst = 0; }\n"
            "  lmin -> lmin { guard !(src == 2 && dst == 1); sync ack_o?; assign src = 0, dst = 0; }\n"
            "  lmin -> Err { guard src == 1 && dst == 2; sync req_o?; assign nxtCmt = true; }\n"
            "}\n"},
        // o_id0 and o_id1 with the target's invariant, the flag, src and dst, the shadow sends.
        Row{"SplitSendingEdges",
            nta("chan c, d;",
                automaton("P", "", {"I", "J{x <= 2}"},
                          {{"I", "J", "x > 1", "c!", "x = 0"}, {"J", "I", "", "d!", ""}}, "clock x;") +
                    automaton("Q", "", {"I"}, {{"I", "I", "", "c?", ""}, {"I", "I", "", "d?", ""}}) +
                    charts_test::chart("C", {"P", "Q"}, {"P->Q:c", "P->Q:d"}),
                "system P, Q;"),
            "chan c;\n"
            "chan d;\n"
            "int src;\n"
            "int dst;\n"
            "bool mayFire = true;\n"
            "chan c_o;\n"
            "chan d_o;\n"
            "bool nxtCmt = false;\n"
            "process P() {\n"
            "  clock x;\n"
            "  state I, J {1 && x <= 2}, o_id0 {1 && x <= 2}, o_id1;\n"
            "  commit o_id0, o_id1;\n"
            "  init I;\n"
            "  I -> o_id0 { guard x > 1 && mayFire; sync c!; assign x = 0, mayFire = false, src = 1; }\n"
            "  o_id0 -> J { sync c_o!; assign mayFire = true; }\n"
            "  J -> o_id1 { guard mayFire; sync d!; assign mayFire = false, src = 1; }\n"
            "  o_id1 -> I { sync d_o!; assign mayFire = true; }\n"
            "}\n"
            "process Q() {\n"
            "  state I;\n"
            "  init I;\n"
            "  I -> I { sync c?; assign dst = 2; }\n"
            "  I -> I { sync d?; assign dst = 2; }\n"
            "}\n"
            "process obsTATemplate() {\n"
            "  state lmin, id1, lmax, Err;\n"
            "  commit lmax, Err;\n"
            "  init lmin;\n"
            "  id1 -> lmax { guard src == 1 && dst == 2; sync d_o?; assign src = 0, dst = 0, nxtCmt = true; }\n"
            "  lmin -> id1 { guard src == 1 && dst == 2; sync c_o?; assign src = 0, dst = 0; }\n"
            "  lmax -> lmin { assign nxtCmt = false; }\n"
            "  lmin -> lmin { guard !(src == 1 && dst == 2); sync c_o?; assign src = 0, dst = 0; }\n"
            "  id1 -> id1 { guard !(src == 1 && dst == 2); sync c_o?; assign src = 0, dst = 0; }\n"
            "  lmin -> lmin { guard !(src == 1 && dst == 2); sync d_o?; assign src = 0, dst = 0; }\n"
            "  id1 -> id1 { guard !(src == 1 && dst == 2); sync d_o?; assign src = 0, dst = 0; }\n"
            "  lmin -> Err { guard src == 1 && dst == 2; sync d_o?; assign nxtCmt = true; }\n"
            "  id1 -> Err { guard src == 1 && dst == 2; sync c_o?; assign nxtCmt = true; }\n"
            "}\n"
            "system P, Q, obsTA;\n", View::model},
        // A prechart of two messages: leaving it by another message restarts it.
        Row{"PrechartResets",
            requestResponse(charts_test::chart("C", {"A", "B"}, {"A->B:req", "B->A:ack", "A->B:req"}, "", "", 2)),
            "process obsTATemplate() {\n"
            "  state lpmin, id1, lmin, lmax, Err;\n"
            "  commit lmax, Err;\n"
            "  init lpmin;\n"
            "  lmin -> lmax { guard src == 1 && dst == 2; sync req_o?; assign src = 0, dst = 0, nxtCmt = true; }\n"
            "  id1 -> lmin { guard src == 2 && dst == 1; sync ack_o?; assign src = 0, dst = 0; }\n"
            "  lpmin -> id1 { guard src == 1 && dst == 2; sync req_o?; assign src = 0, dst = 0; }\n"
            "  lmax -> lpmin { assign nxtCmt = false; }\n"
            "  lpmin -> lpmin { guard !(src == 1 && dst == 2); sync req_o?; assign src = 0, dst = 0; }\n"
            "  id1 -> id1 { guard !(src == 1 && dst == 2); sync req_o?; assign src = 0, dst = 0; }\n"
            "  lmin -> lmin { guard !(src == 1 && dst == 2); sync req_o?; assign src = 0, dst = 0; }\n"
            "  lpmin -> lpmin { guard !(src == 2 && dst == 1); sync ack_o?; assign src = 0, dst = 0; }\n"
            "  id1 -> id1 { guard !(src == 2 && dst == 1); sync ack_o?; assign src = 0, dst = 0; }\n"
            "  lmin -> lmin { guard !(src == 2 && dst == 1); sync ack_o?; assign src = 0, dst = 0; }\n"
            "  id1 -> lpmin { guard src == 1 && dst == 2; sync req_o?; assign src = 0, dst = 0; }\n"
            "  id1 -> lpmin { guard src == 1 && dst == 2; sync req_o?; assign src = 0, dst = 0; }\n"
            "  lmin -> Err { guard src == 1 && dst == 2; sync req_o?; assign nxtCmt = true; }\n"
            "  lmin -> Err { guard src == 2 && dst == 1; sync ack_o?; assign nxtCmt = true; }\n"
            "}\n"},
        // An invariant chart may let any prechart message pass in lpmin.
        Row{"InvariantPrechartLoops",
            invariant(requestResponse(charts_test::chart("C", {"A", "B"}, {"A->B:req", "B->A:ack"}, "", "", 1))),
            "process obsTATemplate() {\n"
            "  state lpmin, lmin, lmax, Err;\n"
            "  commit lmax, Err;\n"
            "  init lpmin;\n"
            "  lmin -> lmax { guard src == 2 && dst == 1; sync ack_o?; assign src = 0, dst = 0, nxtCmt = true; }\n"
            "  lpmin -> lmin { guard src == 1 && dst == 2; sync req_o?; assign src = 0, dst = 0; }\n"
            "  lmax -> lpmin { assign nxtCmt = false; }\n"
            "  lpmin -> lpmin { guard !(src == 1 && dst == 2); sync req_o?; assign src = 0, dst = 0; }\n"
            "  lmin -> lmin { guard !(src == 1 && dst == 2); sync req_o?; assign src = 0, dst = 0; }\n"
            "  lpmin -> lpmin { guard !(src == 2 && dst == 1); sync ack_o?; assign src = 0, dst = 0; }\n"
            "  lmin -> lmin { guard !(src == 2 && dst == 1); sync ack_o?; assign src = 0, dst = 0; }\n"
            "  lpmin -> lpmin { sync req_o?; }\n"
            "  lpmin -> lpmin { sync ack_o?; }\n"
            "  lmin -> Err { guard src == 1 && dst == 2; sync req_o?; assign nxtCmt = true; }\n"
            "}\n"},
        // Elements of a channel array, also those a select variable reaches: one
        // loop each; one the chart does not name is heard whoever sends it.
        Row{"ListeningOnArrayElements",
            nta("chan c[2];",
                automaton("P", "", {"I"}, {{"I", "I", "", "c[0]!", ""}, {"I", "I", "", "c[1]!", ""}}) +
                    automaton("Q", "", {"I"}, {{"I", "I", "", "c[i]?", "", "i : int[0,1]"}}) +
                    charts_test::chart("C", {"P", "Q"}, {"P->Q:c[1]"}),
                "system P, Q;"),
            "process obsTATemplate() {\n"
            "  state lmin, lmax, Err;\n"
            "  commit lmax, Err;\n"
            "  init lmin;\n"
            "  lmin -> lmax { guard src == 1 && dst == 2; sync c_o[1]?; assign src = 0, dst = 0, nxtCmt = true; }\n"
            "  lmax -> lmin { assign nxtCmt = false; }\n"
            "  lmin -> lmin { sync c_o[0]?; }\n"
            "  lmin -> lmin { guard !(src == 1 && dst == 2); sync c_o[1]?; assign src = 0, dst = 0; }\n"
            "}\n"},
        // The cold condition x > 3 with the answer: back to lmin when x <= 3.
        Row{"ColdConditionResets",
            requestResponse(charts_test::chart("C", {"A", "B"}, {"A->B:req", "B->A:ack"}, "", "", -1,
                                               condition(1, "x &gt; 3", false))),
            "process obsTATemplate() {\n"
            "  state lmin, id1, lmax, Err;\n"
            "  commit lmax, Err;\n"
            "  init lmin;\n"
            "  id1 -> lmax { guard x > 3 && (src == 2 && dst == 1); sync ack_o?; "
            "assign src = 0, dst = 0, nxtCmt = true; }\n"
            "  lmin -> id1 { guard src == 1 && dst == 2; sync req_o?; assign src = 0, dst = 0; }\n"
            "  lmax -> lmin { assign nxtCmt = false; }\n"
            "  lmin -> lmin { guard !(src == 1 && dst == 2); sync req_o?; assign src = 0, dst = 0; }\n"
            "  id1 -> id1 { guard !(src == 1 && dst == 2); sync req_o?; assign src = 0, dst = 0; }\n"
            "  lmin -> lmin { guard !(src == 2 && dst == 1); sync ack_o?; assign src = 0, dst = 0; }\n"
            "  id1 -> id1 { guard !(src == 2 && dst == 1); sync ack_o?; assign src = 0, dst = 0; }\n"
            "  id1 -> lmin { guard x <= 3 && (src == 2 && dst == 1); sync ack_o?; assign src = 0, dst = 0; }\n"
            "  lmin -> Err { guard src == 2 && dst == 1; sync ack_o?; assign nxtCmt = true; }\n"
            "  id1 -> Err { guard src == 1 && dst == 2; sync req_o?; assign nxtCmt = true; }\n"
            "}\n"},
        // The same condition hot: to Err when x <= 3.
        Row{"HotConditionLeadsToErr",
            requestResponse(charts_test::chart("C", {"A", "B"}, {"A->B:req", "B->A:ack"}, "", "", -1,
                                               condition(1, "x &gt; 3", true))),
            "process obsTATemplate() {\n"
            "  state lmin, id1, lmax, Err;\n"
            "  commit lmax, Err;\n"
            "  init lmin;\n"
            "  id1 -> lmax { guard x > 3 && (src == 2 && dst == 1); sync ack_o?; "
            "assign src = 0, dst = 0, nxtCmt = true; }\n"
            "  lmin -> id1 { guard src == 1 && dst == 2; sync req_o?; assign src = 0, dst = 0; }\n"
            "  lmax -> lmin { assign nxtCmt = false; }\n"
            "  lmin -> lmin { guard !(src == 1 && dst == 2); sync req_o?; assign src = 0, dst = 0; }\n"
            "  id1 -> id1 { guard !(src == 1 && dst == 2); sync req_o?; assign src = 0, dst = 0; }\n"
            "  lmin -> lmin { guard !(src == 2 && dst == 1); sync ack_o?; assign src = 0, dst = 0; }\n"
            "  id1 -> id1 { guard !(src == 2 && dst == 1); sync ack_o?; assign src = 0, dst = 0; }\n"
            "  lmin -> Err { guard src == 2 && dst == 1; sync ack_o?; assign nxtCmt = true; }\n"
            "  id1 -> Err { guard src == 1 && dst == 2; sync req_o?; assign nxtCmt = true; }\n"
            "  id1 -> Err { guard x <= 3 && (src == 2 && dst == 1); sync ack_o?; assign nxtCmt = true; }\n"
            "}\n"}),
    velmor::test::RowName{});

// The suffix is added until the name is free, separately for template and process: with obsTA and
// obsTA_o both taken the process becomes obsTA_o_o, while the taken obsTATemplate needs one step.
// In the first case the template name is free and stays plain.
TEST(Composition, TakenObserverNamesGetASuffix)
{
    struct Case {
        std::string globals, templateName, process;
    };
    for (const Case& c : {Case{"int obsTA;", "obsTATemplate", "obsTA_o"},
                          Case{"int obsTATemplate, obsTA, obsTA_o;", "obsTATemplate_o", "obsTA_o_o"}}) {
        Composition model{
            requestResponse(charts_test::chart("C", {"A", "B"}, {"A->B:req"}), "chan req, ack;\n" + c.globals)};
        model.t().translate();
        EXPECT_EQ(model.t().templateName, c.templateName) << c.globals;
        EXPECT_EQ(model.doc.observerName, c.process) << c.globals;
        // The final name must agree in three places: the document's observerName, the process
        // itself, which is appended last, and the priority lookup, which is made under that name.
        EXPECT_EQ(model.doc.processes.back().uid.getName(), c.process) << c.globals;
        EXPECT_EQ(model.doc.getProcPriority(c.process), 0) << c.globals;
    }
}

// P's edge c! is split at o_id0. The guard i == 1 and the update x = i stay on the first half, so
// the select variable i must stay there too; the second half carries only the shadow send and the
// release of mayFire, and nothing on it reads i.
TEST(Composition, TheFirstHalfOfASplitEdgeKeepsItsSelectVariables)
{
    Composition model{nta("chan c; int x;",
                          automaton("P", "", {"I"}, {{"I", "I", "i == 1", "c!", "x = i", "i : int[0,1]"}}) +
                              automaton("Q", "", {"I"}, {{"I", "I", "", "c?", ""}}) +
                              charts_test::chart("C", {"P", "Q"}, {"P->Q:c"}),
                          "system P, Q;")};
    model.t().translate();
    const ZOLT::template_t& p = *model.doc.processes.front().templ;
    const ZOLT::edge_t& first = p.edges.front();
    // The system line starts with P, so the front process is the sender. If its first edge did not
    // lead to o_id0, it would not be the first half, and the checks below would say nothing about
    // the split.
    ASSERT_EQ(first.dst->uid.getName(), "o_id0");
    // A default frame stands for no select variables, and is ruled out before the size is asked
    // for.
    ASSERT_NE(first.select, ZOLT::frame_t{});
    ASSERT_EQ(first.select.getSize(), 1u);
    // Every i of the guard and the update is the edge's own select variable.
    std::vector<ZOLT::symbol_t> uses;
    // Held in a named std::function because the lambda calls itself for the subexpressions. It
    // gathers symbols and not names: a second i with a symbol of its own would print the same
    // text, so comparing printed models could not tell the two apart.
    std::function<void(const ZOLT::expression_t&)> collect = [&](const ZOLT::expression_t& e) {
        if (e.empty())
            return;
        // A node without a symbol yields the default one, which is excluded before getName is
        // asked.
        if (e.getSymbol() != ZOLT::symbol_t{} && e.getSymbol().getName() == "i")
            uses.push_back(e.getSymbol());
        for (uint32_t k = 0; k < e.getSize(); ++k)
            collect(e[k]);
    };
    collect(first.guard);
    collect(first.assign);
    // One i comes from i == 1 and one from x = i; the parts added by the split, mayFire and src =
    // 1, contain none. The exact count also keeps the loop below from passing on an empty list.
    ASSERT_EQ(uses.size(), 2u);
    for (const ZOLT::symbol_t& use : uses)
        EXPECT_EQ(use, first.select[0]);
    // The rewritten model compiles.
    SystemCompiler compiler{model.doc};
    EXPECT_NO_THROW(compiler.compile(0));
}

// The first run flattens P into P1 and P2 and renames the chart's lines P(1) and P(2) to match.
// The second run starts from that same document, so it must find P1 and P2 as plain processes and
// has no set left to flatten.
TEST(Composition, ASecondCompositionFindsTheSetMembersTheFirstFlattened)
{
    Composition model{nta("chan d;",
                          automaton("P", "const int[1,2] a", {"A"}, {{"A", "A", "", "d!", ""}}) +
                              automaton("S", "", {"A"}, {{"A", "A", "", "d?", ""}}) +
                              charts_test::chart("C", {"P(1)", "P(2)", "S"}, {"P(1)->S:d"}),
                          "system P, S;")};
    composeChart(model.doc, "C", charts::composeObserver);
    ASSERT_NO_THROW(composeChart(model.doc, "C", charts::composeObserver));
    // obsTA is the first run's observer and is still in the document, so the second run takes the
    // next free name.
    EXPECT_EQ(model.doc.observerName, "obsTA_o");
    std::vector<std::string> lines;
    for (const auto& line : model.doc.findTemplate("C")->instanceLines)
        lines.push_back(line.uid.getName());
    EXPECT_EQ(lines, (std::vector<std::string>{"P1", "P2", "S"}));
    // The senders name the members of the templates they run now, the
    // locations both splits added among them.
    for (const char* name : {"P1", "P2"}) {
        ZOLT::symbol_t process;
        ASSERT_TRUE(model.doc.globals.frame.resolve(name, process)) << name;
        // The type of a process lists the locations of the template it runs. o_id0 comes from the
        // first split; that name is taken when the second run splits, so its location is o_o_id0.
        // Finding both shows that the type was renewed and does not still describe the template as
        // it was before a split.
        for (const char* location : {"o_id0", "o_o_id0"})
            EXPECT_TRUE(process.getType().findIndexOf(location).has_value()) << name << "." << location;
    }
}

TEST(Composition, ChartsAndModelsItCannotObserveAreRefused)
{
    struct Case {
        const char* name;
        std::string xml;
        const char* message;
    };
    // In the first case the sender picks the element: c[i]! may be c[0] or c[1], so the edge
    // cannot be tied to the chart's c[1] while the observer is built. A receiver may choose this
    // way, as the row ListeningOnArrayElements has it. In the second case the send ends in a
    // branchpoint; the message also covers sends from one, which neither case exercises.
    const Case cases[] = {
        {"ChannelChosenBySelect",
         nta("chan c[2];",
             automaton("P", "", {"I"}, {{"I", "I", "", "c[i]!", "", "i : int[0,1]"}}) +
                 automaton("Q", "", {"I"}, {{"I", "I", "", "c[1]?", ""}}) +
                 charts_test::chart("C", {"P", "Q"}, {"P->Q:c[1]"}),
             "system P, Q;"),
         "$Chart_channels_cannot_be_chosen_by_select_variables"},
        {"SendIntoABranchpoint",
         nta("chan c;",
             "<template><name>P</name><location id=\"p0\"/><branchpoint id=\"p1\"/><init ref=\"p0\"/>"
             "<transition><source ref=\"p0\"/><target ref=\"p1\"/><label kind=\"synchronisation\">c!</label>"
             "</transition><transition><source ref=\"p1\"/><target ref=\"p0\"/>"
             "<label kind=\"probability\">1</label></transition></template>" +
                 automaton("Q", "", {"I"}, {{"I", "I", "", "c?", ""}}) +
                 charts_test::chart("C", {"P", "Q"}, {"P->Q:c"}),
             "system P, Q;"),
         "$Chart_messages_cannot_be_sent_from_or_to_a_branchpoint"},
    };
    // Each case builds its own document, because translate() rewrites the one it works on.
    for (const Case& c : cases) {
        Composition model{c.xml};
        try {
            model.t().translate();
            ADD_FAILURE() << c.name << ": not refused";
        } catch (const std::logic_error& error) {
            // The case name tells which one failed. An exception that is not a std::logic_error is
            // not caught here and ends the test before the remaining cases run.
            EXPECT_STREQ(error.what(), c.message) << c.name;
        }
    }
}

}  // namespace
