// Opening, instantiating and copying templates through the translator's own
// builder operations.

#include "charts/translator.h"

#include "model/document/document.h"
#include "model/parsing/grammar_entries.h"

#include <sstream>
#include <stdexcept>

namespace charts {

using namespace ZOLT::Constants;
using ZOLT::symbol_t;
using ZOLT::type_t;

void Translator::beginTemplate(const ZOLT::template_t& chart, const std::string& name)
{
    parameterFrame = chart.parameters;
    // proc_begin has to leave currentTemplate on the new template, because the next statement
    // dereferences it to receive the variables.
    proc_begin(name.c_str(), true, "", "");
    document.copyVariablesTo(chart, *currentTemplate);

    // Functions are read again so that they belong to the new template's scope.
    std::ostringstream functions;
    // The newline keeps one function's text apart from the next, since all of them are parsed as a
    // single block of declarations.
    for (const ZOLT::function_t& function : chart.functions)
        function.print(functions) << "\n";
    const std::string text = functions.str();
    if (!text.empty())
        ZOLT::parse_model_part(text.c_str(), this, true, ZOLT::PART_DECLARATIONS, "");
}

// The arguments travel on the builder's expression stack between instantiation_begin and
// instantiation_end. A parameter that mapping lacks pushes nothing: for parameters a and b with a
// mapping of b alone, one expression is pushed.
ZOLT::instance_t* Translator::instantiate(const std::string& name, const std::string& templateName,
                                          size_t argumentCount, const ArgumentMapping& mapping)
{
    instantiation_begin(name.c_str(), 0, templateName.c_str());
    // Arguments go in the order of the template's parameters, which is the
    // order instantiation_end binds them in.
    symbol_t instantiated;
    // When the template name does not resolve, record stays null and no argument is pushed, yet
    // instantiation_end still runs to close what was begun.
    const ZOLT::instance_t* record = resolve(templateName, instantiated) ? instantiated.getInstanceRecord() : nullptr;
    if (record != nullptr) {
        for (const symbol_t& parameter : record->parameters) {
            if (auto it = mapping.find(parameter); it != mapping.end())
                getExpressions().push_back(it->second);
        }
    }
    instantiation_end(name.c_str(), 0, templateName.c_str(), argumentCount);
    ZOLT::instance_t* instance = resolveOrThrow(name).getInstanceRecord();
    if (instance == nullptr)
        throw std::logic_error{"Unresolved symbol"};
    return instance;
}

// Works by making the copy the open template, replaying the locations and then the edges of templ
// into it, and finally reopening the template that was open before. Locations come first because
// the edges name them as their ends. A name of "P" comes back as "PTemplate".
ZOLT::template_t& Translator::copyTemplate(const ZOLT::template_t& templ, std::string& name)
{
    name += "Template";
    ZOLT::template_t* const previous = currentTemplate;
    beginTemplate(templ, name);
    ZOLT::template_t& copy = *currentTemplate;

    for (const ZOLT::location_t& location : templ.locations) {
        const std::string& locationName = location.uid.getName();
        copy.addLocation(locationName, location.invariant, {}, {});
        // The initial location is recognised by its symbol in templ but marked by name, since the
        // copy has a symbol of its own.
        if (location.uid == templ.init)
            proc_location_init(locationName.c_str());
        const type_t type = location.uid.getType();
        // Committed is tested first, so a location receives at most one of the two marks.
        if (type.is(COMMITTED))
            proc_location_commit(locationName.c_str());
        else if (type.is(URGENT))
            proc_location_urgent(locationName.c_str());
    }

    for (const ZOLT::edge_t& edge : templ.edges) {
        // An end without a location is passed on as an empty name rather than dereferenced.
        const std::string source = edge.src != nullptr ? edge.src->uid.getName() : std::string{};
        const std::string target = edge.dst != nullptr ? edge.dst->uid.getName() : std::string{};
        // Cleared so that a non-null currentEdge after proc_edge_begin means this edge was opened;
        // otherwise the labels below could overwrite those of the previous edge.
        currentEdge = nullptr;
        proc_edge_begin(source.c_str(), target.c_str(), edge.control, edge.actname.c_str());
        if (edge.select != ZOLT::frame_t{} && edge.select.getSize() > 0) {
            const symbol_t first = edge.select[0];
            // The type is pushed first because proc_select is given the name alone.
            types.push_back(first.getType());
            proc_select(first.getName().c_str());
        }
        if (currentEdge != nullptr) {
            // Names are looked up again in the copy, then in the edge's own selects.
            const ZOLT::frame_t selects = currentEdge->select;
            // Cloning leaves the expressions of templ untouched, and an empty label keeps whatever
            // the builder gave the new edge.
            if (!edge.guard.empty())
                currentEdge->guard = edge.guard.cloneInFrames(copy.frame, selects);
            if (!edge.assign.empty())
                currentEdge->assign = edge.assign.cloneInFrames(copy.frame, selects);
            if (!edge.sync.empty())
                currentEdge->sync = edge.sync.cloneInFrames(copy.frame, selects);
        }
        proc_edge_end(source.c_str(), target.c_str());
    }

    if (!templ.restricted.empty() && &templ != &copy)
        copy.restricted = templ.restricted;
    if (&templ != &copy)
        copy.progress = templ.progress;

    proc_end();
    // Reached only on normal return: an exception from an earlier step leaves currentTemplate
    // where that step had it.
    currentTemplate = previous;
    return copy;
}

}  // namespace charts
