#pragma once
// A whole JSON document read into values, through json_reader.
//
// The text is strict JSON with one extension: a number may also be written
// inf, -inf or nan (the form a C++ stream gives non-finite doubles). Nesting of
// arrays and objects is bounded by the caller. Every value keeps the line and
// column where it starts, so that a caller checking the document's shape can
// tell where a fault is; objects also keep two facts of their layout, for
// callers whose output follows the layout they read.

#include "zones/json_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum class json_kind : uint8_t { null, boolean, number, string, array, object };

struct json_value {
    json_kind kind = json_kind::null;
    double number = 0;  ///< a number's value; 1 for true
    std::string text;   ///< a string's value; for a number the token as written
    std::vector<json_value> items;
    std::vector<std::pair<std::string, json_value>> members;  ///< in written order, names may repeat
    bool spaced_colons = false;        ///< a member was written as "name" : value
    bool values_on_new_lines = false;  ///< a member's value began on the line after its name
    size_t line = 0, column = 0;

    /// The first member of that name; null when there is none.
    const json_value* member(const std::string& name) const;
};

/// Reads one value and the blanks after it up to the end of input.
/// Throws json_reader::SyntaxError with the place where reading stopped for
/// text that is no such document or nests deeper than `max_nesting`.
json_value read_json_document(json_reader& reader, uint32_t max_nesting);

/// A whole number token as the documents write it (decimal, inf, -inf, nan)
/// as a double; NaN when it is no number (or is nan), and for finite forms
/// out of range.
double json_number(const std::string& token);
