#include "zones/data_allocator.h"

#include "zones/debug_print.h"
#include "zones/file_stream_buffer.h"

#include <algorithm>
#include <new>
#include <ostream>
#include <stdexcept>

namespace base {

namespace {

constexpr uint64_t initialFreeLists = 145;
constexpr uint64_t unitBytes = 8;

}  // namespace

DataAllocator::DataAllocator() : freeLists(nullptr), freeListCount(0), pools(nullptr), next(nullptr), end(nullptr)
{
    freeLists = new FreeBlock*[initialFreeLists]();
    freeListCount = initialFreeLists;
    try {
        // The table of pools never moves: threads sharing an allocator
        // under a lock of their own read links (at) without it while
        // another one adds a pool.
        numbered.reserve(maxPools);
        newPool();
    } catch (...) {
        delete[] freeLists;
        throw;
    }
}

DataAllocator::~DataAllocator()
{
    while (pools != nullptr) {
        Unit* previous = *reinterpret_cast<Unit**>(pools);
        freePool(pools);
        pools = previous;
    }
    delete[] freeLists;
}

void DataAllocator::newPool()
{
    // The number first, so that a failure leaves everything as it was.
    Unit number = 0;
    if (!freeNumbers.empty()) {
        number = freeNumbers.back();
    } else {
        if (numbered.size() >= maxPools) throw std::bad_alloc();
        number = numbered.size();
        numbered.push_back(nullptr);
        freeNumbers.reserve(numbered.size());  // freeing a pool never allocates
    }
    auto* pool = static_cast<Unit*>(
        ::operator new((headerUnits + poolUnits) * unitBytes, std::align_val_t{poolAlignment}));
    if (!freeNumbers.empty()) freeNumbers.pop_back();
    numbered[number] = pool;
    *reinterpret_cast<Unit**>(pool) = pools;
    pool[1] = number;
    pools = pool;
    next = pool + headerUnits;
    end = next + poolUnits;
}

void DataAllocator::freePool(Unit* pool)
{
    numbered[pool[1]] = nullptr;
    freeNumbers.push_back(pool[1]);
    ::operator delete(pool, std::align_val_t{poolAlignment});
}

void DataAllocator::growFreeLists(size_t heads)
{
    FreeBlock** grown = new FreeBlock*[heads]();
    std::copy(freeLists, freeLists + freeListCount, grown);
    delete[] freeLists;
    freeLists = grown;
    freeListCount = heads;
}

void DataAllocator::pushFree(Unit* block, size_t units)
{
    if (units >= freeListCount) growFreeLists(units + 8);
    FreeBlock* b = reinterpret_cast<FreeBlock*>(block);
    b->next = freeLists[units];
    freeLists[units] = b;
}

uint32_t* DataAllocator::allocate(size_t n)
{
    if (n == 0) return nullptr;
    // A larger block would run past the end of a fresh pool.
    if (n > maxWords) throw std::length_error("DataAllocator: request larger than a pool");
    const size_t u = (n + 1) / 2;
    if (u < freeListCount && freeLists[u] != nullptr) {
        FreeBlock* b = freeLists[u];
        freeLists[u] = b->next;
        return reinterpret_cast<uint32_t*>(b);
    }
    if (static_cast<size_t>(end - next) < u) {
        Unit* rest = next;
        const size_t restUnits = static_cast<size_t>(end - next);
        if (restUnits >= 1) {
            // Grow the heads first so that a failure leaves the pool as it was.
            if (restUnits >= freeListCount) growFreeLists(restUnits + 8);
        }
        newPool();
        if (restUnits >= 1) pushFree(rest, restUnits);
    }
    Unit* result = next;
    next += u;
    return reinterpret_cast<uint32_t*>(result);
}

void DataAllocator::deallocate(uint32_t* block, size_t n)
{
    if (n == 0) return;
    const size_t u = (n + 1) / 2;
    Unit* b = reinterpret_cast<Unit*>(block);
    if (b + u == next) {
        next = b;
        return;
    }
    pushFree(b, u);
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
    next = pools + headerUnits;
    std::fill(freeLists, freeLists + freeListCount, nullptr);
}

bool DataAllocator::isAllocated(const void* p, size_t units) const
{
    const Unit* q = static_cast<const Unit*>(p);
    bool inPool = false;
    for (Unit* pool = pools; pool != nullptr; pool = *reinterpret_cast<Unit**>(pool)) {
        const Unit* first = pool + headerUnits;
        const Unit* last = pool == pools ? next : first + poolUnits;
        if (q >= first && q < last) {
            inPool = true;
            break;
        }
    }
    if (!inPool) return false;
    if (units < freeListCount) {
        for (const FreeBlock* b = freeLists[units]; b != nullptr; b = b->next) {
            if (static_cast<const void*>(b) == p) return false;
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

    uint64_t freeUnits = 0;
    for (uint64_t j = 0; j < freeListCount; ++j) {
        for (const FreeBlock* b = freeLists[j]; b != nullptr; b = b->next) freeUnits += j;
    }
    const uint64_t pools = poolCount();
    const uint64_t total = pools * poolUnits * unitBytes;
    const uint64_t available = static_cast<uint64_t>(end - next) * unitBytes;
    const uint64_t deallocated = freeUnits * unitBytes;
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
    for (uint64_t j = 0; j < freeListCount; ++j) {
        uint64_t units = 0;
        for (const FreeBlock* b = freeLists[j]; b != nullptr; b = b->next) units += j;
        if (units != 0) {
            out << " [" << j << "]=";
            debug_print_size(out, units * unitBytes);
        }
    }
    out << "\n";
}

}  // namespace base

int32_t* base_allocate_words(size_t n)
{
    if (n > 0x1FFFFFFFFFFFFFFEull) throw std::bad_array_new_length();
    return new int32_t[n];
}

void base_release_words(int32_t* words) { delete[] words; }
