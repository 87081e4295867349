#pragma once
// Token-level reader of requests, straight from the input stream: no document
// tree, keys in a fixed order that the caller asks for. Every character it
// consumes goes through one place, which tracks brace depth and strings so that
// the rest of a failed request can be skipped as a whole.

#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

class json_reader {
public:
    /// A malformed request.
    class ParseError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    explicit json_reader(std::istream& in) : in(in) {}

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
    /// A string value; standard JSON escapes are decoded. An unquoted word is
    /// taken as it stands; an object, an array, a number, true, false or null
    /// throws ParseError "Expected string literal".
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
    int get();
    int peek() { return in.peek(); }
    int get_nonblank();
    [[noreturn]] void fail_read();

    std::istream& in;
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    bool request_closed = false;  // the last thing read was a request's closing brace
    bool end_reported = false;
};

/// The format reader the command handlers use; JSON is the only format.
using message_reader = json_reader;
