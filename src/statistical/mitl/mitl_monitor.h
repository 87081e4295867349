#pragma once
// The run monitor of a MITL query (run-monitor contract: run_monitors.h). It
// progresses the current formula over every delay (the state before it and
// the whole delay) and after every transition (the new state, delay 0), and
// ends the run as soon as the formula is true or false; `verdict` is the
// run's outcome. It has no bound of its own: the formula's windows decide
// when a run can stop, and a run that the loop ends undecided has verdict
// false. One monitor, with one Alterator, serves all runs of a query.

#include "runtime/mitl_formula.h"
#include "statistical/mitl/alterator.h"
#include "statistical/run_monitors.h"

#include <memory>
#include <utility>
#include <vector>

class MitlMonitor : public RunMonitor {
public:
    MitlMonitor(std::shared_ptr<System> system, MitlPtr formula)
        : system(std::move(system)), formula(formula), initialFormula(std::move(formula))
    {
    }

    /// The compiled formula again, verdict false; the run takes steps.
    bool reset()
    {
        formula = initialFormula;
        verdict = false;
        return true;
    }
    /// Progresses over the whole proposed delay, which is never cut.
    std::pair<bool, double> delay(ConcreteState& state, const std::vector<double>&, double proposed)
    {
        if (recorder != nullptr) recorder->recordState(state);
        formula = alterator.alter(formula, state, proposed);
        return {true, proposed};
    }
    bool afterDelay(const ConcreteState&, int64_t, double d)
    {
        if (recorder != nullptr) recorder->addDelay(d);
        return decide();
    }
    bool afterTransition(ConcreteState& state, const std::vector<Edge*>&)
    {
        formula = alterator.alter(formula, state, 0);
        return decide();
    }
    void finish(const ConcreteState& state)
    {
        if (recorder != nullptr) recorder->recordStep(state);
        recorder = nullptr;
    }

    std::shared_ptr<System> system;
    MitlPtr formula;         ///< what the rest of the run must satisfy
    MitlPtr initialFormula;  ///< the query's compiled formula
    Alterator alterator;
    bool verdict = false;

private:
    /// False (the run ends) once the formula is decided; else one progress tick.
    bool decide()
    {
        if (formula->isTrue()) {
            verdict = true;
            return false;
        }
        if (formula->isFalse()) {
            verdict = false;
            return false;
        }
        tick();
        return true;
    }
};
