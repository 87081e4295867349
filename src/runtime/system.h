#pragma once
// The compiled model: processes (static, then dynamic instances), the
// variable layout with its per-kind lists, index sets and slot counters, the
// clocks, the channels (base ChannelLibrary), the location table, the pool of
// recycled symbolic states, the hook expressions and the model flags.
//
// Created with std::make_shared by the compiler and shared by everything that
// simulates, explores or checks the model. Processes, variables, expressions
// and locations belong to it; model elements point back into it with plain
// pointers. Single-threaded.
//
// Index spaces, never mixed:
//  - layout index: cell of `variables`, then of `dynamicVariables` (an
//    array run covers many cells with one variable, variable_layout.h);
//  - clock index: position in the zone (0 reference, 1 global time): plain
//    clocks 0, 1, ...; hybrid clocks hybridClockBase - 1, - 2, ...; dynamic
//    clocks after plain + hybrid;
//  - process index: `processes`, then `dynamicProcesses`;
//  - location number: the location table's.

#include "model/document/sync_style.h"
#include "runtime/channels.h"
#include "runtime/interval_set.h"
#include "runtime/location_table.h"
#include "runtime/model_element.h"
#include "runtime/variable_layout.h"

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct CellNaming;
class ClockVariable;
class DiscreteState;
class RunInitials;
class EvaluationContext;
class Expression;
class SymbolicState;
class Transition;
class Variable;
namespace ZOLT {
struct template_t;
}

struct GanttChart {
    std::string name;
    int32_t index;
    std::list<std::pair<std::shared_ptr<Expression>, std::shared_ptr<Expression>>> entries;
};

class System : public ModelElement, public std::enable_shared_from_this<System>, public ChannelLibrary {
public:
    System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;
    /// Runs the destruction hooks when still active, frees the pooled states.
    ~System() override;

    /// Every static process, then visitSystem.
    void accept(ModelVisitor& visitor) override;

    // ---- Building ---------------------------------------------------------

    void setClockIndexBase(uint64_t n) { hybridClockBase = n; }
    /// Room for n static locations; LogicError above 16777216.
    void reserveLocations(uint64_t n) { locations.reserve(n); }
    /// Appends the process, sets its index, returns the constant holding the index.
    std::shared_ptr<Variable> addProcess(std::shared_ptr<Process> process, bool dynamic);
    void setActionNames(const std::map<std::string, int32_t>& names);
    /// Chains with earlier ones: they run in the order added.
    void addBeforeUpdate(std::shared_ptr<Expression> expression);
    void addAfterUpdate(std::shared_ptr<Expression> expression);
    std::shared_ptr<Expression>& getBeforeUpdate() { return beforeUpdate; }
    std::shared_ptr<Expression>& getAfterUpdate() { return afterUpdate; }

    // ---- Variable factories (each registers the variable in the layout) ----

    std::shared_ptr<Variable> addVariable(std::shared_ptr<Variable> variable, bool dynamic);
    std::shared_ptr<Variable> addConstant(int32_t value, bool dynamic);
    std::shared_ptr<Variable> addFPConstant(bool dynamic, double value);
    std::shared_ptr<Variable> addStateVariable(const std::string& name, int32_t min, int32_t max, int32_t initial,
                                               bool dynamic);
    /// An array of integer state cells with one range: one StateVariableRun
    /// taking initials.size() consecutive slots and cells (listed once in
    /// the per-kind lists). Pre: initials not empty.
    std::shared_ptr<Variable> addStateVariableRun(CellNaming naming, int32_t min, int32_t max, RunInitials initials,
                                                  bool dynamic);
    std::shared_ptr<Variable> addStateMetaVariable(const std::string& name, int32_t min, int32_t max,
                                                   int32_t initial);
    std::shared_ptr<Variable> addFPVariable(const std::string& name, bool dynamic, double initial);
    std::shared_ptr<Variable> addSystemMetaVariable(const std::string& name, bool hidden, int32_t min, int32_t max,
                                                    int32_t initial, bool dynamic);
    std::shared_ptr<Variable> addSystemMetaFPVariable(const std::string& name, bool hidden, bool dynamic,
                                                      double initial);
    std::shared_ptr<Variable> addClockVariable(const std::string& name, bool dynamic, bool hybrid, double initial);
    std::shared_ptr<Variable> addLocationVariable(int32_t processIndex, Location* location, bool dynamic);
    /// One StateBitRun over the entries of `bits` (at least one), cell i
    /// named name[first + i], from a new slot on (one slot per 32 bits).
    std::shared_ptr<Variable> addStateBitVariables(const std::string& name, int32_t first,
                                                   const std::vector<bool>& bits);
    std::vector<std::shared_ptr<Variable>> addSystemMetaBitVariables(const std::string& name, bool hidden,
                                                                     int32_t first, const std::vector<bool>& bits);
    /// Erases the layout from index n on (static part, or the dynamic part past it).
    void truncateVariables(uint64_t n);
    /// Installs "#depth" raised by 1 after every transition (once).
    void enableDepthCounter();
    /// Creates "#dist" (once).
    void ensureDistVariable();
    /// "#depth" and "#dist" once made, null before.
    Variable* depthVariable() const { return depth.get(); }
    Variable* distVariable() const { return dist.get(); }
    /// With `on`, a state's cost is its depth (SymbolicState::cost), and of two
    /// states with the same zone only the shallower covers the other
    /// (SymbolicState::relation); off, states cost nothing. Off when made.
    /// Pre: enableDepthCounter has run when `on`.
    void costByDepth(bool on);
    /// The variable that is a state's cost, null when states cost nothing.
    Variable* stateCost() const { return costVariable; }
    /// The clock indices of the clock variables whose layout indices lie in s.
    IntervalSet intersectIntervals(const IntervalSet& s) const;

