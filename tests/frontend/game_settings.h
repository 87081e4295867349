#pragma once
// Hand-solved games asked under every setting a client may choose for a game:
// both strategy stores, every extrapolation and every strategy option. Each
// row must get the same verdict in each setting (the "maybe" forms under LU
// extrapolation), and, where given, the same message and the answer of a
// query asked next.

#include "e2e_session.h"
#include "engine_process.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace velmor::test {

struct GameSetting {
    int store;
    int extrapolation;
    int generate;  // the option generate-strategy
};

inline std::string gameSettingName(const testing::TestParamInfo<GameSetting>& info)
{
    const GameSetting& s = info.param;
    return "store" + std::to_string(s.store) + "_extrapolation" + std::to_string(s.extrapolation) + "_generate" +
           (s.generate < 0 ? std::string("None") : std::to_string(s.generate));
}

inline std::vector<GameSetting> everyGameSetting()
{
    std::vector<GameSetting> out;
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

inline std::string messageOf(const std::string& answer)
{
    std::smatch m;
    static const std::regex form(R"x("message":"((?:[^"\\]|\\.)*)")x");
    return std::regex_search(answer, m, form) ? std::string(m[1]) : "<none: " + answer.substr(0, 300) + ">";
}

/// Asks every row in one engine set up for the setting.
template <size_t N>
void checkHandRows(const GameSetting& s, const HandRow (&rows)[N])
{
    store_engine engine(s.store);
    const std::string options = "--extrapolation " + std::to_string(s.extrapolation) + " --generate-strategy " +
                                std::to_string(s.generate);
    ASSERT_EQ(engine.ask("setOptions", json_quote(options)), R"({"res":"ok","info":""})");
    for (const HandRow& row : rows) {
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

}  // namespace velmor::test
