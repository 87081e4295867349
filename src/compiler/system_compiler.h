#pragma once
// SystemCompiler: turns one type-checked model document into the runtime
// model, a System with its variables, clocks, channels, processes, and one
// Program holding all the bytecode. After `compile` the same object stays
// alive: it evaluates constants, compiles query parts and spawns dynamic
// processes against the compiled system (the Program points back to it).
//
// The compile pass (compile):
//   setup (System, Program, analyser, root scope, templates, strings)
//   -> the clocks "#t(0)" and "#time"
//   -> every global declaration: shape, initial values, layout
//   -> compileProcesses            (location table, processes, edges)
//   -> actions, compileIODeclarations, compileProgressAndGantt
//   -> before/after updates
//   -> compileChannelPriorities     (when the document declares priorities)
//   -> model flags, dumps
// The steps that are functions of their own live in the files of the process,
// function and statement compilers.
//
// Errors: CompileError (model faults, with position), Bug and
// UndefinedRangeException (internal). A CannotEvaluateExpression raised while
// compiling leaves compile() as a CompileError with its text and position.

#include "compiler/compiler_settings.h"
#include "compiler/expression_analyser.h"
#include "compiler/opcodes.h"
#include "compiler/scalarsets.h"
#include "model/document/expression.h"
#include "model/document/position.h"
#include "runtime/interval_set.h"

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Edge;
class Expression;
class Location;
class Process;
class Program;
class Symbol;
class System;
class Variable;
class EvaluationContext;

namespace ZOLT {
class Document;
struct edge_t;
struct gantt_t;
struct iodecl_t;
struct instance_t;
struct progress_t;
struct template_t;
}  // namespace ZOLT

/// One flattened initial value of a declaration.
struct InitialValue {
    ZOLT::position_t position;
    int32_t intValue = 0;
    bool isInteger = true;
    double doubleValue = 0;
};

/// The flattened initial values of one declaration, in order. Runs of equal
/// values are kept once with their length, so that a large array costs no
/// more than its distinct values.
class InitialValues {
public:
    /// Appends `count` copies of `value`.
    void push(const InitialValue& value, uint64_t count = 1);
    /// Appends the values of `other`, `times` times over.
    void append(const InitialValues& other, uint64_t times);
    /// Removes and returns the first value. Pre: !empty().
    InitialValue pop();
    bool empty() const { return runs.empty(); }
    void clear() { runs.clear(); }

private:
    struct Run {
        InitialValue value;
        uint64_t count;
    };
    std::deque<Run> runs;
};

/// The read and write sets (cells) of one compiled user function.
struct FunctionRecord {
    std::string name;
    IntervalSet reads;
    IntervalSet writes;
};

/// An edge of the model with its select symbols replaced by constants.
struct ExpandedEdge {
    std::shared_ptr<ZOLT::edge_t> edge;
    std::vector<int32_t> selectValues;
};

/// A set of channel numbers: membership bits and the numbers in order found.
struct ChannelSet {
    std::vector<bool> bits;
    std::vector<int32_t> list;
};

/// What a compile makes: the system, and whether it wrote the compile-only
/// dump (CompilerSettings::compileOnly without debugVm), after which whoever
/// answers the request that compiled ends the process.
struct CompileResult {
    std::shared_ptr<System> system;
    bool compileOnly = false;
};

class SystemCompiler {
public:
    /// A compiler of `document` (which must outlive it) with `settings`.
    explicit SystemCompiler(ZOLT::Document& document, const CompilerSettings& settings = {});
    ~SystemCompiler();
    SystemCompiler(const SystemCompiler&) = delete;
    SystemCompiler& operator=(const SystemCompiler&) = delete;

    // ---- The compile pass --------------------------------------------------

    /// Compiles the document into a new System (see the file comment).
    CompileResult compile(int64_t clockIndexBase);
    const CompilerSettings& getSettings() const { return settings; }

    ScalarsetInfo& getScalarsetInfo() { return *scalarsets; }
    bool hasScalarsets() const { return !scalarsets->isEmpty(); }
    /// Some edge update assigns a clock a value other than 0 or another clock.
    bool hasNonZeroClockAssignments();

    /// Makes `s` the current scope (also of the analyser). Throws
    /// std::bad_weak_ptr when `s` is not owned by a shared_ptr.
    void setScope(Symbol& s);
    Symbol* getScope() const { return scope.get(); }
    Symbol* getRootScope() const { return rootScope.get(); }
    /// Removes and returns the front of initialValues; CompileError
    /// "$Incomplete_initialiser" at `pos` when it is empty.
    InitialValue popInitialValue(ZOLT::position_t pos);
    /// The cached runtime expression of an integer constant (compiled once).
    std::shared_ptr<Expression> makeConstantExpression(int32_t value);

