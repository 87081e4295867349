/*
 * Reads JSON arrays of numbers, and single unsigned fields, straight from the stream. The public
 * array readers share one template, which takes the key, the brackets and the commas and leaves
 * each element to read_array_number.
 */
#include "frontend/json_reader.h"

#include <limits>

namespace {

bool blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

template <typename T>
T infinity_value()
{
    // Integer types have no infinity, so the word Infinity becomes 0 for them.
    if constexpr (std::numeric_limits<T>::has_infinity) return std::numeric_limits<T>::infinity();
    return T{0};
}

// Elements are appended without clearing the vector, and those read before an error stay in it.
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
    // Blanks never change depth or string state, so they may bypass get().
    while (in && blank(in.peek())) in.get();
    return in.peek();
}

template <typename T>
T json_reader::read_array_number()
{
    if (in.peek() == 'I') {
        if (read_identifier() != "Infinity") throw ParseError("Expected number, got unknown identifier");
        return infinity_value<T>();
    }
    // Number characters never change depth or string state either.
    T value{};
    if (!(in >> value)) {
        // Without this the stream would stay in its failed state and every later read would fail
        // too.
        in.clear();
        throw ParseError("Expected number");
    }
    return value;
}

// The template body is visible only here, so each element type in use needs its instantiation.
template int32_t json_reader::read_array_number<int32_t>();
template uint32_t json_reader::read_array_number<uint32_t>();
template uint64_t json_reader::read_array_number<uint64_t>();
template double json_reader::read_array_number<double>();

void json_reader::read_uint32_field(const std::string& name, uint32_t& value)
{
    read_key(name);
    // read_array_number looks for the 'I' of Infinity at the very next character, so blanks must
    // be gone first.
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
