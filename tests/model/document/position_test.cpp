/*
 * Checks how a global text position is turned into a line, a column and a path for error messages.
 * position_index_t holds entries in ascending position, and find picks the one that covers a
 * position. An error_t carries the entries found for its start and end plus the raw range, and its
 * text gives each column as position minus entry position. Entries must therefore be added in
 * order before anything is looked up, and a range that starts before its entry has no valid
 * column.
 */
#include "model/document/position.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

using namespace ZOLT;

namespace {

std::shared_ptr<std::string> path(const char* text)
{
    return std::make_shared<std::string>(text);
}

// Three lines of one text starting at position 10 and a second text at 40.
position_index_t twoTexts()
{
    position_index_t index;
    auto a = path("/nta/declaration");
    index.add(10, 0, 1, a);
    index.add(20, 10, 2, a);
    index.add(30, 20, 3, a);
    auto b = path("/nta/template[1]/declaration");
    index.add(40, 0, 1, b);
    return index;
}

}  // namespace

TEST(PositionIndex, FindAnswersTheLastEntryAtOrBelow)
{
    position_index_t index = twoTexts();
    struct Case { uint32_t position; int32_t line; uint32_t entry; };
    for (Case c : {Case{0, 1, 10}, Case{10, 1, 10}, Case{19, 1, 10}, Case{20, 2, 20}, Case{29, 2, 20},
                   Case{35, 3, 30}, Case{40, 1, 40}, Case{0xffffffffu, 1, 40}}) {
        // Position 19 still belongs to the entry at 10, and 20 starts the next. Position 0
        // precedes all entries and gets the first one; the largest uint32_t gets the last.
        const auto& line = index.find(c.position);
        EXPECT_EQ(line.line, c.line) << c.position;
        EXPECT_EQ(line.position, c.entry) << c.position;
    }
    EXPECT_EQ(*index.find(45).path, "/nta/template[1]/declaration");
}

TEST(PositionIndex, EqualPositionsAreAcceptedAndTheLaterWins)
{
    position_index_t index;
    index.add(5, 0, 1, nullptr);
    index.add(5, 0, 7, nullptr);
    EXPECT_EQ(index.find(5).line, 7);
    EXPECT_EQ(index.find(100).line, 7);
    EXPECT_EQ(index.find(0).line, 1);
}

TEST(PositionIndex, SingleEntryAnswersEveryPosition)
{
    position_index_t index;
    index.add(100, 3, 4, nullptr);
    for (uint32_t p : {0u, 99u, 100u, 0x7fffffffu})
        EXPECT_EQ(index.find(p).line, 4);
}

TEST(PositionIndex, MisuseRaisesAndLeavesTheIndexAlone)
{
    position_index_t index;
    try {
        index.find(1);
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "No positions have been added");
    }
    index.add(10, 0, 1, nullptr);
    try {
        index.add(9, 0, 2, nullptr);
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Positions must be monotonically increasing");
    }
    EXPECT_EQ(index.size(), 1u);
    EXPECT_EQ(index.find(50).line, 1);
}

TEST(Position, UnknownIsBothHalvesMaxInt)
{
    // A default position is the unknown one, with both halves at the largest signed 32-bit value
    // although the fields compare as unsigned.
    position_t p;
    EXPECT_EQ(p.start, 0x7fffffffu);
    EXPECT_EQ(p.end, 0x7fffffffu);
    EXPECT_TRUE(p.isUnknown());
    EXPECT_FALSE(position_t(1, 2).isUnknown());
    EXPECT_EQ(position_t::unknown(), p);
}

namespace {

// Resolves both ends of the range separately, so an error may start on one line and end on
// another.
ZOLT::error_t errorAt(const position_index_t& index, position_t pos, const char* msg)
{
    ZOLT::error_t e;
    e.start = index.find(pos.start);
    e.end = index.find(pos.end);
    e.position = pos;
    e.msg = msg;
    return e;
}

}  // namespace

TEST(ErrorText, LinesColumnsAndPath)
{
    position_index_t index = twoTexts();
    struct Case { position_t pos; const char* text; };
    for (Case c : {
             Case{{10, 13}, "$syntax_error in /nta/declaration at line 1 column 0 to line 1 column 3"},
             Case{{12, 25}, "$syntax_error in /nta/declaration at line 1 column 2 to line 2 column 5"},
             Case{{41, 44}, "$syntax_error in /nta/template[1]/declaration at line 1 column 1 to line 1 column 4"},
         }) {
        ZOLT::error_t e = errorAt(index, c.pos, "$syntax_error");
        EXPECT_EQ(e.str(), c.text);
        std::ostringstream os;
        os << e;
        EXPECT_EQ(os.str(), c.text);
    }
}

TEST(ErrorText, EmptyOrAbsentPathPrintsNoIn)
{
    // A null path and an empty string must read alike. Position 3 minus entry 1 gives column 2,
    // and 9 minus 8 gives column 1.
    for (auto p : {std::shared_ptr<std::string>{}, path("")}) {
        position_index_t index;
        index.add(1, 0, 1, p);
        index.add(8, 7, 2, p);
        EXPECT_EQ(errorAt(index, {3, 9}, "$m").str(), "$m at line 1 column 2 to line 2 column 1");
    }
}

TEST(ErrorText, RangeBeforeItsEntriesIsUnknown)
{
    position_index_t index = twoTexts();
    ZOLT::error_t e = errorAt(index, {2, 3}, "$undefined");
    // find(2) answers with the first entry, which starts at 10, above the position itself. str()
    // detects this and prints no line or column.
    EXPECT_EQ(e.str(), "$undefined (Unknown position in document)");
    // The stream form does not test and writes the unsigned difference.
    std::ostringstream os;
    os << e;
    // 2 - 10 wraps around in 32 bits to 4294967288, and 3 - 10 to 4294967289.
    EXPECT_EQ(os.str(), "$undefined in /nta/declaration at line 1 column 4294967288 to line 1 column 4294967289");

    ZOLT::error_t endBefore = errorAt(index, {12, 14}, "$e");
    // The start is valid here, 12 within the entry at 10, but the end entry begins at 20, above
    // 14. One bad end is enough to make the whole range unknown.
    endBefore.end = index.find(20);
    EXPECT_EQ(endBefore.str(), "$e (Unknown position in document)");
}
