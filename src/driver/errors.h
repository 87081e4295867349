#pragma once
// Exceptions of the driver that the command loop answers to the client.

#include <stdexcept>
#include <string>

/// A logic error of the engine, answered in the positioned error form.
class LogicError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

/// A request the engine cannot serve in the current state ("No document received").
class protocol_error : public std::logic_error {
public:
    using std::logic_error::logic_error;
};
