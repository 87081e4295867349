/*
 * Checks the calls that build a Document directly, without a parser: templates, instances,
 * processes, variables, functions, priorities, options, positions and errors. Most add calls do
 * two things, keeping a record in a list and putting a symbol in a frame whose data points back to
 * that record. Lookups by name go through the frame and show the newest symbol of a name. Several
 * tests pin down what is left behind when a call throws, because callers that catch the exception
 * go on with that state. Error positions depend on an index that has to be filled first.
 */
#include "model/document/document.h"
#include "model/document/model_errors.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ZOLT;
using namespace ZOLT::Constants;

namespace {

class DocumentConstruction : public ::testing::Test
{
protected:
    Document doc;
    type_t intType = type_t::createPrimitive(INT);

    // Makes a new frame holding one int symbol per name, in the given order. Position matters,
    // since arguments are bound to parameters from the front.
    frame_t params(std::initializer_list<const char*> names)
    {
        frame_t frame = frame_t::createFrame();
        for (const char* name : names)
            frame.addSymbol(name, intType, {});
        return frame;
    }

    static expression_t num(int32_t v) { return expression_t::createConstant(v); }
};

}  // namespace

TEST_F(DocumentConstruction, NewDocumentIsEmptyWithAllMethodsSupported)
{
    EXPECT_TRUE(doc.getSupportedMethods().symbolic);
    EXPECT_TRUE(doc.getSupportedMethods().stochastic);
    EXPECT_TRUE(doc.getSupportedMethods().concrete);
    EXPECT_TRUE(doc.getErrors().empty());
    EXPECT_TRUE(doc.getWarnings().empty());
    EXPECT_TRUE(doc.queriesEmpty());
    EXPECT_FALSE(doc.globals.frame.hasParent());
    EXPECT_EQ(doc.globals.frame.getSize(), 0u);
    EXPECT_TRUE(doc.observerName.empty());
    EXPECT_FALSE(doc.hasPriorities || doc.hasNonBroadcastChannel || doc.translated || doc.clockGuardOnUrgentEdge);
    EXPECT_EQ(doc.syncStyle, ZOLT::sync_style_t::NONE);
    EXPECT_TRUE(doc.getBeforeUpdate().empty());
    // With no position entries there is nothing to find, so the lookup throws instead of returning
    // a default line.
    EXPECT_THROW(doc.findPosition(0), std::logic_error);

    // The three flags are given by position as symbolic, stochastic and concrete, so swapping
    // values here would go unnoticed by the compiler.
    doc.setSupportedMethods({true, false, true});
    EXPECT_FALSE(doc.getSupportedMethods().stochastic);
}

TEST_F(DocumentConstruction, TemplateIsAnInstanceOfItselfWithParametersInItsFrame)
{
    frame_t p = params({"a", "b"});
    template_t& t = doc.addTemplate("P", p, {3, 4}, true, "", "");
    // A template points to itself as its own template, so code that follows templ from an instance
    // works for templates too. All parameters count as unbound and no argument is given yet.
    EXPECT_EQ(t.templ, &t);
    EXPECT_EQ(t.parameters, p);
    EXPECT_EQ(t.unbound, 2u);
    EXPECT_EQ(t.arguments, 0u);
    EXPECT_TRUE(t.isTA);
    EXPECT_FALSE(t.isDynamic || t.instantiated || t.hasPrechart || t.isDefined);
    EXPECT_EQ(t.frame.getParent(), doc.globals.frame);
    // The template's frame holds the same parameter symbols as p, not copies with equal names,
    // which is why the comparison below succeeds.
    ASSERT_EQ(t.frame.getSize(), 2u);
    EXPECT_EQ(t.frame[0], p[0]);

    symbol_t found;
    ASSERT_TRUE(doc.globals.frame.resolve("P", found));
    EXPECT_EQ(found, t.uid);
    EXPECT_EQ(found.getType().getKind(), INSTANCE);
    EXPECT_EQ(found.getType().size(), 2u);
    EXPECT_EQ(found.getPosition(), position_t(3, 4));
    // The record is reachable from the symbol as a template and as an instance.
    EXPECT_EQ(found.getData(), static_cast<void*>(static_cast<instance_t*>(&t)));

    // Passing false for the fourth argument makes a chart, and its symbol then has the kind
    // LSC_INSTANCE instead of INSTANCE. The last two strings are the chart's type and mode.
    template_t& chart = doc.addTemplate("C", frame_t::createFrame(), {}, false, "existential", "invariant");
    EXPECT_EQ(chart.uid.getType().getKind(), LSC_INSTANCE);
    EXPECT_EQ(chart.type, "existential");
    EXPECT_TRUE(chart.isInvariant());
}

