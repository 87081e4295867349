// The observer's cut automaton: one location per cut of the chart reachable
// from the empty cut, and one progress edge per cut and simregion that may
// come next.

#include "charts/translator.h"

#include "model/document/document.h"

#include <algorithm>
#include <stdexcept>

namespace charts {

using namespace ZOLT::Constants;
using ZOLT::cut_t;
using ZOLT::expression_t;
using ZOLT::simregion_t;

namespace {

// Simregions are handed around as copies here, so identity goes by number: two copies of one
// element count as the same element.
bool sameNumber(const simregion_t& a, const simregion_t& b) { return a.nr == b.nr; }

/// A cut that is not full must have something that may come next: an
/// ordering in which some element never comes first on all its lines leaves
/// the observer with nowhere to go, and we refuse such a chart.
[[noreturn]] void refuseStuckCut() { throw std::logic_error{"$Chart_element_can_never_come_next"}; }

}  // namespace

// A message end without an instance line gets 0, the same value resetSenderReceiver writes back
// into both registers.
int32_t Translator::lineNumber(const ZOLT::instance_line_t* line)
{
    return line != nullptr ? processNumbers[line->uid.getName()] : 0;
}

// Clears currentEdge before asking for a new edge. If the builder sets none, the labelling methods
// see null and return, instead of overwriting the labels of the edge made before.
void Translator::beginEdge(const std::string& from, const std::string& to)
{
    currentEdge = nullptr;
    proc_edge_begin(from.c_str(), to.c_str(), false, "SKIP");
}

expression_t Translator::inObserverScope(const expression_t& e) const
{
    return currentTemplate != nullptr ? e.cloneInFrames(currentTemplate->frame, ZOLT::frame_t{}) : e;
}

// Linear search by cut equality; null means the cut has no location yet. The pointer leads into
// cutLocations, which exploreCut grows, so copy the location number out before anything is added.
const CutLocation* Translator::findCut(const cut_t& cut) const
{
    for (const CutLocation& entry : cutLocations)
        if (entry.cut.equals(cut))
            return &entry;
    return nullptr;
}

// Collects the first remaining element of each line, then drops those that stand further back on
// some other line. With lines [m1, m2] and [m2] the candidates are m1 and m2, but m2 is second on
// the first line, so only m1 stays. The result is empty for a full cut, and also when lines block
// each other, as [m1, m2] and [m2, m1] do.
std::vector<simregion_t> Translator::enabledSimregions(const cut_t& cut) const
{
    std::vector<simregion_t> rest;
    for (const simregion_t& region : chartSimregions)
        if (!cut.contains(region))
            rest.push_back(region);

    std::vector<std::vector<simregion_t>> lines;
    for (const ZOLT::instance_line_t& line : chart().instanceLines)
        lines.push_back(line.getSimregions(rest));

    std::vector<simregion_t> candidates;
    for (const auto& list : lines) {
        if (list.empty())
            continue;
        const simregion_t& first = list.front();
        // An element shared by several lines is the first of each of them, but may be offered only
        // once, or exploreCut would add its edge twice.
        if (std::none_of(candidates.begin(), candidates.end(),
                         [&](const simregion_t& c) { return sameNumber(c, first); }))
            candidates.push_back(first);
    }
    // A candidate still waits while some line has it behind another element.
    auto waits = [&](const simregion_t& candidate) {
        for (const auto& list : lines)
            for (size_t i = 1; i < list.size(); ++i)
                if (sameNumber(list[i], candidate))
                    return true;
        return false;
    };
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(), waits), candidates.end());

    // Narrows the candidates only when at least one of them is wanted, so a filter can never turn
    // a cut with successors into a stuck one.
    auto keepOnly = [&](auto&& wanted) {
        if (std::any_of(candidates.begin(), candidates.end(), wanted))
            candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                            [&](const simregion_t& c) { return !wanted(c); }),
                             candidates.end());
    };
    // The order of the two filters matters. With a prechart message and a main chart condition as
    // candidates, this one leaves just the message, and the next finds nothing free of messages
    // and keeps it. Afterwards the candidates are either all in the prechart or all outside it,
    // which callers rely on when they look at the front element alone.
    keepOnly([](const simregion_t& c) { return c.isInPrechart(); });
    keepOnly([](const simregion_t& c) { return c.message == nullptr; });
    return candidates;
}

