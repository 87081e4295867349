#pragma once
// zuba::ClosureGraph: the moves among the entries of one closure of a set
// node, each labelled with the actions under which it is taken. A play that
// the controller cannot see leave the node's observation may run for ever
// inside the closure; under an action that labels a cycle of moves it can,
// and such an action never wins a reachability objective from the node.
//
// A move leads from the entry being expanded (setSource) to every entry
// whose state holds the reached state (POStatePWList::lastHolders). Since a
// holder may hold more than was reached, a cycle found here may be wider
// than a real one: the graph over-approximates the plays that stay, never
// misses one (an action it reports may lose where it would win, never the
// other way round). Where the holders are equal states (untimed games) it
// is exact.
//
// Actions are 0 .. n - 1; with no action at all (n = 0) the one choice of
// the controller, waiting, is action 0 of the graph. Storage is reused from
// closure to closure: in steady state nothing is allocated. Single-threaded.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "games/partial/action_list.h"

namespace zuba {

struct pwentry_t;

class ClosureGraph {
public:
    /// Empties the graph for a closure over n actions.
    void reset(uint32_t actionCount);
    /// The entry whose successors are recorded next.
    void setSource(const pwentry_t* entry) { source = entry == nullptr ? NONE : indexOf(entry); }
    /// Moves from the source to each target under the actions of the list
    /// (plain or all-except; a deadlock list adds nothing).
    void addMoves(const ActionList& list, const std::vector<pwentry_t*>& targets);
    /// The actions that label a cycle, as a plain list ([-2] when n = 0 and
    /// waiting does); the list is replaced.
    void cyclicActions(ActionList& out);

    uint64_t moveCount() const { return to.size(); }

private:
    static constexpr uint32_t NONE = UINT32_MAX;

    uint32_t indexOf(const pwentry_t* entry);
    void grow();
    bool hasCycle(uint32_t action);
    bool labelled(size_t move, uint32_t action) const
    {
        return ((labels[move * words + action / 64] >> (action % 64)) & 1u) != 0;
    }

    uint32_t actions = 0;  ///< n
    uint32_t bits = 1;     ///< max(n, 1)
    uint32_t words = 1;    ///< label words per move
    uint32_t source = NONE;
    uint32_t nodes = 0;
    std::vector<const pwentry_t*> slotKeys;  ///< open addressing, power-of-two size
    std::vector<uint32_t> slotValues;
    std::vector<uint32_t> usedSlots;
    std::vector<uint32_t> from, to;
    std::vector<uint64_t> labels;  ///< `words` per move
    std::vector<uint64_t> anyLabel;
    std::vector<uint64_t> scratchLabel;
    // Cycle search: incoming moves by target (counting sort), out-degrees, queue.
    std::vector<uint32_t> inStart, inMoves, degree, queue;
};

}  // namespace zuba
