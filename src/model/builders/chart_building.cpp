// The parts of a sequence chart: instance lines named after processes,
// messages between them, conditions and updates anchored on them, and the
// prechart flag. They are added to the chart being read (currentTemplate).

#include <string>
#include <vector>

#include "model/builders/document_builder.h"
#include "model/document/document.h"

namespace ZOLT {

using namespace Constants;

namespace {

/// The instance record of a symbol whose type is an instance, or null.
instance_t* instanceRecord(symbol_t symbol)
{
    // The kind is checked before the cast because the data pointer is untyped: an instance line's
    // symbol carries a different record.
    if (symbol.getType().getKind() != INSTANCE)
        return nullptr;
    return static_cast<instance_t*>(symbol.getData());
}

}  // namespace

bool DocumentBuilder::resolveInstanceLine(const std::string& name, symbol_t& line) const
{
    // The result goes through a local symbol, so the caller's line keeps its old value when the
    // name is unknown or is not an instance line.
    symbol_t symbol;
    if (!resolve(name, symbol) || !symbol.getType().is(INSTANCE_LINE))
        return false;
    line = symbol;
    return true;
}

// --- Instance lines ---------------------------------------------------------------------

void DocumentBuilder::proc_instance_line()
{
    // The pointer refers to an element the chart owns. Without an open chart it becomes null,
    // which makes the naming operations skip the line instead of writing to an earlier one.
    currentInstanceLine = currentTemplate != nullptr ? &currentTemplate->addInstanceLine() : nullptr;
}

void DocumentBuilder::instance_name(const char* name, bool hasArguments)
{
    const std::string text = name;
    symbol_t symbol;
    if (hasArguments) {
        // Only the part before the parenthesis is looked up: "P(1,2)" resolves "P".
        const std::string process = text.substr(0, text.find('('));
        if (!resolve(process, symbol) || symbol.getType().getKind() != INSTANCE)
            handleError(not_a_template_error(process));
    } else if (resolve(text, symbol)) {
        // A bare name may resolve to something other than an instance, which gives null and no
        // error. It is an error only when the instance still has unbound parameters.
        const instance_t* instance = instanceRecord(symbol);
        if (instance != nullptr && instance->parameters.getSize() > 0)
            handleError(TypeException{"$Wrong_number_of_arguments_in_instance_line_name"});
    }
    // Errors above are reported without returning, so a line with a faulty name still gets its
    // symbol and later messages can find it.
    if (currentTemplate == nullptr || currentInstanceLine == nullptr)
        return;
    // The symbol keeps a pointer to the line's record, so that record must stay at its address as
    // long as the symbol is used.
    currentInstanceLine->uid = currentTemplate->frame.addSymbol(
        text, type_t::createPrimitive(INSTANCE_LINE), currentPosition(), currentInstanceLine);
}

void DocumentBuilder::instance_name_begin(const char*)
{
    // The parameters move into a scope of their own, pushed so that the arguments are read inside
    // it. The fresh parameterFrame keeps them out of the next declaration.
    instanceNameFrame = frame_t::createFrame(innermostFrame());
    parameterFrame.moveTo(instanceNameFrame);
    pushFrame(instanceNameFrame);
    parameterFrame = frame_t::createFrame();
}

void DocumentBuilder::instance_name_end(const char* name, size_t argumentCount)
{
    // The member is cleared at once, so an end whose beginning was lost finds an empty frame
    // rather than the scope of an earlier name.
    frame_t parameters = instanceNameFrame;
    instanceNameFrame = frame_t{};
    if (parameters == frame_t{})
        parameters = frame_t::createFrame();  // its beginning was lost to a syntax error
    else
        closeScope(parameters);

    symbol_t symbol;
    instance_t* instance = resolve(name, symbol) ? instanceRecord(symbol) : nullptr;
    if (instance == nullptr) {
        // The arguments are already on the expression stack. Every early exit must drop them, or
        // the next operation would pop the wrong expression.
        popExpressions(static_cast<int32_t>(argumentCount));
        return;
    }
    const size_t parameterCount = symbol.getType().size();
    if (argumentCount != parameterCount) {
        handleError(TypeException{argumentCount < parameterCount ? "$Too_few_arguments" : "$Too_many_arguments"});
        popExpressions(static_cast<int32_t>(argumentCount));
        return;
    }

    std::vector<expression_t> arguments = popExpressionList(argumentCount);
    // The name is rebuilt from the parsed arguments: process P with arguments 1 and x becomes
    // "P(1,x)".
    std::string text = std::string{name} + "(";
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) text += ',';
        text += arguments[i].str();
    }
    text += ")";
    instance_name(text.c_str(), true);

    if (currentInstanceLine == nullptr)
        return;
    // The arguments are passed without being moved, since the loop below still reads them.
    currentInstanceLine->bindArguments(*instance, parameters, arguments);
    // Array sizes that depend on a parameter depend on what its argument reads.
    for (size_t i = 0; i < parameterCount && i < instance->parameters.getSize(); ++i)
        if (instance->restricted.count(instance->parameters[static_cast<uint32_t>(i)]) != 0)
            collectSymbolClosure(currentInstanceLine->restricted, arguments[i]);
}

