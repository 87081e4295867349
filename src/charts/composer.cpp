// The composition's two top-level steps, the observer built and the whole
// translation, and the hook through which the model checker reaches them.

#include "charts/composer.h"

#include "driver/observer_composition.h"
#include "model/document/document.h"

#include <stdexcept>

namespace charts {

void Translator::buildObserver()
{
    prepareChart();
    makeUnique(templateName);
    beginTemplate(chart(), templateName);
    buildCutGraph();
    addListeningLoops();
    addColdConditionResets();
    if (chart().hasPrechart) {
        addPrechartResets();
        if (chart().isInvariant())
            addPrechartLoops();
    }
    addErrorLocation();
    proc_end();

    std::string name = "obsTA";
    makeUnique(name);
    document.observerName = name;
    observerInstance = instantiate(name, templateName, chartInstance->arguments, chartInstance->mapping);
}

void Translator::translate()
{
    buildObserver();
    chooseSuffix();
    splitSenderEdges();
    shadowObserverChannels();
    markCommittedSteps();
    instrumentSystemEdges();
    refreshProcessTypes();

    ZOLT::symbol_t observer;
    if (!resolve(document.observerName, observer) || observer.getInstanceRecord() == nullptr)
        throw std::logic_error{"Unresolved observer TA symbol"};
    ZOLT::instance_t& instance = *observer.getInstanceRecord();
    if (instance.templ != nullptr)
        instance.templ->instantiated = true;
    document.addProcess(instance, observer.getPosition());
    proc_priority(document.observerName.c_str());
}

void Translator::refreshProcessTypes()
{
    // A process's member list was taken from its template when the process
    // was declared: before the split added its intermediate locations, and
    // before a template copy became its own. Queries name the members of the
    // template the process runs now.
    for (ZOLT::instance_t& process : document.getProcesses()) {
        if (process.unbound != 0 || process.templ == nullptr || !process.uid.getType().is(ZOLT::Constants::PROCESS))
            continue;
        process.uid.setType(ZOLT::type_t::createProcess(process.templ->frame, process.uid.getType().getPosition()));
    }
}

Composer::~Composer() = default;

void composeObserver(ZOLT::Document& document, SystemCompiler& compiler, std::shared_ptr<System> system,
                     ZOLT::instance_t& chart)
{
    Composer composer{document, &compiler, &chart, std::move(system)};
    composer.translate();
}

}  // namespace charts
