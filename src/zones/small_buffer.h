#pragma once
// A scratch array whose size depends on the data: the first N elements live
// inside the object (on the stack when the buffer is a local), larger sizes
// fall back to the heap. Replaces variable-length arrays, so that typical zone
// sizes allocate nothing while very large ones cannot overflow the stack.

#include <cstddef>
#include <memory>

namespace base {

/// T must be trivially default-constructible (words, indices, raw bounds).
template <typename T, size_t N>
class SmallBuffer {
public:
    /// n elements, left uninitialised. Throws std::bad_alloc beyond N when out of memory.
    explicit SmallBuffer(size_t n) : size_(n), data_(n <= N ? inline_ : allocate(n)) {}
    /// n elements, each set to fill.
    SmallBuffer(size_t n, const T& fill) : SmallBuffer(n)
    {
        for (size_t i = 0; i < n; ++i) data_[i] = fill;
    }
    SmallBuffer(const SmallBuffer&) = delete;
    SmallBuffer& operator=(const SmallBuffer&) = delete;

    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    size_t size() const noexcept { return size_; }
    T& operator[](size_t i) noexcept { return data_[i]; }
    const T& operator[](size_t i) const noexcept { return data_[i]; }
    /// True when the elements live on the heap.
    bool onHeap() const noexcept { return data_ != inline_; }

private:
    T* allocate(size_t n)
    {
        heap_.reset(new T[n]);
        return heap_.get();
    }

    size_t size_;
    std::unique_ptr<T[]> heap_;
    T inline_[N];
    T* data_;
};

}  // namespace base