    // ---- Helpers of the expression, formula and range compilers -----------

    static bool isClockReference(const ZOLT::expression_t& e);
    static bool isFloatingPointValued(const ZOLT::expression_t& e);
    struct LinearClockExpression {
        ZOLT::expression_t negativeClock;
        ZOLT::expression_t positiveClock;
        ZOLT::expression_t offset;
    };
    static void splitLinearClockExpression(LinearClockExpression& out, const ZOLT::expression_t& e, bool negate);
    static ZOLT::expression_t substituteConstant(const ZOLT::expression_t& e, const ZOLT::symbol_t& s,
                                                 int32_t value);

    // ---- Variable layout ---------------------------------------------------

    /// Lays out one symbol; true for a global declaration with state variables.
    bool declareVariable(Process* process, const std::string& prefix, Symbol& symbol, bool noBitPacking,
                         bool meta);
    /// The next cell number (state cells, plus meta cells while meta).
    int32_t nextCell() const;
    /// What a layout cell costs while a model loads and stays loaded, rounded
    /// up: a cell of an array run (its table entry, its state slot, the
    /// storage's buffers, a few states) and a cell with a runtime variable
    /// record of its own (that record and the lists holding it as well).
    static constexpr int64_t runCellBytes = 32;
    static constexpr int64_t recordCellBytes = 256;
    /// The most cells a layout may have: 2^26, fewer when the memory the
    /// process may use (the smaller of the physical memory and RLIMIT_AS)
    /// cannot hold twice over what loading costs per run cell.
    static int64_t cellLimit();
    /// CompileError "$Too_many_variables:..." at `pos` when `cells` more
    /// cells would take the layout past cellLimit, or, at recordCellBytes
    /// each unless `inRuns`, past half that memory; called before laying out.
    void requireCells(int64_t cells, ZOLT::position_t pos, bool inRuns = false) const;
    /// The cells of `symbol` (not meta) will be laid out in array runs, not
    /// with a record each: an array (of arrays) of plain integers, or of
    /// booleans packed in rows of at least 32.
    bool laidOutInRuns(const Symbol& symbol) const;
    /// The runtime variable of a cell, or null.
    Variable* variableAt(int32_t cell) const;
    /// Removes the cells from `n` on from the layout and from every list of
    /// the System that indexes them (temporaries of compile-time evaluation).
    void truncateVariables(int32_t n);

    // ---- Expressions to bytecode -------------------------------------------

    /// Appends the code of `e`; the shape when it leaves a reference, else null.
    Symbol* compileExpressionCode(const ZOLT::expression_t& e);
    /// Bug "Expression does not evaluate to a reference" when it leaves a value.
    Symbol* compileReference(const ZOLT::expression_t& e);
    /// A value: a reference is loaded (loadN of the shape's size).
    void compileValue(const ZOLT::expression_t& e);
    void compileDouble(const ZOLT::expression_t& e, bool convert);
    /// Nop as the trailing opcode stands for none.
    void compileArithmetic(const ZOLT::expression_t& e, ZOLT::position_t pos, Opcode intOp, Opcode doubleOp,
                           Opcode trailingOp);
    void emitClockConstraint(const ZOLT::expression_t& first, const ZOLT::expression_t& second, bool negate,
                             const ZOLT::expression_t& bound, bool strict);

    // ---- Compile-time evaluation --------------------------------------------

    /// Value of an integer expression; the Program and the layout are left
    /// exactly as they were.
    int32_t evaluateConstant(const ZOLT::expression_t& e);
    double evaluateDoubleConstant(const ZOLT::expression_t& e);
    bool evaluateInitialiser(const ZOLT::expression_t& e, bool reference);
    bool evaluateInitialiserTree(const ZOLT::expression_t& e, bool reference);
    void compileInitialValue(Symbol& symbol);
    /// The default initialiser of a type (0, 0.0, false, lists of them).
    ZOLT::expression_t defaultInitialiser(const ZOLT::type_t& type, ZOLT::position_t pos);
    /// The values defaultInitialiser's expression evaluates to, pushed onto
    /// initialValues without making or running it. False, pushing nothing,
    /// for a type with an empty array or record (left to the expression).
    bool pushDefaultValues(const ZOLT::type_t& type, ZOLT::position_t pos);
    std::shared_ptr<Expression> compileProgramExpression(const ZOLT::expression_t& e);
    void compileProgramExpressions(Process& process, const std::vector<ZOLT::expression_t>& expressions);

