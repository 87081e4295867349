#pragma once
// The interface through which the model-language parser and the XML model
// reader build everything they read. The parser never builds a node itself:
// it calls these operations bottom-up, and the builder keeps a stack of types
// and a stack of expressions between the calls; each operation takes its
// operands from those stacks and leaves its result there.
//
// Contract with the parser: every operation may raise ZOLT::TypeException for a
// model error; the parser catches that class only, passes it to handleError and
// goes on. Any other exception (ZOLT::NotSupportedException, std::logic_error
// of the position index) ends the parse and reaches the parse entry's caller.
//
// Text arguments (const char*) are owned by the caller and valid only during
// the call; a builder copies what it keeps. The operations are listed once,
// in their fixed order (also the order of any dispatch table), in
// builder_calls.def.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/document/model_errors.h"
#include "model/document/position.h"

namespace ZOLT {

class ParserBuilder
{
public:
    /// Names of the templates the XML reader announces as sequence charts,
    /// appended before each chart begins.
    std::vector<std::string> lscTemplateNames;

    virtual ~ParserBuilder() = default;

    /// The running scale of what the builder builds, shared by every parse
    /// into it (see PositionTracker); a builder of no document keeps its own.
    virtual running_scale_t& runningScale() { return ownScale; }

    // The operations, in their fixed order, from builder_calls.def (which
    // also says what each group receives).
#define VELMOR_BUILDER_REPORT(result, name, parameters, arguments, fallback) virtual result name parameters = 0;
#define VELMOR_BUILDER_CALL(result, name, parameters, arguments, fallback) virtual result name parameters = 0;
#include "model/parsing/builder_calls.def"

private:
    running_scale_t ownScale;
};

}  // namespace ZOLT
