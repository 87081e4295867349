#pragma once
// Runs the real engine binary as a child process and speaks to it over pipes,
// the way an editor does. Every read has a time-out so a hung engine fails the
// test instead of the whole run.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace velmor::test {

class engine_process {
public:
    /// Starts `program` with `argv0` as its first command-line word (the program
    /// path when empty), its standard error written to `stderr_path` when one is
    /// given. Throws std::runtime_error when the process cannot start.
    explicit engine_process(const std::string& program, const std::string& argv0 = {},
                            const std::vector<std::string>& env = {}, const std::string& stderr_path = {});
    ~engine_process();
    engine_process(const engine_process&) = delete;
    engine_process& operator=(const engine_process&) = delete;

    /// Writes raw text to the engine's standard input.
    void send(const std::string& text);
    /// Sends {"cmd":cmd,"args":"args"} with args quoted as a JSON string.
    void request(const std::string& cmd, const std::string& args = "");
    /// Closes the engine's standard input (end of input).
    void close_input();

    /// Reads one line (without its line feed); nullopt on time-out or end of output.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout = default_timeout);
    /// Reads one JSON value (an object), split at its closing brace; a line feed
    /// right after it is consumed. nullopt on time-out or end of output.
    std::optional<std::string> read_value(std::chrono::milliseconds timeout = default_timeout);
    /// Everything the engine writes until it closes its output (or the time-out).
    std::string read_all(std::chrono::milliseconds timeout = default_timeout);

    /// Sends a signal to the engine.
    void signal(int sig);
    /// The engine's process id.
    int pid() const { return pid_; }
    /// Waits for the engine to end; returns its exit status, or -signal when a
    /// signal ended it, or nullopt on time-out (the engine is then killed).
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = default_timeout);

#ifdef VELMOR_SANITIZED
    // Sanitized engines run several times slower, more so on a loaded machine.
    static constexpr std::chrono::milliseconds default_timeout{60000};
#else
    static constexpr std::chrono::milliseconds default_timeout{10000};
#endif

private:
    bool fill(std::chrono::steady_clock::time_point deadline);

    int pid_ = -1;
    int in_fd_ = -1;
    int out_fd_ = -1;
    std::string buffer_;
    bool eof_ = false;
    std::optional<int> status_;
};

/// The path of a model under tests/models.
std::string model_path(const std::string& name);
/// The whole content of a file.
std::string read_file(const std::string& path);
/// `text` quoted as a JSON string.
std::string json_quote(const std::string& text);
/// The one-letter "status" of a query answer, or a "<none: ...>" text.
std::string answer_status(const std::string& answer);
/// The "msg" of a query answer as sent (escapes kept), or a "<none: ...>" text.
std::string answer_message(const std::string& answer);

}  // namespace velmor::test
