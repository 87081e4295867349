// Concrete delays and backward refinement of rebuilt symbolic paths. Each
// path comes from a real search and trace rebuild on a small model; the
// delays of the hand-made rows are worked out by hand, and every run, of
// those rows and of generated models, is replayed forward: entered where the
// transition leads, held in every zone, ending at the valuation asked for.

#include "driver/traces/path_delays.h"

#include "driver/jobs/verification_job.h"
#include "driver/model_checker.h"
#include "driver/traces/symbolic_trace.h"
#include "model/builders/property_builder.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"
#include "runtime/edge.h"
#include "runtime/expression.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "zones/bound.h"

#include "row_name.h"
#include "test_backends.h"
#include "test_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// ---- models -------------------------------------------------------------------------

struct Loc {
    Loc(std::string name, std::string invariant = "", std::string kind = "")
        : name(std::move(name)), invariant(std::move(invariant)), kind(std::move(kind))
    {
    }
    std::string name;
    std::string invariant;
    std::string kind;  ///< "", "urgent" or "committed"
};

struct Move {
    Move(std::string from, std::string to, std::string guard = "", std::string assignment = "")
        : from(std::move(from)), to(std::move(to)), guard(std::move(guard)), assignment(std::move(assignment))
    {
    }
    std::string from, to;
    std::string guard;
    std::string assignment;
};

std::string escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

/// One template P over the global clocks x and y; its first location is initial.
std::string xml(const std::vector<Loc>& locations, const std::vector<Move>& moves)
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>clock x, y;</declaration>"
        << "<template><name>P</name>";
    for (const Loc& l : locations) {
        out << "<location id=\"" << l.name << "\"><name>" << l.name << "</name>";
        if (!l.invariant.empty()) out << "<label kind=\"invariant\">" << escaped(l.invariant) << "</label>";
        if (!l.kind.empty()) out << "<" << l.kind << "/>";
        out << "</location>";
    }
    out << "<init ref=\"" << locations.front().name << "\"/>";
    for (const Move& m : moves) {
        out << "<transition><source ref=\"" << m.from << "\"/><target ref=\"" << m.to << "\"/>";
        if (!m.guard.empty()) out << "<label kind=\"guard\">" << escaped(m.guard) << "</label>";
        if (!m.assignment.empty()) out << "<label kind=\"assignment\">" << escaped(m.assignment) << "</label>";
        out << "</transition>";
    }
    out << "</template><system>system P;</system></nta>";
    return out.str();
}

/// A model checked for an E<> query with a trace, and the path rebuilt from it.
struct Traced {
    ZOLT::Document document;
    std::shared_ptr<ModelChecker> checker;
    std::shared_ptr<AbstractJob> job;
    std::shared_ptr<Path> last;  ///< empty when the target is unreachable

    Traced(const std::string& model, const std::string& query)
    {
        if (ZOLT::parse_xml_buffer(model.c_str(), document, true, {}) != 0 || !document.errors.empty())
            throw std::invalid_argument("the model does not load:\n" + model);
        VerificationOptions options;
        options.traceKind = TraceKind::some;
        checker = std::make_shared<ModelChecker>(document, options, velmor::test::symbolicBackends());
        DriverSettings settings;
        settings.searchWorkers = 1;  // paths this small are not worth a thread
        checker->setSettings(settings);
        checker->initialise();
        auto builder = checker->makePropertyBuilder();
        builder->parse(query.c_str());
        if (builder->getProperties().empty()) throw std::invalid_argument("the query does not parse: " + query);
        job = std::make_shared<velmor::test::TestJob>(std::move(builder->getProperties().back()));
        checker->run(job);
        // With stopped clocks the zones hold more than the runs reach: a
        // target found there is only maybe reached.
        if (job->status != ZOLT::SATISFIED && job->status != ZOLT::MAYBE_SATISFIED) return;
        if (!job->tracePrefix) return;  // an over-approximated search keeps no trace
        SymbolicState* initial = checker->getSystem()->initialSymbolicState();
        last = checker->symbolicTrace(*initial, job->tracePrefix, job->expression(0));
        SymbolicState::recycle(initial);
        if (!last) throw std::logic_error("no path for a satisfied query: " + query);
    }

    System& system() { return *checker->getSystem(); }

    /// The clock's index; "time" is the clock that reads the whole duration.
    uint32_t clock(const std::string& name)
    {
        if (name == "time") return static_cast<uint32_t>(system().timeClock);
        for (uint32_t c = 1; c < system().clocks.size(); ++c)
            if (system().clocks[c]->getName() == name) return c;
        throw std::invalid_argument("no clock " + name);
    }

