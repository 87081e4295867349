#include "zones/data_allocator.h"

#include "zones/file_stream_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <random>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string readAll(FILE* f)
{
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
}

}  // namespace

TEST(DataAllocator, ZeroWordsIsNull)
{
    auto a = std::make_shared<base::DataAllocator>();
    EXPECT_EQ(a->allocate(0), nullptr);
    a->deallocate(nullptr, 0);
    uint32_t* p = a->allocate(2);
    uint32_t* q = a->allocate(2);
    EXPECT_EQ(q, p + 2);
}

TEST(DataAllocator, BlocksAreReusedBySizeInUnits)
{
    base::DataAllocator a;
    uint32_t* three = a.allocate(3);  // 2 units, like 4 words
    uint32_t* other = a.allocate(1);
    a.deallocate(three, 3);  // not the latest: goes on free list 2
    EXPECT_FALSE(a.isAllocated(three, 2));
    EXPECT_TRUE(a.isAllocated(other, 1));
    EXPECT_EQ(a.allocate(4), three);
    EXPECT_TRUE(a.isAllocated(three, 2));
    // A different size does not take it.
    uint32_t* x = a.allocate(5);
    uint32_t* y = a.allocate(5);
    a.deallocate(x, 5);
    a.deallocate(y, 5);  // latest: back to the pool
    EXPECT_EQ(a.allocate(6), x);
    EXPECT_EQ(a.allocate(6), y);
}

TEST(DataAllocator, FreeListsAreLastInFirstOut)
{
    base::DataAllocator a;
    uint32_t* p = a.allocate(8);
    a.allocate(1);  // apart, so that the two do not merge
    uint32_t* q = a.allocate(8);
    a.allocate(1);
    a.deallocate(p, 8);
    a.deallocate(q, 8);
    EXPECT_EQ(a.allocate(8), q);
    EXPECT_EQ(a.allocate(8), p);
}

TEST(DataAllocator, LargeFreedBlocksGrowTheListArray)
{
    base::DataAllocator a;
    uint32_t* big = a.allocate(600);  // 300 units, above the 145 initial lists
    a.allocate(2);
    a.deallocate(big, 600);
    EXPECT_FALSE(a.isAllocated(big, 300));
    EXPECT_EQ(a.allocate(599), big);
}

TEST(DataAllocator, AFullPoolLeavesItsRestOnTheFreeList)
{
    base::DataAllocator a;
    const size_t pool = base::DataAllocator::poolUnits;
    uint32_t* first = a.allocate(2 * (pool - 10));  // leaves 10 units
    uint32_t* second = a.allocate(2 * 20);          // does not fit: new pool
    EXPECT_NE(second, first + 2 * (pool - 10));
    EXPECT_EQ(a.allocate(2 * 10), first + 2 * (pool - 10));  // the rest, from list 10
    first[0] = 1;
    first[2 * (pool - 10) - 1] = 2;  // the ends of both blocks are usable
    second[39] = 3;

    testing::internal::CaptureStderr();
    a.printStats(stderr);
    const std::string stats = testing::internal::GetCapturedStderr();
    EXPECT_NE(stats.find("DataAllocator stats: 2 pools allocated\n"), std::string::npos) << stats;
    EXPECT_NE(stats.find("Total memory             : 67108864B\t= 64.0MB\n"), std::string::npos) << stats;

    a.reset();
    uint32_t* r1 = a.allocate(2);
    uint32_t* r2 = a.allocate(2);
    EXPECT_EQ(r2, r1 + 2);
}

TEST(DataAllocator, LinksNameBlocksAtBothEndsOfEveryPoolAndAfterAReset)
{
    base::DataAllocator a;
    const size_t pool = base::DataAllocator::poolUnits;
    std::vector<uint32_t*> blocks{a.allocate(2), a.allocate(2 * (pool - 2))};
    blocks.push_back(a.allocate(2));       // the last unit of the first pool
    blocks.push_back(a.allocate(4));       // the first block of the second pool
    blocks.push_back(a.allocate(2 * 50));  // inside the second pool
    auto check = [&a](const std::vector<uint32_t*>& live) {
        std::set<base::DataAllocator::Link> links;
        for (uint32_t* b : live) {
            const base::DataAllocator::Link link = a.linkOf(b);
            EXPECT_NE(link, 0u);
            EXPECT_EQ(a.at(link), b);
            links.insert(link);
        }
        EXPECT_EQ(links.size(), live.size());
    };
    check(blocks);
    // The reset frees the first pool; its number goes to the next new pool,
    // so that resets never run out of numbers.
    const base::DataAllocator::Link firstPool = a.linkOf(blocks[0]) >> 22;
    ASSERT_NE(firstPool, a.linkOf(blocks.back()) >> 22);
    a.reset();
    std::vector<uint32_t*> again{a.allocate(2), a.allocate(2 * (pool - 1))};
    again.push_back(a.allocate(2));
    check(again);
    EXPECT_EQ(a.linkOf(again.back()) >> 22, firstPool);
}

