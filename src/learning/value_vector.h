#pragma once
// Value vectors: the state keys and points of strategy learning, a shared
// array of doubles with its length. An array is never changed once a key that
// holds it is stored; tables and copies share arrays instead of copying them.
//
// Keys are compared by their bits after making them canonical (every NaN the
// one quiet NaN, -0 as +0): a state observed with NaN or -0 finds its learner
// again, so a run that observes NaN does not add a learner per step. Hash: 0
// for the empty key, otherwise XXH3 64-bit with the seed 9001 over the
// canonical bytes (the raw bytes when nothing needs changing).

#include <cstddef>
#include <cstdint>
#include <memory>

namespace learning {

struct ValueVector {
    std::shared_ptr<double[]> data;  ///< null for the empty vector
    size_t length = 0;

    /// A new array of n zeros (the empty vector for n = 0).
    static ValueVector zeros(size_t n);
    const double* values() const { return data.get(); }
    bool empty() const { return length == 0; }
};

/// A key that is only looked at: lookups never need to share the array.
struct ValueView {
    const double* data = nullptr;
    size_t length = 0;

    ValueView() = default;
    ValueView(const double* data, size_t length) : data(data), length(length) {}
    ValueView(const ValueVector& v) : data(v.data.get()), length(v.length) {}  // NOLINT: views convert freely
};

/// x with every NaN made the one quiet NaN and -0 made +0.
double canonicalValue(double x);
/// The key hash described above.
uint64_t hashValues(ValueView v);
/// Same length and the same canonical bits.
bool equalValues(ValueView a, ValueView b);

/// Hash and equality for hash containers keyed by ValueVector; both also take
/// a ValueView, so a lookup builds no key.
struct ValueVectorHash {
    using is_transparent = void;
    size_t operator()(ValueView v) const { return static_cast<size_t>(hashValues(v)); }
};
struct ValueVectorEqual {
    using is_transparent = void;
    bool operator()(ValueView a, ValueView b) const { return equalValues(a, b); }
};

}  // namespace learning