// Two conditions must hold together. A has the right mode but is no chart, B is a chart with
// another mode, and C meets both. The type string is empty in all three, so it plays no part.
TEST_F(DocumentConstruction, IsInvariantNeedsAChartInInvariantMode)
{
    EXPECT_FALSE(doc.addTemplate("A", frame_t::createFrame(), {}, true, "", "invariant").isInvariant());
    EXPECT_FALSE(doc.addTemplate("B", frame_t::createFrame(), {}, false, "", "other").isInvariant());
    EXPECT_TRUE(doc.addTemplate("C", frame_t::createFrame(), {}, false, "", "invariant").isInvariant());
}

TEST_F(DocumentConstruction, DuplicateLocationIsAddedThenReported)
{
    template_t& t = doc.addTemplate("P", frame_t::createFrame(), {});
    location_t& first = t.addLocation("L", {}, {}, {});
    try {
        // The second location is stored, numbered 1 and given its invariant before the exception
        // is thrown. A caller that catches it has two locations called L in the template.
        t.addLocation("L", num(1), {}, {});
        // Reached only if nothing was thrown. Without it, a missing exception would let the test
        // carry on quietly.
        FAIL() << "no duplicate reported";
    } catch (const TypeException& e) {
        EXPECT_STREQ(e.what(), "$Duplicate_definition_of L");
    }
    ASSERT_EQ(t.locations.size(), 2u);
    // The reference is still good after the second add, so locations must not move when the list
    // grows.
    EXPECT_EQ(first.nr, 0);
    EXPECT_EQ(t.locations[1].nr, 1);
    EXPECT_FALSE(t.locations[1].invariant.empty());  // set before the duplicate test
    symbol_t found;
    // The name now leads to the second location, since a later symbol hides an earlier one in the
    // same frame.
    ASSERT_TRUE(t.frame.resolve("L", found));
    EXPECT_EQ(found, t.locations[1].uid);
    EXPECT_EQ(found.getData(), &t.locations[1]);
    EXPECT_EQ(found.getType().getKind(), LOCATION);
}

TEST_F(DocumentConstruction, OnlyTheScopesOwnFrameCountsForDuplicates)
{
    // A global of the same name does not clash with the template's location, because the duplicate
    // test looks at the template's own frame and not at its parent.
    doc.addVariable(doc.globals, intType, "L", {}, {});
    template_t& t = doc.addTemplate("P", params({"p"}), {});
    EXPECT_NO_THROW(t.addLocation("L", {}, {}, {}));
    // A parameter is in the template's frame, so a location of that name clashes.
    EXPECT_THROW(t.addLocation("p", {}, {}, {}), TypeException);
    // Branchpoints and locations share one frame, so the location L blocks a branchpoint L. As
    // with locations, the record is kept although the call throws.
    EXPECT_THROW(t.addBranchpoint("L", {}), TypeException);
    EXPECT_EQ(t.branchpoints.size(), 1u);
}

