#pragma once
// One opened external-function library of a model. The document owns its
// libraries and closes them when it is destroyed, after every function body
// that points into them.

#include <memory>
#include <string>

/// Move-only owner of a dynamic-loading handle. A moved-from object is empty
/// and destroys to nothing.
class library_t
{
public:
    /// An empty handle that owns nothing.
    library_t() = default;
    /// Opens `fileName` (now, locally); when that fails and the name does not
    /// end in ".so", tries again with ".so" appended.
    /// Throws std::runtime_error with the loader's message on failure.
    explicit library_t(const std::string& fileName);
    library_t(library_t&& other) noexcept = default;
    library_t& operator=(library_t&& other) noexcept;
    library_t(const library_t&) = delete;
    library_t& operator=(const library_t&) = delete;
    /// Closes the library when this object holds one.
    ~library_t();

    /// Address of `symbolName` in the library.
    /// Throws std::runtime_error with the loader's message when it is absent
    /// or when this object holds no library.
    void* lookup(const std::string& symbolName) const;

    /// True when this object holds no cell (moved from or default made).
    bool empty() const { return !cell; }

private:
    struct cell_t
    {
        void* handle = nullptr;
    };
    void close() noexcept;

    std::unique_ptr<cell_t> cell;
};

namespace ZOLT {
using ::library_t;
}
