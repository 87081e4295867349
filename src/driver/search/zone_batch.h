#pragma once
// Zones as plain words, for the batches that search workers hand each other.
//
// A zone goes as its dimension, its number of matrices, its weight (two
// words) and each matrix: a word that says how it is packed, then its
// bounds. A matrix whose bounds all lie strictly within the 16-bit range
// goes as two bounds a word (a level's states in flight are mostly
// matrices); any other goes whole, a bound a word. Reading gives back
// exactly the matrices written.

#include "zones/bound.h"
#include "zones/federation.h"

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

/// Leaves the words a vector grows by unset: a batch's words are written
/// right after it grows, and zeroing them first cost a second pass over
/// memory that another core had just read.
template <typename T>
struct UnsetAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <typename U>
    explicit UnsetAllocator(const UnsetAllocator<U>&) noexcept
    {
    }
    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

/// The words of a batch of states.
using BatchWords = std::vector<int32_t, UnsetAllocator<int32_t>>;

/// Writes and reads zones; keeps its buffer between calls, so that neither
/// allocates once it has grown to the largest matrix.
class ZoneBatchCodec {
public:
    /// Appends the zone to `out`.
    void write(const dbm::fed_t& zone, BatchWords& out);
    /// zone := the zone written at `at`; `at` moves past it.
    void read(const int32_t*& at, dbm::fed_t& zone);
    /// Appends the zone as its stored form, the words of zones/mingraph.h
    /// (`stored`), or as write does when there are none: a zone handed to
    /// another worker to explore is decoded there, not by its owner.
    void writeStored(const std::vector<uint32_t>& stored, const dbm::fed_t& zone, BatchWords& out);
    /// zone := the zone written by writeStored at `at`; `at` moves past it.
    void readStored(const int32_t*& at, dbm::fed_t& zone);
    /// Just past the zone written at `at`.
    static const int32_t* skip(const int32_t* at);
    /// A sum over the bounds of the zone written at `at`: no larger for a
    /// zone within another, when both were written the same way (both two
    /// bounds a word, or both whole). Taken as the zone is written, so that
    /// a receiver orders its arrivals without reading their matrices.
    static int64_t weight(const int32_t* at);

private:
    std::vector<dbm::raw_bound_t> matrix;  // a narrowed matrix, widened
};
