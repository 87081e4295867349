/*
 * Checks which hooks of a DocumentVisitor are called by Document::accept, and in what order. The
 * fixture's constructor fills one document with global declarations, templates, an instance, a
 * process and some trailing records. The recording visitor turns hook calls into lines of text,
 * which the tests compare as a whole sequence or search for single entries. Since one test
 * compares the full log, a declaration added to the fixture that reaches a hook also needs its
 * line in the expected list, at the right place.
 */
#include "model/document/document.h"
#include "model/document/document_visitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace ZOLT;
using namespace ZOLT::Constants;

namespace {

/// Writes one line per visit.
class Recorder : public DocumentVisitor
{
public:
    // Entries stay in call order, so the vector can be compared directly with an expected
    // sequence.
    std::vector<std::string> log;
    std::string skip;  ///< a template whose visit is refused

    void visitDocBefore(Document&) override { log.push_back("doc before"); }
    void visitDocAfter(Document&) override { log.push_back("doc after"); }
    void visitVariable(variable_t& v) override { log.push_back("variable " + v.uid.getName()); }
    bool visitTemplateBefore(template_t& t) override
    {
        // The line is written before the name is compared, so a refused template still shows up in
        // the log.
        log.push_back("template " + t.uid.getName());
        return t.uid.getName() != skip;
    }
    void visitTemplateAfter(template_t& t) override { log.push_back("end " + t.uid.getName()); }
    void visitLocation(location_t& l) override { log.push_back("location " + l.uid.getName()); }
    void visitEdge(edge_t& e) override { log.push_back("edge " + std::to_string(e.nr)); }
    void visitInstance(instance_t& i) override { log.push_back("instance " + i.uid.getName()); }
    // A process arrives as an instance_t too, which is why the distinct prefix is needed to tell
    // both visits of Q apart.
    void visitProcess(instance_t& p) override { log.push_back("process " + p.uid.getName()); }
    void visitFunction(function_t& f) override { log.push_back("function " + f.uid.getName()); }
    void visitTypeDef(symbol_t s) override { log.push_back("typedef " + s.getName()); }
    void visitIODecl(iodecl_t&) override { log.push_back("iodecl"); }
    void visitProgressMeasure(progress_t&) override { log.push_back("progress"); }
    void visitGanttChart(gantt_t& g) override { log.push_back("gantt " + g.name); }
    void visitInstanceLine(instance_line_t& l) override { log.push_back("line " + l.uid.getName()); }
    void visitMessage(message_t& m) override { log.push_back("message " + std::to_string(m.nr)); }
    void visitCondition(condition_t& c) override { log.push_back("condition " + std::to_string(c.nr)); }
    void visitUpdate(update_t& u) override { log.push_back("update " + std::to_string(u.nr)); }
};

class DocumentVisiting : public ::testing::Test
{
protected:
    Document doc;
    type_t intType = type_t::createPrimitive(INT);

