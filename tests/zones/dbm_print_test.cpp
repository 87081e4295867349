/*
 * Pins the text printed for bounds, constraints, matrices, matrix differences and federations.
 * Output is captured in a string stream, or in a temporary file for the FILE forms, and compared
 * as text, so tabs and line ends count too. The row prefix and the matrix layout are global
 * settings, so a test that changes them puts them back, or later output would carry them.
 */
#include "zones/dbm_print.h"

#include "zones/federation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using dbm::raw_bound_t;

const std::string RED = "\033[1;31m";
const std::string RESET = "\033[0;0m";

template <class F>
std::string text(F print)
{
    std::ostringstream out;
    print(out);
    return out.str();
}

std::string raw(raw_bound_t b)
{
    return text([b](std::ostream& o) { dbm_print_raw(o, b); });
}

}  // namespace

TEST(DBMPrint, BoundsAndRecords)
{
    // A raw bound is twice its constant, plus one when weak: <=3 is 7 and <-2 is -4.
    EXPECT_EQ(raw(dbm::dbm_LS_INFINITY), "<INF");
    EXPECT_EQ(raw(0x7FFFFFFF), "<=INF");
    // Halving INT32_MIN gives -0x40000000, one below -INF (-0x3FFFFFFF), so it names no valid
    // bound; its low bit is 0, hence the strict sign.
    EXPECT_EQ(raw(INT32_MIN), "<illegal");
    EXPECT_EQ(raw(-0x7FFFFFFE), "<-INF");
    EXPECT_EQ(raw(dbm::dbm_bound_le(3)), "<=3");
    EXPECT_EQ(raw(dbm::dbm_bound_ls(-2)), "<-2");
    EXPECT_EQ(raw(dbm::dbm_LE_ZERO), "<=0");
    EXPECT_EQ(text([](std::ostream& o) { dbm_print_bound(o, dbm::dbm_INFINITY); }), "INF");
    EXPECT_EQ(text([](std::ostream& o) { dbm_print_bound(o, -dbm::dbm_INFINITY); }), "-INF");
    EXPECT_EQ(text([](std::ostream& o) { dbm_print_bound(o, INT32_MIN); }), "illegal");
    EXPECT_EQ(text([](std::ostream& o) { dbm_print_bound(o, -7); }), "-7");

    const dbm::clock_constraint_t c[] = {{1, 2, dbm::dbm_bound_ls(3)}, {0, 1, dbm::dbm_LE_ZERO}};
    EXPECT_EQ(text([&](std::ostream& o) { dbm_print_constraint(o, c[0]); }), "x1-x2<3");
    // The single form names a clock x1, while the list form writes (1) and puts a space between
    // records but none after the last.
    EXPECT_EQ(text([&](std::ostream& o) { dbm_print_constraints(o, c, 2); }), "(1)-(2)<3 (0)-(1)<=0");
    EXPECT_EQ(text([&](std::ostream& o) { dbm_print_constraints(o, c, 0); }), "");
    const raw_bound_t b[] = {dbm::dbm_LE_ZERO, dbm::dbm_LS_INFINITY};
    const int32_t v[] = {4, dbm::dbm_INFINITY};
    EXPECT_EQ(text([&](std::ostream& o) { dbm_print_raw_array(o, b, 2); }), "[<=0 <INF]");
    EXPECT_EQ(text([&](std::ostream& o) { dbm_print_raw_array(o, b, 0); }), "[]");
    EXPECT_EQ(text([&](std::ostream& o) { dbm_print_bound_array(o, v, 2); }), "[4 INF]");
}

TEST(DBMPrint, MatrixRowsAndPrefix)
{
    dbm::dbm_t init(3);
    init.setInit();
    EXPECT_EQ(text([&](std::ostream& o) { o << init; }),
              "<=0\t<=0\t<=0\t\\\n<INF\t<=0\t<INF\t\\\n<INF\t<INF\t<=0\t\\\n");
    EXPECT_EQ(text([&](std::ostream& o) { o << dbm::dbm_t(3); }), "");
    EXPECT_EQ(text([&](std::ostream& o) { dbm_print(o, nullptr, 3); }), "");
    dbm_set_print_prefix("# ");
    const raw_bound_t init2[] = {1, 1, dbm::dbm_LS_INFINITY, 1};
    const std::string prefixed = text([&](std::ostream& o) { dbm_print(o, init2, 2); });
    dbm_set_print_prefix(nullptr);
    EXPECT_EQ(prefixed, "# <=0\t<=0\t\\\n# <INF\t<=0\t\\\n");
    EXPECT_STREQ(dbm_print_prefix, "");
}

