// The defining examples of the diagram library, one row each: canonical
// forms, conjunction, zone conversion, reduction (also in one pass with a
// conjunction), extraction and page figures.

#include <functional>
#include <string>

#include "cdd_fixture.h"
#include "games/cdd/instance.h"
#include "games/cdd/node_pool.h"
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
    {"extraction from negative clock values only gives no zone", 3,
     [] {
         const uint32_t L20 = cdd_pair_level(2, 0);
         const cdd_t d = cdd_t(cdd_upper(L10(), ls(0))) | cdd_t(cdd_upper(L20, le(-1)));
         std::vector<raw_bound_t> m(9);
         EXPECT_TRUE(cdd_t(cdd_extract_dbm(d.reduce().handle(), m.data(), 3)).isFalse());
         EXPECT_LT(m[0], dbm::dbm_LE_ZERO);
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
