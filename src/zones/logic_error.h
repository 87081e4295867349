#pragma once
// A logic error of the engine with a plain message, answered to the client in
// the positioned error form. Declared here so that every layer can throw it.

#include <stdexcept>

class LogicError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};
