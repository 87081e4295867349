/*
 * Converts concrete simulator states, successor windows and traces to JSON, and reads states back.
 * Reading and writing share one walk over the variable cells and one clock lookup, so a list
 * position means the same cell or clock in both directions. The state writer works on a copy
 * resized to the system and derives the delay limit from the invariants, the location rates and
 * whether the state may delay. The reader checks list lengths before it changes the state, then
 * sets locations, cells and clocks in turn. The successor and trace writers reuse the state writer
 * for the states they hold.
 */
#include "frontend/concrete_json.h"

#include "concrete/concrete_trace.h"
#include "concrete/delay_limit.h"
#include "concrete/successor_windows.h"
#include "frontend/protocol_errors.h"
#include "frontend/symbolic_json.h"
#include "runtime/concrete_state.h"
#include "runtime/evaluation_context.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "runtime/variable.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

// Variables whose name starts with '#' stay out of the JSON, while unnamed ones are kept. The cell
// walk and the cell count both ask this function, which keeps positions and list lengths in
// agreement.
bool shown(const Variable* v) { return v->getName().empty() || v->getName()[0] != '#'; }

// write_one(k) must write one value without a comma, since the commas are placed here. With n == 0
// the field becomes an empty array.
template <typename F>
void write_array_field(message_writer& w, const char* key, size_t n, F write_one)
{
    w.write_separator();
    w.write_key(key);
    w.write_raw("[");
    for (size_t k = 0; k < n; ++k) {
        if (k > 0) w.write_raw(",");
        write_one(k);
    }
    w.write_raw("]");
}

/// The cells a state form carries: those of the shown variables of `statics`,
/// then of `dynamics` (the instances of dynamic templates, in the order they
/// were compiled; that list only grows while a model is loaded). Calls
/// f(variable, cell, position in the form).
template <typename F>
void for_shown_cells(const std::vector<Variable*>& statics, const std::vector<Variable*>& dynamics, F f)
{
    // Hidden cells take no position, and the count runs on from the statics into the dynamics.
    // With a static array of 2 cells, a hidden variable, a plain one and one dynamic variable, the
    // positions are 0 and 1, none, 2 and 3.
    size_t k = 0;
    auto one = [&](Variable& v, int32_t cell) {
        if (shown(&v)) f(v, cell, k++);
    };
    forEachCell(statics, one);
    forEachCell(dynamics, one);
}

// Has to count the cells that for_shown_cells visits, because read_concrete_state checks list
// lengths against this number. A shown array of 3 cells adds 3, a hidden one nothing.
size_t shown_count(const std::vector<Variable*>& all)
{
    size_t n = 0;
    for (const Variable* v : all)
        if (shown(v)) n += v->cellCount();
    return n;
}

/// Writes the cells of the shown variables as one array field.
template <typename F>
void write_cells_field(message_writer& w, const char* key, const std::vector<Variable*>& statics,
                       const std::vector<Variable*>& dynamics, F write_one)
{
    w.write_separator();
    w.write_key(key);
    w.write_raw("[");
    // The comma depends on the position among the shown cells, so a hidden variable at the front
    // leaves no leading comma.
    for_shown_cells(statics, dynamics, [&](Variable& v, int32_t cell, size_t k) {
        if (k > 0) w.write_raw(",");
        write_one(v, cell);
    });
    w.write_raw("]");
}

}  // namespace

