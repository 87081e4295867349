// Search orders, state representations, statespace-consumption levels, the
// sweep line and symmetry reduction through "setOptions" and "modelCheck":
// every setting gives the same verdict, except that bit-state hashing and the
// convex hull answer "maybe" (M satisfied, N not satisfied) where they cannot
// be sure, and a tiny bit-state table visibly loses states. Several search
// workers answer too.

#include "engine_process.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

using velmor::test::engine_process;
using velmor::test::model_path;
using velmor::test::read_file;

namespace {

struct Model {
    const char* file;
    std::vector<const char*> queries;
};

const Model models[] = {
    {"variants_mutex_scalarset.xml",
     {"A[] forall (i : pid_t) forall (j : pid_t) P(i).crit && P(j).crit imply i == j",
      "E<> forall (i : pid_t) visits[i] == 1"}},
    {"variants_fischer_scalarset.xml",
     {"A[] forall (i : pid_t) forall (j : pid_t) P(i).cs && P(j).cs imply i == j", "E<> exists (i : pid_t) P(i).cs"}},
    {"variants_sweep_progress.xml", {"E<> C.Top", "A[] n <= 5", "E<> n == 6"}},
    {"variants_committed_chain.xml", {"E<> P.End && v == 20", "A[] v != 3", "E<> P.C2 && v == 2"}},
};

/// Verdict letters of every model's queries, in order, for one option text.
std::vector<std::string> verdicts(const std::string& options, const std::vector<std::string>& env = {})
{
    std::vector<std::string> out;
    for (const Model& m : models) {
        engine_process engine(VELMOR_ENGINE_PATH, {}, env);
        engine.read_line();
        engine.request("newXMLSystem3", read_file(model_path(m.file)));
        engine.read_value();
        engine.request("setOptions", options);
        engine.read_value();
        std::string letters;
        for (const char* q : m.queries) {
            engine.request("modelCheck", q);
            const std::string a = engine.read_value().value_or("");
            std::smatch s;
            letters += std::regex_search(a, s, std::regex(R"x("status":"([A-Z])")x")) ? s[1].str() : "?";
        }
        out.push_back(letters);
    }
    return out;
}

using Letters = std::vector<std::string>;
const Letters exact{"TT", "TT", "TTF", "TTT"};

struct Row {
    const char* options;
    Letters expected;
};

class SearchVariantsE2E : public ::testing::TestWithParam<Row> {};

}  // namespace

TEST_P(SearchVariantsE2E, VerdictsDoNotDependOnTheSearch)
{
    EXPECT_EQ(verdicts(GetParam().options), GetParam().expected) << GetParam().options;
}

INSTANTIATE_TEST_SUITE_P(
    Options, SearchVariantsE2E,
    ::testing::Values(Row{"", exact}, Row{"--search-order 1", exact}, Row{"--search-order 2", exact},
                      Row{"--search-order 3 --diagnostic 1", exact}, Row{"--search-order 4 --diagnostic 1", exact},
                      Row{"--state-representation 0", exact}, Row{"--statespace-consumption 0", exact},
                      Row{"--statespace-consumption 2", exact}, Row{"--statespace-consumption 3", exact},
                      Row{"--reuse-statespace", exact}, Row{"--diagnostic 0", exact},
                      // Under-approximation: a safety property without violation is only maybe true,
                      // an unreached target only maybe unreachable.
                      Row{"--state-representation 2", {"MT", "MT", "TMN", "TMT"}},
                      // Over-approximation: a reached target is only maybe reachable.
                      Row{"--state-representation 3", {"TM", "TM", "MTF", "MTM"}},
                      // 32 bits cannot hold these state spaces: targets are lost.
                      Row{"--state-representation 2 --hashtable-size 5", {"MN", "MT", "NMN", "TMT"}}),
    velmor::test::RowWordsBy{&Row::options});

TEST(SearchVariantsE2E, SweepLineAndSymmetrySwitchedOffGiveTheSameVerdicts)
{
    EXPECT_EQ(verdicts("", {"VELMOR_DISABLE_SWEEPLINE=1", "VELMOR_DISABLE_SYMMETRY="}), exact);
    EXPECT_EQ(verdicts("--state-representation 3", {"VELMOR_DISABLE_SWEEPLINE="}),
              (Letters{"TM", "TM", "MTF", "MTM"}));
}

// The workers hand each other states in batches; a zone of hundreds of clocks,
// nearly every cell unbounded, goes through them like any other.
TEST(SearchVariantsE2E, SeveralWorkersAnswerOnZonesOfHundredsOfClocks)
{
    struct Row {
        const char* file;
        const char* query;
        const char* letter;
    };
    const Row rows[] = {{"wide_clocks.xml", "A[] !deadlock", "F"}};
    for (const Row& row : rows) {
        engine_process engine(VELMOR_ENGINE_PATH, {}, {"VELMOR_WORKERS=3"});
        engine.read_line();
        engine.request("newXMLSystem3", read_file(model_path(row.file)));
        engine.read_value();
        engine.request("modelCheck", row.query);
        const std::string a = engine.read_value().value_or("<no answer>");
        std::smatch s;
        ASSERT_TRUE(std::regex_search(a, s, std::regex(R"x("status":"([A-Z])")x"))) << row.query << ": " << a;
        EXPECT_EQ(s[1].str(), row.letter) << row.query << ": " << a;
    }
}

// A clock that stops makes the zones over-approximate: a target reached so is
// only maybe reachable, on one worker and on several alike, also where the
// clock stops only after the states one thread searches before the workers
// take over.
TEST(SearchVariantsE2E, SeveralWorkersAnswerMaybeWhereAClockStops)
{
    const std::vector<const char*> queries = {"E<> P.C", "A[] not P.C", "E<> deadlock", "A[] n <= 30000"};
    for (const char* workers : {"VELMOR_WORKERS=1", "VELMOR_WORKERS=3"}) {
        engine_process engine(VELMOR_ENGINE_PATH, {}, {workers});
        engine.read_line();
        engine.request("newXMLSystem3", read_file(model_path("stopwatch_after_count.xml")));
        engine.read_value();
        std::string letters;
        for (const char* q : queries) {
            engine.request("modelCheck", q);
            const std::string a = engine.read_value().value_or("");
            std::smatch s;
            letters += std::regex_search(a, s, std::regex(R"x("status":"([A-Z])")x")) ? s[1].str() : "?";
        }
        EXPECT_EQ(letters, "MNMT") << workers;
    }
}
