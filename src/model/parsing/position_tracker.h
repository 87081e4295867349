#pragma once
// Where the scanner is: the line and offset within the current text, and the
// running position that numbers every byte read into the builder's target.
// One tracker a parse (and one for the XML reader's own marks); the running
// position and the last token's range belong to the target (see
// ParserBuilder::runningScale), so they carry over from one parse into the
// same document to the next, and the document's position index can map any
// of them back to a path, line and column.

#include <cstdint>
#include <memory>
#include <string>

#include "model/document/position.h"

namespace ZOLT {

class ParserBuilder;

struct PositionTracker
{
    /// A tracker on `builder`'s running scale, which must outlive it.
    explicit PositionTracker(ParserBuilder& builder);

    int32_t line = 1;       ///< line of the current text, from 1
    int32_t offset = 0;     ///< bytes consumed since the start of the current text
    uint32_t& position;     ///< running position of the target; only increases
    position_t& lastToken;  ///< range of the last lexeme read into the target
    std::shared_ptr<std::string> path = std::make_shared<std::string>();  ///< name of the current text

    /// Starts a new text: line 1, offset 0, a new shared copy of `path`,
    /// position + 1, then builder.addPosition(position, offset, line, path).
    void setPath(ParserBuilder& builder, const std::string& newPath);
};

}  // namespace ZOLT
