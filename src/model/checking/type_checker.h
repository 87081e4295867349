#pragma once
// The semantic pass over a parsed document: gives every expression its type
// and records each violation of the model language's rules as an error or a
// warning in the document itself, at the position of the offending node and
// with the context "(typechecking)". Nothing is thrown for a rule violation;
// the outcome of a pass is the document's error list.
//
// Use: construct over the document (this runs the compile-time pass and
// checks the before-update and after-update expressions), then
// Document::accept(checker) for a whole model, or checkExpression for one
// expression typed against an already loaded document.

#include "model/checking/compile_time_values.h"
#include "model/document/document_visitor.h"
#include "model/document/expression.h"
#include "model/document/statement_visitor.h"
#include "model/document/symbol.h"
#include "model/document/sync_style.h"
#include "model/document/type.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ZOLT {

class Document;

class TypeChecker : public DocumentVisitor, public AbstractStatementVisitor
{
public:
    /// Runs the compile-time pass over `document` and checks its before-update
    /// and after-update expressions. With `refinementWarnings` the edge checks
    /// warn about synchronisations that do not suit refinement checking.
    /// Throws std::logic_error "No positions have been added" when something
    /// is to be reported and the document's position index is empty.
    explicit TypeChecker(Document& document, bool refinementWarnings = false);
    ~TypeChecker() override;

    TypeChecker(const TypeChecker&) = delete;
    TypeChecker& operator=(const TypeChecker&) = delete;

    // --- The document walk (Document::accept calls these in its fixed order) ---

    void visitDocAfter(Document& document) override;  ///< channel priorities
    void visitVariable(variable_t& variable) override;
    bool visitTemplateBefore(template_t& templ) override;
    void visitTemplateAfter(template_t& templ) override;
    void visitLocation(location_t& location) override;
    void visitEdge(edge_t& edge) override;
    void visitInstance(instance_t& instance) override;
    void visitProcess(instance_t& process) override;
    void visitFunction(function_t& function) override;
    void visitIODecl(iodecl_t& iodecl) override;
    void visitProgressMeasure(progress_t& progress) override;
    void visitGanttChart(gantt_t& gantt) override;
    void visitMessage(message_t& message) override;
    void visitCondition(condition_t& condition) override;
    void visitUpdate(update_t& update) override;

    /// Checks one query expression: types it, then the property rules (side
    /// effects, strategy file names, formula, nesting of path quantifiers,
    /// partial-observation constraints, process quantifiers outside MITL).
    /// Reports into the document; throws nothing.
    virtual void visitProperty(expression_t expr);
    /// `e` must be a clock reference free of side effects.
    virtual void checkClockReference(expression_t e);

    // --- Statements of function bodies (each returns 0) ---

    int32_t visitEmptyStatement(EmptyStatement* stat) override;
    int32_t visitExprStatement(ExprStatement* stat) override;
    int32_t visitAssertStatement(AssertStatement* stat) override;
    int32_t visitForStatement(ForStatement* stat) override;
    int32_t visitIterationStatement(IterationStatement* stat) override;
    int32_t visitWhileStatement(WhileStatement* stat) override;
    int32_t visitDoWhileStatement(DoWhileStatement* stat) override;
    int32_t visitBlockStatement(BlockStatement* stat) override;
    int32_t visitIfStatement(IfStatement* stat) override;
    int32_t visitReturnStatement(ReturnStatement* stat) override;

    // --- Expressions ---

    /// Types `expr` and all its sub-expressions bottom up, overwriting the
    /// types stored in the nodes, and reports what is wrong. A failed
    /// sub-expression stops the typing above it without further messages.
    /// Answers false when an error was reported at or below `expr`; an empty
    /// expression passes. Adds the variables bound by forall, exists and sum
    /// to the compile-time computable symbols.
    bool checkExpression(expression_t expr);

    /// A discarded expression (statement, loop step, update): typed, of a
    /// value type or void; warns when it has no effect. An empty expression
    /// and the constant 1 (the empty update) pass silently.
    bool checkAssignmentExpression(expression_t expr);
    /// A condition (already typed): integral or a constraint, else
    /// "$Boolean_expected".
    bool checkConditionalExpression(expression_t expr);

    // --- Declarations ---

    /// Which prefixes may stand on which types, what array sizes and range
    /// bounds must be, what may be a struct field. Callers outside pass false, false.
    void checkType(type_t type, bool inConstOrMeta = false, bool inStruct = false);
    /// Matches `init` (already typed) against `type`; brace lists of arrays
    /// and structs come back rebuilt as lists typed with `type`, struct fields
    /// in declaration order. Answers the initialiser to keep.
    expression_t checkInitialiser(type_t type, expression_t init);

    // --- Type relations (pure; they report nothing) ---

