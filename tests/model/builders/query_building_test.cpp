// Options, queries and expectations of an XML model, whole XML models read
// into a document, and the constructs the document builder refuses.

#include <gtest/gtest.h>

#include <string>

#include "builder_fixture.h"
#include "model/parsing/xml_reader.h"

namespace {

using namespace ZOLT::Constants;
using builders_test::Built;

// Reads one of the test models into a fresh document. The parse result is only stored, so a caller
// has to check it before relying on the contents. The object lives on the heap and keeps its
// address when it is handed back.
std::unique_ptr<Built> xmlModel(const std::string& file)
{
    auto built = std::make_unique<Built>();
    const std::string path = std::string{VELMOR_TEST_MODELS_DIR} + "/" + file;
    built->result = ZOLT::parseXMLFile(path.c_str(), &built->builder, true);
    return built;
}

// Keeps only the message texts, in reported order, so that a test can compare the complete list
// without caring about positions.
std::vector<std::string> messages(const Built& built)
{
    std::vector<std::string> out;
    for (const auto& e : built.doc.getErrors())
        out.push_back(e.msg);
    return out;
}

TEST(QueryBuilding, OptionsQueriesAndExpectationsOfAnXMLModel)
{
    auto built = xmlModel("queries.xml");
    EXPECT_EQ(built->result, 0);
    // The streamed part is evaluated only when the check fails, so element 0 is never read from an
    // empty list.
    EXPECT_TRUE(built->doc.getErrors().empty()) << built->doc.getErrors()[0].msg;

    const auto& options = built->doc.getOptions();
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].name, "--search-order");
    EXPECT_EQ(options[0].value, "1");
    EXPECT_EQ(options[1].name, "--diagnostic");
    EXPECT_EQ(options[1].value, "");

    const auto& queries = built->doc.getQueries();
    // Queries 0 and 1 and the last one are read below. With at least three, the last is a
    // different query from the first two.
    ASSERT_GE(queries.size(), 3u);
    const ZOLT::query_t& first = queries[0];
    EXPECT_EQ(first.formula, "A[] not deadlock");
    EXPECT_EQ(first.comment, "The ticker never stops.");
    EXPECT_FALSE(first.location.empty());
    ASSERT_EQ(first.options.size(), 1u);  // the result's option is not the query's
    EXPECT_EQ(first.options[0].name, "--hashtable-size");
    EXPECT_EQ(first.expectation.status, ZOLT::expectation_t::SUCCESS);
    EXPECT_EQ(first.expectation.value_type, ZOLT::expectation_t::SYMBOLIC);
    ASSERT_EQ(first.expectation.resources.size(), 2u);
    EXPECT_EQ(first.expectation.resources[0].name, "time");
    EXPECT_EQ(first.expectation.resources[0].value, "100");
    // The unit is optional, so this asks both that it is present and that it reads "ms".
    EXPECT_EQ(first.expectation.resources[0].unit, std::optional<std::string>{"ms"});

    // A value can be given without a type: "2" is kept as text and the type is recorded as
    // missing.
    EXPECT_EQ(queries[1].expectation.status, ZOLT::expectation_t::MAYBE_TRUE);
    EXPECT_EQ(queries[1].expectation.value_type, ZOLT::expectation_t::NO_VALUE_TYPE);
    EXPECT_EQ(queries[1].expectation.value, "2");
    // A query without a formula is still kept, with an empty text.
    EXPECT_EQ(queries.back().formula, "");

    // The model itself is there too.
    ZOLT::template_t& ticker = built->templ("Ticker");
    EXPECT_EQ(ticker.locations.size(), 1u);
    EXPECT_EQ(ticker.edges.size(), 1u);
    EXPECT_EQ(built->doc.processes.size(), 1u);
}

// Fixes the numbers behind the outcome and type words by sending them straight to the builder,
// without an XML file.
TEST(QueryBuilding, ExpectationCodes)
{
    // A null outcome or type stands for an attribute that is absent.
    struct Case
    {
        const char* outcome;
        const char* type;
        int32_t status;
        int32_t valueType;
    };
    // Matching is case-sensitive: "Success" gives 4, the same as an unknown or absent outcome. For
    // the type, unknown words such as "Probability" or "quantity" give 2, but an absent type gives
    // 3, the same number as "value".
    const Case cases[] = {
        {"success", "symbolic", 0, 0},        {"failure", "probability", 1, 1},
        {"maybe_true", "probability", 2, 1},  {"maybe_false", "value", 3, 3},
        {"Success", "Probability", 4, 2},     {nullptr, nullptr, 4, 3},
        {"error", "quantity", 4, 2},
    };
    for (const auto& c : cases) {
        // A new document for each case keeps its query at index 0.
        auto built = builders_test::declarations("");
        ZOLT::DocumentBuilder& b = built->builder;
        // The begin and end calls nest as the elements would: the expectation is opened and closed
        // inside its query.
        b.query_begin();
        b.expectation_begin();
        b.expectation_value(c.outcome, c.type, nullptr);
        b.expectation_end();
        b.query_end();
        ASSERT_EQ(built->doc.getQueries().size(), 1u);
        const auto& expectation = built->doc.getQueries()[0].expectation;
        EXPECT_EQ(expectation.status, c.status) << (c.outcome ? c.outcome : "none");
        EXPECT_EQ(expectation.value_type, c.valueType) << (c.type ? c.type : "none");
        // A null value is stored as empty text.
        EXPECT_EQ(expectation.value, "");
    }
}

