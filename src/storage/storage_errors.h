#pragma once
// The one place where the storages raise internal errors (states that correct
// input cannot reach): the command loop answers them, the process goes on.

namespace storage {

/// Throws the engine's internal error with the literal text.
[[noreturn]] void throwBug(const char* text);

}  // namespace storage
