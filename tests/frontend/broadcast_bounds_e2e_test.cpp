// Networks with clock guards on broadcast receivers: the automatic choice of
// extrapolation (lower/upper bounds, with exact bounds for the receivers'
// guards) must answer every reachability query as the location-based maximal
// bounds do.
//
// Plain lower/upper bounds go wrong where a receiver's guard holds whenever
// its sender can fire, yet the receiver's clock has no bound of the other kind:
// the abstraction then forgets how the two processes' clocks relate, and a
// receiver is left behind in a state no run reaches. The generated networks
// are made of such shapes: every process bounds its one clock either from
// below only (guards x >= c) or from above only (guards x <= c and
// invariants), clocks are seldom reset so that they stay related, edges only
// go forward so that a left-behind receiver stays where it was, and the
// queries ask for every pair of locations of two processes.

#include "e2e_session.h"
#include "engine_process.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using velmor::test::engine_process;

namespace {

class Network {
public:
    explicit Network(uint32_t seed) : rng(seed) {}

    std::string xml()
    {
        std::ostringstream out;
        out << "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>broadcast chan a; int[0,3] v;"
               "</declaration>";
        for (int p = 0; p < processes; ++p) process(out, p);
        out << "<system>system ";
        for (int p = 0; p < processes; ++p) out << (p == 0 ? "" : ", ") << "P" << p;
        out << ";</system></nta>";
        return out.str();
    }

    /// Every location, every value of v, then every pair of locations of two processes.
    std::vector<std::string> queries() const
    {
        std::vector<std::string> out;
        auto at = [](int p, int l) { return "P" + std::to_string(p) + ".L" + std::to_string(l); };
        for (int p = 0; p < processes; ++p)
            for (int l = 0; l < locations; ++l) out.push_back("E<> " + at(p, l));
        for (int k = 0; k < 4; ++k) out.push_back("E<> v == " + std::to_string(k));
        for (int p = 0; p < processes; ++p)
            for (int q = p + 1; q < processes; ++q)
                for (int l = 0; l < locations; ++l)
                    for (int m = 0; m < locations; ++m) out.push_back("E<> " + at(p, l) + " && " + at(q, m));
        return out;
    }

private:
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    std::string clockGuard(bool fromBelow)
    {
        static const char* const ops[] = {"&gt;=", "&gt;", "&lt;=", "&lt;"};
        const int op = uniform(0, 1) + (fromBelow ? 0 : 2);
        return std::string("x ") + ops[op] + " " + std::to_string(uniform(fromBelow ? 0 : 1, 9));
    }

    void label(std::ostringstream& out, const char* kind, const std::string& text)
    {
        if (!text.empty()) out << "<label kind=\"" << kind << "\">" << text << "</label>";
    }

    void process(std::ostringstream& out, int p)
    {
        const bool fromBelow = uniform(0, 1) == 0;
        out << "<template><name>P" << p << "</name><declaration>clock x;</declaration>";
        for (int l = 0; l < locations; ++l) {
            out << "<location id=\"p" << p << "l" << l << "\"><name>L" << l << "</name>";
            if (!fromBelow && uniform(0, 2) == 0) label(out, "invariant", "x &lt;= " + std::to_string(uniform(1, 9)));
            out << "</location>";
        }
        out << "<init ref=\"p" << p << "l0\"/>";
        const int edges = uniform(4, 7);
        for (int e = 0; e < edges; ++e) {
            const int kind = uniform(0, 5);  // 0-2 receive, 3-4 send, 5 internal
            const std::string sync = kind <= 2 ? "a?" : kind <= 4 ? "a!" : "";
            std::string guard = kind <= 2 || uniform(0, 1) == 0 ? clockGuard(fromBelow) : "";
            if (kind == 5 || uniform(0, 8) == 0) {
                guard += (guard.empty() ? "" : " &amp;&amp; ") + std::string(uniform(0, 1) == 0 ? "v == " : "v != ") +
                         std::to_string(uniform(0, 3));
            }
            std::string update;
            if (uniform(0, 3) == 0) update = "x = 0";
            if ((kind >= 3 && uniform(0, 1) == 0) || uniform(0, 3) == 0)
                update += (update.empty() ? "" : ", ") + std::string("v = ") + std::to_string(uniform(0, 3));
            const int source = uniform(0, locations - 2);
            const int target = uniform(source + 1, locations - 1);
            out << "<transition><source ref=\"p" << p << "l" << source << "\"/><target ref=\"p" << p << "l" << target
                << "\"/>";
            label(out, "guard", guard);
            label(out, "synchronisation", sync);
            label(out, "assignment", update);
            out << "</transition>";
        }
        out << "</template>";
    }

