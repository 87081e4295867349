#pragma once
// Doubling of a power-of-two bucket array of singly or doubly linked chains.
// The caller keeps the array (allocated with new[]), its mask (bucket count - 1)
// and its own count, and decides when to double. A node sits in bucket
// hash & mask, so doubling only reads one more bit of the stored hash.
//
// Nodes need `next` (and `pprev`, the address of the link pointing at the node,
// for the linked form); the hash is read through `hashOf(node)`, by default the
// node's `hash` field. A caller that keeps its array elsewhere than new[] passes
// its own `arrays` (allocate(count) -> Node**, release(array, count)).

#include <cstdint>
#include <new>

struct HashBucketNode {
    HashBucketNode* next;
    uint32_t hash;
};

struct LinkedHashBucketNode {
    LinkedHashBucketNode* next;
    LinkedHashBucketNode** pprev;
    uint32_t hash;
};

namespace hash_buckets_detail {
struct HashField {
    template <class Node>
    uint32_t operator()(const Node* node) const
    {
        return node->hash;
    }
};

struct NewArrays {
    template <class Node>
    Node** allocate(uint64_t count) const
    {
        return new Node*[count];
    }
    template <class Node>
    void release(Node** array, uint64_t /*count*/) const
    {
        delete[] array;
    }
};

/// The doubling of both forms; `linked` also keeps every pprev right.
template <bool linked, class Node, class HashOf, class Arrays = NewArrays>
void doubleChains(Node**& buckets, uint32_t& mask, HashOf hashOf, const Arrays& arrays = {})
{
    const uint64_t n = uint64_t{mask} + 1;
    Node** fresh = arrays.template allocate<Node>(2 * n);
    for (uint64_t i = n; i < 2 * n; ++i) fresh[i] = nullptr;
    for (uint64_t i = 0; i < n; ++i) {
        fresh[i] = nullptr;
        Node* node = buckets[i];
        while (node != nullptr) {
            Node* following = node->next;
            Node*& head = fresh[i + (hashOf(node) & n)];
            node->next = head;
            if constexpr (linked) {
                node->pprev = &head;
                if (head != nullptr) head->pprev = &node->next;
            }
            head = node;
            node = following;
        }
    }
    arrays.release(buckets, n);
    buckets = fresh;
    mask = static_cast<uint32_t>(2 * n - 1);
}
}  // namespace hash_buckets_detail

/// Doubles the array of singly linked chains: mask becomes 2 (mask + 1) - 1 and
/// every node moves to bucket i or i + old size by its hash. Throws std::bad_alloc
/// (the array is then unchanged).
template <class Node, class HashOf = hash_buckets_detail::HashField>
void hash_buckets_double(Node**& buckets, uint32_t& mask, HashOf hashOf = {})
{
    hash_buckets_detail::doubleChains<false>(buckets, mask, hashOf);
}

/// As hash_buckets_double for doubly linked chains, keeping every pprev right.
template <class Node, class HashOf = hash_buckets_detail::HashField,
          class Arrays = hash_buckets_detail::NewArrays>
void hash_buckets_double_linked(Node**& buckets, uint32_t& mask, HashOf hashOf = {}, const Arrays& arrays = {})
{
    hash_buckets_detail::doubleChains<true>(buckets, mask, hashOf, arrays);
}
