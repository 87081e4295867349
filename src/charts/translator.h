#pragma once
// The translator of a sequence chart into an observer automaton: a document
// builder that rewrites the checker's document through the same builder
// operations the parser uses, so that its own overrides are honoured.
//
// This header declares the translator's state and its building blocks:
// the expression makers (guards, updates, negated conditions, parameter
// substitution), the observer's location names, the unique declarations
// (message registers, flags, shadow channels), the opening, instantiation
// and copying of templates, the chart set-up (instance lines checked
// against the compiled processes, process sets flattened, processes
// numbered, shared templates copied), the observer's cut automaton with its
// reset, error and listening edges, the split and instrumented sending edges
// of the system, and the translation that runs them all (translate).
//
// Failures are exceptions: std::logic_error "Unresolved symbol" when a name
// the translator needs does not resolve in the builder's current scope, and
// the errors named at each operation. Nothing is caught: the document keeps
// what was added before a failure. Runs on the engine's one thread.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/builders/document_builder.h"
#include "model/document/chart.h"
#include "model/document/expression.h"
#include "model/document/instance.h"
#include "model/document/symbol.h"
#include "model/document/template.h"

class SystemCompiler;
class System;

namespace charts {

/// Argument mapping of an instantiation: parameter symbol to argument.
using ArgumentMapping = std::map<ZOLT::symbol_t, ZOLT::expression_t>;

/// A compiled process's argument bindings: (parameter name, value text).
using ArgumentBindings = std::vector<std::pair<std::string, std::string>>;

/// A cut of the chart with the index of the observer location that stands
/// for it. Kept in the order the cuts were found, the empty cut first.
struct CutLocation
{
    ZOLT::cut_t cut;
    int32_t location = -1;
};

/// How labelMessageEdge puts a message on an edge.
enum class MessageEdge {
    guardAndReset,  ///< src == a && dst == b, reset src and dst, the message's label
    guardOnly,      ///< src == a && dst == b and the label
    labelOnly       ///< the label alone, no guard, no update
};

class Translator : public ZOLT::DocumentBuilder
{
public:
    /// A translator over `document` for the chart process `chartInstance`
    /// (its template is the chart). `compiler` evaluates constants and
    /// `system` is the document's compiled system; neither the document, the
    /// compiler nor the chart instance is owned, and all must outlive it.
    Translator(ZOLT::Document& document, SystemCompiler* compiler, ZOLT::instance_t* chartInstance,
               std::shared_ptr<System> system);
    ~Translator() override;

    // --- Expression makers (the translator's own builder operations) --------
    // Each resolves `name` in the builder's current scope.
    // Throw std::logic_error "Unresolved symbol" when it does not resolve.

    /// name = value, at the builder's position, typed as the variable.
    virtual ZOLT::expression_t makeAssignment(const std::string& name, int32_t value);
    /// appendToUpdate(update, makeAssignment(name, value)).
    virtual ZOLT::expression_t appendAssignment(const ZOLT::expression_t& update, const std::string& name,
                                                int32_t value);
    /// name == value, without position, typed int.
    virtual ZOLT::expression_t makeEquality(const std::string& name, int32_t value);
    /// conjoinGuard(guard, makeEquality(name, value)).
    virtual ZOLT::expression_t appendEquality(const ZOLT::expression_t& guard, const std::string& name,
                                              int32_t value);

    // --- Companions of the expression makers -------------------------------

    /// `e` alone when `guard` is empty or the constant 1; else guard && e.
    ZOLT::expression_t conjoinGuard(const ZOLT::expression_t& guard, const ZOLT::expression_t& e) const;
    /// `e` alone when `update` is empty or any constant; else update, e.
    ZOLT::expression_t appendToUpdate(const ZOLT::expression_t& update, const ZOLT::expression_t& e) const;
    /// name = true / name = false. Throws as makeAssignment.
    ZOLT::expression_t makeFlagAssignment(const std::string& name, bool value);
    ZOLT::expression_t appendFlagAssignment(const ZOLT::expression_t& update, const std::string& name, bool value);
    /// src = 0, dst = 0 under the current register names.
    ZOLT::expression_t resetSenderReceiver();
    /// name, or !name when `positive` is false. Throws as makeAssignment.
    ZOLT::expression_t makeFlagTest(const std::string& name, bool positive);
    ZOLT::expression_t conjoinFlagTest(const ZOLT::expression_t& guard, const std::string& name, bool positive);

