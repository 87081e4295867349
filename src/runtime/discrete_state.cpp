#include "runtime/discrete_state.h"

#include "runtime/edge.h"
#include "runtime/evaluation_context.h"
#include "runtime/expression.h"
#include "runtime/location.h"
#include "runtime/system.h"
#include "runtime/transition.h"

#include <algorithm>
#include <ostream>

DiscreteState::DiscreteState(System* system) : system(system) { resize(); }

DiscreteState& DiscreteState::operator=(const DiscreteState& other)
{
    locations = other.locations;
    ints = other.ints;
    metas = other.metas;
    doubles = other.doubles;
    return *this;
}

DiscreteState& DiscreteState::operator=(DiscreteState&& other) noexcept
{
    locations = std::move(other.locations);
    ints = std::move(other.ints);
    metas = std::move(other.metas);
    doubles = std::move(other.doubles);
    return *this;
}

void DiscreteState::resize()
{
    locations.resize(system->processes.size() + system->dynamicProcesses.size(), nullptr);
    ints.resize(system->intSlotCount + system->dynamicIntSlotCount, 0);
    metas.resize(system->stateMetaSlotCount, 0);
    doubles.resize(system->fpSlotCount + system->dynamicFpSlotCount, 0.0);
}

std::ostream& DiscreteState::print(std::ostream& out) const
{
    system->printLocations(*this, out);
    out << ' ';
    return system->printVariables(*this, out);
}

std::ostream& DiscreteState::printLocations(std::ostream& out) const
{
    system->printLocations(*this, out);
    return out;
}

std::ostream& DiscreteState::printVariables(std::ostream& out) const { return system->printVariables(*this, out); }

// Both walk every location without a branch per location: a handful of
// processes, and mostly none of them committed or urgent.
bool DiscreteState::isTimeBlocked() const
{
    bool blocked = false;
    for (const Location* l : locations)
        blocked |= l != nullptr && (l->urgent | l->committed);
    return blocked;
}

bool DiscreteState::hasCommitted() const
{
    bool committed = false;
    for (const Location* l : locations)
        committed |= l != nullptr && l->committed;
    return committed;
}

bool DiscreteState::invariantsTriviallyTrue() const
{
    EvaluationContext stateless;
    for (const Location* l : locations) {
        if (!l || !l->invariant)
            continue;
        if (!l->invariant->isConstant() || l->invariant->evaluate(stateless) != 1)
            return false;
    }
    return true;
}

bool DiscreteState::hasEnabledUrgentTransition() const
{
    // Asked for every successor: without urgent channels, no context to build.
    if (system->urgentChannelCount == 0) return false;
    EvaluationContext context(const_cast<DiscreteState*>(this), nullptr);
    return enabledUrgent(context, nullptr);
}

