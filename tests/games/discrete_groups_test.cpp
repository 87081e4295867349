// The group index of discrete parts against a std::map on generated runs of
// additions and erasures. Hashes come from a small range, so that parts
// collide, probe runs wrap around the slot array and erasure has to shift
// slots back across the wrap; every part ever used is looked up after each step.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "games/discrete_groups.h"

using zuba::DiscreteGroups;

namespace {

struct Part {
    uint32_t hash;
    uint32_t locations;
    uint32_t integers;
    bool operator<(const Part& o) const
    {
        return std::tie(hash, locations, integers) < std::tie(o.hash, o.locations, o.integers);
    }
};

TEST(DiscreteGroups, AgreesWithAMapUnderAdditionsAndErasures)
{
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        // Few hash values, many parts per hash value: long runs of collisions.
        std::uniform_int_distribution<uint32_t> hashOf(0, seed % 3 == 0 ? 3 : 40);
        std::uniform_int_distribution<uint32_t> handle(0, 5);
        std::uniform_int_distribution<int> op(0, 2);
        DiscreteGroups groups;
        std::map<Part, uint32_t> oracle;
        std::set<Part> used;
        uint32_t nextGroup = 0;
        for (int step = 0; step < 600; ++step) {
            const Part part{hashOf(rng), handle(rng), handle(rng)};
            used.insert(part);
            if (op(rng) != 0 && oracle.count(part) == 0) {
                groups.add(part.hash, part.locations, part.integers, nextGroup);
                oracle[part] = nextGroup++;
            } else {
                groups.erase(part.hash, part.locations, part.integers);
                oracle.erase(part);
            }
            ASSERT_EQ(groups.size(), oracle.size()) << "seed " << seed << " step " << step;
            for (const Part& p : used) {
                const auto at = oracle.find(p);
                const uint32_t expected = at == oracle.end() ? DiscreteGroups::none : at->second;
                ASSERT_EQ(groups.find(p.hash, p.locations, p.integers), expected)
                    << "seed " << seed << " step " << step << " part " << p.hash << "/" << p.locations << "/"
                    << p.integers;
            }
        }
    }
}

TEST(DiscreteGroups, EmptyFindsNothing)
{
    DiscreteGroups groups;
    EXPECT_EQ(groups.find(7, 1, 2), DiscreteGroups::none);
    groups.erase(7, 1, 2);
    EXPECT_EQ(groups.size(), 0u);
}

}  // namespace
