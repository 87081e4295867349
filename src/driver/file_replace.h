#pragma once
// Writing a whole file so that a failed write never leaves a half-written or
// emptied target behind: the text goes to a temporary file beside the target,
// which is checked through flush and close and then renamed over it.

#include <functional>
#include <iosfwd>
#include <string>

/// Writes what `write` puts on the stream into `path`, replacing the file only
/// when every byte reached the disk. Refuses an empty path and a directory.
/// Throws std::system_error "Failed to write to file \"path\"" on any failure;
/// an existing file is then left as it was.
void replaceFileContents(const std::string& path, const std::function<void(std::ostream&)>& write);
