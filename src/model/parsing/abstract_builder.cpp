/*
 * Gives the builder operations their default bodies by expanding builder_calls.def again: the
 * fallback word of each row is pasted into a macro name, which yields a throwing body, an empty
 * body or no definition at all. The rows marked own have their bodies written out by hand here.
 */
#include "model/parsing/abstract_builder.h"

namespace ZOLT {

NotSupportedException::NotSupportedException(const std::string& operation):
    message{operation + " is not supported"}
{}

const char* NotSupportedException::what() const noexcept { return message.c_str(); }

void AbstractBuilder::unsupported(const char* operation) { throw NotSupportedException{operation}; }

void AbstractBuilder::setPosition(int32_t first, int32_t last)
{
    positionFirst = first;
    positionLast = last;
}

bool AbstractBuilder::isType(const char*) { return false; }

// Needs no return statement even when result is not void, because unsupported() never returns.
#define VELMOR_BUILDER_DEFAULT_refuse(result, name, parameters) \
    result AbstractBuilder::name parameters { unsupported(#name); }
// The empty body only suits operations that return void.
#define VELMOR_BUILDER_DEFAULT_ignore(result, name, parameters) \
    result AbstractBuilder::name parameters {}
// Expands to nothing, since a generated body would define setPosition and isType twice.
#define VELMOR_BUILDER_DEFAULT_own(result, name, parameters)
#define VELMOR_BUILDER_DEFAULT_none(result, name, parameters)
#define VELMOR_BUILDER_REPORT(result, name, parameters, arguments, fallback) \
    VELMOR_BUILDER_DEFAULT_##fallback(result, name, parameters)
#define VELMOR_BUILDER_CALL(result, name, parameters, arguments, fallback) \
    VELMOR_BUILDER_DEFAULT_##fallback(result, name, parameters)
#include "model/parsing/builder_calls.def"
#undef VELMOR_BUILDER_DEFAULT_refuse
#undef VELMOR_BUILDER_DEFAULT_ignore
#undef VELMOR_BUILDER_DEFAULT_own
#undef VELMOR_BUILDER_DEFAULT_none

}  // namespace ZOLT
