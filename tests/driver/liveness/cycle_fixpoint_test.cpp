// Whether a cycle repeats: the relation of one round, squared, against the
// step-by-step fixpoint, on generated rings of one process (random guards,
// invariants, clock writes, urgent and committed locations) with random
// node zones, some of them non-convex.

#include "driver/liveness/cycle_fixpoint.h"
#include "driver/model_checker.h"
#include "driver/options/verification_options.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"
#include "model/parsing/position_tracker.h"
#include "runtime/edge.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/variable.h"

#include "test_backends.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The source text of a model with one process, and its number of locations, which is also its
// number of edges.
struct Ring {
    std::string text;
    int length = 0;
};

// Draws models and zones from one seeded engine. Every draw moves the engine on, so adding,
// removing or reordering draws changes all cases after it. The standard fixes the engine's numbers
// but not those of uniform_int_distribution, nor the order in which the operands of a + are
// evaluated, so a seed names the same case only with the same compiler and library.
class Generator {
public:
    explicit Generator(uint32_t seed) : rng(seed) {}

    // Both ends are included.
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    std::string atom()
    {
        static const char* const clocks[] = {"x", "y"};
        static const char* const ops[] = {"<", "<=", ">", ">="};
        // One atom in five compares the difference of the clocks; the others bound a single clock.
        if (uniform(0, 4) == 0) return std::string("x - y ") + ops[uniform(0, 3)] + " " + std::to_string(uniform(-2, 2));
        return std::string(clocks[uniform(0, 1)]) + " " + ops[uniform(0, 3)] + " " + std::to_string(uniform(0, 4));
    }

    // Builds locations L0 to L(length - 1), joined in a circle by one edge each. With length 1 the
    // only edge is the self-loop L0 -> L0.
    Ring ring()
    {
        Ring r;
        r.length = uniform(1, 4);
        std::string states;
        std::string urgent;
        std::string committed;
        for (int i = 0; i < r.length; ++i) {
            states += (i ? ", L" : "L") + std::to_string(i);
            if (uniform(0, 2) == 0) states += std::string(" { ") + (uniform(0, 1) ? "x" : "y") + " <= " + std::to_string(uniform(1, 5)) + " }";
            // One draw decides both properties, so a location is urgent, committed or neither, but
            // not both.
            const int kind = uniform(0, 9);
            if (kind == 0) urgent += (urgent.empty() ? "" : ", ") + std::string("L") + std::to_string(i);
            if (kind == 1) committed += (committed.empty() ? "" : ", ") + std::string("L") + std::to_string(i);
        }
        std::string trans;
        static const char* const writes[] = {"x = 0", "y = 0", "x = 1", "y = x"};
        for (int i = 0; i < r.length; ++i) {
            std::string guard;
            // The count is drawn once, when the loop starts, and gives zero to two atoms. The
            // atoms may contradict each other, so some guards can never hold.
            for (int k = uniform(0, 2); k > 0; --k) guard += (guard.empty() ? "" : " && ") + atom();
            std::string assign;
            for (int k = uniform(0, 2); k > 0; --k) assign += (assign.empty() ? "" : ", ") + std::string(writes[uniform(0, 3)]);
            // The remainder closes the circle: with length 3 the last edge is L2 -> L0.
            trans += (i ? ",\n  L" : "  L") + std::to_string(i) + " -> L" + std::to_string((i + 1) % r.length) + " {";
            if (!guard.empty()) trans += " guard " + guard + ";";
            if (!assign.empty()) trans += " assign " + assign + ";";
            trans += " }";
        }
        r.text = "clock x, y;\nprocess P() {\n  state " + states + ";\n";
        if (!urgent.empty()) r.text += "  urgent " + urgent + ";\n";
        if (!committed.empty()) r.text += "  commit " + committed + ";\n";
        r.text += "  init L0;\n  trans\n" + trans + ";\n}\nsystem P;\n";
        return r;
    }

    /// A zone over the system's clocks bounding x and y by a few random constraints.
    dbm::fed_t zone(dbm::cindex_t dim, dbm::cindex_t x, dbm::cindex_t y)
    {
        // Index 0 is the reference clock, whose value is always zero, so a constraint against it
        // bounds a single clock.
        const dbm::cindex_t mine[] = {0, x, y};
        // Contradictory constraints give an empty zone, which is thrown away and drawn again. A
        // draw of no constraints leaves the initial zone, so the loop comes to an end.
        for (;;) {
            dbm::fed_t z(dim);
            z.setInit();
            for (int k = uniform(0, 3); k > 0; --k) {
                const dbm::cindex_t i = mine[uniform(0, 2)];
                const dbm::cindex_t j = mine[uniform(0, 2)];
                if (i == j) continue;
                // The bound limits clock i minus clock j. With i = 0 it is a lower limit: -3 says
                // that clock j is at least 3, or more than 3 if strict. With j = 0 it is an upper
                // limit from 0 to 8, and between x and y it runs from -3 to 3.
                const int c = i == 0 ? -uniform(0, 4) : uniform(j == 0 ? 0 : -3, j == 0 ? 8 : 3);
                z.constrain(i, j, dbm::dbm_bound(c, uniform(0, 1) == 1));
            }
            if (!z.isEmpty()) return z;
        }
    }

