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