// --- Messages, conditions, updates ------------------------------------------------------------

void DocumentBuilder::proc_message(const char* source, const char* target, int32_t location, bool inPrechart)
{
    // A failed message takes no label, nor gives it to the message before.
    currentMessage = nullptr;
    symbol_t from;
    symbol_t to;
    // The source is checked first, so when both ends are unknown only the source is reported.
    if (!resolveInstanceLine(source, from)) {
        handleError(TypeException{"$No_such_instance_line_(source)"});
        return;
    }
    if (!resolveInstanceLine(target, to)) {
        handleError(TypeException{"$No_such_instance_line_(destination)"});
        return;
    }
    if (currentTemplate != nullptr)
        currentMessage = &currentTemplate->addMessage(from, to, location, inPrechart);
}

void DocumentBuilder::proc_message(int32_t direction)
{
    // The channel is popped even when there is no message to label, which keeps the expression
    // stack balanced after a failed message.
    expression_t channel = popExpression();
    if (currentMessage != nullptr)
        currentMessage->label =
            expression_t::createSync(std::move(channel), static_cast<synchronisation_t>(direction), currentPosition());
}

void DocumentBuilder::proc_condition(const std::vector<std::string>& anchors, int32_t location, bool inPrechart,
                                     bool hot)
{
    // Cleared before the anchors are checked, so that after a failure the following label cannot
    // land on the previous condition.
    currentCondition = nullptr;
    std::vector<symbol_t> lines;
    bool failed = false;
    // The loop goes on after a failure so that each unknown anchor is reported. With A, X, B and
    // only X unknown, there is one error and no condition is added.
    for (const std::string& anchor : anchors) {
        symbol_t line;
        if (!resolveInstanceLine(anchor, line)) {
            handleError(TypeException{"$No_such_instance_line_(anchor)"});
            failed = true;
        } else if (!failed) {
            lines.push_back(line);
        }
    }
    if (inPrechart && hot) {
        handleWarning(TypeException{"$In_the_prechart_all_conditions_are_cold"});
        hot = false;
    }
    if (failed || currentTemplate == nullptr)
        return;
    currentCondition = &currentTemplate->addCondition(lines, location, inPrechart, hot);
    // The constant 1 is the label until proc_condition() supplies one, so a condition without an
    // expression holds trivially.
    currentCondition->label = makeConstant(1);
}

void DocumentBuilder::proc_condition()
{
    // Popped before the null test: a condition that failed must still consume its expression.
    expression_t label = popExpression();
    if (currentCondition != nullptr)
        currentCondition->label = std::move(label);
}

void DocumentBuilder::proc_LSC_update(const char* anchor, int32_t location, bool inPrechart)
{
    // Same rule as for messages and conditions: a failed update leaves null, so its label is
    // dropped.
    currentUpdate = nullptr;
    symbol_t line;
    if (!resolveInstanceLine(anchor, line)) {
        handleError(TypeException{"$No_such_instance_line_(anchor)"});
        return;
    }
    if (currentTemplate == nullptr)
        return;
    currentUpdate = &currentTemplate->addUpdate(line, location, inPrechart);
    currentUpdate->label = makeConstant(1);
}

void DocumentBuilder::proc_LSC_update()
{
    expression_t label = popExpression();
    if (currentUpdate != nullptr)
        currentUpdate->label = std::move(label);
}

void DocumentBuilder::prechart_set(bool inPrechart)
{
    if (currentTemplate != nullptr)
        currentTemplate->hasPrechart = inPrechart;
}

}  // namespace ZOLT