// The fields go out in the order in which read_concrete_state asks for them. The invariants are
// checked after the four lists are written, so a caller that catches the logic_error is left with
// an unfinished object.
void write_concrete_state(const ConcreteState& original, message_writer& w)
{
    // Instances compiled after the state was made (a spawn on a copy while
    // successors were looked ahead) have no slots in it yet: they are written
    // as inactive, their variables as zero.
    ConcreteState s(original);
    s.resizeToSystem();
    const ConcreteState& state = s;
    System& system = *state.getSystem();
    // The number is the index within the process's own location list, which is how the reader
    // looks it up again.
    write_array_field(w, "locs", state.locations.size(), [&](size_t p) {
        const Location* l = state.getLocation(p);
        if (l != nullptr)
            w.write_unsigned(static_cast<uint64_t>(l->localIndex));
        else
            w.write_int(-1);
    });
    ConcreteEvalContext context(&s);
    write_cells_field(w, "vars", system.intVariables, system.dynamicIntVariables,
                      [&](Variable& v, int32_t cell) { w.write_int(v.getCell(context, cell, 0, nullptr)); });
    write_cells_field(w, "fpvars", system.fpVariables, system.dynamicFpVariables,
                      [&](Variable& v, int32_t cell) { w.write_double(v.getFPCell(context, cell, 0, nullptr)); });
    write_array_field(w, "clocks", state.getSize(), [&](size_t i) {
        // The position in the list need not be the clock's index in the valuation, so the index is
        // looked up. A clock whose index lies outside this state is written as 0.
        const auto index = static_cast<size_t>(system.getClock(static_cast<uint32_t>(i))->getClockIndex());
        w.write_double(index < state.getSize() ? state.getValuation()[index] : 0.0);
    });

    ConcreteState copy(state);
    // Evaluating invariants through the collector gives a verdict and also gathers the upper bound
    // on the delay. The bound may therefore be read only after the static check and the loop over
    // the dynamic instances.
    protocol::InvCollectorCtx collector(&copy);
    uint32_t failed = 0;
    const Location* broken = nullptr;
    if (!system.checkInvariants(collector, &failed)) broken = copy.getLocation(failed);
    // The live instances of dynamic templates bound the delay as well.
    for (size_t p = system.processes.size(); !broken && p < copy.locations.size(); ++p) {
        const Location* l = copy.getLocation(p);
        // Slots without a location and locations without an invariant are passed over, and the
        // first broken invariant ends the loop.
        if (l && l->invariant && l->invariant->evaluate(collector) == 0) broken = l;
    }
    if (broken) {
        const std::string text = broken->invariantModel.empty() ? std::string() : broken->invariantModel.str();
        throw std::logic_error(
            "The invariant of the concrete state being serialized was not satisfied. Failed invariant: " + text);
    }
    double max = collector.upper;
    bool strict = collector.upperStrict;
    // The collector lets every clock run at rate 1; the locations' own rates
    // may break an invariant sooner, later or not at all.
    if (hasOwnRates(copy)) {
        // Bound and strictness are replaced together, because a strict flag from the collector
        // would not belong to the new bound.
        const DelayLimit limit = delayLimitAtRates(copy);
        max = limit.max;
        strict = limit.strict;
    }
    // Comes last so that it overrides either bound: a state that may not delay still allows a
    // delay of exactly 0, hence not strict.
    if (!copy.canDelay()) {
        max = 0;
        strict = false;
    }
    w.write_separator();
    w.write_key("lim");
    w.begin_object();
    w.write_separator();
    w.write_key("max");
    w.write_double(max);
    w.write_separator();
    w.write_key("strict");
    w.write_bool(strict);
    w.end_object();
}

void read_delay_limit_field(message_reader& r, const std::string& key, double& max, bool& strict)
{
    r.read_key(key);
    r.begin_object();
    r.read_double_field("max", max);
    r.read_key("strict");
    // Looking ahead keeps read_identifier from failing with its own message on a digit or a quote.
    // Such input leaves the word empty and gets the same error as a wrong word.
    const int c = r.peek_nonblank();
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const std::string word = alpha ? r.read_identifier() : std::string();
    if (word != "true" && word != "false") throw json_reader::ParseError("Expected 'true' or 'false'");
    strict = word == "true";
    r.end_object();
}

