#pragma once
// The builder that fills a whole document while the parser or the XML reader
// reads a model: declarations and functions (through the statement builder),
// templates with their locations and edges, instantiations and the system
// line, priorities, progress measures, update hooks, dynamic templates, and
// the options and queries an XML model carries.
//
// Gantt charts and the parts of sequence charts (instance lines, messages,
// conditions, updates) are built here too. Operations that only a query
// builder implements (property, scenario ...) keep the default refusal.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/builders/statement_builder.h"
#include "model/document/query.h"
#include "model/document/template.h"

namespace ZOLT {

class DocumentBuilder : public StatementBuilder
{
public:
    /// A builder over `document` (an empty one, normally), which must outlive
    /// it; `libraryDirectories` are searched for external libraries.
    DocumentBuilder(Document& document, std::vector<std::filesystem::path> libraryDirectories = {});
    ~DocumentBuilder() override;

    /// The declarations that template-level or global additions go to: the
    /// open template's, else the document's global ones.
    declarations_t& getCurrentDeclarations();

    // --- Templates, locations, branchpoints and edges -----------------------------

    /// Opens a template over the parameters declared so far (or the body of a
    /// dynamic template declared before). Scopes left open by a syntax error
    /// are closed first.
    void proc_begin(const char* name, bool isTimedAutomaton, const std::string& type,
                    const std::string& mode) override;
    void proc_end() override;
    /// Takes the exponential rate (top) and the invariant when present.
    /// Throws TypeException (duplicate definition) when the template already
    /// declares the name; the location is added all the same.
    void proc_location(const char* name, bool hasInvariant, bool hasExponentialRate) override;
    void proc_location_commit(const char* name) override;
    void proc_location_urgent(const char* name) override;
    void proc_location_init(const char* name) override;
    /// As proc_location for a branchpoint.
    void proc_branchpoint(const char* name) override;
    /// Adds an edge (guard, update and probability the constant 1) and opens
    /// its select scope; an unknown end opens an empty scope and adds nothing.
    void proc_edge_begin(const char* source, const char* target, bool controllable,
                         const char* actionName) override;
    void proc_edge_end(const char* source, const char* target) override;
    /// Takes the type of a select variable of the current edge.
    void proc_select(const char* name) override;
    void proc_guard() override;
    void proc_sync(int32_t direction) override;
    void proc_update() override;
    void proc_prob() override;

    // --- Instantiation and the system line -------------------------------------------

    void instantiation_begin(const char* name, size_t parameterCount, const char* templateName) override;
    /// Takes `argumentCount` arguments (also when the instantiation fails).
    void instantiation_end(const char* name, size_t parameterCount, const char* templateName,
                           size_t argumentCount) override;
    /// Throws TypeException "$No_such_process: " + name or "$Not_a_template: " + name.
    void process(const char* name) override;
    void process_list_end() override;

    // --- Priorities, progress measures, update hooks, dynamic templates ---------------

    void chan_priority_begin() override;
    void chan_priority_add(char separator) override;
    void chan_priority_default() override;
    void proc_priority_inc() override;
    void proc_priority(const char* name) override;
    void decl_progress(bool hasGuard) override;
    void before_update() override;
    void after_update() override;
    void decl_dynamic_template(const std::string& name) override;

    variable_t* addVariable(type_t type, const std::string& name, expression_t initialiser,
                            position_t position) override;
    bool addFunction(type_t type, const std::string& name, position_t position) override;

    // --- Model options, queries, expectations and results ----------------------------

    void model_option(const char* key, const char* value) override;
    void query_begin() override;
    void query_formula(const char* formula, const char* location) override;
    void query_comment(const char* comment) override;
    void query_options(const char* key, const char* value) override;
    void expectation_begin() override;
    void expectation_end() override;
    void expectation_value(const char* outcome, const char* valueType, const char* value) override;
    void expect_resource(const char* name, const char* value, const char* unit) override;
    void query_results_begin() override;
    void query_results_end() override;
    void query_end() override;

