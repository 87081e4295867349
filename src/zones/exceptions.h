#pragma once
// The engine's own exceptions with printf-style messages. They are thrown by
// value and caught by reference; the message lives in a fixed buffer so that
// building one never allocates (only SuccessorException copies two texts).

#include <cstdarg>
#include <exception>

class VelmorException : public std::exception {
public:
    const char* what() const noexcept override { return msg; }

protected:
    VelmorException() noexcept { msg[0] = '\0'; }
    /// Formats into the 256-byte buffer; longer messages are cut at 255 characters.
    void format(const char* fmt, va_list args) noexcept;

    char msg[256];
};

class InvalidOptionsException : public VelmorException {
public:
    explicit InvalidOptionsException(const char* fmt, ...) noexcept __attribute__((format(printf, 2, 3)));
};

class RuntimeException : public VelmorException {
public:
    explicit RuntimeException(const char* fmt, ...) noexcept __attribute__((format(printf, 2, 3)));

protected:
    RuntimeException() noexcept = default;
};

/// An internal inconsistency of the engine's own data (a corrupt stored zone,
/// say): the current request fails, the process goes on.
class InternalError : public RuntimeException {
public:
    explicit InternalError(const char* fmt, ...) noexcept __attribute__((format(printf, 2, 3)));
};

class InterruptedException : public VelmorException {
public:
    explicit InterruptedException(const char* fmt, ...) noexcept __attribute__((format(printf, 2, 3)));
};

/// A successor computation that cannot go on; carries the texts of the state
/// and transition involved. `message` must hold no conversion directives.
class SuccessorException : public RuntimeException {
public:
    SuccessorException(const char* stateText, const char* transitionText, const char* message);
    SuccessorException(const SuccessorException& other);
    SuccessorException& operator=(const SuccessorException&) = delete;
    ~SuccessorException() override;

    const char* state() const noexcept { return stateText; }
    const char* transition() const noexcept { return transitionText; }

private:
    char* stateText;
    char* transitionText;
};
