#pragma once
// The first concrete builder: types and expressions over a document. It keeps
// the stacks the parser works on (expressions, types), the scopes names are
// resolved in (innermost last, the document's global frame at the bottom),
// and records positions, errors and warnings in the document. Every other
// builder derives from it.
//
// Operations follow the parser's postfix order: each takes its operands from
// the top of a stack and leaves its result there. A model error is raised as
// ZOLT::TypeException (the parser records it through handleError) or, where
// building can go on, reported through handleError directly.
//
// After a syntax error the parser's calls need not be balanced. The builder
// then never pops an empty stack: a missing expression reads as a false
// constant, a missing type as void, and the global frame stays at the bottom
// of the scopes.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model/document/expression.h"
#include "model/document/symbol.h"
#include "model/document/type.h"
#include "model/parsing/abstract_builder.h"

namespace ZOLT {

class Document;
struct template_t;

class ExpressionBuilder : public AbstractBuilder
{
public:
    /// A builder over `document`, which must outlive it. The document's global
    /// frame is the only scope.
    explicit ExpressionBuilder(Document& document);
    ~ExpressionBuilder() override;

    ExpressionBuilder(const ExpressionBuilder&) = delete;
    ExpressionBuilder& operator=(const ExpressionBuilder&) = delete;

    // --- Positions, errors and type names -----------------------------------

    /// Adds a position-index entry to the document.
    /// Throws std::logic_error "Positions must be monotonically increasing".
    void addPosition(uint32_t position, uint32_t offset, uint32_t line, std::shared_ptr<std::string> path) override;
    /// The document's: later parses into it go on where earlier ones stopped.
    running_scale_t& runningScale() override;
    /// Records the exception's text in the document's errors at the current
    /// range, with an empty context.
    /// Throws std::logic_error "No positions have been added" on a document
    /// without positions.
    void handleError(const TypeException& exception) override;
    /// As handleError, into the warnings.
    void handleWarning(const TypeException& exception) override;
    /// Whether `name` resolves to a type definition.
    bool isType(const char* name) override;
    /// False: plain expressions cannot name processes of the system.
    bool allowProcessReferences() override;

    // --- Types ----------------------------------------------------------------

    void type_duplicate() override;
    void type_pop() override;
    void type_bool(int32_t prefix) override;
    /// int[-32768, 32767] unless the prefix is const.
    void type_int(int32_t prefix) override;
    /// const string; any other prefix pushes void and raises
    /// "$Strings_should_always_be_const".
    void type_string(int32_t prefix) override;
    void type_double(int32_t prefix) override;
    /// Takes the lower and the upper bound (top) from the expression stack.
    void type_bounded_int(int32_t prefix) override;
    /// Also tells the document whether the channel is broadcast.
    void type_channel(int32_t prefix) override;
    void type_clock(int32_t prefix) override;
    void type_void() override;
    /// Takes the size expression; the set is labelled "#scalarset" + a number
    /// unique in this builder, and inside a template also with "T::".
    void type_scalar(int32_t prefix) override;
    /// The type definition `name`, labelled; otherwise pushes void and raises
    /// "$Identifier_is_undeclared_or_not_a_type_name".
    void type_name(int32_t prefix, const char* name) override;

    // --- Literals, identifiers, operators and assignments -------------------

    void expr_false() override;
    void expr_true() override;
    void expr_double(double x) override;
    void expr_string(const char* text) override;
    /// An unknown name pushes a false constant, then raises
    /// "$Unknown_identifier: " + name.
    void expr_identifier(const char* name) override;
    void expr_location() override;
    void expr_nat(int32_t n) override;
    void expr_post_increment() override;
    void expr_pre_increment() override;
    void expr_post_decrement() override;
    void expr_pre_decrement() override;
    void expr_assignment(int32_t k) override;
    void expr_unary(int32_t k) override;
    void expr_binary(int32_t k) override;
    void expr_nary(int32_t k, uint32_t n) override;
    void expr_ternary(int32_t k, bool constantFirst) override;
    void expr_inline_if() override;
    void expr_comma() override;
    void expr_deadlock() override;

    // --- Calls, arrays, members and built-in functions ----------------------

    /// Nothing here; the statement builder checks recursion.
    void expr_call_begin() override;
    /// Takes the callee and n arguments; a call of a process set selects one
    /// of its processes.
    void expr_call_end(uint32_t n) override;
    void expr_array() override;
    void expr_dot(const char* name) override;
    void expr_builtin_function1(int32_t k) override;
    void expr_builtin_function2(int32_t k) override;
    void expr_builtin_function3(int32_t k) override;

    // --- Bounded quantifiers and sums -----------------------------------------

