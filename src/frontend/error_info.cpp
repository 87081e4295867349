/*
 * Turns model errors into the positioned form the client gets and writes both kinds of error
 * answer. make_error_info first sorts out errors without a usable position and lets them cover the
 * whole text; the others get columns from text offsets. The context comes from the error when it
 * has a path, otherwise from the text.
 */
#include "frontend/error_info.h"

#include <algorithm>

error_info message_only_error(std::string msg)
{
    error_info info;
    info.msg = std::move(msg);
    return info;
}

error_info make_error_info(const ZOLT::error_t& error, const std::string* text)
{
    error_info info;
    if (error.start.path) info.path = *error.start.path;
    const ZOLT::position_t& range = error.position;
    // 0x7FFFFFFF marks an error without a place in the text (for example one
    // about the model as a whole).
    const bool unplaced = range.start == 0x7FFFFFFFu && range.end == 0x7FFFFFFFu;
    // The last two tests also protect the unsigned subtractions below, which would wrap around if
    // an offset lay before its line's position.
    if (unplaced || range.start < error.start.position || range.end < error.end.position) {
        // No usable position: the error is about the whole text it came with,
        // or, without one, it has no position at all (every field 0).
        info.msg = error.msg;
        info.ctx = error.context;
        if (text != nullptr) {
            info.begln = 1;
            info.begcol = 1;
            const size_t lastLine = text->rfind('\n');
            info.endln = 1 + static_cast<uint32_t>(std::count(text->begin(), text->end(), '\n'));
            info.endcol = 1 + static_cast<uint32_t>(lastLine == std::string::npos ? text->size()
                                                                                   : text->size() - lastLine - 1);
            if (info.ctx.empty()) info.ctx = *text;
        }
        return info;
    }
    info.begln = static_cast<uint32_t>(error.start.line);
    // Columns count from 1: offset 12 on a line that starts at 10 is column 3.
    info.begcol = range.start - error.start.position + 1;
    info.endln = static_cast<uint32_t>(error.end.line);
    info.endcol = range.end - error.end.position + 1;
    info.msg = error.msg;
    if (!info.path.empty()) {
        info.ctx = error.context;
    } else if (text == nullptr) {
        info.ctx = "(bug: lost path to error context)";
    } else if (range.start >= 1 && range.start <= 2147483646u && range.end != 0 && error.start.position != 0) {
        // Only the part of the text the error covers, clipped to the text.
        size_t from = range.start - error.start.position;
        size_t length = range.end >= range.start ? range.end - range.start : 0;
        // substr shortens a length that runs past the end by itself, but throws when the start
        // lies beyond the text, hence the test.
        info.ctx = from < text->size() ? text->substr(from, length) : std::string();
    } else {
        info.ctx = *text;
    }
    return info;
}

void write_error_info(message_writer& writer, const error_info& info)
{
    writer.write_string_field("path", info.path);
    const std::pair<const char*, uint32_t> positions[] = {
        {"begln", info.begln}, {"begcol", info.begcol}, {"endln", info.endln}, {"endcol", info.endcol}};
    for (const auto& [key, value] : positions) {
        writer.write_separator();
        writer.write_key(key);
        writer.write_unsigned(value);
    }
    writer.write_string_field("msg", info.msg);
    writer.write_string_field("ctx", info.ctx);
}

void write_error(message_writer& writer, const error_info& info)
{
    writer.write_object_answer("error", [&] {
        write_error_info(writer, info);
    });
}

// Sends the object itself and does not go through write_object_answer, so there is no "res" field.
void write_plain_error(message_writer& writer, const std::string& message)
{
    writer.begin_object();
    writer.write_string_field("#error", message);
    writer.end_object();
    writer.send();
}
