#pragma once
// json_reader: the one reader of JSON text, for the protocol's requests and
// for whole documents (json_document.h reads those through it).
//
// It reads straight from the stream's buffer with one character of look-ahead
// and no document of its own. Every character it consumes goes through one
// place, which counts the line and column of the next character (lines and
// columns from 1, a column counts bytes). On top of that, the request reading
// tracks brace depth and strings, so that the rest of a failed request can be
// skipped as a whole.
//
// Two dialects share the characters, the blanks and the escape decoding:
//  - requests: tokens in the order the caller asks for them, keys are
//    identifiers, an unquoted word passes as a string, a number may be the
//    word Infinity; faults raise ParseError with the texts the client knows;
//  - strict JSON documents: faults raise SyntaxError, which also tells where
//    reading stopped.
//
// The stream's own state flags are left alone (the end of input is recorded
// here). Not thread-safe.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

class json_reader {
public:
    /// Malformed input.
    class ParseError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };
    /// Malformed strict JSON: what() is the bare text; `line` and `column`
    /// tell where reading stopped.
    class SyntaxError : public ParseError {
    public:
        SyntaxError(size_t line, size_t column, const std::string& what)
            : ParseError(what), line(line), column(column)
        {
        }
        size_t line, column;
    };

    explicit json_reader(std::istream& in) : in(in), buf(in.rdbuf()) {}

    /// Where the next character stands.
    size_t line() const { return line_; }
    size_t column() const { return offset - line_start + 1; }

    // ------------------------------------------------------------ characters

    /// The next character, not consumed; EOF at the end of input.
    int peek()
    {
        const int c = buf->sgetc();
        if (c == std::char_traits<char>::eof()) ended = true;
        return c;
    }
    /// Consumes the next character and returns it; EOF at the end of input.
    int take()
    {
        const int c = buf->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            ended = true;
            return c;
        }
        ++offset;
        if (c == '\n') {
            ++line_;
            line_start = offset;
        }
        return c;
    }
    /// Consumes blanks (space, tab, line feed, carriage return); true when
    /// there were any.
    bool skip_blanks();

    // ------------------------------------------------------------ strict JSON

    /// The rest of a string whose opening quote has been consumed, closing
    /// quote included, into `value` (appended). Decodes the JSON escapes; a
    /// surrogate pair becomes one code point, a lone surrogate is kept as it
    /// stands. Throws SyntaxError for a line break, an unknown escape or the
    /// end of input inside the string.
    void read_strict_string(std::string& value);
    /// The longest run of ASCII letters, digits, '+', '-' and '.' from here
    /// (a number or a word), into `word` (replaced).
    void read_word(std::string& word);
    [[noreturn]] static void fail_at(size_t line, size_t column, const std::string& what);

    // ------------------------------------------------------------ requests

    /// Requires `c` as the next token. Throws ParseError when another character
    /// comes, std::runtime_error at end of input.
    void expect(char c);
    void begin_object();
    void end_object();
    std::string read_identifier();
    /// Field separator, quoted key, comparison with `name`, colon.
    void read_key(const std::string& name);
    void read_string_field(const std::string& name, std::string& value);
    void read_double_field(const std::string& name, double& value);
    void read_int_field(const std::string& name, int32_t& value);
    /// One unsigned 32-bit number after the key; the word Infinity reads as 0.
    void read_uint32_field(const std::string& name, uint32_t& value);
    /// Arrays of numbers after the key, appended to `values`. Infinity reads as
    /// 0 for integers and +infinity for doubles; it is recognised only right
    /// after the bracket (blanks allowed) or right after a comma.
    void read_int_array_field(const std::string& name, std::vector<int32_t>& values);
    void read_uint64_array_field(const std::string& name, std::vector<uint64_t>& values);
    void read_double_array_field(const std::string& name, std::vector<double>& values);
    /// Consumes blanks; the next character, not consumed (EOF at the end).
    int peek_nonblank();
    /// One array element as a number of type T (Infinity as described above).
    template <typename T>
    T read_array_number();
    /// A string value; JSON escapes are decoded, any other escaped character
    /// stands for itself. An unquoted word is taken as it stands; an object,
    /// an array, a number, true, false or null throws ParseError "Expected
    /// string literal".
    void read_string(std::string& value);
    /// A number, or Infinity, -Infinity or NaN.
    void read_double(double& value);
    /// An integer; Infinity is an error.
    void read_int(int32_t& value);

    /// True once a request was looked for at the end of input (and that was reported).
    bool at_end() const { return end_reported; }
    /// Skips what is left of the request being read: up to the brace that closes
    /// it, or, when no request was open, the stray text up to the next request.
    void skip_request();

    bool first = true;

private:
    /// take() that also follows braces and strings of a request.
    int get();
    /// get() for requests, take() for documents.
    int next(bool strict) { return strict ? take() : get(); }
    int get_nonblank();
    [[noreturn]] void fail_read();
    /// The escape after a backslash, appended to `value`; `strict` chooses the
    /// document rules over the request rules.
    void read_escape(std::string& value, bool strict);
    /// The same once its character `c`, which stood at `line`, `column`, is read.
    void decode_escape(std::string& value, int c, size_t line, size_t column, bool strict);
    void read_unicode(std::string& value, bool strict);
    /// Four hexadecimal digits after "\u".
    uint32_t read_hex4(bool strict);

    std::istream& in;
    std::streambuf* buf;
    size_t offset = 0;
    size_t line_ = 1;
    size_t line_start = 0;
    bool ended = false;  // a read met the end of input (cleared by skip_request)
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    bool request_closed = false;  // the last thing read was a request's closing brace
    bool end_reported = false;
};
