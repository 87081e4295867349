#pragma once
// Exceptions of the driver that the command loop answers to the client.

#include "zones/logic_error.h"

#include <stdexcept>
#include <string>

/// A request the engine cannot serve in the current state ("No document received").
class protocol_error : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

/// A client's reply to a progress report that the listener cannot accept. It
/// ends the running check and is answered by the command loop, not recorded
/// as an error of the query.
class progress_reply_error : public protocol_error {
public:
    using protocol_error::protocol_error;
};
