// Typing of the dynamic-process forms: spawn, exit, numof and the dynamic
// sum. The dynamic forall, exists and foreach keep the type their builder
// gave them and do not come here.
#include "model/checking/type_checker.h"
#include "model/checking/type_predicates.h"
#include "model/document/document.h"
#include "model/document/template.h"

namespace ZOLT {

using namespace Constants;

namespace {

/// The dynamic template named by the symbol `e` denotes, or null.
template_t* dynamicTemplateOf(Document& document, const expression_t& e)
{
    const symbol_t symbol = e.getSymbol();
    return symbol == symbol_t{} ? nullptr : document.getDynamicTemplate(symbol.getName());
}

}  // namespace

bool TypeChecker::checkDynamicExpression(expression_t& expr)
{
    switch (expr.getKind()) {
    case SPAWN: {
        template_t* templ = dynamicTemplateOf(document, expr[0]);
        if (templ == nullptr) {
            handleError(expr, "It appears your trying to spawn a non-dynamic template");
            return false;
        }
        const frame_t& parameters = templ->parameters;
        if (expr.getSize() != parameters.getSize() + 1) {
            handleError(expr, "Wrong number of arguments");
            return false;
        }
        for (uint32_t i = 0; i < parameters.getSize(); ++i)
            if (!checkParameterCompatible(parameters[i].getType(), expr[i + 1]))
                return false;
        if (!templ->isDefined) {
            handleError(expr, "Template is only declared - not defined");
            return false;
        }
        expr.setType(type_t::createPrimitive(INT));
        return true;
    }
    case EXIT:
        // Outside any template (a query, a global declaration) there is no
        // process to end.
        if (currentTemplate == nullptr || !currentTemplate->isDynamic) {
            handleError(expr, "Exit can only be used in templates declared as dynamic");
            return false;
        }
        expr.setType(type_t::createPrimitive(INT));
        return true;
    case NUMOF:
        if (dynamicTemplateOf(document, expr[0]) == nullptr) {
            handleError(expr, "Not a dynamic template");
            return false;
        }
        expr.setType(type_t::createPrimitive(INT));
        return true;
    case SUM_DYNAMIC: {
        const expression_t& body = expr[2];
        if (isIntegral(body) || isRealValued(body))
            expr.setType(body.getType());
        else if (isInvariant(body) || isGuard(body))
            expr.setType(type_t::createPrimitive(SUM_DYNAMIC_TYPE));
        else {
            handleError(expr, "A sum can only  be made over integer, double, invariant or guard expressions.");
            return false;
        }
        return true;
    }
    default:
        // FORALL_DYNAMIC and EXISTS_DYNAMIC keep their builder's type.
        return true;
    }
}

}  // namespace ZOLT