TEST_F(DocumentConstruction, EdgesAreNumberedAndTakeTheirEndsFromSymbols)
{
    template_t& t = doc.addTemplate("P", frame_t::createFrame(), {});
    location_t& a = t.addLocation("A", {}, {}, {});
    // The builder wraps locations in prefixes; the ends are still locations.
    a.uid.setType(a.uid.getType().createPrefix(URGENT));
    location_t& b = t.addLocation("B", {}, {}, {});
    branchpoint_t& bp = t.addBranchpoint("X", {});

    // addEdge sees from each symbol whether the end is a location or a branchpoint. It fills src
    // or srcb for the start and dst or dstb for the end, and leaves the other pointer null.
    edge_t& e0 = t.addEdge(a.uid, b.uid, true, "act");
    edge_t& e1 = t.addEdge(bp.uid, a.uid, false, "");
    edge_t& e2 = t.addEdge(b.uid, bp.uid, false, "");
    // Edges share one counter whatever their ends are, so the three get 0, 1 and 2 in the order of
    // adding.
    EXPECT_EQ(e0.nr, 0);
    EXPECT_EQ(e1.nr, 1);
    EXPECT_EQ(e2.nr, 2);
    EXPECT_TRUE(e0.control);
    EXPECT_EQ(e0.actname, "act");
    EXPECT_EQ(e0.src, &a);
    EXPECT_EQ(e0.dst, &b);
    EXPECT_EQ(e1.srcb, &bp);
    EXPECT_EQ(e1.src, nullptr);
    EXPECT_EQ(e1.dst, &a);
    EXPECT_EQ(e1.dstb, nullptr);
    EXPECT_EQ(e2.dstb, &bp);
    EXPECT_TRUE(e0.guard.empty() && e0.sync.empty() && e0.selectValues.empty());
}

TEST_F(DocumentConstruction, DynamicTemplatesAreCachedAndFoundOnlyAfterOrdinaryOnes)
{
    // A dynamic template is only declared at this point, so isDefined is false. Its index counts
    // dynamic templates alone, starting from 0.
    template_t& d = doc.addDynamicTemplate("D", params({"i"}), {});
    EXPECT_TRUE(d.isDynamic && d.isTA);
    EXPECT_FALSE(d.isDefined);
    EXPECT_EQ(d.dynamicIndex, 0);
    EXPECT_EQ(d.uid.getType().getKind(), INSTANCE);
    template_t& e = doc.addDynamicTemplate("E", frame_t::createFrame(), {});
    EXPECT_EQ(e.dynamicIndex, 1);

    auto& cache = doc.getDynamicTemplates();
    ASSERT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache[0], &d);
    // The copy keeps the contents from the first call. If a second call filled the list again, the
    // addresses would still match but the contents would not.
    auto copy = cache;
    EXPECT_EQ(&doc.getDynamicTemplates(), &cache);
    EXPECT_EQ(doc.getDynamicTemplates(), copy);

    EXPECT_EQ(doc.getDynamicTemplate("E"), &e);
    EXPECT_EQ(doc.getDynamicTemplate("P"), nullptr);
    EXPECT_EQ(doc.findTemplate("D"), &d);
    // An ordinary template may take the name of a dynamic one. From then on findTemplate gives the
    // ordinary one, while getDynamicTemplate still reaches the dynamic one.
    template_t& ordinary = doc.addTemplate("D", frame_t::createFrame(), {});
    EXPECT_EQ(doc.findTemplate("D"), &ordinary);
    EXPECT_EQ(doc.getDynamicTemplate("D"), &d);
    // An unknown name gives a null pointer, not an exception, so callers have to test the result.
    EXPECT_EQ(doc.findTemplate("none"), nullptr);
}