TEST(DBMPrint, DifferencesAreMarked)
{
    const raw_bound_t a[] = {1, 1, 7, 1};
    const raw_bound_t b[] = {1, 1, 9, 1};
    // Raw 7 is <=3 and raw 9 is <=4, so only cell (1, 0) differs, and it is coloured in both
    // matrices. Rows end here without the tab and backslash that dbm_print adds.
    EXPECT_EQ(text([&](std::ostream& o) { dbm_print_diff(o, a, b, 2); }),
              "DBM diff 2x2:\n<=0\t<=0\n" + RED + "<=3" + RESET + "\t<=0\n\n<=0\t<=0\n" + RED + "<=4" + RESET +
                  "\t<=0\n");
    EXPECT_EQ(text([&](std::ostream& o) { dbm_print_diff(o, a, b, 0); }), "DBM diff 0x0:\n\n");

    // x <= 1 and x >= 3: the closure is empty.
    const raw_bound_t inconsistent[] = {1, -5, 3, 1};
    // Raw -5 is 0 - x <= -3 and raw 3 is x <= 1; added up they give 0 <= -2, a contradiction.
    const std::string view = text([&](std::ostream& o) { dbm_print_closure_diff(o, inconsistent, 2); });
    EXPECT_EQ(view.rfind(RED + "Warning: empty DBM!" + RESET + " DBM diff 2x2:\n", 0), 0u) << view;
    const raw_bound_t closed[] = {1, 1, dbm::dbm_LS_INFINITY, 1};
    const std::string calm = text([&](std::ostream& o) { dbm_print_closure_diff(o, closed, 2); });
    EXPECT_EQ(calm.find(RED), std::string::npos) << calm;
}

TEST(DBMPrint, FileFormsFlush)
{
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    const raw_bound_t b[] = {dbm::dbm_LE_ZERO};
    dbm_print_raw_file(f, dbm::dbm_bound_le(2));
    dbm_print_raw_array_file(f, b, 1);
    dbm_print_file(f, b, 1);
    // C requires a flush or a repositioning between writing and reading one stream; the rewind
    // does that and returns to the first byte.
    std::rewind(f);
    char buf[64] = {};
    const size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    EXPECT_EQ(std::string(buf, n), "<=2[<=0]<=0\t\\\n");
}

TEST(DBMPrint, Federations)
{
    dbm::dbm_t a(3);
    a.setInit();
    dbm::dbm_t b = a;
    // b was copied before a gets its own bound, so b is x1 > 5 and a becomes x1 <= 5: two zones
    // without a common point.
    b.constrain(0, 1, dbm::dbm_bound_ls(-5));
    a.constrain(1, 0, dbm::dbm_bound_le(5));
    dbm::fed_t two(a);
    two.pushNode(dbm::fdbm_t::create(b, nullptr));
    ASSERT_EQ(two.size(), 2u);
    std::vector<std::string> matrices;  // in list order
    // Rendered while the prefix is empty and the layout is off; the strings are then pieced into
    // the expected text of both layouts.
    for (const dbm::dbm_t& d : two) matrices.push_back(text([&](std::ostream& o) { o << d; }));
    const std::string& first = matrices[0];
    const std::string& second = matrices[1];

    dbm::dbm_t one(1);
    one.setInit();
    struct Case {
        dbm::fed_t fed;
        const char* prefix;
        bool layout;
        std::string expected;
    };
    // The plural DBMs appears for two matrices but not for none or one, and square brackets
    // enclose the list only when it holds several. The dimension-one matrix prints without tab and
    // backslash, and in the plain form the prefix P stands just before the closing brace.
    const std::vector<Case> cases = {
        {dbm::fed_t(3), "", false, "0 DBM 3x3{}"},
        {dbm::fed_t(3), "", true, "Fed(3) {}"},
        {dbm::fed_t(one), "P", false, "1 DBM 1x1 {\n<=0\nP}"},
        {dbm::fed_t(one), "P", true, "Fed(1) { matrix\\\n<=0 }"},
        {two, "", false, "2 DBMs 3x3 {\n" + first + ",\n" + second + "}"},
        {two, "", true, "Fed(3) {[\n matrix\\\n" + first + ",matrix\\\n" + second + "]}"},
        {dbm::fed_t(b), "", true, "Fed(3) { matrix\\\n" + first + "}"},
    };
    for (const Case& c : cases) {
        dbm_set_print_prefix(c.prefix);
        dbm_set_matrix_layout(c.layout);
        EXPECT_EQ(text([&](std::ostream& o) { o << c.fed; }), c.expected);
    }
    dbm_set_print_prefix(nullptr);
    dbm_set_matrix_layout(false);
    EXPECT_NE(first.find("<-5"), std::string::npos) << "b was pushed in front";
}