TEST(DataAllocator, LinksStayReadableWhileAnotherThreadAddsPools)
{
    // Threads sharing a zone table allocate under its lock but read links
    // without it: adding a pool must not move what a link is read through.
    base::DataAllocator a;
    const size_t pool = base::DataAllocator::poolUnits;
    uint32_t* first = a.allocate(2);
    const base::DataAllocator::Link link = a.linkOf(first);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load(std::memory_order_acquire)) ASSERT_EQ(a.at(link), first);
    });
    std::vector<uint32_t*> full;
    for (int k = 0; k < 6; ++k) full.push_back(a.allocate(2 * pool));  // a pool each
    done.store(true, std::memory_order_release);
    reader.join();
    for (uint32_t* b : full) EXPECT_EQ(a.at(a.linkOf(b)), b);
}

TEST(DataAllocator, ARequestLargerThanAPoolIsRefused)
{
    base::DataAllocator a;
    EXPECT_THROW(a.allocate(base::DataAllocator::maxWords + 1), std::length_error);
    EXPECT_NE(a.allocate(base::DataAllocator::maxWords), nullptr);
}

TEST(DataAllocator, StatsReportFreeBlocksBySize)
{
    base::DataAllocator a;
    uint32_t* p = a.allocate(6);
    a.allocate(2);
    a.deallocate(p, 6);
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    a.printStats(f);
    const std::string text = readAll(f);
    std::fclose(f);
    EXPECT_NE(text.find("Memory allocated         : 8B\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Deallocated available    : 24B\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Details of deallocated memory: [3]=24B\n"), std::string::npos) << text;
}

namespace {

/// A block's place in its pool in units (the link's offset part).
size_t unitOf(const base::DataAllocator& a, const void* block) { return a.linkOf(block) & ((1u << 22) - 1); }

}  // namespace

TEST(DataAllocator, FreedNeighboursMergeIntoOneBlock)
{
    // Three neighbours of 3, 4 and 5 units before a block that stays; each
    // row frees them in another order. The 12 units then serve one request.
    const std::vector<std::vector<int>> orders{{0, 1, 2}, {2, 1, 0}, {1, 0, 2}, {1, 2, 0}, {0, 2, 1}, {2, 0, 1}};
    for (const auto& order : orders) {
        base::DataAllocator a;
        const size_t words[] = {6, 8, 10};
        uint32_t* blocks[] = {a.allocate(6), a.allocate(8), a.allocate(10)};
        uint32_t* kept = a.allocate(2);
        for (const int i : order) a.deallocate(blocks[i], words[i]);
        for (uint32_t* b : blocks) EXPECT_FALSE(a.isAllocated(b, 1));
        EXPECT_TRUE(a.isAllocated(kept, 1));
        EXPECT_EQ(a.allocate(24), blocks[0]) << order[0] << order[1] << order[2];
        EXPECT_EQ(a.allocate(2), kept + 2);  // from the cut: nothing was left over
    }
}

TEST(DataAllocator, AFreeBlockThatReachesTheCutGoesBackToThePool)
{
    base::DataAllocator a;
    uint32_t* kept = a.allocate(2);
    uint32_t* p = a.allocate(6);
    uint32_t* q = a.allocate(4);
    a.deallocate(p, 6);  // on a list
    a.deallocate(q, 4);  // the cut: takes p back with it
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    a.printStats(f);
    const std::string text = readAll(f);
    std::fclose(f);
    EXPECT_NE(text.find("Deallocated available    : 0B\n"), std::string::npos) << text;
    EXPECT_EQ(a.allocate(2), kept + 2);
}

TEST(DataAllocator, ARequestTakesTheFrontOfASmallerBlockBeforeTheCut)
{
    base::DataAllocator a;
    uint32_t* small = a.allocate(12);  // 6 units
    a.allocate(2);
    uint32_t* large = a.allocate(20);  // 10 units
    a.allocate(2);
    a.deallocate(large, 20);
    a.deallocate(small, 12);
    EXPECT_EQ(a.allocate(8), small);       // 4 units: the smaller block that fits
    EXPECT_EQ(a.allocate(4), small + 8);   // its rest, 2 units
    EXPECT_EQ(a.allocate(14), large);      // 7 units
    EXPECT_EQ(a.allocate(6), large + 14);  // the rest, 3 units
    EXPECT_EQ(a.allocate(2), large + 22);  // nothing left: the cut
}

