/*
 * Simulates runs from one start state and records their series in simulation data shared with the
 * job. takeJob copies the bound and the optional condition, so it has to come before put. runQuery
 * opens the logs, renews the generator and then loops, with the counters in the shared data
 * deciding when to end and what the verdict is. Each run opened in the loop is closed by one
 * endRun call, which tells the monitor whether to keep it.
 */
#include "statistical/proba_simulator.h"

#include "concrete/concrete_errors.h"
#include "concrete/concrete_trace.h"
#include "driver/options/driver_settings.h"
#include "driver/jobs/verification_job.h"
#include "pipeline/property_keys.h"
#include "pipeline/strategy_interface.h"
#include "runtime/expression.h"
#include "runtime/system.h"
#include "statistical/simulation_monitor.h"
#include "statistical/single_run.h"
#include "zones/exceptions.h"

#include <cerrno>
#include <fstream>
#include <system_error>

using namespace pipeline;

namespace {
/// Opens `name` for writing in the working directory, or throws.
void openLog(std::ofstream& out, const char* name)
{
    // Truncation discards what an earlier query left in a file of this name.
    out.open(name, std::ios::out | std::ios::trunc);
    if (!out) throw std::system_error(errno, std::system_category(), std::string("Failed to write to ") + name);
}
}  // namespace

ProbaSimulator::~ProbaSimulator() = default;

void ProbaSimulator::takeJob()
{
    takeBound(job->recordOf<SimulationQuery>().bound);
    const std::shared_ptr<SimulationJob> data = job->simulation->shared_from_this();
    hasCondition = data->hasCondition;
    condition = data->condition;
}

int64_t ProbaSimulator::telemetryValue(int32_t id)
{
    if (id != 3 || !job) return 0;
    const SimulationJob& data = *job->simulation;
    // Both counts are read as unsigned and then widened, so the subtraction cannot wrap: a limit
    // of 100 with 30 tried gives 70.
    return static_cast<int64_t>(static_cast<uint32_t>(data.runLimit)) -
           static_cast<int64_t>(static_cast<uint32_t>(data.runsTried));
}

bool ProbaSimulator::put(ConcreteState* state)
{
    if (system == nullptr || !job || options == nullptr || state == nullptr)
        throw Bug("A simulator without its system, job, options or state");
    return withRunBound(*system, [&](auto runBound) { return runQuery(*state, runBound); });
}

template <typename Bound>
bool ProbaSimulator::runQuery(const ConcreteState& s0, Bound runBound)
{
    // The local owner keeps the data alive for the whole query, even if the job lets go of it.
    const std::shared_ptr<SimulationJob> data = job->simulation->shared_from_this();
    // Every kept run holds a point list with at least one point per series;
    // the lists grow with the runs kept, but a query whose runs cannot fit
    // even so is refused before any run.
    const uint64_t perRun = data->series.size() * (sizeof(std::vector<PlotPoint>) + sizeof(PlotPoint));
    requireKeptDataFits(data->runSlots(), perRun, data->runSlots());
    // For example, a bound of 100 with a resolution of 400 gives a granularity of 0.25.
    const double granularity = static_cast<double>(bound) / static_cast<double>(options->resolution());
    // Both streams are declared before the monitor, which holds pointers to them, so they outlive
    // it.
    std::ofstream samplingLog;
    std::ofstream tailLog;
    if (options->samplingTime() != 0) openLog(samplingLog, "sampling.log");
    if (driverSettings().dumpState) openLog(tailLog, "simulation_tail.log");
    renewGenerator();

    SimulationMonitor<Bound> monitor(*system, data, samplingLog.is_open() ? &samplingLog : nullptr,
                                     tailLog.is_open() ? &tailLog : nullptr, hasCondition ? condition : nullptr,
                                     granularity, options->samplingTime(), runBound);
    connectProgress(monitor);
    // The counters must be cleared before the loop, because its exit test, the telemetry and the
    // verdict read them.
    data->runsTried = 0;
    data->acceptingFound = 0;
    // The run the loop ends with is closed with its own flag: a rejected run,
    // or one cut short, never reaches the plot.
    bool lastKept = false;
    // True while no run is open, so a query stopped before its first run makes no endRun call.
    bool closed = true;
    while (!stopped) {
        monitor.countRun();
        // Tested again after countRun, so that a stop raised since the loop test starts no further
        // run.
        if (stopped) break;
        std::shared_ptr<ConcreteTrace> trace;
        if (traceKind != TraceKind::none) trace = std::make_shared<ConcreteTrace>(s0);
        bool accepted = true;
        closed = false;
        if (!(hasCondition && goalHolds(*condition, s0))) {
            monitor.recorder = trace.get();  // dropped by the monitor when the run ends
            const bool completed = recordedRun(trace, [&] { return runOnceLogged(*generator, s0, monitor); });
            if (!completed) {
                // A run cut short is not counted as tried. It is still open here, and the call
                // after the loop closes it as not kept.
                stopped = true;
                lastKept = false;
                break;
            }
            if (hasCondition) accepted = monitor.goalReached;
        }
        lastKept = accepted;
        ++data->runsTried;
        if (accepted) ++data->acceptingFound;
        // With a run limit of 100 and an accept limit of 3, a third accepting run at try 17 ends
        // the query with 17 tried. An accept limit of 0 switches the second test off.
        if (data->runsTried >= data->runLimit || (data->acceptLimit > 0 && data->acceptingFound >= data->acceptLimit))
            break;
        monitor.endRun(accepted);
        closed = true;
    }
    // The breaks above leave before the endRun inside the loop, so the final run is closed here,
    // once, with its own flag.
    if (!closed) monitor.endRun(lastKept);

    const bool result = pass(data->acceptingFound > 0);
    // The logs are closed only after the last endRun, since the monitor can write to them until
    // then.
    samplingLog.close();
    tailLog.close();
    if (hasCondition) {
        storeRunCounts(*job, data->runsTried, data->acceptingFound, options->alpha());
        if (feedback != nullptr)
            *feedback = "Tried " + std::to_string(data->runsTried) + " runs in total and found " +
                        std::to_string(data->acceptingFound) + " accepting runs.";
    }
    return result;
}
