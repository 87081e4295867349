/*
 * Reads requests field by field from a stream, in a JSON dialect with Infinity, NaN and unquoted
 * words. Characters that can matter to the structure go through get(), which tracks bracket depth,
 * string state and whether the last request was closed. The read functions throw on the first
 * mismatch and leave the stream where it is. skip_request then uses the tracked state to drop the
 * rest of the failed request, so the next one starts cleanly. Code that reads the stream directly
 * may do so only for characters that cannot change that state.
 */
#include "frontend/json_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_number_char(int c) { return is_digit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'; }

// A JSON number (with the dialect's Infinity, -Infinity and NaN) or literal.
bool is_other_value(const std::string& word)
{
    // Tells an unquoted word that read_string may take as text from a value of another type.
    // "-5.2e+3" matches to its end and counts as a number; "12ab" stops at 'a' and "1e" lacks its
    // exponent, so both remain text.
    if (word == "true" || word == "false" || word == "null" || word == "Infinity" || word == "-Infinity" ||
        word == "NaN")
        return true;
    size_t at = word[0] == '-' ? 1 : 0;
    const size_t digits = at;
    while (at < word.size() && is_digit(word[at])) ++at;
    if (at == digits) return false;
    if (at < word.size() && word[at] == '.') {
        const size_t fraction = ++at;
        while (at < word.size() && is_digit(word[at])) ++at;
        if (at == fraction) return false;
    }
    if (at < word.size() && (word[at] == 'e' || word[at] == 'E')) {
        ++at;
        if (at < word.size() && (word[at] == '+' || word[at] == '-')) ++at;
        const size_t exponent = at;
        while (at < word.size() && is_digit(word[at])) ++at;
        if (at == exponent) return false;
    }
    return at == word.size();
}

const char* const eof_text = "Unexpected EOF. Please terminate by issuing a 'quit' command.";

// The lead byte holds the top bits and each following byte six more: 0xE9 becomes C3 A9, and
// 0x20AC becomes E2 82 AC.
void append_utf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// Brackets count only outside strings, and their kind is not compared. For {"a":[1]} the depth
// goes 1, 2, 1, 0, and the last brace marks the request as closed.
int json_reader::get()
{
    int c = in.get();
    if (c == std::char_traits<char>::eof()) return c;
    bool closes = false;
    if (in_string) {
        // The character after a backslash is passed over, so an escaped quote does not end the
        // string.
        if (escaped) escaped = false;
        else if (c == '\\') escaped = true;
        else if (c == '"') in_string = false;
    } else if (c == '"') {
        in_string = true;
    } else if (c == '{' || c == '[') {
        ++depth;
    } else if ((c == '}' || c == ']') && depth > 0) {
        closes = --depth == 0;
    }
    // Blanks after a request leave the mark alone, but any other character at depth 0 that does
    // not close a request clears it.
    if (depth == 0 && !is_space(c)) request_closed = closes;
    return c;
}

void json_reader::fail_read()
{
    // The end of input is a plain runtime_error with its own text, and end_reported records that
    // it has been raised.
    if (in.eof()) {
        end_reported = true;
        throw std::runtime_error(eof_text);
    }
    throw std::runtime_error("Unspecified error while parsing");
}

int json_reader::get_nonblank()
{
    int c;
    do {
        c = get();
        if (c == std::char_traits<char>::eof()) fail_read();
    } while (is_space(c));
    return c;
}

// The character is consumed even when it is the wrong one. get() has then already counted it, so a
// bracket found here is still balanced by skip_request.
void json_reader::expect(char c)
{
    int got = get_nonblank();
    if (got != static_cast<unsigned char>(c))
        throw ParseError(std::string("Expected '") + c + "', found '" + static_cast<char>(got) + "'.");
}

void json_reader::begin_object()
{
    expect('{');
    // One flag is enough for nested objects: the first key read inside clears it, so the next key
    // of the outer object requires a comma again.
    first = true;
}

void json_reader::end_object() { expect('}'); }