void read_concrete_state(ConcreteState& state, message_reader& r)
{
    System& system = *state.getSystem();
    std::vector<int32_t> locations;
    std::vector<int32_t> values;
    std::vector<double> fpvalues;
    std::vector<double> clocks;
    // read_key accepts just the name it is given, so these fields must arrive in this order and
    // none may be missing.
    r.read_int_array_field("locs", locations);
    r.read_int_array_field("vars", values);
    r.read_double_array_field("fpvars", fpvalues);
    r.read_double_array_field("clocks", clocks);

    // Spawning compiles instances into the System, also while successors are
    // looked ahead, so a state written earlier may lack the newest instances:
    // each list must hold the static part and may stop anywhere in the
    // dynamic part. The instances it leaves out are not active.
    const size_t ints = shown_count(system.intVariables) + shown_count(system.dynamicIntVariables);
    const size_t doubles = shown_count(system.fpVariables) + shown_count(system.dynamicFpVariables);
    // With 2 static processes and 5 location slots, lists of 2 to 5 entries pass, and 1 or 6 are
    // refused. The upper limits for locations and clocks come from the state itself, so it must
    // already be sized for the system.
    auto fits = [](size_t given, size_t statics, size_t all) { return given >= statics && given <= all; };
    if (!fits(locations.size(), system.processes.size(), state.locations.size()))
        throw FatalError("Wrong number of process locations");
    if (!fits(values.size(), shown_count(system.intVariables), ints))
        throw FatalError("Wrong number of state variable values");
    if (!fits(fpvalues.size(), shown_count(system.fpVariables), doubles))
        throw FatalError("Wrong number of fp variable values");
    if (!fits(clocks.size(), state.getStaticClockCount(), state.getSize()))
        throw FatalError("Wrong number of clock values");

    // The state is unchanged up to here. A bad location found in this loop leaves the earlier
    // slots already set, so the state must not be used after that error.
    for (size_t k = 0; k < locations.size(); ++k) {
        const Process* p = system.getProcess(k);
        const int32_t n = locations[k];
        if (p == nullptr) throw protocol::ProtocolError("$State_inconsistent_with_current_system");
        // Only a slot after the static processes may be inactive; for a static process -1 falls
        // through to the range check and is refused.
        if (n == -1 && k >= system.processes.size()) {
            state.setLocation(k, nullptr);
            continue;
        }
        // An empty entry in the location list is refused just like a number outside it.
        if (n < 0 || static_cast<size_t>(n) >= p->locations.size() || p->locations[static_cast<size_t>(n)] == nullptr)
            throw protocol::ProtocolError("$State_inconsistent_with_current_system");
        state.setLocation(k, p->locations[static_cast<size_t>(n)]);
    }
    ConcreteEvalContext context(&state);
    for_shown_cells(system.intVariables, system.dynamicIntVariables, [&](Variable& v, int32_t cell, size_t k) {
        // Cells past the end of a shorter list keep the value the state already had.
        if (k < values.size()) v.setCell(context, cell, 0, values[k], nullptr);
    });
    for_shown_cells(system.fpVariables, system.dynamicFpVariables, [&](Variable& v, int32_t cell, size_t k) {
        if (k < fpvalues.size()) v.setFPCell(context, cell, 0, fpvalues[k], nullptr);
    });
    for (size_t i = 0; i < clocks.size(); ++i) {
        // Uses the same lookup as the writer, so a clock returns to the index it was written from.
        const auto index = static_cast<uint32_t>(system.getClock(static_cast<uint32_t>(i))->getClockIndex());
        if (index < state.getSize()) state.setClockDouble(index, nullptr, clocks[i]);
    }
    double max = 0;
    bool strict = false;
    // The values go unused, but parsing them checks their form and moves the reader past the
    // field, so that the closing brace comes next.
    read_delay_limit_field(r, "lim", max, strict);
}

void read_concrete_state_field(message_reader& r, const std::string& key, ConcreteState& state)
{
    r.read_key(key);
    r.begin_object();
    read_concrete_state(state, r);
    r.end_object();
}

// Writes into an object that the caller has opened, as write_concrete_successors does for each
// transition.
void write_successor_window(message_writer& w, const TransitionWindows& window)
{
    write_transition_field(w, "edges", window.transition);
    write_array_field(w, "ranges", window.windows.size(), [&](size_t k) {
        w.begin_object();
        w.write_separator();
        w.write_key("start");
        w.write_double(window.windows[k].start);
        w.write_separator();
        w.write_key("finish");
        w.write_double(window.windows[k].finish);
        w.end_object();
    });
}

void write_concrete_successors(message_writer& w, const SuccessorWindows& result)
{
    w.write_separator();
    w.write_key("state");
    w.begin_object();
    write_concrete_state(*result.state, w);
    w.end_object();
    write_array_field(w, "transitions", result.transitions.size(), [&](size_t k) {
        w.begin_object();
        write_successor_window(w, result.transitions[k]);
        w.end_object();
    });
    w.write_separator();
    w.write_key("maxDelay");
    w.write_double(result.maxDelay);
    write_array_field(w, "gantt", result.gantt.size(), [&](size_t k) {
        w.begin_object();
        w.write_unsigned_field("id", static_cast<uint32_t>(result.gantt[k].row));
        w.write_separator();
        w.write_key("value");
        w.write_int(result.gantt[k].value);
        w.end_object();
    });
}

void write_concrete_trace(const ConcreteTrace& trace, message_writer& w)
{
    w.write_string_field("velmortraceversion", "c1");
    w.write_separator();
    w.write_key("init");
    w.begin_object();
    write_concrete_state(trace.initial, w);
    w.end_object();
    // A trace of n steps carries n + 1 states: the initial one and one per step.
    write_array_field(w, "transitions", trace.steps.size(), [&](size_t k) {
        const TraceStep& step = trace.steps[k];
        w.begin_object();
        w.write_separator();
        w.write_key("delay");
        w.write_double(step.delay);
        write_transition_field(w, "edges", step.transition);
        w.write_separator();
        w.write_key("state");
        w.begin_object();
        // Every state in the trace passes the invariant check in write_concrete_state, so one
        // broken state ends the writing of the whole trace.
        write_concrete_state(step.state, w);
        w.end_object();
        w.end_object();
    });
}
