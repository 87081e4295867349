#include "driver/model_checker.h"
#include "driver/variant_filters.h"

#include "compiler/compiler_settings.h"
#include "compiler/system_compiler.h"
#include "driver/filter_registry.h"
#include "driver/filter_setup.h"
#include "model/document/document.h"
#include "runtime/errors.h"
#include "runtime/system.h"
#include "runtime/transition.h"
#include "zones/exceptions.h"

ModelChecker::ModelChecker(ZOLT::Document& document, const VerificationOptions& options)
    : document(&document), registry(std::make_unique<FilterConfiguration>()), options(options)
{
}

ModelChecker::~ModelChecker()
{
    if (system)
        system->deactivate();
    compiler.reset();
    if (system) {
        system.reset();
        Transition::clearTable();
    }
}

void ModelChecker::initialise()
{
    try {
        prepare(true);
    } catch (const CannotEvaluateExpression& e) {
        document->addError(e.getPosition(), e.what(), e.getContext());
    } catch (const CompileError& e) {
        document->addError(e.getPosition(), e.what(), "");
    }
}

void ModelChecker::prepare(bool plain)
{
    try {
        queryKind = -1;
        if (!system) {
            compiler = std::make_unique<SystemCompiler>(*document);
            std::shared_ptr<System> first = compiler->compile(0);
            if (compileOnlyExitRequested()) {
                // The dump is written and the engine is about to end: the
                // second compile would only write it again.
                system = std::move(first);
            } else {
                const int64_t clocks = static_cast<int64_t>(first->clocks.size() + first->hybridClocks.size());
                first.reset();
                system = compiler->compile(clocks);
            }
            system->activate();
        }
        system->modestUpdates = options.modest;
        plainReachability = plain;
        nonZeroClockAssignments = compiler->hasNonZeroClockAssignments();
        configureFilters();
    } catch (...) {
        releaseSystem();
        throw;
    }
}

void ModelChecker::configureFilters()
{
    registry = std::make_unique<FilterConfiguration>();
    configureVariantFilters(*registry, options, compiler && compiler->hasScalarsets());
    if (system)
        configureSynchronisationFilters(*registry, *system);
}

void ModelChecker::reset()
{
    if (system)
        system->deactivate();
}

void ModelChecker::releaseSystem()
{
    reset();
    compiler.reset();
    system.reset();
    Transition::clearTable();
}

System* ModelChecker::getSystem() const
{
    if (!system)
        throw RuntimeException("System requested when not initialized");
    return system.get();
}

void ModelChecker::setOptions(const VerificationOptions& next)
{
    if (invalidatesModelChecker(options, next))
        throw Bug("Setting invalidating options on the modelchecker object, please report");
    options = next;
}
