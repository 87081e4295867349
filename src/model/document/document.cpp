/*
 * Fills and looks up the records of one model. An adder that declares a name appends the record to
 * its list first, then enters a symbol in a frame with the record's address as user data;
 * std::list keeps that address valid while more records follow. Templates and instances get their
 * symbols in the global frame, and processes are copies of instances under symbols of their own.
 * Positions have to be added before errors or warnings that refer to them, since these are
 * resolved when recorded.
 */
#include "model/document/document.h"

#include "model/document/model_errors.h"

#include <algorithm>
#include <stdexcept>

namespace ZOLT {

using namespace Constants;

namespace {

// Checked before anything is added, so a refused instantiation leaves no trace.
void check_argument_count(const instance_t& instantiated, const std::vector<expression_t>& args)
{
    // Fewer arguments than parameters are accepted: with two parameters, zero to two arguments
    // pass and three throw.
    if (args.size() > instantiated.parameters.getSize())
        throw std::logic_error{"More arguments than parameters"};
}

}  // namespace

// The global frame must exist before anything is added, as it is the parent of the template frames
// and receives the symbols of templates, instances and processes.
Document::Document() { globals.frame = frame_t::createFrame(); }

Document::~Document() = default;

int32_t Document::getProcPriority(const std::string& name) const
{
    auto it = procPriority.find(name);
    // Uses find, so asking for an unknown process does not create an entry.
    return it != procPriority.end() ? it->second : 0;
}

void Document::recordChannelKind(bool broadcast)
{
    if (!broadcast)
        hasNonBroadcastChannel = true;
}

template_t* Document::findTemplate(const std::string& name)
{
    // Ordinary templates come first, so one of them hides a dynamic template of the same name.
    for (auto& t : templates)
        if (t.uid.getName() == name)
            return &t;
    return getDynamicTemplate(name);
}

const position_index_t::line_t& Document::findPosition(uint32_t position) const
{
    return positions.find(position);
}

// --- Templates, instances and processes -------------------------------------------

template_t& Document::initTemplate(template_t& templ, const std::string& name, const frame_t& params,
                                   position_t pos, type_t type)
{
    templ.parameters = params;
    templ.frame = frame_t::createFrame(globals.frame);
    templ.frame.addAll(params);
    // A template is its own template, so addProcess can read templ->frame when it is given a
    // template directly.
    templ.templ = &templ;
    // Stored as the instance part, the view every reader of the data takes.
    templ.uid = globals.frame.addSymbol(name, std::move(type), pos, static_cast<instance_t*>(&templ));
    templ.arguments = 0;
    // No argument is bound yet, so all parameters count as free. addProcess makes a single process
    // only when this is 0, as for a template without parameters.
    templ.unbound = params.getSize();
    return templ;
}

template_t& Document::addTemplate(const std::string& name, const frame_t& params, position_t pos, bool isTA,
                                  const std::string& type, const std::string& mode)
{
    // The type decides how the symbol is seen later: an instance for an automaton, an LSC instance
    // for a chart.
    type_t instanceType = isTA ? type_t::createInstance(params) : type_t::createLscInstance(params);
    template_t& templ = initTemplate(templates.emplace_back(), name, params, pos, std::move(instanceType));
    templ.isDynamic = false;
    templ.isTA = isTA;
    templ.type = type;
    templ.mode = mode;
    return templ;
}

template_t& Document::addDynamicTemplate(const std::string& name, const frame_t& params, position_t pos)
{
    template_t& templ =
        initTemplate(dynamicTemplates.emplace_back(), name, params, pos, type_t::createInstance(params));
    templ.isTA = true;
    templ.isDynamic = true;
    templ.isDefined = false;
    // Index of the template just appended, 0 for the first; it is also its place in
    // getDynamicTemplates.
    templ.dynamicIndex = static_cast<int32_t>(dynamicTemplates.size() - 1);
    return templ;
}

std::vector<template_t*>& Document::getDynamicTemplates()
{
    // Dynamic templates are only ever appended, so a cache of the right length is current.
    if (dynamicTemplateCache.size() != dynamicTemplates.size()) {
        // The whole cache is rebuilt, so it has to be emptied first or the earlier templates would
        // be listed twice.
        dynamicTemplateCache.clear();
        for (auto& t : dynamicTemplates)
            dynamicTemplateCache.push_back(&t);
    }
    return dynamicTemplateCache;
}

template_t* Document::getDynamicTemplate(const std::string& name)
{
    for (auto& t : dynamicTemplates)
        if (t.uid.getName() == name)
            return &t;
    return nullptr;
}

instance_t& Document::addInstance(const std::string& name, const instance_t& instantiated, frame_t params,
                                  const std::vector<expression_t>& args, position_t pos)
{
    return addInstanceTo(instances, type_t::createInstance, name, instantiated, std::move(params), args, pos);
}

instance_t& Document::addLscInstance(const std::string& name, const instance_t& instantiated, frame_t params,
                                     const std::vector<expression_t>& args, position_t pos)
{
    return addInstanceTo(lscInstances, type_t::createLscInstance, name, instantiated, std::move(params), args, pos);
}

// Shared by both kinds of instance, which differ only in the target list and the type made for the
// symbol.
instance_t& Document::addInstanceTo(std::list<instance_t>& list, type_t (*makeType)(const frame_t&, position_t),
                                    const std::string& name, const instance_t& instantiated, frame_t params,
                                    const std::vector<expression_t>& args, position_t pos)
{
    check_argument_count(instantiated, args);
    // Made before params is moved from below.
    type_t type = makeType(params, position_t{});
    instance_t& instance = list.emplace_back();
    instance.uid = globals.frame.addSymbol(name, std::move(type), pos, &instance);
    instance.bindArguments(instantiated, std::move(params), args);
    return instance;
}

void Document::addProcess(const instance_t& instance, position_t pos)
{
    // The copy still carries the symbol of the source instance, whose name and type are read below
    // before the new symbol replaces it. The new symbol points at this copy, so later changes to
    // the process do not touch the instance.
    instance_t& process = processes.emplace_back(instance);
    type_t type = process.unbound == 0 ? type_t::createProcess(process.templ->frame)
                                       : type_t::createProcessSet(process.uid.getType());
    process.uid = globals.frame.addSymbol(process.uid.getName(), std::move(type), pos, &process);
}

void Document::removeProcess(const symbol_t& uid)
{
    // The process is erased last: uid may refer to the uid inside that very process, and would
    // dangle after the erase.
    globals.frame.remove(uid);
    auto it = std::find_if(processes.begin(), processes.end(),
                           [&](const instance_t& process) { return process.uid == uid; });
    // A symbol that names no process still leaves the frame, and the list stays as it is.
    if (it != processes.end())
        processes.erase(it);
}

// --- Declarations ----------------------------------------------------------------------

variable_t& Document::addVariable(declarations_t& decls, type_t type, const std::string& name, expression_t init,
                                  position_t pos)
{
    // Has to be tested before addSymbol, after which the name would be found in any case.
    const bool duplicate = decls.frame.getIndexOf(name).has_value();
    variable_t& variable = decls.variables.emplace_back();
    variable.uid = decls.frame.addSymbol(name, std::move(type), pos, &variable);
    if (duplicate)
        throw duplicate_definition_error(name);
    variable.init = std::move(init);
    return variable;
}

// Only `frame` is searched for a duplicate, not function.variables, so the function may hold two
// variables of one name that were declared in different frames.
variable_t& Document::addVariableTo(function_t& function, frame_t frame, type_t type, const std::string& name,
                                    expression_t init, position_t pos)
{
    const bool duplicate = frame.getIndexOf(name).has_value();
    variable_t& variable = function.variables.emplace_back();
    variable.uid = frame.addSymbol(name, std::move(type), pos, &variable);
    if (duplicate)
        throw duplicate_definition_error(name);
    variable.init = std::move(init);
    return variable;
}

bool Document::addFunction(declarations_t& decls, type_t type, const std::string& name, position_t pos,
                           function_t*& current)
{
    const bool duplicate = decls.frame.getIndexOf(name).has_value();
    function_t& function = decls.functions.emplace_back();
    // Set for a duplicate too, so the caller has a function to fill in either way. Unlike
    // addVariable, a duplicate is reported through the result and not by throwing.
    current = &function;
    function.uid = decls.frame.addSymbol(name, std::move(type), pos, &function);
    return !duplicate;
}

void Document::copyVariablesTo(const template_t& from, template_t& to)
{
    for (const auto& variable : from.variables) {
        to.variables.push_back(variable);
        // Adds the variable's existing symbol instead of making a new one, and does not test
        // whether `to` already declares the name.
        to.frame.add(variable.uid);
    }
}

void Document::addProgressMeasure(declarations_t& decls, expression_t guard, expression_t measure)
{
    decls.progress.push_back({std::move(guard), std::move(measure)});
}

void Document::addGantt(declarations_t& decls, gantt_t&& gantt) { decls.ganttChart.push_back(std::move(gantt)); }

iodecl_t& Document::addIODecl() { return globals.iodecl.emplace_back(); }

// --- Priorities ------------------------------------------------------------------------

void Document::beginChanPriority(expression_t first)
{
    // Set for the default entry as well, whose head is empty.
    hasPriorities = true;
    chan_priority_t& priority = chanPriorities.emplace_back();
    priority.head = std::move(first);
}

void Document::addChanPriority(char separator, expression_t channel)
{
    // For "a, b < c" the head is a, and two calls append (',', b) and ('<', c), so each separator
    // stays with the channel after it.
    chanPriorities.back().tail.emplace_back(separator, std::move(channel));
}

// Level 0 equals what getProcPriority returns for an unnamed process, so it does not count as a
// priority. A second call replaces the level but never clears the flag: 2 and then 0 leaves level
// 0 with hasPriorities set.
void Document::setProcPriority(const std::string& name, int32_t level)
{
    if (level != 0)
        hasPriorities = true;
    procPriority[name] = level;
}

// --- Queries and libraries ---------------------------------------------------------------

void Document::addQuery(query_t&& query) { queries.push_back(std::move(query)); }

void Document::addLibrary(library_t&& library) { libraries.push_back(std::move(library)); }

// The reference points into a vector, so a later addLibrary may invalidate it.
library_t& Document::lastLibrary()
{
    if (libraries.empty())
        throw std::runtime_error{"$No_library_loaded"};
    return libraries.back();
}

// --- Positions, errors and warnings ---------------------------------------------------------

void Document::addPosition(uint32_t position, uint32_t offset, int32_t line, std::shared_ptr<std::string> path)
{
    // The index takes a signed offset, so the value must fit in int32_t.
    positions.add(position, static_cast<int32_t>(offset), line, std::move(path));
}

void Document::addError(position_t pos, std::string msg, std::string context)
{
    // Both ends are looked up before the push, so a failing lookup leaves the list of errors
    // unchanged.
    const auto& start = positions.find(pos.start);
    const auto& end = positions.find(pos.end);
    errors.push_back(error_t{start, end, pos, std::move(msg), std::move(context)});
}

// Resolved like an error but kept in a separate list, so warnings do not show up in getErrors.
void Document::addWarning(position_t pos, const std::string& msg, const std::string& context)
{
    const auto& start = positions.find(pos.start);
    const auto& end = positions.find(pos.end);
    warnings.push_back(error_t{start, end, pos, msg, context});
}

}  // namespace ZOLT
