// Statements as model text. No statement ends with a newline of its own: the
// enclosing block writes one after each statement.
#include "model/document/statement.h"

namespace ZOLT {

namespace {

// An empty handle prints as nothing, so a for loop with none of its three expressions comes out as
// "for (; ; )".
std::string text(const expression_t& expr) { return expr.empty() ? std::string{} : expr.str(); }

// The extra tab is added here, so callers pass their own prefix and not a deepened one. A missing
// sub-statement gives an empty string, which leaves the braces around it empty.
std::string nested(const std::unique_ptr<Statement>& stat, const std::string& prefix)
{
    return stat ? stat->toString(prefix + "\t") : std::string{};
}

}  // namespace

// The prefix is dropped on purpose of the text staying empty: inside a block this statement
// becomes a blank line without trailing tabs.
std::string EmptyStatement::toString(const std::string&) const { return {}; }

std::string ExprStatement::toString(const std::string& prefix) const { return prefix + text(expr) + ";"; }

std::string AssertStatement::toString(const std::string& prefix) const
{
    return prefix + "assert(" + text(expr) + ");";
}

std::string ReturnStatement::toString(const std::string& prefix) const
{
    // Tested apart because the general form would print "return ;" with a stray space for a return
    // without a value.
    if (value.empty())
        return prefix + "return;";
    return prefix + "return " + text(value) + ";";
}

std::string BreakStatement::toString(const std::string& prefix) const { return prefix + "break;"; }

std::string ContinueStatement::toString(const std::string& prefix) const { return prefix + "continue;"; }

// Writes no braces and adds no tab: whoever encloses the block has already deepened the prefix and
// prints the braces. Null entries are skipped and leave no blank line.
std::string BlockStatement::toString(const std::string& prefix) const
{
    std::string result;
    for (const auto& stat : statements)
        if (stat)
            result += stat->toString(prefix) + "\n";
    return result;
}

std::string ForStatement::toString(const std::string& prefix) const
{
    return prefix + "for (" + text(init) + "; " + text(condition) + "; " + text(step) + ")\n{\n" +
           nested(body, prefix) + "}";
}

std::string IterationStatement::toString(const std::string& prefix) const
{
    // The loop variable's type is the const prefix around the header's type;
    // the header names its type in the label of its child 0.
    std::string label;
    type_t type = symbol.getType();
    // Only one const layer is taken off, and the size check keeps type[0] from being read on a
    // type without children.
    if (type.getKind() == Constants::CONSTANT && type.size() > 0)
        type = type[0];
    // When the type has no children the label stays empty and the header reads "for (i : )".
    if (!type.empty() && type.size() > 0)
        label = type.getLabel(0);
    return prefix + "for (" + symbol.getName() + " : " + label + ")\n{\n" + nested(body, prefix) + "}";
}

std::string WhileStatement::toString(const std::string& prefix) const
{
    return prefix + "while(" + text(condition) + ")\n" + prefix + "{\n" + nested(body, prefix) + prefix + "}";
}

std::string DoWhileStatement::toString(const std::string& prefix) const
{
    return prefix + "do {\n" + nested(body, prefix) + prefix + "} while (" + text(condition) + ");";
}

std::string IfStatement::toString(const std::string& prefix) const
{
    std::string result = prefix + "if (" + text(condition) + ")\n" + prefix + "{\n" +
                         nested(thenStatement, prefix) + prefix + "}";
    // The else follows the closing brace on the same line. An if statement held in the else branch
    // is printed inside these braces, one tab deeper, and not as an "else if" chain.
    if (elseStatement)
        result += "else {\n" + nested(elseStatement, prefix) + prefix + "}";
    return result;
}

// The qualified call reuses the block's loop over statements; an unqualified toString would call
// this override again without end. With an empty prefix the case labels get one tab and the
// statements under them two.
std::string SwitchStatement::toString(const std::string& prefix) const
{
    return prefix + "switch(" + text(condition) + ")\n" + prefix + "{\n" + BlockStatement::toString(prefix + "\t") +
           prefix + "}";
}

std::string CaseStatement::toString(const std::string& prefix) const
{
    return prefix + "case " + text(value) + ":\n" + BlockStatement::toString(prefix + "\t");
}

}  // namespace ZOLT
