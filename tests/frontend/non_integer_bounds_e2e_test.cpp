// Bounds that are not integers, through the real engine: estimates on models
// whose guard conjoins two lower bounds, divides the clock, or is met by a
// clock that a neighbour's loop has summed; the client's step at such a
// bound; and symbolic checks of guards the compiler solves for their clock.

#include "e2e_session.h"
#include "engine_process.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

using velmor::test::e2e_session;
using velmor::test::json_quote;

namespace {

const auto field = &velmor::test::string_field;

struct EstimateRow {
    const char* name;
    const char* model;
    const char* query;
    double truth;
};
using velmor::test::PrintTo;

class NonIntegerBoundE2E : public testing::TestWithParam<EstimateRow> {};

/// From three seeds the query answers T, and its interval (or its exact
/// value, when every run gave the same) holds the truth.
TEST_P(NonIntegerBoundE2E, EstimateHoldsTheTruth)
{
    const EstimateRow& row = GetParam();
    e2e_session session(row.model);
    for (const int seed : {1, 2, 3}) {
        EXPECT_EQ(session.ask("setOptions", json_quote("--seed " + std::to_string(seed))), R"({"res":"ok","info":""})");
        const std::string a = session.ask("modelCheck", json_quote(row.query));
        ASSERT_EQ(field(a, "status"), "T") << "seed " << seed << ": " << a.substr(0, 400);
        const std::string message = field(a, "message");
        std::smatch m;
        static const std::regex interval(R"(in \[([0-9.e-]+),([0-9.e-]+)\])");
        static const std::regex mean(R"(= ([0-9.e-]+) ± ([0-9.e-]+))");
        static const std::regex constant(R"(= ≈ ([0-9.e-]+))");
        if (std::regex_search(message, m, interval)) {
            EXPECT_LE(std::stod(m[1]), row.truth) << message;
            EXPECT_GE(std::stod(m[2]), row.truth) << message;
        } else if (std::regex_search(message, m, mean)) {
            EXPECT_NEAR(std::stod(m[1]), row.truth, std::stod(m[2])) << message;
        } else {
            ASSERT_TRUE(std::regex_search(message, m, constant)) << message;
            EXPECT_NEAR(std::stod(m[1]), row.truth, row.truth * 1e-5) << message;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Models, NonIntegerBoundE2E,
    testing::Values(
        // x >= 1.0 && x >= 1.4142 under x <= 3: uniform on [1.4142, 3].
        EstimateRow{"ConjoinedWithinTwo", "smc_conjoined_lower_bounds.xml", "Pr[<=2](<> A.Done)",
                    (2 - 1.4142) / (3 - 1.4142)},
        EstimateRow{"ConjoinedWithinFive", "smc_conjoined_lower_bounds.xml", "Pr[<=5](<> A.Done)", 1.0},
        // x / 49 >= 1 under x <= 49: taken at 49.
        EstimateRow{"DividedClock", "smc_clock_over_49.xml", "Pr[<=100](<> P.Done)", 1.0},
        EstimateRow{"DividedClockTime", "smc_clock_over_49.xml", "E[<=100; 300](max: tP)", 49.0},
        // Urgent 2 * x >= 3 beside a loop at rate 1: fired at 1.5.
        EstimateRow{"BesideALoop", "smc_bound_beside_loop.xml", "Pr[<=5](<> A.Done)", 1.0},
        EstimateRow{"BesideALoopTime", "smc_bound_beside_loop.xml", "E[<=5; 300](max: tA)", 1.5}),
    velmor::test::RowName{});

TEST(NonIntegerBoundE2E, TheClientTakesADividedClocksEdgeAtItsBound)
{
    e2e_session session("smc_clock_over_49.xml");
    const std::string start = velmor::test::value_of(session.ask("concreteGetInitial"), "info");
    const std::string step = "{\"state\":" + start +
                             ",\"delay\":49,\"edges\":[{\"parts\":[{\"procnum\":0,\"eid\":0,\"sel_vals\":[]}]}],"
                             "\"interval\":20}";
    const std::string a = session.ask("concreteGetSuccessor", step);
    EXPECT_EQ(a.rfind(R"({"res":"ok","info":{"state":)", 0), 0u) << a.substr(0, 400);
}

struct SymbolicRow {
    const char* name;
    const char* guard;
    const char* reachable;  // status of E<> P.Done
    const char* safe;       // status of A[] not P.Done
};

class SolvedGuardSymbolically : public testing::TestWithParam<SymbolicRow> {};

/// A guard solved to a clock bound with an integer is checked as that bound
/// is; one with any other bound gets the plain form's refusal.
TEST_P(SolvedGuardSymbolically, AnswersAsThePlainBound)
{
    const SymbolicRow& row = GetParam();
    std::string xml = velmor::test::read_file(velmor::test::model_path("symbolic_doubled_guard.xml"));
    const std::string written = "guard\">2 * x &gt;= 4<";
    xml.replace(xml.find(written), written.size(), "guard\">" + std::string(row.guard) + "<");
    auto engine = velmor::test::started_engine();
    engine->request("newXMLSystem3", xml);
    const std::string loaded = engine->read_value().value_or("");
    ASSERT_EQ(loaded.rfind(R"({"res":"ok","info":{"warnings":[],)", 0), 0u) << loaded;
    for (const auto& [query, status] : {std::pair{"E<> P.Done", row.reachable}, {"A[] not P.Done", row.safe}}) {
        engine->request("modelCheck", query);
        const std::string a = engine->read_value().value_or("");
        EXPECT_EQ(field(a, "status"), status) << query << ": " << a;
        if (std::string(status) == "E") {
            EXPECT_EQ(field(a, "msg").rfind("When using symbolic methods you cannot use doubles in clock-guards", 0), 0u)
                << query << ": " << a;
        }
    }
    engine->request("quit");
    EXPECT_EQ(engine->wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Guards, SolvedGuardSymbolically,
                         testing::Values(SymbolicRow{"Doubled", "2 * x &gt;= 4", "T", "F"},
                                         SymbolicRow{"Plain", "x &gt;= 2", "T", "F"},
                                         SymbolicRow{"HalvedStrict", "x / 2 &gt; 1", "T", "F"},
                                         SymbolicRow{"DoubleFactorOnTheRight", "4 &lt;= 2.0 * x", "T", "F"},
                                         SymbolicRow{"PastTheInvariant", "2 * x &gt;= 8", "F", "T"},
                                         SymbolicRow{"SolvedToAFraction", "2 * x &gt;= 3", "E", "E"},
                                         SymbolicRow{"PlainFraction", "x &gt;= 1.5", "E", "E"}),
                         velmor::test::RowName{});

}  // namespace
