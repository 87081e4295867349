/*
 * Checks how the elements of a chart are grouped into simregions, and how simregions and cuts are
 * searched, ordered and compared. The add calls turn line symbols into pointers to instance lines
 * and number the elements. getSimregions then joins elements that share a line and a location,
 * starting from messages, then the conditions left over, then the updates left over. The regions
 * point at the chart's own elements, so the document has to outlive them. Cuts work on region
 * numbers, which is why their test builds regions by hand without a document.
 */
#include "model/document/document.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ZOLT;
using namespace ZOLT::Constants;

namespace {

// A chart with instance lines A, B and C whose symbols carry the lines.
class Charts : public ::testing::Test
{
protected:
    Document doc;
    // Members are initialised in the order they are declared: the chart needs doc, and the three
    // lines need the chart. Moving these declarations around would use a member before it exists.
    template_t& chart = doc.addTemplate("S", frame_t::createFrame(), {}, false, "", "");
    symbol_t A = line("A");
    symbol_t B = line("B");
    symbol_t C = line("C");

    // Adds an instance line and a symbol whose data points to it. The add calls reach the line
    // through that pointer, so lines must keep their address when more are added.
    symbol_t line(const char* name)
    {
        instance_line_t& l = chart.addInstanceLine();
        l.uid = chart.frame.addSymbol(name, type_t::createPrimitive(INSTANCE_LINE), {}, &l);
        return l.uid;
    }

    // Lists the region numbers in vector order. Comparing them with 0, 1, 2 shows that regions are
    // numbered in the order they are returned.
    static std::vector<int32_t> numbers(const std::vector<simregion_t>& regions)
    {
        std::vector<int32_t> nrs;
        for (const auto& s : regions)
            nrs.push_back(s.nr);
        return nrs;
    }
};

}  // namespace

TEST_F(Charts, ElementsAreNumberedPerKind)
{
    EXPECT_EQ(chart.instanceLines[2].instance_nr, 2);
    message_t& m0 = chart.addMessage(A, B, 1, true);
    condition_t& c0 = chart.addCondition({A, C}, 2, false, true);
    update_t& u0 = chart.addUpdate(B, 3, false);
    // The second message gets number 1, although a condition and an update were added in between,
    // because each kind has its own counter. m0 is still read afterwards, so adding a message must
    // not move earlier ones.
    message_t& m1 = chart.addMessage(B, A, 4, false);
    EXPECT_EQ(m0.get_nr(), 0);
    EXPECT_EQ(c0.nr, 0);
    EXPECT_EQ(u0.nr, 0);
    EXPECT_EQ(m1.nr, 1);
    EXPECT_EQ(m0.src, &chart.instanceLines[0]);
    EXPECT_EQ(m0.dst, &chart.instanceLines[1]);
    EXPECT_EQ(m0.location, 1);
    EXPECT_TRUE(m0.isInPrechart);
    ASSERT_EQ(c0.anchors.size(), 2u);
    EXPECT_EQ(c0.anchors[1], &chart.instanceLines[2]);
    EXPECT_TRUE(c0.isHot);
    EXPECT_EQ(u0.anchor, &chart.instanceLines[1]);
}

