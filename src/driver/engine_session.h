#pragma once
// The one process-wide session: what outlives a single request (library search
// path, options, progress listener; later the document, the model checker and
// the strategies). Single-threaded, so plain data without locking.

#include "driver/progress_listener.h"
#include "driver/verification_options.h"

#include <cstdint>
#include <filesystem>
#include <vector>

/// Wall-clock time in whole seconds since the epoch.
int64_t currentTime();

class engine_session {
public:
    engine_session();
    ~engine_session();
    engine_session(const engine_session&) = delete;
    engine_session& operator=(const engine_session&) = delete;

    /// Replaces `dirs` by `directory`/"lib" followed by `directory`.
    static void setLibraryDirectories(std::vector<std::filesystem::path>& dirs,
                                      const std::filesystem::path& directory);

    /// Releases the query parser and the model checker; run at process exit.
    void shutdown();
    /// Releases the model checker and the query parser when there is one.
    void releaseModelChecker();
    std::vector<std::filesystem::path> library_directories;
    VerificationOptions options;
    progress_listener* progress = nullptr;  // not owned; none until getSystemInfo
};

/// The process-wide session.
extern engine_session session;
