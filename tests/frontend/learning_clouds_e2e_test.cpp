// The sample-cloud learning methods through the engine binary: each method
// with each run filter answers a learning query, and the learned strategy's
// document reads back, with the strategy reader and through loadStrategy.

#include "e2e_session.h"
#include "engine_process.h"
#include "learning/strategy_tree.h"
#include "row_name.h"
#include "scratch_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

using velmor::test::e2e_session;
using velmor::test::json_quote;

namespace {

/// The text of a string answer, its escapes undone.
std::string unescaped(const std::string& answer)
{
    const std::string head = R"({"res":"ok","info":")";
    // An answer with another head, such as an error, gives an empty string. The 2 stands for the
    // closing quote and brace, which the loop below also leaves out.
    if (answer.rfind(head, 0) != 0 || answer.size() < head.size() + 2) return {};
    std::string out;
    for (size_t k = head.size(); k + 2 < answer.size(); ++k) {
        char c = answer[k];
        if (c == '\\') {
            c = answer[++k];
            c = c == 'n' ? '\n' : c == 't' ? '\t' : c;
        }
        out += c;
    }
    return out;
}

// One method and filter pair. The representation is both the text expected in the document and the
// switch for the value checks at the end of the test.
struct CloudRow {
    const char* name;
    int method;
    int filter;
    const char* representation;
};
using velmor::test::PrintTo;

class CloudLearning : public ::testing::TestWithParam<CloudRow> {};

TEST_P(CloudLearning, LearnsAndWritesADocumentThatReadsBack)
{
    const CloudRow& row = GetParam();
    e2e_session session("learn_race.xml");
    const std::string options = "--seed 7 --learning-method " + std::to_string(row.method) + " --filter " +
                                std::to_string(row.filter) +
                                " --good-runs 20 --total-runs 60 --eval-runs 20 --max-iterations 4";
    // The options go in before the query because setting them forgets the strategies learned so
    // far.
    ASSERT_EQ(session.ask("setOptions", json_quote(options)), R"({"res":"ok","info":""})");
    const std::string answer = session.ask("modelCheck", json_quote("strategy S = minE(x) [<=10] : <> P.G"));
    EXPECT_NE(answer.find(R"("status":"T")"), std::string::npos) << answer;
    EXPECT_NE(answer.find(R"("strategy_decl":"S")"), std::string::npos) << answer;

    const std::string document = unescaped(session.ask("getStrategyJson", json_quote("S")));
    // Stops here on a refused answer, which unescaped turns into an empty string, before the
    // reader is given nothing to parse.
    ASSERT_FALSE(document.empty());
    const std::string head = std::string("{\"type\":\"point->act->val\",\"representation\":\"") +
                             row.representation + "\",\"minimize\":0,\"regressor\":\n";
    EXPECT_NE(document.find(head), std::string::npos) << document;

    std::istringstream in(document);
    const learning::StrategyTree tree = learning::StrategyTree::parse(in);
    EXPECT_EQ(tree.actions().size(), 3u);
    EXPECT_EQ(tree.stateVariables().size(), 3u);
    // The number of point variables is not fixed by the test; it only needs x to be the last, and
    // the point vector below takes its size from this count.
    const size_t points = tree.pointVariables().size();
    ASSERT_GE(points, 1u);
    EXPECT_EQ(tree.pointVariables().back(), "x");
    ASSERT_GE(tree.size(), 1u);
    EXPECT_FALSE(tree.minimize()) << "cloud documents always say 0";

    // At the start (S, Idle, no trips; every point value 0) the counting
    // clouds learned the quick route A (action 0) more often than B.
    const double state[] = {0, 0, 0};
    const std::vector<double> point(points, 0.0);
    const double a = tree.value(state, 3, point.data(), points, 0), b = tree.value(state, 3, point.data(), points, 1);
    // Method and filter are part of the name, so no two rows share a file: covariance sweep ends
    // in 0_1.json.
    const std::string file = velmor::test::scratch_path("cloud_") + std::to_string(row.method) + "_" +
                             std::to_string(row.filter) + ".json";
    const std::string saved = session.ask("modelCheck", json_quote("saveStrategy(\"" + file + "\", S)"));
    EXPECT_NE(saved.find(R"("status":"T")"), std::string::npos) << saved;
    EXPECT_EQ(velmor::test::read_file(file), document);
    // Loading under the new name T makes the last query read what came from the file, not S, which
    // is still in the session.
    const std::string loaded = session.ask(
        "modelCheck", json_quote("strategy T = loadStrategy {P.location, Obs.location, trips} -> {x} (\"" + file + "\")"));
    EXPECT_NE(loaded.find(R"("strategy_decl":"T")"), std::string::npos) << loaded;
    EXPECT_NE(unescaped(session.ask("getStrategyJson", json_quote("T"))).find(head), std::string::npos);
    // Removed before the value checks, since a failed ASSERT there leaves the test at once and
    // would leave the file behind.
    std::remove(file.c_str());

    // A larger value is better here, as the clouds count choices. Route B may never have been
    // counted and then reads as NaN; that needs its own test because a > NaN is false. Route A
    // must have a value.
    if (std::string(row.representation) == "simpletree") {
        ASSERT_FALSE(std::isnan(a)) << document;
        EXPECT_TRUE(std::isnan(b) || a > b) << document;
    } else {
        EXPECT_TRUE(std::isnan(a)) << "no printed form to read a value from";
    }
}

// All twelve pairs of methods 0 to 3 with filters 0 to 2. The method alone decides the
// representation, and both 1 and 3 write a simpletree.
const CloudRow cloudRows[] = {
    {"covariance local heap", 0, 0, "covariance"},   {"covariance sweep", 0, 1, "covariance"},
    {"covariance global heap", 0, 2, "covariance"},  {"splitting local heap", 1, 0, "simpletree"},
    {"splitting sweep", 1, 1, "simpletree"},         {"splitting global heap", 1, 2, "simpletree"},
    {"logistic local heap", 2, 0, "logistic"},       {"logistic sweep", 2, 1, "logistic"},
    {"logistic global heap", 2, 2, "logistic"},      {"naive local heap", 3, 0, "simpletree"},
    {"naive sweep", 3, 1, "simpletree"},             {"naive global heap", 3, 2, "simpletree"},
};
INSTANTIATE_TEST_SUITE_P(Rows, CloudLearning, ::testing::ValuesIn(cloudRows), velmor::test::RowName{});

}  // namespace
