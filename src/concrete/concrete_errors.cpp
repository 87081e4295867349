/*
 * Builds the texts of the time-lock and Zeno errors, each with a printout of the state. The
 * constructors format the text before their base class is built, so the exception carries a
 * finished string and needs neither the system nor the state once it is thrown.
 */
#include "concrete/concrete_errors.h"

#include "runtime/concrete_state.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/system.h"

#include <sstream>

std::string timeLockMessage(const System& system, const ConcreteState& state, int process)
{
    std::ostringstream out;
    out << "Time-lock error:\n";
    if (process >= 0) {
        const Process* p = system.getProcess(static_cast<size_t>(process));
        // The index is checked against the state, which may hold fewer locations than the process
        // number asks for. A process or location that is not found leaves its name empty, so the
        // line can read "in P." with nothing after the dot.
        const Location* l = static_cast<size_t>(process) < state.locations.size()
                                 ? state.getLocation(static_cast<size_t>(process))
                                 : nullptr;
        out << "in " << (p ? p->getName() : std::string()) << '.' << (l ? l->getName() : std::string()) << '\n';
    }
    out << "State:\n";
    state.print(out);
    return out.str();
}

std::string zenoMessage(const ConcreteState& state, int transitions, double time)
{
    std::ostringstream out;
    out << "Probably Zeno behavior (infinitely many discrete transitions in finite amount of time):\n";
    out << "Executed more than " << transitions << " discrete transition while delaying only " << time
        << " time units.\n";
    out << "State: ";
    state.print(out);
    out << std::endl;
    return out.str();
}

TimeLockError::TimeLockError(const System& system, const ConcreteState& state, int process)
    : InvalidStateReachedError(timeLockMessage(system, state, process))
{
}

ZenoError::ZenoError(const ConcreteState& state, int transitions, double time)
    : InvalidStateReachedError(zenoMessage(state, transitions, time))
{
}
