// sup, inf and bounds of clocks on generated networks with loops, against an
// oracle of our own: a search over integer clock values. The networks are
// closed (no strict bounds), so the extreme values over all runs are reached
// by integer delays. The oracle keeps the asked clock exact up to a bound past
// which a finite value is impossible: a run that keeps the clock unreset that
// long passes twice through one state of the other clocks (each capped above
// its constants) at different values of the asked clock, and can repeat the
// loop between as often as it likes. Every search must end: one that outgrows
// a bound fails the test instead of running on.

#include "driver/model_checker.h"
#include "driver/jobs/verification_job.h"
#include "model/builders/property_builder.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"
#include "model/parsing/position_tracker.h"

#include "test_backends.h"
#include "test_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int clocks = 3;  // x, y, z
const char* const names[clocks] = {"x", "y", "z"};

struct Constraint {
    int clock = -1;  ///< -1: none
    int atLeast = -1, atMost = -1;
};

struct Edge {
    int from = 0, to = 0;
    Constraint guard;
    std::array<bool, clocks> reset{};
};

struct Network {
    std::vector<Constraint> invariant;  ///< upper bounds only
    std::vector<Edge> edges;
    int asked = 0;             ///< the clock the query reads
    std::optional<int> goal;   ///< the condition's location, if any
    Constraint condition;      ///< the condition's clock constraint, if any
};

bool holds(const Constraint& c, const std::array<int, clocks>& v)
{
    if (c.clock < 0) return true;
    const int value = v[static_cast<size_t>(c.clock)];
    return (c.atLeast < 0 || value >= c.atLeast) && (c.atMost < 0 || value <= c.atMost);
}

Network generate(uint32_t seed)
{
    std::mt19937 draw(seed);
    auto below = [&](int n) { return static_cast<int>(draw() % static_cast<uint32_t>(n)); };
    Network net;
    const int locations = 3 + below(3);
    for (int l = 0; l < locations; ++l) {
        Constraint c;
        if (below(2) == 0) {
            c.clock = below(2);  // x or y
            c.atMost = 1 + below(4);
        }
        net.invariant.push_back(c);
    }
    const int edges = locations + below(4);
    for (int e = 0; e < edges; ++e) {
        Edge edge;
        edge.from = e < locations - 1 ? e : below(locations);
        edge.to = e < locations - 1 ? e + 1 : below(locations);
        if (below(4) != 0) {
            edge.guard.clock = below(clocks);
            switch (below(3)) {
            case 0: edge.guard.atLeast = below(5); break;
            case 1: edge.guard.atMost = below(5); break;
            default: edge.guard.atLeast = edge.guard.atMost = below(5); break;
            }
        }
        // x is reset often, y now and then, z seldom.
        edge.reset = {below(2) == 0, below(4) == 0, below(10) == 0};
        net.edges.push_back(edge);
    }
    net.asked = below(clocks);
    if (below(3) != 0) net.goal = below(locations);
    if (below(2) == 0) {
        net.condition.clock = below(clocks);
        if (below(2) == 0)
            net.condition.atMost = below(6);
        else
            net.condition.atLeast = below(6);
    }
    // A third of the networks only time their runs with the asked clock:
    // nothing compares it, but edges may still reset it.
    if (below(3) == 0) {
        auto forget = [&](Constraint& c) {
            if (c.clock == net.asked) c = Constraint{};
        };
        for (Constraint& c : net.invariant) forget(c);
        for (Edge& e : net.edges) {
            forget(e.guard);
            if (below(3) == 0) e.reset[static_cast<size_t>(net.asked)] = true;
        }
        forget(net.condition);
    }
    return net;
}

std::string constraintText(const Constraint& c)
{
    std::string text;
    if (c.atLeast >= 0) text = std::string(names[c.clock]) + " >= " + std::to_string(c.atLeast);
    if (c.atMost >= 0) text += (text.empty() ? "" : " && ") + std::string(names[c.clock]) + " <= " + std::to_string(c.atMost);
    return text;
}

std::string escaped(const std::string& text)
{
    std::string out;
    for (const char ch : text) {
        if (ch == '<') out += "&lt;";
        else if (ch == '>') out += "&gt;";
        else if (ch == '&') out += "&amp;";
        else out += ch;
    }
    return out;
}

std::string xml(const Network& net)
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>clock x, y, z;</declaration>\n"
        << "<template><name>T</name>\n";
    for (size_t l = 0; l < net.invariant.size(); ++l) {
        out << "<location id=\"l" << l << "\"><name>L" << l << "</name>";
        if (net.invariant[l].clock >= 0)
            out << "<label kind=\"invariant\">" << escaped(constraintText(net.invariant[l])) << "</label>";
        out << "</location>\n";
    }
    out << "<init ref=\"l0\"/>\n";
    for (const Edge& e : net.edges) {
        out << "<transition><source ref=\"l" << e.from << "\"/><target ref=\"l" << e.to << "\"/>";
        if (e.guard.clock >= 0) out << "<label kind=\"guard\">" << escaped(constraintText(e.guard)) << "</label>";
        std::string update;
        for (int c = 0; c < clocks; ++c) {
            if (e.reset[static_cast<size_t>(c)]) update += (update.empty() ? "" : ", ") + std::string(names[c]) + " = 0";
        }
        if (!update.empty()) out << "<label kind=\"assignment\">" << update << "</label>";
        out << "</transition>\n";
    }
    out << "</template>\n<system>P = T(); system P;</system></nta>\n";
    return out.str();
}