    // --- Gantt charts -----------------------------------------------------------------------
    // gantt_decl_begin, per bound variable its type and gantt_decl_select, per
    // entry gantt_entry_begin (its variables likewise with
    // gantt_entry_select), the predicate, the mapping, gantt_entry_end; then
    // gantt_decl_end. The chart's and the entry's variables are in scope
    // while the expressions are read.

    /// Starts the chart `name` (dropping one left unfinished) and opens its scope.
    void gantt_decl_begin(const char* name) override;
    /// Takes a type: a bound variable of the chart (see declareBoundSymbol).
    void gantt_decl_select(const char* name) override;
    /// Closes the chart's scope and adds it to the current declarations.
    void gantt_decl_end() override;
    void gantt_entry_begin() override;
    /// Takes a type: a bound variable of the entry.
    void gantt_entry_select(const char* name) override;
    /// Takes the predicate and the mapping (top) and appends the entry.
    void gantt_entry_end() override;

    // --- Sequence charts ----------------------------------------------------------------------
    // Each element is begun by its first operation and labelled by the
    // second, which takes the label's expression. Errors and warnings are
    // reported through handleError / handleWarning; nothing is raised. An
    // element that failed gets no label: the label operation after it only
    // drops its expression.

    /// Appends an instance line to the chart.
    void proc_instance_line() override;
    /// Names the current instance line: a symbol of the chart.
    void instance_name(const char* name, bool hasArguments) override;
    /// Opens the scope of an instance name with arguments.
    void instance_name_begin(const char* name) override;
    /// Takes the arguments; names the current instance line after the
    /// process and its arguments, bound as an instantiation.
    void instance_name_end(const char* name, size_t argumentCount) override;
    /// Appends a message between two instance lines.
    void proc_message(const char* source, const char* target, int32_t location, bool inPrechart) override;
    /// Takes the channel: the label of the message begun last.
    void proc_message(int32_t direction) override;
    /// Appends a condition over instance lines; a hot one in the prechart is
    /// made cold, with a warning.
    void proc_condition(const std::vector<std::string>& anchors, int32_t location, bool inPrechart,
                        bool hot) override;
    /// Takes the condition's expression.
    void proc_condition() override;
    /// Appends an update anchored on an instance line.
    void proc_LSC_update(const char* anchor, int32_t location, bool inPrechart) override;
    /// Takes the update's expression.
    void proc_LSC_update() override;
    void prechart_set(bool inPrechart) override;

protected:
    /// Declares the bounded variable `name` in `frame`, of the popped type made
    /// constant: an integer or scalar set with a range.
    void declareBoundSymbol(frame_t frame, const std::string& name);

    /// System-line priority of the processes named from now on.
    int32_t currentPriority = 0;
    /// The edge last added, or null.
    edge_t* currentEdge = nullptr;
    /// The query and the expectation being read, or null.
    std::unique_ptr<query_t> currentQuery;
    std::unique_ptr<expectation_t> currentExpectation;
    /// The Gantt chart being declared, or null.
    std::unique_ptr<gantt_t> currentGantt;
    /// The sequence-chart elements begun last (null when none, or when the
    /// last one failed); their labels go to them.
    instance_line_t* currentInstanceLine = nullptr;
    message_t* currentMessage = nullptr;
    condition_t* currentCondition = nullptr;
    update_t* currentUpdate = nullptr;

private:
    /// The scope a pending instantiation_begin opened for its parameters.
    frame_t instantiationFrame;
    /// The scopes of the Gantt entry and of the instance name being read.
    frame_t ganttEntryFrame;
    frame_t instanceNameFrame;
    /// The symbol of the instance line `name`, if it is one.
    bool resolveInstanceLine(const std::string& name, symbol_t& line) const;
};

}  // namespace ZOLT
