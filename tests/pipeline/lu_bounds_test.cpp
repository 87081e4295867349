#include "pipeline/lu_bounds.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "runtime/location.h"

using namespace pipeline;

namespace {

constexpr int32_t none = LUBoundCache::noBound;

struct Shape {
    uint32_t processes;
    uint32_t clocks;
    uint32_t sharedClocks;  // clocks any process may bound; the others belong to one process
    int strayPercent;       // steps that put a location into a slot not its own, or resize the vector
};

/// A generated table: every process has a few locations, each bounding some
/// of its own clocks and of the shared ones (the reference clock among them).
struct Network {
    std::vector<std::unique_ptr<Location>> owned;
    std::vector<std::vector<Location*>> bySlot;
    std::vector<std::vector<LURecord>> records;
    std::vector<int32_t> slotOf;
    Location* outside = nullptr;  // an id past the table: bounds nothing

    Network(const Shape& shape, std::mt19937& rng)
    {
        auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
        auto bound = [&]() { return pick(4) == 0 ? none : static_cast<int32_t>(pick(25)) - 2; };
        bySlot.resize(shape.processes);
        for (uint32_t p = 0; p < shape.processes; ++p) {
            const uint32_t count = 1 + pick(4);
            for (uint32_t k = 0; k < count; ++k) {
                const auto id = static_cast<uint32_t>(owned.size());
                owned.push_back(std::make_unique<Location>(id, static_cast<int32_t>(k), static_cast<int32_t>(p), "L",
                                                           ZOLT::position_t{}, false, false));
                bySlot[p].push_back(owned.back().get());
                std::vector<LURecord> list;
                for (uint32_t c = 0; c < shape.clocks; ++c) {
                    const bool mine = c >= shape.sharedClocks && (c - shape.sharedClocks) % shape.processes == p;
                    if ((c < shape.sharedClocks || mine) && pick(5) < 2) list.push_back({c, bound(), bound()});
                }
                records.push_back(list);
                slotOf.push_back(static_cast<int32_t>(p));
            }
        }
        owned.push_back(std::make_unique<Location>(static_cast<uint32_t>(owned.size()), 0, 0, "X", ZOLT::position_t{},
                                                   false, false));
        outside = owned.back().get();
    }
};

class LUBoundCacheTest : public testing::TestWithParam<Shape> {};

// The cached bounds equal the plain maximum over every location along random
// walks of location vectors, one or two processes moving per step.
TEST_P(LUBoundCacheTest, AgreesWithThePlainMaximumAlongWalks)
{
    const Shape shape = GetParam();
    std::mt19937 rng(shape.processes * 131 + shape.clocks * 7 + shape.sharedClocks);
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    int compared = 0;
    for (int net = 0; net < 60; ++net) {
        Network network(shape, rng);
        LUBoundCache cache;
        cache.build(network.records, network.slotOf, shape.clocks);
        std::vector<Location*> vector(shape.processes);
        for (uint32_t p = 0; p < shape.processes; ++p) vector[p] = network.bySlot[p][pick(network.bySlot[p].size())];
        std::vector<int32_t> lower(shape.clocks + 2), upper(shape.clocks + 2);
        for (int step = 0; step < 150; ++step) {
            const uint32_t moves = 1 + pick(2);
            for (uint32_t m = 0; m < moves; ++m) {
                const uint32_t p = pick(shape.processes);
                const std::vector<Location*>& own = network.bySlot[p];
                vector[p] = pick(20) == 0 ? nullptr : own[pick(own.size())];
            }
            if (static_cast<int>(pick(100)) < shape.strayPercent) {
                switch (pick(3)) {
                case 0: vector[pick(shape.processes)] = network.bySlot[pick(shape.processes)][0]; break;
                case 1: vector[pick(shape.processes)] = network.outside; break;
                default: vector.resize(vector.size() == shape.processes ? shape.processes + 1 : shape.processes);
                }
            }
            const uint32_t dim = pick(4) == 0 ? pick(shape.clocks + 2) : shape.clocks;
            const int32_t* lo = nullptr;
            const int32_t* up = nullptr;
            cache.update(vector, dim, lo, up);
            cache.collect(vector, dim, lower.data(), upper.data());
            for (uint32_t c = 0; c < dim; ++c) {
                ASSERT_EQ(lo[c], lower[c]) << "lower bound of clock " << c << ", network " << net << ", step " << step;
                ASSERT_EQ(up[c], upper[c]) << "upper bound of clock " << c << ", network " << net << ", step " << step;
            }
            ++compared;
        }
    }
    EXPECT_EQ(compared, 60 * 150);
}

INSTANTIATE_TEST_SUITE_P(Shapes, LUBoundCacheTest,
                         testing::Values(Shape{1, 3, 1, 0},    // one process
                                         Shape{4, 6, 1, 0},    // own clocks only
                                         Shape{3, 5, 4, 0},    // nearly every clock shared
                                         Shape{5, 8, 3, 5},    // mixed, with strays
                                         Shape{2, 4, 2, 30}),  // strays often
                         [](const auto& info) { return "shape" + std::to_string(info.index); });

}  // namespace