    /// Takes the range type and opens a scope holding the bound variable.
    void expr_forall_begin(const char* name) override;
    /// Replaces the body on top by the quantifier and closes its scope, so
    /// that an outer variable of the same name is visible again.
    void expr_forall_end(const char* name) override;
    void expr_exists_begin(const char* name) override;
    void expr_exists_end(const char* name) override;
    void expr_sum_begin(const char* name) override;
    void expr_sum_end(const char* name) override;

    // --- Query and MITL forms ------------------------------------------------------
    // Statistical, strategy-file and scenario queries (statistical_queries.cpp)
    // and MITL formulas (mitl.cpp). A statistical bound is three entries: the
    // bound kind (1 time, 0 steps, or a clock), the bound value and the run
    // count (-1: none given). Each operation folds its operands into one node.
    // Throw TypeException "The number of runs is not supported in probability
    // comparison" (expr_proba_compare) and "min or max expected"
    // (expr_proba_expected), leaving the stack unchanged.

    void expr_proba_qualitative(int32_t path, int32_t cmp, double p) override;
    void expr_proba_quantitative(int32_t path) override;
    void expr_proba_compare(int32_t path1, int32_t path2) override;
    void expr_proba_expected(const char* name) override;
    void expr_simulate(int32_t n, bool filtered, int32_t accepted) override;
    void expr_optimize_exp(int32_t kind, int32_t priceType, int32_t path) override;
    void expr_load_strategy() override;
    void expr_save_strategy(const char* name) override;
    void expr_scenario(const char* name) override;
    void expr_MITL_formula() override;
    void expr_MITL_until(int32_t lower, int32_t upper) override;
    void expr_MITL_release(int32_t lower, int32_t upper) override;
    void expr_MITL_disj() override;
    void expr_MITL_conj() override;
    void expr_MITL_next() override;
    void expr_MITL_atom() override;
    void expr_MITL_diamond(int32_t lower, int32_t upper) override;
    void expr_MITL_box(int32_t lower, int32_t upper) override;

    // --- Dynamic processes -----------------------------------------------------------------
    // Whether a template is dynamic, whether the arguments of a spawn fit and
    // where exit may stand is left to the type checker.

    /// Takes the template's identifier and n arguments (deepest first);
    /// leaves SPAWN typed as the identifier.
    void expr_spawn(int32_t n) override;
    /// Leaves EXIT.
    void expr_exit() override;
    /// Replaces the template's identifier on top by NUMOF, typed int.
    void expr_numof() override;
    /// Opens a scope holding the process variable `name` and binds it to the
    /// declarations of the dynamic template `templateName`, so that `name.x`
    /// reads them while the body is built; an outer binding of the same name
    /// comes back at the end.
    /// Throws TypeException "Unknown dynamic template " + templateName, or
    /// "Template referenced before used" for a template declared but not yet
    /// given its body; the scope stays open and the variable unbound.
    void expr_forall_dynamic_begin(const char* name, const char* templateName) override;
    /// Takes the template's identifier and the body; leaves FORALL_DYNAMIC
    /// typed bool (FORALL_PROCESS over an MITL body) and closes the scope.
    void expr_forall_dynamic_end(const char* name) override;
    void expr_exists_dynamic_begin(const char* name, const char* templateName) override;
    void expr_exists_dynamic_end(const char* name) override;
    void expr_sum_dynamic_begin(const char* name, const char* templateName) override;
    /// As expr_forall_dynamic_end: SUM_DYNAMIC typed as the body.
    void expr_sum_dynamic_end(const char* name) override;
    void expr_foreach_dynamic_begin(const char* name, const char* templateName) override;
    /// As expr_forall_dynamic_end: FOREACH_DYNAMIC typed int.
    void expr_foreach_dynamic_end(const char* name) override;

    // --- Support for the other builders ------------------------------------------

    /// Looks `name` up in the innermost scope and its parents.
    bool resolve(const std::string& name, symbol_t& symbol) const;
    /// An int constant at the current range.
    expression_t makeConstant(int32_t value) const;
    /// `type` wrapped in the prefixes of a prefix code (1 const, 2 urgent,
    /// 4 broadcast, 6 broadcast around urgent, 8 meta, 16 hybrid); any other
    /// code leaves it unchanged.
    type_t applyPrefix(int32_t prefix, type_t type) const;
    /// The expression stack itself (top at the back).
    std::vector<expression_t>& getExpressions() { return expressions; }
    /// Removes the top n expressions (fewer when the stack is lower).
    void popExpressions(int32_t n);
    /// Opens `frame` as the innermost scope.
    void pushFrame(frame_t frame);
    /// Closes the innermost scope; the global frame is never closed.
    void popFrame();
    /// An MITL atom over `expression`, untyped, at the unknown position.
    expression_t makeMITLAtom(expression_t expression) const;
    /// A string constant from a string token as written (quoted with
    /// backslash escapes, or a bare word), interned in the document.
    expression_t makeString(const char* text);
    /// OBSERVER_PROPERTY over `O.lmin` and `O.lmax` of the document's observer
    /// process O, at the current range; leaves the stacks alone.
    expression_t makeObserverProperty();

