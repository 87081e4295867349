#pragma once
// The default builder: keeps the current source range, answers the few
// operations that have a harmless answer, and rejects every other operation by
// throwing ZOLT::NotSupportedException with the operation's name. Concrete
// builders override exactly what their kind of input may contain.

#include <exception>
#include <string>

#include "model/parsing/parser_builder.h"

namespace ZOLT {

/// An operation the builder does not implement. Not a model error: the parser
/// does not catch it, so it ends the parse. what() is the operation's name
/// followed by " is not supported".
class NotSupportedException : public std::exception
{
public:
    explicit NotSupportedException(const std::string& operation);
    const char* what() const noexcept override;

private:
    std::string message;
};

class AbstractBuilder : public ParserBuilder
{
public:
    /// The unknown position, the current range before the first setPosition.
    static constexpr int32_t unknown_position = 0x7fffffff;

    // Every operation of builder_calls.def but those without a default
    // (addPosition, handleError, handleWarning, expr_MITL_diamond,
    // expr_MITL_box), which stay abstract. By the row's fallback:
    //   refuse: throws NotSupportedException naming the operation and changes
    //           nothing;
    //   ignore: does nothing (done; handle_expect, so that an expectation
    //           comment outside a query is ignored);
    //   own:    setPosition stores the range unchanged (first may exceed
    //           last); isType answers false for every name.
#define VELMOR_BUILDER_OVERRIDE_refuse(result, name, parameters) result name parameters override;
#define VELMOR_BUILDER_OVERRIDE_ignore(result, name, parameters) result name parameters override;
#define VELMOR_BUILDER_OVERRIDE_own(result, name, parameters) result name parameters override;
#define VELMOR_BUILDER_OVERRIDE_none(result, name, parameters)
#define VELMOR_BUILDER_REPORT(result, name, parameters, arguments, fallback) \
    VELMOR_BUILDER_OVERRIDE_##fallback(result, name, parameters)
#define VELMOR_BUILDER_CALL(result, name, parameters, arguments, fallback) \
    VELMOR_BUILDER_OVERRIDE_##fallback(result, name, parameters)
#include "model/parsing/builder_calls.def"
#undef VELMOR_BUILDER_OVERRIDE_refuse
#undef VELMOR_BUILDER_OVERRIDE_ignore
#undef VELMOR_BUILDER_OVERRIDE_own
#undef VELMOR_BUILDER_OVERRIDE_none

protected:
    /// Throws NotSupportedException for `operation`.
    [[noreturn]] static void unsupported(const char* operation);

    /// The current range, set by setPosition.
    int32_t positionFirst = unknown_position;
    int32_t positionLast = unknown_position;
};

}  // namespace ZOLT
