#pragma once
// Printable document records derive from stringify_t<T> and supply
// `std::ostream& print(std::ostream&) const`; str() gives the same text.

#include <sstream>
#include <string>

namespace ZOLT {

template <typename T>
struct stringify_t
{
    /// The record's text, printed into a fresh stream.
    std::string str() const
    {
        std::ostringstream os;
        static_cast<const T*>(this)->print(os);
        return os.str();
    }
};

}  // namespace ZOLT