    /// A value of type `source` may be stored in `target`. With `initialiser`
    /// a clock or double may be initialised from a number but a double not
    /// from a clock.
    static bool areAssignmentCompatible(type_t target, type_t source, bool initialiser = false);
    /// `argument` (typed) may be passed for a parameter of type `parameter`.
    static bool isParameterCompatible(type_t parameter, const expression_t& argument);
    /// Operands of these types may be compared by == and !=.
    static bool areEqCompatible(type_t a, type_t b);
    /// The type of `c ? a : b` from the branch types; empty when there is none.
    static type_t getInlineIfCommonType(type_t t, type_t e);
    /// The branches fit the result type `r`.
    static bool areInlineIfCompatible(type_t r, type_t t, type_t e);
    /// `x` denotes storage that may be assigned.
    static bool isModifiableLValue(const expression_t& x);
    /// `x` denotes storage, constness aside.
    static bool isLValue(const expression_t& x);
    /// Warns "$Expression_does_not_have_any_effect" at `x` when it changes
    /// nothing, or at the right operand of a comma that changes nothing.
    void checkIgnoredValue(const expression_t& x);

    // --- Compile-time values and argument checks ---

    /// Every symbol `expr` may read is a function or compile-time computable,
    /// and it draws no random value.
    bool isCompileTimeComputable(const expression_t& expr) const;
    /// `expr` denotes one fixed variable: an identifier, or an element (with a
    /// compile-time computable index) or field of one.
    bool isUniqueReference(const expression_t& expr) const;
    /// isParameterCompatible, else "$Incompatible_argument" on the argument.
    bool checkParameterCompatible(type_t parameter, const expression_t& argument);
    /// Compile-time computable and a literal integer.
    bool checkIntegerConstant(const expression_t& expr);
    /// Compile-time computable and integral.
    bool checkCompileTimeIntegral(const expression_t& expr);
    /// A literal integer or a clock, else "$Clock_expected".
    bool checkBoundClock(const expression_t& expr);
    /// Integral or a constraint, then free of side effects.
    bool checkStatePredicate(const expression_t& expr);
    /// Integral, clock, real-valued, a sum over dynamic processes or a
    /// constraint, then free of side effects.
    bool checkMonitoredExpression(const expression_t& expr);
    /// A literal double.
    bool checkProbabilityBound(const expression_t& expr);
    /// For an eventually-probability (PR_DIAMOND) the goal of an until must be
    /// integral or a constraint; other kinds and a plain path (no goal) pass.
    bool checkProbabilityFormula(Constants::node_kind_t kind, const expression_t& expr);
    /// A literal integer, else "Bug: bad path quantifier".
    bool checkPathQuantifier(const expression_t& expr);
    /// A literal integer of at most 1 (min or max).
    bool checkAggregationOperator(const expression_t& expr);

    // --- Reporting ---

    /// Record an error at the node's position (the unknown position for an
    /// empty handle) with the context "(typechecking)".
    void handleError(const type_t& type, const std::string& msg);
    void handleError(const expression_t& expr, const std::string& msg);
    void handleError(const symbol_t& symbol, const std::string& msg);
    /// Record a warning at the expression's position.
    void handleWarning(const expression_t& expr, const std::string& msg);

protected:
    Document& document;
    CompileTimeComputableValues compileTimeComputableValues;
    function_t* currentFunction = nullptr;
    bool refinementWarnings = false;
    /// Synchronisation style met so far.
    sync_style_t syncUsed = sync_style_t::NONE;
    template_t* currentTemplate = nullptr;

private:
    // Expression typing, by group of kinds; each answers the result type, or
    // nothing when no rule matched (the caller reports "$Type_error").
    std::optional<type_t> typeQuantifier(expression_t& expr);
    std::optional<type_t> typeBuiltinFunction(expression_t& expr, bool& failed);
    std::optional<type_t> typeAssignment(expression_t& expr, bool& failed);
    std::optional<type_t> typeArrayElement(expression_t& expr, bool& failed);
    std::optional<type_t> typeInlineIf(expression_t& expr, bool& failed);
    std::optional<type_t> typeComma(expression_t& expr, bool& failed);
    bool checkCallArguments(expression_t& expr);
    /// The query, temporal, statistical, MITL and dynamic-process kinds.
    bool checkQueryExpression(expression_t& expr);
    /// spawn, exit, numof and the dynamic sum (the other dynamic kinds keep
    /// their builder's type).
    bool checkDynamicExpression(expression_t& expr);

    /// Every edge out of a branchpoint ends in a location, and a branchpoint
    /// that an edge enters has an edge out: an edge merges with each branch
    /// it leads into, so neither a branch into a branchpoint nor a dead end
    /// has a meaning. Errors are reported at the branchpoint.
    void checkBranchpoints(const template_t& templ);
    void checkRangeBound(const expression_t& bound);
    expression_t checkArrayInitialiser(const type_t& type, const expression_t& init);
    expression_t checkStructInitialiser(const type_t& type, const expression_t& init);
    void checkPriorityChannel(expression_t channel);
    void checkIOChannel(expression_t channel);
    void updateSyncStyle(bool io, bool csp);
};

}  // namespace ZOLT
