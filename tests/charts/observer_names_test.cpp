// The observer's location names, committed cut locations and the template
// queries, on an observer template opened by the translator.

#include "translator_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using charts_test::automaton;
using charts_test::Composition;
using charts_test::nta;

// A hot condition on both instance lines at location 1, just below the message at location 0. The
// anchors use the ids i0 and i1 that chart() hands out by position. The text is inserted
// unescaped, so the greater-than sign is already written as an entity.
const std::string kCondition =
    "<condition><anchor instanceid=\"i0\"/><anchor instanceid=\"i1\"/><lsclocation>1</lsclocation>"
    "<temperature>hot</temperature><label kind=\"condition\">v &gt; 0</label></condition>";

// T is instantiated twice, as A and B, and S once, which gives sharesTemplate both answers. The
// chart ends up with two regions, the message and the condition.
const std::string kModel =
    nta("int v; clock x; chan a;",
        automaton("T", "", {"A"}, {}) + automaton("S", "", {"A"}, {}) +
            charts_test::chart("C", {"S", "B"}, {"S->B:a"}, "", "", -1, kCondition),
        "A = T(); B = T();\nsystem A, B, S;");

// `chart` and `t` are references into `model`, which is therefore declared first.
struct Names : testing::Test {
    Composition model{kModel};
    charts::Translator& t = model.t();
    ZOLT::template_t& chart = *t.chartInstance->templ;

    /// Opens the observer template and adds `names` as its locations.
    void openObserver(std::initializer_list<const char*> names)
    {
        // The template is left open so that a test can add edges or ask for names; a test that
        // needs it finished calls proc_end itself.
        t.beginTemplate(chart, "Obs");
        for (const char* name : names)
            t.proc_location(name, false, false);
    }
    /// An edge of the open template with the guard and synchronisation given as text.
    void edge(const char* from, const char* to, const std::string& guard, const std::string& sync)
    {
        // Guard and synchronisation must be parsed between begin and end to land on this edge. An
        // empty text is skipped, leaving the edge's default label.
        t.proc_edge_begin(from, to, false, "");
        if (!guard.empty())
            model.parse(guard, ZOLT::PART_GUARD);
        if (!sync.empty())
            model.parse(sync, ZOLT::PART_SYNC);
        t.proc_edge_end(from, to);
    }
    ZOLT::template_t& observer() { return *model.doc.findTemplate("Obs"); }
};

TEST_F(Names, LocationNamesByIndex)
{
    // The ids are set by hand, since the name depends only on them, the index and whether the
    // chart has a prechart. No template has to be open.
    t.lminId = 2;
    t.lmaxId = 4;
    t.errId = 9;
    EXPECT_EQ(t.locationName(0), "lmin");
    // With a prechart the run starts at lpmin, and lmin becomes a later location, here index 2.
    // Without one, index 0 is lmin itself.
    chart.hasPrechart = true;
    EXPECT_EQ(t.initialLocationName(), "lpmin");
    EXPECT_EQ(t.locationName(0), "lpmin");
    EXPECT_EQ(t.locationName(2), "lmin");
    EXPECT_EQ(t.locationName(4), "lmax");
    EXPECT_EQ(t.locationName(9), "Err");
    EXPECT_EQ(t.locationName(7), "id7");
    EXPECT_EQ(t.locationName(12), "id12");
    // Index 0 is named as the initial location even where lmax sits.
    t.lmaxId = 0;
    EXPECT_EQ(t.locationName(0), "lpmin");
}

// The index is the number of locations already in the open template, so each name has to be added
// with proc_location before the next is requested.
TEST_F(Names, NewCutLocationsAreNamedByTheirIndex)
{
    openObserver({});
    // Starts at -1 so that the expected 0 must have been written by the call.
    int32_t index = -1;
    EXPECT_EQ(t.newCutLocationName(true, false, index), "lmin");
    EXPECT_EQ(index, 0);
    EXPECT_EQ(t.lminId, 0);
    t.proc_location("lmin", false, false);
    EXPECT_EQ(t.newCutLocationName(false, false, index), "id1");
    EXPECT_EQ(index, 1);
    t.proc_location("id1", false, false);
    // The full cut is lmax wherever it falls, even when also initial.
    EXPECT_EQ(t.newCutLocationName(true, true, index), "lmax");
    // The name lmax takes precedence over the initial one, and only lmaxId is set: lminId still
    // holds the 0 from the first call.
    EXPECT_EQ(index, 2);
    EXPECT_EQ(t.lmaxId, 2);
    EXPECT_EQ(t.lminId, 0);
}

TEST_F(Names, OnlyTheFirstEnabledMessageFreeRegionIsCommitted)
{
    openObserver({"lmin", "id1", "id2"});
    const std::vector<ZOLT::simregion_t> regions = chart.getSimregions();
    // Fatal on purpose, because the two references below would otherwise index past the end. They
    // point into `regions`, which must outlive them.
    ASSERT_EQ(regions.size(), 2u);
    const ZOLT::simregion_t& message = regions[0];
    const ZOLT::simregion_t& condition = regions[1];
    ASSERT_NE(message.message, nullptr);
    ASSERT_EQ(condition.message, nullptr);

    // The arguments are the region, the index of the location to commit and the enabled regions in
    // order. Each call names a different location, so the printed commit line tells which call
    // took effect: only the last, on id1.
    t.commitLocation(message, 0, {message, condition});    // carries a message
    t.commitLocation(condition, 2, {message, condition});  // not the first enabled
    t.commitLocation(condition, 1, {condition});
    t.proc_end();
    const std::string text = model.text();
    // No init line is expected, since the test never sets an initial location.
    EXPECT_EQ(text.substr(text.find("process Obs")),
              "process Obs() {\n  state lmin, id1, id2;\n  commit id1;\n}\n"
              "system A, B, S;\n");
}

// Two edges leave lpmin, one with no guard and one with a real guard, both receiving on a. The
// missing guard counts as the constant 1.
TEST_F(Names, EdgesWithTheConstantGuardOne)
{
    openObserver({"lpmin", "id1"});
    edge("lpmin", "lpmin", "", "a?");
    edge("lpmin", "id1", "x > 0", "a?");
    // Two synchronisations on the same channel that differ in direction alone; the self-loop must
    // match the receive and not the send.
    const ZOLT::expression_t receive =
        ZOLT::expression_t::createSync(model.parse("a"), ZOLT::Constants::SYNC_RECEIVE);
    const ZOLT::expression_t send = ZOLT::expression_t::createSync(model.parse("a"), ZOLT::Constants::SYNC_SEND);

    EXPECT_TRUE(t.hasConstantGuardEdge("lpmin", "lpmin", receive));
    EXPECT_FALSE(t.hasConstantGuardEdge("lpmin", "lpmin", send));
    EXPECT_FALSE(t.hasConstantGuardEdge("lpmin", "id1", receive));  // guarded by x > 0
    EXPECT_TRUE(t.hasConstantGuardEdge("lpmin", "id1", {}));         // any edge will do
    // Source and target are not interchangeable: the edge runs from lpmin to id1 and not back.
    EXPECT_FALSE(t.hasConstantGuardEdge("id1", "lpmin", {}));
    // An unknown location is an error, not merely a missing edge.
    EXPECT_THROW(t.hasConstantGuardEdge("lpmin", "nowhere", {}), std::logic_error);
}

TEST_F(Names, TemplatesSharedByProcesses)
{
    EXPECT_TRUE(t.sharesTemplate(*model.doc.findTemplate("T")));
    EXPECT_FALSE(t.sharesTemplate(*model.doc.findTemplate("S")));
}

}  // namespace
