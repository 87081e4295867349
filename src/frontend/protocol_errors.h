#pragma once
// Exceptions raised by the front end itself.

#include "driver/errors.h"

#include <stdexcept>

/// A command name that is not in the command table.
class unknown_command_error : public protocol_error {
public:
    using protocol_error::protocol_error;
};

/// A progress reply other than "interrupt" or "continue".
class unexpected_command_error : public progress_reply_error {
public:
    using progress_reply_error::progress_reply_error;
};

/// An error after whose answer the engine ends with status 1.
class FatalError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

namespace protocol {
/// A state sent by the client that does not fit the loaded system.
class ProtocolError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};
}  // namespace protocol
