/*
 * Builds a tree of json_value from the characters of a json_reader by recursive descent, with one
 * character of lookahead. value() judges by the first character and hands over to object(),
 * array(), the reader's strict string or word(); the two containers call value() again for what
 * they hold. Depth travels down as an argument, while the position is kept by the reader. A fault
 * leaves as an exception, so a partly built tree is not returned.
 */
#include "zones/json_document.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

constexpr int eof = std::char_traits<char>::eof();

/// Recursive descent over the reader's characters.
class document_reader {
public:
    document_reader(json_reader& r, uint32_t max_nesting) : r(r), max_nesting(max_nesting) {}

    json_value document()
    {
        json_value v = value(0);
        r.skip_blanks();
        if (r.peek() != eof) fail("text after the document");
        return v;
    }

private:
    [[noreturn]] void fail(const std::string& what) { json_reader::fail_at(r.line(), r.column(), what); }

    void expect(char c)
    {
        r.skip_blanks();
        const int got = r.peek();
        if (got == eof) fail(std::string("the file ends where '") + c + "' is expected");
        if (got != static_cast<unsigned char>(c)) fail(std::string("'") + c + "' expected");
        r.take();
    }

    json_value value(uint32_t depth)
    {
        r.skip_blanks();
        const int c = r.peek();
        if (c == eof) fail("the file ends where a value is expected");
        json_value v;
        v.line = r.line();
        v.column = r.column();
        if (c == '{' || c == '[') {
            // depth counts the containers already open: with a limit of 2, [[1]] passes and the
            // third bracket of [[[1]]] fails. Checking before the descent bounds the recursion; a
            // limit of 0 admits scalars alone.
            if (depth >= max_nesting) fail("nesting deeper than " + std::to_string(max_nesting));
            r.take();
            if (c == '{') object(v, depth + 1);
            else array(v, depth + 1);
        } else if (c == '"') {
            r.take();
            v.kind = json_kind::string;
            r.read_strict_string(v.text);
        } else {
            word(v, depth);
        }
        return v;
    }

    // true, false, null or a number: the longest run of word characters.
    void word(json_value& v, uint32_t depth)
    {
        r.read_word(v.text);
        static const std::pair<const char*, json_kind> literals[] = {
            {"true", json_kind::boolean}, {"false", json_kind::boolean}, {"null", json_kind::null}};
        for (const auto& [literal, kind] : literals) {
            const std::string_view name(literal);
            if (v.text.compare(0, name.size(), name) != 0) continue;
            // A literal glued to more word characters ends the value there: what
            // follows is where a separator or the end had to come.
            if (v.text.size() > name.size())
                json_reader::fail_at(v.line, v.column + name.size(),
                                     depth == 0 ? "text after the document" : "',' expected");
            v.kind = kind;
            // Has to read text before it is cleared below. false and null both store 0, so kind is
            // what tells them apart.
            v.number = v.text == "true" ? 1 : 0;
            v.text.clear();
            return;
        }
        v.kind = json_kind::number;
        v.number = json_number(v.text);
        // nan is a valid token whose value is NaN, so the text is compared as well; 1e999
        // overflows, comes back as NaN and is refused. The text is empty when the character cannot
        // belong to a word, as with the ] in [1,].
        if (v.text.empty() || (std::isnan(v.number) && v.text != "nan"))
            json_reader::fail_at(v.line, v.column,
                                 v.text.empty() ? "a value expected" : "'" + v.text + "' is no number");
    }

    void object(json_value& v, uint32_t depth)
    {
        v.kind = json_kind::object;
        r.skip_blanks();
        if (r.peek() == '}') {
            r.take();
            return;
        }
        for (;;) {
            r.skip_blanks();
            const int c = r.peek();
            if (c == eof) fail("the file ends inside an object");
            // Also catches a comma before the closing brace: {"a":1,} returns here after the comma
            // and finds } where a quote must stand.
            if (c != '"') fail("a member name expected");
            r.take();
            std::string name;
            r.read_strict_string(name);
            if (r.skip_blanks()) v.spaced_colons = true;
            expect(':');
            // Read after the colon, so a line break between name and colon does not count, while
            // one between colon and value does.
            const size_t line_before = r.line();
            r.skip_blanks();
            if (r.line() != line_before) v.values_on_new_lines = true;
            v.members.emplace_back(std::move(name), value(depth));
            r.skip_blanks();
            const int after = r.peek();
            if (after == eof) fail("the file ends inside an object");
            if (after == '}') {
                r.take();
                return;
            }
            expect(',');
        }
    }

    void array(json_value& v, uint32_t depth)
    {
        v.kind = json_kind::array;
        r.skip_blanks();
        if (r.peek() == ']') {
            r.take();
            return;
        }
        for (;;) {
            v.items.push_back(value(depth));
            r.skip_blanks();
            const int after = r.peek();
            if (after == eof) fail("the file ends inside a list");
            if (after == ']') {
                r.take();
                return;
            }
            expect(',');
        }
    }

    json_reader& r;
    const uint32_t max_nesting;
};

}  // namespace

const json_value* json_value::member(const std::string& name) const
{
    // Searches in written order, so a repeated name yields its first value. The pointer leads into
    // members and may dangle once that vector changes.
    for (const auto& [key, value] : members)
        if (key == name) return &value;
    return nullptr;
}

json_value read_json_document(json_reader& reader, uint32_t max_nesting)
{
    return document_reader(reader, max_nesting).document();
}

double json_number(const std::string& token)
{
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    if (token == "inf") return std::numeric_limits<double>::infinity();
    if (token == "-inf") return -std::numeric_limits<double>::infinity();
    if (token == "nan" || token.empty()) return none;
    const char* begin = token.c_str();
    char* end = nullptr;
    const double x = std::strtod(begin, &end);
    // strtod must use up the whole token, so 12abc is refused although 12 can be read from it; the
    // finite check turns overflow into NaN.
    if (end != begin + token.size() || !std::isfinite(x)) return none;
    return x;
}