    // ---- Queries ----------------------------------------------------------

    /// The first static variable with exactly this name, or null.
    std::shared_ptr<Variable> findVariable(const std::string& name) const;
    /// The first static process with exactly this name, or null.
    Process* findProcess(const std::string& name) const;
    /// "delay" for -1.
    std::string actionName(int32_t index) const;
    /// The clock variable at a clock index (plain, hybrid, then dynamic). Pre: valid index.
    ClockVariable* getClock(uint32_t index) const;
    bool hasGlobalTimeClock() const { return true; }
    /// Process at a process index (static, then dynamic), or null when out of range.
    Process* getProcess(size_t index) const;
    /// Layout variable at a layout index (static, then dynamic), or null when
    /// out of range; for a cell of an array run, the record of that cell alone.
    Variable* getVariable(size_t index) const;
    /// The number of layout cells (static and dynamic).
    size_t layoutSize() const { return variables.size() + dynamicVariables.size(); }
    size_t processCount() const { return processes.size() + dynamicProcesses.size(); }
    size_t clockCount() const { return clocks.size() + hybridClocks.size() + dynamicClocks.size(); }

    /// The invariant of the current location of every static process and
    /// live dynamic instance holds; on the first failure stores the location
    /// slot through `failed` (when given).
    bool checkInvariants(EvaluationContext& context, uint32_t* failed) const;
    /// The answer to a state that breaks an invariant: raises
    /// CannotEvaluateExpression "Invalid invariant for this state" at the
    /// invariant of process `process`'s location in `context` (at no position
    /// when that location has none).
    [[noreturn]] void throwInvalidInvariant(EvaluationContext& context, uint32_t process) const;

    // ---- Printers of discrete states --------------------------------------

    /// "( P.loc Q.loc )" over the processes the mask admits (null: all).
    void printLocations(const DiscreteState& state, std::ostream& out, const char* mask = nullptr) const;
    /// "name=value" per printable state variable (names not starting with '#').
    std::ostream& printVariables(const DiscreteState& state, std::ostream& out) const;
    std::ostream& printState(const DiscreteState& state, std::ostream& out, const char* mask = nullptr) const;

    // ---- Defined in files of their own, one per job ------------------------

    // System operations (system_operations.cpp).
    /// Access analysis of every static process, then the construction hooks; sets active.
    void activate();
    /// The destruction hooks when active (once); clears active.
    void deactivate();
    void runOnBegin(EvaluationContext& context);
    void runOnEnd(EvaluationContext& context);
    /// Drops the dynamic processes, variables and clocks and their slot counts.
    void clearDynamic();
    /// A pooled state in the initial locations with the initial values and the
    /// zero zone narrowed by the initial invariants. Throws
    /// InitialStateUndefinedException (the state then goes back to the pool).
    SymbolicState* initialSymbolicState();
    /// Fills bits (2 * ((clocks + 31) / 32) words: stopped set, then seen set)
    /// and tells whether some ordinary clock is stopped in the current
    /// locations; untouched when no location gives an ordinary clock a rate.
    bool stoppedClocks(EvaluationContext& context, uint32_t* bits) const;
    /// beforeUpdate, every edge's update in order, afterUpdate (buffered when modestUpdates).
    void applyUpdates(EvaluationContext& context, Transition t);
    /// LogicError "ZUBA does not support stop-watches" once a delay stopped a clock.
    void assertNoStopwatches() const;
    // Channel priorities (channel_priorities.cpp).
    /// Places every channel of `upper` above every channel of `lower`.
    void addPriorityOrder(const std::vector<int32_t>& upper, const std::vector<int32_t>& lower);
    /// Unmentioned channels stand where the default level (index 0) stands.
    void addDefaultPriority(const std::vector<bool>& mentioned);
    /// Closes the relation transitively; false with `message` set on a cycle;
    /// sets totalPriorityOrder when the levels are totally ordered.
    bool checkChannelPriorities(std::string& message);
    // Statistics and printers (printers.cpp).
    void resetStatistics();
    void printStatistics(std::ostream& out) const;
    std::ostream& print(std::ostream& out) const;
    std::ostream& printVariableLayout(std::ostream& out) const;

