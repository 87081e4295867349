// Statistics counters and the text forms of a whole System.

#include <gtest/gtest.h>

#include <sstream>

#include "symbolic_fixture.h"

using namespace symbolic_fixture;

namespace {

// Counters are set by hand on locations and an edge, then printed and reset, and the output is
// matched as text; the last test checks the printed system and its variable layout in the same
// way. Each test builds its own SymbolicSystem, so no counter carries over. With clocks but no
// process, the three headings still print with nothing beneath them.
TEST(SystemStatistics, HeadingsAreAlwaysThere)
{
    SymbolicSystem sys;
    std::ostringstream out;
    sys.system->printStatistics(out);
    EXPECT_EQ(out.str(), "\nEntered locations:\n\nTime spent in locations:\n\nVisited edges: \n");
}

TEST(SystemStatistics, ResetAndPrintCoverStaticLocationsAndEdges)
{
    SymbolicSystem sys;
    Process* p = sys.addProcess("P", {"a", "b"});
    auto e = sys.addEdge(p, 0, 1);
    sys.system->activate();
    auto dyn = std::make_shared<Process>(sys.system.get(), "D", "T", 1);
    // Process index 1 follows P at 0. The count of 8 set on this location below shows that both
    // printing and resetting pass it by.
    Location* dl = sys.system->locations.addLocation(1, 0, "d", {}, false, false, true);
    dyn->setLocation(0, dl);
    sys.system->addProcess(dyn, true);
    p->locations[0]->entries = 3;
    p->locations[1]->timeSpent = 1.5;
    e->visits = 4;
    dl->entries = 8;

    std::ostringstream out;
    sys.system->printStatistics(out);
    const std::string text = out.str();
    EXPECT_NE(text.find("P.a => 3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("P.b => 1.5\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" => 4\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("D.d"), std::string::npos) << "dynamic locations are not printed";

    sys.system->resetStatistics();
    EXPECT_EQ(p->locations[0]->entries, 0u);
    EXPECT_EQ(p->locations[1]->timeSpent, 0.0);
    EXPECT_EQ(e->visits, 0u);
    EXPECT_EQ(dl->entries, 8u) << "dynamic locations are not reset";
}

TEST(SystemPrinters, SystemAndLayout)
{
    SymbolicSystem sys;
    sys.addProcess("P", {"a"});
    std::ostringstream out;
    sys.system->print(out);
    // rfind from position 0 can match only at index 0, so this checks the prefix and leaves the
    // rest open.
    EXPECT_EQ(out.str().rfind("The system has 1 processes.\n\nProcess: P\n", 0), 0u) << out.str();

    std::ostringstream layout;
    sys.system->printVariableLayout(layout);
    std::string text = layout.str();
    size_t lines = 0;
    for (char ch : text) lines += ch == '\n';
    EXPECT_GE(lines, sys.system->variables.size());
    EXPECT_NE(text.find("#time"), std::string::npos);
}

}  // namespace