    std::vector<Path*> nodes()
    {
        std::vector<Path*> out;
        for (Path* p = linkPathForward(last.get()); p != nullptr; p = p->next) out.push_back(p);
        return out;
    }

    /// A valuation of the last zone narrowed by the query's target.
    std::vector<double> endOfTarget()
    {
        SymbolicState* probe = last->state->clone();
        std::vector<double> v(probe->zoneDimension());
        SymbolicEvalContext context(probe);
        job->expression(0)->evaluate(context);
        probe->zone.getValuation(v.data(), probe->zoneDimension());
        SymbolicState::recycle(probe);
        return v;
    }
};

// ---- the forward replay -------------------------------------------------------------

bool runsIn(SymbolicState* s) { return !s->isTimeBlocked() && !s->hasEnabledUrgentTransition(); }

std::vector<bool> stoppedIn(SymbolicState* s)
{
    System* system = s->getSystem();
    std::vector<bool> out(s->zoneDimension(), false);
    std::vector<uint32_t> bits(2 * ((system->clocks.size() + 31) / 32), 0u);
    SymbolicEvalContext context(s);
    if (!system->hasStopwatches || !system->stoppedClocks(context, bits.data())) return out;
    for (uint32_t c = 0; c < out.size(); ++c) out[c] = ((bits[c / 32] >> (c % 32)) & 1u) != 0;
    return out;
}

std::string show(const std::vector<double>& v)
{
    std::ostringstream out;
    for (double d : v) out << ' ' << d;
    return out.str();
}

/// Runs the path forward with its delays from the zero valuation and checks
/// that every step is possible and that the run ends at `end`.
void expectReplays(Traced& t, const std::vector<double>& end)
{
    std::vector<double> u(end.size(), 0.0);
    const std::vector<Path*> nodes = t.nodes();
    for (size_t k = 0; k < nodes.size(); ++k) {
        SCOPED_TRACE("node " + std::to_string(k) + " entered at" + show(u));
        SymbolicState* s = nodes[k]->state;
        const auto dim = s->zoneDimension();
        EXPECT_TRUE(s->zone.containsPoint(u.data(), dim));
        EXPECT_GE(nodes[k]->delay, 0.0);
        if (!runsIn(s)) {
            EXPECT_EQ(nodes[k]->delay, 0.0);
        }
        const std::vector<bool> stopped = stoppedIn(s);
        for (uint32_t c = 1; c < dim; ++c)
            if (!stopped[c]) u[c] += nodes[k]->delay;
        SCOPED_TRACE("left at" + show(u));
        EXPECT_TRUE(s->zone.containsPoint(u.data(), dim));
        if (k + 1 == nodes.size()) break;
        const Transition move = nodes[k + 1]->transition;
        SymbolicState* guarded = s->copy();
        {
            SymbolicEvalContext context(guarded);
            for (Edge* const* e = move.begin(); *e != nullptr; ++e) (*e)->isClockGuardSatisfied(context);
        }
        EXPECT_TRUE(guarded->zone.containsPoint(u.data(), dim)) << "a guard does not hold";
        SymbolicState::recycle(guarded);
        StepRecord step;
        recordStep(s, move, nullptr, step);
        for (const auto& [clock, value] : step.writes)
            u[static_cast<size_t>(clock)] = value >= 0 ? value : u[static_cast<size_t>(-value)];
    }
    for (size_t c = 1; c < end.size(); ++c) EXPECT_NEAR(u[c], end[c], 1e-9) << "clock " << c;
}

// ---- hand-made rows -----------------------------------------------------------------

struct DelayRow {
    const char* name;
    std::vector<Loc> locations;
    std::vector<Move> moves;
    const char* query;
    /// Where the run ends, by clock name; empty: a valuation of the last zone
    /// narrowed by the query's target.
    std::map<std::string, double> end;
    std::vector<double> delays;  ///< per node, from the initial one
};
using velmor::test::PrintTo;

class ConcreteDelays : public ::testing::TestWithParam<DelayRow> {};

