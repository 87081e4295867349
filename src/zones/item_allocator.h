#pragma once
// A pool of fixed-size items for the small records that zone code creates and
// drops at a high rate (federation bodies and list nodes). Items are cut from
// blocks of a fixed number of items and recycled last in, first out; blocks go
// back to the system only when the pool is destroyed.
//
// The constructor is constexpr so that a pool at namespace scope is constant
// initialised: it is usable before any dynamic initialisation runs and it
// outlives every object that is dynamically initialised.
//
// Not thread-safe.

#include <cstddef>
#include <new>

namespace base {

/// T is the item type; the pool hands out raw storage for one T at a time.
template <typename T>
class ItemAllocator {
public:
    constexpr explicit ItemAllocator(size_t itemsPerBlock) noexcept
        : perBlock(itemsPerBlock), blocks(nullptr), freeList(nullptr)
    {
    }
    ItemAllocator(const ItemAllocator&) = delete;
    ItemAllocator& operator=(const ItemAllocator&) = delete;

    ~ItemAllocator()
    {
        while (blocks != nullptr) {
            Item* block = blocks;
            blocks = block->next;
            delete[] block;
        }
    }

    /// Storage for one item (uninitialised). Throws std::bad_alloc.
    void* allocate()
    {
        if (freeList == nullptr) addPool();
        Item* item = freeList;
        freeList = item->next;
        return item->storage;
    }

    /// Gives back storage obtained from allocate(); the item's object must
    /// already be destroyed.
    void deallocate(void* p) noexcept
    {
        Item* item = static_cast<Item*>(p);
        item->next = freeList;
        freeList = item;
    }

    /// Allocates one block and chains its items onto the free list in address
    /// order. Throws std::bad_alloc.
    void addPool()
    {
        // Item 0 of a block links the blocks; the others are handed out.
        Item* block = new Item[perBlock + 1];
        block->next = blocks;
        blocks = block;
        Item* items = block + 1;
        for (size_t k = 0; k + 1 < perBlock; ++k) items[k].next = &items[k + 1];
        items[perBlock - 1].next = freeList;
        freeList = items;
    }

private:
    union Item {
        Item* next;
        alignas(T) unsigned char storage[sizeof(T)];
    };

    size_t perBlock;
    Item* blocks;
    Item* freeList;
};

}  // namespace base