    /// The negation of a chart condition. A conjunction adds the negation of
    /// each operand to negatedDisjuncts and returns nothing; a disjunction
    /// gives the conjunction of the negated operands; a comparison gives its
    /// complement; each is added to negatedDisjuncts when `collect` holds.
    /// Any other kind gives the empty expression and adds nothing.
    ZOLT::expression_t negateCondition(const ZOLT::expression_t& condition, bool collect);

    /// Replaces, in place, every leaf naming a parameter of `instance`'s
    /// argument mapping (matched by name) by the constant value of its
    /// argument. Shared sub-trees are changed for every holder.
    void substituteParameters(ZOLT::expression_t& e, const ZOLT::instance_t& instance);
    /// substituteParameters on a deep copy of `e`.
    ZOLT::expression_t cloneSubstituted(const ZOLT::expression_t& e, const ZOLT::instance_t& instance);

    /// Whether some chart message is on channel `channel`: for an element of
    /// a channel array, by the array's name (any index matches); otherwise by
    /// the printed channel.
    bool isChartChannel(const ZOLT::expression_t& channel) const;

    /// Predicate: a synchronisation whose channel prints as `text`.
    struct textEquals
    {
        std::string text;
        bool operator()(const ZOLT::expression_t& sync) const;
    };
    /// The first synchronisation of [first, last) on the channel printed
    /// `text`, or last.
    template <class Iterator>
    static Iterator findSameChannel(Iterator first, Iterator last, const std::string& text)
    {
        for (textEquals same{text}; first != last; ++first)
            if (same(*first))
                return first;
        return last;
    }
    /// Whether `syncs` holds a synchronisation on the channel printed `text`.
    static bool containsSameChannel(const std::vector<ZOLT::expression_t>& syncs, const std::string& text);

    // --- Observer location names and template queries -----------------------

    /// "lpmin" when the chart has a prechart, else "lmin".
    std::string initialLocationName() const;
    /// Name of the next location of the open template, whose index (the
    /// current number of locations) goes to `index`: "lmax" (recorded as
    /// lmaxId) when `full`, else "lmin" (lminId) when `initial`, else "idN".
    std::string newCutLocationName(bool initial, bool full, int32_t& index);
    /// Name of location `index`: the initial name for 0, then "lmin", "lmax",
    /// "Err" at their recorded indices, else "idN".
    std::string locationName(int32_t index) const;
    static std::string numberedName(const std::string& text, int32_t number);
    /// Makes location `index` committed when `region` is the first of
    /// `enabled` and carries no message.
    void commitLocation(const ZOLT::simregion_t& region, int32_t index, const std::vector<ZOLT::simregion_t>& enabled);
    /// Whether the open template has an edge from `from` to `to`: any such
    /// edge when `sync` is empty, else one with an equal synchronisation and
    /// the constant guard 1. Throws std::logic_error "Unresolved symbol"
    /// when a location name does not resolve.
    bool hasConstantGuardEdge(const std::string& from, const std::string& to, const ZOLT::expression_t& sync) const;
    /// At least two processes of the document are instances of `templ`.
    bool sharesTemplate(const ZOLT::template_t& templ) const;

    // --- Unique declarations and shadow channels ----------------------------

    /// Declares `name` a global int[-32768,32767] without initialiser; the
    /// register names (srcName, dstName) are first made unique by appending
    /// "_o" while they resolve.
    void declareRangeVariable(std::string& name);
    /// Declares `name` a global bool set to `initial`; the flag names
    /// (nxtCmtName, mayFireName) are first made unique as above.
    void declareFlag(std::string& name, bool initial);
    /// The symbol of `name`, declared first when it does not resolve: a plain
    /// channel, or an array of plain channels over the index range of the
    /// array that `sync` synchronises on. Throws std::logic_error
    /// "Unresolved symbol" when the declaration cannot be found again.
    ZOLT::symbol_t declareShadowChannel(const ZOLT::expression_t& sync, const std::string& name);
    /// Some global channel or channel array has a name ending in `suffix`.
    bool suffixClashes() const;
    /// Keeps suffix "_o", or makes it "_o0", "_o1" ... the first that no
    /// global channel name ends with.
    void chooseSuffix();
    /// Moves every synchronisation of the observer template onto the shadow
    /// of its channel (the channel's name followed by `suffix`).
    void shadowObserverChannels();
    /// Declares the committed-step flag, sets and clears it on the observer's
    /// edges into and out of committed locations, and forbids the system's
    /// sends on chart channels from committed locations while it is set.
    void markCommittedSteps();