    std::mt19937 rng;
};

// Parses a model and prepares a checker for it. If parsing fails the checker stays null, so
// callers must test it before using the system or its clocks. The document is declared first and
// is therefore destroyed after the checker built on it.
struct Loaded {
    ZOLT::Document document;
    std::shared_ptr<ModelChecker> checker;

    explicit Loaded(const std::string& text)
    {
        // The tracker is shared by all parses, so it starts anew for each model.
        ZOLT::position_tracker.restart();
        if (!ZOLT::parse_model_buffer(text.c_str(), document, true)) return;
        checker = std::make_shared<ModelChecker>(document, VerificationOptions(), velmor::test::symbolicBackends());
        checker->initialise();
        checker->prepare(false);
    }
    System* system() { return checker->getSystem(); }
    dbm::cindex_t clock(const std::string& name)
    {
        for (size_t i = 0; i < system()->clocks.size(); ++i)
            if (system()->clocks[i]->getName() == name) return static_cast<dbm::cindex_t>(i);
        // This records a failure without stopping the test, so an index must still be returned; 0
        // is the reference clock.
        ADD_FAILURE() << "no clock " << name;
        return 0;
    }
};

TEST(CycleFixpoint, RoundRelationAgreesWithTheStepwiseFixpoint)
{
    int decided[2] = {0, 0};
    int undecided = 0;
    // Loading is the slow part: several draws of zones per ring.
    Generator rings(0);
    for (int r = 0; r < 80; ++r) {
        const Ring ring = rings.ring();
        Loaded m(ring.text);
        ASSERT_TRUE(m.checker) << ring.text;
        for (uint32_t draw = 0; draw < 6; ++draw) {
            // Numbers the cases 1 to 480 without repeats: ring 0 takes 1 to 6, ring 1 takes 7 to
            // 12. A failure prints the seed together with the model's text.
            const uint32_t seed = 6 * r + draw + 1;
            Generator g(seed);
            System* system = m.system();
            Process* p = system->processes[0].get();
            const dbm::cindex_t dim = static_cast<dbm::cindex_t>(system->clocks.size());
            const dbm::cindex_t x = m.clock("x");
            const dbm::cindex_t y = m.clock("y");

            // Node j stands for location L((n - j) % n), reached by the edge from the location before it.
            const int n = ring.length;
            std::vector<SymbolicState*> states;
            std::vector<CycleNode> nodes;
            std::vector<std::vector<Edge*>> edges(n);
            // The nodes hold the address of this empty pointer, so it has to stay alive while they
            // are used.
            const std::shared_ptr<Expression> none;
            for (int j = 0; j < n; ++j) {
                // The nodes run backwards round the ring. With n = 3, node 0 is L0 reached from
                // L2, node 1 is L2 reached from L1, and node 2 is L1 reached from L0.
                const int at = (n - j) % n;
                const int from = (at + n - 1) % n;
                SymbolicState* s = system->initialSymbolicState();
                s->setLocation(0, p->locations[at]);
                states.push_back(s);
                for (const auto& e : p->edges)
                    if (e->source == p->locations[from] && e->target == p->locations[at]) edges[j] = {&*e, nullptr};
                // One edge and the null that ends the list. Any other size means that the ring has
                // no edge between the two locations.
                ASSERT_EQ(edges[j].size(), 2u) << ring.text;
                dbm::fed_t zone = g.zone(dim, x, y);
                // One zone in four is a union of two, which need not be convex.
                if (g.uniform(0, 3) == 0) zone |= g.zone(dim, x, y);
                s->zone = zone;
                nodes.push_back(CycleNode{Transition::intern(edges[j].data()), &none, s, zone});
            }
            // As the loop test builds them: each zone inside the back image of the one before.
            std::vector<uint32_t> scratch;
            for (int j = 1; j < n; ++j) {
                dbm::fed_t back = nodes[j - 1].zone;
                // Turns the copy of the previous node's zone into its back image in place. That
                // zone has itself been cut already, so the limits pass on from node 0 to the last
                // node.
                liveness::stepBack(nodes[j].state, nodes[j - 1], back, scratch);
                nodes[j].zone &= back;
            }

            int steps = 0;
            // Lets a computation go on for 1999 rounds and refuses at the 2000th call. The counter
            // is captured by reference and set back to zero between the two methods, so each has
            // the full budget.
            auto round = [&steps] { return ++steps < 2000; };
            const liveness::CycleVerdict fast = liveness::roundRelationVerdict(nodes, round);
            steps = 0;
            const bool repeats = liveness::stepwise(nodes, round, scratch);
            // Here the counter belongs to the stepwise method alone. An answer given after its
            // budget ran out proves nothing, so such a case is set aside, as is one the round
            // relation leaves unknown.
            if (steps >= 2000 || fast == liveness::CycleVerdict::unknown) {
                ++undecided;
            } else {
                EXPECT_EQ(fast == liveness::CycleVerdict::repeats, repeats) << "seed " << seed << "\n" << ring.text;
                ++decided[repeats ? 1 : 0];
            }
            // The states are handed out by the system, so they go back before the loaded model is
            // destroyed.
            for (SymbolicState* s : states) SymbolicState::recycle(s);
        }
    }
    // Both answers come up often, and few cases escape the comparison.
    EXPECT_GT(decided[0], 60);
    // Without these limits the test could pass with hardly any comparison. Of the 480 cases more
    // than 440 must be compared, with over 60 for each answer.
    EXPECT_GT(decided[1], 60);
    EXPECT_LT(undecided, 40);
}