std::string conditionText(const Network& net)
{
    std::string text;
    if (net.goal) text = "P.L" + std::to_string(*net.goal);
    if (net.condition.clock >= 0) text += (text.empty() ? "" : " && ") + constraintText(net.condition);
    return text;
}

/// The least and largest values of the asked clock over the reachable states
/// that meet the condition; largest empty for no limit. Nothing when none does.
struct Extremes {
    int least = 0;
    std::optional<int> largest;
    bool leastKnown = true;  ///< false when the least lies past the oracle's bound
};

std::optional<Extremes> oracle(const Network& net)
{
    // Largest constants: per clock, and of the asked clock with the condition.
    std::array<int, clocks> constant{};
    auto note = [&](const Constraint& c) {
        if (c.clock >= 0) constant[static_cast<size_t>(c.clock)] = std::max({constant[static_cast<size_t>(c.clock)], c.atLeast, c.atMost});
    };
    for (const Constraint& c : net.invariant) note(c);
    for (const Edge& e : net.edges) note(e.guard);
    note(net.condition);
    const auto asked = static_cast<size_t>(net.asked);
    // Distinct states of the other clocks, each capped one past its constant.
    int others = static_cast<int>(net.invariant.size());
    for (size_t c = 0; c < clocks; ++c) {
        if (c != asked) others *= constant[c] + 2;
    }
    const int limit = constant[asked] + 2 + others;
    std::array<int, clocks> cap{};
    for (size_t c = 0; c < clocks; ++c) cap[c] = c == asked ? limit : constant[c] + 1;

    using State = std::pair<int, std::array<int, clocks>>;
    auto inside = [&](const State& s) { return holds(net.invariant[static_cast<size_t>(s.first)], s.second); };
    auto meets = [&](const State& s) { return (!net.goal || s.first == *net.goal) && holds(net.condition, s.second); };
    State start{0, {}};
    if (!inside(start)) return std::nullopt;
    std::set<State> seen{start};
    std::deque<State> queue{start};
    std::optional<Extremes> found;
    while (!queue.empty()) {
        const State s = queue.front();
        queue.pop_front();
        if (meets(s)) {
            const int v = s.second[asked];
            if (!found) found = Extremes{v, v};
            found->least = std::min(found->least, v);
            if (found->largest) found->largest = std::max(*found->largest, v);
        }
        std::vector<State> next;
        for (const Edge& e : net.edges) {
            if (e.from != s.first || !holds(e.guard, s.second)) continue;
            State t{e.to, s.second};
            for (size_t c = 0; c < clocks; ++c) {
                if (e.reset[c]) t.second[c] = 0;
            }
            next.push_back(t);
        }
        State later = s;
        for (size_t c = 0; c < clocks; ++c) later.second[c] = std::min(cap[c], later.second[c] + 1);
        next.push_back(later);
        for (const State& t : next) {
            if (inside(t) && seen.insert(t).second) queue.push_back(t);
        }
    }
    if (found) {
        if (found->largest && *found->largest >= limit) found->largest.reset();
        found->leastKnown = found->least < limit;
    }
    return found;
}

/// A job that fails the search once it explored more states than a bound.
class BoundedJob : public velmor::test::TestJob {
public:
    using TestJob::TestJob;
    void progress() override
    {
        if (++steps > 20000) throw std::runtime_error("the search outgrew its bound");
    }
};

constexpr int32_t rawInfinity = 0x7FFFFFFE;

/// The records of the expressions of a sup, inf or bounds query.
std::vector<BoundResult> checkAll(const std::string& model, const std::string& query,
                                  const VerificationOptions& options = {})
{
    ZOLT::Document document;
    ZOLT::position_tracker.restart();
    EXPECT_EQ(ZOLT::parse_xml_buffer(model.c_str(), document, true, {}), 0) << model;
    auto checker = std::make_shared<ModelChecker>(document, options, velmor::test::symbolicBackends());
    checker->initialise();
    auto builder = checker->makePropertyBuilder();
    builder->parse(query.c_str());
    if (builder->getProperties().empty()) throw std::invalid_argument("the query does not parse: " + query);
    auto job = std::make_shared<BoundedJob>(std::move(builder->getProperties().back()));
    checker->run(job);
    EXPECT_EQ(job->status, ZOLT::SATISFIED);
    return checker->bounds();
}

