#include "zones/file_stream_buffer.h"

namespace io {

FileStreamBuffer::~FileStreamBuffer() { std::fflush(file); }

FileStreamBuffer::int_type FileStreamBuffer::overflow(int_type c)
{
    // overflow(EOF) only asks for a flush of pending output; there is none here,
    // and passing it to fputc would write a stray 0xFF byte.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    return std::fputc(c, file);
}

}  // namespace io