namespace {

/// Scratch room for one urgency check: on the stack while the system is small,
/// on the heap beyond (then it allocates, as any system that large may).
template <typename T, size_t inlineCount>
class Scratch {
public:
    explicit Scratch(size_t n)
    {
        if (n > inlineCount) {
            heap.resize(n);
            data = heap.data();
        }
    }
    T& operator[](size_t i) { return data[i]; }

private:
    T inlineData[inlineCount];
    std::vector<T> heap;
    T* data = inlineData;
};

uint32_t wordAt(const std::vector<uint32_t>& bits, size_t k) { return k < bits.size() ? bits[k] : 0u; }

/// Some two of the locations (different processes) can synchronise on an
/// urgent binary channel, that is canSynchroniseUrgently holds for some pair:
/// per word, a location meets the union of the bits of those before it, which
/// is the pairwise test in one pass.
bool someUrgentPair(const std::vector<Location*>& locations, const size_t* candidates, size_t count)
{
    // Up to 32 urgent channels (the common case) every location has one word
    // at most: the pass over the first word is the whole test.
    uint32_t sendSeen = 0;
    uint32_t receiveSeen = 0;
    bool wide = false;
    for (size_t a = 0; a < count && !wide; ++a) {
        const Location* l = locations[candidates[a]];
        const size_t sends = l->urgentSend.size();
        const size_t receives = l->urgentReceive.size();
        wide = sends > 1 || receives > 1;
        const uint32_t send = sends != 0 ? l->urgentSend[0] : 0u;
        const uint32_t receive = receives != 0 ? l->urgentReceive[0] : 0u;
        if ((send & receiveSeen) != 0 || (receive & sendSeen) != 0)
            return true;
        sendSeen |= send;
        receiveSeen |= receive;
    }
    if (!wide)
        return false;
    size_t words = 0;
    for (size_t a = 0; a < count; ++a) {
        const Location* l = locations[candidates[a]];
        words = std::max({words, l->urgentSend.size(), l->urgentReceive.size()});
    }
    for (size_t k = 0; k < words; ++k) {
        uint32_t sendSeen = 0;
        uint32_t receiveSeen = 0;
        for (size_t a = 0; a < count; ++a) {
            const Location* l = locations[candidates[a]];
            const uint32_t send = wordAt(l->urgentSend, k);
            const uint32_t receive = wordAt(l->urgentReceive, k);
            if ((send & receiveSeen) != 0 || (receive & sendSeen) != 0)
                return true;
            sendSeen |= send;
            receiveSeen |= receive;
        }
    }
    return false;
}

}  // namespace

bool DiscreteState::enabledUrgent(EvaluationContext& context, const char* mask) const
{
    if (system->urgentChannelCount == 0)
        return false;
    const size_t n = locations.size();
    {
        // The common case first: every location with urgent synchronisations
        // summarised narrow and no two of them pairing, so the full pass below
        // would find no pair and evaluate nothing.
        uint32_t sendSeen = 0;
        uint32_t receiveSeen = 0;
        uint32_t pairs = 0;
        size_t p = 0;
        // Locations without urgent synchronisations are narrow with no bits:
        // which locations have some, varying from successor to successor, is
        // not branched on.
        for (; p < n; ++p) {
            const Location* l = locations[p];
            if (!l || (mask && !mask[p]))
                continue;
            if (l->urgencySummary != Location::UrgencySummary::narrow)
                break;
            const uint32_t send = l->urgentSendWord;
            const uint32_t receive = l->urgentReceiveWord;
            pairs |= (send & receiveSeen) | (receive & sendSeen);
            sendSeen |= send;
            receiveSeen |= receive;
        }
        if (p == n && pairs == 0)
            return false;
    }
    Scratch<size_t, 64> candidates(n);
    size_t count = 0;
    size_t urgentEdgeCount = 0;
    // The pair test of someUrgentPair over the first words, taken in the
    // same pass; only a location with more than one word needs the full test.
    bool wide = false;
    bool pair = false;
    uint32_t sendSeen = 0;
    uint32_t receiveSeen = 0;
    for (size_t p = 0; p < n; ++p) {
        const Location* l = locations[p];
        if (!l || !l->urgentSyncs || (mask && !mask[p]))
            continue;
        if (l->urgencySummary == Location::UrgencySummary::narrow) {
            // The branch below for a location without urgent broadcast sends
            // and with one word, from the summary's words.
            const uint32_t send = l->urgentSendWord;
            const uint32_t receive = l->urgentReceiveWord;
            if ((send | receive) == 0)
                continue;
            pair = pair || (send & receiveSeen) != 0 || (receive & sendSeen) != 0;
            sendSeen |= send;
            receiveSeen |= receive;
            candidates[count++] = p;
            urgentEdgeCount += l->urgentEdges.size();
            continue;
        }
        for (const auto& e : l->urgentBroadcastSends)
            if (e->isIntegerGuardSatisfied(context))
                return true;
        const size_t sends = l->urgentSend.size();
        const size_t receives = l->urgentReceive.size();
        if (sends > 1 || receives > 1) {
            if (!l->hasUrgentChannels())
                continue;
            wide = true;
        } else {
            const uint32_t send = sends != 0 ? l->urgentSend[0] : 0u;
            const uint32_t receive = receives != 0 ? l->urgentReceive[0] : 0u;
            if ((send | receive) == 0)
                continue;  // as hasUrgentChannels: no bit set
            pair = pair || (send & receiveSeen) != 0 || (receive & sendSeen) != 0;
            sendSeen |= send;
            receiveSeen |= receive;
        }
        candidates[count++] = p;
        urgentEdgeCount += l->urgentEdges.size();
    }
    // No two current locations share an urgent channel in opposite directions
    // (the common case): no edge of theirs can pair, so nothing is evaluated.
    if (count < 2 || !(wide ? someUrgentPair(locations, &candidates[0], count) : pair))
        return false;

    // Each enabled urgent edge once, with its synchronisation value; then a pair
    // of them in different processes with opposite values whose locations share
    // an urgent channel, as the pairwise walk over processes and edges asks.
    struct Enabled {
        size_t candidate;
        int32_t value;
    };
    Scratch<Enabled, 64> enabled(urgentEdgeCount);
    size_t enabledCount = 0;
    for (size_t a = 0; a < count; ++a) {
        for (const auto& e : locations[candidates[a]]->urgentEdges) {
            if (e->isIntegerGuardSatisfied(context))
                enabled[enabledCount++] = Enabled{a, e->syncValue(context)};
        }
    }
    for (size_t i = 0; i < enabledCount; ++i) {
        const Enabled& e = enabled[i];
        for (size_t j = i + 1; j < enabledCount; ++j) {
            const Enabled& f = enabled[j];
            if (f.candidate == e.candidate || f.value != -e.value)
                continue;
            if (locations[candidates[e.candidate]]->canSynchroniseUrgently(*locations[candidates[f.candidate]]))
                return true;
        }
    }
    return false;
}