TEST(DataAllocator, FreeSpaceFollowsAPlainUnitMapOnGeneratedRuns)
{
    // The oracle keeps one flag per unit of the pool and knows nothing of
    // lists: free space is the unused units below the end of the last live
    // block, whose maximal runs the allocator must keep as single blocks.
    // A request under 64 units must take an exact run when one exists, else
    // the smallest run that fits when that is under 64 units; any request
    // then takes a run of two units or more that fits, else the end of the
    // last live block.
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        std::mt19937 random(seed);
        base::DataAllocator a;
        struct Live {
            uint32_t* block;
            size_t words;
            uint32_t mark;
        };
        std::vector<Live> live;
        std::vector<bool> used;
        uint32_t* base = nullptr;  // the pool's first unit
        uint32_t marks = 0;
        auto cutOf = [&] {
            size_t cut = used.size();
            while (cut > 0 && !used[cut - 1]) --cut;
            return cut;
        };
        for (int step = 0; step < 3000; ++step) {
            const bool allocating = live.empty() || random() % 100 < 55;
            if (allocating) {
                const size_t units = random() % 20 == 0 ? 60 + random() % 80 : 1 + random() % 24;
                const size_t words = 2 * units - random() % 2;
                // The oracle's runs of free units below the cut.
                const size_t cut = cutOf();
                size_t exact = 0, best = 0, anyFit = 0;
                for (size_t u = 0; u < cut;) {
                    if (used[u]) {
                        ++u;
                        continue;
                    }
                    size_t length = 0;
                    while (u + length < cut && !used[u + length]) ++length;
                    if (length >= units && length >= 2) {
                        if (length == units && units < 64) exact = length;
                        if (best == 0 || length < best) best = length;
                        anyFit = length;
                    }
                    u += length;
                }
                uint32_t* block = a.allocate(words);
                if (base == nullptr) base = block - 2 * unitOf(a, block);
                const size_t at = unitOf(a, block);
                ASSERT_EQ(block, base + 2 * at) << "seed " << seed << " step " << step;
                if (used.size() < at + units) used.resize(at + units, false);
                for (size_t u = at; u < at + units; ++u) ASSERT_FALSE(used[u]) << "seed " << seed << " step " << step;
                // The run the block came from.
                size_t from = at, to = at + units;
                while (from > 0 && !used[from - 1]) --from;
                while (to < cut && !used[to]) ++to;
                const size_t run = at >= cut ? 0 : to - from;
                if (exact != 0) {
                    EXPECT_EQ(run, exact) << "seed " << seed << " step " << step;
                } else if (best != 0 && best < 64) {
                    EXPECT_EQ(run, best) << "seed " << seed << " step " << step;
                } else if (anyFit != 0) {
                    EXPECT_GE(run, units) << "seed " << seed << " step " << step;
                } else {
                    EXPECT_EQ(at, cut) << "seed " << seed << " step " << step;
                }
                for (size_t u = at; u < at + units; ++u) used[u] = true;
                const uint32_t mark = ++marks;
                std::fill(block, block + words, mark);
                live.push_back(Live{block, words, mark});
            } else {
                const size_t i = random() % live.size();
                const Live gone = live[i];
                live[i] = live.back();
                live.pop_back();
                for (size_t w = 0; w < gone.words; ++w) ASSERT_EQ(gone.block[w], gone.mark) << "seed " << seed;
                a.deallocate(gone.block, gone.words);
                const size_t at = unitOf(a, gone.block);
                for (size_t u = at; u < at + (gone.words + 1) / 2; ++u) used[u] = false;
            }
            if (step % 97 == 0) {
                for (size_t u = 0; u < used.size(); ++u)
                    ASSERT_EQ(a.isAllocated(base + 2 * u, 1), used[u]) << "seed " << seed << " step " << step;
            }
        }
    }
}

TEST(DataAllocator, PlainWordArrays)
{
    int32_t* w = base_allocate_words(4);
    w[3] = 7;
    base_release_words(w);
    EXPECT_THROW(base_allocate_words(0x1FFFFFFFFFFFFFFFull), std::bad_array_new_length);
}

TEST(FileStreamBuffer, WritesThroughAndFlushesOnDestruction)
{
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    {
        io::FileStreamBuffer buffer(f);
        std::ostream out(&buffer);
        out << "x=" << 42 << '\n';
        out.flush();
        EXPECT_TRUE(out.good());
        EXPECT_EQ(buffer.pubsync(), 0);
    }
    EXPECT_EQ(readAll(f), "x=42\n");
    std::fclose(f);
}

namespace {
struct ExposedBuffer : io::FileStreamBuffer {
    using io::FileStreamBuffer::FileStreamBuffer;
    using io::FileStreamBuffer::overflow;
};
}  // namespace

TEST(FileStreamBuffer, OverflowOfEofWritesNothing)
{
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    {
        ExposedBuffer buffer(f);
        EXPECT_EQ(buffer.overflow('a'), 'a');
        EXPECT_NE(buffer.overflow(std::char_traits<char>::eof()), std::char_traits<char>::eof());
    }
    EXPECT_EQ(readAll(f), "a");
    std::fclose(f);
}