expression_t Translator::messageGuard(const ZOLT::message_t& message)
{
    expression_t guard = makeConstant(1);
    guard = appendEquality(guard, srcName, lineNumber(message.src));
    return appendEquality(guard, dstName, lineNumber(message.dst));
}

void Translator::labelMessageEdge(const ZOLT::message_t& message, MessageEdge manner)
{
    if (currentEdge == nullptr)
        return;
    switch (manner) {
    case MessageEdge::guardAndReset:
        currentEdge->guard = messageGuard(message);
        currentEdge->assign = resetSenderReceiver();
        break;
    case MessageEdge::guardOnly: currentEdge->guard = messageGuard(message); break;
    case MessageEdge::labelOnly:
        currentEdge->guard = {};
        currentEdge->assign = {};
        break;
    }
    currentEdge->sync = message.label;
}

// Condition and update go in first because the message part builds on them: the pair test is
// conjoined to the guard just set, and the register reset is appended after the update.
void Translator::labelSimregionEdge(const simregion_t& region)
{
    if (currentEdge == nullptr)
        return;
    if (region.condition != nullptr)
        currentEdge->guard = region.condition->label;
    if (region.update != nullptr)
        currentEdge->assign = region.update->label;
    if (region.message != nullptr) {
        currentEdge->guard = inObserverScope(conjoinGuard(currentEdge->guard, messageGuard(*region.message)));
        currentEdge->sync = inObserverScope(region.message->label);
        currentEdge->assign = inObserverScope(appendToUpdate(currentEdge->assign, resetSenderReceiver()));
    }
}

void Translator::buildCutGraph()
{
    lminId = 0;
    lmaxId = 0;
    const std::string initial = initialLocationName();
    proc_location(initial.c_str(), false, false);
    proc_location_init(initial.c_str());

    cutLocations.clear();
    // The empty cut must be on record before exploration starts, since exploreCut looks up the
    // location of the cut it is given and throws if there is none.
    cutLocations.push_back({cut_t{}, 0});
    cut_t empty;
    exploreCut(empty);

    beginEdge("lmax", initial);
    proc_edge_end("lmax", initial.c_str());
    proc_location_commit("lmax");
}

// Depth-first walk over the reachable cuts, using one shared cut that grows by an element before
// each step and shrinks again after it. A known cut only gets another edge, so independent
// messages a and b give four locations, with {a, b} reached from both {a} and {b}.
void Translator::exploreCut(cut_t& cut)
{
    if (cut.simregions.size() == chartSimregions.size())
        return;
    const std::vector<simregion_t> enabled = enabledSimregions(cut);
    if (enabled.empty())
        refuseStuckCut();
    const CutLocation* source = findCut(cut);
    if (source == nullptr || source->location == -1)
        throw std::logic_error{"Source not found"};
    const int32_t sourceIndex = source->location;
    const std::string sourceName = locationName(sourceIndex);

    for (const simregion_t& region : enabled) {
        cut.simregions.push_back(region);
        std::string target;
        if (const CutLocation* known = findCut(cut)) {
            target = locationName(known->location);
        } else {
            commitLocation(region, sourceIndex, enabled);
            const bool full = cut.simregions.size() == chartSimregions.size();
            bool prechartDone = false;
            if (!full) {
                const std::vector<simregion_t> next = enabledSimregions(cut);
                if (next.empty())
                    refuseStuckCut();
                // Looking at the front is enough, because enabledSimregions never mixes prechart
                // and main chart elements.
                prechartDone = !next.front().isInPrechart() && cut.inPrechart();
            }
            int32_t index = 0;
            target = newCutLocationName(prechartDone, full, index);
            proc_location(target.c_str(), false, false);
            // Recorded before the recursion, which needs to find this cut as its source.
            cutLocations.push_back({cut, index});
            exploreCut(cut);
        }
        // The edge is begun only after the recursion, because the deeper calls begin edges of
        // their own and would move currentEdge away from this one.
        beginEdge(sourceName, target);
        labelSimregionEdge(region);
        proc_edge_end(sourceName.c_str(), target.c_str());
        // Restores the cut for the next region and, at the end, for the caller.
        cut.erase(region);
    }
}

}  // namespace charts
