// What a compile records about scalarsets: the processes, cells and clocks of
// each value, and the variables that hold values of a scalarset.

#include "compiler_fixture.h"

#include "model/document_entry_points.h"
#include "runtime/variable.h"

#include <fstream>
#include <iterator>

using namespace compiler_test;

namespace {

std::vector<std::string> names(const std::vector<std::shared_ptr<Variable>>& vs)
{
    std::vector<std::string> out;
    for (const auto& v : vs) out.push_back(v->getName());
    return out;
}

const ScalarsetInfo::Scalarset* named(const ScalarsetInfo& info, uint64_t size, size_t nth = 0)
{
    // The counter goes down only when the size matches, because the right side of the and is
    // skipped otherwise. With nth = 1 the first match is passed over and the second returned. The
    // pointer refers into the info object and is valid only as long as that object.
    for (const auto& s : info.getScalarsets())
        if (s.size == size && nth-- == 0) return &s;
    return nullptr;
}

}  // namespace

TEST(ScalarsetInfo, RecordsCellsClocksProcessesAndHolders)
{
    CompiledModel m;
    // Loading returns the error text, so an empty string means that the model was accepted.
    ASSERT_EQ(m.load("typedef scalar[3] S;\nint a[S];\nS x;\nclock c[S];\nint b[S][S];\n"
                     "process P(const S id) { state l; init l; }\nsystem P;"),
              "");
    m.compile();
    const ScalarsetInfo& info = m.compiler->getScalarsetInfo();
    ASSERT_FALSE(info.isEmpty());
    ASSERT_EQ(info.getScalarsets().size(), 1u);  // const S and S are one scalarset
    const auto& s = info.getScalarsets().front();
    EXPECT_EQ(s.size, 3u);
    // The variable x holds a value of the scalarset and so belongs to the set as a whole. Cells
    // that are merely indexed by it are recorded with the single elements below.
    EXPECT_EQ(names(s.data), (std::vector<std::string>{"x"}));
    ASSERT_EQ(s.elements.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        const auto& e = s.elements[i];
        const std::string k = std::to_string(i);
        EXPECT_EQ(e.index, i);
        // The process is instantiated once for each value of S and has a single location, so each
        // element owns one location and one clock.
        EXPECT_EQ(e.locations.size(), 1u) << i;
        EXPECT_EQ(e.clocks.size(), 1u) << i;
        // a[i]; then b[i][*] (outer dimension) and b[*][i] (inner dimension).
        std::vector<std::string> expected{"a[" + k + "]"};
        // The two loops both name the diagonal cell, so for i = 1 the cell b[1][1] is expected
        // twice, once for each dimension. The list has seven entries, and a set in its place would
        // lose the repetition.
        for (int j = 0; j < 3; ++j) expected.push_back("b[" + k + "][" + std::to_string(j) + "]");
        for (int j = 0; j < 3; ++j) expected.push_back("b[" + std::to_string(j) + "][" + k + "]");
        auto got = names(e.variables);
        // Both lists are sorted because only the content matters here, duplicates included, and
        // not the order of recording.
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected) << i;
    }
    // Equal counts alone would also hold if the elements shared one location or clock, so the
    // entries themselves must differ.
    EXPECT_NE(s.elements[0].locations, s.elements[1].locations);
    EXPECT_NE(s.elements[0].clocks, s.elements[2].clocks);
    EXPECT_TRUE(m.compiler->hasScalarsets());
}

TEST(ScalarsetInfo, DistinctNamesAreDistinctScalarsets)
{
    CompiledModel m;
    ASSERT_EQ(m.load("typedef scalar[2] Id;\ntypedef scalar[2] Key;\nint a[Id];\nint b[Key];\n"
                     "process P() { state l; init l; }\nsystem P;"),
              "");
    m.compile();
    const ScalarsetInfo& info = m.compiler->getScalarsetInfo();
    EXPECT_EQ(info.getScalarsets().size(), 2u);
    // The search may return null, so this assertion must come before the pointer is used. Both
    // sets have size 2, and the second one found has to be Key, whose element 1 owns b[1].
    ASSERT_NE(named(info, 2, 1), nullptr);
    EXPECT_EQ(names(named(info, 2, 1)->elements[1].variables), (std::vector<std::string>{"b[1]"}));
}

TEST(ScalarsetInfo, NoScalarsetsNoRecords)
{
    CompiledModel m;
    ASSERT_EQ(m.load("int a[3];\nprocess P() { state l; init l; }\nsystem P;"), "");
    m.compile();
    EXPECT_TRUE(m.compiler->getScalarsetInfo().isEmpty());
    EXPECT_FALSE(m.compiler->hasScalarsets());
}

// The search-variant models compile and carry what the variants look at.
TEST(ScalarsetInfo, VariantModelsCompile)
{
    struct Row {
        const char* file;
        bool scalarsets;
        size_t progressMeasures;
    };
    for (const Row& row : {Row{"variants_fischer_scalarset.xml", true, 0}, Row{"variants_sweep_progress.xml", false, 2},
                           Row{"variants_committed_chain.xml", false, 0}}) {
        std::ifstream in(std::string(VELMOR_TEST_MODELS_DIR) + "/" + row.file);
        // Stream buffer iterators copy the file unchanged, whitespace included. The extra
        // parentheses around the first argument keep the line from being parsed as a function
        // declaration.
        const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        CompiledModel m;
        ZOLT::parse_xml_buffer(xml.c_str(), m.doc, true, {});
        // The streamed message is evaluated only when the assertion fails, so front is not called
        // on an empty error list.
        ASSERT_TRUE(m.doc.errors.empty()) << row.file << ": " << m.doc.errors.front().msg;
        // The document is filled by the XML parser and not by load, so the compiler is created
        // here, after parsing, and before compile uses it.
        m.compiler = std::make_unique<SystemCompiler>(m.doc);
        m.compile();
        EXPECT_EQ(m.compiler->hasScalarsets(), row.scalarsets) << row.file;
        EXPECT_EQ(m.system->progressMeasures.size(), row.progressMeasures) << row.file;
        // Only the first row has a scalarset; for the others front would be called on an empty
        // list.
        if (row.scalarsets) {
            const auto& s = m.compiler->getScalarsetInfo().getScalarsets().front();
            EXPECT_EQ(s.size, 4u);
            EXPECT_EQ(names(s.data), (std::vector<std::string>{"id"}));
            for (const auto& e : s.elements) {
                EXPECT_EQ(e.locations.size(), 1u);
                EXPECT_EQ(e.clocks.size(), 1u);
            }
        }
    }
}