/// The record of the one expression of a query; nothing when the condition
/// was never met.
std::optional<BoundResult> check(const std::string& model, const std::string& query, const VerificationOptions& options)
{
    const BoundResult record = checkAll(model, query, options).at(0);
    if (!record.known || record.intervals.empty()) return std::nullopt;
    return record;
}

/// The searches the stage must work with: the automatic extrapolation (local
/// for these queries), the one for difference constraints, and a fastest
/// trace, which keeps the time clock's lower bounds as well.
struct Variant {
    const char* name;
    VerificationOptions options;
};

std::vector<Variant> variants()
{
    std::vector<Variant> all(3);
    all[0].name = "automatic";
    all[1].name = "difference extrapolation";
    all[1].options.extrapolation = Extrapolation::difference;
    all[2].name = "fastest trace";
    all[2].options.traceKind = TraceKind::optimal;
    all[2].options.traceOptimality = TraceOptimality::fastest;
    return all;
}

TEST(ClockGrowth, BoundsOfClocksMatchAnOracleOnGeneratedNetworksWithLoops)
{
    int unbounded = 0, bounded = 0, never = 0;
#ifdef VELMOR_SANITIZED
    // A sanitized run is many times slower.
    const uint32_t networks = 30;
#else
    const uint32_t networks = 150;
#endif
    for (uint32_t seed = 1; seed <= networks; ++seed) {
        const Network net = generate(seed * 2654435761u + 17);
        const std::string model = xml(net);
        const std::string condition = conditionText(net);
        const std::string braces = condition.empty() ? "" : "{" + condition + "}";
        const std::string clock = names[net.asked];
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + braces + " " + clock + "\n" + model);
        const std::optional<Extremes> expected = oracle(net);
        if (!expected) {
            ++never;
        } else {
            expected->largest ? ++bounded : ++unbounded;
        }
        for (const Variant& variant : variants()) {
            SCOPED_TRACE(variant.name);
            std::optional<BoundResult> sup, inf, bounds;
            ASSERT_NO_THROW(sup = check(model, "sup" + braces + ": " + clock, variant.options));
            ASSERT_NO_THROW(inf = check(model, "inf" + braces + ": " + clock, variant.options));
            ASSERT_NO_THROW(bounds = check(model, "bounds" + braces + ": " + clock, variant.options));
            if (!expected) {
                EXPECT_FALSE(sup);
                EXPECT_FALSE(inf);
                EXPECT_FALSE(bounds);
                continue;
            }
            ASSERT_TRUE(sup && inf && bounds);
            const int32_t top = expected->largest ? 2 * *expected->largest + 1 : rawInfinity;
            EXPECT_EQ(sup->intervals.front().first, top) << "sup";
            EXPECT_EQ(bounds->intervals.back().second, top) << "bounds, upper end";
            if (expected->leastKnown) {
                EXPECT_EQ(inf->intervals.back().second, 2 * expected->least + 1) << "inf";
                EXPECT_EQ(bounds->intervals.front().first, 2 * expected->least + 1) << "bounds, lower end";
            }
        }
    }
#ifndef VELMOR_SANITIZED
    // The generator must give every kind of answer.
    EXPECT_GE(unbounded, 20);
    EXPECT_GE(bounded, 20);
    EXPECT_GE(never, 3);
#endif
}

TEST(ClockGrowth, BoundsOfSeveralClocksAtOnceMatchTheOracleClockByClock)
{
    // The clocks of one query grow apart or together, and each is reset on
    // loops of its own: a loop closes for the clocks that grew on it.
#ifdef VELMOR_SANITIZED
    const uint32_t networks = 12;
#else
    const uint32_t networks = 60;
#endif
    for (uint32_t seed = 1; seed <= networks; ++seed) {
        Network net = generate(seed * 40503u + 5);
        const std::string model = xml(net);
        const std::string condition = conditionText(net);
        const std::string braces = condition.empty() ? "" : "{" + condition + "}";
        SCOPED_TRACE("seed " + std::to_string(seed) + ": bounds" + braces + ": x, y, z\n" + model);
        for (const Variant& variant : variants()) {
            SCOPED_TRACE(variant.name);
            std::vector<BoundResult> records;
            ASSERT_NO_THROW(records = checkAll(model, "bounds" + braces + ": x, y, z", variant.options));
            ASSERT_EQ(records.size(), 3u);
            for (int c = 0; c < clocks; ++c) {
                SCOPED_TRACE(names[c]);
                net.asked = c;
                const std::optional<Extremes> expected = oracle(net);
                const BoundResult& got = records[static_cast<size_t>(c)];
                ASSERT_EQ(expected.has_value(), got.known && !got.intervals.empty());
                if (!expected) continue;
                EXPECT_EQ(got.intervals.back().second, expected->largest ? 2 * *expected->largest + 1 : rawInfinity);
                if (expected->leastKnown) {
                    EXPECT_EQ(got.intervals.front().first, 2 * expected->least + 1);
                }
            }
        }
    }
}

}  // namespace