TEST_F(DocumentConstruction, InstantiationBindsLeadingParametersAndSharesTheFreeFrame)
{
    template_t& t = doc.addTemplate("P", params({"a", "b"}), {});
    frame_t free = frame_t::createFrame();
    // The single argument binds the first parameter, a = 7. unbound comes from the free frame as
    // it was passed in, which was empty, so it is 0 although b got no argument.
    instance_t& i = doc.addInstance("Q", t, free, {num(7)}, {5, 6});
    EXPECT_EQ(i.arguments, 1u);
    EXPECT_EQ(i.unbound, 0u);
    EXPECT_EQ(i.templ, &t);
    EXPECT_EQ(i.parameters, free);
    // addInstance appends P's parameters to the frame the caller passed in. A frame handed to it
    // should therefore not be reused for another instance in the belief that it is unchanged.
    ASSERT_EQ(free.getSize(), 2u);  // the caller's frame now lists P's parameters
    EXPECT_EQ(free[0], t.parameters[0]);
    ASSERT_EQ(i.mapping.size(), 1u);
    EXPECT_EQ(i.mapping.at(t.parameters[0]).getValue(), 7);
    EXPECT_EQ(i.uid.getType().getKind(), INSTANCE);
    EXPECT_EQ(i.uid.getType().size(), 0u);  // made over the free frame before binding
    EXPECT_EQ(i.uid.getData(), &i);

    // Q2(int c) = P(c, 7), then R = Q2(8): R binds c and keeps Q2's bindings.
    frame_t freeC = params({"c"});
    // c is fetched now because the expression below needs the symbol. Its place at index 0 holds
    // later too, since a and b are appended behind it.
    const symbol_t c = freeC[0];
    instance_t& q2 = doc.addInstance("Q2", t, freeC, {expression_t::createIdentifier(c), num(7)}, {});
    EXPECT_EQ(q2.unbound, 1u);
    EXPECT_EQ(q2.uid.getType().size(), 1u);
    ASSERT_EQ(freeC.getSize(), 3u);  // c, a, b
    // R starts from Q2's mapping and adds its own. The result is c = 8, a = c and b = 7: a still
    // refers to the symbol c and is not replaced by 8, so finding its value takes a second lookup.
    instance_t& r = doc.addInstance("R", q2, frame_t::createFrame(), {num(8)}, {});
    // The template is P and not Q2, so an instance of an instance leads straight to the original
    // template.
    EXPECT_EQ(r.templ, &t);
    EXPECT_EQ(r.unbound, 0u);
    ASSERT_EQ(r.mapping.size(), 3u);
    EXPECT_EQ(r.mapping.at(c).getValue(), 8);
    EXPECT_EQ(r.mapping.at(t.parameters[0]).getSymbol(), c);
    EXPECT_EQ(r.mapping.at(t.parameters[1]).getValue(), 7);

    // Chart instances go into their own list, which leaves Q, Q2 and R as the three ordinary ones.
    instance_t& chart = doc.addLscInstance("S", t, frame_t::createFrame(), {}, {});
    EXPECT_EQ(chart.uid.getType().getKind(), LSC_INSTANCE);
    EXPECT_EQ(doc.lscInstances.size(), 1u);
    EXPECT_EQ(doc.instances.size(), 3u);
}

TEST_F(DocumentConstruction, TooManyArgumentsAreRefusedWithoutATrace)
{
    template_t& t = doc.addTemplate("P", params({"a"}), {});
    const uint32_t before = doc.globals.frame.getSize();
    // Two arguments for one parameter are refused before anything is stored: neither the instance
    // list nor the global frame changes. This differs from duplicate names, where the record
    // stays.
    EXPECT_THROW(doc.addInstance("Q", t, frame_t::createFrame(), {num(1), num(2)}, {}), std::logic_error);
    EXPECT_TRUE(doc.instances.empty());
    EXPECT_EQ(doc.globals.frame.getSize(), before);
}

TEST_F(DocumentConstruction, ProcessTypesDependOnFreeParameters)
{
    template_t& t = doc.addTemplate("P", params({"a"}), {});
    doc.addVariable(t, intType, "x", {}, {});
    instance_t& full = doc.addInstance("Q", t, frame_t::createFrame(), {num(1)}, {});
    // R leaves its parameter f free, which later makes it a process set instead of a single
    // process.
    instance_t& partial = doc.addInstance("R", t, params({"f"}), {}, {});

    doc.addProcess(full, {1, 2});
    doc.addProcess(partial, {3, 4});
    ASSERT_EQ(doc.processes.size(), 2u);
    instance_t& q = doc.processes.front();
    // The process is a copy of the instance with a symbol of its own. The name and the mapping are
    // the same, but its data points to the copy.
    EXPECT_NE(q.uid, full.uid);
    EXPECT_EQ(q.uid.getName(), "Q");
    EXPECT_EQ(q.uid.getData(), &q);
    EXPECT_EQ(q.uid.getType().getKind(), PROCESS);
    // The process type has one field for each symbol in the template's frame, here a and x.
    EXPECT_EQ(q.uid.getType().size(), t.frame.getSize());  // parameter a and variable x
    EXPECT_EQ(q.mapping, full.mapping);
    EXPECT_EQ(doc.processes.back().uid.getType().getKind(), PROCESS_SET);

    symbol_t found;
    ASSERT_TRUE(doc.globals.frame.resolve("Q", found));
    EXPECT_EQ(found, q.uid);  // the process hides the instance

    // Removing the process also takes its symbol out of the global frame, so Q leads to the
    // instance again.
    doc.removeProcess(q.uid);
    ASSERT_EQ(doc.processes.size(), 1u);
    EXPECT_EQ(doc.processes.front().uid.getName(), "R");
    ASSERT_TRUE(doc.globals.frame.resolve("Q", found));
    EXPECT_EQ(found, full.uid);
    // The instance's symbol has the same name as the removed process but belongs to no process.
    // The call changes nothing, so matching goes by symbol and not by name.
    doc.removeProcess(full.uid);  // a symbol of no process
    EXPECT_EQ(doc.processes.size(), 1u);
}

