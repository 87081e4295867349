// Queries of XML models: model options, formulas, comments, query options and
// expectations; and whole models read from files.

#include <gtest/gtest.h>

#include <algorithm>

#include "xml_support.h"

#include "row_name.h"

using namespace velmor_test;

namespace {

using velmor::test::PrintTo;

/// The reader's calls other than those of templates.
std::vector<std::string> query_calls(const XmlRead& read)
{
    // The final "done" passes the filter as well, which is why each expected list ends with it.
    std::vector<std::string> calls;
    // rfind with position 0 can match only at the start of the string, so this is a starts-with
    // test that does not search the rest of the call.
    for (const std::string& call : read.reader())
        if (call.rfind("proc_", 0) != 0)
            calls.push_back(call);
    return calls;
}

// Puts the queries after a minimal template and a system line, the place where the reader looks
// for them. The text is inserted as it is, so a row may pass anything, even a bare self-closing
// element.
std::string with_queries(const std::string& queries)
{
    return nta("<template><name>P</name><location id='a'/><init ref='a'/></template>"
               "<system>system P;</system>" +
               queries);
}

// An absent attribute or text arrives as null, not as an empty string, as "--diagnostic" without a
// value shows. The third query reported has the path query[4]: paths count every query element,
// including one that gives no calls.
TEST(XmlQueries, QueriesModel)
{
    XmlRead read = read_model_file("queries.xml");
    ASSERT_EQ(failure_of(read), "");
    EXPECT_EQ(query_calls(read),
              calls(R"(model_option("--search-order", "1"); model_option("--diagnostic", null); )"
                    R"(query_begin; query_formula("A[] not deadlock", "/nta/queries/query[1]/formula"); )"
                    R"(query_comment("The ticker never stops."); query_options("--hashtable-size", "24"); )"
                    R"(expectation_begin; expectation_value("success", "symbolic", null); )"
                    R"(expect_resource("time", "100", "ms"); expect_resource("memory", "20", "MB"); )"
                    R"(expectation_end; query_end; )"
                    R"(query_begin; query_formula("sup: x", "/nta/queries/query[2]/formula"); )"
                    R"(expectation_begin; expectation_value("maybe_true", "value", "2"); expectation_end; )"
                    R"(query_end; )"
                    R"(query_begin; query_formula(null, "/nta/queries/query[4]/formula"); query_comment(null); )"
                    R"(query_end; done)"));
    EXPECT_TRUE(read.errors().empty()) << read.errors().front();
}

// One queries element and the calls it must give, with those of the template filtered out.
struct QueryCase
{
    const char* name;
    std::string queries;
    // Compared with query_calls, so proc_ calls must not be listed.
    std::vector<std::string> calls;
};

class XmlQueryForms : public testing::TestWithParam<QueryCase> {};

// Only exceptions and calls are checked here; model errors are not looked at.
TEST_P(XmlQueryForms, Calls)
{
    const QueryCase& c = GetParam();
    XmlRead read = read_xml(with_queries(c.queries));
    ASSERT_EQ(failure_of(read), "");
    EXPECT_EQ(query_calls(read), c.calls);
}

// Self-closing query, formula, expect and result elements give no calls, while <query></query>
// still gives query_begin and query_end. Options and resources are different: they are read from
// their attributes, so the self-closing form counts, and a resource's text, such as the 5 here, is
// not used as its value. Formula text keeps its blanks and line breaks, with entities resolved.
INSTANTIATE_TEST_SUITE_P(
    Queries, XmlQueryForms,
    testing::Values(
        // Empty queries, also as the root's last child, hold nothing.
        QueryCase{"SelfClosingQueries", "<queries/>", calls("done")},
        QueryCase{"EmptyQueries", "<queries></queries>", calls("done")},
        QueryCase{"BlankQueries", "<queries>\n  <!-- none yet -->\n</queries>", calls("done")},
        QueryCase{"OptionsOnly", "<queries><option key='k' value='v'/></queries>",
                  calls(R"(model_option("k", "v"); done)")},
        QueryCase{"OptionWithoutKey", "<queries><option value='v'></option></queries>",
                  calls(R"(model_option(null, "v"); done)")},
        QueryCase{"EmptyQuery", "<queries><query/><query></query></queries>",
                  calls("query_begin; query_end; done")},
        QueryCase{"SelfClosingFormulaGivesNoCall", "<queries><query><formula/></query></queries>",
                  calls("query_begin; query_end; done")},
        QueryCase{"FormulaTakenAsItStands",
                  "<queries><query><formula>\n  E&lt;&gt; P.a  // check\n</formula></query></queries>",
                  calls("query_begin; query_formula(\"\n  E<> P.a  // check\n\", \"/nta/queries/query[1]/formula\"); "
                        "query_end; done")},
        // Options after the first query are passed over, and so is what
        // follows them.
        QueryCase{"OptionAfterTheFirstQuery",
                  "<queries><query><formula>A</formula></query><option key='k' value='v'/>"
                  "<query><formula>B</formula></query></queries>",
                  calls(R"(query_begin; query_formula("A", "/nta/queries/query[1]/formula"); query_end; done)")},
        QueryCase{"SelfClosingExpectStatesNothing",
                  "<queries><query><formula>A</formula><expect outcome='failure' type='probability' value='0.5'/>"
                  "</query></queries>",
                  calls(R"(query_begin; query_formula("A", "/nta/queries/query[1]/formula"); query_end; done)")},
        QueryCase{"ResourceWithoutAttributes",
                  "<queries><query><expect><resource/><resource type='time'>5</resource></expect></query>"
                  "</queries>",
                  calls(R"(query_begin; expectation_begin; expectation_value(null, null, null); )"
                        R"(expect_resource(null, null, null); expect_resource("time", null, null); )"
                        R"(expectation_end; query_end; done)")},
        QueryCase{"ResultsArePassedWithTheirContent",
                  "<queries><query><formula>A</formula><result outcome='success'><plot><series/></plot>"
                  "<option key='x'/></result><result/></query><query><formula>B</formula></query></queries>",
                  calls(R"(query_begin; query_formula("A", "/nta/queries/query[1]/formula"); query_end; )"
                        R"(query_begin; query_formula("B", "/nta/queries/query[2]/formula"); query_end; done)")}),
    velmor::test::RowName{});

// Whole models: read without a single error, in the new syntax.
TEST(XmlModels, WholeModelsReadCleanly)
{
    struct Case
    {
        const char* file;
        // Charts count as templates too: the 3 of sequence_chart.xml are Client, Server and the
        // chart Handshake.
        int templates;
        // Counts the queries that give calls, so queries.xml has 3 although its last one is
        // query[4].
        int queries;
    };
    const Case cases[] = {{"train_gate.xml", 2, 4}, {"fischer.xml", 1, 2}, {"stochastic_rates.xml", 1, 3},
                          {"declarations.xml", 1, 0}, {"labels.xml", 1, 0}, {"branchpoints.xml", 1, 0},
                          {"select.xml", 1, 0}, {"priorities.xml", 3, 0}, {"queries.xml", 1, 3},
                          {"sequence_chart.xml", 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        XmlRead read = read_model_file(c.file);
        ASSERT_EQ(failure_of(read), "");
        // A result of 0 does not mean that a model has no errors, since documents with model
        // errors return 0 too. The error and warning lists are therefore checked separately.
        EXPECT_EQ(read.result, 0);
        EXPECT_EQ(read.errors(), std::vector<std::string>{});
        EXPECT_TRUE(read.warnings().empty());
        // Kept in a local so that begin() and end() in the lambda belong to the same list.
        const auto reader = read.reader();
        // Counts the calls that start with the prefix, so the arguments can be left open.
        auto count = [&](const char* prefix) {
            return std::count_if(reader.begin(), reader.end(),
                                 [&](const std::string& call) { return call.rfind(prefix, 0) == 0; });
        };
        EXPECT_EQ(count("proc_begin("), c.templates);
        // Each opened template or chart must be closed again, hence the same number as for
        // proc_begin.
        EXPECT_EQ(count("proc_end"), c.templates);
        EXPECT_EQ(count("query_begin"), c.queries);
        // "done" as the last call shows that the reader got through the whole document.
        EXPECT_EQ(reader.back(), "done");
    }
}

}  // namespace
