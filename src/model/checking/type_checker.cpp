// The checker's construction and its reporting into the document.
#include "model/checking/type_checker.h"

#include "model/document/document.h"

namespace ZOLT {

namespace {

const char* const context = "(typechecking)";

}  // namespace

TypeChecker::TypeChecker(Document& document, bool refinementWarnings): document{document}
{
    // Constants must be known before any rule asks for compile-time values.
    document.accept(compileTimeComputableValues);
    checkExpression(document.getBeforeUpdate());
    checkExpression(document.getAfterUpdate());
    this->refinementWarnings = refinementWarnings;
}

TypeChecker::~TypeChecker() = default;

void TypeChecker::handleError(const type_t& type, const std::string& msg)
{
    // Prefixes added by the builders (the const of a loop variable) have no
    // place in the text: report at the type written beneath them.
    type_t at = type;
    while (!at.empty() && at.getPosition().isUnknown() && at.size() > 0)
        at = at[0];
    document.addError(at.empty() ? position_t{} : at.getPosition(), msg, context);
}

void TypeChecker::handleError(const expression_t& expr, const std::string& msg)
{
    document.addError(expr.empty() ? position_t{} : expr.getPosition(), msg, context);
}

void TypeChecker::handleError(const symbol_t& symbol, const std::string& msg)
{
    document.addError(symbol == symbol_t{} ? position_t{} : symbol.getPosition(), msg, context);
}

void TypeChecker::handleWarning(const expression_t& expr, const std::string& msg)
{
    document.addWarning(expr.empty() ? position_t{} : expr.getPosition(), msg, context);
}

}  // namespace ZOLT
