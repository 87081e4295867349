#include "frontend/error_info.h"

error_info message_only_error(std::string msg)
{
    error_info info;
    info.msg = std::move(msg);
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
    writer.begin_object();
    writer.write_string_field("res", "error");
    writer.write_separator();
    writer.write_key("info");
    writer.begin_object();
    write_error_info(writer, info);
    writer.end_object();
    writer.end_answer();
}

void write_plain_error(message_writer& writer, const std::string& message)
{
    writer.begin_object();
    writer.write_string_field("#error", message);
    writer.end_object();
    writer.send();
}
