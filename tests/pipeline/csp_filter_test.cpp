#include <gtest/gtest.h>

#include "pipeline/csp_transition_filter.h"
#include "pipeline/property_keys.h"
#include "sync_helpers.h"

#include <string>
#include <vector>

using namespace pipeline;
using model::Model;

namespace {

using synctest::Recorder;

std::vector<std::string> run(Model& m)
{
    m.finish();
    CSPTransitionFilter filter;
    Recorder out;
    filter.setSink(&out);
    filter.setProperty({keys::SYSTEM, m.system.get()});
    filter.start();
    filter.put(m.initial());
    return out.seen;
}

/// Processes P, Q, R offering `offers` edges each on channel c, all with c in their alphabet.
struct Csp {
    Model m{0};
    int c;
    std::vector<Process*> ps;
    explicit Csp(std::vector<int> offers, std::vector<bool> alphabet = {})
    {
        c = m.channel("c");
        const char* names[] = {"P", "Q", "R", "T"};
        for (size_t i = 0; i < offers.size(); ++i) {
            Process& p = m.process(names[i], 4);
            if (alphabet.empty() || alphabet[i]) p.addCspChannel(c);
            for (int k = 0; k < offers[i]; ++k) m.edge(p, 0, k + 1, c);
            ps.push_back(&p);
        }
    }
};

TEST(CSPTransitionFilter, EveryOfferingProcessTakesPartFirstProcessFastest)
{
    Csp csp({2, 1, 2});
    EXPECT_EQ(run(csp.m), (std::vector<std::string>{"P.0>1+Q.0>1+R.0>1", "P.0>2+Q.0>1+R.0>1", "P.0>1+Q.0>1+R.0>2",
                                                     "P.0>2+Q.0>1+R.0>2", "end"}));
}

TEST(CSPTransitionFilter, AProcessOfTheAlphabetWithoutAnEdgeBlocksTheChannel)
{
    Csp csp({2, 1, 0});
    EXPECT_EQ(run(csp.m), std::vector<std::string>{"end"});
}

TEST(CSPTransitionFilter, AChannelOfOneAlphabetOnlyFiresAloneLikeAnInternalEdge)
{
    // Only P has c in its alphabet; Q's edge on c does not wait for anybody either.
    Csp csp({1, 1}, {true, false});
    Process& r = csp.m.process("R", 2);
    csp.m.edge(r, 0, 1);
    EXPECT_EQ(run(csp.m), (std::vector<std::string>{"P.0>1", "Q.0>1", "R.0>1", "end"}));
}

TEST(CSPTransitionFilter, CommittedRuleAppliesToInternalEdgesAndSynchronisations)
{
    // P in a committed location: Q's internal edge is skipped; the sync with P stays.
    Model m{0};
    const int c = m.channel("c");
    Process& p = m.process("P", 2, "c");
    Process& q = m.process("Q", 3);
    p.addCspChannel(c);
    q.addCspChannel(c);
    m.edge(p, 0, 1, c);
    m.edge(q, 0, 1, c);
    m.edge(q, 0, 2);
    EXPECT_EQ(run(m), (std::vector<std::string>{"P.0>1+Q.0>1", "end"}));
}

}  // namespace
