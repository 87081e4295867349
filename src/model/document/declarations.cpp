#include "model/document/declarations.h"

#include "model/document/statement.h"

namespace ZOLT {

// Out of line: the body's statement type is complete only here.
function_t::function_t() = default;
function_t::function_t(function_t&&) noexcept = default;
function_t& function_t::operator=(function_t&&) noexcept = default;
function_t::~function_t() = default;

}  // namespace ZOLT