    // ---- Shapes, cells, selects, channel sets ------------------------------

    void computeShape(Symbol& symbol);
    void allocateVariables(const std::string& prefix, Symbol& symbol, bool meta);
    std::deque<ExpandedEdge> expandSelects(const ZOLT::edge_t& edge);
    void collectChannels(const ZOLT::expression_t& e, ChannelSet& set);
    int32_t collectChannelCells(int32_t first, const ZOLT::type_t& type, ChannelSet& set);
    void compileIODeclarations(const std::vector<const ZOLT::iodecl_t*>& declarations);

    // ---- Functions, processes, edges, progress, Gantt charts, priorities ----

    /// Lays out a function's cells (entry constant, return slot, parameters);
    /// the body is compiled by compileFunctionBody.
    void compileFunction(Symbol& function, bool meta, const std::string& prefix);
    /// Cells of the body's locals, the body's code (a non-void body that runs
    /// off its end stops with an evaluation error), read/write sets, hooks.
    void compileFunctionBody(Symbol& function);
    static bool isHookName(const std::string& name);
    /// A range type whose upper bound lies below its lower bound.
    bool emptyRange(const ZOLT::type_t& type);
    /// Stores an initialiser into a local variable's cells.
    void initialiseLocal(Symbol& variable, const ZOLT::expression_t& init);
    /// Creates the runtime location of a location symbol of `process`.
    void compileLocation(Process* process, Symbol& location);
    /// Reserves the location table and compiles every process of the system line.
    void compileProcesses(const std::vector<Symbol*>& processSymbols);
    /// One process (or, for a partly instantiated template, one per argument
    /// tuple: the result is then empty). `arguments` is used as a stack.
    std::shared_ptr<Process> compileProcess(const std::string& name, Symbol& symbol,
                                            std::vector<int32_t>& arguments, bool dynamic,
                                            const ZOLT::template_t* templ);
    std::shared_ptr<Edge> compileEdge(Process& process, const ZOLT::edge_t& edge);
    /// The edge into a branchpoint merged with one branch out of it.
    ZOLT::edge_t mergeBranchEdges(Process& process, const ZOLT::edge_t& into, const ZOLT::edge_t& branch);
    IntervalSet channelIds(const IntervalSet& cells, bool receive);
    static ZOLT::expression_t extractClockGuard(const ZOLT::expression_t& guard);

    // ---- Comparisons that read a clock inside arithmetic (clock_arithmetic.cpp)

    /// (numerator / denominator) * clock plus clock-free terms, which are kept
    /// negated. The coefficient is kept as a fraction so that a division by a
    /// constant is solved by multiplying with it, never through a rounded
    /// reciprocal.
    struct LinearClockForm {
        ZOLT::expression_t clock;
        double numerator = 0.0;
        double denominator = 1.0;  // > 0
        ZOLT::expression_t negatedRest;  // empty: 0
    };
    /// What a term of a linear form is multiplied by: times / over, over > 0.
    struct LinearScale {
        double times = 1.0;
        double over = 1.0;
    };
    /// `e` with every conjunct (through top-level &&) that compares a form
    /// linear in one clock, with constant coefficients, rewritten as a
    /// constraint of that clock against a clock-free bound; the rest as is.
    ZOLT::expression_t solveClockArithmetic(const ZOLT::expression_t& e);
    /// `guard` without the conjuncts that read a clock inside arithmetic
    /// (empty when none is left): what the whole guard tests while the clock
    /// guard, which keeps them, is stepped through time.
    static ZOLT::expression_t withoutClockArithmetic(const ZOLT::expression_t& guard);
    /// `comparison` solved for its clock, or itself when it is not linear in one clock.
    ZOLT::expression_t solvedForClock(const ZOLT::expression_t& comparison);
    /// Adds scale * e to `form`; false when e is not linear in form's clock.
    bool addLinearTerms(LinearClockForm& form, const ZOLT::expression_t& e, LinearScale scale);
    /// The value of an expression that reads only constants and calls nothing; none otherwise.
    std::optional<double> constantValue(const ZOLT::expression_t& e);
    /// The constant bound `solved` of `relation` (clock ⋈ bound, the relation
    /// the solving gave) moved to where `written`, evaluated in doubles as the
    /// model wrote it, changes its answer; `solved` itself when no boundary is
    /// found within a few representable steps.
    double writtenBoundary(const ZOLT::expression_t& written, const ZOLT::expression_t& clock,
                           ZOLT::Constants::node_kind_t relation, double solved);
    std::string parameterText(Symbol& parameter);
    void compileProgressAndGantt();
    void compileProgressMeasures(const std::list<ZOLT::progress_t>& measures);
    void compileGanttCharts(const std::list<ZOLT::gantt_t>& charts);
    void compileChannelPriorities();

