#include "driver/file_replace.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const std::string& path, int error)
{
    throw std::system_error(error ? error : EIO, std::system_category(),
                            "Failed to write to file \"" + path + "\"");
}

}  // namespace

void replaceFileContents(const std::string& path, const std::function<void(std::ostream&)>& write)
{
    namespace fs = std::filesystem;
    if (path.empty()) fail(path, ENOENT);
    std::error_code ec;
    if (fs::is_directory(path, ec)) fail(path, EISDIR);

    // The temporary name carries the process id so that two engines saving
    // the same file do not write into each other's temporary.
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::out | std::ios::trunc);
        if (!out) fail(path, errno);
        try {
            write(out);
        } catch (...) {
            out.close();
            std::remove(temporary.c_str());
            throw;
        }
        out.flush();
        const bool written = static_cast<bool>(out);
        out.close();
        if (!written || out.fail()) {
            const int error = errno;
            std::remove(temporary.c_str());
            fail(path, error);
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        std::remove(temporary.c_str());
        fail(path, error);
    }
}
