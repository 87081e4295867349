#include "model/parsing/position_tracker.h"

#include "model/parsing/parser_builder.h"

namespace ZOLT {

PositionTracker position_tracker;

void PositionTracker::setPath(ParserBuilder& builder, const std::string& newPath)
{
    line = 1;
    offset = 0;
    path = std::make_shared<std::string>(newPath);
    position += 1;
    builder.addPosition(position, static_cast<uint32_t>(offset), static_cast<uint32_t>(line), path);
}

void PositionTracker::restart() { position = 0; }

}  // namespace ZOLT
