#pragma once
// Writing a whole file so that neither a failed write nor a crash leaves a
// half-written or emptied target behind: the text goes to a temporary file
// beside the target, which is checked through flush and close, synced to the
// disk with its folder, renamed over the target, and the folder synced again.

#include <functional>
#include <iosfwd>
#include <string>

/// Writes what `write` puts on the stream into `path`, replacing the file only
/// when every byte reached the disk. Refuses an empty path and a directory.
/// Throws std::system_error "Failed to write to file \"path\"" on any failure;
/// an existing file is then left as it was, except when only the last sync of
/// the folder fails: the new file is then in place, whole, but its name may
/// not yet be on the disk.
void replaceFileContents(const std::string& path, const std::function<void(std::ostream&)>& write);