// Plays the calls for elements with missing attributes or text and checks which gaps are reported,
// which are passed over and which fall back to a default.
TEST(QueryBuilding, IncompleteElements)
{
    auto built = builders_test::declarations("");
    ZOLT::DocumentBuilder& b = built->builder;
    b.model_option(nullptr, "1");
    b.query_begin();
    b.query_formula("E<> true", nullptr);
    // A null formula keeps the text already set but still delivers its location, so the query ends
    // up with "E<> true" and this path.
    b.query_formula(nullptr, "/nta/queries/query[1]/formula");
    b.query_comment(nullptr);
    b.query_options(nullptr, nullptr);
    // A missing key is an error and the option is dropped; a missing value is not, and the option
    // is kept with an empty value.
    b.query_options("--k", nullptr);
    b.expectation_begin();
    b.expectation_value("success", "value", "3");
    b.expect_resource(nullptr, "1", nullptr);
    b.expect_resource("time", nullptr, nullptr);
    // This is the one complete resource of the first expectation. It disappears along with that
    // expectation, which is why the resource list is empty at the end.
    b.expect_resource("memory", "5", nullptr);
    b.expectation_end();
    b.expectation_begin();  // a second expectation replaces the first
    b.expectation_value("failure", nullptr, "4");
    b.expectation_end();
    b.query_results_begin();
    b.query_results_end();
    b.query_end();
    // The messages follow the order of the calls: the model option, the query option, then the two
    // resources. The null formula, null comment and missing option value add none.
    EXPECT_EQ(messages(*built), (std::vector<std::string>{"options tag found without attribute 'key'",
                                                          "options tag found without attribute 'key'",
                                                          "missing name of resource in expectation",
                                                          "missing value of resource in expectation"}));
    EXPECT_TRUE(built->doc.getOptions().empty());
    ASSERT_EQ(built->doc.getQueries().size(), 1u);
    const ZOLT::query_t& query = built->doc.getQueries()[0];
    EXPECT_EQ(query.formula, "E<> true");
    EXPECT_EQ(query.location, "/nta/queries/query[1]/formula");
    ASSERT_EQ(query.options.size(), 1u);
    EXPECT_EQ(query.options[0].value, "");
    EXPECT_EQ(query.expectation.status, ZOLT::expectation_t::FAILURE);
    EXPECT_EQ(query.expectation.value, "4");
    EXPECT_TRUE(query.expectation.resources.empty());

    // The first expectation's resource had no unit: absent, not empty.
    auto again = builders_test::declarations("");
    // A new query is needed because the expectation holding that resource was replaced in the one
    // above.
    again->builder.query_begin();
    again->builder.expectation_begin();
    again->builder.expect_resource("memory", "5", nullptr);
    again->builder.expectation_end();
    again->builder.query_end();
    EXPECT_FALSE(again->doc.getQueries()[0].expectation.resources[0].unit.has_value());
}

TEST(QueryBuilding, XMLModelsFillADocument)
{
    for (const char* file : {"train_gate.xml", "fischer.xml", "branchpoints.xml", "select.xml", "priorities.xml",
                             "declarations.xml", "labels.xml", "stochastic_rates.xml"}) {
        // Every file gets its own document and builder, and the file name is added to each check
        // so that a failure tells which model broke.
        auto built = xmlModel(file);
        EXPECT_EQ(built->result, 0) << file;
        EXPECT_EQ(messages(*built), std::vector<std::string>{}) << file;
        EXPECT_FALSE(built->doc.processes.empty()) << file;
        // Reading has to use up every expression it pushes. One left on the stack would mean that
        // some construct pushed more than its handler took off.
        EXPECT_TRUE(built->builder.getExpressions().empty()) << file;
    }
}

// --- Refused constructs ----------------------------------------------------------------------

TEST(RefusedConstructs, QueryBlocksInModelTextAreModelErrors)
{
    auto built = builders_test::document(
        "int x;\n"
        "process P() { state l; init l; }\n"
        "system P;\n"
        "query { E<> x > 0 }");
    // The result stays 0 although the query block is refused, so the refusal can only be seen in
    // the error list. The whole block is reported as one error.
    EXPECT_EQ(built->result, 0);
    EXPECT_EQ(built->errors(), std::vector<std::string>{"property is not supported @ query { E<> x > 0 }"});
}

}  // namespace
