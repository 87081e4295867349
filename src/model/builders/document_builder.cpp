// The document builder's state, where declarations go, and the model-level
// declarations that are neither templates nor processes: channel and process
// priorities, progress measures, update hooks and dynamic templates.

#include "model/builders/document_builder.h"

#include "model/document/document.h"

namespace ZOLT {

using namespace Constants;

DocumentBuilder::DocumentBuilder(Document& document, std::vector<std::filesystem::path> libraryDirectories):
    StatementBuilder{document, std::move(libraryDirectories)}
{}

DocumentBuilder::~DocumentBuilder() = default;

declarations_t& DocumentBuilder::getCurrentDeclarations()
{
    // An open template takes precedence, so additions are global only while currentTemplate is
    // null.
    if (currentTemplate != nullptr)
        return *currentTemplate;
    return document.getGlobals();
}

// --- Where declarations go --------------------------------------------------------------

variable_t* DocumentBuilder::addVariable(type_t type, const std::string& name, expression_t initialiser,
                                         position_t position)
{
    // Inside a function body the variable goes into the innermost open frame, so a nested block
    // declares into its own scope rather than into the template's or the global declarations.
    if (currentFunction != nullptr)
        return &document.addVariableTo(*currentFunction, innermostFrame(), std::move(type), name,
                                       std::move(initialiser), position);
    return &document.addVariable(getCurrentDeclarations(), std::move(type), name, std::move(initialiser), position);
}

bool DocumentBuilder::addFunction(type_t type, const std::string& name, position_t position)
{
    return document.addFunction(getCurrentDeclarations(), std::move(type), name, position, currentFunction);
}

// --- Priorities ------------------------------------------------------------------------

void DocumentBuilder::chan_priority_begin() { document.beginChanPriority(popExpression()); }

void DocumentBuilder::chan_priority_add(char separator)
{
    // The channel is popped before the check, so the expression stack stays balanced even when the
    // entry is dropped.
    expression_t channel = popExpression();
    // Without a declaration (its beginning lost to a syntax error) there is
    // nothing to add to.
    if (!document.getChanPriorities().empty())
        document.addChanPriority(separator, std::move(channel));
}

// An empty expression stands for the default channel. It takes the place of a parsed channel, so
// that chan_priority_begin or chan_priority_add can pop it like any other.
void DocumentBuilder::chan_priority_default() { push(expression_t{}); }

// Affects only names given afterwards: starting from 0, a process, an increment and a second
// process give priorities 0 and 1.
void DocumentBuilder::proc_priority_inc() { ++currentPriority; }

void DocumentBuilder::proc_priority(const char* name)
{
    symbol_t symbol;
    if (!resolve(name, symbol)) {
        handleError(no_such_process_error(name));
        return;
    }
    document.setProcPriority(name, currentPriority);
}

// --- Progress measures and update hooks -----------------------------------------------------

void DocumentBuilder::decl_progress(bool hasGuard)
{
    // The measure was pushed last and so comes off first; swapping the two pops would exchange
    // guard and measure. Without a guard only one expression is taken.
    expression_t measure = popExpression();
    expression_t guard = hasGuard ? popExpression() : expression_t{};
    document.addProgressMeasure(getCurrentDeclarations(), std::move(guard), std::move(measure));
}

void DocumentBuilder::before_update() { document.setBeforeUpdate(popExpression()); }

void DocumentBuilder::after_update() { document.setAfterUpdate(popExpression()); }

// --- Dynamic templates ------------------------------------------------------------------------

void DocumentBuilder::decl_dynamic_template(const std::string& name)
{
    // With no template open, what follows is declared globally again.
    currentTemplate = nullptr;
    // A duplicate name is reported but does not stop the declaration, and neither does a rejected
    // parameter below.
    if (innermostFrame().getIndexOf(name))
        handleError(duplicate_definition_error(name));
    for (const symbol_t& parameter : parameterFrame) {
        const type_t type = parameter.getType();
        // Besides integers and booleans, a reference to a broadcast channel is accepted. The size
        // test guards the access to type[0].
        const bool accepted = type.is(INT) || type.is(BOOL) ||
                              (type.getKind() == REF && type.size() > 0 && type[0].is(BROADCAST));
        if (!accepted)
            handleError(
                TypeException{"Dynamic template parameters can either be boolean or integer and cannot be references"});
    }
    document.addDynamicTemplate(name, parameterFrame, currentPosition());
    // The old frame now belongs to the dynamic template's declaration; a new one keeps later
    // parameters from being added to it.
    parameterFrame = frame_t::createFrame();
}

}  // namespace ZOLT