// Self-loops with a known answer; x stays below 50 in the loop's zone.
struct LoopRow {
    const char* name;
    const char* loop;  // the location's declaration and the edge's labels
    bool repeats;
};

class KnownLoops : public testing::TestWithParam<LoopRow> {};

TEST_P(KnownLoops, BothFormsAnswerAlike)
{
    const LoopRow& row = GetParam();
    Loaded m(std::string("clock x, y;\nprocess P() {\n") + row.loop + "\n}\nsystem P;\n");
    ASSERT_TRUE(m.checker) << row.loop;
    System* system = m.system();
    Process* p = system->processes[0].get();
    ASSERT_EQ(p->edges.size(), 1u);
    SymbolicState* s = system->initialSymbolicState();
    dbm::fed_t zone(static_cast<dbm::cindex_t>(system->clocks.size()));
    zone.setInit();
    zone.constrain(m.clock("x"), 0, dbm::dbm_bound_ls(50));
    s->zone = zone;
    Edge* edge[] = {p->edges[0].get(), nullptr};
    const std::shared_ptr<Expression> none;
    std::vector<CycleNode> nodes{CycleNode{Transition::intern(edge), &none, s, zone}};
    // No budget here: both methods have to finish by themselves on these loops.
    auto round = [] { return true; };
    const liveness::CycleVerdict fast = liveness::roundRelationVerdict(nodes, round);
    // An unknown verdict fails too, as these loops are simple enough to demand a definite answer.
    EXPECT_EQ(fast, row.repeats ? liveness::CycleVerdict::repeats : liveness::CycleVerdict::ends);
    std::vector<uint32_t> scratch;
    EXPECT_EQ(liveness::stepwise(nodes, round, scratch), row.repeats);
    SymbolicState::recycle(s);
}

// What decides is whether a round needs time and whether x is reset. Waiting one unit each round
// without resetting x uses up the room below 50, so that loop ends; resetting x as well lets it go
// on. In an urgent location no time passes: y >= 1 keeps holding if y is untouched, but fails for
// good once y is set to 0. The invariant y <= 0 has the same effect, as y can never grow to 1.
INSTANTIATE_TEST_SUITE_P(
    Rows, KnownLoops,
    testing::Values(LoopRow{"ZeroTimeRounds", "state L; init L; trans L -> L { };", true},
                    LoopRow{"WaitsOneEachRound", "state L; init L; trans L -> L { guard y >= 1; assign y = 0; };", false},
                    LoopRow{"ResetsTheBoundedClock",
                            "state L; init L; trans L -> L { guard y >= 1; assign x = 0, y = 0; };", true},
                    LoopRow{"UrgentCannotWait", "state L; urgent L; init L; trans L -> L { guard y >= 1; };", true},
                    LoopRow{"UrgentNeverReachesTheGuardAgain",
                            "state L; urgent L; init L; trans L -> L { guard y >= 1; assign x = 0, y = 0; };", false},
                    LoopRow{"InvariantStopsTheWait",
                            "state L { y <= 0 }; init L; trans L -> L { guard y >= 1; assign x = 0, y = 0; };", false}),
    [](const testing::TestParamInfo<LoopRow>& info) { return std::string(info.param.name); });

}  // namespace
