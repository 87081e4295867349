/*
 * Combines the delay windows of single edges into whole transitions, each with the delays at which
 * it can be taken. successorWindows drives the rest: edges are split into internal ones, receivers
 * and senders, and a sender is then paired with one receiver or, on a broadcast channel, joined by
 * a group of them. Transitions gathered this way may still have empty windows; the urgent clip
 * removes those before the strategy sees the list. Window lists must be ascending and disjoint,
 * since the earliest start is read from the front.
 */
#include "concrete/successor_windows.h"

#include "concrete/branch_choice.h"
#include "concrete/concrete_errors.h"
#include "runtime/channels.h"
#include "runtime/concrete_state.h"
#include "runtime/edge.h"
#include "runtime/expression.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/system.h"

#include <algorithm>
#include <limits>

namespace {

// Appends the null pointer that ends an edge array; loops over a transition stop at that mark and
// not at a count.
Transition internEdges(std::initializer_list<Edge*> edges)
{
    std::vector<Edge*> list(edges);
    list.push_back(nullptr);
    return Transition::intern(list.data());
}

// Receiving edges carry their channel ids negated: a receiver on channel 3 is found by looking up
// -3.
bool receivesOn(const Edge& e, int32_t channel) { return e.channelIds.contains(-channel); }

int32_t processOf(const EdgeWindows& w) { return w.edge->process->index; }

}  // namespace

SuccessorWindows successorWindows(const ChannelLibrary& channels, TraceGenerator& generator, ConcreteState& state,
                                  double horizon)
{
    const std::vector<EdgeWindows> edges = generator.edgeWindows(state, horizon);
    std::vector<TransitionWindows> transitions = composeTransitions(channels, edges, state);
    // The bound is taken before the strategy narrows the list, so an urgent synchronisation limits
    // the delay whatever restrictToStrategy does afterwards.
    const double bound = clipToUrgentBound(channels, transitions, state);
    generator.restrictToStrategy(state, transitions, horizon);
    SuccessorWindows result;
    result.state = &state;
    result.transitions = std::move(transitions);
    result.gantt = ganttEntries(state);
    result.maxDelay = std::min(bound, generator.maxDelay(state));
    return result;
}

std::vector<TransitionWindows> composeTransitions(const ChannelLibrary& channels, const std::vector<EdgeWindows>& edges,
                                                  ConcreteState& state)
{
    const bool committed = state.hasCommitted();
    std::vector<TransitionWindows> out;
    std::vector<const EdgeWindows*> receivers;
    std::vector<const EdgeWindows*> senders;
    for (const EdgeWindows& w : edges) {
        const Edge& e = *w.edge;
        if (e.channelIds.empty()) {
            // While some location is committed, an internal edge may be taken only if it leaves a
            // committed location.
            if (!committed || e.source->committed) out.push_back({internEdges({w.edge}), w.windows});
        } else if (e.channelIds[e.channelIds.size() - 1].hi < 0) {
            // The sign tells the direction: a last id range that ends below zero, such as [-3,
            // -1], marks a receiver.
            receivers.push_back(&w);
        } else {
            senders.push_back(&w);
        }
    }
    ConcreteEvalContext c(&state);
    for (const EdgeWindows* s : senders) {
        // The synchronisation is evaluated in the current state, so a sender whose channel depends
        // on variables resolves to one channel here. channelOf throws if the value is out of
        // range.
        const ChannelRecord& channel = channelOf(channels, *s->edge, s->edge->syncValue(c));
        if (channel.broadcast)
            broadcastTransitions(*s, channel.id, receivers, state, out);
        else
            handshakeTransitions(*s, receivers, state, out, channel.id);
    }
    return out;
}

// Keeps the order of receivers and returns pointers into the caller's edge windows, which must
// outlive the result. A process never synchronises with itself.
std::vector<const EdgeWindows*> matchingReceivers(const std::vector<const EdgeWindows*>& receivers, int32_t process,
                                                  int32_t channel, const WindowList& senderWindows)
{
    std::vector<const EdgeWindows*> result;
    for (const EdgeWindows* r : receivers) {
        if (processOf(*r) == process) continue;
        if (r->windows.empty() || senderWindows.empty() || !windowsOverlap(r->windows, senderWindows)) continue;
        if (receivesOn(*r->edge, channel)) result.push_back(r);
    }
    return result;
}