    // ---- Data -------------------------------------------------------------

    int32_t actionCount = 0;
    std::vector<std::string> actionNames;
    bool modestUpdates = false;
    std::vector<int32_t> updateBuffer;
    std::vector<std::shared_ptr<Process>> processes;
    std::vector<std::shared_ptr<Process>> dynamicProcesses;
    VariableLayout variables;
    VariableLayout dynamicVariables;
    IntervalSet stateIds;
    IntervalSet clockIds;
    IntervalSet locationIds;
    // The per-kind lists hold each variable once; an array run stands for
    // all its cells (iterate them with forEachCell, variable.h).
    std::vector<Variable*> intVariables;
    std::vector<Variable*> dynamicIntVariables;
    std::vector<Variable*> stateMetaVariables;
    std::vector<Variable*> systemMetaVariables;
    std::vector<Variable*> stateVariables;
    std::vector<Variable*> dynamicStateVariables;
    std::vector<Variable*> fpVariables;
    std::vector<Variable*> dynamicFpVariables;
    uint64_t hybridClockBase = 0;
    std::vector<ClockVariable*> clocks;
    std::vector<ClockVariable*> hybridClocks;
    std::vector<ClockVariable*> dynamicClocks;
    int32_t timeClock = 1;
    uint64_t intSlotCount = 0;
    uint64_t dynamicIntSlotCount = 0;
    uint64_t stateMetaSlotCount = 0;
    uint64_t fpSlotCount = 0;
    uint64_t dynamicFpSlotCount = 0;
    bool prioritised = false;
    bool hasGlobalStateVariables = false;
    ZOLT::sync_style_t syncSemantics = ZOLT::sync_style_t::NONE;
    bool hasStopwatches = false;
    /// An edge synchronising on an urgent channel has a clock guard.
    bool clockGuardOnUrgentEdge = false;
    bool hasClockCopies = false;
    /// A controllable edge has a guard with a strict lower bound (game solving).
    bool strictControllableGuard = false;
    /// A receiver of a broadcast channel has a clock guard: successors and
    /// liveness must split broadcasts, and local extrapolation is unsafe.
    bool broadcastReceiverClockGuard = false;
    /// A location has a strict invariant (game solving).
    bool strictInvariants = false;
    bool stopwatchesUsed = false;
    bool totalPriorityOrder = false;
    bool fpClockRates = false;
    bool usesFloatingPoint = false;
    bool usesFpFunctions = false;
    std::vector<bool> channelPriorities;
    std::shared_ptr<Expression> beforeUpdate;
    std::shared_ptr<Expression> afterUpdate;
    std::list<std::pair<std::shared_ptr<Expression>, std::shared_ptr<Expression>>> progressMeasures;
    std::list<GanttChart> ganttCharts;
    LocationTable locations;
    /// Recycled symbolic states. The symbolic state's file owns their
    /// life cycle: it sets `statePoolDeleter`, which the destructor calls for
    /// every state still pooled.
    std::vector<SymbolicState*> statePool;  // LIFO; a vector keeps its capacity, so reuse never allocates
    void (*statePoolDeleter)(SymbolicState*) = nullptr;
    std::vector<const ZOLT::template_t*> dynamicTemplates;
    std::vector<std::shared_ptr<Expression>> onConstruct;
    std::vector<std::shared_ptr<Expression>> onDestruct;
    std::vector<std::shared_ptr<Expression>> onBegin;
    std::vector<std::shared_ptr<Expression>> onEnd;
    std::vector<std::string> strings;
    bool active = false;

private:
    std::shared_ptr<Variable> depth;
    std::shared_ptr<Variable> dist;
    Variable* costVariable = nullptr;
};
