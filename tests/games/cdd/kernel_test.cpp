// The kernel's guarantees: failures become exceptions that leave the library
// usable, the work stack grows, counts saturate, dead nodes revive, tables
// double in order, collection empties the cache entries it frees, rename and
// quantification caches never answer for an older call, marks come and go,
// and the dot dump goes to the stream it is given.

#include <cstring>
#include <functional>
#include <sstream>

#include "cdd_fixture.h"
#include "games/cdd/instance.h"
#include "games/cdd/node_pool.h"
#include "row_name.h"
#include "zones/logic_error.h"

namespace cdd_test {
namespace {

using namespace cdd;

// Level of the pair (1, 0), which bounds x1 alone. By the numbering i * (i - 1) / 2 + j it is
// level 0.
uint32_t L10() { return cdd_pair_level(1, 0); }

// A union of n unit intervals of x1 with gaps: a node of 2n + 1 entries.
cdd_t comb(int n)
{
    // Starts from the empty diagram, so comb(0) is false.
    cdd_t d;
    // Interval k runs from 3k to 3k + 1, both ends included, since a strict bound as lower end
    // leaves 3k inside. For n = 2 the entries end at < 0, <= 1, < 3, <= 4 and INF, five in all,
    // and the gaps keep neighbours from merging.
    for (int k = 0; k < n; ++k)
        d = d | cdd_t(cdd_interval(L10(), ls(3 * k), le(3 * k + 1)));
    return d;
}

// One misuse of the library: the action has to throw a DiagramError that carries exactly this
// code, and a return without an exception fails the row.
struct Failure {
    const char* name;
    ErrorCode code;
    std::function<void()> action;
};
using velmor::test::PrintTo;

// The table is built before a library runs, so every library call, L10() included, stays inside a
// lambda that the test body runs later.
const Failure failures[] = {
    {"start while running", ErrorCode::AlreadyRunning, [] { cdd_init(64, 10, 10); }},
    {"release without references", ErrorCode::DoubleRelease,
     [] {
         const cdd_node n = cdd_upper(L10(), le(7));  // uncounted: count 0
         cdd_release(n);
     }},
    {"count of a null diagram", ErrorCode::NullDiagram, [] { cdd_node_count(0); }},
    {"node beyond the width limit", ErrorCode::TooWide,
     [] {
         const Entry e{cdd_false(), INF};  // refused before its entries are read
         cdd_make_clock_node(L10(), &e, cdd_WIDTH_LIMIT + 1);
     }},
    {"rename of a null diagram", ErrorCode::NullDiagram,
     [] {
         // One array serves as both level map and clock map. It has three entries because the test
         // runs with three clocks, which also give three levels.
         const uint32_t map[3] = {0, 1, 2};
         cdd_rename(0, map, map);
     }},
    {"quantification of a null diagram", ErrorCode::NullDiagram,
     [] {
         const uint8_t marks[3] = {0, 1, 0};
         cdd_exists(0, marks, marks);
     }},
    {"mark of a null diagram", ErrorCode::NullDiagram, [] { cdd_mark(0); }},
    {"one-pass reduction of a null operand", ErrorCode::NullDiagram,
     [] { cdd_apply_reduce(cdd_true(), 0, ApplyOp::And); }},
    {"merging reduction of a null diagram", ErrorCode::NullDiagram, [] { cdd_merge_reduce(0); }},
    {"two different labelled terminals", ErrorCode::LabelledTerminals,
     [] {
         // The labels need integer levels first. The conjunction then meets terminals 0 and 1,
         // which have no common result.
         cdd_add_int_levels(2);
         cdd_and(cdd_int_terminal(0), cdd_int_terminal(1));
     }},
};

class DiagramFailures : public ::testing::TestWithParam<Failure> {};

TEST_P(DiagramFailures, ThrowAndLeaveTheLibraryUsable)
{
    const Library library(3, 4);  // maximum width 4
    // Held across the failure, so the checks after it can tell whether existing nodes survived.
    // Its three entries fit the starting width of 4.
    const cdd_t kept = comb(1);
    try {
        GetParam().action();
        FAIL() << "no exception";
    } catch (const DiagramError& e) {
        EXPECT_EQ(e.code(), GetParam().code);
        EXPECT_NE(std::string(e.what()).find(std::to_string(static_cast<int>(GetParam().code))), std::string::npos);
    }
    EXPECT_TRUE(cdd_is_running());
    // An operation cut short by an exception must take back what it pushed on the work stack, or
    // the next one would start on leftovers.
    EXPECT_EQ(cdd_instance().work.size(), 0u);
    // Equal diagrams share one node, so building the comb again and joining it must give back the
    // same handle. A damaged table or cache would show here.
    EXPECT_EQ((kept | comb(1)).handle(), kept.handle());
    // The union of x1 in [0, 1] with x2 <= 1 needs one node for x1 and one for x2, which proves
    // that new nodes can still be made.
    EXPECT_EQ(cdd_node_count((kept | cdd_t(cdd_upper(cdd_pair_level(2, 0), le(1)))).handle()), 2);
}

INSTANTIATE_TEST_SUITE_P(Rows, DiagramFailures, ::testing::ValuesIn(failures), velmor::test::RowName{});

TEST(DiagramKernel, ExtractingFromFalseIsAnError)
{
    const Library library(2);
    // Room for a full 2 by 2 matrix, the reference clock counted.
    std::vector<raw_bound_t> m(4);
    EXPECT_THROW(cdd_extract_dbm(cdd_false(), m.data(), 2), LogicError);
}

TEST(DiagramKernel, WorkStackGrowsPastItsInitialRoom)
{
    const Library library(2, 64, 100, 1);
    // Twenty intervals give 2 * 20 + 1 = 41 entries at the top node, and the stack must be empty
    // again afterwards.
    const cdd_t d = comb(20);
    EXPECT_EQ(cdd_node_width(cdd_untag(d.handle())), 41u);
    EXPECT_EQ(cdd_instance().work.size(), 0u);
}

// Unions of n unit intervals need nodes of 3, 5, ..., 2n + 1 entries from a
// library started 4 wide: the width grows, also past the 254 entries that
// fit a 4096-byte page, and a dropped or collected node is made again from
// the pages the pool already has.
class WideNodes : public ::testing::TestWithParam<int> {};

TEST_P(WideNodes, GrowTheWidthAndReuseTheirPages)
{
    const Library library(2, 4, 1000, 4);
    const int n = GetParam();
    const uint32_t width = 2 * static_cast<uint32_t>(n) + 1;
    // Only the handle outlives the block, without a reference. It serves for comparison and must
    // not be dereferenced once the collection below has run.
    cdd_node made;
    {
        const cdd_t d = comb(n);
        made = d.handle();
        Node* node = cdd_untag(made);
        ASSERT_EQ(cdd_node_width(node), width);
        EXPECT_GE(cdd_max_width(), width);
        // Pools are indexed by the exact number of entries of their nodes.
        EXPECT_EQ(node_pool_of(node), cdd_instance().pools[width]);
        EXPECT_EQ(cdd_edge_count(made), static_cast<int>(width));
        const Entry* e = node_entries(node);
        for (int k = 0; k < n; ++k) {
            // Each bound is the upper end of its entry: for k = 1 the gap ends at < 3 and the
            // interval at <= 4.
            EXPECT_EQ(e[2 * k].bound, ls(3 * k));
            EXPECT_EQ(e[2 * k + 1].bound, le(3 * k + 1));
            // Neighbouring entries with the same child would be one entry, so gap and interval
            // must lead to different children.
            EXPECT_NE(e[2 * k].child, e[2 * k + 1].child);
        }
        EXPECT_EQ(e[width - 1].bound, INF);
        EXPECT_EQ(comb(n).handle(), made);
        EXPECT_TRUE((d & !comb(n)).isFalse());
    }
    EXPECT_EQ(cdd_instance().work.size(), 0u);
    // Taken after the widest node exists and before anything is freed, so any page added later
    // shows up as a difference.
    const uint32_t pages = cdd_statistics().pages;
    EXPECT_EQ(comb(n).handle(), made);  // revived from its table
    // Caches go first: an entry left behind could name a node whose place the collection hands out
    // again.
    cdd_clean_caches();
    // Widths that no node has used have no pool. All the others are collected, because building
    // the comb also left its narrower intermediate nodes dead.
    for (Pool* pool : cdd_instance().pools)
        if (pool != nullptr)
            node_pool_collect(pool);
    const cdd_t again = comb(n);
    EXPECT_EQ(cdd_node_width(cdd_untag(again.handle())), width);
    EXPECT_EQ(cdd_statistics().pages, pages) << "made again on freed nodes";
}

// 126 intervals give 253 entries and 127 give 255, one on each side of the 254 that fit a page.
// Even the smallest row, with 5 entries, exceeds the starting width of 4.
INSTANTIATE_TEST_SUITE_P(Intervals, WideNodes, ::testing::Values(2, 32, 126, 127, 200),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "n" + std::to_string(info.param);
                         });

TEST(DiagramKernel, LevelsOfClockPairs)
{
    const Library library(4);
    for (uint32_t i = 1; i < 4; ++i)
        for (uint32_t j = 0; j < i; ++j)
            EXPECT_EQ(cdd_pair_level(i, j), i * (i - 1) / 2 + j);
    // The new clock has index 4 and adds four pairs above the six old levels, so existing levels
    // keep their numbers. The last pair, (4, 3), lands on 4 * 3 / 2 + 3 = 9.
    cdd_add_clocks(1);
    EXPECT_EQ(cdd_level_count(), 10u);
    EXPECT_EQ(cdd_pair_level(4, 0), 6u);
    EXPECT_EQ(cdd_level_info(9).i, 4u);
    EXPECT_EQ(cdd_level_info(9).j, 3u);
}

TEST(DiagramKernel, CountSaturatesAndKeepsTheNode)
{
    const Library library(2);
    const cdd_node n = cdd_upper(L10(), le(3));
    for (int k = 0; k < 1100; ++k)
        cdd_ref(n);
    EXPECT_EQ(node_count(cdd_untag(n)), cdd_MAX_COUNT);
    // These are more releases than references. A count that still went down would reach zero and
    // then raise the double release error; a saturated one stays put, so the node lives as long as
    // the library.
    for (int k = 0; k < 1200; ++k)
        cdd_release(n);
    EXPECT_EQ(node_count(cdd_untag(n)), cdd_MAX_COUNT);
    EXPECT_FALSE(node_dead(cdd_untag(n)));
}

TEST(DiagramKernel, DeadNodeRevivesWithItsChildren)
{
    const Library library(3);
    const auto z = zone(3, {{1, 0, le(4)}, {2, 1, le(1)}, {1, 2, le(1)}});
    cdd_node root;
    Node* child;
    {
        const cdd_t d(z.data(), 3);
        root = d.handle();
        ASSERT_GE(cdd_node_count(root), 2);
        const Entry* e = node_entries(cdd_untag(root));
        // The lowest entry leads to false when the zone has a lower bound on this level, and then
        // the next entry holds the real child.
        child = cdd_untag(e[0].child == cdd_false() ? e[1].child : e[0].child);
        // The root's edge is the child's only reference, so the child has to die and revive
        // together with the root.
        ASSERT_EQ(node_count(child), 1u);
    }
    EXPECT_TRUE(node_dead(cdd_untag(root)));
    EXPECT_TRUE(node_dead(child));
    // No collection ran in between, so the lookup finds the dead root and has to take back the
    // reference on its child as well.
    const cdd_t again(z.data(), 3);
    EXPECT_EQ(again.handle(), root);
    EXPECT_FALSE(node_dead(child));
    EXPECT_EQ(node_count(child), 1u);
    // A revival must also lower the pool's tally of dead nodes. A missing pool counts as zero.
    EXPECT_EQ(cdd_instance().pools[3] != nullptr ? cdd_instance().pools[3]->dead : 0u, 0u);
}

TEST(DiagramKernel, TableDoublesKeepingDescendingChains)
{
    const Library library(2);
    std::vector<cdd_t> held;
    // Every constant gives a distinct node of two entries on one level, so all 1100 land in the
    // same table.
    for (int c = 0; c < 1100; ++c)
        held.emplace_back(cdd_upper(L10(), le(c)));
    const Pool* pool = cdd_instance().pools[2];
    const UniqueTable* t = pool->tables[L10()];
    // 512 is 2 to the 9th and the shift is 32 - 9 = 23, so the two must change together when the
    // table doubles.
    EXPECT_EQ(t->bucketCount, 512u);
    EXPECT_EQ(t->shift, 23u);
    EXPECT_EQ(t->keys, 1100u);
    uint32_t seen = 0;
    for (uint32_t b = 0; b < t->bucketCount; ++b) {
        // Chains end at the pool's sentinel, not at null.
        for (const Node* n = t->buckets[b]; n != pool->sentinel; n = n->link, ++seen) {
            if (n->link != pool->sentinel) {
                // The entries lie directly behind the node header, and their raw bytes must fall
                // strictly along a chain, which also rules out duplicates.
                EXPECT_GT(std::memcmp(n + 1, n->link + 1, 2 * sizeof(Entry)), 0);
            }
        }
    }
    EXPECT_EQ(seen, 1100u);
    // Asking again must find each old node. One put in the wrong bucket or out of order by the
    // doubling would be missed and made twice.
    for (int c = 0; c < 1100; ++c)
        EXPECT_EQ(cdd_upper(L10(), le(c)), held[c].handle());
}

TEST(DiagramKernel, CollectionEmptiesCacheEntriesOfFreedResults)
{
    const Library library(2);
    const cdd_t a(cdd_upper(L10(), le(5)));
    // A weak bound as lower end leaves 1 outside, so this is x1 > 1 and the conjunction is 1 < x1
    // <= 5.
    const cdd_t b(cdd_interval(L10(), le(1), INF));
    cdd_node first;
    {
        const cdd_t both = a & b;
        first = both.handle();
    }
    EXPECT_TRUE(node_dead(cdd_untag(first)));
    Pool* pool = cdd_instance().pools[2];
    cdd_clean_caches();
    node_pool_collect(pool);
    EXPECT_EQ(pool->dead, 0u);
    const uint64_t hits = cdd_instance().cacheHits;
    const cdd_t again = a & b;
    EXPECT_EQ(cdd_instance().cacheHits, hits);  // recomputed, not found
    EXPECT_EQ(cdd_node_count(again.handle()), 1);
    // The recomputation stored its result again, so the same conjunction now has to be answered
    // from the cache.
    const cdd_t third = a & b;
    EXPECT_GT(cdd_instance().cacheHits, hits);
}

TEST(DiagramKernel, ContainsZoneFollowsTaggedChildren)
{
    const Library library(2);
    const cdd_t d = cdd_t(cdd_upper(L10(), le(5)));
    const auto inside = zone(2, {{1, 0, le(4)}});
    // This zone reaches past 5, so it overlaps both the diagram and its negation and is contained
    // in neither.
    const auto across = zone(2, {{1, 0, le(6)}});
    EXPECT_TRUE(cdd_contains_zone(d.handle(), inside.data(), 2));
    EXPECT_FALSE(cdd_contains_zone(d.handle(), across.data(), 2));
    // The negation is the same node under a handle with the low bit flipped, so the walk must
    // carry that bit down to the terminal.
    EXPECT_FALSE(cdd_contains_zone((!d).handle(), inside.data(), 2));
    // 0 - x1 <= -6 says x1 >= 6, wholly outside x1 <= 5.
    const auto above = zone(2, {{0, 1, le(-6)}});
    EXPECT_TRUE(cdd_contains_zone((!d).handle(), above.data(), 2));
}

TEST(DiagramKernel, RenameCacheNeverAnswersForAnEarlierCall)
{
    const Library library(3);
    const cdd_t d(cdd_upper(L10(), le(4)));  // x1 <= 4
    const uint32_t levels[3] = {0, 0, 0};
    const uint32_t identity[3] = {0, 1, 2};
    const uint32_t swap12[3] = {0, 2, 1};
    const uint32_t before = cdd_generation();
    const cdd_t same(cdd_rename(d.handle(), levels, identity));
    EXPECT_EQ(same.reduce().handle(), d.handle());
    // Same diagram, other map: an entry kept from the identity call would return x1 <= 4 here in
    // place of x2 <= 4. Each call takes a new generation, hence the two steps counted below.
    const cdd_t moved(cdd_rename(d.handle(), levels, swap12));
    EXPECT_EQ(moved.reduce().handle(), cdd_upper(cdd_pair_level(2, 0), le(4)));
    EXPECT_EQ(cdd_generation(), before + 2);
}

TEST(DiagramKernel, RenameRefusesToMergeTwoClocks)
{
    const Library library(3);
    const cdd_t d(cdd_upper(cdd_pair_level(2, 1), le(1)));  // x2 - x1 <= 1
    const uint32_t levels[3] = {0, 0, 0};
    // Clocks 1 and 2 would both become clock 1, turning x2 - x1 into a difference of one clock
    // with itself, which has no level.
    const uint32_t onto1[3] = {0, 1, 1};
    EXPECT_THROW(cdd_rename(d.handle(), levels, onto1), LogicError);
    EXPECT_EQ(cdd_instance().work.size(), 0u);
}

TEST(DiagramKernel, ExistsDerivesTheBoundThroughTheDroppedClock)
{
    const Library library(3);
    // 0 <= x1 <= 3 and x2 - x1 > 5: some x1 exists exactly when x2 > 5. The
    // result leaves x1 free, negative values included: zones keep it >= 0.
    const auto z = zone(3, {{1, 0, le(3)}, {1, 2, ls(-5)}});
    const cdd_t d(z.data(), 3);
    const uint8_t levels[3] = {0, 0, 0};
    const uint8_t drop1[3] = {0, 1, 0};
    const uint32_t before = cdd_generation();
    // A strict 0 as lower end keeps 0 inside, so this restores x1 >= 0 before the comparison with
    // zones.
    const cdd_t freed = cdd_t(cdd_exists(d.handle(), levels, drop1)) & cdd_t(cdd_interval(L10(), ls(0), INF));
    EXPECT_EQ(cdd_generation(), before + 1);
    // With x1 >= 0, x1 - x2 < -5 implies 0 - x2 < -5. That bound must be derived before the levels
    // of x1 are dropped, or it is lost with them.
    EXPECT_TRUE(sameSet(extractAll(freed, 3), federation(3, {zone(3, {{0, 2, ls(-5)}})})));
}

TEST(DiagramKernel, MarksCoverTheDiagramUntilUnmarked)
{
    const Library library(3);
    const auto z = zone(3, {{1, 0, le(3)}, {2, 1, le(2)}});
    const cdd_t d(z.data(), 3);
    const int nodes = cdd_node_count(d.handle());
    cdd_mark(d.handle());
    EXPECT_TRUE(cdd_is_marked(d.handle()));
    const Entry* e = node_entries(cdd_untag(d.handle()));
    for (uint32_t k = 0; k < cdd_node_width(cdd_untag(d.handle())); ++k) {
        // Terminals are left out here, as they do not report a mark; the loop after unmarking can
        // therefore include them.
        if (!cdd_is_terminal(e[k].child)) {
            EXPECT_TRUE(cdd_is_marked(e[k].child));
        }
    }
    cdd_unmark(d.handle());
    EXPECT_FALSE(cdd_is_marked(d.handle()));
    for (uint32_t k = 0; k < cdd_node_width(cdd_untag(d.handle())); ++k)
        EXPECT_FALSE(cdd_is_marked(e[k].child));
    EXPECT_EQ(cdd_node_count(d.handle()), nodes);
}

TEST(DiagramKernel, CleaningEmptiesRenameEntriesOfUnheldNodesAndTheEliminationCache)
{
    const Library library(3);
    const uint32_t levels[3] = {0, 0, 0};
    const uint32_t swap12[3] = {0, 2, 1};
    const uint8_t keep[3] = {0, 0, 0};
    const uint8_t drop1[3] = {0, 1, 0};
    const auto z = zone(3, {{1, 0, le(3)}, {2, 1, le(2)}});
    const cdd_t d(z.data(), 3);
    {
        const cdd_t renamed(cdd_rename(d.handle(), levels, swap12));
        const cdd_t freed(cdd_exists(d.handle(), keep, drop1));
    }
    auto unheld = [](cdd_node r) { return node_count(cdd_untag(r)) == 0; };
    // The slot is the handle modulo the cache size. Being a reference, it shows the entry as it
    // stands before the cleaning, and the two assertions make sure there is something to clean.
    const UnaryCacheEntry& root = cdd_instance().renameCache[d.handle() % cdd_instance().renameCache.size()];
    ASSERT_EQ(root.a, d.handle());
    ASSERT_TRUE(unheld(root.result));  // the renamed diagram was let go
    cdd_clean_caches();
    for (const auto* cache : {&cdd_instance().renameCache, &cdd_instance().existsCache})
        for (const UnaryCacheEntry& e : *cache)
            EXPECT_TRUE(e.a == 0 || (!unheld(e.a) && !unheld(e.result)));
    // This cache is emptied outright, whatever its entries refer to.
    for (const EliminationCacheEntry& e : cdd_instance().eliminationCache)
        EXPECT_EQ(e.a, 0u);
}

TEST(DiagramKernel, DotDumpWritesLiveNodesToTheGivenStream)
{
    const Library library(3);
    const cdd_t d(cdd_upper(cdd_pair_level(2, 1), le(1)));
    {
        // Dead by the time of the dump but not yet collected, so it must not appear among the
        // lines.
        const cdd_t gone(cdd_upper(L10(), le(9)));
    }
    std::ostringstream out;
    ::testing::internal::CaptureStdout();
    cdd_print_dot_nodes(out);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    std::istringstream lines(out.str());
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line))
        all.push_back(line);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_NE(all[0].find("[true]"), std::string::npos);
    std::ostringstream node;
    // The dump names a node by its address, so the expected text is printed through the same
    // stream operator to get the platform's format.
    node << static_cast<const void*>(cdd_untag(d.handle()));
    EXPECT_EQ(all[1], "\"" + node.str() + "\" [level 2 : 2-1]");
}

}  // namespace
}  // namespace cdd_test