    DocumentVisiting()
    {
        // Symbols added straight to this frame get no variable record, unlike those made with
        // addVariable. That is how the type name T and the orphan symbol enter the document.
        frame_t& global = doc.globals.frame;
        doc.addVariable(doc.globals, intType, "x", {}, {});
        type_t size = type_t::createRange(intType, expression_t::createConstant(0), expression_t::createConstant(1));
        doc.addVariable(doc.globals, type_t::createArray(type_t::createPrimitive(CLOCK), size), "c", {}, {});
        global.addSymbol("T", type_t::createTypeDef("T", intType), {});
        // The same record type is used bare for s and under the label R for r; both are expected
        // as variables, not as type definitions.
        type_t record = type_t::createRecord({intType}, {"f"});
        doc.addVariable(doc.globals, record, "s", {}, {});
        doc.addVariable(doc.globals, record.createLabel("R"), "r", {}, {});
        global.addSymbol("orphan", intType, {});  // a variable symbol without record
        function_t* f = nullptr;
        doc.addFunction(doc.globals, type_t::createFunction(intType, {}, {}), "f", {}, f);
        // ext carries the same function pointer as f. The expected log holds a single "function
        // f", so a second visit by way of ext would break it.
        global.addSymbol("ext", type_t::createExternalFunction(intType, {}, {}), {}, f);

        frame_t params = frame_t::createFrame();
        // The parameter p is a symbol without a call to addVariable, and no "variable p" line is
        // expected inside the template.
        params.addSymbol("p", intType, {});
        template_t& P = doc.addTemplate("P", params, {});
        doc.addVariable(P, intType, "y", {}, {});
        P.frame.addSymbol("U", type_t::createTypeDef("U", intType), {});
        location_t& l0 = P.addLocation("L0", {}, {}, {});
        location_t& l1 = P.addLocation("L1", {}, {}, {});
        // The recorder has no hook that names a branchpoint, and the expected log has no line for
        // B between the locations and the edges.
        P.addBranchpoint("B", {});
        P.addEdge(l0.uid, l1.uid, false, "");
        P.addEdge(l1.uid, l0.uid, false, "");

        template_t& S = doc.addTemplate("S", frame_t::createFrame(), {}, false, "", "");
        instance_line_t& line = S.addInstanceLine();
        // The line has to exist first because its address goes into the symbol. The uid must then
        // be set before the message, condition and update below use it.
        line.uid = S.frame.addSymbol("A", type_t::createPrimitive(INSTANCE_LINE), {}, &line);
        S.addMessage(line.uid, line.uid, 0, false);
        S.addCondition({line.uid}, 1, false, false);
        // The arguments 0, 1 and 2 of these three calls are not the logged numbers: message,
        // condition and update are all expected with nr 0.
        S.addUpdate(line.uid, 2, false);

        doc.addDynamicTemplate("D", frame_t::createFrame(), {});
        instance_t& Q = doc.addInstance("Q", P, frame_t::createFrame(), {expression_t::createConstant(1)}, {});
        doc.addProcess(Q, {});

        doc.addProgressMeasure(doc.globals, {}, expression_t::createConstant(1));
        gantt_t gantt;
        gantt.name = "g";
        doc.addGantt(doc.globals, std::move(gantt));
        doc.addIODecl();
    }
};

}  // namespace

// Some positions differ from the order of construction: S gets its condition before its update,
// yet the update is visited first. Templates, the dynamic one included, come back as instances
// ahead of Q.
TEST_F(DocumentVisiting, VisitsInTheFixedOrder)
{
    Recorder recorder;
    doc.accept(recorder);
    const std::vector<std::string> expected{
        "doc before",
        "variable x", "variable c", "typedef T", "variable s", "variable r", "function f",
        "template P", "variable y", "typedef U", "location L0", "location L1", "edge 0", "edge 1", "end P",
        "template S", "line A", "message 0", "update 0", "condition 0", "end S",
        "template D", "end D",
        "instance P", "instance S", "instance D", "instance Q", "process Q",
        "iodecl", "progress", "gantt g",
        "doc after",
    };
    EXPECT_EQ(recorder.log, expected);
}

// Returning false from visitTemplateBefore drops the contents of P and its closing hook, while S,
// the next template, is still visited to its end.
TEST_F(DocumentVisiting, RefusedTemplateIsSkippedButStillAnInstance)
{
    Recorder recorder;
    recorder.skip = "P";
    doc.accept(recorder);
    const auto& log = recorder.log;
    auto has = [&](const std::string& entry) { return std::find(log.begin(), log.end(), entry) != log.end(); };
    EXPECT_TRUE(has("template P"));
    EXPECT_FALSE(has("end P"));
    EXPECT_FALSE(has("location L0"));
    EXPECT_FALSE(has("edge 0"));
    EXPECT_TRUE(has("instance P"));
    EXPECT_TRUE(has("end S"));
}

TEST_F(DocumentVisiting, DefaultVisitorChangesNothing)
{
    // The base class is used directly, so its own hooks must let a full traversal finish.
    DocumentVisitor visitor;
    doc.accept(visitor);
    EXPECT_EQ(doc.processes.size(), 1u);
    EXPECT_TRUE(doc.getErrors().empty());
}
