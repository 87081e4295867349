// Chart set-up: instance lines checked against the compiled processes,
// process sets flattened into one process per member, processes numbered,
// shared templates copied, and the integer mapping of a process's bindings.

#include "row_name.h"
#include "translator_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using charts_test::automaton;
using charts_test::Composition;
using charts_test::nta;

// Reads the names from the translator's own chart instance, in chart order. Their form depends on
// the step reached: checkInstanceLines leaves P(1,2), while prepareChart turns such a line into
// P1_2.
std::vector<std::string> lineNames(charts::Translator& t)
{
    std::vector<std::string> out;
    for (const auto& line : t.chartInstance->templ->instanceLines)
        out.push_back(line.uid.getName());
    return out;
}

// P has one value for a and two for b, so the set has 1 * 2 = 2 members, and the chart has a line
// for both.
TEST(ChartSetup, ProcessSetsAreFlattenedIntoOneProcessPerMember)
{
    Composition model{nta("chan d;",
                          automaton("P", "const int[1,1] a, const int[1,2] b", {"A"}, {{"A", "A", "", "d!", ""}}) +
                              automaton("S", "", {"A"}, {{"A", "A", "", "d?", ""}}) +
                              charts_test::chart("C", {"P(1,1)", "P(1,2)", "S"}, {"P(1,2)->S:d"}),
                          "system P, S;")};
    charts::Translator& t = model.t();
    t.prepareChart();
    EXPECT_TRUE(model.doc.errors.empty());
    EXPECT_TRUE(model.doc.translated);

    // P1_1 shares P with P1_2 and gets a copy; P1_2, the last, keeps P.
    EXPECT_EQ(model.text(),
              "chan d;\nint src;\nint dst;\n"
              "process P(const int[1,1] a, const int[1,2] b) {\n  state A;\n  init A;\n  A -> A { sync d!; }\n}\n"
              "process S() {\n  state A;\n  init A;\n  A -> A { sync d?; }\n}\n"
              "process P1_1Template(const int[1,1] a, const int[1,2] b) {\n  state A;\n  init A;\n"
              "  A -> A { sync d!; }\n}\n"
              "system S, P1_1, P1_2;\n");
    EXPECT_EQ(lineNames(t), (std::vector<std::string>{"P1_1", "P1_2", "S"}));
    // Numbers start at 1 and follow the system line, not the instance lines. The set P leaves its
    // place and its members go to the end, so S is 1 although its instance line comes last.
    EXPECT_EQ(t.processNumbers, (std::map<std::string, int32_t>{{"S", 1}, {"P1_1", 2}, {"P1_2", 3}}));

    // Each flat process binds the member's arguments.
    std::vector<std::string> mappings;
    for (const auto& process : model.doc.processes) {
        std::ostringstream os;
        process.printMapping(os);
        mappings.push_back(process.uid.getName() + ": " + os.str());
    }
    EXPECT_EQ(mappings, (std::vector<std::string>{"S: ", "P1_1: a = 1\nb = 1\n", "P1_2: a = 1\nb = 2\n"}));
    // Compares the template itself, not its name: the last member must run P and not an equal
    // copy.
    EXPECT_EQ(model.doc.processes.back().templ, model.doc.findTemplate("P"));
    EXPECT_EQ(t.chartSimregions.size(), 1u);
}

// P stands for the members 1 and 2, but the chart has a line only for P(1). Members are flattened
// in order, so P1 exists by the time member 2 finds no line and throws.
TEST(ChartSetup, AMemberNoInstanceLineNamesCannotBeFlattened)
{
    Composition model{nta("chan d;",
                          automaton("P", "const int[1,2] a", {"A"}, {}) + automaton("S", "", {"A"}, {}) +
                              charts_test::chart("C", {"P(1)", "S"}, {}),
                          "system P, S;")};
    // EXPECT_THROW checks only the type, so the inner catch compares the text and rethrows;
    // without the rethrow the macro would report that nothing was thrown.
    EXPECT_THROW(
        try { model.t().prepareChart(); } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), "Unresolved symbol");
            throw;
        },
        std::logic_error);
    // The set is gone and the member before the failure was flattened.
    EXPECT_EQ(model.text().substr(model.text().find("system")), "system S, P1;\n");
}

