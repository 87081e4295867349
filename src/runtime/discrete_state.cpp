#include "runtime/discrete_state.h"

#include "runtime/edge.h"
#include "runtime/evaluation_context.h"
#include "runtime/expression.h"
#include "runtime/location.h"
#include "runtime/system.h"
#include "runtime/transition.h"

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

bool DiscreteState::isTimeBlocked() const
{
    for (const Location* l : locations)
        if (l && (l->urgent || l->committed))
            return true;
    return false;
}

bool DiscreteState::hasCommitted() const
{
    for (const Location* l : locations)
        if (l && l->committed)
            return true;
    return false;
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
    EvaluationContext context(const_cast<DiscreteState*>(this), nullptr);
    return enabledUrgent(context, nullptr);
}

bool DiscreteState::enabledUrgent(EvaluationContext& context, const char* mask) const
{
    if (system->urgentChannelCount == 0)
        return false;
    const size_t n = locations.size();
    // Scratch list of candidate processes; small systems stay on the stack.
    constexpr size_t inlineCount = 64;
    size_t inlineCandidates[inlineCount];
    std::vector<size_t> heapCandidates;
    size_t* candidates = inlineCandidates;
    if (n > inlineCount) {
        heapCandidates.resize(n);
        candidates = heapCandidates.data();
    }
    size_t count = 0;
    for (size_t p = 0; p < n; ++p) {
        const Location* l = locations[p];
        if (!l || (mask && !mask[p]))
            continue;
        for (const auto& e : l->urgentBroadcastSends)
            if (e->isIntegerGuardSatisfied(context))
                return true;
        if (l->hasUrgentChannels())
            candidates[count++] = p;
    }
    for (size_t a = 0; a < count; ++a) {
        const Location* la = locations[candidates[a]];
        for (size_t b = a + 1; b < count; ++b) {
            const Location* lb = locations[candidates[b]];
            if (!la->canSynchroniseUrgently(*lb))
                continue;
            for (const auto& e : la->urgentEdges) {
                const int32_t s = e->syncExpression->evaluate(context);
                if (!e->isIntegerGuardSatisfied(context))
                    continue;
                for (const auto& f : lb->urgentEdges) {
                    const int32_t sf = f->syncExpression->evaluate(context);
                    if (sf == -s && f->isIntegerGuardSatisfied(context))
                        return true;
                }
            }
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
