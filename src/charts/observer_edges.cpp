// The observer's edges besides the forward progress: listening loops for
// communications the chart does not name, resets when a cold condition fails
// or the prechart is left, the prechart loops of invariant charts, and the
// error location.

#include "charts/translator.h"

#include "compiler/expression_analyser.h"
#include "compiler/system_compiler.h"
#include "model/document/document.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace charts {

using namespace ZOLT::Constants;
using ZOLT::cut_t;
using ZOLT::expression_t;
using ZOLT::simregion_t;
using ZOLT::type_t;

namespace {

bool isCommitted(const ZOLT::location_t& location) { return location.uid.getType().is(COMMITTED); }

// Compares message numbers; a region that holds only a condition or an update never matches.
bool carriesMessage(const std::vector<simregion_t>& regions, const ZOLT::message_t& message)
{
    return std::any_of(regions.begin(), regions.end(), [&](const simregion_t& region) {
        return region.message != nullptr && region.message->nr == message.nr;
    });
}

// An edge without any guard is not a match: the expression has to be present and be the constant
// 1.
bool isConstantOne(const expression_t& e) { return !e.empty() && e.getKind() == CONSTANT && e.getValue() == 1; }

}  // namespace

// Lists the channels the processes synchronise on, with each process's parameters replaced by
// their values. Entries are told apart by the channel's text alone, so a send and a receive on the
// same channel give one entry, and callers should use only the channel and not the direction.
std::vector<expression_t> Translator::collectSystemSyncs()
{
    std::vector<expression_t> syncs;
    auto take = [&](const expression_t& sync) {
        if (!containsSameChannel(syncs, sync[0].str()))
            syncs.push_back(sync);
    };
    for (ZOLT::instance_t& process : document.getProcesses()) {
        if (process.templ == nullptr)
            continue;
        for (const ZOLT::edge_t& edge : process.templ->edges) {
            if (edge.sync.empty())
                continue;
            const expression_t sync = cloneSubstituted(edge.sync, process);
            const expression_t& channel = sync[0];
            std::optional<ExpressionAnalyser::range_t> range;
            // For an array element the second operand is the index. If its type is a range, the
            // analyser is asked for the values it can take, so an index from 0 to 2 later yields
            // three separate channels.
            if (channel.getSize() > 1 && channel[1].getType().is(RANGE)) {
                try {
                    range = compiler->getAnalyser().getRange(channel[1]);
                } catch (const std::exception&) {
                    // An index without a known range is taken as written.
                }
            }
            if (range) {
                // One synchronisation per element the index can reach.
                for (int32_t v = range->lower; v <= range->upper; ++v) {
                    // Each value needs its own deep copy, as the index is overwritten in place.
                    expression_t element = sync.deepClone();
                    element[0][1] = expression_t::createConstant(v);
                    take(element);
                }
            } else {
                take(sync);
            }
        }
    }
    return syncs;
}

// Compares line numbers rather than messages, so two messages between the same lines on one
// channel add their negated pair to the loop guard only once.
bool Translator::isNewProcessPair(const ZOLT::message_t& message, const std::vector<const ZOLT::message_t*>& seen)
{
    const int32_t sender = lineNumber(message.src);
    const int32_t receiver = lineNumber(message.dst);
    return std::none_of(seen.begin(), seen.end(), [&](const ZOLT::message_t* other) {
        return lineNumber(other->src) == sender && lineNumber(other->dst) == receiver;
    });
}

