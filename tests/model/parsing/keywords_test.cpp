// The keyword table, the token codes it refers to and the start tokens.

#include <gtest/gtest.h>

#include "model/parsing/grammar.h"
#include "model/parsing/keywords.h"
#include "model/parsing/model_part.h"

namespace {

using namespace ZOLT;

// The codes are part of the language's interface: fixed by their order.
static_assert(T_ASSIGNMENT == 258);
// These checks sample the numbering at several points, so a token inserted or removed between two
// of them breaks the build at the later ones.
static_assert(T_CONST == 379);
static_assert(T_ID == 437);
static_assert(T_NAT == 439);
// Also the start token of a new-syntax document in the table below; T_PROBABILITY, T_PROPERTY and
// T_CONDITION likewise match the entries of their parts.
static_assert(T_NEW == 453);
static_assert(T_PROBABILITY == 397);
static_assert(T_PROPERTY == 473);
static_assert(T_CONDITION == 480);
static_assert(T_NUMOF == 488);
static_assert(T_MIN == 489 && T_MAX == 490 && UOPERATOR == 491);

// Lookup matches the whole word and its case, and gives a null pointer for a word that is not in
// the table.
TEST(Keywords, FindKeyword)
{
    const Keyword* keyword = findKeyword("int");
    ASSERT_NE(keyword, nullptr);
    EXPECT_EQ(keyword->token, T_INT);
    // The mask is compared exactly, so a mode added to or taken from "int" fails here.
    EXPECT_EQ(keyword->syntax, MODE_OLD | MODE_NEW | MODE_PROPERTY);
    EXPECT_EQ(findKeyword("Int"), nullptr);
    EXPECT_EQ(findKeyword("in"), nullptr);  // a prefix of a keyword is none
    EXPECT_EQ(findKeyword("break"), nullptr);
    EXPECT_EQ(findKeyword("nexttoward"), nullptr);

    // Pairs whose token name differs from the spelling of the word. The first entry of the list
    // names the type because the compiler cannot deduce it from bare braces.
    struct Renamed { const char* word; int token; };
    for (Renamed r : {Renamed{"and", T_KW_AND}, {"or", T_KW_OR}, {"not", T_KW_NOT}, {"imply", T_KW_IMPLY},
                      {"xor", T_KW_XOR}, {"before_update", T_BEFORE}, {"after_update", T_AFTER},
                      {"sat", T_SCENARIO}, {"Pr", T_PROBA}, {"X", T_MITL_NEXT}, {"minE", T_MINEXP},
                      {"maxE", T_MAXEXP}, {"loadStrategy", T_LOAD_STRAT}, {"saveStrategy", T_SAVE_STRAT},
                      {"under", T_SUBJECT}, {"Pmax", T_PMAX}, {"control_t", T_CONTROL_T}, {"IO", T_IO},
                      {"random_tri", T_RANDOM_TRI}, {"numOf", T_NUMOF}}) {
        const Keyword* found = findKeyword(r.word);
        // Stops before a missing word is dereferenced on the next line.
        ASSERT_NE(found, nullptr) << r.word;
        EXPECT_EQ(found->token, r.token) << r.word;
    }
}

// The answer depends on the modes passed: "select" is a keyword for MODE_NEW but not for MODE_OLD
// | MODE_PROPERTY.
TEST(Keywords, IsKeywordTestsTheModeBits)
{
    EXPECT_FALSE(isKeyword("select", MODE_OLD | MODE_PROPERTY));
    EXPECT_TRUE(isKeyword("select", MODE_NEW));
    EXPECT_TRUE(isKeyword("system", MODE_OLD | MODE_PROPERTY));
    EXPECT_FALSE(isKeyword("location", MODE_OLD | MODE_PROPERTY));
    EXPECT_TRUE(isKeyword("location", MODE_NEW));
    EXPECT_TRUE(isKeyword("Pmax", MODE_PROPERTY));  // hidden is not tested
    EXPECT_FALSE(isKeyword("Pmax", MODE_NEW));
    EXPECT_TRUE(isKeyword("deadlock", MODE_PROPERTY));
    EXPECT_FALSE(isKeyword("deadlock", MODE_OLD | MODE_NEW));
    EXPECT_TRUE(isKeyword("sqrt", MODE_NEW));
    EXPECT_FALSE(isKeyword("sqrt", MODE_OLD));
    // A word outside the table gives false even with all three modes set.
    EXPECT_FALSE(isKeyword("x", MODE_OLD | MODE_NEW | MODE_PROPERTY));
}

// Maps each part to a start token per syntax. The two differ where the syntaxes have separate
// entries, such as 453 and 465 for a document, and agree where one serves both, such as 457 for a
// system.
TEST(ModelParts, StartTokens)
{
    struct Row { model_part_t part; int32_t newToken; int32_t oldToken; };
    const Row rows[] = {
        {PART_DOCUMENT, 453, 465},         {PART_DECLARATIONS, 454, 466}, {PART_LOCAL_DECLARATIONS, 455, 467},
        {PART_INSTANTIATION, 456, 468},    {PART_SYSTEM, 457, 457},       {PART_PARAMETERS, 458, 469},
        {PART_INVARIANT, 459, 470},        {PART_EXPONENTIAL_RATE, 464, 464}, {PART_SELECT, 463, 463},
        {PART_GUARD, 460, 471},            {PART_SYNC, 461, 461},         {PART_ASSIGN, 462, 472},
        {PART_EXPRESSION, 474, 474},       {PART_EXPRESSION_LIST, 475, 475}, {PART_PROPERTY, 473, 473},
        {PART_PROCESS, 476, 476},          {PART_PROBABILITY, 397, 397},  {PART_INSTANCE_LINE, 477, 477},
        {PART_MESSAGE, 478, 478},          {PART_UPDATE, 479, 479},       {PART_CONDITION, 480, 480},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(start_token(row.part, true), row.newToken) << row.part;
        EXPECT_EQ(start_token(row.part, false), row.oldToken) << row.part;
    }
    // A value outside the 21 listed parts must throw instead of yielding some token.
    EXPECT_THROW(start_token(static_cast<model_part_t>(21), true), std::invalid_argument);
}

}  // namespace
