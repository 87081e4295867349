/*
 * Hands out arrays of 32-bit words from large pools and reuses what is given back. allocate first
 * asks takeFit for a free block and returns the surplus with putFree; otherwise it cuts at next,
 * opening a pool when the current one is too short. deallocate merges the block with free
 * neighbours, found through the pool's bitmap, and either moves next back or files the result with
 * putFree. Two rules hold between calls: no two free blocks touch, and no free block ends at next.
 * The free lists, filled, strayUnits and the bitmaps describe the same blocks, so putFree and
 * takeFree update them together.
 */
#include "zones/data_allocator.h"

#include "zones/debug_print.h"
#include "zones/file_stream_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <iterator>
#include <map>
#include <new>
#include <ostream>
#include <stdexcept>

namespace base {

namespace {

constexpr uint64_t unitBytes = 8;
constexpr size_t bitmapWords = DataAllocator::poolUnits / 64;

}  // namespace

DataAllocator::DataAllocator() : pools(nullptr), next(nullptr), end(nullptr)
{
    // The table of pools never moves: threads sharing an allocator
    // under a lock of their own read links (at) without it while
    // another one adds a pool.
    numbered.reserve(maxPools);
    bitmaps.reserve(maxPools);
    newPool();
}

DataAllocator::~DataAllocator()
{
    while (pools != nullptr) {
        Unit* previous = *reinterpret_cast<Unit**>(pools);
        freePool(pools);
        pools = previous;
    }
}

void DataAllocator::newPool()
{
    // The number first, so that a failure leaves everything as it was.
    Unit number = 0;
    if (!freeNumbers.empty()) {
        number = freeNumbers.back();
    } else {
        if (numbered.size() >= maxPools) throw std::bad_alloc();
        // The vectors start with a null entry for number 0, so the first pool gets number 1 and no
        // block has link 0.
        number = numbered.size();
        numbered.push_back(nullptr);
        bitmaps.push_back(nullptr);
        freeNumbers.reserve(numbered.size());  // freeing a pool never allocates
    }
    // Zeroed pages come from the system untouched: the bitmap costs memory
    // only as far as the pool is cut.
    auto* bits = static_cast<uint64_t*>(std::calloc(bitmapWords, sizeof(uint64_t)));
    if (bits == nullptr) throw std::bad_alloc();
    Unit* pool = nullptr;
    try {
        pool = static_cast<Unit*>(::operator new((headerUnits + poolUnits) * unitBytes, std::align_val_t{poolAlignment}));
    } catch (...) {
        std::free(bits);
        throw;
    }
    // Beyond its first 8 MiB a pool lies in huge pages where the system gives
    // them: stored zones are read all over the pool, and each read would
    // otherwise walk the page tables. A smaller store keeps small pages, where
    // the huge page it cuts last would be a large share of its memory.
    constexpr size_t smallPaged = size_t{8} << 20;
    madvise(reinterpret_cast<char*>(pool) + smallPaged, (headerUnits + poolUnits) * unitBytes - smallPaged,
            MADV_HUGEPAGE);
    // A reused number is dropped only here, after both allocations have succeeded.
    if (!freeNumbers.empty()) freeNumbers.pop_back();
    numbered[number] = pool;
    bitmaps[number] = bits;
    *reinterpret_cast<Unit**>(pool) = pools;
    pool[1] = number;
    pools = pool;
    next = pool + headerUnits;
    end = next + poolUnits;
}

// Frees the pool and makes its number reusable. The free lists are not touched, so a caller that
// goes on using the allocator must drop the links into the pool, as reset does.
void DataAllocator::freePool(Unit* pool)
{
    std::free(bitmaps[pool[1]]);
    bitmaps[pool[1]] = nullptr;
    numbered[pool[1]] = nullptr;
    freeNumbers.push_back(pool[1]);
    ::operator delete(pool, std::align_val_t{poolAlignment});
}

DataAllocator::Span DataAllocator::spanOf(const Unit* block) const
{
    const auto address = reinterpret_cast<uintptr_t>(block);
    // A pool starts on a 64 MiB boundary and is shorter than that, so clearing the low 26 bits of
    // an address inside it gives its first word.
    auto* pool = reinterpret_cast<Unit*>(address & ~uintptr_t{poolAlignment - 1});
    return Span{pool, bitmaps[pool[1]], static_cast<size_t>(block - pool) - headerUnits};
}

// Writes the marks and sizes that deallocate later reads from either side; the caller has already
// merged the neighbours. Three units at offset 10 set bits 10 and 12, put size 3 in the low half
// of unit 10 and the high half of unit 12, and leave unit 10's high half and unit 11's low half
// for the links.
void DataAllocator::putFree(const Span& span, size_t first, size_t units)
{
    Unit* block = span.pool + headerUnits + first;
    const size_t last = first + units - 1;
    span.bits[first / 64] |= uint64_t{1} << (first % 64);
    span.bits[last / 64] |= uint64_t{1} << (last % 64);
    uint32_t* head = halves(block);
    head[0] = static_cast<uint32_t>(units);
    halves(block + units - 1)[1] = static_cast<uint32_t>(units);
    // Both halves of a lone unit hold its size, which leaves no room for links, so it is only
    // counted.
    if (units == 1) {
        ++strayUnits;
        return;
    }
    const size_t list = listOf(units);
    const Link self = linkOf(block);
    head[1] = heads[list];
    halves(block + 1)[0] = 0;
    if (heads[list] != 0) halves(unitAt(heads[list]) + 1)[0] = self;
    heads[list] = self;
    // The list of larger blocks has no bit, as a shift by 64 would be undefined.
    if (list < sizedLists) filled |= uint64_t{1} << list;
}

// units must be the size stored in the block, since it selects the list and the last mark.
void DataAllocator::takeFree(const Span& span, size_t first, size_t units)
{
    Unit* block = span.pool + headerUnits + first;
    const size_t last = first + units - 1;
    span.bits[first / 64] &= ~(uint64_t{1} << (first % 64));
    span.bits[last / 64] &= ~(uint64_t{1} << (last % 64));
    if (units == 1) {
        --strayUnits;
        return;
    }
    const size_t list = listOf(units);
    const Link following = halves(block)[1];
    const Link previous = halves(block + 1)[0];
    if (previous != 0) {
        halves(unitAt(previous))[1] = following;
    } else {
        heads[list] = following;
        if (following == 0 && list < sizedLists) filled &= ~(uint64_t{1} << list);
    }
    if (following != 0) halves(unitAt(following) + 1)[0] = previous;
}

DataAllocator::Unit* DataAllocator::takeFit(size_t units, size_t& size)
{
    Link found = 0;
    if (units < sizedLists) {
        // Sizes below units are masked away: for units 5 and filled bits 3, 7 and 20, the lowest
        // bit left is 7. An exact fit has the lowest possible bit, so it wins when there is one.
        const uint64_t larger = filled & (~uint64_t{0} << units);
        if (larger != 0) found = heads[std::countr_zero(larger)];
    }
    if (found == 0) {
        for (Link l = heads[sizedLists]; l != 0; l = halves(unitAt(l))[1]) {
            if (halves(unitAt(l))[0] >= units) {
                found = l;
                break;
            }
        }
    }
    if (found == 0) return nullptr;
    auto* block = unitAt(found);
    size = halves(block)[0];
    const Span span = spanOf(block);
    takeFree(span, span.first, size);
    return block;
}

uint32_t* DataAllocator::allocate(size_t n)
{
    if (n == 0) return nullptr;
    // A larger block would run past the end of a fresh pool.
    if (n > maxWords) throw std::length_error("DataAllocator: request larger than a pool");
    // Odd counts round up, so 5 words take 3 units. deallocate repeats this formula and therefore
    // needs the same n.
    const size_t u = (n + 1) / 2;
    size_t size = 0;
    if (Unit* block = takeFit(u, size)) {
        if (size > u) {
            const Span span = spanOf(block);
            // The tail needs no merging, because the unit after the original free block was not
            // free. Taking 3 units from a block of 7 leaves 4 units at first + 3.
            putFree(span, span.first + u, size - u);
        }
        return reinterpret_cast<uint32_t*>(block);
    }
    if (static_cast<size_t>(end - next) < u) {
        Unit* rest = next;
        const size_t restUnits = static_cast<size_t>(end - next);
        // newPool replaces next and end, so the rest is measured before the call and filed after
        // it.
        newPool();
        // The unit before the cut is never free: the rest touches no free block.
        if (restUnits >= 1) {
            const Span span = spanOf(rest);
            putFree(span, span.first, restUnits);
        }
    }
    Unit* result = next;
    next += u;
    return reinterpret_cast<uint32_t*>(result);
}

void DataAllocator::deallocate(uint32_t* block, size_t n)
{
    if (n == 0) return;
    const Span span = spanOf(reinterpret_cast<Unit*>(block));
    size_t first = span.first;
    size_t units = (n + 1) / 2;
    // The unit before a block in use can be marked only as the last unit of a free block, so its
    // high half holds that block's size. For a block of 4 units at 10 and free units 7 to 9, first
    // becomes 7 and units becomes 7.
    if (first > 0 && isFreeUnit(span.bits, first - 1)) {
        const size_t before = halves(span.pool + headerUnits + first - 1)[1];
        first -= before;
        takeFree(span, first, before);
        units += before;
    }
    // Space that reaches the cut is returned to it instead of being listed. No marks are left
    // behind: takeFree cleared those of the merged block, and a block in use has none.
    if (span.pool + headerUnits + first + units == next) {
        next = span.pool + headerUnits + first;
        return;
    }
    const size_t after = first + units;
    if (after < poolUnits && isFreeUnit(span.bits, after)) {
        const size_t size = halves(span.pool + headerUnits + after)[0];
        takeFree(span, after, size);
        units += size;
    }
    putFree(span, first, units);
}

void DataAllocator::reset()
{
    Unit* older = *reinterpret_cast<Unit**>(pools);
    while (older != nullptr) {
        Unit* previous = *reinterpret_cast<Unit**>(older);
        freePool(older);
        older = previous;
    }
    *reinterpret_cast<Unit**>(pools) = nullptr;
    // Only the part cut so far can have marks.
    const auto cut = static_cast<size_t>(next - (pools + headerUnits));
    // Rounded up to whole bitmap words: a cut of 130 units clears 3 words.
    std::fill(bitmaps[pools[1]], bitmaps[pools[1]] + (cut + 63) / 64, uint64_t{0});
    next = pools + headerUnits;
    std::fill(std::begin(heads), std::end(heads), Link{0});
    filled = 0;
    strayUnits = 0;
}

bool DataAllocator::isAllocated(const void* p, size_t) const
{
    const Unit* q = static_cast<const Unit*>(p);
    bool inPool = false;
    for (Unit* pool = pools; pool != nullptr; pool = *reinterpret_cast<Unit**>(pool)) {
        const Unit* first = pool + headerUnits;
        // Older pools count up to their end, because allocate filed their uncut rest as free.
        const Unit* last = pool == pools ? next : first + poolUnits;
        if (q >= first && q < last) {
            inPool = true;
            break;
        }
    }
    if (!inPool) return false;
    const Span span = spanOf(q);
    if (isFreeUnit(span.bits, span.first)) return false;
    // Marks cover only the ends of a free block, so an inner unit is found by walking the lists.
    // The cost grows with the number of free blocks.
    for (const Link head : heads) {
        for (Link l = head; l != 0; l = halves(unitAt(l))[1]) {
            const Unit* b = unitAt(l);
            if (q >= b && q < b + halves(b)[0]) return false;
        }
    }
    return true;
}

size_t DataAllocator::poolCount() const
{
    size_t n = 0;
    for (Unit* pool = pools; pool != nullptr; pool = *reinterpret_cast<Unit**>(pool)) ++n;
    return n;
}

void DataAllocator::printStats(FILE* file) const
{
    io::FileStreamBuffer buffer(file);
    std::ostream out(&buffer);

    std::map<uint64_t, uint64_t> freeBySize;  // units of free blocks of each size
    // Lone units are on no list, so the walk below would miss them.
    if (strayUnits != 0) freeBySize[1] = strayUnits;
    for (const Link head : heads) {
        for (Link l = head; l != 0; l = halves(unitAt(l))[1]) {
            const uint64_t size = halves(unitAt(l))[0];
            freeBySize[size] += size;
        }
    }
    uint64_t freeUnits = 0;
    for (const auto& [size, units] : freeBySize) freeUnits += units;
    const uint64_t pools = poolCount();
    const uint64_t total = pools * poolUnits * unitBytes;
    const uint64_t available = static_cast<uint64_t>(end - next) * unitBytes;
    const uint64_t deallocated = freeUnits * unitBytes;
    // This includes the padding of odd requests but no pool headers, which total leaves out too.
    const uint64_t allocated = total - available - deallocated;

    out << "DataAllocator stats: " << pools << " pools allocated\n";
    auto figure = [&out](const char* label, uint64_t bytes) {
        out << label << ": " << bytes << "B";
        if (bytes > 1024) {
            out << "\t= ";
            debug_print_size(out, bytes);
        }
        out << "\n";
    };
    figure("Total memory             ", total);
    figure("Memory allocated         ", allocated);
    figure("Available in current pool", available);
    figure("Deallocated available    ", deallocated);
    out << "Details of deallocated memory:";
    for (const auto& [size, units] : freeBySize) {
        out << " [" << size << "]=";
        debug_print_size(out, units * unitBytes);
    }
    out << "\n";
}

}  // namespace base

int32_t* base_allocate_words(size_t n)
{
    if (n > 0x1FFFFFFFFFFFFFFEull) throw std::bad_array_new_length();
    // The words are uninitialised, and n = 0 still gives a pointer that must be released.
    return new int32_t[n];
}

void base_release_words(int32_t* words) { delete[] words; }
