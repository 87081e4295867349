/*
 * Turns running positions into lines and prints errors with them. Entries are added in order of
 * position, which is what lets find search by halving. An error carries the entries of its start
 * and end, and its columns are distances from those entries.
 */
#include "model/document/position.h"

#include <ostream>
#include <sstream>
#include <stdexcept>

namespace ZOLT {

void position_index_t::add(uint32_t position, int32_t offset, int32_t line, std::shared_ptr<std::string> path)
{
    if (!lines.empty() && position < lines.back().position)
        throw std::logic_error("Positions must be monotonically increasing");
    lines.push_back(line_t{position, offset, line, std::move(path)});
}

const position_index_t::line_t& position_index_t::find(uint32_t position) const
{
    if (lines.empty())
        throw std::logic_error("No positions have been added");
    size_t lo = 0;
    size_t hi = lines.size();
    // Entry lo is at or below the position, unless lo is still 0, and entry hi, if there is one,
    // lies above it. With entries at 0, 10 and 20, position 10 ends at the second; among equal
    // positions the last wins.
    while (lo + 1 < hi) {
        size_t mid = (lo + hi) / 2;
        if (position >= lines[mid].position)
            lo = mid;
        else
            hi = mid;
    }
    return lines[lo];
}

namespace {

// Columns are unsigned differences from the line's first position; lines are
// printed unsigned as well.
void writeRange(std::ostream& os, const error_t& e)
{
    os << e.msg;
    if (e.start.path && !e.start.path->empty())
        os << " in " << *e.start.path;
    // Columns count from 0: start 12 on a line beginning at 10 prints column 2.
    os << " at line " << static_cast<uint32_t>(e.start.line)
       << " column " << static_cast<uint32_t>(e.position.start - e.start.position)
       << " to line " << static_cast<uint32_t>(e.end.line)
       << " column " << static_cast<uint32_t>(e.position.end - e.end.position);
}

}  // namespace

std::string error_t::str() const
{
    // Keeps the unsigned column subtraction from wrapping, as it would for start 5 against an
    // entry at 8.
    if (position.start < start.position || position.end < end.position)
        return msg + " (Unknown position in document)";
    std::ostringstream os;
    writeRange(os, *this);
    return os.str();
}

std::ostream& operator<<(std::ostream& os, const error_t& error)
{
    writeRange(os, error);
    return os;
}

}  // namespace ZOLT
