#pragma once
// Statements of function bodies. A compound statement exclusively owns its
// sub-statements; the function record owns the body block.

#include "model/document/declarations.h"
#include "model/document/expression.h"
#include "model/document/library.h"
#include "model/document/symbol.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ZOLT {

class StatementVisitor;

class Statement
{
public:
    virtual ~Statement() = default;
    /// Calls the visitor's operation for this statement's class; returns its result.
    virtual int32_t accept(StatementVisitor* visitor) = 0;
    /// Whether every execution ends with a return.
    virtual bool returns() const = 0;
    /// The statement as model text, each line started with `prefix`; no final newline.
    virtual std::string toString(const std::string& prefix) const = 0;

protected:
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
};

class EmptyStatement : public Statement
{
public:
    EmptyStatement() = default;
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override { return false; }
    std::string toString(const std::string& prefix) const override;
};

class ExprStatement : public Statement
{
public:
    expression_t expr;

    explicit ExprStatement(expression_t expr): expr{std::move(expr)} {}
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override { return false; }
    std::string toString(const std::string& prefix) const override;
};

class AssertStatement : public Statement
{
public:
    expression_t expr;

    explicit AssertStatement(expression_t expr): expr{std::move(expr)} {}
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override { return false; }
    std::string toString(const std::string& prefix) const override;
};

class ForStatement : public Statement
{
public:
    expression_t init;
    expression_t condition;
    expression_t step;
    std::unique_ptr<Statement> body;

    ForStatement(expression_t&& init, expression_t&& condition, expression_t&& step,
                 std::unique_ptr<Statement>&& body);
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override { return false; }
    std::string toString(const std::string& prefix) const override;
};

/// "for (i : T)": the loop variable `symbol` lives in `frame`.
class IterationStatement : public Statement
{
public:
    frame_t frame;
    symbol_t symbol;
    std::unique_ptr<Statement> body;  ///< null until the loop has been read

    IterationStatement(frame_t frame, symbol_t symbol, std::unique_ptr<Statement> body);
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override { return false; }
    std::string toString(const std::string& prefix) const override;
};

class WhileStatement : public Statement
{
public:
    expression_t condition;
    std::unique_ptr<Statement> body;

    WhileStatement(expression_t&& condition, std::unique_ptr<Statement>&& body);
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override { return false; }
    std::string toString(const std::string& prefix) const override;
};

class DoWhileStatement : public Statement
{
public:
    std::unique_ptr<Statement> body;
    expression_t condition;

    DoWhileStatement(std::unique_ptr<Statement>&& body, expression_t&& condition);
    int32_t accept(StatementVisitor* visitor) override;
    /// The body runs at least once.
    bool returns() const override;
    std::string toString(const std::string& prefix) const override;
};

/// A block: its scope is `frame`; its declarations part starts empty.
class BlockStatement : public Statement, public declarations_t
{
public:
    using iterator = std::vector<std::unique_ptr<Statement>>::iterator;
    using const_iterator = std::vector<std::unique_ptr<Statement>>::const_iterator;

    std::vector<std::unique_ptr<Statement>> statements;
    frame_t frame;

    explicit BlockStatement(frame_t&& frame);
    ~BlockStatement() override;

    int32_t accept(StatementVisitor* visitor) override;
    /// The answer of the last statement; false for an empty block.
    bool returns() const override;
    /// Each statement with `prefix` and a newline; no braces, no declarations.
    std::string toString(const std::string& prefix) const override;

    /// Appends, taking ownership.
    void push(std::unique_ptr<Statement>&& stat);
    /// The last statement, still owned. Pre: not empty.
    Statement* back();
    /// Removes the last statement and hands it over. Pre: not empty.
    std::unique_ptr<Statement> pop();
    iterator begin() { return statements.begin(); }
    iterator end() { return statements.end(); }
    const_iterator begin() const { return statements.begin(); }
    const_iterator end() const { return statements.end(); }
};

/// The body of a function implemented in a loaded library; no statements.
/// It holds a share of that library, so `functionAddress` stays valid as long
/// as the body (or a share taken from it) lives.
class ExternalBlockStatement : public BlockStatement
{
public:
    void* functionAddress;
    bool returnsValue;
    library_t library;  ///< empty when the function could not be bound

    ExternalBlockStatement(frame_t&& frame, void* functionAddress, bool returnsValue, library_t library = {});
    /// Visited as a block.
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override { return returnsValue; }
};

/// Not built by any builder; kept for the visitors.
class SwitchStatement : public BlockStatement
{
public:
    expression_t condition;

    SwitchStatement(frame_t&& frame, expression_t&& condition);
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override { return false; }
    std::string toString(const std::string& prefix) const override;
};

class CaseStatement : public BlockStatement
{
public:
    expression_t value;

    CaseStatement(frame_t&& frame, expression_t&& value);
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override { return false; }
    std::string toString(const std::string& prefix) const override;
};

class DefaultStatement : public BlockStatement
{
public:
    explicit DefaultStatement(frame_t&& frame);
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override { return false; }
};

class IfStatement : public Statement
{
public:
    expression_t condition;
    std::unique_ptr<Statement> thenStatement;
    std::unique_ptr<Statement> elseStatement;  ///< null without an else branch

    IfStatement(expression_t&& condition, std::unique_ptr<Statement>&& thenStatement,
                std::unique_ptr<Statement>&& elseStatement);
    int32_t accept(StatementVisitor* visitor) override;
    /// Both branches return (the else branch is asked only when the then branch does).
    bool returns() const override;
    std::string toString(const std::string& prefix) const override;
};

class BreakStatement : public Statement
{
public:
    BreakStatement() = default;
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override { return false; }
    std::string toString(const std::string& prefix) const override;
};

class ContinueStatement : public Statement
{
public:
    ContinueStatement() = default;
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override { return false; }
    std::string toString(const std::string& prefix) const override;
};

class ReturnStatement : public Statement
{
public:
    expression_t value;  ///< empty for "return;"

    explicit ReturnStatement(expression_t value = {}): value{std::move(value)} {}
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override { return true; }
    std::string toString(const std::string& prefix) const override;
};

}  // namespace ZOLT