// Gives every location that is not committed a receiving self-loop for each chart channel the
// system uses. If the chart names the pairs (1, 2) and (1, 3) on a channel, the loop is open to
// any sender and receiver except these two, and the progress, reset and error edges deal with
// those.
void Translator::addListeningLoops()
{
    for (const expression_t& sync : collectSystemSyncs()) {
        const expression_t& channel = sync[0];
        if (!isChartChannel(channel))
            continue;
        const std::string text = channel.str();
        std::vector<const ZOLT::message_t*> pairs;
        for (const ZOLT::message_t& message : chart().messages) {
            if (message.label.empty())
                continue;
            // The system's channels already have their parameters replaced, so the chart's label
            // needs the same treatment before the texts can be compared.
            if (cloneSubstituted(message.label[0], *chartInstance).str() == text && isNewProcessPair(message, pairs))
                pairs.push_back(&message);
        }
        // Only a communication between a pair the chart does not name here.
        expression_t guard;
        for (const ZOLT::message_t* message : pairs)
            guard = conjoinGuard(guard, expression_t::createUnary(NOT, messageGuard(*message), {},
                                                                  type_t::createPrimitive(BOOL)));

        std::vector<std::string> listening;
        for (const ZOLT::location_t& location : currentTemplate->locations)
            if (!isCommitted(location))
                listening.push_back(location.uid.getName());
        for (const std::string& name : listening) {
            beginEdge(name, name);
            if (currentEdge != nullptr) {
                currentEdge->sync = expression_t::createSync(channel, SYNC_RECEIVE, currentPosition());
                // The list can be empty although the channel belongs to the chart, because
                // isChartChannel accepts any element of an array by its name: the chart may use
                // element 1 and the system element 2. Such a loop gets no pair test and no reset.
                if (!pairs.empty()) {
                    currentEdge->guard = guard;
                    currentEdge->assign = resetSenderReceiver();
                }
            }
            proc_edge_end(name.c_str(), name.c_str());
        }
    }
}

// Sends the observer back to the initial location when a cold condition that may come next does
// not hold. A cold condition x < 5 and y == 2 gives two edges, one guarded by x >= 5 and one by y
// != 2, since a guard per disjunct avoids a disjunction in one guard. Hot conditions are left to
// addErrorLocation.
void Translator::addColdConditionResets()
{
    const std::string initial = initialLocationName();
    for (size_t k = 0; k < cutLocations.size(); ++k) {
        const std::string from = locationName(cutLocations[k].location);
        for (const simregion_t& region : enabledSimregions(cutLocations[k].cut)) {
            if (region.condition == nullptr || region.condition->isHot)
                continue;
            negatedDisjuncts.clear();
            negateCondition(region.condition->label, true);
            // negatedDisjuncts is a member shared by every negation, so it is cleared before each
            // use and copied afterwards. The return value is no substitute, as it is empty for a
            // conjunction.
            const std::vector<expression_t> disjuncts = negatedDisjuncts;
            for (const expression_t& disjunct : disjuncts) {
                beginEdge(from, initial);
                if (currentEdge != nullptr) {
                    expression_t guard = disjunct;
                    // A condition tied to a message is judged only when that message occurs: the
                    // edge listens on its channel, tests its pair and clears the registers.
                    if (region.message != nullptr) {
                        guard = conjoinGuard(disjunct, messageGuard(*region.message));
                        currentEdge->assign = resetSenderReceiver();
                        currentEdge->sync = region.message->label;
                    }
                    currentEdge->guard = inObserverScope(guard);
                }
                proc_edge_end(from.c_str(), initial.c_str());
            }
        }
    }
}

// From each started cut still in the prechart, any chart message that may not come next leads back
// to lpmin. Nothing is an error yet at this stage, so the observer simply starts over.
void Translator::addPrechartResets()
{
    for (size_t k = 0; k < cutLocations.size(); ++k) {
        const cut_t& cut = cutLocations[k].cut;
        const std::vector<simregion_t> enabled = enabledSimregions(cut);
        // The empty test has to precede the call of front, because a full cut has no enabled
        // regions.
        if (cut.simregions.empty() || enabled.empty() || !cut.stillInPrechart(enabled.front()))
            continue;
        const std::string from = locationName(cutLocations[k].location);
        for (const ZOLT::message_t& message : chart().messages) {
            // Messages that may come next already have their progress edge; a reset beside it
            // would let the observer drop a run that follows the chart.
            if (carriesMessage(enabled, message))
                continue;
            beginEdge(from, "lpmin");
            labelMessageEdge(message, MessageEdge::guardAndReset);
            proc_edge_end(from.c_str(), "lpmin");
        }
    }
}

