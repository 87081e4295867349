#pragma once
// A stream buffer over a C stdio FILE, so the text printers can write to a FILE
// with the stream operators. It keeps no buffer: every character goes straight
// to the FILE, whose own buffering applies.

#include <cstdio>
#include <ostream>
#include <streambuf>

namespace io {

class FileStreamBuffer : public std::streambuf {
public:
    /// `file` is not owned and must outlive the buffer.
    explicit FileStreamBuffer(FILE* file) : file(file) {}
    /// Flushes the FILE (does not close it).
    ~FileStreamBuffer() override;

protected:
    /// Writes c with fputc and returns its result (EOF on failure). An EOF
    /// argument writes nothing and succeeds.
    int_type overflow(int_type c) override;

private:
    FILE* file;
};

/// Runs print(std::ostream&) on a stream over the file, then flushes the file:
/// the _file form of a stream printer.
template <class Print>
void printToFile(FILE* file, Print print)
{
    FileStreamBuffer buffer(file);
    std::ostream out(&buffer);
    print(out);
}

}  // namespace io