    // ---- Dynamic processes ---------------------------------------------------

    /// Compiles one more instance of a dynamic template (at run time).
    std::shared_ptr<Process> compileDynamicProcess(const ZOLT::template_t& templ, std::vector<int32_t> arguments);
    /// Makes an instance of template `templateIndex` active in the context's
    /// concrete state with the given argument values (parameter order).
    void spawn(int32_t templateIndex, const std::vector<int32_t>& arguments, EvaluationContext& context,
               const ZOLT::position_t* pos);
    /// Compiles the template's member expressions that the instance lacks.
    void compileMemberExpressions(Process& process);

    // ---- Runtime expressions and formulas --------------------------------

    /// buildExpression, stamped with the expression's position.
    std::shared_ptr<Expression> compileExpression(const ZOLT::expression_t& e, bool asDouble = false);
    std::shared_ptr<Expression> buildExpression(const ZOLT::expression_t& e, bool asDouble);
    /// buildFormula, stamped with the formula's position.
    std::shared_ptr<Expression> compileFormula(const ZOLT::expression_t& f,
                                               const std::shared_ptr<Expression>& deadlock);
    std::shared_ptr<Expression> buildFormula(const ZOLT::expression_t& f,
                                             const std::shared_ptr<Expression>& deadlock);
    std::shared_ptr<Expression> compileComparison(const ZOLT::expression_t& c);
    /// The clock-bound expressions of sup, inf and bounds list elements of clock type.
    std::shared_ptr<Expression> compileClockSup(const ZOLT::expression_t& e);
    std::shared_ptr<Expression> compileClockInf(const ZOLT::expression_t& e);
    std::shared_ptr<Expression> compileClockBounds(const ZOLT::expression_t& e);
    /// The MITL formula of a "Pr (φ)" query (node kinds 193 to 200) as a tree
    /// of formula nodes (runtime/mitl_formula.h), stamped with e's position;
    /// every sub-formula carries its own. Atoms are compiled state formulas;
    /// a quantifier adds a meta variable "EXISTS" or "FORALL" to the System
    /// (created from the outside in) and binds its name while its body
    /// compiles, also when that throws. Window bounds are evaluated before
    /// the operands, right operands compiled before left ones.
    /// Throws Bug "Not an MITL formula" for another node kind, Bug "temp should
    /// not be nullptr at this time" for a quantifier over a name that is no
    /// dynamic template; errors of evaluateConstant and compileFormula pass through.
    std::shared_ptr<Expression> compileMitlFormula(const ZOLT::expression_t& e);
    /// compileMitlFormula without stamping e's position on the result.
    std::shared_ptr<Expression> buildMitlFormula(const ZOLT::expression_t& e);
    /// A dynamic quantifier's binding of `name` is in force.
    bool isBound(const std::string& name) const { return dynamicExpressionTable.count(name) != 0; }
    /// A binding of a dynamic quantifier's name.
    struct DynamicBinding {
        Variable* iterator;
        const ZOLT::template_t* templ;
    };
    /// Pushes a quantifier's binding for its name and pops it again when the
    /// body is compiled (also when compiling it throws).
    class ScopedBinding {
    public:
        ScopedBinding(SystemCompiler& c, std::string name, Variable* iterator, const ZOLT::template_t* templ);
        ~ScopedBinding();
        ScopedBinding(const ScopedBinding&) = delete;
        ScopedBinding& operator=(const ScopedBinding&) = delete;

    private:
        std::map<std::string, std::deque<DynamicBinding>>& table;
        std::string name;
    };

    // ---- What the compiled system's users read ------------------------------

