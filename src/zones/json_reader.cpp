/*
 * Reads two dialects from one character source: strict documents, whose faults carry a line and
 * column through fail_at, and a looser request format, whose faults are mostly ParseError. Request
 * text goes through get(), which tracks nesting, strings and whether a request has just been
 * closed. After a failed request, skip_request() relies on that state to find where the next one
 * may start, so structural characters of a request must not bypass get(). Escape decoding is
 * shared by both dialects and switched by the strict flag.
 */
#include "zones/json_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

constexpr int eof = std::char_traits<char>::eof();

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
// The four blanks JSON allows; is_space also accepts vertical tab and form feed, which the request
// readers skip.
bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_number_char(int c) { return is_digit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'; }
// Wider than a number needs, so that true, inf or a malformed 12abc is gathered as one token and
// can be judged as a whole.
bool is_word_char(int c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; }

int hex_value(int c)
{
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A JSON number (with the request dialect's Infinity, -Infinity and NaN) or literal.
bool is_other_value(const std::string& word)
{
    if (word == "true" || word == "false" || word == "null" || word == "Infinity" || word == "-Infinity" ||
        word == "NaN")
        return true;
    size_t at = word[0] == '-' ? 1 : 0;
    const size_t digits = at;
    while (at < word.size() && is_digit(word[at])) ++at;
    // A digit is required before any point, so "-" and ".5" are not numbers, and read_string keeps
    // them as plain words.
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
    // Anything left over means a plain word: 1.2.3 stops at the second point, with 3 of its 5
    // characters matched.
    return at == word.size();
}

const char* const eof_text = "Unexpected EOF. Please terminate by issuing a 'quit' command.";

// Expects at most 0x10FFFF, which the callers keep to: four hex digits give at most 0xFFFF and a
// surrogate pair at most 0x10FFFF. For example 0xE9 becomes the bytes C3 A9. A lone surrogate is
// not checked for and takes the three-byte form.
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

bool is_high_surrogate(uint32_t cp) { return cp >= 0xD800 && cp < 0xDC00; }
bool is_low_surrogate(uint32_t cp) { return cp >= 0xDC00 && cp < 0xE000; }

}  // namespace

// ---------------------------------------------------------------- characters

bool json_reader::skip_blanks()
{
    bool skipped = false;
    while (is_blank(peek())) {
        take();
        skipped = true;
    }
    return skipped;
}

void json_reader::fail_at(size_t line, size_t column, const std::string& what)
{
    throw SyntaxError(line, column, what);
}

void json_reader::read_word(std::string& word)
{
    word.clear();
    for (int c = peek(); is_word_char(c); c = peek()) {
        word += static_cast<char>(c);
        take();
    }
}

// The caller has already consumed the opening quote. Characters are appended without clearing
// value first, so it should come in empty.
void json_reader::read_strict_string(std::string& value)
{
    for (;;) {
        const int c = peek();
        if (c == eof) fail_at(line(), column(), "the file ends inside a string");
        // Told as the place just past the line feed, on the line it ends.
        if (c == '\n') fail_at(line(), column() + 1, "a line break inside a string");
        take();
        if (c == '"') return;
        if (c == '\\') read_escape(value, true);
        else value += static_cast<char>(c);
    }
}

// ---------------------------------------------------------------- escapes

void json_reader::read_escape(std::string& value, bool strict)
{
    // Noted before the character after the backslash is consumed, so that an unknown escape is
    // reported at that character.
    const size_t at_line = line(), at_column = column();
    decode_escape(value, next(strict), at_line, at_column, strict);
}

// Takes the character after the backslash as an argument because read_unicode may already have
// consumed it while looking for the second half of a surrogate pair.
void json_reader::decode_escape(std::string& value, int c, size_t at_line, size_t at_column, bool strict)
{
    switch (c) {
    case 'n': value += '\n'; return;
    case 't': value += '\t'; return;
    case 'r': value += '\r'; return;
    case 'b': value += '\b'; return;
    case 'f': value += '\f'; return;
    case 'u': read_unicode(value, strict); return;
    case eof:
        if (strict) fail_at(line(), column(), "the file ends inside a string");
        throw ParseError("Expected string literal");
    case '"':
    case '\\':
    case '/': value += static_cast<char>(c); return;
    default:
        // Requests take any other escaped character as it stands.
        if (strict) fail_at(at_line, at_column, std::string("unknown escape '\\") + static_cast<char>(c) + "'");
        value += static_cast<char>(c);
    }
}

void json_reader::read_unicode(std::string& value, bool strict)
{
    uint32_t cp = read_hex4(strict);
    // A high surrogate and the low one escaped right after it are one code
    // point. Requests refuse a broken pair; documents keep each half as it is.
    while (is_high_surrogate(cp) && peek() == '\\') {
        next(strict);
        const size_t at_line = line(), at_column = column();
        const int c = next(strict);
        if (c != 'u') {
            if (!strict) throw ParseError("Expected string literal");
            append_utf8(value, cp);
            // The backslash and this character are already consumed, so the escape is finished
            // here, after the unpaired half has been written.
            decode_escape(value, c, at_line, at_column, strict);
            return;
        }
        const uint32_t low = read_hex4(strict);
        if (is_low_surrogate(low)) {
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            break;
        }
        if (!strict) throw ParseError("Expected string literal");
        append_utf8(value, cp);
        cp = low;
    }
    append_utf8(value, cp);
}

uint32_t json_reader::read_hex4(bool strict)
{
    const size_t escape_line = line(), escape_column = column();
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t at_line = line(), at_column = column();
        const int h = next(strict);
        const int digit = hex_value(h);
        if (digit < 0) {
            if (!strict) throw ParseError("Expected string literal");
            // An escape cut short by the end of input is told as such, even
            // when a character that is no digit comes before the end.
            for (int k = i; k < 4; ++k)
                if ((k == i ? h : take()) == eof) fail_at(escape_line, escape_column, "the file ends inside an escape");
            fail_at(at_line, at_column, "a hexadecimal digit expected");
        }
        // Each digit adds four low bits, so 00E9 gives 0xE9 and four digits cannot exceed 0xFFFF.
        v = (v << 4) | static_cast<uint32_t>(digit);
    }
    return v;
}

// ---------------------------------------------------------------- requests

int json_reader::get()
{
    const int c = take();
    if (c == eof) return c;
    bool closes = false;
    if (in_string) {
        if (escaped) escaped = false;
        else if (c == '\\') escaped = true;
        else if (c == '"') in_string = false;
    } else if (c == '"') {
        in_string = true;
    } else if (c == '{' || c == '[') {
        ++depth;
    } else if ((c == '}' || c == ']') && depth > 0) {
        // A closing bracket at depth 0 is not counted, so depth cannot drop below zero. The kind
        // of bracket is not compared; {"a":[1]} runs through depths 1, 2, 1, 0 and closes at the
        // last character.
        closes = --depth == 0;
    }
    // True after the bracket that closes the outermost level, and kept through following blanks;
    // any other character at depth 0 resets it. Inside a request the old value stays, which does
    // no harm because skip_request reads it at depth 0.
    if (depth == 0 && !is_space(c)) request_closed = closes;
    return c;
}

// Always throws, which lets get_nonblank promise its callers a real character. end_reported is set
// first, so it outlives the exception.
void json_reader::fail_read()
{
    if (ended) {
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
        if (c == eof) fail_read();
    } while (is_space(c));
    return c;
}

// The character is consumed and tracked even when it is the wrong one, so an unexpected { or [
// raises depth and skip_request passes over its contents too.
void json_reader::expect(char c)
{
    int got = get_nonblank();
    if (got != static_cast<unsigned char>(c))
        throw ParseError(std::string("Expected '") + c + "', found '" + static_cast<char>(got) + "'.");
}

void json_reader::begin_object()
{
    expect('{');
    // Tells read_key that no comma comes before the next member.
    first = true;
}

void json_reader::end_object() { expect('}'); }

std::string json_reader::read_identifier()
{
    int c = get();
    while (is_space(c)) c = get();
    if (!(is_alpha(c) || c == '_' || c == '$')) {
        std::string shown = c == eof ? std::string() : std::string(1, static_cast<char>(c));
        throw ParseError("Invalid identifier character '" + shown + "' found.");
    }
    std::string id(1, static_cast<char>(c));
    // Peeks before taking, so the character that ends the identifier, such as the closing quote of
    // a key, is left for the caller.
    for (int n = peek(); is_alpha(n) || is_digit(n) || n == '_' || n == '$' || n == '\\'; n = peek()) {
        if (n == '\\') {
            expect('\\');
            throw ParseError("UnicodeEscapeSequence not yet supported");
        }
        id += static_cast<char>(get());
    }
    return id;
}

// Fields are matched strictly in the order the caller asks for them: a missing, extra or reordered
// member fails here instead of being searched for or skipped.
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

void json_reader::read_string(std::string& value)
{
    int c = get();
    while (is_space(c)) c = get();
    if (c == eof) throw ParseError("Expected string literal");
    // Cleared once a first character has been read, so the end of input leaves the old value in
    // place; a failure after this point does not restore it.
    value.clear();
    if (c != '"') {
        // An object or an array is no string: refused at its first character,
        // so that the rest of the request is skipped as a whole.
        if (c == '{' || c == '[') throw ParseError("Expected string literal");
        // An unquoted word is taken as it stands, up to a blank or the end of
        // the field, unless it is a value of another type.
        value += static_cast<char>(c);
        for (int n = peek(); n != eof && !is_space(n) && n != ',' && n != '}' && n != ']'; n = peek())
            value += static_cast<char>(get());
        // Thus abc and 12a are accepted without quotes, while 12, true and null are refused.
        if (is_other_value(value)) throw ParseError("Expected string literal");
        return;
    }
    for (;;) {
        c = get();
        if (c == eof) throw ParseError("Expected string literal");
        if (c == '"') return;
        if (c == '\\') read_escape(value, false);
        else value += static_cast<char>(c);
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

// A number token, or one of the words Infinity, -Infinity and NaN.
struct number_token {
    std::string text;
    // Meaningful when is_special is set; text is empty in that case.
    double special = 0;
    bool is_special = false;
};

// Number characters and blanks never change depth or string state, so they
// bypass the request tracking.
number_token read_number_token(json_reader& r)
{
    number_token t;
    while (is_space(r.peek())) r.take();
    // The sign is taken before it is known whether a word or digits follow. -Infinity uses it
    // directly, -NaN is refused, and for digits it is put back at the front of the text.
    bool negative = false;
    if (r.peek() == '-') {
        r.take();
        negative = true;
    }
    int n = r.peek();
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
    while (is_number_char(r.peek())) t.text += static_cast<char>(r.take());
    return t;
}

}  // namespace

void json_reader::read_double(double& value)
{
    number_token t = read_number_token(*this);
    if (t.is_special) {
        value = t.special;
        return;
    }
    if (t.text.empty()) throw ParseError("Expected number");
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(t.text.c_str(), &end);
    // The token was gathered by character class alone, so its shape is checked here: 1-2 arrives
    // whole, strtod stops after 1, and it is refused. value is written on success only.
    if (end != t.text.c_str() + t.text.size()) throw ParseError("Expected number");
    value = v;
}

void json_reader::read_int(int32_t& value)
{
    number_token t = read_number_token(*this);
    if (t.is_special) throw ParseError("Expected integer, got a non-finite number");
    if (t.text.empty()) throw ParseError("Expected number");
    char* end = nullptr;
    // strtoll leaves errno alone when it succeeds, so an old ERANGE would otherwise refuse a good
    // number.
    errno = 0;
    long long v = std::strtoll(t.text.c_str(), &end, 10);
    // 1.5 and 1e3 fail because strtoll stops before the point or the e. 2147483648 fits long long
    // and is caught by the int32_t limit; numbers too big even for long long are caught by ERANGE.
    if (end != t.text.c_str() + t.text.size() || errno == ERANGE || v < std::numeric_limits<int32_t>::min() ||
        v > std::numeric_limits<int32_t>::max())
        throw ParseError("Expected number");
    value = static_cast<int32_t>(v);
}

void json_reader::skip_request()
{
    if (depth == 0 && !ended) {
        // With no bracket open, a stray quote must not make the loop below swallow the following
        // requests as string text.
        in_string = escaped = false;
        if (request_closed) return;  // the request was complete; the failure came after it
        // Stray text between requests: drop it up to the next request or line end.
        for (int n = peek(); n != eof && n != '{' && n != '\n'; n = peek()) take();
    }
    // Reads on until the brackets balance: if {"a":[1,x],"b":2} fails at x with depth 2, the ]
    // brings it to 1 and the final } to 0. Going through get() keeps brackets inside strings out
    // of the count.
    while ((depth > 0 || in_string) && get() != eof) {}
    if (ended) {
        // The input ended inside the failed request (or while looking ahead):
        // the next read meets the end again and answers it.
        ended = false;
        depth = 0;
        in_string = escaped = false;
    }
}
