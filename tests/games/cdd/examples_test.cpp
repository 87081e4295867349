// The defining examples of the diagram library, one row each: canonical
// forms, conjunction, zone conversion, reduction (also in one pass with a
// conjunction), extraction, page figures, the work graph's cycles, bounds on
// clock pairs, labels, if-then-else and explicit collection.

#include <algorithm>
#include <functional>
#include <string>

#include "cdd_fixture.h"
#include "games/cdd/instance.h"
#include "games/cdd/node_pool.h"
#include "games/cdd/reduce.h"
#include "row_name.h"

namespace cdd_test {
namespace {

using namespace cdd;

struct Example {
    const char* name;
    uint32_t clocks;
    std::function<void()> check;
};
using velmor::test::PrintTo;

uint32_t L10() { return cdd_pair_level(1, 0); }

void expectEntries(cdd_node r, const std::vector<std::pair<cdd_node, raw_bound_t>>& expected)
{
    ASSERT_FALSE(cdd_is_terminal(r));
    Node* n = cdd_untag(r);
    ASSERT_EQ(cdd_node_width(n), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(node_entries(n)[k].child ^ (r & 1u), expected[k].first) << "entry " << k;
        EXPECT_EQ(node_entries(n)[k].bound, expected[k].second) << "entry " << k;
    }
}

// x1 - x0 <= 5 and x1 - x0 > 3.
cdd_t between3and5()
{
    const cdd_t up(cdd_upper(L10(), le(5)));
    const cdd_t low(cdd_interval(L10(), le(3), INF));
    return up & low;
}

const Example examples[] = {
    {"double negation gives the same reference", 2,
     [] {
         const cdd_t a(cdd_upper(L10(), le(5)));
         EXPECT_EQ(cdd_not(cdd_not(a.handle())), a.handle());
         EXPECT_EQ(cdd_not(cdd_false()), cdd_true());
         EXPECT_EQ(cdd_not(cdd_true()), cdd_false());
     }},
    {"equal children collapse", 2,
     [] {
         const cdd_t a(cdd_upper(L10(), le(5)));
         const uint32_t b = static_cast<uint32_t>(cdd_add_bool_levels(1));
         EXPECT_EQ(cdd_make_bool_node(b, a.handle(), a.handle()), a.handle());
         const Entry one{a.handle(), INF};
         EXPECT_EQ(cdd_make_clock_node(L10(), &one, 1), a.handle());
         // x <= 2 or 2 < x <= 5 is one interval x <= 5.
         const cdd_t lowPart(cdd_upper(L10(), le(2)));
         const cdd_t highPart(cdd_interval(L10(), le(2), le(5)));
         EXPECT_EQ((lowPart | highPart).handle(), a.handle());
     }},
    {"a tagged first child comes back as a tagged reference", 2,
     [] {
         const uint32_t b = static_cast<uint32_t>(cdd_add_bool_levels(1));
         const cdd_node var = cdd_bool_var(b);
         const cdd_node flipped = cdd_make_bool_node(b, cdd_true(), cdd_false());
         EXPECT_EQ(flipped, cdd_not(var));
         EXPECT_TRUE(cdd_tagged(flipped));
         EXPECT_FALSE(cdd_tagged(node_bool(cdd_untag(flipped))->low));
         // x1 - x0 <= 5: the stored node is (false, <= 5), (true, inf), referenced tagged.
         const cdd_node up = cdd_upper(L10(), le(5));
         EXPECT_TRUE(cdd_tagged(up));
         expectEntries(up, {{cdd_true(), le(5)}, {cdd_false(), INF}});
     }},
    {"x1-x0 <= 5 and x1-x0 > 3 is one node of three entries", 2,
     [] {
         const cdd_t d = between3and5();
         EXPECT_EQ(cdd_node_count(d.handle()), 1);
         expectEntries(d.handle(), {{cdd_false(), le(3)}, {cdd_true(), le(5)}, {cdd_false(), INF}});
     }},
    {"the zone 3 < x1 <= 5 converts to the same node", 2,
     [] {
         const auto z = zone(2, {{1, 0, le(5)}, {0, 1, ls(-3)}});
         const cdd_t fromZone(z.data(), 2);
         EXPECT_EQ(fromZone.handle(), between3and5().handle());
         const auto unconstrained = zone(2, {});
         expectEntries(cdd_t(unconstrained.data(), 2).handle(), {{cdd_false(), ls(0)}, {cdd_true(), INF}});
     }},
    {"a contradictory path reduces to false", 3,
     [] {
         // x1 <= 3, x2 >= 5, x2 - x1 <= 1: every pair is satisfiable, the three are not.
         const cdd_t x1(cdd_upper(cdd_pair_level(1, 0), le(3)));
         const cdd_t x2(cdd_interval(cdd_pair_level(2, 0), ls(5), INF));
         const cdd_t diff(cdd_upper(cdd_pair_level(2, 1), le(1)));
         const cdd_t all = x1 & x2 & diff;
         EXPECT_FALSE(all.isFalse());
         EXPECT_TRUE(all.reduce().isFalse());
         const cdd_t loose(cdd_upper(cdd_pair_level(2, 1), le(2)));
         const cdd_t feasible = x1 & x2 & loose;
         EXPECT_EQ(feasible.reduce().handle(), feasible.handle());
     }},
    {"two disjoint zones extract as both zones then false", 3,
     [] {
         const auto a = zone(3, {{1, 0, le(2)}, {2, 0, le(2)}});
         const auto b = zone(3, {{0, 1, ls(-5)}, {1, 2, le(1)}, {2, 1, le(1)}});
         const cdd_t d = (cdd_t(a.data(), 3) | cdd_t(b.data(), 3)).reduce();
         std::vector<raw_bound_t> m(9);
         const cdd_t rest = cdd_t(cdd_extract_dbm(d.handle(), m.data(), 3)).reduce();
         std::vector<raw_bound_t> m2(9);
         const cdd_t last = cdd_t(cdd_extract_dbm(rest.handle(), m2.data(), 3)).reduce();
         EXPECT_TRUE(last.isFalse());
         const bool order = m == a;
         EXPECT_EQ(order ? m : m2, a);
         EXPECT_EQ(order ? m2 : m, b);
     }},
    {"85 and 127 nodes per page for 48- and 32-byte nodes", 2,
     [] {
         EXPECT_EQ(pool_nodes_per_page(48), 85u);
         EXPECT_EQ(pool_nodes_per_page(32), 127u);
         const cdd_t a(cdd_upper(L10(), le(5)));
         const Pool* width2 = cdd_instance().pools[2];
         ASSERT_NE(width2, nullptr);
         EXPECT_EQ(width2->total, 85u);
         EXPECT_EQ(width2->live, 2u);  // the sentinel and the node
         EXPECT_EQ(cdd_instance().boolPool->total, 127u);
     }},
    {"one-pass conjunction drops the intervals the path excludes", 3,
     [] {
         // Under 0 <= x1 <= 2, 0 <= x2 <= 1 and x2 - x1 >= -1, x2 - x1 lies in
         // [-1, 1]: of (true up to -1, false up to 5, true above) the last is
         // out of reach. Both operands test x2 - x1, so the merged intervals are walked.
         const auto z = zone(3, {{1, 0, le(2)}, {2, 0, le(1)}, {1, 2, le(1)}});
         const cdd_t a(z.data(), 3);
         const uint32_t L21 = cdd_pair_level(2, 1);
         const cdd_t b = !cdd_t(cdd_interval(L21, le(-1), le(5)));
         const cdd_t onePass(cdd_apply_reduce(a.handle(), b.handle(), ApplyOp::And));
         EXPECT_EQ(onePass.reduce().handle(), onePass.handle());
         EXPECT_EQ(onePass.handle(), (a & cdd_t(cdd_upper(L21, le(-1)))).reduce().handle());
     }},
    {"200 dead nodes of 1000 take a new page, 201 collect", 2,
     [] {
         EXPECT_FALSE(pool_wants_collection(200, 1000));
         EXPECT_TRUE(pool_wants_collection(201, 1000));
         // The same threshold on a real pool of 12 pages (1020 nodes): 204 dead do not collect, 205 do.
         for (const uint32_t dead : {204u, 205u}) {
             cdd_shutdown();
             cdd_init(64, 1000, 100);
             cdd_set_gc_handler(nullptr);
             cdd_add_clocks(2);
             std::vector<cdd_t> held;
             for (int c = 1; cdd_instance().pools[2] == nullptr || cdd_instance().pools[2]->freeCount > 0 ||
                             cdd_instance().pools[2]->pageCount < 12;
                  ++c)
                 held.emplace_back(cdd_upper(L10(), le(c)));
             const Pool* pool = cdd_instance().pools[2];
             ASSERT_EQ(pool->total, 1020u);
             for (uint32_t k = 0; k < dead; ++k)
                 held[k] = cdd_t();
             ASSERT_EQ(pool->dead, dead);
             const cdd_t fresh(cdd_upper(L10(), le(100000)));
             EXPECT_EQ(cdd_instance().collections, dead == 205 ? 1u : 0u) << dead << " dead";
             EXPECT_EQ(pool->pageCount, dead == 205 ? 12u : 13u) << dead << " dead";
             EXPECT_EQ(pool->dead, dead == 205 ? 0u : dead);
         }
     }},
    {"extraction passes over valuations with a negative clock", 3,
     [] {
         // x1 < 0 comes first on the level of x1 - x0; the zone 2 <= x1 <= 3 follows.
         const cdd_t negative(cdd_upper(L10(), ls(0)));
         const auto z = zone(3, {{1, 0, le(3)}, {0, 1, le(-2)}});
         std::vector<raw_bound_t> m(9);
         cdd_t d = (negative | cdd_t(z.data(), 3)).reduce();
         std::vector<std::vector<raw_bound_t>> out;
         for (int k = 0; k < 4 && !d.isFalse(); ++k) {  // bounded: a walk stuck on one path never ends
             d = cdd_t(cdd_extract_dbm(d.handle(), m.data(), 3)).reduce();
             if (m[0] >= dbm::dbm_LE_ZERO)
                 out.push_back(m);
         }
         EXPECT_TRUE(d.isFalse());
         ASSERT_EQ(out.size(), 1u);
         EXPECT_EQ(out[0], z);
     }},
    {"extraction ends where the zones' minimal constraints hold constants the diagram lacks", 4,
     [] {
         // A strategy's region over x, y, z (clocks 1 to 3) whose zones tie the
         // clocks together (x - z == 2, y == z): a closed path zone bounds one
         // clock by another's constant plus a difference, and taking that
         // zone away cut the rest at ever larger constants.
         const dbm::clock_constraint_t above2x{0, 1, ls(-2)}, sameXY[] = {{1, 2, le(0)}, {2, 1, le(0)}},
                                       xMinusZ2[] = {{1, 3, le(2)}, {3, 1, le(-2)}},
                                       sameYZ[] = {{2, 3, le(0)}, {3, 2, le(0)}}, yBelowX{2, 1, ls(0)};
         const std::vector<std::vector<raw_bound_t>> zones = {
             zone(4, {{0, 1, ls(-4)}, {1, 2, le(2)}, xMinusZ2[0], xMinusZ2[1], yBelowX}),
             zone(4, {above2x, {0, 3, ls(-2)}, sameXY[0], sameXY[1], {1, 3, le(2)}}),
             zone(4, {{0, 2, ls(-2)}, {1, 2, ls(2)}, yBelowX, sameYZ[0], sameYZ[1]}),
             zone(4, {above2x, {1, 2, ls(2)}, {2, 0, le(1)}, sameYZ[0], sameYZ[1]}),
             zone(4, {above2x, {1, 2, le(2)}, xMinusZ2[0], xMinusZ2[1], {2, 0, le(1)}}),
             zone(4, {above2x, {1, 3, le(0)}, {3, 1, le(0)}, yBelowX}),
             zone(4, {{1, 0, le(2)}, {0, 1, le(-2)}, {0, 2, ls(0)}, xMinusZ2[0], xMinusZ2[1], {2, 0, ls(1)}}),
             zone(4, {{0, 3, ls(-2)}, {1, 0, le(2)}, sameXY[0], sameXY[1]}),
             zone(4, {{1, 0, le(2)}, {2, 1, ls(-1)}, sameYZ[0], sameYZ[1]}),
         };
         cdd_t d(cdd_false());
         for (const auto& z : zones) {
             ASSERT_FALSE(z.empty());
             d = (d | cdd_t(z.data(), 4)).reduce();
         }
         std::vector<raw_bound_t> m(16);
         dbm::fed_t out(4);
         for (int k = 0; k < 200 && !d.isFalse(); ++k) {  // bounded: the old walk never ended
             d = cdd_t(cdd_extract_dbm(d.handle(), m.data(), 4)).reduce();
             dbm::dbm_t z(4);
             z.copyFrom(m.data(), 4);
             out |= z;
         }
         EXPECT_TRUE(d.isFalse());
         EXPECT_TRUE(sameSet(out, federation(4, zones)));
     }},
    {"extraction from negative clock values only gives no zone", 3,
     [] {
         const uint32_t L20 = cdd_pair_level(2, 0);
         const cdd_t d = cdd_t(cdd_upper(L10(), ls(0))) | cdd_t(cdd_upper(L20, le(-1)));
         std::vector<raw_bound_t> m(9);
         EXPECT_TRUE(cdd_t(cdd_extract_dbm(d.reduce().handle(), m.data(), 3)).isFalse());
         EXPECT_LT(m[0], dbm::dbm_LE_ZERO);
     }},
    {"a zero-sum cycle is consistent with weak bounds only, and a removed edge restores it", 4,
     [] {
         // x0 - x1 <= 2, x1 - x2 <= -5, x2 - x0 <= 3 (or < 3): the constants sum to 0.
         for (const bool checkEachEdge : {false, true}) {
             for (const bool strict : {false, true}) {
                 SCOPED_TRACE(std::string(strict ? "strict" : "weak") +
                              (checkEachEdge ? ", checked edge by edge" : ""));
                 WorkGraph g;
                 g.init(4);
                 g.addEdge(0, 1, le(2));
                 if (checkEachEdge) {
                     EXPECT_TRUE(g.isConsistent());
                 }
                 g.addEdge(1, 2, le(-5));
                 if (checkEachEdge) {
                     EXPECT_TRUE(g.isConsistent());
                 }
                 g.addEdge(2, 0, strict ? ls(3) : le(3));
                 EXPECT_EQ(g.isConsistent(), !strict);
                 EXPECT_EQ(g.isConsistent(), !strict) << "asked again with the cycle still there";
                 // Without the closing edge the rest holds, and so does the weak one in its place.
                 g.removeEdge(2);
                 EXPECT_TRUE(g.isConsistent());
                 g.addEdge(2, 0, le(3));
                 EXPECT_TRUE(g.isConsistent());
                 // A tighter way round through clock 3 breaks it again: x2 - x3 <= 1, x3 - x0 <= 1.
                 g.addEdge(2, 3, le(1));
                 g.addEdge(3, 0, le(1));
                 EXPECT_FALSE(g.isConsistent());
                 g.removeEdge(3);
                 EXPECT_TRUE(g.isConsistent());
             }
         }
     }},
    {"an upper bound on a pair of clocks in either order", 3,
     [] {
         const uint32_t L21 = cdd_pair_level(2, 1);
         // x2 - x1 below a bound is the node of its level; x1 - x2 below one is
         // the same level's complement of x2 - x1 below the negated bound.
         EXPECT_EQ(cdd_upper_pair(2, 1, le(3)), cdd_upper(L21, le(3)));
         EXPECT_EQ(cdd_upper_pair(1, 2, le(3)), cdd_not(cdd_upper(L21, ls(-3))));
         EXPECT_EQ(cdd_upper_pair(1, 2, ls(3)), cdd_not(cdd_upper(L21, le(-3))));
         EXPECT_EQ(cdd_upper_pair(1, 2, INF), cdd_true());
         EXPECT_EQ(cdd_upper_pair(2, 1, INF), cdd_true());
         // x1 - x2 == 3 lies within x1 - x2 <= 3, not within x1 - x2 < 3.
         const auto three = zone(3, {{1, 2, le(3)}, {2, 1, le(-3)}});
         EXPECT_TRUE(cdd_contains_zone(cdd_upper_pair(1, 2, le(3)), three.data(), 3));
         EXPECT_FALSE(cdd_contains_zone(cdd_upper_pair(1, 2, ls(3)), three.data(), 3));
         EXPECT_FALSE(cdd_contains_zone(cdd_upper_pair(2, 1, ls(-3)), three.data(), 3));
     }},
    {"labelling makes the true leaves a labelled terminal", 2,
     [] {
         cdd_add_int_levels(2);
         const cdd_t a(cdd_upper(L10(), le(5)));
         const cdd_t labelled(cdd_label_with_terminal(a.handle(), 1));
         expectEntries(labelled.handle(), {{cdd_int_terminal(1), le(5)}, {cdd_false(), INF}});
         EXPECT_EQ(cdd_label_with_terminal(cdd_true(), 0), cdd_int_terminal(0));
         EXPECT_EQ(cdd_label_with_terminal(cdd_false(), 0), cdd_false());
         // The label counts as true: the zone x1 <= 4 lies inside, x1 <= 6 does not.
         EXPECT_TRUE(cdd_contains_zone(labelled.handle(), zone(2, {{1, 0, le(4)}}).data(), 2));
         EXPECT_FALSE(cdd_contains_zone(labelled.handle(), zone(2, {{1, 0, le(6)}}).data(), 2));
     }},
    {"if-then-else over boolean levels", 2,
     [] {
         const auto b = static_cast<uint32_t>(cdd_add_bool_levels(2));
         const cdd_t p(cdd_bool_var(b));
         const cdd_t q(cdd_bool_var(b + 1));
         EXPECT_EQ(cdd_if_then_else(p.handle(), cdd_true(), cdd_false()), p.handle());
         EXPECT_EQ(cdd_if_then_else(p.handle(), cdd_false(), cdd_true()), cdd_not(p.handle()));
         EXPECT_EQ(cdd_if_then_else(p.handle(), q.handle(), q.handle()), q.handle());
         // p then q else not q: p and q agree.
         EXPECT_EQ(cdd_if_then_else(p.handle(), q.handle(), cdd_not(q.handle())),
                   cdd_not(cdd_apply(p.handle(), q.handle(), ApplyOp::Xor)));
         // The clock level lies above the boolean ones: x1 <= 3 is true, x1 in
         // (3, 5] is p, beyond 5 is false.
         const cdd_t chosen(cdd_if_then_else(p.handle(), cdd_upper(L10(), le(5)), cdd_upper(L10(), le(3))));
         expectEntries(chosen.handle(), {{cdd_true(), le(3)}, {p.handle(), le(5)}, {cdd_false(), INF}});
     }},
    {"explicit collection frees the dead nodes of crowded pools only", 2,
     [] {
         const cdd_t a(cdd_upper(L10(), le(100000)));
         const cdd_t b(cdd_interval(L10(), le(99990), INF));
         // Nodes of three entries, their pool mostly free but more than a
         // fifth of it dead, among them the conjunction of a and b, cached.
         const cdd_node both = cdd_and(a.handle(), b.handle());
         cdd_ref(both);
         cdd_release(both);
         for (int k = 0; k < 20; ++k) {
             const cdd_t dropped(cdd_interval(L10(), le(3 * k), le(3 * k + 1)));
         }
         Pool* three = cdd_instance().pools[3];
         ASSERT_EQ(three->pageCount, 1u);
         ASSERT_EQ(three->dead, 21u);
         ASSERT_TRUE(pool_wants_collection(three->dead, three->total));
         auto cached = [&] {
             return std::any_of(cdd_instance().applyCache.begin(), cdd_instance().applyCache.end(),
                                [&](const ApplyCacheEntry& e) { return e.a != 0 && e.result == both; });
         };
         ASSERT_TRUE(cached());
         // Nodes of two entries until their pool has no free node, then more
         // than a fifth of them dead.
         std::vector<cdd_t> held;
         for (int c = 1; cdd_instance().pools[2]->freeCount > 0; ++c)
             held.emplace_back(cdd_upper(L10(), le(c)));
         Pool* two = cdd_instance().pools[2];
         const uint32_t dead = two->total / 5 + 1;
         for (uint32_t k = 0; k < dead; ++k)
             held[k] = cdd_t();
         ASSERT_EQ(two->dead, dead);
         const uint32_t pages = two->pageCount;
         const uint32_t collections = cdd_instance().collections;
         cdd_collect_garbage();
         EXPECT_EQ(cdd_instance().collections, collections + 1);
         EXPECT_EQ(two->dead, 0u);
         EXPECT_EQ(two->freeCount, dead);
         EXPECT_EQ(two->pageCount, pages);
         for (size_t k = dead; k < held.size(); ++k)
             EXPECT_EQ(cdd_upper(L10(), le(static_cast<int>(k) + 1)), held[k].handle());
         // The roomy pool keeps its dead nodes, but the cache no longer
         // answers with them: the conjunction is recomputed and revived.
         EXPECT_EQ(three->dead, 21u);
         EXPECT_FALSE(cached());
         const uint64_t hits = cdd_instance().cacheHits;
         const cdd_t again = a & b;
         EXPECT_EQ(cdd_instance().cacheHits, hits);
         EXPECT_EQ(again.handle(), both);
         EXPECT_EQ(three->dead, 20u);
     }},
};

class DiagramExamples : public ::testing::TestWithParam<Example> {};

TEST_P(DiagramExamples, Hold)
{
    const Library library(GetParam().clocks);
    GetParam().check();
}

INSTANTIATE_TEST_SUITE_P(Rows, DiagramExamples, ::testing::ValuesIn(examples), velmor::test::RowName{});

}  // namespace
}  // namespace cdd_test
