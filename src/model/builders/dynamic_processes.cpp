// Expressions over the processes of dynamic templates: spawn, exit, numof,
// and the quantifiers forall, exists, sum and foreach that range a process
// variable over the live processes of one template.

#include "model/builders/expression_builder.h"
#include "model/document/document.h"
#include "model/document/template.h"

namespace ZOLT {

using namespace Constants;

namespace {

// A range test on the enumeration: it holds only while the MITL kinds stay contiguous, with
// MITL_FORMULA first and MITL_FORALL_DYNAMIC last.
bool isMITLKind(node_kind_t kind) { return kind >= MITL_FORMULA && kind <= MITL_FORALL_DYNAMIC; }

}  // namespace

void ExpressionBuilder::expr_spawn(int32_t n)
{
    // The template identifier lies below its n arguments and so becomes operand 0: for n = 2 three
    // entries are popped. A negative n counts as 0, and the list has its full length even if the
    // stack runs short, so operands[0] exists.
    std::vector<expression_t> operands = popExpressionList(1 + static_cast<size_t>(n < 0 ? 0 : n));
    // Read before the operands are moved into the node; the spawn takes the type of its template
    // identifier.
    type_t type = operands[0].getType();
    push(expression_t::createNary(SPAWN, std::move(operands), currentPosition(), std::move(type)));
}

void ExpressionBuilder::expr_exit() { push(expression_t::createExit(currentPosition())); }

void ExpressionBuilder::expr_numof()
{
    // Replaces the top entry in place, so the stack keeps its height.
    expression_t& templateIdentifier = topExpression();
    templateIdentifier =
        expression_t::createUnary(NUMOF, templateIdentifier, currentPosition(), type_t::createPrimitive(INT));
}

// --- Quantifiers over dynamic processes ------------------------------------------------------

void ExpressionBuilder::beginDynamicQuantifier(const char* name, const char* templateName)
{
    frame_t frame = frame_t::createFrame(innermostFrame());
    pushFrame(frame);
    const position_t pos = currentPosition();
    frame.addSymbol(name, type_t::createPrimitive(PROCESS_VAR, pos), pos);
    // Recorded before the checks that can throw. If one does, the end callback still finds an
    // entry to close, and bound = false tells it that there is no frame to unbind.
    dynamicQuantifiers.push_back({frame, false});

    template_t* templ = document.getDynamicTemplate(templateName);
    if (templ == nullptr)
        throw unknown_dynamic_template_error(templateName);
    if (!templ->isDefined)
        throw TypeException{"Template referenced before used"};
    // Makes the template's members reachable through the variable: expr_dot looks the name up in
    // dynamicFrames when its operand is a PROCESS_VAR.
    bindDynamicFrame(name, templ->frame);
    dynamicQuantifiers.back().bound = true;
}

void ExpressionBuilder::endDynamicQuantifier(node_kind_t kind, node_kind_t mitlKind)
{
    // A quantifier whose beginning was lost to a syntax error keeps its body.
    if (dynamicQuantifiers.empty())
        return;
    // Quantifiers nest, so the entry at the back belongs to the one ending now.
    dynamic_quantifier_t quantifier = std::move(dynamicQuantifiers.back());
    dynamicQuantifiers.pop_back();

    // The body was pushed after the template identifier and must come off first.
    expression_t body = popExpression();
    expression_t templateIdentifier = popExpression();
    const position_t pos = currentPosition();
    expression_t variable = expression_t::createIdentifier(quantifier.frame[0], pos);

    type_t type;
    // A sum has the type of what it adds up, foreach is an integer, and forall and exists are
    // boolean.
    if (kind == SUM_DYNAMIC) {
        type = body.getType();
    } else if (kind == FOREACH_DYNAMIC) {
        type = type_t::createPrimitive(INT);
    } else {
        type = type_t::createPrimitive(BOOL);
        // The atom must be unwrapped before the range test. A body that merely wraps a state
        // condition keeps the plain kind, such as FORALL_DYNAMIC; a genuinely temporal body
        // switches the node to mitlKind, such as MITL_FORALL_DYNAMIC.
        if (body.getKind() == MITL_ATOM)
            body = body[0].clone();  // a plain state condition
        else if (isMITLKind(body.getKind()))
            kind = mitlKind;
    }
    push(expression_t::createTernary(kind, std::move(variable), std::move(templateIdentifier), std::move(body), pos,
                                     std::move(type)));

    closeScope(quantifier.frame);
    // Brings back the binding an enclosing quantifier may have had under the same name. It is
    // skipped when the beginning failed, since that would undo the enclosing quantifier's binding
    // instead.
    if (quantifier.bound)
        unbindDynamicFrame();
}

void ExpressionBuilder::expr_forall_dynamic_begin(const char* name, const char* templateName)
{
    beginDynamicQuantifier(name, templateName);
}

void ExpressionBuilder::expr_exists_dynamic_begin(const char* name, const char* templateName)
{
    beginDynamicQuantifier(name, templateName);
}

void ExpressionBuilder::expr_sum_dynamic_begin(const char* name, const char* templateName)
{
    beginDynamicQuantifier(name, templateName);
}

void ExpressionBuilder::expr_foreach_dynamic_begin(const char* name, const char* templateName)
{
    beginDynamicQuantifier(name, templateName);
}

void ExpressionBuilder::expr_forall_dynamic_end(const char*) { endDynamicQuantifier(FORALL_DYNAMIC, MITL_FORALL_DYNAMIC); }

void ExpressionBuilder::expr_exists_dynamic_end(const char*) { endDynamicQuantifier(EXISTS_DYNAMIC, MITL_EXISTS_DYNAMIC); }

// A sum has no temporal form, so the same kind is passed twice; foreach does likewise.
void ExpressionBuilder::expr_sum_dynamic_end(const char*) { endDynamicQuantifier(SUM_DYNAMIC, SUM_DYNAMIC); }

void ExpressionBuilder::expr_foreach_dynamic_end(const char*) { endDynamicQuantifier(FOREACH_DYNAMIC, FOREACH_DYNAMIC); }

}  // namespace ZOLT