    /// The compiled system, its bytecode and the analyser of this compile
    /// (pre: compile has run).
    System& getSystem() const { return *system; }
    Program& getProgram() const { return *program; }
    ExpressionAnalyser& getAnalyser() const { return *analyser; }
    /// The read and write sets of a compiled user function, or null.
    const FunctionRecord* findFunction(const std::string& name) const;
    /// The dumps of the environment switches after a compile.
    void writeDumps(std::ostream& out) const;

private:
    void declareGlobalClock(std::shared_ptr<Symbol>& slot, const char* name);
    /// The rule of every node kind that compileExpressionCode follows.
    struct KindRules;
    // One function per family of node kinds, each returning what
    // compileExpressionCode returns: the shape of a reference, else null.
    Symbol* compileConnective(const ZOLT::expression_t& e);
    Symbol* compileOperator(const ZOLT::expression_t& e);
    Symbol* compileEquality(const ZOLT::expression_t& e);
    Symbol* compileNegation(const ZOLT::expression_t& e);
    Symbol* compileConstant(const ZOLT::expression_t& e);
    Symbol* compileIdentifier(const ZOLT::expression_t& e);
    Symbol* compileSync(const ZOLT::expression_t& e);
    Symbol* compileComma(const ZOLT::expression_t& e);
    Symbol* compileBuiltin(const ZOLT::expression_t& e);
    Symbol* compileQuantifier(const ZOLT::expression_t& e);
    /// The quantifier with an operand that does not depend on its variable
    /// taken out of the body; empty when there is none.
    ZOLT::expression_t hoistInvariant(const ZOLT::expression_t& e, int32_t lower, int32_t upper);
    /// forall i forall j over [lower, upper] of X(i) && X(j) imply i == j,
    /// where every X(v) tests one process's location, as a count of the
    /// X(v) that hold, at most one. False, with nothing emitted, for any
    /// other shape.
    bool compileAtMostOne(const ZOLT::expression_t& e, int32_t lower, int32_t upper);
    Symbol* compileConditional(const ZOLT::expression_t& e);
    Symbol* compileClockConstraint(const ZOLT::expression_t& e);
    Symbol* compileArrayElement(const ZOLT::expression_t& e);
    Symbol* compileMember(const ZOLT::expression_t& e);
    Symbol* compileAssignment(const ZOLT::expression_t& e);
    Symbol* compileCompoundAssignment(const ZOLT::expression_t& e);
    Symbol* compileIncrement(const ZOLT::expression_t& e);
    Symbol* compileList(const ZOLT::expression_t& e);
    Symbol* compileCall(const ZOLT::expression_t& e);
    Symbol* compileDynamic(const ZOLT::expression_t& e);
    bool declareInteger(Process* process, const std::string& name, Symbol& symbol, bool meta, bool isBool,
                        ZOLT::position_t pos);
    /// Lays out an array (of arrays) of plain integer state cells as one run;
    /// false, laying out nothing, for any other array.
    bool declareStateRun(Process* process, const std::string& name, Symbol& array, bool noBitPacking, bool meta);
    void addLocal(Process* process, Symbol& symbol, int32_t cell);
    /// The innermost binding of a dynamic quantifier's name; CompileError
    /// "$Cannot_build_expression" when there is none.
    const DynamicBinding& bindingOf(const ZOLT::expression_t& e) const;

    // The results of the compile-only dump.
    std::vector<std::string> locationLines;
    std::vector<std::string> edgeLines;
    std::vector<std::string> expressionLines;
    /// Per static process, the index of its initial location (process compiler).
    std::vector<int32_t> initialLocations;

    // The compile's own state.
    CompilerSettings settings;
    bool dynamicCompile = false;
    std::unique_ptr<ScalarsetInfo> scalarsets;
    ZOLT::Document* document;
    std::shared_ptr<System> system;
    std::shared_ptr<Program> program;
    std::unique_ptr<ExpressionAnalyser> analyser;
    std::shared_ptr<Symbol> scope;
    std::shared_ptr<Symbol> rootScope;
    std::shared_ptr<Symbol> timeSymbol;
    std::shared_ptr<Symbol> referenceClockSymbol;
    InitialValues initialValues;
    std::map<std::string, int32_t> actionNames;
    int32_t actionCount = 0;
    Process* currentProcess = nullptr;
    std::map<std::string, FunctionRecord> functionTable;
    std::map<int32_t, std::shared_ptr<Expression>> constantExpressions;
    bool hasGlobalStateVariables = false;
    /// Per dynamic template index, the scope symbol its instances compile in.
    std::map<int32_t, Symbol*> templateSymbols;
    /// Per dynamic process index, the first cell of the instance (the
    /// template symbol is moved there before compiling for that instance).
    std::map<int32_t, int32_t> instanceOffsets;

    /// The location whose invariant is being compiled (rate equations go there).
    Location* currentLocation = nullptr;
    /// The bindings of the dynamic quantifiers, innermost last.
    std::map<std::string, std::deque<DynamicBinding>> dynamicExpressionTable;
};

/// Stamps `pos` on a runtime expression that was made for this caller alone.
/// Shared objects (interned constants, the System's variables) are left as
/// they are, so one position never leaks into every user of the object.
void stampPosition(Expression& expression, ZOLT::position_t pos);

/// One line of the compile-only dump's expression table.
std::string formatExpressionLine(uint32_t address, const IntervalSet& reads, const IntervalSet& writes,
                                 const std::string& text);
