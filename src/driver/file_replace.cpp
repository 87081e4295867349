#include "driver/file_replace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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

/// Flushes what the system holds of `name` (a file or a folder) to the disk;
/// 0 or the error. A folder whose file system cannot sync folders counts as synced.
int syncToDisk(const std::string& name, bool folder)
{
    const int fd = ::open(name.c_str(), folder ? (O_RDONLY | O_DIRECTORY) : O_WRONLY);
    if (fd < 0) return errno;
    int error = 0;
    if (::fsync(fd) != 0 && !(folder && (errno == EINVAL || errno == ENOTSUP))) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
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
    // A closed stream only reached the system's cache. The bytes and the
    // temporary's entry must be on the disk before the rename, and the rename
    // after it, so that a crash leaves the old file or the whole new one.
    std::string folder = fs::path(path).parent_path().string();
    if (folder.empty()) folder = ".";
    int error = syncToDisk(temporary, false);
    if (error == 0) error = syncToDisk(folder, true);
    if (error != 0 || std::rename(temporary.c_str(), path.c_str()) != 0) {
        if (error == 0) error = errno;
        std::remove(temporary.c_str());
        fail(path, error);
    }
    error = syncToDisk(folder, true);
    if (error != 0) fail(path, error);
}
