#pragma once
// Where the scanner is: the line and offset within the current text, and the
// process-wide running position that numbers every byte read. Positions only
// increase, across texts and documents (see restart), so a document's position
// index can map any of them back to a path, line and column.

#include <cstdint>
#include <memory>
#include <string>

namespace ZOLT {

class ParserBuilder;

struct PositionTracker
{
    int32_t line = 1;      ///< line of the current text, from 1
    int32_t offset = 0;    ///< bytes consumed since the start of the current text
    uint32_t position = 0; ///< running position; only increases (but see restart)
    std::shared_ptr<std::string> path = std::make_shared<std::string>();  ///< name of the current text

    /// Starts a new text: line 1, offset 0, a new shared copy of `path`,
    /// position + 1, then builder.addPosition(position, offset, line, path).
    void setPath(ParserBuilder& builder, const std::string& newPath);

    /// Sets the running position back to 0. Called by the document entry
    /// points when a new document starts, so that a long-lived engine never
    /// runs the 32-bit scale into the unknown position (0x7fffffff). Positions
    /// of an earlier document must not be mixed with those read after.
    void restart();
};

/// The one tracker of the process, shared by every parse.
extern PositionTracker position_tracker;

}  // namespace ZOLT