// Lets the observer stay in lpmin on any message of the chart, whoever exchanges it, so that it
// need not start following the chart at the first match. A message that already has such a loop is
// skipped.
void Translator::addPrechartLoops()
{
    for (const simregion_t& region : chartSimregions) {
        if (region.message == nullptr)
            continue;
        const ZOLT::message_t& message = *region.message;
        if (hasConstantGuardEdge("lpmin", "lpmin", message.label))
            continue;
        beginEdge("lpmin", "lpmin");
        labelMessageEdge(message, MessageEdge::labelOnly);
        proc_edge_end("lpmin", "lpmin");
        removeConstantGuardLoops("lpmin", "lpmin", cloneSubstituted(message.label, *chartInstance));
    }
}

// Removes the edges between two locations that synchronise as given and whose guard is literally
// the constant 1. Loops with a pair test stay, and so does an edge whose guard is empty. Both
// names must resolve, or it throws before anything is removed.
void Translator::removeConstantGuardLoops(const std::string& from, const std::string& to, const expression_t& sync)
{
    const ZOLT::symbol_t source = resolveOrThrow(from);
    const ZOLT::symbol_t target = resolveOrThrow(to);
    if (currentTemplate == nullptr)
        return;
    auto& edges = currentTemplate->edges;
    // The edge currentEdge points at may be among those erased, so the pointer is dropped first.
    currentEdge = nullptr;
    edges.erase(std::remove_if(edges.begin(), edges.end(),
                               [&](const ZOLT::edge_t& edge) {
                                   return edge.src != nullptr && edge.dst != nullptr && edge.src->uid == source &&
                                          edge.dst->uid == target && !edge.sync.empty() && edge.sync.equal(sync) &&
                                          isConstantOne(edge.guard);
                               }),
                edges.end());
}

void Translator::addErrorLocation()
{
    // Locations are numbered from 0, so the count before the new one is added is the number it
    // will get.
    const int32_t index = static_cast<int32_t>(currentTemplate->locations.size());
    proc_location("Err", false, false);
    errId = index;
    proc_location_commit("Err");

    for (size_t k = 0; k < cutLocations.size(); ++k) {
        const cut_t& cut = cutLocations[k].cut;
        const std::vector<simregion_t> enabled = enabledSimregions(cut);
        // The full cut has run the chart to its end, and a cut still in the prechart may be
        // abandoned without error, so neither gets an edge to the error location.
        if (cutLocations[k].location == lmaxId || (!enabled.empty() && cut.stillInPrechart(enabled.front())))
            continue;
        const std::string from = locationName(cutLocations[k].location);
        // Outside the prechart every message that may not come next is an error.
        for (const simregion_t& region : chartSimregions) {
            if (region.message == nullptr ||
                std::any_of(enabled.begin(), enabled.end(), [&](const simregion_t& e) { return e.nr == region.nr; }))
                continue;
            beginEdge(from, "Err");
            // Unlike the reset edges this one does not clear the registers.
            labelMessageEdge(*region.message, MessageEdge::guardOnly);
            proc_edge_end(from.c_str(), "Err");
        }
        // A hot condition that fails is an error, with one edge per disjunct as for the cold ones.
        // For x <= 3 or y > 0 there is a single edge, guarded by x > 3 and y <= 0.
        for (const simregion_t& region : enabled) {
            if (region.condition == nullptr || !region.condition->isHot)
                continue;
            negatedDisjuncts.clear();
            negateCondition(region.condition->label, true);
            const std::vector<expression_t> disjuncts = negatedDisjuncts;
            for (const expression_t& disjunct : disjuncts) {
                beginEdge(from, "Err");
                if (currentEdge != nullptr) {
                    expression_t guard = disjunct;
                    // With a message attached, the failure counts only at the moment the message
                    // passes between its own two lines.
                    if (region.message != nullptr) {
                        guard = conjoinGuard(disjunct, messageGuard(*region.message));
                        currentEdge->sync = region.message->label;
                    }
                    currentEdge->guard = inObserverScope(guard);
                }
                proc_edge_end(from.c_str(), "Err");
            }
        }
    }
}

}  // namespace charts
