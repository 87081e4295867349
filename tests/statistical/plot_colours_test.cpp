// The colours of simulation series: hues spread over the series, paler
// shades over the runs.

#include "statistical/plot_colours.h"

#include "row_name.h"

#include <gtest/gtest.h>

namespace {

// One call of seriesColour and its colour as 0xRRGGBB.
struct ColourRow {
    const char* name;
    uint64_t shades, hues, shade, hue;
    uint32_t colour;
};
using velmor::test::PrintTo;

class SeriesColour : public testing::TestWithParam<ColourRow> {};

TEST_P(SeriesColour, IsTheShadeOfItsHue)
{
    const ColourRow& row = GetParam();
    EXPECT_EQ(seriesColour(row.shades, row.hues, row.shade, row.hue), row.colour);
}

// Hues divide the circle evenly: the second of two lies at 360 / 2 = 180, the third of three at 2
// * 120 = 240. Index 3 of two gives 540, which is past the circle and so has no colour of its own.
INSTANTIATE_TEST_SUITE_P(Rows, SeriesColour,
                         testing::Values(ColourRow{"FirstRunOfOneSeriesIsRed", 1, 1, 0, 0, 0xFF0000},
                                         ColourRow{"SecondOfTwoSeriesHasHue180", 1, 2, 0, 1, 0x00FFFF},
                                         ColourRow{"LaterRunIsPaler", 2, 1, 1, 0, 0xFF2D2D},
                                         ColourRow{"ThirdOfThreeSeriesHasHue240", 1, 3, 0, 2, 0x0000FF},
                                         ColourRow{"HuePastTheCircleIsWhite", 1, 2, 0, 3, 0xFFFFFF}),
                         velmor::test::RowName());

// Leading zeros are kept and no prefix is written.
TEST(ColourToHex, SixLowerCaseDigits)
{
    EXPECT_EQ(colourToHex(0x00FF00), "00ff00");
    EXPECT_EQ(colourToHex(0), "000000");
    EXPECT_EQ(colourToHex(0xABCDEF), "abcdef");
}

TEST(HsvToRgb, ValueScalesAndOutOfRangeHueIsGrey)
{
    EXPECT_EQ(hsvToRgb(120, 1, 1), 0x00FF00u);
    // Half of 255 is 127.5, which is cut to 0x7F and not rounded up.
    EXPECT_EQ(hsvToRgb(0, 1, 0.5f), 0x7F0000u);
    EXPECT_EQ(hsvToRgb(400, 1, 1), 0xFFFFFFu);
    EXPECT_EQ(hsvToRgb(-1, 1, 2), 0xFFFFFFu);  // value clamped to 1
}

TEST(NormaliseBrightness, LengthBecomes255AndBlackStays)
{
    // The colour is changed in place. Black has length zero, so there is nothing to scale it by.
    uint32_t c = 0x808080;
    normaliseBrightness(c);
    EXPECT_EQ(c, 0x939393u);  // 255 / sqrt(3) = 147.2
    uint32_t black = 0;
    normaliseBrightness(black);
    EXPECT_EQ(black, 0u);
}

}  // namespace
