#include "runtime/errors.h"

#include <boost/format.hpp>

#include <cmath>

Bug::Bug(const char* format, const std::string& arg) : std::logic_error((boost::format(format) % arg).str()) {}

Bug::Bug(const char* format, uint64_t arg) : std::logic_error((boost::format(format) % arg).str()) {}

int32_t toInt32Checked(double value, const ZOLT::position_t* pos)
{
    // The range test is written so that NaN fails it too.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        throw CannotEvaluateExpression(messages::notAnInteger, pos ? *pos : ZOLT::position_t{});
    return static_cast<int32_t>(value);
}
