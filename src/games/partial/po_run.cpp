#include "games/partial/po_run.h"

#include <iostream>
#include <sstream>

#include "driver/filter_registry.h"
#include "driver/verification_job.h"
#include "driver/verification_options.h"
#include "games/game_keys.h"
#include "games/partial/po_solver.h"
#include "games/partial/po_strategy.h"
#include "games/partial/set_waiting_lists.h"
#include "games/zuba_filter.h"
#include "pipeline/pipeline_errors.h"
#include "runtime/edge.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

namespace zuba {

namespace {

/// generate-strategy -1 (no strategy) as the option stores it.
constexpr uint8_t noStrategy = 255;

void refuseUnnamedControl(const System& system)
{
    for (const auto& process : system.processes) {
        for (const auto& edge : process->edges) {
            if (!edge->controllable || edge->action >= 0) continue;
            std::ostringstream text;
            text << "A partial-observation game needs an action name on every controllable edge.\n\n";
            edge->print(text, 0);
            text << '\n';
            throw QueryError(text.str());
        }
    }
}

}  // namespace

bool runPartialObservation(PartialObservationRun& run)
{
    const VerificationOptions& options = run.options;
    if (options.priorityOrder <= static_cast<uint8_t>(PriorityOrder::alternate))
        run.registry.setFactory(names::PO_WAITING_LIST,
                                setWaitingListFactory(static_cast<PriorityOrder>(options.priorityOrder)));
    refuseUnnamedControl(run.system);
    std::shared_ptr<POStrategy> strategy;
    if (options.generateStrategy != noStrategy) strategy = std::make_shared<POStrategy>(&run.system, run.job);
    run.strategy = strategy;
    std::unique_ptr<POZubaFilter> solver = run.inverted ? makeInvertedPOZubaFilter(run.registry, strategy.get())
                                                        : makePOZubaFilter(run.registry, strategy.get());
    SymbolicState* initial = run.system.initialSymbolicState();
    struct Recycle {
        SymbolicState* state;
        ~Recycle() { SymbolicState::recycle(state); }
    } recycle{initial};
    struct Running {
        pipeline::Connectable*& slot;
        Running(pipeline::Connectable*& slot, pipeline::Connectable* element) : slot(slot) { slot = element; }
        ~Running() { slot = nullptr; }
    } running{run.running, solver.get()};
    solver->setProperty({pipeline::keys::JOB, run.job.get()});
    solver->setProperty({pipeline::keys::SYSTEM, &run.system});
    solver->setProperty({pipeline::keys::SILENT, options.silenceProgress});
    solver->setProperty({pipeline::keys::EXPRESSION_INFO, run.extrapolation});
    solver->setProperty({keys::ZUBAFORWARDSEARCH, static_cast<uint8_t>(options.searchOrder)});
    solver->setProperty({keys::ZUBABACKWARDSEARCH, options.backwardsOrder});
    solver->setProperty({keys::ZUBADEFAULTSEARCH, run.defaultSearch});
    // A stop asked for before the run keeps it from exploring anything.
    if (run.stopMessage) solver->setProperty({pipeline::keys::STOP, run.stopMessage->c_str()});
    solver->start();
    const bool answer = solver->solve(*initial) != 0;
    solver->finish();
    if (driverSettings().reportStates)
        std::cerr << "partial-observation set nodes " << solver->graph()->size() << " stored states "
                  << solver->storage()->size() << " keys " << solver->keysTaken() << " expansions "
                  << solver->expansions() << " closure entries " << solver->closureEntries() << " largest closure "
                  << solver->largestClosure() << std::endl;
    if (strategy) strategy->setResult(answer, run.inverted);
    return answer;
}

}  // namespace zuba
