// Finding an edge from the client's identification.

#include <gtest/gtest.h>

#include <stdexcept>

#include "runtime/edge_lookup.h"
#include "symbolic_fixture.h"

using namespace symbolic_fixture;

namespace {

class EdgeLookup : public ::testing::Test {
protected:
    EdgeLookup()
    {
        Process* p = sys.addProcess("P", {"a", "b"});
        plain = sys.addEdge(p, 0, 1);
        // An origin pairs an edge number with its select values, here edge 4 with values 1 and 2.
        plain->origins.push_front({4, {1, 2}});
        merged = sys.addEdge(p, 1, 0);
        // Two origins on one edge: it is found only when both are named. push_front leaves them
        // stored as 7, 9.
        merged->origins.push_front({9, {}});
        merged->origins.push_front({7, {3}});
        Process* q = sys.addProcess("Q", {"c"});
        other = sys.addEdge(q, 0, 0);
        // The same origin as that of `plain`, so only the process number tells the two edges
        // apart.
        other->origins.push_front({4, {1, 2}});
        auto dyn = std::make_shared<Process>(sys.system.get(), "D", "T", 1);
        // Process number 2 follows the static processes P (0) and Q (1).
        dyn->setLocation(0, sys.system->locations.addLocation(2, 0, "d", {}, false, false, true));
        sys.system->addProcess(dyn, true);
        dynamicEdge = std::make_shared<Edge>();
        dynamicEdge->source = dynamicEdge->target = dyn->locations[0];
        dynamicEdge->origins.push_front({1, {}});
        dyn->setEdges({dynamicEdge});
        sys.system->activate();
        // The dynamic process is analysed by its own call, after activate().
        dyn->analyseAccesses(*sys.system, true);
    }

    SymbolicSystem sys;
    std::shared_ptr<Edge> plain, merged, other, dynamicEdge;
};

TEST_F(EdgeLookup, FindsEdgesWhateverTheOrderOfTheParts)
{
    EXPECT_EQ(findEdge({{0, 4, {1, 2}}}, *sys.system), plain);
    EXPECT_EQ(findEdge({{0, 7, {3}}, {0, 9, {}}}, *sys.system), merged);
    EXPECT_EQ(findEdge({{0, 9, {}}, {0, 7, {3}}}, *sys.system), merged);
    EXPECT_EQ(findEdge({{1, 4, {1, 2}}}, *sys.system), other);
    // Part 9 names process 1, which has no such edge, yet the match succeeds. The number must
    // still exist, as the 99 among the refused cases shows.
    EXPECT_EQ(findEdge({{0, 7, {3}}, {1, 9, {}}}, *sys.system), merged) << "only the first part's process is searched";
    EXPECT_EQ(findEdge({{2, 1, {}}}, *sys.system), dynamicEdge) << "numbers past the static processes are dynamic";
}

TEST_F(EdgeLookup, MismatchesAndBadNumbersAreRefused)
{
    // Each row is close to a valid request or breaks one rule, so a match by prefix, by subset or
    // by counting a repeated part twice would be noticed.
    const std::vector<std::vector<EdgePart>> bad{
        {{0, 4, {1, 3}}},            // one select value differs
        {{0, 4, {1, 2, 0}}},         // one value too many
        {{0, 4, {1}}},               // a proper prefix
        {{0, 4, {1, 2}}, {0, 4, {1, 2}}},  // the same pair twice
        {{0, 7, {3}}},               // half of a merged edge
        {},                          // no parts
        {{-1, 4, {1, 2}}},           // negative process number
        {{3, 1, {}}},                // beyond every process
        {{0, 4, {1, 2}}, {99, 0, {}}},  // a later part naming no process
    };
    // All refusals share one exception type and one exact text, whatever the reason. ADD_FAILURE()
    // lets the loop go on to the remaining rows.
    for (const auto& parts : bad) {
        try {
            findEdge(parts, *sys.system);
            ADD_FAILURE() << "accepted";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "Invalid edge received");
        }
    }
}

}  // namespace