TEST_F(DocumentConstruction, DuplicateVariableKeepsAnEmptyInitialiser)
{
    variable_t& first = doc.addVariable(doc.globals, intType, "x", num(1), {});
    EXPECT_EQ(first.init.getValue(), 1);
    EXPECT_EQ(first.uid.getData(), &first);
    // The duplicate's record is added before the exception, and its initialiser is set only after
    // the check. That leaves two variables, the second with an empty init.
    EXPECT_THROW(doc.addVariable(doc.globals, intType, "x", num(2), {}), TypeException);
    ASSERT_EQ(doc.globals.variables.size(), 2u);
    EXPECT_TRUE(doc.globals.variables.back().init.empty());

    function_t* current = nullptr;
    type_t fType = type_t::createFunction(intType, {}, {});
    EXPECT_TRUE(doc.addFunction(doc.globals, fType, "f", {}, current));
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->uid.getData(), current);
    // A duplicate function is reported by returning false, not by throwing. The record is still
    // added and current points to it, so a body can be attached even then.
    EXPECT_FALSE(doc.addFunction(doc.globals, fType, "f", {}, current));
    EXPECT_EQ(&doc.globals.functions.back(), current);
    // Variables and functions share the frame, so a function named x clashes with the variable x.
    EXPECT_FALSE(doc.addFunction(doc.globals, fType, "x", {}, current));

    // The body has a frame of its own below the global one. A local x may therefore hide the
    // global x, but a second local x in the same body throws.
    frame_t body = frame_t::createFrame(doc.globals.frame);
    variable_t& local = doc.addVariableTo(*current, body, intType, "x", num(3), {});
    EXPECT_EQ(local.init.getValue(), 3);  // the global x is in another frame
    EXPECT_EQ(current->variables.size(), 1u);
    EXPECT_THROW(doc.addVariableTo(*current, body, intType, "x", num(3), {}), TypeException);
    EXPECT_EQ(current->variables.size(), 2u);
}

TEST_F(DocumentConstruction, CopiedVariablesShareSymbolsAndKeepTheirFrame)
{
    template_t& from = doc.addTemplate("A", frame_t::createFrame(), {});
    template_t& to = doc.addTemplate("B", frame_t::createFrame(), {});
    variable_t& v = doc.addVariable(from, intType, "v", num(4), {});
    // Copies the variable records and puts the same symbols into the target frame. No new symbol
    // is made, so both templates refer to one v.
    doc.copyVariablesTo(from, to);
    ASSERT_EQ(to.variables.size(), 1u);
    EXPECT_EQ(to.variables.front().uid, v.uid);
    EXPECT_EQ(to.variables.front().init, v.init);
    symbol_t found;
    ASSERT_TRUE(to.frame.resolve("v", found));
    EXPECT_EQ(found, v.uid);
    // The symbol still names A's frame as its home, so getFrame cannot be used to tell that v is
    // also in B.
    EXPECT_EQ(v.uid.getFrame(), from.frame);
}

