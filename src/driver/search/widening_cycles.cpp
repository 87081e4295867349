#include "driver/search/widening_cycles.h"

#include "runtime/symbolic_state.h"
#include "runtime/transition_table.h"
#include "zones/dbm.h"

#include <memory>
#include <utility>

namespace {

/// A cheap hash of what equalsDiscrete compares: most path states differ
/// from a successor here, before their vectors are compared.
uint64_t discreteKey(const SymbolicState& s)
{
    uint64_t h = 0x9E3779B97F4A7C15ULL;
    for (const Location* l : s.locations) h = (h ^ reinterpret_cast<uintptr_t>(l)) * 0x100000001B3ULL;
    for (const int32_t v : s.ints) h = (h ^ static_cast<uint32_t>(v)) * 0x100000001B3ULL;
    return h;
}

/// Both zones are one DBM and `wide` includes `narrow` (strictly when asked).
bool includes(const SymbolicState& wide, const SymbolicState& narrow, bool strictly)
{
    if (wide.zone.size() != 1 || narrow.zone.size() != 1) return false;
    const int r = wide.zone.relation(narrow.zone);
    return strictly ? r == dbm::dbm_SUPERSET : (r & dbm::dbm_SUPERSET) != 0;
}

/// Each accepted round makes the end strictly larger, which a finite zone
/// graph bounds; this only caps the work of one shortcut.
constexpr int maxRounds = 4096;

void recycleAll(std::vector<SymbolicState*>& states)
{
    for (SymbolicState*& s : states)
        if (s != nullptr) SymbolicState::recycle(std::exchange(s, nullptr));
}

}  // namespace

WideningCycles::WideningCycles(System* system, size_t span, pipeline::Sink<SymbolicState>* expand,
                               const std::optional<std::string>& stop)
    : system(system), expand(expand), stop(stop), ring(span)
{
}

WideningCycles::~WideningCycles()
{
    clear();
    for (Node& n : ring)
        if (n.state != nullptr) SymbolicState::recycle(n.state);
}

void WideningCycles::clear()
{
    count = 0;
    if (held.state != nullptr) SymbolicState::recycle(held.state);
    held = Successor{};
    dropStep();
    recycleAll(round);
    recycleAll(next);
}

void WideningCycles::enter(const SymbolicState& state, uint64_t height)
{
    if (ring.empty()) return;
    // A state taken from below a path state's height is not its descendant:
    // every successor of that one has been taken.
    while (count > 0 && node(count - 1).height > height) --count;
    if (count == ring.size()) {
        first = (first + 1) % ring.size();
        --count;
    }
    Node& n = node(count++);
    if (n.state == nullptr) n.state = SymbolicState::create(system);
    *n.state = state;
    n.height = height;
    n.key = discreteKey(state);
}

bool WideningCycles::put(Successor* successor)
{
    if (target != nullptr) {
        // Following: the first successor that continues the round is kept.
        if (successor == nullptr) return true;
        SymbolicState* s = successor->state;
        if (step.state == nullptr && s->equalsDiscrete(*target) && includes(*s, *target, false)) {
            const Transition t = successor->transition;
            step = Successor{s, isInternedTransition(t) ? t : Transition::intern(t.data()), successor->condition};
        } else {
            SymbolicState::recycle(s);
        }
        return true;
    }
    if (successor == nullptr || held.state != nullptr || count == 0) return sink->put(successor);
    const SymbolicState& s = *successor->state;
    const uint64_t key = discreteKey(s);
    // Nearest first: the shortest cycle.
    for (size_t i = count; i-- > 0;) {
        const Node& n = node(i);
        if (n.key != key || !s.equalsDiscrete(*n.state) || !includes(s, *n.state, true)) continue;
        const Transition t = successor->transition;
        held = Successor{successor->state, isInternedTransition(t) ? t : Transition::intern(t.data()),
                         successor->condition};
        heldFrom = i;
        return true;
    }
    return sink->put(successor);
}

void WideningCycles::dropStep()
{
    if (step.state != nullptr) SymbolicState::recycle(step.state);
    step = Successor{};
}

bool WideningCycles::takeStep(const SymbolicState& from, const SymbolicState* to)
{
    struct Following {
        const SymbolicState*& target;
        Following(const SymbolicState*& target, const SymbolicState* to) : target(target) { target = to; }
        ~Following() { target = nullptr; }
    } following(target, to);
    dropStep();
    expand->put(from.copy());
    return step.state != nullptr;
}

void WideningCycles::follow()
{
    // The cycle's steps: the path states after the one the successor widens,
    // then that one's discrete part again, where a round ends.
    const size_t steps = count - heldFrom;
    recycleAll(round);
    recycleAll(next);
    round.assign(steps, nullptr);
    next.assign(steps, nullptr);
    for (size_t k = 0; k + 1 < steps; ++k) round[k] = node(heldFrom + 1 + k).state->copy();
    round[steps - 1] = held.state->copy();
    for (int r = 0; r < maxRounds && !stop; ++r) {
        const SymbolicState* before = held.state;
        Transition last;
        std::shared_ptr<Expression> condition;
        size_t k = 0;
        for (; k < steps && !stop; ++k) {
            if (!takeStep(*before, round[k])) break;
            next[k] = std::exchange(step.state, nullptr);
            last = step.transition;
            condition = std::move(step.condition);
            before = next[k];
        }
        if (k < steps || !includes(*next[steps - 1], *held.state, true)) {
            recycleAll(next);
            break;
        }
        recycleAll(round);
        round.swap(next);
        SymbolicState::recycle(held.state);
        held = Successor{round[steps - 1]->copy(), last, std::move(condition)};
        ++widenedCount;
    }
    dropStep();
}

void WideningCycles::release()
{
    if (held.state == nullptr) return;
    try {
        follow();
    } catch (...) {
        clear();
        throw;
    }
    Successor widest = std::exchange(held, Successor{});
    sink->put(&widest);
}
