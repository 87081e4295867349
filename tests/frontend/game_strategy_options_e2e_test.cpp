// Verdicts that must not depend on what the client asks to keep of a
// strategy: hand-solved games under both strategy stores, every
// extrapolation and every strategy option, alone and with the opponent's help.

#include "e2e_session.h"
#include "engine_process.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using velmor::test::answer_status;
using velmor::test::json_quote;
using velmor::test::model_path;
using velmor::test::read_file;
using velmor::test::store_engine;

namespace {

// ---- hand-solved games in every setting -------------------------------------------------------

struct Setting {
    int store;
    int extrapolation;
    int generate;  // the option generate-strategy
};

std::string settingName(const testing::TestParamInfo<Setting>& info)
{
    const Setting& s = info.param;
    return "store" + std::to_string(s.store) + "_extrapolation" + std::to_string(s.extrapolation) + "_generate" +
           (s.generate < 0 ? std::string("None") : std::to_string(s.generate));
}

std::vector<Setting> everySetting()
{
    std::vector<Setting> out;
    for (int store : {0, 1})
        for (int extrapolation = 0; extrapolation <= 4; ++extrapolation)
            for (int generate : {-1, 0, 1, 2}) out.push_back({store, extrapolation, generate});
    return out;
}

struct HandRow {
    const char* model;
    const char* query;
    const char* status;
    const char* message;     // the answer's message, escaped as sent; null: not compared
    const char* thenQuery;   // asked next (under the strategy the query kept); null: none
    const char* thenStatus;
};

const HandRow handRows[] = {
    // The controller's move forced at x = 1 leads to Bad, from A or, with the
    // opponent's help, from B: lost alone and lost with help.
    {"game_coop_forced.xml", "control: A[] !P.Bad", "F", nullptr, nullptr, nullptr},
    {"game_coop_forced.xml", "E<> control: A[] !P.Bad", "F", nullptr, nullptr, nullptr},
    // Going to G and waiting there for ever needs no memory of time, and
    // time passes under the strategy kept.
    {"game_buchi_wait_in_goal.xml", "strategy S = control: A[] (true && A<> P.G)", "T", R"($v_gameInfoPlay\n)",
     "E<> (P.G && t >= 1) under S", "T"},
};

std::string messageOf(const std::string& answer)
{
    std::smatch m;
    static const std::regex form(R"x("message":"((?:[^"\\]|\\.)*)")x");
    return std::regex_search(answer, m, form) ? std::string(m[1]) : "<none: " + answer.substr(0, 300) + ">";
}

class HandSolvedInEverySetting : public testing::TestWithParam<Setting> {};

TEST_P(HandSolvedInEverySetting, GivesOneVerdict)
{
    const Setting& s = GetParam();
    store_engine engine(s.store);
    const std::string options = "--extrapolation " + std::to_string(s.extrapolation) + " --generate-strategy " +
                                std::to_string(s.generate);
    ASSERT_EQ(engine.ask("setOptions", json_quote(options)), R"({"res":"ok","info":""})");
    for (const HandRow& row : handRows) {
        SCOPED_TRACE(std::string(row.model) + ": " + row.query);
        const std::string loaded = engine.ask("newXMLSystem3", json_quote(read_file(model_path(row.model))));
        ASSERT_EQ(loaded.rfind("{\"res\":\"ok\"", 0), 0u) << loaded.substr(0, 300);
        const std::string a = engine.ask("modelCheck", json_quote(row.query));
        // Games under LU extrapolation answer "maybe" (M) and "maybe not" (N).
        const std::string status = s.extrapolation != 4 ? row.status : *row.status == 'T' ? "M" : "N";
        EXPECT_EQ(answer_status(a), status) << a;
        if (row.message != nullptr) {
            EXPECT_EQ(messageOf(a), row.message) << a;
        }
        if (row.thenQuery != nullptr) {
            const std::string then = engine.ask("modelCheck", json_quote(row.thenQuery));
            EXPECT_EQ(answer_status(then), row.thenStatus) << row.thenQuery << ": " << then;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, HandSolvedInEverySetting, testing::ValuesIn(everySetting()), settingName);

}  // namespace
