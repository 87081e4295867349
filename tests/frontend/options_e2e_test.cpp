// getOptionsInfo and setOptions through the real engine binary.

#include "engine_process.h"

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
