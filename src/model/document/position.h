#pragma once
// Source positions of the model language. A position is a number on the
// scanner's running scale; the document's position index turns it into the
// path, line and column of the text it came from.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace ZOLT {

/// Source range [start, end) on the running scale. Nodes that no source text
/// produced carry the unknown position (both halves `unknown_value`).
struct position_t
{
    static constexpr uint32_t unknown_value = 0x7fffffff;

    uint32_t start = unknown_value;
    uint32_t end = unknown_value;

    constexpr position_t() = default;
    constexpr position_t(uint32_t start, uint32_t end): start{start}, end{end} {}

    /// The position of nodes made internally.
    static constexpr position_t unknown() { return {}; }
    constexpr bool isUnknown() const { return start == unknown_value && end == unknown_value; }

    friend constexpr bool operator==(const position_t&, const position_t&) = default;
};

/// How far the texts read into one target (a document) have got on the
/// running scale. A parse numbers its bytes on from `next` and leaves it past
/// its last byte, so the target's positions only increase, and a new target
/// starts at 0 (the 32-bit scale never wraps however many models an engine
/// reads). `lastToken` is the range of the last lexeme read, where a parse
/// reports its start token and an end of input.
struct running_scale_t
{
    uint32_t next = 0;
    position_t lastToken;
};

/// Maps running positions to lines. One entry per line, in order of
/// non-decreasing position; an entry marks the first position of its line.
class position_index_t
{
public:
    struct line_t
    {
        uint32_t position = 0;               ///< running position where the line begins
        int32_t offset = 0;                  ///< characters read since the start of the text
        int32_t line = 0;                    ///< line number within the text, from 1
        std::shared_ptr<std::string> path;   ///< path of the text, shared per text; may be null
    };

    /// Appends an entry.
    /// Throws std::logic_error "Positions must be monotonically increasing" when
    /// `position` is below the last entry's position (equal is accepted); the
    /// index is then unchanged.
    void add(uint32_t position, int32_t offset, int32_t line, std::shared_ptr<std::string> path);

    /// The entry of the line holding `position`: the last entry at or below it,
    /// the first entry for positions before every entry.
    /// Throws std::logic_error "No positions have been added" on an empty index.
    const line_t& find(uint32_t position) const;

    size_t size() const { return lines.size(); }
    bool empty() const { return lines.empty(); }

private:
    std::vector<line_t> lines;
};

/// One error or warning of a document with the index entries of its range.
struct error_t
{
    position_index_t::line_t start;
    position_index_t::line_t end;
    position_t position;
    std::string msg;
    std::string context;

    /// "msg[ in path] at line L column C to line L column C", or
    /// "msg (Unknown position in document)" when the range lies before its entries.
    std::string str() const;
};

/// Writes "msg[ in path] at line L column C to line L column C" without testing
/// that the range lies after its entries.
std::ostream& operator<<(std::ostream& os, const error_t& error);

}  // namespace ZOLT
