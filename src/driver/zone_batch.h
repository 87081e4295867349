#pragma once
// Zones as plain words, for the batches that search workers hand each other.
//
// A zone goes as its dimension, its number of matrices and each matrix: a
// word that says how it is packed, then its bounds. A matrix whose bounds
// all lie strictly within the 16-bit range goes as two bounds a word (a
// level's states in flight are mostly matrices); any other goes whole, a
// bound a word. Reading gives back exactly the matrices written.

#include "zones/bound.h"
#include "zones/federation.h"

#include <cstdint>
#include <vector>

/// Writes and reads zones; keeps its buffers between calls, so that neither
/// allocates once they have grown to the largest matrix.
class ZoneBatchCodec {
public:
    /// Appends the zone to `out`.
    void write(const dbm::fed_t& zone, std::vector<int32_t>& out);
    /// zone := the zone written at `at`; `at` moves past it.
    void read(const int32_t*& at, dbm::fed_t& zone);
    /// Just past the zone written at `at`.
    static const int32_t* skip(const int32_t* at);
    /// A sum over the bounds of the zone written at `at`: no larger for a
    /// zone within another, when both were written the same way (both two
    /// bounds a word, or both whole).
    static int64_t weight(const int32_t* at);

private:
    std::vector<uint16_t> halves;         // a matrix's narrowed bounds
    std::vector<dbm::raw_bound_t> matrix;  // a narrowed matrix, widened
};
