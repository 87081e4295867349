#pragma once
// String constants of a model are kept once each in the document's pool; an
// expression holds the pool and a position in it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ZOLT::InternedStrings {

/// A string constant: a non-owning pointer to its pool and its position there.
/// Valid as long as the pool lives.
struct Index
{
    const std::vector<std::string>* pool = nullptr;
    size_t position = 0;

    /// The text. Pre: the pool lives and holds the position.
    std::string_view str() const { return (*pool)[position]; }

    friend bool operator==(const Index& a, const Index& b)
    {
        return a.pool == b.pool && a.position == b.position;
    }
};

}  // namespace ZOLT::InternedStrings