TEST_F(DocumentConstruction, PrioritiesAndFlags)
{
    // Priority 0 is stored, but it is also the default for unnamed processes, so the document does
    // not count as having priorities until another value is set.
    doc.setProcPriority("P", 0);
    EXPECT_FALSE(doc.hasPriorities);
    EXPECT_EQ(doc.procPriority.count("P"), 1u);
    EXPECT_EQ(doc.getProcPriority("P"), 0);
    EXPECT_EQ(doc.getProcPriority("unnamed"), 0);
    // Asking for an unknown name must not create an entry, as the index operator of a map would
    // do.
    EXPECT_EQ(doc.procPriority.count("unnamed"), 0u);
    doc.setProcPriority("P", 2);
    EXPECT_TRUE(doc.hasPriorities);
    EXPECT_EQ(doc.getProcPriority("P"), 2);

    // A new document is needed because doc already has its priority flag set, and the point here
    // is that opening a channel priority list is enough to set it.
    Document other;
    other.beginChanPriority({});
    EXPECT_TRUE(other.hasPriorities);
    other.addChanPriority('<', num(1));
    ASSERT_EQ(other.chanPriorities.size(), 1u);
    EXPECT_TRUE(other.chanPriorities.front().head.empty());
    EXPECT_EQ(other.chanPriorities.front().tail.front().first, '<');

    doc.recordChannelKind(true);
    EXPECT_FALSE(doc.hasNonBroadcastChannel);
    // One channel that is not broadcast sets the flag for good. The broadcast channel recorded
    // after it does not clear it.
    doc.recordChannelKind(false);
    doc.recordChannelKind(true);
    EXPECT_TRUE(doc.hasNonBroadcastChannel);
}

TEST_F(DocumentConstruction, SmallAddersAppend)
{
    doc.addProgressMeasure(doc.globals, {}, num(1));
    EXPECT_EQ(doc.globals.progress.size(), 1u);
    gantt_t gantt;
    gantt.name = "g";
    doc.addGantt(doc.globals, std::move(gantt));
    EXPECT_EQ(doc.globals.ganttChart.front().name, "g");
    iodecl_t& io = doc.addIODecl();
    EXPECT_EQ(&doc.globals.iodecl.back(), &io);

    query_t q;
    q.formula = "A[] true";
    doc.addQuery(std::move(q));
    EXPECT_FALSE(doc.queriesEmpty());
    EXPECT_EQ(doc.getQueries()[0].formula, "A[] true");
    // A query whose expectation was never filled in has the status NO_STATUS.
    EXPECT_EQ(doc.getQueries()[0].expectation.status, expectation_t::NO_STATUS);

    doc.setOptions({{"a", "1"}});
    // getOptions gives access to the stored list itself, so an option pushed here is still there
    // at the next call.
    doc.getOptions().push_back({"b", ""});
    EXPECT_EQ(doc.getOptions().size(), 2u);

    doc.setAfterUpdate(num(5));
    EXPECT_EQ(doc.getAfterUpdate().getValue(), 5);
}

TEST_F(DocumentConstruction, ErrorsCarryTheIndexEntriesOfTheirRange)
{
    // An error needs a position entry to turn its range into lines. With an empty index the call
    // throws and records nothing.
    EXPECT_THROW(doc.addError({0, 1}, "$E", ""), std::logic_error);
    EXPECT_TRUE(doc.getErrors().empty());

    auto path = std::make_shared<std::string>("/nta/declaration");
    doc.addPosition(0, 0, 1, path);
    doc.addPosition(10, 10, 2, path);
    // Entries must come in ascending order. Position 5 after 10 is refused, as the lookup relies
    // on that order.
    EXPECT_THROW(doc.addPosition(5, 5, 3, path), std::logic_error);
    EXPECT_EQ(doc.findPosition(12).line, 2);

    doc.addError({3, 12}, "$Bad", "ctx");
    ASSERT_EQ(doc.getErrors().size(), 1u);
    const ZOLT::error_t& e = doc.getErrors()[0];
    EXPECT_EQ(e.start.line, 1);
    EXPECT_EQ(e.end.line, 2);
    EXPECT_EQ(e.position, position_t(3, 12));
    EXPECT_EQ(e.msg, "$Bad");
    EXPECT_EQ(e.context, "ctx");

    doc.addWarning({11, 11}, "$W", "");
    const ZOLT::error_t& w = doc.getWarnings()[0];
    // Start and end both fall under the entry at 10, so the warning carries the same entry twice.
    EXPECT_EQ(w.start.position, w.end.position);
    EXPECT_EQ(w.start.line, w.end.line);
}

TEST_F(DocumentConstruction, LastLibraryNeedsOne)
{
    try {
        // With no library loaded there is no last one to return, so this throws a runtime_error
        // whose text is a message key.
        doc.lastLibrary();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "$No_library_loaded");
    }
    library_t lib;
    // The library is moved in, so the document holds it from here on and the local object should
    // no longer be used.
    doc.addLibrary(std::move(lib));
    EXPECT_NO_THROW(doc.lastLibrary());
}
