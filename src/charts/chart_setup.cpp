// Chart set-up: the chart's instance lines and the system's processes made to
// speak of the same processes, one process per member of a process set, the
// processes numbered, and a template of its own for every process.

#include "charts/translator.h"

#include "model/document/document.h"
#include "runtime/process.h"
#include "runtime/system.h"

#include <boost/format.hpp>

#include <algorithm>
#include <set>
#include <sstream>
#include <stdexcept>

namespace charts {

using namespace ZOLT::Constants;

namespace {

/// P(1,2) as P1_2.
std::string flatName(std::string name)
{
    std::replace(name.begin(), name.end(), ',', '_');
    if (const auto open = name.find('('); open != std::string::npos)
        name.erase(open, 1);
    if (const auto close = name.find(')'); close != std::string::npos)
        name.erase(close, 1);
    return name;
}

}  // namespace

void Translator::prepareChart()
{
    templateName = "obsTATemplate";
    srcName = "src";
    dstName = "dst";
    nxtCmtName = "nxtCmt";
    mayFireName = "mayFire";
    suffix = "_o";

    declareRangeVariable(srcName);
    declareRangeVariable(dstName);
    checkInstanceLines();
    document.translated = true;
    flattenProcesses();

    int32_t number = 1;
    for (const ZOLT::instance_t& process : document.getProcesses())
        processNumbers[process.uid.getName()] = number++;

    chartSimregions = chart().getSimregions();
    std::stable_sort(chartSimregions.begin(), chartSimregions.end(), ZOLT::compare_simregion);

    // Every process but the last of those sharing a template gets a copy, so
    // that later changes to one process's edges touch no other process.
    auto& processes = document.getProcesses();
    for (ZOLT::instance_t& process : processes) {
        if (process.templ == nullptr)
            continue;
        int32_t sharing = 0;
        for (const ZOLT::instance_t& other : processes)
            if (other.templ == process.templ && ++sharing == 2)
                break;
        if (sharing < 2)
            continue;
        std::string name = process.uid.getName();
        process.templ = &copyTemplate(*process.templ, name);
    }
}

void Translator::checkInstanceLines()
{
    std::set<std::string> names;
    for (const auto& process : system->processes)
        names.insert(process->getName());

    for (ZOLT::instance_line_t& line : chart().instanceLines) {
        std::string name;
        if (line.templ != nullptr) {
            name = line.templ->uid.getName();
            if (line.arguments != 0) {
                // Argument values in the template's parameter order, with the
                // chart's own parameters replaced by their values.
                name += "(";
                bool first = true;
                for (const ZOLT::symbol_t& parameter : line.templ->parameters) {
                    const auto it = line.mapping.find(parameter);
                    if (it == line.mapping.end())
                        continue;
                    if (!first)
                        name += ",";
                    first = false;
                    name += cloneSubstituted(it->second, *chartInstance).str();
                }
                name += ")";
                if (line.uid != ZOLT::symbol_t{})
                    line.uid.setName(name);
            }
        } else if (line.uid != ZOLT::symbol_t{}) {
            name = line.uid.getName();
        }
        // A set member that an earlier composition of this model flattened
        // is now the process of its flat name.
        if (names.count(name) == 0 && document.translated && line.arguments != 0 && line.templ != nullptr &&
            names.count(flatName(name)) != 0) {
            name = flatName(name);
            if (line.uid != ZOLT::symbol_t{})
                line.uid.setName(name);
        }
        if (names.count(name) == 0)
            throw std::runtime_error{(boost::format("$No_such_TA_process: %1%") % name).str()};
    }
}

void Translator::flattenProcesses()
{
    auto& processes = document.getProcesses();
    for (;;) {
        const auto set = std::find_if(processes.begin(), processes.end(), [](const ZOLT::instance_t& process) {
            return process.uid.getType().getKind() == PROCESS_SET;
        });
        if (set == processes.end())
            break;
        document.removeProcess(set->uid);
    }

    const size_t count = system->processes.size();
    for (size_t i = 0; i < count; ++i) {
        const Process& compiled = *system->processes[i];
        const std::string& fullName = compiled.getName();
        const ZOLT::instance_t* templ = resolveOrThrow(compiled.templateName).getInstanceRecord();
        if (templ == nullptr || templ->templ == nullptr)
            throw std::logic_error{"Unresolved symbol"};

        ZOLT::instance_line_t* line = nullptr;
        for (ZOLT::instance_line_t& candidate : chart().instanceLines) {
            if (candidate.uid != ZOLT::symbol_t{} && candidate.uid.getName() == fullName) {
                line = &candidate;
                break;
            }
        }
        if (fullName.find('(') == std::string::npos)
            continue;
        ZOLT::symbol_t member;
        if (!chart().frame.resolve(fullName, member))
            throw std::logic_error{"Unresolved symbol"};

        const std::string flat = flatName(fullName);
        ArgumentBindings bindings;
        for (const ParameterDescription& parameter : compiled.parameterDescriptions)
            bindings.emplace_back(parameter.name, parameter.value);
        // Parameter names are the template's: resolve them in its scope.
        pushFrame(templ->templ->frame);
        ArgumentMapping mapping;
        try {
            mapping = getMapping(bindings);
        } catch (...) {
            popFrame();
            throw;
        }
        popFrame();

        // A template leaves all its parameters unbound: one argument each.
        instantiate(flat, compiled.templateName, templ->unbound, mapping);
        process(flat.c_str());
        if (line != nullptr)
            line->uid.setName(flat);
    }
}

ArgumentMapping Translator::getMapping(const ArgumentBindings& bindings)
{
    ArgumentMapping mapping;
    for (const auto& [name, text] : bindings) {
        const ZOLT::symbol_t parameter = resolveOrThrow(name);
        std::istringstream in{text};
        int32_t value = 0;
        if (!(in >> value))
            throw std::logic_error{"Error in Translator::getMapping()."};
        mapping.emplace(parameter, makeConstant(value));
    }
    return mapping;
}

}  // namespace charts