std::string json_reader::read_identifier()
{
    int c = get();
    while (is_space(c)) c = get();
    if (!(is_alpha(c) || c == '_' || c == '$')) {
        std::string shown = c == std::char_traits<char>::eof() ? std::string() : std::string(1, static_cast<char>(c));
        throw ParseError("Invalid identifier character '" + shown + "' found.");
    }
    std::string id(1, static_cast<char>(c));
    // The loop only peeks, so the character that ends the identifier stays in the stream for the
    // next expect.
    for (int n = peek(); is_alpha(n) || is_digit(n) || n == '_' || n == '$' || n == '\\'; n = peek()) {
        if (n == '\\') {
            expect('\\');
            throw ParseError("UnicodeEscapeSequence not yet supported");
        }
        id += static_cast<char>(get());
    }
    return id;
}

// Fields are matched by position: the next key has to be this one, and a reordered, missing or
// extra field is an error. Since the name is read as an identifier, it cannot hold characters such
// as '#' or '-'.
void json_reader::read_key(const std::string& name)
{
    if (first) first = false;
    else expect(',');
    expect('"');
    std::string id = read_identifier();
    expect('"');
    if (id != name) throw ParseError("Field name \"" + name + "\" expected, \"" + id + "\" found.");
    expect(':');
}

// Takes a quoted string with its escapes, or a bare word. The old value is cleared once a first
// character has been found, so a later failure leaves it empty or partly filled.
void json_reader::read_string(std::string& value)
{
    int c = get();
    while (is_space(c)) c = get();
    if (c == std::char_traits<char>::eof()) throw ParseError("Expected string literal");
    value.clear();
    if (c != '"') {
        // An object or an array is no string: refused at its first character,
        // so that the rest of the request is skipped as a whole.
        if (c == '{' || c == '[') throw ParseError("Expected string literal");
        // An unquoted word is taken as it stands, up to a blank or the end of
        // the field, unless it is a value of another type.
        value += static_cast<char>(c);
        // The delimiter is left unread, because the following read_key or end_object expects to
        // find it.
        for (int n = peek(); n != std::char_traits<char>::eof() && !is_space(n) && n != ',' && n != '}' && n != ']';
             n = peek())
            value += static_cast<char>(get());
        if (is_other_value(value)) throw ParseError("Expected string literal");
        return;
    }
    for (;;) {
        c = get();
        if (c == std::char_traits<char>::eof()) throw ParseError("Expected string literal");
        if (c == '"') return;
        if (c != '\\') {
            value += static_cast<char>(c);
            continue;
        }
        c = get();
        switch (c) {
        case 'n': value += '\n'; break;
        case 't': value += '\t'; break;
        case 'r': value += '\r'; break;
        case 'b': value += '\b'; break;
        case 'f': value += '\f'; break;
        case 'u': {
            auto hex4 = [this]() -> uint32_t {
                // Reads exactly four hex digits, shifting the value by four bits for each: "00e9"
                // gives 0xE9.
                uint32_t v = 0;
                for (int i = 0; i < 4; ++i) {
                    int h = get();
                    v <<= 4;
                    if (is_digit(h)) v |= static_cast<uint32_t>(h - '0');
                    else if (h >= 'a' && h <= 'f') v |= static_cast<uint32_t>(h - 'a' + 10);
                    else if (h >= 'A' && h <= 'F') v |= static_cast<uint32_t>(h - 'A' + 10);
                    else throw ParseError("Expected string literal");
                }
                return v;
            };
            uint32_t cp = hex4();
            // Characters above 0xFFFF arrive as two escapes. D83D and DE00 give 0x10000 + (0x3D <<
            // 10) + 0x200 = 0x1F600. A first half followed by an escape that is not a second half
            // is refused.
            if (cp >= 0xD800 && cp < 0xDC00 && peek() == '\\') {
                get();
                if (get() != 'u') throw ParseError("Expected string literal");
                uint32_t low = hex4();
                if (low >= 0xDC00 && low < 0xE000) cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                else throw ParseError("Expected string literal");
            }
            append_utf8(value, cp);
            break;
        }
        case std::char_traits<char>::eof(): throw ParseError("Expected string literal");
        default: value += static_cast<char>(c);  // \" \\ \/ and any other character stand for themselves
        }
    }
}

