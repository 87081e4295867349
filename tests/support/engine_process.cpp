/*
 * Runs a program as a child process and talks to it over two pipes, with a deadline on each read
 * and on the wait for its exit. Requests go out as one-line JSON objects. Answers gather in one
 * shared buffer that a single poll-and-read step fills, and the line, value and read-to-end calls
 * each take their part from its front, so they can be mixed. Free functions at the end load files,
 * quote JSON text and pick fields out of answers.
 */
#include "engine_process.h"


#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace velmor::test {

namespace {
using clock = std::chrono::steady_clock;

int remaining_ms(clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    // A negative timeout would make poll wait without limit, so a deadline already passed becomes
    // 0, which still picks up data that is ready.
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}
}  // namespace

engine_process::engine_process(const std::string& program, const std::string& argv0,
                               const std::vector<std::string>& env, const std::string& stderr_path)
{
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(to_child[0], 0);
        dup2(from_child[1], 1);
        // The child must drop its copy of the write end too, or it would never see the end of its
        // own input.
        close(to_child[0]); close(to_child[1]);
        close(from_child[0]); close(from_child[1]);
        if (!stderr_path.empty()) {
            const int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err < 0) _exit(126);
            dup2(err, 2);
            close(err);
        }
        // putenv keeps the pointer instead of copying, which holds here because the strings
        // outlive the call to execl.
        for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
        std::string first = argv0.empty() ? program : argv0;
        execl(program.c_str(), first.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails; wait_exit then reports 127.
        _exit(127);
    }
    close(to_child[0]);
    // While the parent held this write end, reads would never report the end of the child's
    // output.
    close(from_child[1]);
    in_fd_ = to_child[1];
    out_fd_ = from_child[0];
    ::signal(SIGPIPE, SIG_IGN);  // a dead engine must fail the test, not kill it
}

engine_process::~engine_process()
{
    if (in_fd_ >= 0) close(in_fd_);
    if (out_fd_ >= 0) close(out_fd_);
    // Once a status is stored the child has been reaped and its pid may belong to another process,
    // so it is not signalled again.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void engine_process::send(const std::string& text)
{
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = write(in_fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // the engine is gone; the reads will show it
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void engine_process::request(const std::string& cmd, const std::string& args)
{
    // Only args is quoted; cmd goes in as it stands. For cmd x and args a"b the line is
    // {"cmd":"x","args":"a\"b"}.
    send("{\"cmd\":\"" + cmd + "\",\"args\":" + json_quote(args) + "}\n");
}

void engine_process::close_input()
{
    if (in_fd_ >= 0) close(in_fd_);
    in_fd_ = -1;
}

bool engine_process::fill(clock::time_point deadline)
{
    if (eof_) return false;
    pollfd pfd{out_fd_, POLLIN, 0};
    int r;
    // A signal must not pass for the engine's silence or its end.
    do r = poll(&pfd, 1, remaining_ms(deadline));
    while (r < 0 && errno == EINTR);
    // A timeout leaves eof_ unset, so a later call can still read; end of output is final.
    if (r <= 0) return false;
    char chunk[1 << 16];
    ssize_t n;
    do n = read(out_fd_, chunk, sizeof chunk);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        eof_ = true;
        return false;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
}

std::optional<std::string> engine_process::read_line(std::chrono::milliseconds timeout)
{
    auto deadline = clock::now() + timeout;
    for (;;) {
        // The buffer is searched before any wait, so a line that has already arrived is returned
        // even with a zero timeout. An unfinished line stays buffered.
        auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        if (!fill(deadline)) return std::nullopt;
    }
}

std::optional<std::string> engine_process::read_value(std::chrono::milliseconds timeout)
{
    auto deadline = clock::now() + timeout;
    // The scan resumes where it stopped: a long answer arrives in many chunks.
    size_t start = std::string::npos;
    // These offsets stay valid between chunks because fill only appends and nothing is erased
    // until the value is complete.
    size_t scanned = 0;
    int depth = 0;
    bool in_string = false, escape = false;
    for (;;) {
        // Skip blanks and line feeds before the value.
        if (start == std::string::npos) {
            start = buffer_.find_first_not_of(" \t\r\n");
            scanned = start;
        }
        if (start != std::string::npos) {
            for (size_t i = scanned; i < buffer_.size(); ++i) {
                char c = buffer_[i];
                // Brackets inside strings don't count: in {"a":"}"} the depth stays 1 at the
                // quoted brace and reaches 0 at the last one.
                if (in_string) {
                    if (escape) escape = false;
                    else if (c == '\\') escape = true;
                    else if (c == '"') in_string = false;
                    continue;
                }
                if (c == '"') in_string = true;
                else if (c == '{' || c == '[') ++depth;
                else if (c == '}' || c == ']') {
                    if (--depth == 0) {
                        std::string value = buffer_.substr(start, i + 1 - start);
                        size_t rest = i + 1;
                        // A line feed that arrives later is skipped as a blank by the next
                        // read_value.
                        if (rest < buffer_.size() && buffer_[rest] == '\n') ++rest;
                        buffer_.erase(0, rest);
                        return value;
                    }
                }
            }
            scanned = buffer_.size();
        }
        if (!fill(deadline)) return std::nullopt;
    }
}

std::string engine_process::read_all(std::chrono::milliseconds timeout)
{
    auto deadline = clock::now() + timeout;
    // Stops at end of output or at the deadline, and the result includes bytes left over from
    // earlier reads.
    while (fill(deadline)) {}
    std::string all;
    all.swap(buffer_);
    return all;
}

void engine_process::signal(int sig)
{
    if (pid_ > 0) kill(pid_, sig);
}

std::optional<int> engine_process::wait_exit(std::chrono::milliseconds timeout)
{
    if (status_) return status_;
    auto deadline = clock::now() + timeout;
    for (;;) {
        int st = 0;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            // Exit codes stay as they are and death by a signal becomes negative: exit 3 gives 3,
            // SIGKILL gives -9.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
            return status_;
        }
        if (clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            // The call that times out returns nothing, while later calls return this stored
            // status.
            status_ = -SIGKILL;
            return std::nullopt;
        }
        usleep(2000);
    }
}

std::string model_path(const std::string& name)
{
    return std::string(VELMOR_TEST_MODELS_DIR) + "/" + name;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string json_quote(const std::string& text)
{
    std::string out = "\"";
    // With a signed char, bytes from 0x80 up could be negative and fall into the control character
    // branch; unsigned, they pass through unchanged.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string answer_status(const std::string& answer)
{
    std::smatch m;
    // Matches a single capital letter with no blanks around the colon; otherwise the result quotes
    // up to 300 characters of the answer.
    if (std::regex_search(answer, m, std::regex(R"x("status":"([A-Z])")x"))) return m[1];
    return "<none: " + answer.substr(0, 300) + ">";
}

std::string answer_message(const std::string& answer)
{
    std::smatch m;
    // The pattern takes a backslash together with the character after it, so an escaped quote
    // doesn't end the message. The text is returned with its escapes still in place.
    if (std::regex_search(answer, m, std::regex(R"x("msg":"((?:[^"\\]|\\.)*)")x"))) return m[1];
    return "<none: " + answer.substr(0, 300) + ">";
}

}  // namespace velmor::test
