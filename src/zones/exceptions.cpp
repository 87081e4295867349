/*
 * Fills the exceptions' fixed message buffers. The printf-style constructors, stamped out by one
 * macro, pass their arguments to one shared formatter, while the successor exception copies its
 * message literally and then owns two heap texts until its destructor frees them.
 */
#include "zones/exceptions.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

void VelmorException::format(const char* fmt, va_list args) noexcept
{
    std::vsnprintf(msg, sizeof msg, fmt, args);
}

#define VELMOR_FORMAT_CTOR(Class)              \
    Class::Class(const char* fmt, ...) noexcept \
    {                                           \
        va_list args;                           \
        va_start(args, fmt);                    \
        format(fmt, args);                      \
        va_end(args);                           \
    }

VELMOR_FORMAT_CTOR(InvalidOptionsException)
VELMOR_FORMAT_CTOR(RuntimeException)
VELMOR_FORMAT_CTOR(InterruptedException)
VELMOR_FORMAT_CTOR(InternalError)

namespace {
char* duplicate(const char* text)
{
    // A null text becomes an empty string, so both stored pointers are non-null once construction
    // succeeds.
    char* copy = ::strdup(text != nullptr ? text : "");
    if (copy == nullptr) throw std::bad_alloc();
    return copy;
}
}  // namespace

SuccessorException::SuccessorException(const char* state, const char* transition, const char* message)
    : stateText(nullptr), transitionText(nullptr)
{
    std::snprintf(msg, sizeof msg, "%s", message);
    stateText = duplicate(state);
    try {
        transitionText = duplicate(transition);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the first text
        // must be freed here.
        std::free(stateText);
        throw;
    }
}

SuccessorException::SuccessorException(const SuccessorException& other)
    : RuntimeException(), stateText(nullptr), transitionText(nullptr)
{
    std::memcpy(msg, other.msg, sizeof msg);
    stateText = duplicate(other.stateText);
    try {
        transitionText = duplicate(other.transitionText);
    } catch (...) {
        std::free(stateText);
        throw;
    }
}

SuccessorException::~SuccessorException()
{
    std::free(stateText);
    std::free(transitionText);
}