void json_reader::read_string_field(const std::string& name, std::string& value)
{
    read_key(name);
    read_string(value);
}

void json_reader::read_double_field(const std::string& name, double& value)
{
    read_key(name);
    read_double(value);
}

void json_reader::read_int_field(const std::string& name, int32_t& value)
{
    read_key(name);
    read_int(value);
}

namespace {

// Reads a number token or one of the words Infinity, -Infinity and NaN.
// Returns the text of the number, or sets `word` to the word read.
struct number_token {
    std::string text;
    double special = 0;
    bool is_special = false;
};

}  // namespace

// Collects the characters that can occur in a number without checking their order; the callers do
// that by requiring the conversion to use the whole text. The sign is read first because it may
// also belong to Infinity. An empty text means that no number was there.
static number_token read_number_token(json_reader& r, std::istream& in)
{
    number_token t;
    while (is_space(in.peek())) in.get();
    bool negative = false;
    if (in.peek() == '-') {
        in.get();
        negative = true;
    }
    int n = in.peek();
    if (n == 'I' || n == 'N') {
        std::string id = r.read_identifier();
        if (id == "Infinity") t.special = negative ? -std::numeric_limits<double>::infinity()
                                                   : std::numeric_limits<double>::infinity();
        else if (id == "NaN" && !negative) t.special = std::numeric_limits<double>::quiet_NaN();
        else throw json_reader::ParseError("Expected number, got unknown identifier");
        t.is_special = true;
        return t;
    }
    if (negative) t.text += '-';
    while (is_number_char(in.peek())) t.text += static_cast<char>(in.get());
    return t;
}

void json_reader::read_double(double& value)
{
    // Number characters never change depth or string state, so they may bypass get().
    number_token t = read_number_token(*this, in);
    if (t.is_special) {
        value = t.special;
        return;
    }
    if (t.text.empty()) throw ParseError("Expected number");
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(t.text.c_str(), &end);
    // strtod stops at the first character it cannot use, so "1-2" is refused here rather than read
    // as 1. The caller's value changes only on success.
    if (end != t.text.c_str() + t.text.size()) throw ParseError("Expected number");
    value = v;
}

void json_reader::read_int(int32_t& value)
{
    number_token t = read_number_token(*this, in);
    if (t.is_special) throw ParseError("Expected integer, got a non-finite number");
    if (t.text.empty()) throw ParseError("Expected number");
    char* end = nullptr;
    errno = 0;
    // Only plain decimal integers pass: for "3.0" and "1e3" the conversion stops early, and
    // 2147483648 is one above the int32_t range.
    long long v = std::strtoll(t.text.c_str(), &end, 10);
    if (end != t.text.c_str() + t.text.size() || errno == ERANGE || v < std::numeric_limits<int32_t>::min() ||
        v > std::numeric_limits<int32_t>::max())
        throw ParseError("Expected number");
    value = static_cast<int32_t>(v);
}

// Called after a failed read to bring the stream to a place where the next request can start.
// Depth above 0 means that the failure lies inside a request, whose remainder is read up to its
// closing bracket.
void json_reader::skip_request()
{
    if (depth == 0 && !in.eof()) {
        in_string = escaped = false;
        if (request_closed) return;  // the request was complete; the failure came after it
        // Stray text between requests: drop it up to the next request or line end.
        for (int n = peek(); n != std::char_traits<char>::eof() && n != '{' && n != '\n'; n = peek()) in.get();
    }
    // Going through get() keeps brackets inside strings from being counted. After a failure inside
    // {"a":{"b":1}} at depth 2, reading goes on until both closing braces have been seen.
    while ((depth > 0 || in_string) && get() != std::char_traits<char>::eof()) {}
    if (in.eof()) {
        // The input ended inside the failed request (or while looking ahead):
        // the next read meets the end again and answers it.
        in.clear();
        depth = 0;
        in_string = escaped = false;
    }
}