TEST_P(ConcreteDelays, AreWorkedOutByHandAndReplay)
{
    const DelayRow& row = GetParam();
    Traced t(xml(row.locations, row.moves), row.query);
    ASSERT_TRUE(t.last) << row.query;
    std::vector<double> end;
    if (row.end.empty()) {
        end = t.endOfTarget();
    } else {
        end.assign(t.last->state->zoneDimension(), 0.0);
        for (const auto& [name, value] : row.end) end[t.clock(name)] = value;
    }
    // Buffered updates reach the clocks through the context's state: the
    // same run, and the path's own zones left alone.
    for (bool modest : {false, true}) {
        SCOPED_TRACE(modest ? "buffered updates" : "plain updates");
        t.system().modestUpdates = modest;
        ASSERT_NO_THROW(computeConcreteDelays(*t.last, end)) << show(end);
        std::vector<double> got;
        for (Path* p : t.nodes()) got.push_back(p->delay);
        ASSERT_EQ(got.size(), row.delays.size()) << show(got);
        for (size_t k = 0; k < got.size(); ++k)
            EXPECT_NEAR(got[k], row.delays[k], 1e-9) << "node " << k << ":" << show(got);
        expectReplays(t, end);
    }
}

const DelayRow delayRows[] = {
    // x is reset at 3, so it reads 2 at the end: 3 in A, 2 in B, none in C.
    {"reset on the way",
     {{"A"}, {"B"}, {"C"}},
     {{"A", "B", "x >= 1", "x = 0"}, {"B", "C", "x >= 2"}},
     "E<> P.C && y >= 5",
     {},
     {3, 2, 0}},
    // The end is at 3; going back, x > 1 is approached to within the margin 0.5.
    {"strict guard keeps a margin", {{"A"}, {"B"}}, {{"A", "B", "x > 1"}}, "E<> P.B && x >= 3", {}, {1.5, 1.5}},
    // Below 2 and above 1 on both sides: x is reset at y = 1.5.
    {"strict invariant and strict guard",
     {{"A", "x < 2"}, {"B"}},
     {{"A", "B", "x > 1", "x = 0"}},
     "E<> P.B && y >= 3",
     {},
     {1.5, 1.5}},
    // x is reset when y > 1 and reads 2 at y = 3.2: the reset came at 1.2,
    // closer to the strict bound than the first margin.
    {"strict guard before a reset is approached until the entry is exact",
     {{"A"}, {"B"}},
     {{"A", "B", "y > 1", "x = 0"}},
     "E<> P.B",
     {{"x", 2}, {"y", 3.2}, {"time", 3.2}},
     {1.2, 2}},
    // y stands still in B, so it reads at the end what it read on leaving A.
    {"stopped clock keeps its value",
     {{"A"}, {"B", "y' == 0"}, {"C"}},
     {{"A", "B"}, {"B", "C", "x >= 4 && y >= 1"}},
     "E<> P.C",
     {},
     {1, 3, 0}},
    // x = 3 when it is reset on leaving U; U is urgent, so A was left at 3 too.
    {"urgent location lets no time pass",
     {{"A"}, {"U", "", "urgent"}, {"B"}},
     {{"A", "U", "x >= 2"}, {"U", "B", "", "x = 0"}},
     "E<> P.B && y >= 3",
     {},
     {3, 0, 0}},
    {"committed end lets no time pass",
     {{"A"}, {"C", "", "committed"}},
     {{"A", "C", "x >= 2"}},
     "E<> P.C && x >= 3",
     {},
     {3, 0}},
    // x is reset at 1 and copied into y at 3; both read 3 at 4.
    {"clock copied into another",
     {{"A"}, {"B"}, {"C"}},
     {{"A", "B", "x >= 1", "x = 0"}, {"B", "C", "x >= 2", "y = x"}},
     "E<> P.C && x >= 3",
     {},
     {1, 2, 1}},
};

INSTANTIATE_TEST_SUITE_P(Rows, ConcreteDelays, ::testing::ValuesIn(delayRows), velmor::test::RowName{});

// ---- backward refinement ------------------------------------------------------------

/// lo <= x_clock - x_minus <= hi in the zone of node `node`; hi < 0 for no upper bound.
struct Span {
    size_t node;
    std::string clock, minus;  ///< minus empty: the reference clock
    int32_t lo, hi;
};

struct RefineRow {
    const char* name;
    std::vector<Loc> locations;
    std::vector<Move> moves;
    const char* query;
    std::vector<Span> spans;
};

class BackwardRefinement : public ::testing::TestWithParam<RefineRow> {};

