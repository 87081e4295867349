#pragma once
// One opened external-function library of a model. The document keeps the
// libraries its model loaded; each external function body keeps a share of
// its own library, so that code compiled from the model may still call into
// it after the document is gone. The library is closed when its last share
// goes.

#include <memory>
#include <string>

/// A shared dynamic-loading handle. Copies are explicit (share); moving hands
/// this object's share over and leaves it empty.
class library_t
{
public:
    /// An empty handle that shares nothing.
    library_t() = default;
    /// Opens `fileName` (now, locally); when that fails, tries again with
    /// ".dylib" appended unless the name ends in ".dylib", then with ".so"
    /// appended unless it ends in ".so". The name is handed to the loader as
    /// it is: callers that must not reach the loader's own search path pass
    /// a name containing '/'.
    /// Throws std::runtime_error on failure, with the loader's message of the
    /// ".dylib" attempt, or of the first one when the name ends in ".dylib".
    explicit library_t(const std::string& fileName);
    library_t(library_t&& other) noexcept = default;
    library_t& operator=(library_t&& other) noexcept = default;
    library_t(const library_t&) = delete;
    library_t& operator=(const library_t&) = delete;
    /// Gives up this share; the library is closed when no share is left.
    ~library_t() = default;

    /// Another share of the same library (empty when this one is empty).
    library_t share() const;

    /// Address of `symbolName` in the library; it stays valid while a share
    /// of the library lives.
    /// Throws std::runtime_error with the loader's message when it is absent
    /// or when this object holds no library.
    void* lookup(const std::string& symbolName) const;

    /// True when this object holds no library (moved from or default made).
    bool empty() const { return !cell; }
    /// Number of shares of the library (0 when empty).
    long useCount() const { return cell.use_count(); }

private:
    struct cell_t
    {
        void* handle = nullptr;
        cell_t() = default;
        cell_t(const cell_t&) = delete;
        cell_t& operator=(const cell_t&) = delete;
        ~cell_t();
    };

    std::shared_ptr<cell_t> cell;
};

namespace ZOLT {
using ::library_t;
}