TEST_F(Charts, MessageTakesTheConditionOnTheReceivingLineFirst)
{
    message_t& m = chart.addMessage(A, B, 2, false);
    // This condition is added before the one on B and fits the message just as well by location.
    // If the order of adding decided, it would be taken; the receiver's line B wins instead.
    condition_t& onA = chart.addCondition({A}, 2, false, false);
    condition_t& onB = chart.addCondition({B}, 2, false, false);
    update_t& onSender = chart.addUpdate(A, 2, false);
    update_t& elsewhere = chart.addUpdate(B, 3, false);

    auto regions = chart.getSimregions();
    // Five elements make three regions: the message with onB and onSender, then onA, then the
    // update at location 3.
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_EQ(regions[0].message, &m);
    EXPECT_EQ(regions[0].condition, &onB);
    EXPECT_EQ(regions[0].update, &onSender);  // no update on B at 2, so the sender's
    EXPECT_EQ(regions[1].condition, &onA);
    EXPECT_EQ(regions[1].message, nullptr);
    EXPECT_EQ(regions[2].update, &elsewhere);
    EXPECT_EQ(numbers(regions), (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(Charts, ThreePassesGiveMessagesThenConditionsThenUpdates)
{
    // The elements are added in the reverse of the expected order, update first and message last,
    // so the result can only come from the passes and not from the order of adding.
    update_t& lone = chart.addUpdate(C, 9, false);                 // claimed by nobody
    condition_t& free = chart.addCondition({}, 1, true, false);    // no anchors
    condition_t& withUpdate = chart.addCondition({B, C}, 5, false, false);
    update_t& onC = chart.addUpdate(C, 5, false);
    // The message shares line B with the condition at 5 but sits at location 7, so the two stay in
    // separate regions. Both line and location have to match.
    message_t& m = chart.addMessage(A, B, 7, false);               // at another location

    auto regions = chart.getSimregions();
    ASSERT_EQ(regions.size(), 4u);
    EXPECT_EQ(regions[0].message, &m);
    EXPECT_EQ(regions[0].condition, nullptr);
    EXPECT_EQ(regions[1].condition, &free);
    EXPECT_EQ(regions[1].update, nullptr);
    EXPECT_EQ(regions[2].condition, &withUpdate);
    EXPECT_EQ(regions[2].update, &onC);  // found through the second anchor
    EXPECT_EQ(regions[3].update, &lone);
    EXPECT_EQ(regions[3].message, nullptr);
    EXPECT_EQ(numbers(regions), (std::vector<int32_t>{0, 1, 2, 3}));

    // A region has no location or prechart flag of its own; both come from the element it holds.
    // Here the update at 9 answers, and regions[1] answers from a condition added with the
    // prechart flag set.
    EXPECT_EQ(regions[3].getLoc(), 9);
    EXPECT_FALSE(regions[3].isInPrechart());
    EXPECT_TRUE(regions[1].isInPrechart());
    // With no element to ask, the location is -1 and the region counts as outside the prechart.
    EXPECT_EQ(simregion_t{}.getLoc(), -1);
    EXPECT_FALSE(simregion_t{}.isInPrechart());
}

TEST_F(Charts, LineSimregionsAreFilteredAndSortedByLocation)
{
    chart.addMessage(A, B, 6, false);
    chart.addCondition({C, B}, 2, false, false);
    chart.addUpdate(B, 4, false);
    chart.addUpdate(A, 1, false);
    auto regions = chart.getSimregions();  // message, condition, update(B), update(A)
    ASSERT_EQ(regions.size(), 4u);

    // The line picks its regions out of the full list. The message at 6 comes first in that list
    // but last in the result, which shows the sorting by location.
    auto onB = chart.instanceLines[1].getSimregions(regions);
    std::vector<int32_t> locations;
    for (const auto& s : onB)
        locations.push_back(s.getLoc());
    EXPECT_EQ(locations, (std::vector<int32_t>{2, 4, 6}));
    EXPECT_EQ(chart.instanceLines[2].getSimregions(regions).size(), 1u);  // only the condition
    auto onA = chart.instanceLines[0].getSimregions(regions);
    ASSERT_EQ(onA.size(), 2u);
    EXPECT_EQ(onA[0].getLoc(), 1);
}

TEST_F(Charts, SettersFindElementsByNumber)
{
    chart.addMessage(A, B, 1, false);
    message_t& second = chart.addMessage(B, A, 2, false);
    simregion_t s;
    // The lookup goes by element number, not by location: number 1 is the second message, whose
    // location is 2.
    s.setMessage(chart.messages, 1);
    EXPECT_EQ(s.message, &second);
    s.setMessage(chart.messages, 5);
    EXPECT_EQ(s.message, &second);  // unchanged
    // The chart has no conditions, so the search finds nothing and the pointer stays null.
    s.setCondition(chart.conditions, 0);
    EXPECT_EQ(s.condition, nullptr);
}

TEST(Cuts, CompareAndEditByNumber)
{
    message_t pre, main;
    pre.isInPrechart = true;
    // The region only borrows the message pointer, so the messages have to be declared outside and
    // live as long as the regions.
    auto region = [](int32_t nr, message_t* m) {
        simregion_t s;
        s.nr = nr;
        s.message = m;
        return s;
    };
    // A cut without regions counts as being in the prechart.
    cut_t empty;
    EXPECT_TRUE(empty.inPrechart());

    cut_t a, b;
    a.simregions = {region(1, &pre), region(2, &pre)};
    b.simregions = {region(2, &pre), region(1, &pre)};
    EXPECT_TRUE(a.equals(b));
    EXPECT_TRUE(a.inPrechart());
    // The answer turns on the region passed in: the same number 3 gives true with a prechart
    // message and false with the main one.
    EXPECT_TRUE(a.stillInPrechart(region(3, &pre)));
    EXPECT_FALSE(a.stillInPrechart(region(3, &main)));
    // Membership is decided by number alone. Region 2 is found even though the one asked for has
    // no message.
    EXPECT_TRUE(a.contains(region(2, nullptr)));
    EXPECT_FALSE(a.contains(region(3, nullptr)));

    cut_t c;
    c.simregions = {region(1, &pre), region(3, &pre)};
    EXPECT_FALSE(a.equals(c));
    c.simregions.push_back(region(4, nullptr));  // no element: not in the prechart
    EXPECT_FALSE(c.inPrechart());
    EXPECT_FALSE(a.equals(c));

    // There are now two regions numbered 3, and erase removes both: 1, 3, 4, 3 becomes 1, 4.
    c.simregions.push_back(region(3, &main));
    c.erase(region(3, nullptr));
    ASSERT_EQ(c.simregions.size(), 2u);
    EXPECT_EQ(c.simregions[0].nr, 1);
    EXPECT_EQ(c.simregions[1].nr, 4);


    message_t early, late;
    early.location = 1;
    late.location = 2;
    // The numbers run against the locations on purpose: region 9 at location 1 comes before region
    // 0 at location 2, so the number plays no part.
    EXPECT_TRUE(compare_simregion(region(9, &early), region(0, &late)));
    EXPECT_FALSE(compare_simregion(region(0, &late), region(9, &early)));
    // Equal locations compare as false, as a sort predicate requires.
    EXPECT_FALSE(compare_simregion(region(0, &early), region(1, &early)));
    EXPECT_TRUE(find_simregion_by_nr{4}(region(4, nullptr)));
}
