#pragma once
// The in-memory form of one parsed model. The builders fill it through the
// adders below, the checkers walk it (accept) and record their findings, and
// the compiler and the engine read it. The document owns every record
// reachable from it; records point at each other with plain pointers into
// containers that never move their elements.

#include "model/document/declarations.h"
#include "model/document/expression.h"
#include "model/document/instance.h"
#include "model/document/library.h"
#include "model/document/position.h"
#include "model/document/query.h"
#include "model/document/stringify.h"
#include "model/document/sync_style.h"
#include "model/document/symbol.h"
#include "model/document/template.h"
#include "model/document/type.h"

#include <cstdint>
#include <iosfwd>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ZOLT {

class DocumentVisitor;

/// A channel priority declaration: `head` is empty for the default entry;
/// each tail entry carries the separator (',' or '<') written before it.
struct chan_priority_t : stringify_t<chan_priority_t>
{
    expression_t head;
    std::list<std::pair<char, expression_t>> tail;

    /// "chan priority a, b < c"; "default" for the empty head.
    std::ostream& print(std::ostream& os) const;
};

/// Which analysis methods the model allows.
struct supported_methods_t
{
    bool symbolic = true;
    bool stochastic = true;
    bool concrete = true;
};

class Document
{
public:
    /// An empty document whose global frame is a new root frame.
    Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    Document(Document&&) = delete;
    Document& operator=(Document&&) = delete;
    ~Document();

    // --- Members (in destruction order reversed) ---------------------------

    std::string observerName;             ///< observer template of the chart translation
    bool clockGuardOnUrgentEdge = false;  ///< an urgent edge has a clock guard
    bool hasPriorities = false;           ///< channel or process priorities declared
    bool hasStrictInvariants = false;
    bool locationRateFlag = false;        ///< a location invariant carries clock rates
    bool controllableGuardFlag = false;   ///< a controllable edge has a strict lower bound guard
    bool broadcastGuardFlag = false;      ///< a broadcast receiver has a clock guard
    bool hasNonBroadcastChannel = false;
    std::list<chan_priority_t> chanPriorities;
    std::map<std::string, int32_t> procPriority;
    sync_style_t syncStyle = sync_style_t::NONE;
    std::list<template_t> templates;
    std::list<template_t> dynamicTemplates;
    std::vector<template_t*> dynamicTemplateCache;
    std::list<instance_t> instances;
    std::list<instance_t> lscInstances;
    bool translated = false;              ///< set by the chart translation
    std::list<instance_t> processes;      ///< the system line, in order
    declarations_t globals;
    expression_t beforeUpdate;
    expression_t afterUpdate;
    std::vector<option_t> options;
    std::vector<query_t> queries;
    std::vector<library_t> libraries;
    std::vector<std::string> strings;     ///< interned string constants
    supported_methods_t supportedMethods;
    std::vector<error_t> errors;
    std::vector<error_t> warnings;
    position_index_t positions;
    running_scale_t scale;  ///< where the texts read into the document have got

    // --- Plain accessors ---------------------------------------------------

    declarations_t& getGlobals() { return globals; }
    const declarations_t& getGlobals() const { return globals; }
    std::list<template_t>& getTemplates() { return templates; }
    const std::list<template_t>& getTemplates() const { return templates; }
    std::list<instance_t>& getInstances() { return instances; }
    std::list<instance_t>& getLscInstances() { return lscInstances; }
    std::list<instance_t>& getProcesses() { return processes; }
    const std::list<instance_t>& getProcesses() const { return processes; }
    std::list<chan_priority_t>& getChanPriorities() { return chanPriorities; }
    const std::vector<query_t>& getQueries() const { return queries; }
    std::vector<std::string>& getStrings() { return strings; }
    const std::vector<error_t>& getErrors() const { return errors; }
    const std::vector<error_t>& getWarnings() const { return warnings; }
    const supported_methods_t& getSupportedMethods() const { return supportedMethods; }
    bool queriesEmpty() const { return queries.empty(); }

    std::vector<option_t>& getOptions() { return options; }
    const std::vector<option_t>& getOptions() const { return options; }
    void setOptions(const std::vector<option_t>& newOptions) { options = newOptions; }
    expression_t getBeforeUpdate() const { return beforeUpdate; }
    expression_t getAfterUpdate() const { return afterUpdate; }
    void setBeforeUpdate(expression_t e) { beforeUpdate = std::move(e); }
    void setAfterUpdate(expression_t e) { afterUpdate = std::move(e); }
    void setSupportedMethods(const supported_methods_t& methods) { supportedMethods = methods; }

    /// Level of a process in the priority declarations; 0 for a process named in none.
    int32_t getProcPriority(const std::string& name) const;
    /// Sets hasNonBroadcastChannel when `broadcast` is false; never clears it.
    void recordChannelKind(bool broadcast);
    /// The first template, then dynamic template, named `name`; null when none.
    template_t* findTemplate(const std::string& name);
    /// The position-index entry of `position`.
    /// Throws std::logic_error "No positions have been added" on an empty index.
    const position_index_t::line_t& findPosition(uint32_t position) const;