TEST_P(BackwardRefinement, KeepsWhatLeadsToTheEnd)
{
    const RefineRow& row = GetParam();
    Traced t(xml(row.locations, row.moves), row.query);
    ASSERT_TRUE(t.last) << row.query;
    refineBackward(*t.last);
    const std::vector<Path*> nodes = t.nodes();
    for (const Span& span : row.spans) {
        SCOPED_TRACE("node " + std::to_string(span.node) + ": " + span.clock + " - " + span.minus);
        ASSERT_LT(span.node, nodes.size());
        const dbm::fed_t& zone = nodes[span.node]->state->zone;
        ASSERT_EQ(zone.size(), 1u);
        const uint32_t i = t.clock(span.clock);
        const uint32_t j = span.minus.empty() ? 0 : t.clock(span.minus);
        EXPECT_EQ(zone.const_dbmt()(j, i), dbm::dbm_bound_le(-span.lo));
        EXPECT_EQ(zone.const_dbmt()(i, j), span.hi < 0 ? dbm::dbm_LS_INFINITY : dbm::dbm_bound_le(span.hi));
    }
    // A run of the refined path ends where it is asked to.
    const std::vector<double> end = t.endOfTarget();
    ASSERT_NO_THROW(computeConcreteDelays(*t.last, end));
    expectReplays(t, end);
}

const RefineRow refineRows[] = {
    {"later guard narrows earlier zones",
     {{"A", "x <= 5"}, {"B"}, {"C"}},
     {{"A", "B", "x >= 1"}, {"B", "C", "x <= 2"}},
     "E<> P.C",
     {{0, "x", "", 0, 2}, {1, "x", "", 1, 2}, {2, "x", "", 1, -1}}},
    // C wants y <= 4 with x >= 2, so x was reset at y in [1, 2].
    {"through a reset",
     {{"A"}, {"B", "x <= 3"}, {"C"}},
     {{"A", "B", "x >= 1", "x = 0"}, {"B", "C", "x >= 2 && y <= 4"}},
     "E<> P.C",
     {{0, "x", "", 0, 2}, {1, "y", "x", 1, 2}, {1, "x", "", 0, 3}}},
    // U lets no time pass: only its states with x >= 3 go on.
    {"urgent location is not taken back in time",
     {{"A"}, {"U", "", "urgent"}, {"B"}},
     {{"A", "U", "x >= 1"}, {"U", "B", "x >= 3"}},
     "E<> P.B",
     {{0, "x", "", 0, -1}, {1, "x", "", 3, -1}}},
    // y stands still in B: B must be entered with y <= 1, whatever x reads.
    {"stopped clock stays where it is",
     {{"A"}, {"B", "y' == 0"}, {"C"}},
     {{"A", "B"}, {"B", "C", "x >= 4 && y <= 1"}},
     "E<> P.C",
     {{0, "x", "", 0, 1}, {1, "y", "", 0, 1}, {1, "x", "y", 0, -1}}},
};

INSTANTIATE_TEST_SUITE_P(Rows, BackwardRefinement, ::testing::ValuesIn(refineRows), velmor::test::RowName{});

// ---- generated models ---------------------------------------------------------------

/// A chain L0 -> L1 -> ... with a few edges more, random bounds (strict or
/// not), resets to 0 and to 2, clock copies, stopped clocks, urgent and
/// committed locations; the query asks for the last location, sometimes with
/// a bound on a clock.
struct Generated {
    std::vector<Loc> locations;
    std::vector<Move> moves;
    std::string query;
};