// T is shared by A, B and Z. The last user in system order, Z, keeps it, and A and B get copies, B
// even without an instance line.
TEST(ChartSetup, PlainProcessesKeepTheirNamesAndSharedTemplatesAreCopied)
{
    Composition model{nta("chan d; int src;",
                          automaton("T", "", {"A"}, {}) + automaton("S", "", {"A"}, {}) +
                              charts_test::chart("C", {"A", "S"}, {"A->S:d"}),
                          "A = T(); B = T(); Z = T();\nsystem A, S, B, Z;")};
    charts::Translator& t = model.t();
    t.prepareChart();
    // The model declares src itself, so that register takes a suffix; dst is free and stays as it
    // is.
    EXPECT_EQ(t.srcName, "src_o");
    EXPECT_EQ(t.dstName, "dst");
    EXPECT_EQ(model.text(),
              "chan d;\nint src;\nint src_o;\nint dst;\n"
              "process T() {\n  state A;\n  init A;\n}\n"
              "process S() {\n  state A;\n  init A;\n}\n"
              "process ATemplate() {\n  state A;\n  init A;\n}\n"
              "process BTemplate() {\n  state A;\n  init A;\n}\n"
              "system A, S, B, Z;\n");
    EXPECT_EQ(lineNames(t), (std::vector<std::string>{"A", "S"}));
    EXPECT_EQ(t.processNumbers, (std::map<std::string, int32_t>{{"A", 1}, {"S", 2}, {"B", 3}, {"Z", 4}}));
    EXPECT_FALSE(t.sharesTemplate(*model.doc.findTemplate("T")));
}

// The second Composition argument selects the instance H, which binds k to 1, so P(k,2) reads
// P(1,2). Only the check runs here, hence the argument form and not a flat name.
TEST(ChartSetup, InstanceLineArgumentsTakeTheChartsParameterValues)
{
    Composition model{nta("chan d;",
                          automaton("P", "const int[0,3] a, const int[0,3] b", {"A"}, {}) +
                              charts_test::chart("C", {"P(k,2)"}, {"P(k,2)->P(k,2):d"}, "const int k"),
                          "H = C(1);\nsystem P;"),
                      "H"};
    model.t().checkInstanceLines();
    EXPECT_EQ(lineNames(model.t()), (std::vector<std::string>{"P(1,2)"}));
}

struct MissingRow {
    const char* name;
    const char* line;
    const char* message;
};
using velmor::test::PrintTo;

struct MissingProcess : testing::TestWithParam<MissingRow> {};

// The chart pairs the valid line S with the row's line. After the error the document must still
// count as untranslated and hold just the one process of its system line.
TEST_P(MissingProcess, IsReportedBeforeAnythingChanges)
{
    Composition model{nta("chan d;",
                          automaton("P", "const int[1,2] a", {"A"}, {}) + automaton("S", "", {"A"}, {}) +
                              charts_test::chart("C", {"S", GetParam().line}, {}),
                          "Q = P(1);\nsystem S;")};
    const std::string before = model.text();
    try {
        model.t().prepareChart();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), GetParam().message);
    }
    EXPECT_FALSE(model.doc.translated);
    EXPECT_EQ(model.doc.processes.size(), 1u);
}

// Being declared is not enough: P(2) is within the range of a and Q is a proper instance, but the
// system runs only S.
const MissingRow missingRows[] = {
    {"no_such_name", "Ghost", "$No_such_TA_process: Ghost"},
    {"template_not_in_the_system", "P(2)", "$No_such_TA_process: P(2)"},
    {"instance_not_in_the_system", "Q", "$No_such_TA_process: Q"},
};
INSTANTIATE_TEST_SUITE_P(Rows, MissingProcess, testing::ValuesIn(missingRows), velmor::test::RowName{});

struct MappingRow {
    const char* name;
    const char* parameter;
    const char* text;
    const char* result;  // the value, or the error's text
};

struct Mapping : testing::TestWithParam<MappingRow> {};

// Value and error text go into one string, so a row needs a single expected result. The parameter
// is bound twice and the first binding counts: " 7" followed by "5" gives one entry, 7.
TEST_P(Mapping, ReadsAnIntegerAtTheStartOfTheText)
{
    Composition model{nta("int n; chan d;", automaton("S", "", {"A"}, {}) + charts_test::chart("C", {"S"}, {}),
                          "system S;")};
    std::string result;
    try {
        const charts::ArgumentMapping mapping =
            model.t().getMapping({{GetParam().parameter, GetParam().text}, {GetParam().parameter, "5"}});
        ASSERT_EQ(mapping.size(), 1u);
        EXPECT_EQ(mapping.begin()->first.getName(), GetParam().parameter);
        result = mapping.begin()->second.str();
    } catch (const std::logic_error& error) {
        result = error.what();
    }
    EXPECT_EQ(result, GetParam().result);
}

// 2147483648 is 2^31, one more than the largest signed 32-bit value. n is a global of the model
// and ghost is not, so the last row fails on the name although its text is a valid number.
const MappingRow mappingRows[] = {
    {"leading_blank", "n", " 7", "7"},
    {"sign_and_trailing_text", "n", "-3 and more", "-3"},
    {"no_digits", "n", "x", "Error in Translator::getMapping()."},
    {"too_large", "n", "2147483648", "Error in Translator::getMapping()."},
    {"unresolved_name", "ghost", "1", "Unresolved symbol"},
};
INSTANTIATE_TEST_SUITE_P(Rows, Mapping, testing::ValuesIn(mappingRows), velmor::test::RowName{});

}  // namespace