    // --- Templates, instances and processes --------------------------------

    /// A template (a timed automaton, or a chart when `isTA` is false) whose
    /// symbol enters the global frame; its own frame, a child of the global
    /// frame, starts with the parameters. No duplicate test.
    template_t& addTemplate(const std::string& name, const frame_t& params, position_t pos, bool isTA = true,
                            const std::string& type = "", const std::string& mode = "");
    /// As addTemplate for a template whose processes are spawned at run time.
    template_t& addDynamicTemplate(const std::string& name, const frame_t& params, position_t pos);
    /// Pointers to the dynamic templates, in declaration order.
    std::vector<template_t*>& getDynamicTemplates();
    /// The dynamic template named `name`, or null.
    template_t* getDynamicTemplate(const std::string& name);

    /// An instantiation of `instantiated` (a template or an instance) with the
    /// free parameters `params` and the arguments `args`; its symbol enters the
    /// global frame. See instance_t::bindArguments.
    instance_t& addInstance(const std::string& name, const instance_t& instantiated, frame_t params,
                            const std::vector<expression_t>& args, position_t pos);
    /// As addInstance for a sequence chart.
    instance_t& addLscInstance(const std::string& name, const instance_t& instantiated, frame_t params,
                               const std::vector<expression_t>& args, position_t pos);
    /// Appends a copy of `instance` to the processes, under a new global symbol
    /// of the instance's name (a PROCESS type, or PROCESS_SET when parameters
    /// are still free).
    void addProcess(const instance_t& instance, position_t pos);
    /// Removes `uid` from the global frame and the first process it names.
    void removeProcess(const symbol_t& uid);

    // --- Declarations ------------------------------------------------------

    /// Declares a variable in `decls`.
    /// Throws TypeException (duplicate definition) when the scope's frame
    /// already declares the name; the variable stays, without initialiser.
    variable_t& addVariable(declarations_t& decls, type_t type, const std::string& name, expression_t init,
                            position_t pos);
    /// As addVariable for a local variable of `function`, declared in `frame`.
    variable_t& addVariableTo(function_t& function, frame_t frame, type_t type, const std::string& name,
                              expression_t init, position_t pos);
    /// Declares a function in `decls` and points `current` at it.
    /// Returns false when the name was already declared in the scope's frame
    /// (the function is added all the same).
    bool addFunction(declarations_t& decls, type_t type, const std::string& name, position_t pos,
                     function_t*& current);
    /// Appends copies of the variables of `from` to `to` and adds their symbols
    /// to `to`'s frame (the symbols keep their own frame).
    void copyVariablesTo(const template_t& from, template_t& to);
    void addProgressMeasure(declarations_t& decls, expression_t guard, expression_t measure);
    void addGantt(declarations_t& decls, gantt_t&& gantt);
    /// A new, empty I/O declaration among the global declarations.
    iodecl_t& addIODecl();

    // --- Priorities ----------------------------------------------------------

    /// Begins a channel priority declaration (`first` empty: the default entry).
    void beginChanPriority(expression_t first);
    /// Adds a channel to the last declaration. Pre: one was begun.
    void addChanPriority(char separator, expression_t channel);
    /// Records the level of a process; a non-zero level sets hasPriorities.
    void setProcPriority(const std::string& name, int32_t level);

    // --- Queries and libraries -------------------------------------------------

    void addQuery(query_t&& query);
    void addLibrary(library_t&& library);
    /// The library loaded last.
    /// Throws std::runtime_error "$No_library_loaded" when none is loaded.
    library_t& lastLibrary();

    // --- Positions, errors and warnings ------------------------------------------

    /// Adds a position-index entry.
    /// Throws std::logic_error "Positions must be monotonically increasing".
    void addPosition(uint32_t position, uint32_t offset, int32_t line, std::shared_ptr<std::string> path);
    /// Record an error or warning at `pos`.
    /// Throw std::logic_error "No positions have been added" (and record
    /// nothing) on an empty position index.
    void addError(position_t pos, std::string msg, std::string context);
    void addWarning(position_t pos, const std::string& msg, const std::string& context);

    // --- Visiting --------------------------------------------------------------

    /// Walks the whole document with `visitor` in a fixed order.
    void accept(DocumentVisitor& visitor);

private:
    template_t& initTemplate(template_t& templ, const std::string& name, const frame_t& params,
                             position_t pos, type_t type);
    /// addInstance into `list`; `makeType` makes the instance type of the parameters.
    instance_t& addInstanceTo(std::list<instance_t>& list, type_t (*makeType)(const frame_t&, position_t),
                              const std::string& name, const instance_t& instantiated, frame_t params,
                              const std::vector<expression_t>& args, position_t pos);
};

}  // namespace ZOLT