    static constexpr int locations = 4;
    static constexpr int processes = 3;
    std::mt19937 rng;
};

/// The verdict letters of the queries under the options, in order.
std::string verdicts(engine_process& engine, const std::string& options, const std::vector<std::string>& queries)
{
    engine.request("setOptions", options);
    engine.read_value();
    std::string letters;
    for (const std::string& q : queries) {
        engine.request("modelCheck", q);
        const std::string a = engine.read_value().value_or("");
        std::smatch s;
        letters += std::regex_search(a, s, std::regex(R"x("status":"([A-Z])")x")) ? s[1].str() : "?";
    }
    return letters;
}

}  // namespace

TEST(BroadcastBoundsE2E, GuardedReceiversGiveTheVerdictsOfMaximalBounds)
{
    // Fewer under the sanitizers, whose engine is many times slower; the
    // first seeds already hold networks that plain lower/upper bounds get wrong.
#ifdef VELMOR_SANITIZED
    constexpr uint32_t networks = 8;
#else
    constexpr uint32_t networks = 30;
#endif
    uint32_t reachedAndMissed = 0;
    engine_process engine(VELMOR_ENGINE_PATH);
    engine.read_line();
    for (uint32_t seed = 1; seed <= networks; ++seed) {
        Network network(seed);
        const std::string model = network.xml();
        engine.request("newXMLSystem3", model);
        const std::string loaded = engine.read_value().value_or("");
        ASSERT_EQ(loaded.rfind("{\"res\":\"ok\"", 0), 0u) << loaded.substr(0, 300) << "\n" << model;
        const std::vector<std::string> queries = network.queries();
        const std::string maximal = verdicts(engine, "--extrapolation 3", queries);
        const std::string automatic = verdicts(engine, "--extrapolation 0", queries);
        EXPECT_EQ(automatic, maximal) << "seed " << seed << "\n" << model;
        if (maximal.find('T') != std::string::npos && maximal.find('F') != std::string::npos) ++reachedAndMissed;
    }
    // The generated networks are not trivial: most have both answers.
    EXPECT_GT(reachedAndMissed, networks / 2);
}

// A sender that can only fire while its receiver's guard holds: S fires once
// y >= 6, when R's x (equal to y) satisfies x >= 5; T fires while y <= 3, when
// Q's x satisfies x <= 4. No run leaves a receiver behind.
class LeftBehindReceiver : public testing::TestWithParam<const char*> {};

TEST_P(LeftBehindReceiver, IsNeverReached)
{
    velmor::test::e2e_session session("broadcast_left_behind.xml");
    const std::vector<std::string> queries = {"E<> S.L1 && R.L0", "E<> T.L1 && Q.L0", "E<> S.L1 && R.L1",
                                              "E<> T.L1 && Q.L1"};
    EXPECT_EQ(verdicts(session.engine(), GetParam(), queries), "FFTT");
}

INSTANTIATE_TEST_SUITE_P(Extrapolations, LeftBehindReceiver,
                         testing::Values("--extrapolation 0", "--extrapolation 3", "--extrapolation 4"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return velmor::test::gtest_words(info.param);
                         });
