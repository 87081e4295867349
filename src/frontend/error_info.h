#pragma once
// The positioned error sent to the client, and the two error answer forms.

#include "frontend/json_writer.h"
#include "model/document/position.h"

#include <cstdint>
#include <string>

struct error_info {
    std::string path;
    uint32_t begln = 0;
    uint32_t begcol = 0;
    uint32_t endln = 0;
    uint32_t endcol = 0;
    std::string msg;
    std::string ctx;
};

/// An error_info with only a message (no position, no context).
error_info message_only_error(std::string msg);

/// The client's form of a model error; `text` is the query or expression text
/// the error refers to, when there is one (it supplies the context then). An
/// error without a usable position covers the whole `text`, or, without a
/// text, has every position field 0.
error_info make_error_info(const ZOLT::error_t& error, const std::string* text = nullptr);

/// Writes the seven fields into an object the caller has opened.
void write_error_info(message_writer& writer, const error_info& info);
/// {"res":"error","info":{...}} and a line feed.
void write_error(message_writer& writer, const error_info& info);
/// {"#error":message} without a line feed.
void write_plain_error(message_writer& writer, const std::string& message);