bool DiscreteState::isUrgentTransition(Transition t) const
{
    EvaluationContext context(const_cast<DiscreteState*>(this), nullptr);
    Edge* const* edges = t.data();
    const Edge* e1 = edges[0];
    if (!e1)
        return false;
    const int32_t v = e1->syncExpression->evaluate(context);
    Edge* const* rest;
    if (v >= 0) {
        if (e1->source && (e1->source->urgent || e1->source->committed))
            return true;
        if (v == 0)
            return false;
        const ChannelRecord& c = system->channel(v);
        if (!c.urgent || !e1->isIntegerGuardSatisfied(context))
            return false;
        if (c.broadcast)
            return true;
        rest = edges + 1;
    } else {
        if (!system->channel(-v).urgent)
            return false;
        rest = edges;
    }
    for (; *rest; ++rest)
        if (!(*rest)->isIntegerGuardSatisfied(context))
            return false;
    return true;
}

bool DiscreteState::equals(const DiscreteState& other) const
{
    if (locations.size() != other.locations.size())
        return false;
    for (size_t i = 0; i < locations.size(); ++i) {
        const Location* a = locations[i];
        const Location* b = other.locations[i];
        if ((a == nullptr) != (b == nullptr))
            return false;
        if (a && a->localIndex != b->localIndex)
            return false;
    }
    if (system->clocks.size() != other.system->clocks.size())
        return false;
    if (ints != other.ints)
        return false;
    if (doubles.size() != other.doubles.size())
        return false;
    for (size_t i = 0; i < doubles.size(); ++i)
        if (!(doubles[i] == other.doubles[i]))
            return false;
    return metas == other.metas;
}

size_t DiscreteState::hash() const
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    for (const Location* l : locations)
        mix(l ? static_cast<uint64_t>(l->localIndex) + 1 : 0);
    for (int32_t v : ints)
        mix(static_cast<uint32_t>(v));
    for (int32_t v : metas)
        mix(static_cast<uint32_t>(v));
    for (double d : doubles)
        mix(d == 0.0 ? 0 : std::hash<double>()(d));  // 0.0 == -0.0
    return static_cast<size_t>(h);
}
