// Number fields and arrays of numbers in requests.

#include "zones/json_reader.h"

#include <iterator>
#include <limits>
#include <locale>
#include <type_traits>

namespace {

constexpr int eof = std::char_traits<char>::eof();

bool blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

template <typename T>
T infinity_value()
{
    if constexpr (std::numeric_limits<T>::has_infinity) return std::numeric_limits<T>::infinity();
    return T{0};
}

// The reader's characters as an input iterator, so that the standard numeric
// extraction consumes them through the reader's own counting.
class char_iterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    char_iterator() = default;
    explicit char_iterator(json_reader& r) : r(&r) {}
    char operator*() const { return static_cast<char>(r->peek()); }
    char_iterator& operator++()
    {
        r->take();
        return *this;
    }
    char_iterator operator++(int)
    {
        char_iterator before = *this;
        r->take();
        return before;
    }
    bool operator==(const char_iterator& other) const { return done() == other.done(); }
    bool operator!=(const char_iterator& other) const { return !(*this == other); }

private:
    bool done() const { return r == nullptr || r->peek() == eof; }
    json_reader* r = nullptr;
};

class number_facet : public std::num_get<char, char_iterator> {
public:
    number_facet() : std::num_get<char, char_iterator>(1) {}
};

// What `in >> value` reads, with the flags and locale of `io`: blanks, then
// the standard extraction. False when it fails (as the stream would).
template <typename T>
bool extract(json_reader& r, std::ios_base& io, T& value)
{
    static const number_facet facet;
    while (is_space(r.peek())) r.take();
    std::ios_base::iostate err = std::ios_base::goodbit;
    if constexpr (std::is_same_v<T, int32_t>) {
        // Read as long and range-checked, as the stream does for int.
        long wide = 0;
        facet.get(char_iterator(r), char_iterator(), io, err, wide);
        if ((err & std::ios_base::failbit) != 0 || wide < std::numeric_limits<int32_t>::min() ||
            wide > std::numeric_limits<int32_t>::max())
            return false;
        value = static_cast<int32_t>(wide);
        return true;
    } else {
        facet.get(char_iterator(r), char_iterator(), io, err, value);
        return (err & std::ios_base::failbit) == 0;
    }
}

template <typename T>
void read_array(json_reader& r, const std::string& name, std::vector<T>& values)
{
    r.read_key(name);
    r.expect('[');
    if (r.peek_nonblank() != ']') {
        for (;;) {
            values.push_back(r.read_array_number<T>());
            if (r.peek_nonblank() != ',') break;
            r.expect(',');
        }
    }
    r.expect(']');
}

}  // namespace

int json_reader::peek_nonblank()
{
    // Blanks never change depth or string state, so they bypass get().
    while (blank(peek())) take();
    return peek();
}

template <typename T>
T json_reader::read_array_number()
{
    if (peek() == 'I') {
        if (read_identifier() != "Infinity") throw ParseError("Expected number, got unknown identifier");
        return infinity_value<T>();
    }
    // Number characters never change depth or string state either.
    T value{};
    if (!extract(*this, in, value)) {
        ended = false;  // a failed extraction starts afresh, as a cleared stream does
        throw ParseError("Expected number");
    }
    return value;
}

template int32_t json_reader::read_array_number<int32_t>();
template uint32_t json_reader::read_array_number<uint32_t>();
template uint64_t json_reader::read_array_number<uint64_t>();
template double json_reader::read_array_number<double>();

void json_reader::read_uint32_field(const std::string& name, uint32_t& value)
{
    read_key(name);
    peek_nonblank();
    value = read_array_number<uint32_t>();
}

void json_reader::read_int_array_field(const std::string& name, std::vector<int32_t>& values)
{
    read_array(*this, name, values);
}

void json_reader::read_uint64_array_field(const std::string& name, std::vector<uint64_t>& values)
{
    read_array(*this, name, values);
}

void json_reader::read_double_array_field(const std::string& name, std::vector<double>& values)
{
    read_array(*this, name, values);
}