void handshakeTransitions(const EdgeWindows& sender, const std::vector<const EdgeWindows*>& receivers,
                          ConcreteState& state, std::vector<TransitionWindows>& out, int32_t channel)
{
    const bool committed = state.hasCommitted();
    for (const EdgeWindows* r : matchingReceivers(receivers, processOf(sender), channel, sender.windows)) {
        if (committed && !sender.committed && !r->committed) break;
        WindowList windows;
        // Both partners must be enabled at the same moment: a sender at [0, 5] and a receiver at
        // [3, 8] can shake hands in [3, 5]. The result is not empty, because matchingReceivers has
        // already tested the overlap.
        intersectWindows(sender.windows, r->windows, windows);
        out.push_back({internEdges({sender.edge, r->edge}), std::move(windows)});
    }
}

// Splits the sender's windows by who is listening. Groups hold disjoint delays, so at a given
// delay one set of receivers takes part, and delays that no group covers are left to the sender
// alone.
void broadcastTransitions(const EdgeWindows& sender, int32_t channel, const std::vector<const EdgeWindows*>& receivers,
                          ConcreteState& state, std::vector<TransitionWindows>& out)
{
    std::vector<ReceiverGroup> groups;
    for (const EdgeWindows* r : receivers) {
        if (processOf(*r) != processOf(sender) && receivesOn(*r->edge, channel)) addReceiverGroup(groups, *r);
    }
    for (const ReceiverGroup& g : groups) {
        // Two edges of one process in the same group could answer the same broadcast at the same
        // moment, which leaves the move undecided. Branches of one choice are exempt, as they are
        // alternatives of a single move.
        for (size_t i = 0; i < g.size(); ++i) {
            for (size_t j = i + 1; j < g.size(); ++j) {
                if (processOf(g[i]) != processOf(g[j])) continue;
                if (sameChoice(*g[i].edge, *g[j].edge)) continue;
                const Edge& e = *g[i].edge;
                throw NonDeterministicInputs(e.sync.empty() ? (e.syncExpression ? e.syncExpression->getPosition()
                                                                                : ZOLT::position_t::unknown())
                                                            : e.sync.getPosition(),
                                             syncLabel(e));
            }
        }
    }
    const bool committed = state.hasCommitted();
    WindowList remaining = sender.windows;
    WindowList scratch;
    for (const ReceiverGroup& g : groups) {
        const bool anyCommitted = std::any_of(g.begin(), g.end(), [](const EdgeWindows& r) { return r.committed; });
        // A skipped group is not subtracted from remaining. That does no harm, because the same
        // condition also rules out the sender moving alone at the end.
        if (committed && !sender.committed && !anyCommitted) continue;
        // One slot per receiving process; a receiver whose edge leads into a
        // branchpoint fills its slot with the branches of that one choice,
        // and each combination of branches is a transition of its own.
        std::vector<std::vector<Edge*>> slots;
        WindowList windows = sender.windows;
        for (const EdgeWindows& r : g) {
            // Members of a group share the same windows, so the first receiver settles the
            // intersection. It is empty if the group lies outside the sender's windows; the
            // transitions are still added then, and clipToUrgentBound drops them.
            intersectInPlace(windows, r.windows, scratch);
            const auto slot = std::find_if(slots.begin(), slots.end(), [&](const std::vector<Edge*>& s) {
                return sameChoice(*s.front(), *r.edge);
            });
            if (slot != slots.end())
                slot->push_back(r.edge);
            else
                slots.push_back({r.edge});
        }
        remaining = subtractWindows(remaining, windows);
        std::vector<size_t> choice(slots.size(), 0);
        for (;;) {
            std::vector<Edge*> edges{sender.edge};
            for (size_t k = 0; k < slots.size(); ++k) edges.push_back(slots[k][choice[k]]);
            edges.push_back(nullptr);
            out.push_back({Transition::intern(edges.data()), windows});
            // Counts through the combinations like an odometer, with the last slot turning
            // fastest. Slots of 2 and 3 branches give (0,0), (0,1), (0,2), (1,0) and so on, six
            // transitions; k reaches 0 when the first slot wraps.
            size_t k = slots.size();
            while (k > 0 && ++choice[k - 1] == slots[k - 1].size()) choice[--k] = 0;
            if (k == 0) break;
        }
    }
    // A broadcast does not wait for receivers, so the sender goes alone at the delays where no
    // group listens.
    if (!remaining.empty() && (!committed || sender.committed)) {
        out.push_back({internEdges({sender.edge}), std::move(remaining)});
    }
}

