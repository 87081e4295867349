// Instantiations and the system line.

#include "model/builders/document_builder.h"
#include "model/document/document.h"

namespace ZOLT {

using namespace Constants;

namespace {

// Guards the casts of a symbol's user data to instance_t in this file: symbols of other kinds
// carry records of other types, so the kind must be tested first.
bool isInstantiable(const symbol_t& symbol)
{
    const node_kind_t kind = symbol.getType().getKind();
    return kind == INSTANCE || kind == LSC_INSTANCE;
}

}  // namespace

void DocumentBuilder::instantiation_begin(const char* name, size_t, const char* templateName)
{
    // Both errors here are only reported. The scope is opened regardless, because
    // instantiation_end expects to close it.
    if (innermostFrame().getIndexOf(name))
        handleError(duplicate_definition_error(name));
    symbol_t instantiated;
    if (!resolve(templateName, instantiated) || !isInstantiable(instantiated))
        handleError(TypeException{"$Not_a_template"});
    // The arguments may name the instantiation's own parameters.
    instantiationFrame = frame_t::createFrame(innermostFrame());
    // In Q(int[0,3] i) = P(i, 2) the parameter i moves into the pushed frame, where the argument i
    // can find it. parameterFrame then starts empty for the next declaration.
    parameterFrame.moveTo(instantiationFrame);
    pushFrame(instantiationFrame);
    parameterFrame = frame_t::createFrame();
}

void DocumentBuilder::instantiation_end(const char* name, size_t, const char* templateName, size_t argumentCount)
{
    // The field is cleared first so that a later end without a beginning is recognised by its
    // empty frame. The scope is closed before templateName is resolved, so a parameter of the same
    // name cannot hide the template.
    frame_t parameters = instantiationFrame;
    instantiationFrame = frame_t{};
    if (parameters == frame_t{})
        parameters = frame_t::createFrame();  // its beginning was lost to a syntax error
    else
        closeScope(parameters);

    symbol_t instantiated;
    auto* record = resolve(templateName, instantiated) && isInstantiable(instantiated)
                       ? static_cast<instance_t*>(instantiated.getData())
                       : nullptr;
    // Whichever way this method returns, exactly argumentCount expressions leave the stack;
    // otherwise the leftovers would be taken as operands of a later construct.
    if (record == nullptr) {
        popExpressions(static_cast<int32_t>(argumentCount));
        return;
    }
    const size_t parameterCount = instantiated.getType().size();
    if (argumentCount != parameterCount) {
        handleError(TypeException{argumentCount < parameterCount ? "$Too_few_arguments" : "$Too_many_arguments"});
        popExpressions(static_cast<int32_t>(argumentCount));
        return;
    }

    std::vector<expression_t> arguments = popExpressionList(argumentCount);
    instance_t& instance =
        instantiated.getType().getKind() == INSTANCE
            ? document.addInstance(name, *record, parameters, arguments, currentPosition())
            : document.addLscInstance(name, *record, parameters, arguments, currentPosition());
    // Array sizes of the template that depend on a parameter now depend on
    // what its argument reads.
    for (size_t i = 0; i < parameterCount && i < record->parameters.getSize(); ++i)
        if (record->restricted.count(record->parameters[static_cast<uint32_t>(i)]) != 0)
            collectSymbolClosure(instance.restricted, arguments[i]);
}

void DocumentBuilder::process(const char* name)
{
    symbol_t symbol;
    if (!resolve(name, symbol))
        throw no_such_process_error(name);
    // Only the kind INSTANCE passes, so an LSC_INSTANCE is refused although it can be
    // instantiated. Failures throw, which leaves the document without a process and the template
    // unmarked.
    if (symbol.getType().getKind() != INSTANCE)
        throw not_a_template_error(symbol.getName());
    auto* instance = static_cast<instance_t*>(symbol.getData());
    if (instance == nullptr || instance->templ == nullptr)
        throw not_a_template_error(symbol.getName());
    instance->templ->instantiated = true;
    document.addProcess(*instance, currentPosition());
    proc_priority(name);
}

void DocumentBuilder::process_list_end() {}

}  // namespace ZOLT