    // --- Templates -------------------------------------------------------------

    /// Opens the template `name` with the parameters, variables and functions
    /// (printed and parsed again in its scope) of `chart`; close it with
    /// proc_end.
    void beginTemplate(const ZOLT::template_t& chart, const std::string& name);
    /// Declares the instance `name` of the template `templateName` with the
    /// arguments of `mapping` (in the template's parameter order), of which
    /// there must be `argumentCount`, and answers its record. A refused
    /// instantiation is recorded in the document's errors and then throws
    /// std::logic_error "Unresolved symbol", as does any instance that cannot
    /// be found afterwards.
    ZOLT::instance_t* instantiate(const std::string& name, const std::string& templateName, size_t argumentCount,
                                  const ArgumentMapping& mapping);
    /// A copy of `templ` named `name` + "Template" (`name` is extended in
    /// place) with its locations, marks and edges, whose expressions refer to
    /// the copy's own declarations. Throws std::length_error for a name too
    /// long to extend.
    ZOLT::template_t& copyTemplate(const ZOLT::template_t& templ, std::string& name);

    // --- Chart set-up -------------------------------------------------------------

    /// Resets the names, declares the message registers, checks the instance
    /// lines, flattens process sets, numbers the processes, takes the chart's
    /// simregions and copies every template that processes share.
    void prepareChart();
    /// Names every instance line after its process with arguments and checks
    /// that the compiled system has that process.
    /// Throws std::runtime_error "$No_such_TA_process: <name>" otherwise.
    void checkInstanceLines();
    /// Replaces every process set by one process per member, P(1,2) by P1_2.
    /// Throws std::logic_error "Unresolved symbol" when a member's template
    /// or full name does not resolve.
    void flattenProcesses();
    /// The integer mapping of a compiled process's bindings. Names resolve
    /// in the builder's current scope; the first value of a name stays.
    /// Throws std::logic_error "Unresolved symbol", or "Error in
    /// Translator::getMapping()." for a value that does not start with an int32.
    ArgumentMapping getMapping(const ArgumentBindings& bindings);

    // --- The observer's cut automaton ---------------------------------------

    /// The initial location, one location per cut reachable from the empty
    /// cut with its progress edges, "lmax" (committed) and its edge back to
    /// the initial location, in the open observer template.
    /// Throws std::logic_error "$Chart_element_can_never_come_next" when a
    /// cut that is not full has no element that may come next.
    void buildCutGraph();
    /// Adds the locations and progress edges reachable from `cut` (depth
    /// first); `cut` holds the same simregions again on return.
    /// Throws std::logic_error "Source not found" for a cut never recorded.
    void exploreCut(ZOLT::cut_t& cut);
    /// The simregions that may come next after `cut`: first on every line
    /// they involve; prechart ones before the main chart, message-free ones
    /// before messages.
    std::vector<ZOLT::simregion_t> enabledSimregions(const ZOLT::cut_t& cut) const;
    /// Writes the simregion's condition, update and message onto the current edge.
    void labelSimregionEdge(const ZOLT::simregion_t& region);
    /// src == a && dst == b for the numbers of the message's sender and receiver.
    ZOLT::expression_t messageGuard(const ZOLT::message_t& message);
    /// Puts `message` on the current edge in the given manner.
    void labelMessageEdge(const ZOLT::message_t& message, MessageEdge manner);
    /// The entry of cutLocations holding the same simregions as `cut`, or null.
    const CutLocation* findCut(const ZOLT::cut_t& cut) const;

    // --- Reset, error and listening edges --------------------------------------

