// Networks with clock guards on broadcast receivers: the automatic choice of
// extrapolation (lower/upper bounds, with exact bounds for the receivers'
// guards) must answer every reachability query as the location-based maximal
// bounds do. The networks are generated: each seed gives small processes with
// one clock each, random guards, invariants, resets and broadcast sends and
// receives, and a shared variable.

#include "engine_process.h"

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
        processes = uniform(2, 3);
        std::ostringstream out;
        out << "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>broadcast chan a, b; int[0,3] v;"
               "</declaration>";
        for (int p = 0; p < processes; ++p) process(out, p);
        out << "<system>system ";
        for (int p = 0; p < processes; ++p) out << (p == 0 ? "" : ", ") << "P" << p;
        out << ";</system></nta>";
        return out.str();
    }

    /// Every location of every process, then every value of v.
    std::vector<std::string> queries() const
    {
        std::vector<std::string> out;
        for (int p = 0; p < processes; ++p)
            for (int l = 0; l < locations; ++l) out.push_back("E<> P" + std::to_string(p) + ".L" + std::to_string(l));
        for (int k = 0; k < 4; ++k) out.push_back("E<> v == " + std::to_string(k));
        out.push_back("E<> P0.L1 && P1.L2");
        return out;
    }

private:
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    /// Mostly upper bounds on receivers and lower bounds elsewhere, so that
    /// many clocks have only one kind of bound.
    std::string clockGuard(bool receiver)
    {
        static const char* const ops[] = {"&lt;", "&lt;=", "&gt;", "&gt;=", "=="};
        const int op = uniform(0, 3) != 0 ? (receiver ? uniform(0, 1) : uniform(2, 3)) : uniform(0, 4);
        return std::string("x ") + ops[op] + " " + std::to_string(uniform(0, 9));
    }

    void label(std::ostringstream& out, const char* kind, const std::string& text)
    {
        if (!text.empty()) out << "<label kind=\"" << kind << "\">" << text << "</label>";
    }

    void process(std::ostringstream& out, int p)
    {
        out << "<template><name>P" << p << "</name><declaration>clock x;</declaration>";
        for (int l = 0; l < locations; ++l) {
            out << "<location id=\"p" << p << "l" << l << "\"><name>L" << l << "</name>";
            if (l > 0 && uniform(0, 4) == 0) label(out, "invariant", "x &lt;= " + std::to_string(uniform(2, 9)));
            out << "</location>";
        }
        out << "<init ref=\"p" << p << "l0\"/>";
        const int edges = uniform(4, 7);
        for (int e = 0; e < edges; ++e) {
            const int kind = uniform(0, 5);  // 0-2 receive, 3-4 send, 5 internal
            const std::string channel = uniform(0, 1) == 0 ? "a" : "b";
            std::string sync = kind <= 2 ? channel + "?" : kind <= 4 ? channel + "!" : "";
            std::string guard = kind <= 2 || uniform(0, 1) == 0 ? clockGuard(kind <= 2) : "";
            if (uniform(0, 3) == 0) guard = (guard.empty() ? "" : guard + " &amp;&amp; ") + "v != " + std::to_string(uniform(0, 3));
            std::string update;
            if (uniform(0, 2) == 0) update = "x = 0";
            if (uniform(0, 2) == 0) update += (update.empty() ? "" : ", ") + std::string("v = ") + std::to_string(uniform(0, 3));
            out << "<transition><source ref=\"p" << p << "l" << uniform(0, locations - 1) << "\"/><target ref=\"p" << p
                << "l" << uniform(0, locations - 1) << "\"/>";
            label(out, "guard", guard);
            label(out, "synchronisation", sync);
            label(out, "assignment", update);
            out << "</transition>";
        }
        out << "</template>";
    }

    static constexpr int locations = 4;
    std::mt19937 rng;
    int processes = 2;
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
    int reachedAndMissed = 0;
    engine_process engine(VELMOR_ENGINE_PATH);
    engine.read_line();
    for (uint32_t seed = 1; seed <= 60; ++seed) {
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
    EXPECT_GT(reachedAndMissed, 30);
}
