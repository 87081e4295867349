// Declarations other than variables, functions and automata: template
// parameters and instance arguments, free process parameters, channel
// priorities, I/O declarations, progress measures, Gantt charts and the
// parts of sequence charts.
#include "model/checking/type_checker.h"
#include "model/checking/type_predicates.h"

#include "model/document/chart.h"
#include "model/document/declarations.h"
#include "model/document/document.h"
#include "model/document/instance.h"

namespace ZOLT {

using namespace Constants;

namespace {

/// Integral with the range of a plain `int` (-32768 to 32767).
bool hasDefaultIntRange(const type_t& type)
{
    // The RANGE test must come first, because the bounds are read from the type next.
    if (!type.is_integral() || !type.is(RANGE))
        return false;
    const auto [lower, upper] = type.getRange();
    auto isConstantValue = [](const expression_t& e, int32_t value) {
        // The constant test guards getValue, which can throw when the expression holds no integer.
        // A bound that is not an integer constant makes the range count as non-default.
        return isIntegerConstant(e) && e.getValue() == value;
    };
    return isConstantValue(lower, -32768) && isConstantValue(upper, 32767);
}

bool isConstantType(const type_t& type) { return !type.empty() && type.isConstant(); }

void checkFrameTypes(TypeChecker& checker, const frame_t& frame)
{
    // A default-made frame has no parameters to walk, so it is left before its size is asked for.
    if (frame == frame_t{})
        return;
    for (uint32_t i = 0; i < frame.getSize(); ++i)
        checker.checkType(frame[i].getType(), false, false);
}

}  // namespace

bool TypeChecker::visitTemplateBefore(template_t& templ)
{
    // Points at the template being visited until visitTemplateAfter resets it to null, so it must
    // not be relied on outside a template.
    currentTemplate = &templ;
    return true;
}

void TypeChecker::visitTemplateAfter(template_t& templ)
{
    // Runs while currentTemplate is still set; keep it ahead of the reset.
    checkBranchpoints(templ);
    currentTemplate = nullptr;
}

void TypeChecker::visitInstance(instance_t& instance)
{
    const type_t type = instance.uid.getType();
    const uint32_t own = type.size();
    for (uint32_t i = 0; i < own; ++i)
        checkType(type[i], false, false);

    const uint32_t parameters = instance.parameters == frame_t{} ? 0 : instance.parameters.getSize();
    // The instance's own parameters come first in the frame and the bound ones follow. With one
    // own parameter and two arguments, j takes 1 and 2. The second limit keeps j inside the frame
    // if the argument count is larger than what the frame holds.
    for (uint32_t j = own; j < own + instance.arguments && j < parameters; ++j) {
        const symbol_t parameter = instance.parameters[j];
        const auto bound = instance.mapping.find(parameter);
        // A parameter without a mapping entry has no argument to check and is passed over.
        if (bound == instance.mapping.end())
            continue;
        const expression_t& argument = bound->second;
        if (!checkExpression(argument))
            continue;
        if (argument.changesAnyVariable()) {
            handleError(argument, "$Argument_must_be_side-effect_free");
            continue;
        }
        // Values and constant references are fixed when the system is built;
        // a reference that may be written must name one variable.
        const type_t parameterType = parameter.getType();
        // The || is evaluated before the ?:, so a value parameter or a constant reference needs a
        // compile-time argument, while a plain int& needs a unique reference.
        const bool fits = !parameterType.is(REF) || isConstantType(parameterType)
                              ? isCompileTimeComputable(argument)
                              : isUniqueReference(argument);
        // Type compatibility is tested once the argument has the right form, so an unfit argument
        // gets one message here.
        if (fits)
            checkParameterCompatible(parameterType, argument);
        else
            handleError(argument, "$Incompatible_argument");
    }
}

void TypeChecker::visitProcess(instance_t& process)
{
    const uint32_t parameters = process.parameters == frame_t{} ? 0 : process.parameters.getSize();
    // Unbound parameters lie at the front of the frame, so the first `unbound` entries are the
    // free ones.
    for (uint32_t i = 0; i < process.unbound && i < parameters; ++i) {
        const symbol_t parameter = process.parameters[i];
        const type_t type = parameter.getType();
        // A range such as int[0,5] passes. A plain int is refused, and so is int[-32768,32767]
        // written out, since hasDefaultIntRange compares just the bounds.
        if (!(type.is(SCALAR) || type.is(RANGE)) || type.is(REF) || hasDefaultIntRange(type))
            handleError(process.uid, "$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar");
        // Independent of the type test above, so one parameter can give both messages.
        if (process.restricted.count(parameter) > 0)
            handleError(process.uid,
                        "$Free_process_parameters_must_not_be_used_directly_or_indirectly_in_an_array_"
                        "declaration_or_select_expression");
    }
}

void TypeChecker::visitDocAfter(Document& doc)
{
    // The edges decide the style too, also in a model without io declarations.
    doc.syncStyle = syncUsed;
    for (chan_priority_t& priority : doc.chanPriorities) {
        checkPriorityChannel(priority.head);
        for (auto& entry : priority.tail)
            checkPriorityChannel(entry.second);
    }
}

void TypeChecker::checkPriorityChannel(expression_t channel)
{
    if (channel.empty() || !checkExpression(channel))
        return;  // the empty expression is "default"
    if (!channel.getType().stripArray().is(CHANNEL))
        handleError(channel, "$Channel_expected");
    // The side-effect test looks at the whole expression at every level.
    const bool changes = channel.changesAnyVariable();
    // Walks from the last index to the first: c[1][2] tests 2, then 1, and stops at c. A side
    // effect in one index is therefore reported at levels that do not contain it, unless the
    // level's own index already fails the compile-time test.
    for (expression_t node = channel; node.getKind() == ARRAY; node = node[0]) {
        if (!isCompileTimeComputable(node[1]))
            handleError(node, "$Must_be_computable_at_compile_time");
        else if (changes)
            handleError(node, "$Index_must_be_side-effect_free");
    }
}

void TypeChecker::checkIOChannel(expression_t channel)
{
    if (channel.empty() || !checkExpression(channel))
        return;
    if (!channel.getType().stripArray().is(CHANNEL))
        handleError(channel, "$Channel_expected");
    // The side-effect test is made on the current level, unlike in checkPriorityChannel. For
    // c[1][i++], the inner c[1] gives no message, because the change lies outside it.
    for (expression_t node = channel; node.getKind() == ARRAY; node = node[0]) {
        if (!isCompileTimeComputable(node[1]))
            handleError(node, "$Must_be_computable_at_compile_time");
        else if (node.changesAnyVariable())
            handleError(node, "$Index_must_be_side-effect_free");
    }
}

void TypeChecker::visitIODecl(iodecl_t& iodecl)
{
    for (expression_t& parameter : iodecl.param) {
        // A parameter that fails its own check is skipped, which avoids follow-up messages; the
        // chain below gives at most one error for each of the others.
        if (!checkExpression(parameter))
            continue;
        if (!isInteger(parameter))
            handleError(parameter, "$Integer_expected");
        else if (!isCompileTimeComputable(parameter))
            handleError(parameter, "$Must_be_computable_at_compile_time");
        else if (parameter.changesAnyVariable())
            handleError(parameter, "$Index_must_be_side-effect_free");
    }

    const bool io = !iodecl.inputs.empty() || !iodecl.outputs.empty();
    const bool csp = !iodecl.csp.empty();
    const sync_style_t style = combineSyncStyles(syncUsed, io, csp);
    // Requiring io or csp keeps a declaration without channels from being blamed for an earlier
    // mix. It also makes the front() calls valid: with no csp and no inputs, outputs cannot be
    // empty.
    if (style == sync_style_t::MIXED && (io || csp)) {
        // Reported on the first CSP channel; a declaration without any brings
        // the other style and takes the message on its first channel.
        const expression_t& at = csp                      ? iodecl.csp.front()
                                 : !iodecl.inputs.empty() ? iodecl.inputs.front()
                                                          : iodecl.outputs.front();
        handleError(at, "$CSP_and_IO_synchronisations_cannot_be_mixed");
    }
    // The combined style is kept after an error too, so later declarations are judged against what
    // has been seen so far.
    syncUsed = style;
    document.syncStyle = syncUsed;

    for (expression_t& channel : iodecl.inputs)
        checkIOChannel(channel);
    for (expression_t& channel : iodecl.outputs)
        checkIOChannel(channel);
}

void TypeChecker::visitProgressMeasure(progress_t& progress)
{
    // The type tests run even when the expressions reported their own errors.
    checkExpression(progress.guard);
    checkExpression(progress.measure);
    // The guard is optional and an empty one passes; the measure below has no such exemption.
    if (!progress.guard.empty() && !isIntegral(progress.guard))
        handleError(progress.guard, "$Progress_guard_must_evaluate_to_a_boolean");
    if (!isIntegral(progress.measure))
        handleError(progress.measure, "$Progress_measure_must_evaluate_to_a_value");
}

void TypeChecker::visitGanttChart(gantt_t& gantt)
{
    checkFrameTypes(*this, gantt.parameters);
    for (ganttmap_t& entry : gantt.mapping) {
        checkFrameTypes(*this, entry.parameters);
        checkExpression(entry.predicate);
        // A constraint is accepted beside an integral value, so a predicate need not be integral.
        // The mapping expression below must be.
        if (!isIntegral(entry.predicate) && !isConstraint(entry.predicate))
            handleError(entry.predicate, "$Boolean_expected");
        checkExpression(entry.mapping);
        if (!isIntegral(entry.mapping))
            handleError(entry.mapping, "$Integer_expected");
    }
}

void TypeChecker::visitMessage(message_t& message)
{
    expression_t& label = message.label;
    if (label.empty() || !checkExpression(label))
        return;
    // The size test protects label[0] in the next branch; the channel is the label's first
    // operand.
    if (label.getSize() == 0)
        handleError(label, "$Channel_expected");
    else if (!label[0].getType().is(CHANNEL))
        handleError(label[0], "$Channel_expected");
    else if (label.changesAnyVariable())
        handleError(label, "$Message_must_be_side-effect_free");
}

void TypeChecker::visitCondition(condition_t& condition)
{
    expression_t& label = condition.label;
    if (label.empty() || !checkExpression(label))
        return;
    // The type test comes first, so a label that is no guard is reported for its type and not for
    // side effects as well.
    if (!isGuard(label))
        handleError(label, "$Expression_of_type " + label.getType().str() + " $cannot_be_used_as_a_condition");
    else if (label.changesAnyVariable())
        handleError(label, "$Condition_must_be_side-effect_free");
}

void TypeChecker::visitUpdate(update_t& update)
{
    // An update without a label is valid and has nothing to check.
    if (!update.label.empty())
        checkAssignmentExpression(update.label);
}

void TypeChecker::checkClockReference(expression_t e)
{
    if (!checkExpression(e))
        return;
    // The expression must be a clock before side effects matter; these can sit in an index, as in
    // x[i++] for a clock array x.
    if (!isClock(e))
        handleError(e, "$Clock_expected");
    else if (e.changesAnyVariable())
        handleError(e, "$Index_must_be_side-effect_free");
}

}  // namespace ZOLT