    /// Adds to `symbols` every symbol `expression` reads and, transitively,
    /// the symbols read by the initialisers of those variables (functions are
    /// added, not followed).
    static void collectSymbolClosure(std::set<symbol_t>& symbols, const expression_t& expression);

protected:
    /// The current range as a position.
    position_t currentPosition() const;

    /// A false constant (0, typed bool) at the current range.
    expression_t makeFalse() const;

    /// Lowers the depth past which an expression is refused (never above the
    /// parser's own 10000 levels).
    void limitDepth(uint32_t depth);

    // Stack access that tolerates the gaps a syntax error leaves.
    /// Pushes `expression`; one nested deeper than the depth limit (by
    /// default as deep as the parser nests, 10000 levels) is pushed as a
    /// false constant instead.
    /// Throws TypeException "$memory_exhausted" when it was replaced.
    void push(expression_t expression);
    /// The top expression, removed; a false constant when there is none.
    expression_t popExpression();
    /// The top expression; a false constant is pushed first when there is none.
    /// A top nested too deeply is replaced as by push, which throws.
    expression_t& topExpression();
    /// The top `n` expressions in stack order (deepest first), removed.
    std::vector<expression_t> popExpressionList(size_t n);
    /// Pushes `type`; one deeper than the parser nests is pushed as int instead.
    /// Throws TypeException "$memory_exhausted" when it was replaced.
    void pushType(type_t type);
    /// Replaces a `type` deeper than the parser nests (10000 levels) by int.
    /// Throws TypeException "$memory_exhausted" when it did.
    void refuseDeepType(type_t& type) const;
    /// The top type, removed; void at the unknown position when there is none.
    type_t popType();
    /// The top type; void is pushed first when there is none.
    type_t& topType();

    // Scopes.
    frame_t innermostFrame() const { return scopes.back(); }
    size_t scopeDepth() const { return scopes.size(); }
    /// Closes scopes until `depth` remain (never fewer than one).
    void resetScopes(size_t depth);
    /// Closes `frame` and every scope opened after it; nothing when `frame`
    /// is not open (or is the global frame).
    void closeScope(const frame_t& frame);

    /// Binds a process variable of a dynamic quantifier to the scope of its
    /// template. The binding it hides is kept and comes back with
    /// unbindDynamicFrame, so nested quantifiers may reuse a name.
    void bindDynamicFrame(const std::string& name, frame_t frame);
    /// Undoes the latest bindDynamicFrame.
    void unbindDynamicFrame();

    /// Raises the model error "<operation> is not supported".
    [[noreturn]] static void notSupported(const char* operation);
    /// Takes `operands` expressions, pushes a false constant in their place and
    /// raises notSupported(operation).
    [[noreturn]] void unsupportedExpression(const char* operation, size_t operands);

    Document& document;
    std::vector<expression_t> expressions;
    std::vector<type_t> types;
    std::deque<frame_t> scopes;
    /// The template whose declarations are being read, or null.
    template_t* currentTemplate = nullptr;
    /// Scalar sets built so far; numbers their labels.
    int32_t scalarSetCount = 0;
    /// Process variables of dynamic quantifiers -> scope of their template.
    std::map<std::string, frame_t> dynamicFrames;
    /// Expressions nested deeper are refused (see push).
    uint32_t depthLimit = 10000;

private:
    void endQuantifier(Constants::node_kind_t kind);
    void beginDynamicQuantifier(const char* name, const char* templateName);
    /// `mitlKind` is used over an MITL body (none for sum and foreach).
    void endDynamicQuantifier(Constants::node_kind_t kind, Constants::node_kind_t mitlKind);

    /// Dynamic quantifiers still open, innermost last: their scope, and
    /// whether they bound their variable (a failed beginning binds nothing,
    /// so its end must not undo an outer binding).
    struct dynamic_quantifier_t
    {
        frame_t frame;
        bool bound = false;
    };
    std::vector<dynamic_quantifier_t> dynamicQuantifiers;

    /// Scopes of the quantifiers still open, innermost last.
    std::vector<frame_t> quantifierFrames;
    /// Bindings hidden by bindDynamicFrame: (name, the frame it had, whether it had one).
    struct hidden_binding_t
    {
        std::string name;
        frame_t frame;
        bool bound;
    };
    std::vector<hidden_binding_t> hiddenBindings;
};

}  // namespace ZOLT
