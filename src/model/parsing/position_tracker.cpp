/*
 * Gives each text read into a builder its own start on that builder's running position scale.
 */
#include "model/parsing/position_tracker.h"

#include "model/parsing/parser_builder.h"

namespace ZOLT {

PositionTracker::PositionTracker(ParserBuilder& builder)
    : position(builder.runningScale().next), lastToken(builder.runningScale().lastToken)
{}

void PositionTracker::setPath(ParserBuilder& builder, const std::string& newPath)
{
    line = 1;
    offset = 0;
    path = std::make_shared<std::string>(newPath);
    // The step keeps this text's first position apart from the end of the last one.
    position += 1;
    builder.addPosition(position, static_cast<uint32_t>(offset), static_cast<uint32_t>(line), path);
}

}  // namespace ZOLT
