/*
 * Builds and runs the partial-observation solver for one query. The constructor registers the
 * waiting list factory, rejects unsuitable models, optionally creates a strategy, and then builds
 * and configures the solver. solve takes the initial state through start, solve and finish and
 * stores the answer in the strategy, if there is one. Callers see just the PartialObservationRun
 * interface, obtained from the factory function at the end.
 */
#include "games/partial/po_run.h"

#include <iostream>
#include <sstream>

#include "driver/search/filter_registry.h"
#include "driver/jobs/verification_job.h"
#include "driver/options/verification_options.h"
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

void refuseUnnamedControl(const System& system)
{
    for (const auto& process : system.processes) {
        for (const auto& edge : process->edges) {
            // A negative action counts as unnamed. Uncontrollable edges may lack a name; the first
            // controllable edge without one ends the check with an error that prints it.
            if (!edge->controllable || edge->action >= 0) continue;
            std::ostringstream text;
            text << "A partial-observation game needs an action name on every controllable edge.\n\n";
            edge->print(text, 0);
            text << '\n';
            throw QueryError(text.str());
        }
    }
}

class SolverRun final : public PartialObservationRun {
public:
    explicit SolverRun(const PartialObservationInput& input) : input(input)
    {
        const VerificationOptions& options = input.options;
        // Registered before the solver is built from the same registry further down.
        input.registry.setFactory(names::PO_WAITING_LIST, setWaitingListFactory(options.priorityOrder));
        refuseUnnamedControl(input.system);
        // Without strategy generation made stays null; the solver then receives a null pointer and
        // strategy() returns null.
        if (options.generateStrategy != GenerateStrategy::none)
            made = std::make_shared<POStrategy>(&input.system, input.job);
        solver = input.inverted ? makeInvertedPOZubaFilter(input.registry, made.get())
                                : makePOZubaFilter(input.registry, made.get());
        // All properties are set here, before solve calls start on the solver.
        solver->setProperty({pipeline::keys::JOB, input.job.get()});
        solver->setProperty({pipeline::keys::SYSTEM, &input.system});
        solver->setProperty({pipeline::keys::SILENT, options.silenceProgress});
        solver->setProperty({pipeline::keys::EXPRESSION_INFO, input.extrapolation});
        solver->setProperty({keys::ZUBAFORWARDSEARCH, options.searchOrder});
        solver->setProperty({keys::ZUBABACKWARDSEARCH, options.backwardsOrder});
        solver->setProperty({keys::ZUBADEFAULTSEARCH, input.defaultSearch});
    }

    pipeline::Connectable& element() override { return *solver; }

    bool solve() override
    {
        SymbolicState* initial = input.system.initialSymbolicState();
        // Recycles the initial state on every way out, also when the solver throws. In that case
        // finish and setResult are not reached.
        struct Recycle {
            SymbolicState* state;
            ~Recycle() { SymbolicState::recycle(state); }
        } recycle{initial};
        solver->start();
        // The solver's result is a number here; anything but zero counts as yes.
        const bool answer = solver->solve(*initial) != 0;
        solver->finish();
        // The statistics go to the error stream and are read after finish, so the solver's
        // counters have to survive it.
        if (driverSettings().reportStates)
            std::cerr << "partial-observation set nodes " << solver->graph()->size() << " stored states "
                      << solver->storage()->size() << " keys " << solver->keysTaken() << " expansions "
                      << solver->expansions() << " closure entries " << solver->closureEntries()
                      << " largest closure " << solver->largestClosure() << std::endl;
        // The strategy is given the raw answer together with the inverted flag, so the answer is
        // not flipped here.
        if (made) made->setResult(answer, input.inverted);
        return answer;
    }

    std::shared_ptr<POStrategy> strategy() const override { return made; }

private:
    PartialObservationInput input;
    std::shared_ptr<POStrategy> made;
    // Declared after made and therefore destroyed first: the solver was given the strategy as a
    // raw pointer, which must not outlive its owner.
    std::unique_ptr<POZubaFilter> solver;
};

}  // namespace

std::unique_ptr<PartialObservationRun> makePartialObservationRun(const PartialObservationInput& input)
{
    return std::make_unique<SolverRun>(input);
}

}  // namespace zuba