Generated generate(std::mt19937& draw)
{
    auto below = [&](int n) { return static_cast<int>(draw() % static_cast<uint32_t>(n)); };
    const char* const clocks[] = {"x", "y"};
    // Lower bounds first: they leave most goals reachable.
    const char* const ops[] = {" >= ", " > ", " >= ", " > ", " <= ", " < ", " == "};
    auto bound = [&] {
        if (below(8) == 0) return std::string("x - y") + ops[below(6)] + std::to_string(below(5) - 2);
        return clocks[below(2)] + std::string(ops[below(7)]) + std::to_string(below(5));
    };
    Generated g;
    const int count = 3 + below(3);
    for (int l = 0; l < count; ++l) {
        std::string invariant;
        if (below(3) == 0)
            invariant = clocks[below(2)] + std::string(below(2) ? " <= " : " < ") + std::to_string(2 + below(5));
        if (below(5) == 0) invariant += (invariant.empty() ? "" : " && ") + std::string(clocks[below(2)]) + "' == 0";
        const int kind = below(10);
        g.locations.emplace_back("L" + std::to_string(l), invariant,
                                 l == 0 || kind > 1 ? "" : (kind == 0 ? "urgent" : "committed"));
    }
    auto move = [&](int from, int to) {
        std::string guard;
        for (int k = below(4) / 2; k > 0; --k) guard += (guard.empty() ? "" : " && ") + bound();
        std::string assignment;
        switch (below(8)) {
        case 0:
        case 1:
        case 2: assignment = clocks[below(2)] + std::string(" = 0"); break;
        case 3: assignment = "x = 0, y = 0"; break;
        case 4: assignment = clocks[below(2)] + std::string(" = 2"); break;
        case 5: assignment = below(2) ? "y = x" : "x = y"; break;
        default: break;
        }
        g.moves.emplace_back("L" + std::to_string(from), "L" + std::to_string(to), guard, assignment);
    };
    for (int l = 0; l + 1 < count; ++l) move(l, l + 1);
    for (int k = below(3); k > 0; --k) move(below(count), below(count));
    g.query = "E<> P.L" + std::to_string(count - 1);
    if (below(2) == 0) g.query += " && " + bound();
    return g;
}

/// A point of the zone drawn at random (each clock in turn between the bounds
/// the clocks drawn before leave it), or the zone's own choice when the draw
/// lands on a strict bound.
std::vector<double> randomPoint(const dbm::fed_t& zone, std::mt19937& draw)
{
    const dbm::cindex_t dim = zone.getDimension();
    const dbm::dbm_t& d = zone.const_dbmt();
    std::vector<double> p(dim, 0.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (dbm::cindex_t i = 1; i < dim; ++i) {
        double lo = -dbm::dbm_bound_constant(d(0, i));
        double hi = d(i, 0) == dbm::dbm_LS_INFINITY ? HUGE_VAL : dbm::dbm_bound_constant(d(i, 0));
        for (dbm::cindex_t k = 1; k < i; ++k) {
            if (d(i, k) != dbm::dbm_LS_INFINITY) hi = std::min(hi, p[k] + dbm::dbm_bound_constant(d(i, k)));
            if (d(k, i) != dbm::dbm_LS_INFINITY) lo = std::max(lo, p[k] - dbm::dbm_bound_constant(d(k, i)));
        }
        if (hi == HUGE_VAL) hi = lo + 4;
        p[i] = lo + unit(draw) * (hi - lo);
    }
    if (!zone.containsPoint(p.data(), dim)) zone.getValuation(p.data(), dim);
    return p;
}

TEST(ConcreteDelays, ReplayOnGeneratedModels)
{
#ifdef VELMOR_SANITIZED
    // Each model checker's set-up is slow under the sanitizers.
    const uint32_t models = 12;
#else
    const uint32_t models = 200;
#endif
    int paths = 0, stopwatchPaths = 0, unsolved = 0;
    for (uint32_t seed = 1; seed <= models; ++seed) {
        std::mt19937 draw(seed * 2654435761u);
        const Generated g = generate(draw);
        const std::string model = xml(g.locations, g.moves);
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + g.query + "\n" + model);
        Traced t(model, g.query);
        if (!t.last) continue;
        ++paths;
        if (t.system().stopwatchesUsed) ++stopwatchPaths;
        SymbolicState* probe = t.last->state->clone();
        {
            SymbolicEvalContext context(probe);
            t.job->expression(0)->evaluate(context);
        }
        const std::vector<double> end = randomPoint(probe->zone, draw);
        SymbolicState::recycle(probe);
        SCOPED_TRACE("ending at" + show(end));
        try {
            computeConcreteDelays(*t.last, end);
        } catch (const std::out_of_range& e) {
            // Zones of stopped clocks hold more than the runs reach (a DBM
            // cannot say y - 2 = t - x), so a run back from a point may not
            // exist: then no delays rather than wrong ones.
            if (t.system().stopwatchesUsed) {
                ++unsolved;
                continue;
            }
            ADD_FAILURE() << e.what();
            return;
        }
        expectReplays(t, end);
        if (::testing::Test::HasFailure()) return;
    }
#ifndef VELMOR_SANITIZED
    EXPECT_GE(paths, 100);
    // About one in five of those with stopped clocks: a walk that weighed only
    // the clocks' own lower bounds would leave a third of them without.
    EXPECT_LE(unsolved, stopwatchPaths / 4) << "of " << paths << " paths, " << stopwatchPaths << " with stopped clocks";
#endif
}

}  // namespace