    /// One synchronisation per channel the system's edges use (array
    /// elements over a ranged index expanded), in order of first use.
    std::vector<ZOLT::expression_t> collectSystemSyncs();
    /// No message of `seen` has the sender and receiver numbers of `message`.
    bool isNewProcessPair(const ZOLT::message_t& message, const std::vector<const ZOLT::message_t*>& seen);
    /// Self-loops on every non-committed observer location that hear the
    /// system's communications on chart channels other than the chart's messages.
    void addListeningLoops();
    /// Edges back to the initial location when a cold condition fails.
    void addColdConditionResets();
    /// Edges back to "lpmin" when a message leaves the prechart unexpectedly.
    void addPrechartResets();
    /// Unguarded self-loops on "lpmin" for the chart's messages (invariant charts).
    void addPrechartLoops();
    /// Removes the edges from `from` to `to` on `sync` whose guard is the
    /// constant 1. Throws std::logic_error "Unresolved symbol".
    void removeConstantGuardLoops(const std::string& from, const std::string& to, const ZOLT::expression_t& sync);
    /// The committed location "Err" and its edges for unexpected messages and
    /// failed hot conditions outside the prechart.
    void addErrorLocation();

    // --- The system's edges ------------------------------------------------------

    /// Declares the send-permission flag and splits every sending edge on a
    /// chart channel in two through a new committed location; the second
    /// half sends on the shadow channel. Throws std::logic_error
    /// "$Chart_messages_cannot_be_sent_from_or_to_a_branchpoint" for a
    /// sending edge on a chart channel that starts or ends at a branchpoint,
    /// and "$Chart_channels_cannot_be_chosen_by_select_variables" for one
    /// whose channel index reads a select variable of the edge. The first
    /// half keeps the select variables of the edge it replaces.
    void splitSenderEdges();
    /// Every edge on a chart channel (shadow channels aside) records its
    /// process number: senders into src, receivers into dst.
    void instrumentSystemEdges();
    /// Every process's member list becomes that of the template it runs now,
    /// so that later queries can name the locations the split added.
    void refreshProcessTypes();

    // --- Composition ---------------------------------------------------------------

    /// The observer template and its process (not yet in the system line).
    void buildObserver();
    /// All phases: the observer, the shadow channels, the split and
    /// instrumented system edges, and the observer process added to the
    /// system with priority 0. Throws std::logic_error "Unresolved observer
    /// TA symbol" and whatever the phases throw; nothing is caught.
    void translate();

    // --- State -----------------------------------------------------------------

    SystemCompiler* compiler;                    ///< not owned
    ZOLT::instance_t* chartInstance;             ///< the chart process; not owned
    ZOLT::instance_t* observerInstance = nullptr;  ///< the observer process; not owned
    std::shared_ptr<System> system;
    std::vector<CutLocation> cutLocations;        ///< every cut met, in the order found
    std::map<std::string, int32_t> processNumbers;  ///< process name -> number from 1
    std::string templateName = "obsTATemplate";
    std::string srcName = "src";        ///< sender-number register
    std::string dstName = "dst";        ///< receiver-number register
    std::string nxtCmtName = "nxtCmt";  ///< committed-step flag
    std::string mayFireName = "mayFire";  ///< send-permission flag
    std::string suffix = "_o";          ///< of shadow channel names
    int32_t lminId = -1;
    int32_t lmaxId = -1;
    int32_t errId = -1;
    std::vector<ZOLT::simregion_t> chartSimregions;  ///< in chart order
    std::vector<ZOLT::expression_t> negatedDisjuncts;  ///< filled by negateCondition

protected:
    /// The chart template.
    ZOLT::template_t& chart() const;
    /// Appends "_o" to `name` while it resolves in the current scope.
    void makeUnique(std::string& name) const;
    /// The symbol `name` resolves to. Throws std::logic_error "Unresolved symbol".
    ZOLT::symbol_t resolveOrThrow(const std::string& name) const;
    /// The process number of an instance line (0, entered, when it has none).
    int32_t lineNumber(const ZOLT::instance_line_t* line);
    /// Starts an unguarded, uncontrollable "SKIP" edge of the open template.
    void beginEdge(const std::string& from, const std::string& to);
    /// `e` with its names looked up again in the open template's scope.
    ZOLT::expression_t inObserverScope(const ZOLT::expression_t& e) const;
};

}  // namespace charts