// Keeps two invariants: groups are disjoint in time, and the members of a group have equal
// windows. With A at [0, 10], adding B at [5, 15] leaves A alone up to just below 5, A and B
// together in [5, 10], and B alone from just above 10 to 15.
void addReceiverGroup(std::vector<ReceiverGroup>& groups, EdgeWindows receiver)
{
    WindowList W = receiver.windows;
    const size_t original = groups.size();
    size_t i = 0;
    // Visits only the groups present at the start. A split group is erased and its parts go to the
    // back, so i then already points at the next old group and must not be advanced.
    for (size_t visited = 0; visited < original && !W.empty(); ++visited) {
        // A copy, because the group is moved away below while its windows are still needed.
        const WindowList groupWindows = groups[i].front().windows;
        WindowList I;
        intersectWindows(groupWindows, W, I);
        if (I.empty()) {
            ++i;
            continue;
        }
        ReceiverGroup G = std::move(groups[i]);
        groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(i));
        const WindowList outside = subtractWindows(groupWindows, W);
        if (!outside.empty()) {
            ReceiverGroup before = G;
            for (EdgeWindows& r : before) r.windows = outside;
            groups.push_back(std::move(before));
        }
        ReceiverGroup joined = std::move(G);
        joined.push_back(receiver);
        for (EdgeWindows& r : joined) r.windows = I;
        groups.push_back(std::move(joined));
        W = subtractWindows(W, groupWindows);
    }
    if (!W.empty()) {
        receiver.windows = std::move(W);
        groups.push_back({std::move(receiver)});
    }
}

double clipToUrgentBound(const ChannelLibrary& channels, std::vector<TransitionWindows>& transitions,
                         ConcreteState& state)
{
    double bound = std::numeric_limits<double>::infinity();
    ConcreteEvalContext c(&state);
    for (const TransitionWindows& t : transitions) {
        if (t.windows.empty()) continue;
        for (Edge* const* e = t.transition.begin(); *e != nullptr; ++e) {
            const int32_t s = (*e)->syncValue(c);
            // Windows ascend, so the front start is the first moment this synchronisation is
            // possible. The bound itself stays allowed: with an urgent one at [3, 8], another
            // transition at [1, 9] is cut to [1, 3] and the urgent one to [3, 3].
            if (s != 0 && channelOf(channels, **e, s).urgent) bound = std::min(bound, t.windows.front().start);
        }
    }
    for (TransitionWindows& t : transitions) cutWindows(t.windows, 0.0, bound);
    transitions.erase(std::remove_if(transitions.begin(), transitions.end(),
                                     [](const TransitionWindows& t) { return t.windows.empty(); }),
                      transitions.end());
    return bound;
}

std::vector<GanttEntry> ganttEntries(const ConcreteState& state)
{
    std::vector<GanttEntry> result;
    const System* system = state.getSystem();
    if (system == nullptr) return result;
    // The evaluation context takes a mutable state, so the expressions run on a copy and the
    // caller's state stays untouched.
    ConcreteState copy(state);
    ConcreteEvalContext c(&copy);
    for (const GanttChart& row : system->ganttCharts) {
        for (const auto& [condition, value] : row.entries) {
            // Entries without a condition are skipped, and a missing value expression counts as 0.
            if (condition && condition->evaluate(c) != 0) result.push_back({row.index, value ? value->evaluate(c) : 0});
        }
    }
    return result;
}
