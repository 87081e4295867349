/*
 * Builds the text of an answer in memory and passes it to the output stream. A single flag, first,
 * serves every nesting level: opening an object sets it, and the first separator clears it. Field
 * writers put separator and key before the value; value writers add neither, so the caller places
 * the commas between array elements.
 */
#include "frontend/json_writer.h"

#include <cmath>
#include <cstdio>

void json_writer::begin_object()
{
    buf << '{';
    first = true;
}

void json_writer::end_object()
{
    // An object just closed was itself a value in its parent, so the parent's next member needs a
    // comma, even after an empty object.
    first = false;
    buf << '}';
}

void json_writer::write_separator()
{
    if (first) first = false;
    else buf << ',';
}

void json_writer::write_string(std::string_view value)
{
    buf << '"';
    // Runs of characters that need no escape go out in one write.
    size_t plain = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        // Without the unsigned cast, UTF-8 bytes above 0x7f could be negative and be taken for
        // control characters.
        const auto c = static_cast<unsigned char>(value[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        buf.write(value.data() + plain, static_cast<std::streamsize>(i - plain));
        // Start of the run not yet written. For a"b the quote at 1 flushes a and sets this to 2;
        // the write after the loop adds b.
        plain = i + 1;
        switch (c) {
        case '"': buf << "\\\""; break;
        case '\\': buf << "\\\\"; break;
        case '\n': buf << "\\n"; break;
        case '\t': buf << "\\t"; break;
        case '\r': buf << "\\r"; break;
        case '\b': buf << "\\b"; break;
        case '\f': buf << "\\f"; break;
        default: {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            buf << esc;
        }
        }
    }
    buf.write(value.data() + plain, static_cast<std::streamsize>(value.size() - plain));
    buf << '"';
}

void json_writer::write_key(std::string_view name)
{
    write_string(name);
    buf << ':';
}

void json_writer::write_string_field(std::string_view name, std::string_view value)
{
    write_separator();
    write_key(name);
    write_string(value);
}

void json_writer::write_null_field(std::string_view name)
{
    write_separator();
    write_key(name);
    buf << "null";
}

void json_writer::write_int(int64_t value) { buf << value; }

void json_writer::write_unsigned(uint64_t value) { buf << value; }

void json_writer::write_unsigned_field(std::string_view name, uint32_t value)
{
    write_separator();
    write_key(name);
    write_unsigned(value);
}

void json_writer::write_double(double value)
{
    if (std::isnan(value)) {
        buf << "NaN";
    } else if (std::isinf(value)) {
        buf << (value < 0 ? "-Infinity" : "Infinity");
    } else {
        // The buffer is a stream of its own, so the number format set on the output stream has to
        // be copied over.
        buf.flags(out.flags());
        buf.precision(out.precision());
        buf << value;
    }
}

void json_writer::write_bool(bool value) { buf << (value ? "true" : "false"); }

void json_writer::write_raw(std::string_view text) { buf << text; }

void json_writer::begin_answer(std::string_view word)
{
    begin_object();
    write_string_field("res", word);
    write_separator();
    write_key("info");
}

void json_writer::write_answer(std::string_view word, std::string_view info)
{
    begin_answer(word);
    write_string(info);
    end_answer();
}

void json_writer::end_answer()
{
    end_object();
    buf << '\n';
    send();
}

void json_writer::send()
{
    out << buf.view();
    out.flush();
    discard();
}

void json_writer::send_committed_part()
{
    constexpr std::streamoff chunk = std::streamoff{1} << 20;
    // The position counts characters since the last discard, so each part holds at least 1048576
    // of them.
    if (buf.tellp() < chunk) return;
    out << buf.view();
    discard();
}

void json_writer::discard()
{
    // Leaves first alone; the next answer's begin_object sets it again.
    buf.str(std::string());
    buf.clear();
}

std::string json_writer::bar_kind_text(double w)
{
    char text[64];
    std::snprintf(text, sizeof text, "b(%.6f)", w);
    return text;
}
