// getOptionsInfo and setOptions through the real engine binary.

#include "e2e_session.h"
#include "engine_process.h"
#include "row_name.h"

#include "driver/options/option_parsing.h"
#include "driver/options/options_info.h"

#include <gtest/gtest.h>

#include <sstream>

using velmor::test::engine_process;

namespace {
// The answer to getOptionsInfo for these current options. The description holds
// no double quote or backslash, so it goes into the JSON string as it is.
std::string info_answer(const std::string& option_text)
{
    VerificationOptions current = defaultVerificationOptions;
    applyOptionText(current, option_text);
    std::ostringstream doc;
    writeOptionsInfo(doc, current, defaultVerificationOptions);
    return "{\"res\":\"ok\",\"info\":\"" + doc.str() + "\"}";
}

const std::string ok = "{\"res\":\"ok\",\"info\":\"\"}";
}  // namespace

TEST(OptionsE2E, FreshEngineDescribesItsDefaults)
{
    engine_process engine(VELMOR_ENGINE_PATH);
    ASSERT_EQ(engine.read_line(), "json");
    engine.request("getOptionsInfo", "ignored");
    auto answer = engine.read_line();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, info_answer(""));
    EXPECT_NE(answer->find("<parameter name='--alpha' display='m_option_alpha' type='decimal' rangemin='1e-99' "
                           "rangemax='1' default='0.05' value='0.05' fracmin='1' fracmax='9'/>"),
              std::string::npos);
    engine.request("quit");
    EXPECT_EQ(engine.wait_exit(), 0);
}

TEST(OptionsE2E, SetOptionsAppliesWholeTextsAndRejectsWithoutChange)
{
    engine_process engine(VELMOR_ENGINE_PATH);
    ASSERT_EQ(engine.read_line(), "json");

    // Accepted: both lines count.
    const std::string text = "--search-order 1\n--diagnostic 0 --alpha 0.01 --generate-strategy -1";
    engine.request("setOptions", text);
    EXPECT_EQ(engine.read_line(), ok);
    engine.request("getOptionsInfo");
    EXPECT_EQ(engine.read_line(), info_answer(text));

    // Rejected texts are answered as errors, the engine lives on, nothing changed.
    const std::pair<const char*, const char*> rejected[] = {
        {"--search-order 2 --hashtable-size 4", "{\"#error\":\"Invalid value 4 used for hash table size\"}"},
        {"--search-order 2 --no-such-option", "{\"#error\":\"Unknown option --no-such-option\"}"},
        {"--search-order 2 --simulation-format xml", "{\"#error\":\"Could not recognize the output format: xml\"}"},
        {"--search-order 2 --state-representation 9", "{\"#error\":\"Invalid value 9 used for state representation\"}"},
        {"--search-order 2 -D 1e-12", "{\"#error\":\"Invalid value 1e-12 used for discretization\"}"},
        {"--search-order 2 --prefix ../elsewhere", "{\"#error\":\"Invalid value ../elsewhere used for prefix\"}"},
        {"--search-order 2 --alpha x", "{\"#error\":\"the argument ('x') for option '--alpha' is invalid\"}"},
        {"--search-order 2 --histogram-bar-count 2000000",
         "{\"#error\":\"Invalid value 2000000 used for histogram-bar-count\"}"},
        // Outside the range getOptionsInfo lists, as a bad choice is.
        {"--search-order 2 --epsilon -1.0", "{\"#error\":\"Invalid value -1 used for epsilon\"}"},
        {"--search-order 2 --good-runs 0", "{\"#error\":\"Invalid value 0 used for good-runs\"}"},
    };
    for (const auto& [bad, answer] : rejected) {
        engine.request("setOptions", bad);
        EXPECT_EQ(engine.read_value(), answer) << bad;
        engine.request("getOptionsInfo");
        EXPECT_EQ(engine.read_line(), info_answer(text)) << bad;
    }
    engine.request("setOptions", "-x \"\"");
    auto empty_document = engine.read_value();
    ASSERT_TRUE(empty_document);
    EXPECT_EQ(empty_document->rfind("{\"#error\":", 0), 0u) << *empty_document;

    // The empty text brings every option back to its default.
    engine.request("setOptions", "");
    EXPECT_EQ(engine.read_line(), ok);
    engine.request("getOptionsInfo");
    EXPECT_EQ(engine.read_line(), info_answer(""));

    engine.request("quit");
    EXPECT_EQ(engine.wait_exit(), 0);
}

namespace {

// Option sets the loaded model cannot be searched with are refused when the
// model checker is made anew for them, and the refusal leaves the session as
// it was: the options, the checker and what it keeps (a strategy, the query
// parser that knows its name). The probe answers as it did before.
struct RefusedRow {
    const char* name;
    const char* before;   // options in force
    const char* setUp;    // a query run first ("": none)
    const char* refused;  // options that make the checker anew, and are refused
    const char* probe;
};
using velmor::test::PrintTo;

class RefusedOptions : public testing::TestWithParam<RefusedRow> {};

TEST_P(RefusedOptions, LeaveTheSessionAsItWas)
{
    const RefusedRow& row = GetParam();
    velmor::test::e2e_session session("options_refused.xml");
    const auto quoted = velmor::test::json_quote;
    ASSERT_EQ(session.ask("setOptions", quoted(row.before)), ok);
    if (*row.setUp != '\0') {
        const std::string a = session.ask("modelCheck", quoted(row.setUp));
        ASSERT_EQ(velmor::test::answer_status(a), "T") << a;
    }
    const std::string probed = session.ask("modelCheck", quoted(row.probe));
    const std::string options = session.ask("getOptionsInfo");
    ASSERT_EQ(probed.rfind("{\"res\":\"ok\"", 0), 0u) << probed;

    const std::string refusal = session.ask("setOptions", quoted(row.refused));
    EXPECT_EQ(refusal.rfind("{\"res\":\"error\"", 0), 0u) << refusal;
    EXPECT_EQ(session.ask("getOptionsInfo"), options);
    EXPECT_EQ(session.ask("modelCheck", quoted(row.probe)), probed);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, RefusedOptions,
    testing::Values(
        // The model compares clock differences: no fastest trace.
        RefusedRow{"FastestTraceWithBitStateHashing", "--diagnostic 0", "", "--diagnostic 2 -Z", "E<> P.D"},
        RefusedRow{"FastestTraceWithoutExtrapolation", "", "", "--diagnostic 2 --extrapolation 1", "bounds: n"},
        RefusedRow{"OrderByCostWithoutCriterion", "--diagnostic 0", "", "--search-order 3 -Z", "E<> P.D"},
        RefusedRow{"KeptStrategy", "--diagnostic 0", "strategy S = control: A[] !P.B", "--diagnostic 2 -C",
                   "E<> P.D under S"}),
    velmor::test::RowName{});

}  // namespace
